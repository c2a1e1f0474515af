! Reads the nine namelist groups of the final retrieval, declared here with their names,
! types and sizes, from <directory>/zorb.nl in the order of the file, and writes one line per
! key into <directory>/sums.txt: the key's name and the sum of its values (a logical counts
! 1 when true). A key the groups do not declare, or a value of the wrong type, stops the read.
!
! Usage: zorb_groups <directory>
program zorb_groups
  implicit none
  character(len=512) :: dir
  integer :: u, o, ios
  ! zorb_surface
  integer :: nchsurf, numemret, numrhoret, numemtrap, numrhotrap
  real :: freqsurf(500), freqemret(100), freqrhoret(100), swgt, emfacts, rhofacts, wind, winderr
  integer :: ntrapsem(100), ntrapsrho(100)
  ! zorb_temperature
  integer :: nchtemp, nlevtemp, levtemp(31), numemtrapt, ntrapsemt(100), numrhotrapt, ntrapsrhot(100), nchtemp2
  real :: freqtemp(500), twgt, emfactte, rhofactte
  logical :: thalftop, thalfbot
  ! zorb_trace
  logical :: doco, cohalftop, cohalfbot, doch4, ch4halftop, ch4halfbot, doco2, co2halftop, co2halfbot
  integer :: nchco, nlevco, levco(31), nchch4, nlevch4, levch4(31), nchco2, nlevco2, levco2(31)
  real :: freqco(500), cowgt, cofac, freqch4(500), ch4wgt, ch4fac, freqco2(500), co2wgt, co2fac
  ! zorb_water
  integer :: nchwatr, nlevwatr, levwatr(31), numemtrapw, ntrapsemw(100), numrhotrapw, ntrapsrhow(100)
  real :: freqwatr(500), wwgt, watfac, emfactwat, rhofactwat
  logical :: whalftop, whalfbot
  ! zorb_ozone
  integer :: nchozon, nlevozon, levozon(31), numemtrapo, ntrapsemo(100), numrhotrapo, ntrapsrhoo(100)
  real :: freqozon(500), owgt, ozofac, emfactoz, rhofactoz
  logical :: ohalftop, ohalfbot
  ! zorb_cloudclearing
  integer :: numfov, nchcld, channelforsort
  real :: freqcld(500)
  ! zorb_mw
  logical :: useamsu, usemhs, ahalfbot, ahalftop
  integer :: nlevamsu, levamsu(31), nlevmhs, levmhs(31), nchamsu, ivamsu(15), nchmhs, ivmhs(20)
  integer :: nchsamsu, ivsamsu(15), nchwamsu, ivwamsu(15), nchsmhs, ivsmhs(5), nchtamsu, ivtamsu(15)
  integer :: nchmamsu, ivmamsu(15), nchwmhs, ivwmhs(15)
  real :: awgt, mwgt, emfactmw
  ! zorb_strat_vesk
  integer :: nchstrat
  real :: freqstrat(500)
  ! zorb_chnl_avg
  logical :: useclhtret
  integer :: etad_chnl
  real :: when_cold, etarej0_thresh_ocean, etarej0_thresh_cold_ocean, etarej0_thresh, etarej0_thresh_cold, &
          ampl_eta0_thresh, ampl_eta0_thresh_cold, etarej_thresh_ocean, etarej_thresh_cold_ocean, &
          etarej_thresh, etarej_thresh_cold, irmw_thresh, irmw_thresh_cold, amsu_resid_thresh, &
          amsu_resid_thresh_cold, totcld_thresh, totcld2_thresh, ampl_eta_thresh, ampl_eta_thresh_cold, &
          qualsrf_thresh, qualsrf_thresh_cold, qualtmp_thresh, qualtmp_thresh_cold, amp_thresh, amp_thresh_cold, &
          aeff_thresh, aeff_thresh_notocean, liqwat_thresh, ts_init_final_thresh_ocean, ts_init_final_thresh, &
          totcld_1_thresh, aeff1_1_thresh, pliv_score_1_thresh, etarej_wo_thresh, amp_wo_thresh, &
          liqwat_wo_thresh, etarej_2_ocean_thresh, etarej_2_notocean_thresh, irmw_2_thresh, &
          amsu_resid_2_thresh, qualsrf_2_ocean_thresh, qualsrf_2_notocean_thresh, qualtmp_2_thresh, &
          amp_2_thresh, liqwat_2_thresh, aeff1_2_ocean_thresh, aeff1_2_notocean_thresh, pliv_score_2_thresh, &
          etarej_3_thresh, ts_init_final_3_thresh, aeff1_3_thresh, aeff_3_ocean_thresh, &
          ts_init_final_4_thresh, aeff_4_thresh, aeff1_4_thresh, liqwat_4_thresh, pliv_score_4_thresh, &
          aeff1_5_thresh

  namelist /zorb_surface/ nchsurf, freqsurf, numemret, freqemret, numrhoret, freqrhoret, numemtrap, ntrapsem, &
    numrhotrap, ntrapsrho, swgt, emfacts, rhofacts, wind, winderr
  namelist /zorb_temperature/ nchtemp, freqtemp, nlevtemp, levtemp, numemtrapt, ntrapsemt, numrhotrapt, &
    ntrapsrhot, thalftop, thalfbot, twgt, emfactte, rhofactte, nchtemp2
  namelist /zorb_trace/ doco, nchco, freqco, nlevco, levco, cohalftop, cohalfbot, cowgt, cofac, &
    doch4, nchch4, freqch4, nlevch4, levch4, ch4halftop, ch4halfbot, ch4wgt, ch4fac, &
    doco2, nchco2, freqco2, nlevco2, levco2, co2halftop, co2halfbot, co2wgt, co2fac
  namelist /zorb_water/ nchwatr, freqwatr, nlevwatr, levwatr, numemtrapw, ntrapsemw, numrhotrapw, ntrapsrhow, &
    whalftop, whalfbot, wwgt, watfac, emfactwat, rhofactwat
  namelist /zorb_ozone/ nchozon, freqozon, nlevozon, levozon, numemtrapo, ntrapsemo, numrhotrapo, ntrapsrhoo, &
    ohalftop, ohalfbot, owgt, ozofac, emfactoz, rhofactoz
  namelist /zorb_cloudclearing/ numfov, nchcld, freqcld, channelforsort
  namelist /zorb_mw/ useamsu, nlevamsu, levamsu, nlevmhs, levmhs, nchamsu, ivamsu, usemhs, nchmhs, ivmhs, &
    ahalfbot, ahalftop, awgt, mwgt, emfactmw, nchsamsu, ivsamsu, nchwamsu, ivwamsu, nchsmhs, ivsmhs, &
    nchtamsu, ivtamsu, nchmamsu, ivmamsu, nchwmhs, ivwmhs
  namelist /zorb_strat_vesk/ nchstrat, freqstrat
  namelist /zorb_chnl_avg/ useclhtret, when_cold, etarej0_thresh_ocean, etarej0_thresh_cold_ocean, &
    etarej0_thresh, etarej0_thresh_cold, ampl_eta0_thresh, ampl_eta0_thresh_cold, etad_chnl, &
    etarej_thresh_ocean, etarej_thresh_cold_ocean, etarej_thresh, etarej_thresh_cold, irmw_thresh, &
    irmw_thresh_cold, amsu_resid_thresh, amsu_resid_thresh_cold, totcld_thresh, totcld2_thresh, &
    ampl_eta_thresh, ampl_eta_thresh_cold, qualsrf_thresh, qualsrf_thresh_cold, qualtmp_thresh, &
    qualtmp_thresh_cold, amp_thresh, amp_thresh_cold, aeff_thresh, aeff_thresh_notocean, liqwat_thresh, &
    ts_init_final_thresh_ocean, ts_init_final_thresh, totcld_1_thresh, aeff1_1_thresh, pliv_score_1_thresh, &
    etarej_wo_thresh, amp_wo_thresh, liqwat_wo_thresh, etarej_2_ocean_thresh, etarej_2_notocean_thresh, &
    irmw_2_thresh, amsu_resid_2_thresh, qualsrf_2_ocean_thresh, qualsrf_2_notocean_thresh, qualtmp_2_thresh, &
    amp_2_thresh, liqwat_2_thresh, aeff1_2_ocean_thresh, aeff1_2_notocean_thresh, pliv_score_2_thresh, &
    etarej_3_thresh, ts_init_final_3_thresh, aeff1_3_thresh, aeff_3_ocean_thresh, ts_init_final_4_thresh, &
    aeff_4_thresh, aeff1_4_thresh, liqwat_4_thresh, pliv_score_4_thresh, aeff1_5_thresh

  call get_command_argument(1, dir)
  freqsurf = 0; freqemret = 0; freqrhoret = 0; ntrapsem = 0; ntrapsrho = 0
  freqtemp = 0; levtemp = 0; ntrapsemt = 0; ntrapsrhot = 0
  freqco = 0; levco = 0; freqch4 = 0; levch4 = 0; freqco2 = 0; levco2 = 0
  freqwatr = 0; levwatr = 0; ntrapsemw = 0; ntrapsrhow = 0
  freqozon = 0; levozon = 0; ntrapsemo = 0; ntrapsrhoo = 0
  freqcld = 0; levamsu = 0; levmhs = 0; ivamsu = 0; ivmhs = 0
  ivsamsu = 0; ivwamsu = 0; ivsmhs = 0; ivtamsu = 0; ivmamsu = 0; ivwmhs = 0; freqstrat = 0
  open(newunit=u, file=trim(dir)//'/zorb.nl', status='old', action='read')
  read(u, nml=zorb_surface, iostat=ios); if (ios /= 0) stop 2
  read(u, nml=zorb_temperature, iostat=ios); if (ios /= 0) stop 3
  read(u, nml=zorb_water, iostat=ios); if (ios /= 0) stop 4
  read(u, nml=zorb_ozone, iostat=ios); if (ios /= 0) stop 5
  read(u, nml=zorb_trace, iostat=ios); if (ios /= 0) stop 6
  read(u, nml=zorb_cloudclearing, iostat=ios); if (ios /= 0) stop 7
  read(u, nml=zorb_mw, iostat=ios); if (ios /= 0) stop 8
  read(u, nml=zorb_strat_vesk, iostat=ios); if (ios /= 0) stop 9
  read(u, nml=zorb_chnl_avg, iostat=ios); if (ios /= 0) stop 10
  close(u)
  open(newunit=o, file=trim(dir)//'/sums.txt', status='replace', action='write')
  ! Surface, temperature, water, ozone, trace, cloud clearing, microwave, stratosphere.
  write(o, '(a, 1x, es24.16)') 'nchsurf', dble(nchsurf), 'freqsurf', sum(dble(freqsurf)), 'numemret', dble(numemret), &
    'freqemret', sum(dble(freqemret)), 'numrhoret', dble(numrhoret), 'freqrhoret', sum(dble(freqrhoret)), &
    'numemtrap', dble(numemtrap), 'ntrapsem', dble(sum(ntrapsem)), 'numrhotrap', dble(numrhotrap), &
    'ntrapsrho', dble(sum(ntrapsrho)), 'swgt', dble(swgt), 'emfacts', dble(emfacts), 'rhofacts', dble(rhofacts), &
    'wind', dble(wind), 'winderr', dble(winderr)
  write(o, '(a, 1x, es24.16)') 'nchtemp', dble(nchtemp), 'freqtemp', sum(dble(freqtemp)), 'nlevtemp', &
    dble(nlevtemp), 'levtemp', dble(sum(levtemp)), 'numemtrapt', dble(numemtrapt), 'ntrapsemt', &
    dble(sum(ntrapsemt)), 'numrhotrapt', dble(numrhotrapt), 'ntrapsrhot', dble(sum(ntrapsrhot)), 'thalftop', &
    l2d(thalftop), 'thalfbot', l2d(thalfbot), 'twgt', dble(twgt), 'emfactte', dble(emfactte), 'rhofactte', &
    dble(rhofactte), 'nchtemp2', dble(nchtemp2)
  write(o, '(a, 1x, es24.16)') 'nchwatr', dble(nchwatr), 'freqwatr', sum(dble(freqwatr)), 'nlevwatr', &
    dble(nlevwatr), 'levwatr', dble(sum(levwatr)), 'numemtrapw', dble(numemtrapw), 'ntrapsemw', &
    dble(sum(ntrapsemw)), 'numrhotrapw', dble(numrhotrapw), 'ntrapsrhow', dble(sum(ntrapsrhow)), 'whalftop', &
    l2d(whalftop), 'whalfbot', l2d(whalfbot), 'wwgt', dble(wwgt), 'watfac', dble(watfac), 'emfactwat', &
    dble(emfactwat), 'rhofactwat', dble(rhofactwat)
  write(o, '(a, 1x, es24.16)') 'nchozon', dble(nchozon), 'freqozon', sum(dble(freqozon)), 'nlevozon', &
    dble(nlevozon), 'levozon', dble(sum(levozon)), 'numemtrapo', dble(numemtrapo), 'ntrapsemo', &
    dble(sum(ntrapsemo)), 'numrhotrapo', dble(numrhotrapo), 'ntrapsrhoo', dble(sum(ntrapsrhoo)), 'ohalftop', &
    l2d(ohalftop), 'ohalfbot', l2d(ohalfbot), 'owgt', dble(owgt), 'ozofac', dble(ozofac), 'emfactoz', &
    dble(emfactoz), 'rhofactoz', dble(rhofactoz)
  write(o, '(a, 1x, es24.16)') 'doco', l2d(doco), 'nchco', dble(nchco), 'freqco', sum(dble(freqco)), 'nlevco', &
    dble(nlevco), 'levco', dble(sum(levco)), 'cohalftop', l2d(cohalftop), 'cohalfbot', l2d(cohalfbot), &
    'cowgt', dble(cowgt), 'cofac', dble(cofac), 'doch4', l2d(doch4), 'nchch4', dble(nchch4), 'freqch4', &
    sum(dble(freqch4)), 'nlevch4', dble(nlevch4), 'levch4', dble(sum(levch4)), 'ch4halftop', l2d(ch4halftop), &
    'ch4halfbot', l2d(ch4halfbot), 'ch4wgt', dble(ch4wgt), 'ch4fac', dble(ch4fac), 'doco2', l2d(doco2), &
    'nchco2', dble(nchco2), 'freqco2', sum(dble(freqco2)), 'nlevco2', dble(nlevco2), 'levco2', &
    dble(sum(levco2)), 'co2halftop', l2d(co2halftop), 'co2halfbot', l2d(co2halfbot), 'co2wgt', dble(co2wgt), &
    'co2fac', dble(co2fac)
  write(o, '(a, 1x, es24.16)') 'numfov', dble(numfov), 'nchcld', dble(nchcld), 'freqcld', sum(dble(freqcld)), &
    'channelforsort', dble(channelforsort)
  write(o, '(a, 1x, es24.16)') 'useamsu', l2d(useamsu), 'nlevamsu', dble(nlevamsu), 'levamsu', &
    dble(sum(levamsu)), 'nlevmhs', dble(nlevmhs), 'levmhs', dble(sum(levmhs)), 'nchamsu', dble(nchamsu), &
    'ivamsu', dble(sum(ivamsu)), 'usemhs', l2d(usemhs), 'nchmhs', dble(nchmhs), 'ivmhs', dble(sum(ivmhs)), &
    'ahalfbot', l2d(ahalfbot), 'ahalftop', l2d(ahalftop), 'awgt', dble(awgt), 'mwgt', dble(mwgt), 'emfactmw', &
    dble(emfactmw), 'nchsamsu', dble(nchsamsu), 'ivsamsu', dble(sum(ivsamsu)), 'nchwamsu', dble(nchwamsu), &
    'ivwamsu', dble(sum(ivwamsu)), 'nchsmhs', dble(nchsmhs), 'ivsmhs', dble(sum(ivsmhs)), 'nchtamsu', &
    dble(nchtamsu), 'ivtamsu', dble(sum(ivtamsu)), 'nchmamsu', dble(nchmamsu), 'ivmamsu', dble(sum(ivmamsu)), &
    'nchwmhs', dble(nchwmhs), 'ivwmhs', dble(sum(ivwmhs))
  write(o, '(a, 1x, es24.16)') 'nchstrat', dble(nchstrat), 'freqstrat', sum(dble(freqstrat))
  write(o, '(a, 1x, es24.16)') 'useclhtret', l2d(useclhtret), 'when_cold', dble(when_cold), 'etad_chnl', &
    dble(etad_chnl), 'etarej0_thresh', dble(etarej0_thresh), 'ampl_eta0_thresh', dble(ampl_eta0_thresh), &
    'totcld_thresh', dble(totcld_thresh), 'qualsrf_thresh_cold', dble(qualsrf_thresh_cold), 'liqwat_4_thresh', &
    dble(liqwat_4_thresh), 'pliv_score_2_thresh', dble(pliv_score_2_thresh), 'aeff1_5_thresh', dble(aeff1_5_thresh)
  close(o)
contains
  double precision function l2d(l)
    logical, intent(in) :: l
    l2d = merge(1d0, 0d0, l)
  end function l2d
end program zorb_groups
