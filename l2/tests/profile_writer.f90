! Writes level-2 profile files of every format version, as text and as unformatted
! records, for the profile-reader tests. Built with -fconvert=big-endian, so unformatted
! files hold big-endian values framed by 4-byte byte counts.
!
! Usage: profile_writer <directory>
!
! Every profile p of a file has the same content in every version and form (values chosen
! to be exact in binary and in the text layouts), so text and unformatted files of one
! version read into identical records:
!   identifier  "PROF000p"
!   latitude    10.125 p            longitude   190.5, -75.25, 12.5 (p = 1, 2, 3)
!   time        p = 1: 1993-01-01 00:16:00.75 (year written 93, TAI93 960.75)
!               p = 2: 1999-01-01 00:00:30.25 (year written 99)
!               p = 3: 2005-06-15 12:30:00.00 (year written 5)
!   angles      satzen 12.5, satazi -45.25, solzen 33, solazi 120.5, height 705.125
!   surface     topog 150.5 p, topog_err 2.25, landFrac 0.625, landFrac_err 0.125,
!               PSurfStd 1000.25, TSurfStd 288.5 + p, surface term 0.875, CO2 375.5
!   clouds      numCloud 0, 2, 1; layer j: top 300.5 j, second value 0.25 j
!   level k     T 180 + 0.5 k + p, H2O 1000 + 16 k, O3 0.25 k, liquid 0.0625 p,
!               ice/water mod(k + p, 3), CO2 370 + k (dropped by the reader),
!               CO 100 + 0.5 k, CH4 1700 + k
!   hinge i     frequency 650.125 + 100 i, emissivity 0.96875, reflectivity 0.03125
!   cloud hinge frequency 700.5 i + j, emissivity 0.5 + 0.125 j, reflectivity 0.0625 i
!   lists       counts (0, 0), (10, 5), (30, 30); integer i: 7 i - 3; real i: 0.5 i
! Header: plev(k) = 10 k + 0.125; description line i "Description line i".
program profile_writer
  implicit none
  character(len=512) :: dir
  integer, parameter :: maxl = 120, maxlist = 40
  ! Content of the current profile.
  character(len=8) :: id
  double precision :: dlat, dlon, tai
  integer :: year, mon, day, hour, minute
  real :: sec, satzen, satazi, solzen, solazi, sath, topog, topog_err, landfrac, landfrac_err
  real :: psurf, tsurf, sfc, co2ppmv, topo2
  integer :: ncloud, nint, nreal
  real :: pcld(3), cfrac(3)
  real :: t(maxl), w(maxl), o(maxl), lw(maxl), co2(maxl), co(maxl), ch4(maxl)
  integer :: ciw(maxl)
  real :: hf(maxl), he(maxl), hr(maxl)
  real :: cf(8, 3), ce(8, 3), cr(8, 3)
  integer :: ilist(maxlist)
  real :: rlist(maxlist)

  call get_command_argument(1, dir)
  ! Every version, text and unformatted (an unformatted L2V2A has no record layout).
  call write_file('p1c.txt', 'L2P1C', .false., 3, 5, 3, 12, 20, 0)
  call write_file('v1c.txt', 'L2V1C', .false., 3, 5, 3, 12, 20, 0)
  call write_file('v1d.txt', 'L2V1D', .false., 3, 5, 3, 12, 20, 0)
  call write_file('v2a.txt', 'L2V2A', .false., 3, 5, 3, 12, 20, 0)
  call write_file('v2b.txt', 'L2V2B', .false., 3, 5, 3, 12, 20, 0)
  call write_file('v2c.txt', 'L2V2C', .false., 3, 5, 3, 12, 20, 0)
  call write_file('p1c.unf', 'L2P1C', .true., 3, 5, 3, 12, 20, 0)
  call write_file('v1c.unf', 'L2V1C', .true., 3, 5, 3, 12, 20, 0)
  call write_file('v1d.unf', 'L2V1D', .true., 3, 5, 3, 12, 20, 0)
  call write_file('v2b.unf', 'L2V2B', .true., 3, 5, 3, 12, 20, 0)
  call write_file('v2c.unf', 'L2V2C', .true., 3, 5, 3, 12, 20, 0)
  ! Headers and records the readers refuse or treat specially.
  call write_file('v2x.txt', 'L2V2X', .false., 3, 5, 3, 12, 2, 0)
  call write_file('v1a.txt', 'L2V1A', .false., 3, 5, 3, 12, 2, 0)
  call write_file('v1a.unf', 'L2V1A', .true., 3, 5, 3, 12, 2, 0)
  call write_file('unknown.txt', 'ABCDE', .false., 3, 5, 3, 12, 2, 0)
  call write_file('ndescr0.txt', 'L2V1C', .false., 3, 5, 3, 12, 0, 0)
  call write_file('nprof0.txt', 'L2V1C', .false., 0, 5, 3, 12, 2, 0)
  call write_file('nlev1.txt', 'L2V1C', .false., 3, 5, 3, 1, 2, 0)
  call write_file('nlev1.unf', 'L2V1C', .true., 3, 5, 3, 1, 2, 0)
  call write_file('plev_eof.txt', 'L2V1C', .false., 3, 5, 3, 12, 2, 1)
  call write_file('nlev101.txt', 'L2V1C', .false., 3, 5, 3, 101, 2, 0)
  call write_file('nlev101.unf', 'L2V1C', .true., 3, 5, 3, 101, 2, 0)
  call write_file('ncld8.txt', 'L2V2B', .false., 3, 5, 8, 12, 2, 0)
  call write_file('small.txt', 'L2P1C', .false., 2, 0, 0, 2, 1, 5)
  call write_file('small.unf', 'L2P1C', .true., 2, 0, 0, 2, 1, 5)
  call write_file('ncloud3.txt', 'L2V2C', .false., 3, 5, 3, 12, 1, 2)
  call write_file('ncloud3.unf', 'L2V2C', .true., 3, 5, 3, 12, 1, 2)
  call write_file('list31.txt', 'L2V1D', .false., 3, 5, 3, 12, 1, 3)
  call write_file('list31.unf', 'L2V1D', .true., 3, 5, 3, 12, 1, 3)
  call write_file('short.unf', 'L2V1C', .true., 3, 5, 3, 12, 1, 4)
  call write_file('bad_int.txt', 'L2V1C', .false., 3, 5, 3, 12, 1, 6)
  call write_file('v2a.unf', 'L2V2A', .true., 3, 5, 3, 12, 1, 0)
  call write_file('secs_fill.unf', 'L2V1C', .true., 3, 5, 3, 12, 1, 7)
  call write_file('secs_nan.unf', 'L2V1C', .true., 3, 5, 3, 12, 1, 8)

