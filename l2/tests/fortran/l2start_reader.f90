! Independent reader of the level-2 start-up text inputs: the three driver groups of the
! control namelist file, the day and night clear-scene coefficient files (list-directed
! records) and the VIS coefficient file (fixed columns). Reads the files of the directory
! given as its argument and writes every value it read into values.txt there, one item per
! line: its name, then its values.
program l2start_reader
  implicit none
  character(len=512) :: dir
  integer :: out

  call get_command_argument(1, dir)
  out = 20
  open(out, file=trim(dir)//'/values.txt', status='replace', action='write')
  call read_control(trim(dir)//'/control_2061.nml', out)
  call read_cc(trim(dir)//'/cc_day_2054.txt', 'day_', out)
  call read_cc(trim(dir)//'/cc_night_2055.txt', 'night_', out)
  call read_vis(trim(dir)//'/vis_2065.txt', out)
  close(out)

contains

  subroutine put_r(u, name, v)
    integer, intent(in) :: u
    character(len=*), intent(in) :: name
    real, intent(in) :: v(:)
    integer :: i
    write(u, '(a)', advance='no') name
    do i = 1, size(v)
      write(u, '(1x,es16.8e3)', advance='no') v(i)
    end do
    write(u, '(a)') ''
  end subroutine

  subroutine put_i(u, name, v)
    integer, intent(in) :: u
    character(len=*), intent(in) :: name
    integer, intent(in) :: v(:)
    integer :: i
    write(u, '(a)', advance='no') name
    do i = 1, size(v)
      write(u, '(1x,i0)', advance='no') v(i)
    end do
    write(u, '(a)') ''
  end subroutine

  subroutine read_control(file, u)
    character(len=*), intent(in) :: file
    integer, intent(in) :: u
    real :: solzang_limit
    logical :: use_true_psurf
    integer :: nch_sst_4um, sst_chan_id_4um(100), nch_sst_11um, sst_chan_id_11um(100)
    integer :: nch_coh_4um, coh_chan_id_4um(100), nch_coh_11um, coh_chan_id_11um(100)
    real :: r200k_sst(100), dtdb200k_sst(100), sst_coeff_4um(100), sst_test_limit_4um(2)
    real :: sst_coeff_11um_a(100), sst_coeff_11um_b, sst_test_limit_11um(2)
    real :: r200k_coh(100), dtdb200k_coh(100), coh_test_limit_4um(2), coh_test_limit_11um(2)
    real :: wind_speed, land_water_cutoff
    real :: sungd_thresh, tsmw_thresh, tbwarm_thresh, supersat_ratio, tsurferr_limit
    real :: max_satzen, max_lat, min_lat, psurf_min, psurf_max, tsurf_min, tsurf_max
    integer :: sst_chan(3), window_790_chan, window_844_chan, window_917_chan
    integer :: window_1231_chan, window_2513_chan, window_2616_chan
    real, dimension(100) :: tprof_min, tprof_max, h2oprof_min, h2oprof_max, o3prof_min, o3prof_max
    real, dimension(100) :: coprof_min, coprof_max, ch4prof_min, ch4prof_max
    namelist /program_control/ solzang_limit, use_true_psurf
    namelist /clear_test_input_param/ nch_sst_4um, sst_chan_id_4um, r200k_sst, dtdb200k_sst, &
        sst_coeff_4um, sst_test_limit_4um, nch_sst_11um, sst_chan_id_11um, sst_coeff_11um_a, &
        sst_coeff_11um_b, sst_test_limit_11um, nch_coh_4um, coh_chan_id_4um, r200k_coh, &
        dtdb200k_coh, coh_test_limit_4um, nch_coh_11um, coh_chan_id_11um, coh_test_limit_11um, &
        wind_speed, land_water_cutoff
    namelist /qc_nl/ sungd_thresh, tsmw_thresh, tbwarm_thresh, sst_chan, supersat_ratio, &
        tsurferr_limit, max_satzen, max_lat, min_lat, window_790_chan, window_844_chan, &
        window_917_chan, window_1231_chan, window_2513_chan, window_2616_chan, psurf_min, &
        psurf_max, tsurf_min, tsurf_max, tprof_min, tprof_max, h2oprof_min, h2oprof_max, &
        o3prof_min, o3prof_max, coprof_min, coprof_max, ch4prof_min, ch4prof_max
    integer :: c

    solzang_limit = 0; use_true_psurf = .false.
    nch_sst_4um = 0; sst_chan_id_4um = 0; nch_sst_11um = 0; sst_chan_id_11um = 0
    nch_coh_4um = 0; coh_chan_id_4um = 0; nch_coh_11um = 0; coh_chan_id_11um = 0
    r200k_sst = 0; dtdb200k_sst = 0; sst_coeff_4um = 0; sst_test_limit_4um = 0
    sst_coeff_11um_a = 0; sst_coeff_11um_b = 0; sst_test_limit_11um = 0
    r200k_coh = 0; dtdb200k_coh = 0; coh_test_limit_4um = 0; coh_test_limit_11um = 0
    wind_speed = 0; land_water_cutoff = 0
    sungd_thresh = 0; tsmw_thresh = 0; tbwarm_thresh = 0; supersat_ratio = 0; tsurferr_limit = 0
    max_satzen = 0; max_lat = 0; min_lat = 0; psurf_min = 0; psurf_max = 0; tsurf_min = 0; tsurf_max = 0
    sst_chan = 0; window_790_chan = 0; window_844_chan = 0; window_917_chan = 0
    window_1231_chan = 0; window_2513_chan = 0; window_2616_chan = 0
    tprof_min = 0; tprof_max = 0; h2oprof_min = 0; h2oprof_max = 0; o3prof_min = 0; o3prof_max = 0
    coprof_min = 0; coprof_max = 0; ch4prof_min = 0; ch4prof_max = 0

    c = 10
    open(c, file=file, status='old', action='read')
    read(c, nml=program_control)
    read(c, nml=clear_test_input_param)
    read(c, nml=qc_nl)
    close(c)

    call put_r(u, 'solzang_limit', [solzang_limit])
    call put_i(u, 'use_true_psurf', [merge(1, 0, use_true_psurf)])
    call put_i(u, 'nch_sst_4um', [nch_sst_4um])
    call put_i(u, 'sst_chan_id_4um', sst_chan_id_4um)
    call put_r(u, 'r200k_sst', r200k_sst)
    call put_r(u, 'dtdb200k_sst', dtdb200k_sst)
    call put_r(u, 'sst_coeff_4um', sst_coeff_4um)
    call put_r(u, 'sst_test_limit_4um', sst_test_limit_4um)
    call put_i(u, 'nch_sst_11um', [nch_sst_11um])
    call put_i(u, 'sst_chan_id_11um', sst_chan_id_11um)
    call put_r(u, 'sst_coeff_11um_a', sst_coeff_11um_a)
    call put_r(u, 'sst_coeff_11um_b', [sst_coeff_11um_b])
    call put_r(u, 'sst_test_limit_11um', sst_test_limit_11um)
    call put_i(u, 'nch_coh_4um', [nch_coh_4um])
    call put_i(u, 'coh_chan_id_4um', coh_chan_id_4um)
    call put_r(u, 'r200k_coh', r200k_coh)
    call put_r(u, 'dtdb200k_coh', dtdb200k_coh)
    call put_r(u, 'coh_test_limit_4um', coh_test_limit_4um)
    call put_i(u, 'nch_coh_11um', [nch_coh_11um])
    call put_i(u, 'coh_chan_id_11um', coh_chan_id_11um)
    call put_r(u, 'coh_test_limit_11um', coh_test_limit_11um)
    call put_r(u, 'wind_speed', [wind_speed])
    call put_r(u, 'land_water_cutoff', [land_water_cutoff])
    call put_r(u, 'sungd_thresh', [sungd_thresh])
    call put_r(u, 'tsmw_thresh', [tsmw_thresh])
    call put_r(u, 'tbwarm_thresh', [tbwarm_thresh])
    call put_i(u, 'sst_chan', sst_chan)
    call put_r(u, 'supersat_ratio', [supersat_ratio])
    call put_r(u, 'tsurferr_limit', [tsurferr_limit])
    call put_r(u, 'max_satzen', [max_satzen])
    call put_r(u, 'max_lat', [max_lat])
    call put_r(u, 'min_lat', [min_lat])
    call put_i(u, 'window_790_chan', [window_790_chan])
    call put_i(u, 'window_844_chan', [window_844_chan])
    call put_i(u, 'window_917_chan', [window_917_chan])
    call put_i(u, 'window_1231_chan', [window_1231_chan])
    call put_i(u, 'window_2513_chan', [window_2513_chan])
    call put_i(u, 'window_2616_chan', [window_2616_chan])
    call put_r(u, 'psurf_min', [psurf_min])
    call put_r(u, 'psurf_max', [psurf_max])
    call put_r(u, 'tsurf_min', [tsurf_min])
    call put_r(u, 'tsurf_max', [tsurf_max])
    call put_r(u, 'tprof_min', tprof_min)
    call put_r(u, 'tprof_max', tprof_max)
    call put_r(u, 'h2oprof_min', h2oprof_min)
    call put_r(u, 'h2oprof_max', h2oprof_max)
    call put_r(u, 'o3prof_min', o3prof_min)
    call put_r(u, 'o3prof_max', o3prof_max)
    call put_r(u, 'coprof_min', coprof_min)
    call put_r(u, 'coprof_max', coprof_max)
    call put_r(u, 'ch4prof_min', ch4prof_min)
    call put_r(u, 'ch4prof_max', ch4prof_max)
  end subroutine

  ! A channel list (with wavenumbers unless amsu) of a prediction.
  subroutine read_chans(c, m, chans, wn, amsu)
    integer, intent(in) :: c
    integer, intent(out) :: m, chans(15)
    real, intent(out) :: wn(15)
    logical, intent(in) :: amsu
    integer :: i
    chans = 0; wn = 0
    read(c, *) m
    do i = 1, m
      if (amsu) then
        read(c, *) chans(i)
      else
        read(c, *) chans(i), wn(i)
      end if
    end do
  end subroutine

  ! Intercept and n coefficients of a prediction.
  subroutine read_coef(c, n, coef)
    integer, intent(in) :: c, n
    real, intent(out) :: coef(18)
    integer :: i
    coef = 0
    do i = 1, n + 1
      read(c, *) coef(i)
    end do
  end subroutine

  ! A prediction with a total record; prints its count, channels, wavenumbers, terms and
  ! coefficients under the prefix.
  subroutine prediction(c, u, name, amsu, total)
    integer, intent(in) :: c, u
    character(len=*), intent(in) :: name
    logical, intent(in) :: amsu, total
    integer :: m, t, chans(15)
    real :: wn(15), coef(18)
    call read_chans(c, m, chans, wn, amsu)
    t = 0
    if (total) read(c, *) t
    call read_coef(c, m + t, coef)
    call put_i(u, name//'nchan', [m])
    call put_i(u, name//'chans', chans)
    if (.not. amsu) call put_r(u, name//'wn', wn)
    if (total) call put_i(u, name//'nterms', [m + t])
    call put_r(u, name//'coef', coef)
  end subroutine

  subroutine pair(c, u, name_i, name_r)
    integer, intent(in) :: c, u
    character(len=*), intent(in) :: name_i, name_r
    integer :: i
    real :: r
    read(c, *) i, r
    call put_i(u, name_i, [i])
    call put_r(u, name_r, [r])
  end subroutine

  subroutine read_cc(file, p, u)
    character(len=*), intent(in) :: file, p
    integer, intent(in) :: u
    integer :: c, n, i, header, skip, trailer
    real :: limit
    c = 11
    open(c, file=file, status='old', action='read')
    read(c, *) n
    do i = 1, n
      read(c, *)
    end do
    read(c, *) header
    read(c, *)
    call put_i(u, p//'cc_header_value', [header])
    call pair(c, u, p//'ovesk_chan', p//'ovesk_wn')
    call prediction(c, u, p//'pvesk_', .true., .true.)
    call pair(c, u, p//'rad_resid_skip', p//'rad_resid_max')
    call pair(c, u, p//'lw_chan', p//'lw_wn')
    call pair(c, u, p//'sw_chan', p//'sw_wn')
    call pair(c, u, p//'swlw_skip', p//'swlw_max')
    call pair(c, u, p//'prelim_enable', p//'prelim_max_dev')
    call pair(c, u, p//'osw_chan', p//'osw_wn')
    call prediction(c, u, p//'psw_', .false., .true.)
    call pair(c, u, p//'psw_skip', p//'psw_max_resid')
    call prediction(c, u, p//'psst_', .false., .false.)
    call pair(c, u, p//'psst_skip', p//'psst_max_resid')
    call pair(c, u, p//'lw_win_chan', p//'lw_win_wn')
    call pair(c, u, p//'lw_win_skip', p//'lw_win_min_bt')
    call pair(c, u, p//'win4_chan', p//'win4_wn')
    call pair(c, u, p//'win4_skip', p//'win4_max_diff')
    call pair(c, u, p//'win8_chan', p//'win8_wn')
    call prediction(c, u, p//'pwin8_', .false., .true.)
    call pair(c, u, p//'pwin8_skip', p//'pwin8_max_resid')
    call pair(c, u, p//'win11_chan', p//'win11_wn')
    call prediction(c, u, p//'pwin11_', .false., .true.)
    call pair(c, u, p//'pwin11_skip', p//'pwin11_max_resid')
    call prediction(c, u, p//'psst_ocean_', .false., .false.)
    read(c, *) skip, limit, trailer
    call put_i(u, p//'psst_ocean_skip', [skip])
    call put_r(u, p//'psst_ocean_max_resid', [limit])
    call put_i(u, p//'cc_trailer_value', [trailer])
    close(c)
  end subroutine

  subroutine read_vis(file, u)
    character(len=*), intent(in) :: file
    integer, intent(in) :: u
    integer :: c, i, k
    real :: r(4)
    character(len=8) :: name
    c = 12
    open(c, file=file, status='old', action='read')
    do i = 1, 13
      read(c, *)
    end do
    do i = 1, 4
      read(c, '(I4,4(4X,F10.4))') k, r
      write(name, '(a,i0)') 'vis_', i
      call put_i(u, trim(name)//'_index', [k])
      call put_r(u, trim(name), r)
    end do
    close(c)
  end subroutine

end program l2start_reader