contains

  ! mode: 0 normal; 1 the file ends after the first line of pressures; 2 profile 1 has
  ! numCloud 3; 3 profile 1 has an integer list of 31; 4 record 1 of profile 1 is cut short;
  ! 5 profiles without clouds or lists; 6 a record 1 whose year is not a number; 7 profile 1
  ! has seconds 2.55e38; 8 profile 1 has seconds NaN.
  subroutine write_file(name, ver, unf, nprof, nemis, ncld, nlev, ndescr, mode)
    character(len=*), intent(in) :: name, ver
    logical, intent(in) :: unf
    integer, intent(in) :: nprof, nemis, ncld, nlev, ndescr, mode
    integer :: u, k, p, i, nout
    real :: plev(maxl + 1)
    character(len=120) :: line
    do k = 1, nlev
      plev(k) = 10.0 * k + 0.125
    end do
    if (unf) then
      open(newunit=u, file=trim(dir) // '/' // name, form='unformatted', access='sequential', &
           status='replace')
      write(u) ver, nprof, nemis, ncld, nlev, ndescr, (plev(k), k = 1, nlev)
      do i = 1, ndescr
        write(line, '(a,i0)') 'Description line ', i
        write(u) line
      end do
    else
      open(newunit=u, file=trim(dir) // '/' // name, form='formatted', status='replace')
      write(u, '(a5,5i10)') ver, nprof, nemis, ncld, nlev, ndescr
      if (mode == 1) then
        write(u, '(8f10.3)') (plev(k), k = 1, 8)
        close(u)
        return
      end if
      write(u, '(8f10.3)') (plev(k), k = 1, nlev)
      do i = 1, ndescr
        write(line, '(a,i0)') 'Description line ', i
        write(u, '(a120)') line
      end do
    end if
    nout = max(nprof, 1)
    do p = 1, nout
      call profile(p, nlev, nemis, ncld)
      if (mode == 2 .and. p == 1) ncloud = 3
      if (mode == 3 .and. p == 1) nint = 31
      if (mode == 7 .and. p == 1) sec = 2.55e38
      if (mode == 8 .and. p == 1) sec = transfer(2143289344, sec)
      if (mode == 5) then
        ncloud = 0
        nint = 0
        nreal = 0
      end if
      if (unf) then
        call write_unf(u, ver, nlev, nemis, ncld, mode == 4 .and. p == 1)
      else
        call write_text(u, ver, nlev, nemis, ncld, mode == 6 .and. p == 1)
      end if
    end do
    close(u)
  end subroutine write_file

  subroutine profile(p, nlev, nemis, ncld)
    integer, intent(in) :: p, nlev, nemis, ncld
    integer :: k, i, j
    double precision, parameter :: lons(3) = (/190.5d0, -75.25d0, 12.5d0/)
    integer, parameter :: years(3) = (/93, 99, 5/), mons(3) = (/1, 1, 6/), days(3) = (/1, 1, 15/)
    integer, parameter :: hours(3) = (/0, 0, 12/), minutes(3) = (/16, 0, 30/)
    real, parameter :: secs(3) = (/0.75, 30.25, 0.0/)
    double precision, parameter :: tais(3) = (/960.75d0, 189302435.25d0, 392992205.0d0/)
    integer, parameter :: ncl(3) = (/0, 2, 1/), nints(3) = (/0, 10, 30/), nreals(3) = (/0, 5, 30/)
    integer :: q
    q = mod(p - 1, 3) + 1
    write(id, '(a,i4.4)') 'PROF', p
    dlat = 10.125d0 * p
    dlon = lons(q)
    year = years(q)
    mon = mons(q)
    day = days(q)
    hour = hours(q)
    minute = minutes(q)
    sec = secs(q)
    tai = tais(q)
    satzen = 12.5
    satazi = -45.25
    solzen = 33.0
    solazi = 120.5
    sath = 705.125
    topog = 150.5 * p
    topog_err = 2.25
    landfrac = 0.625
    landfrac_err = 0.125
    psurf = 1000.25
    tsurf = 288.5 + p
    sfc = 0.875
    co2ppmv = 375.5
    topo2 = 99.5
    ncloud = ncl(q)
    do j = 1, 3
      pcld(j) = 300.5 * j
      cfrac(j) = 0.25 * j
    end do
    do k = 1, nlev
      t(k) = 180.0 + 0.5 * k + p
      w(k) = 1000.0 + 16.0 * k
      o(k) = 0.25 * k
      lw(k) = 0.0625 * p
      ciw(k) = mod(k + p, 3)
      co2(k) = 370.0 + k
      co(k) = 100.0 + 0.5 * k
      ch4(k) = 1700.0 + k
    end do
    do i = 1, nemis
      hf(i) = 650.125 + 100.0 * i
      he(i) = 0.96875
      hr(i) = 0.03125
    end do
    do j = 1, 3
      do i = 1, ncld
        cf(i, j) = 700.5 * i + j
        ce(i, j) = 0.5 + 0.125 * j
        cr(i, j) = 0.0625 * i
      end do
    end do
    nint = nints(q)
    nreal = nreals(q)
    do i = 1, maxlist
      ilist(i) = 7 * i - 3
      rlist(i) = 0.5 * i
    end do
  end subroutine profile

  subroutine write_text(u, ver, nlev, nemis, ncld, bad_year)
    integer, intent(in) :: u, nlev, nemis, ncld
    character(len=*), intent(in) :: ver
    logical, intent(in) :: bad_year
    integer :: k, i, j
    select case (ver)
    case ('L2P1C', 'L2V1C', 'L2V1D')
      if (bad_year) then
        write(u, '(a8,f9.3,f9.3,2x,a4,4i3,f7.3)') id, dlat, dlon, 'YEAR', mon, day, hour, minute, sec
      else
        write(u, '(a8,f9.3,f9.3,2x,i4,4i3,f7.3)') id, dlat, dlon, year, mon, day, hour, minute, sec
      end if
      write(u, '(f10.5,f10.2,f10.2,f10.5,f10.2,i3)') landfrac, psurf, tsurf, sfc, topog, ncloud
    case default
      if (ver == 'L2V2A') then
        write(u, '(a8,1x,f9.3,1x,f9.3,2x,i4,1x,i2,1x,i2,1x,i2,1x,i2,1x,f7.3)') id, dlat, dlon, &
             year, mon, day, hour, minute, sec
      else
        write(u, '(a8,1x,f9.3,1x,f9.3,2x,f18.5)') id, dlat, dlon, tai
      end if
      write(u, '(1x,f11.6,1x,f11.6,1x,f11.6,1x,f11.6,2x,f11.6)') satzen, satazi, solzen, solazi, sath
      write(u, '(f12.6,1x,f11.6,1x,f9.3,1x,f9.3)') topog, topog_err, landfrac, landfrac_err
      if (ver == 'L2V2A') then
        write(u, '(f10.2,1x,f10.2,1x,f10.5,1x,f10.2,1x,i3)') psurf, tsurf, sfc, topo2, ncloud
      else if (ver == 'L2V2C') then
        write(u, '(f10.2,1x,f10.2,1x,f10.5,f10.5,1x,i3)') psurf, tsurf, sfc, co2ppmv, ncloud
      else
        write(u, '(f10.2,1x,f10.2,1x,f10.5,1x,i3)') psurf, tsurf, sfc, ncloud
      end if
    end select
    if (ncloud > 0) write(u, '(f10.2,f10.5)') (pcld(j), cfrac(j), j = 1, ncloud)
    select case (ver)
    case ('L2P1C', 'L2V1C')
      write(u, '(f9.3,3e15.5,i2)') (t(k), w(k), o(k), lw(k), ciw(k), k = 1, nlev)
    case ('L2V2C')
      write(u, '(f9.3,3e15.5,i2,2e15.5)') (t(k), w(k), o(k), lw(k), ciw(k), co(k), ch4(k), k = 1, nlev)
    case default
      write(u, '(f9.3,3e15.5,i2,3e15.5)') (t(k), w(k), o(k), lw(k), ciw(k), co2(k), co(k), ch4(k), &
           k = 1, nlev)
    end select
    write(u, '(f10.3,2f10.5)') (hf(i), he(i), hr(i), i = 1, nemis)
    if (ncloud > 0 .and. ncld > 0) &
         write(u, '(f11.3,2f10.5)') ((cf(i, j), ce(i, j), cr(i, j), i = 1, ncld), j = 1, ncloud)
    write(u, '(2i3)') nint, nreal
    if (nint > 0) write(u, '(8i8)') (ilist(i), i = 1, nint)
    if (nreal > 0) write(u, '(4e15.5)') (rlist(i), i = 1, nreal)
  end subroutine write_text

  subroutine write_unf(u, ver, nlev, nemis, ncld, cut)
    integer, intent(in) :: u, nlev, nemis, ncld
    character(len=*), intent(in) :: ver
    logical, intent(in) :: cut
    integer :: k, i, j
    select case (ver)
    case ('L2P1C', 'L2V1C', 'L2V1D')
      if (cut) then
        write(u) id, dlat, dlon, year, mon
        return
      end if
      write(u) id, dlat, dlon, year, mon, day, hour, minute, sec, landfrac, psurf, tsurf, sfc, topog, ncloud
      if (ncloud > 0) write(u) (pcld(j), cfrac(j), j = 1, ncloud)
      if (nlev > 0) then
        if (ver == 'L2V1D') then
          write(u) (t(k), w(k), o(k), lw(k), ciw(k), co2(k), co(k), ch4(k), k = 1, nlev)
        else
          write(u) (t(k), w(k), o(k), lw(k), ciw(k), k = 1, nlev)
        end if
      end if
      if (nemis > 0) write(u) (hf(i), he(i), hr(i), i = 1, nemis)
      if (ncld > 0 .and. ncloud > 0) write(u) ((cf(i, j), ce(i, j), cr(i, j), i = 1, ncld), j = 1, ncloud)
      write(u) nint, nreal
      if (nint > 0) write(u) (ilist(i), i = 1, nint)
      if (nreal > 0) write(u) (rlist(i), i = 1, nreal)
    case ('L2V2B')
      write(u) id, dlat, dlon, tai, satzen, satazi, solzen, solazi, sath, topog, topog_err, landfrac, &
           landfrac_err, psurf, tsurf, sfc, ncloud, (pcld(j), cfrac(j), j = 1, ncloud), &
           (t(k), w(k), o(k), lw(k), ciw(k), co2(k), co(k), ch4(k), k = 1, nlev), &
           (hf(i), he(i), hr(i), i = 1, nemis), ((cf(i, j), ce(i, j), cr(i, j), i = 1, ncld), j = 1, ncloud), &
           nint, nreal, (ilist(i), i = 1, nint), (rlist(i), i = 1, nreal)
    case default
      ! L2V2C, and the layout of L2V2C under any other version.
      write(u) id, dlat, dlon, tai, satzen, satazi, solzen, solazi, sath, topog, topog_err, landfrac, &
           landfrac_err, psurf, tsurf, sfc, ncloud, (pcld(j), cfrac(j), j = 1, ncloud), &
           (t(k), w(k), o(k), lw(k), ciw(k), co(k), ch4(k), k = 1, nlev), &
           (hf(i), he(i), hr(i), i = 1, nemis), ((cf(i, j), ce(i, j), cr(i, j), i = 1, ncld), j = 1, ncloud), &
           nint, nreal, (ilist(i), i = 1, nint), (rlist(i), i = 1, nreal)
    end select
  end subroutine write_unf

end program profile_writer
