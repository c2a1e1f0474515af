! Fixture files for the Fortran-style file layer, written and read back by the Fortran run
! time itself. Built with -fconvert=big-endian. Argument 1: the output directory.
!
! truth.txt receives, for every read, the read's status and then the values the run time
! read, one per line: "s <iostat>", "i <integer>", "r <bits of a REAL>", "d <bits of a
! DOUBLE PRECISION>", "l T|F", "c [<text>]". The C++ test repeats the same reads with the
! same formats on the same files and must find the same values, bit for bit.
! ref_out.txt holds values written by formatted WRITEs; the values themselves are in
! truth.txt (section "w"), so that the test can write them again and compare the texts.
! The sections of truth.txt begin with a line of one letter: w (written values), L (list-
! directed), N (namelist), U (unformatted).
program fio_fixtures
  use fio_truth
  implicit none
  character(len=512) :: dir
  integer, parameter :: u = 11
  integer(8) :: seed = 12345_8
  call get_command_argument(1, dir)
  open(t, file=trim(dir)//'/truth.txt', status='replace')
  call formatted()
  call written()
  call listdirected()
  call namelists()
  call unformatted()
  close(t)
contains
  real(8) function rnd()
    seed = mod(seed * 16807_8, 2147483647_8)
    rnd = real(seed, 8) / 2147483647.0d0
  end function
  real function rv(scale)
    real, intent(in) :: scale
    rv = real((2.0d0 * rnd() - 1.0d0) * scale)
  end function
  integer function iv(n)
    integer, intent(in) :: n
    iv = int(rnd() * (2 * n + 1)) - n
  end function

  ! ---------------------------------------------------------------------------------------
  ! Fixed-column records: the layouts of the level-2 files, then hand-made fields.
  subroutine formatted()
    character(len=*), parameter :: f6a = '(i5,f9.3,1x,a5,i5,f7.4,f6.3,f8.4,2f8.1,f6.3,i3,i3,i3,1x,a8)'
    character(len=*), parameter :: f6b = '(i5,f9.3,1x,a5,i5,f7.4,f6.3,f8.4,2f8.1,f6.3,i3,i3,1x,a8)'
    character(len=*), parameter :: fmw1 = '(A5, 2X, A4, 4I10)', fmwl = '(2F10.3, 2E15.5, 3F10.3)'
    character(len=*), parameter :: fmwc = '(F10.3, 3I5)', fmwk = '(7E11.4)', fsol = '(I5, F12.4, F9.2)'
    character(len=*), parameter :: fh1 = '(a5,5i10)', fplev = '(8f10.3)', fdesc = '(a120)'
    character(len=*), parameter :: fv2l1 = '(a8,1x,f9.3,1x,f9.3,2x,f18.5)'
    character(len=*), parameter :: fv2l2 = '(1x,f11.6,1x,f11.6,1x,f11.6,1x,f11.6,2x,f11.6)'
    character(len=*), parameter :: fv2l3 = '(f12.6,1x,f11.6,1x,f9.3,1x,f9.3)'
    character(len=*), parameter :: fv2l4 = '(f10.2,1x,f10.2,1x,f10.5,f10.5,1x,i3)'
    character(len=*), parameter :: fv1l1 = '(a8,2f9.3,2x,i4,4i3,f7.3)'
    character(len=*), parameter :: flev = '(f9.3,3e15.5,i2,2e15.5)', fhinge = '(f11.3,2f10.5)'
    character(len=*), parameter :: fcnt = '(2i3)', fil = '(8i8)', frl = '(4e15.5)'
    character(len=*), parameter :: flk = '(2(I6,F10.3,4(I6)))', flk1 = '(I6,F10.3,4(I6))'
    character(len=*), parameter :: fdd = '(3D25.16)', fes = '(2ES14.6E3,G14.6,G12.4,2L3)'
    integer :: k, j, ios, n(8), ilist(11)
    real :: x(12), plev(11), rlist(6)
    double precision :: dd(3)
    character(len=5) :: c5
    character(len=4) :: c4
    character(len=8) :: c8
    character(len=120) :: c120
    logical :: lg(2), l4(4)

    open(u, file=trim(dir)//'/fmt.txt', status='replace')
    do k = 1, 4
      write(u, f6a) k, 600 + rv(100.0), 'M-01a', iv(99), abs(rv(0.9)), rv(9.0), rv(99.0), rv(999.0), rv(999.0), &
          abs(rv(9.0)), iv(9), iv(9), iv(9), 'SRF Fit '
    end do
    do k = 1, 3
      write(u, f6b) k, 2000 + rv(100.0), 'M-12 ', iv(99), abs(rv(0.9)), rv(9.0), rv(99.0), rv(999.0), rv(999.0), &
          abs(rv(9.0)), iv(9), iv(9), 'SRF Sh'
    end do
    write(u, fmw1) 'v1.02', 'AMSU', 15, 100, 7, 2
    do k = 1, 4
      write(u, fmwl) rv(999.0), rv(999.0), rv(1.0e-3), rv(3.0e5), rv(99.0), rv(99.0), rv(99.0)
    end do
    write(u, fmwc) 23.8 + rv(1.0), 1, 100, 7
    do k = 1, 3
      write(u, fmwk) (rv(10.0)**3, j = 1, 7)
    end do
    do k = 1, 3
      write(u, fsol) k, 650 + rv(10.0), abs(rv(500.0))
    end do
    write(u, fh1) 'L2V2B', 204, 39, 7, 11, 2
    write(u, fplev) (1100.0 * real(j) / 11.0 + rv(0.5), j = 1, 11)
    write(u, fdesc) 'Profiles retrieved from the following input files'
    write(u, '(a)') 'a description line cut short by an editor'
    write(u, fv2l1) 'PROF0001', rv(90.0), 180 + rv(180.0), 3.0d8 * rnd()
    write(u, fv2l2) abs(rv(60.0)), rv(180.0), abs(rv(180.0)), rv(180.0), abs(rv(9000.0))
    write(u, fv2l3) rv(5000.0), abs(rv(50.0)), abs(rv(1.0)), abs(rv(0.1))
    write(u, fv2l4) 1000 + rv(50.0), 280 + rv(30.0), rv(1.0), 380 + rv(5.0), 2
    write(u, fv1l1) 'RAOB0042', rv(90.0), rv(180.0), 99, 12, 31, 23, 59, abs(rv(59.0))
    do k = 1, 3
      write(u, flev) 200 + abs(rv(100.0)), abs(rv(1.0e22)), abs(rv(1.0e18)), abs(rv(1.0e-3)), iv(1), &
          abs(rv(1.0e17)), abs(rv(1.0e19))
    end do
    write(u, fhinge) 650 + rv(10.0), abs(rv(1.0)), abs(rv(0.1))
    write(u, fcnt) 11, 6
    write(u, fil) (iv(9999999), j = 1, 11)
    write(u, frl) (rv(1.0e6)**2, j = 1, 6)
    do k = 1, 2
      write(u, flk1) k, 649.5 + rv(10.0), iv(99), iv(99), iv(99), iv(99)
    end do
    write(u, fdd) 1.0d0 / 3.0d0, -2.5d-300 * rnd(), 6.02214076d23 * rnd()
    write(u, fes) rv(1.0e30), rv(1.0e-30), rv(1000.0), rv(0.01), .true., .false.
    ! Hand-made fields: implied decimals, exponent forms, blanks, logical spellings.
    write(u, '(a)') '     12345  12345E2     1.5+3   -2.5d-1   1.25Q1'
    write(u, '(a)') ' 1 2 . 5  1 2     .5E1   -0.0'
    write(u, '(a)') '  -12+ 1 2     ' // '  1200'
    write(u, '(a)') ' T .F. .true.  f'
    write(u, '(a)') '  NaN   -Inf  Infinity'
    close(u)

    open(u, file=trim(dir)//'/fmt.txt', status='old')
    do k = 1, 4
      read(u, f6a, iostat=ios) n(1), x(1), c5, n(2), x(2:7), n(3:5), c8
      call ts(ios); call ti(n(1)); call tr(x(1)); call tc(c5); call ti(n(2))
      do j = 2, 7
        call tr(x(j))
      end do
      call ti(n(3)); call ti(n(4)); call ti(n(5)); call tc(c8)
    end do
    do k = 1, 3
      read(u, f6b, iostat=ios) n(1), x(1), c5, n(2), x(2:7), n(3:4), c8
      call ts(ios); call ti(n(1)); call tr(x(1)); call tc(c5); call ti(n(2))
      do j = 2, 7
        call tr(x(j))
      end do
      call ti(n(3)); call ti(n(4)); call tc(c8)
    end do
    read(u, fmw1, iostat=ios) c5, c4, n(1:4)
    call ts(ios); call tc(c5); call tc(c4)
    do j = 1, 4
      call ti(n(j))
    end do
    do k = 1, 4
      read(u, fmwl, iostat=ios) x(1:7)
      call ts(ios)
      do j = 1, 7
        call tr(x(j))
      end do
    end do
    read(u, fmwc, iostat=ios) x(1), n(1:3)
    call ts(ios); call tr(x(1)); call ti(n(1)); call ti(n(2)); call ti(n(3))
    do k = 1, 3
      read(u, fmwk, iostat=ios) x(1:7)
      call ts(ios)
      do j = 1, 7
        call tr(x(j))
      end do
    end do
    do k = 1, 3
      read(u, fsol, iostat=ios) n(1), x(1), x(2)
      call ts(ios); call ti(n(1)); call tr(x(1)); call tr(x(2))
    end do
    read(u, fh1, iostat=ios) c5, n(1:5)
    call ts(ios); call tc(c5)
    do j = 1, 5
      call ti(n(j))
    end do
    read(u, fplev, iostat=ios) plev
    call ts(ios)
    do j = 1, 11
      call tr(plev(j))
    end do
    do k = 1, 2
      read(u, fdesc, iostat=ios) c120
      call ts(ios); call tc(c120)
    end do
    read(u, fv2l1, iostat=ios) c8, dd(1), dd(2), dd(3)
    call ts(ios); call tc(c8); call td(dd(1)); call td(dd(2)); call td(dd(3))
    read(u, fv2l2, iostat=ios) x(1:5)
    call ts(ios)
    do j = 1, 5
      call tr(x(j))
    end do
    read(u, fv2l3, iostat=ios) x(1:4)
    call ts(ios)
    do j = 1, 4
      call tr(x(j))
    end do
    read(u, fv2l4, iostat=ios) x(1:4), n(1)
    call ts(ios)
    do j = 1, 4
      call tr(x(j))
    end do
    call ti(n(1))
    read(u, fv1l1, iostat=ios) c8, dd(1), dd(2), n(1:5), x(1)
    call ts(ios); call tc(c8); call td(dd(1)); call td(dd(2))
    do j = 1, 5
      call ti(n(j))
    end do
    call tr(x(1))
    do k = 1, 3
      read(u, flev, iostat=ios) x(1:4), n(1), x(5:6)
      call ts(ios)
      do j = 1, 4
        call tr(x(j))
      end do
      call ti(n(1)); call tr(x(5)); call tr(x(6))
    end do
    read(u, fhinge, iostat=ios) x(1:3)
    call ts(ios); call tr(x(1)); call tr(x(2)); call tr(x(3))
    read(u, fcnt, iostat=ios) n(1:2)
    call ts(ios); call ti(n(1)); call ti(n(2))
    read(u, fil, iostat=ios) ilist
    call ts(ios)
    do j = 1, 11
      call ti(ilist(j))
    end do
    read(u, frl, iostat=ios) rlist
    call ts(ios)
    do j = 1, 6
      call tr(rlist(j))
    end do
    do k = 1, 2
      read(u, flk, iostat=ios) n(1), x(1), n(2:5)
      call ts(ios); call ti(n(1)); call tr(x(1))
      do j = 2, 5
        call ti(n(j))
      end do
    end do
    read(u, fdd, iostat=ios) dd
    call ts(ios); call td(dd(1)); call td(dd(2)); call td(dd(3))
    read(u, fes, iostat=ios) x(1:4), lg
    call ts(ios)
    do j = 1, 4
      call tr(x(j))
    end do
    call tl(lg(1)); call tl(lg(2))
    read(u, '(f10.3,f9.3,f10.3,f10.0,f9.2)', iostat=ios) x(1:5)
    call ts(ios)
    do j = 1, 5
      call tr(x(j))
    end do
    read(u, '(f8.2,bz,f6.2,f9.1,bn,f7.2)', iostat=ios) x(1:3), dd(1)
    call ts(ios); call tr(x(1)); call tr(x(2)); call tr(x(3)); call td(dd(1))
    read(u, '(i5,i5,bz,i5,bn,i6)', iostat=ios) n(1:4)
    call ts(ios)
    do j = 1, 4
      call ti(n(j))
    end do
    read(u, '(l2,l4,l7,l3)', iostat=ios) l4
    call ts(ios); call tl(l4(1)); call tl(l4(2)); call tl(l4(3)); call tl(l4(4))
    read(u, '(f5.0,f7.0,f10.0)', iostat=ios) x(1:3)
    call ts(ios); call tr(x(1)); call tr(x(2)); call tr(x(3))
    close(u)
  end subroutine

  ! ---------------------------------------------------------------------------------------
  ! Values written by formatted WRITEs (ref_out.txt); the test writes them again.
  subroutine written()
    integer :: k, j, n(4)
    real :: x(8)
    double precision :: dd(2)
    character(len=8) :: c8
    logical :: lg
    open(u, file=trim(dir)//'/ref_out.txt', status='replace')
    write(t, '(a)') 'w'
    do k = 1, 6
      n(1) = iv(9999); n(2) = iv(99); n(3) = iv(9); n(4) = iv(999999)
      do j = 1, 8
        x(j) = rv(10.0**(j - 3))
      end do
      dd(1) = rv(1.0e6) * rnd(); dd(2) = 1.0d-200 * rnd()
      c8 = 'CH' // achar(64 + k)
      lg = mod(k, 2) == 0
      do j = 1, 4
        call ti(n(j))
      end do
      do j = 1, 8
        call tr(x(j))
      end do
      call td(dd(1)); call td(dd(2)); call tc(c8); call tl(lg)
      write(u, '(i5,i3.2,1x,i2,i0,f9.3,f7.4,e15.5,e12.4e3,d15.5,es14.6,g12.5,g10.3,f18.5,d25.16,a8,a3,l2)') &
          n, x(1:8), dd, c8, 'xy', lg
      write(u, '(8f10.3)') x, x(1:3)
      write(u, '(a5,2x,"lit",t20,i3,tl6,i2,tr2,f6.1,:,i5)') 'v1.02', n(3), n(3), x(1)
    end do
    close(u)
  end subroutine

  ! ---------------------------------------------------------------------------------------
  ! List-directed records: the run time's own output, then hand-made value forms.
  subroutine listdirected()
    integer :: n(6), ios, j
    real :: x(8)
    double precision :: dd
    character(len=20) :: c1, c2
    logical :: lg(2)
    write(t, '(a)') 'L'
    open(u, file=trim(dir)//'/list.txt', status='replace', delim='apostrophe')
    write(u, *) 42, -7, 1.0 / 3.0, 1.0e-30, 6.5e29, 2.0d0 / 3.0d0, 'with blanks', .true.
    write(u, '(a)') ' 3*1.5, , 2*, 7.25 /  9 9 9'
    write(u, '(a)') '1,2'
    write(u, '(a)') ', 3'
    write(u, '(a)') '   4 5 6  '
    write(u, '(a)') ' word, "quoted ""text""" T .false. 1.5D+2 -2.5e-1 +3 1.5+3'
    write(u, '(a)') ' 2*7 /'
    close(u)
    open(u, file=trim(dir)//'/list.txt', status='old')
    n = -99; x = -99.0; dd = -99.0d0; c1 = '?'; c2 = '?'; lg = .false.
    read(u, *, iostat=ios) n(1), n(2), x(1), x(2), x(3), dd, c1, lg(1)
    call ts(ios); call ti(n(1)); call ti(n(2)); call tr(x(1)); call tr(x(2)); call tr(x(3)); call td(dd)
    call tc(c1); call tl(lg(1))
    x = -99.0
    read(u, *, iostat=ios) x
    call ts(ios)
    do j = 1, 8
      call tr(x(j))
    end do
    n = -99
    read(u, *, iostat=ios) n
    call ts(ios)
    do j = 1, 6
      call ti(n(j))
    end do
    x = -99.0; lg = .true.
    read(u, *, iostat=ios) c1, c2, lg, dd, x(1:3)
    call ts(ios); call tc(c1); call tc(c2); call tl(lg(1)); call tl(lg(2)); call td(dd)
    call tr(x(1)); call tr(x(2)); call tr(x(3))
    n = -99
    read(u, *, iostat=ios) n(1:3)
    call ts(ios); call ti(n(1)); call ti(n(2)); call ti(n(3))
    read(u, *, iostat=ios) n(1)
    call ts(ios)
    close(u)
  end subroutine

  ! ---------------------------------------------------------------------------------------
  ! Namelist groups: the run time's own output, then hand-made groups with the usual forms.
  subroutine namelists()
    integer :: nch, ids(5), ios, j, k
    real :: freq(6), grid(2, 3), wind
    double precision :: big
    logical :: flag, flags(3)
    character(len=12) :: label
    namelist /zorb_surface/ nch, freq, wind, flag, label, big
    namelist /qc_nl/ ids, grid, flags, wind
    nch = 5; freq = [(650.0 + 1.25 * j / 3.0, j = 1, 6)]; wind = 7.5; flag = .true.; label = 'sea ''n'' sky'
    big = 1.0d0 / 7.0d0
    write(t, '(a)') 'N'
    open(u, file=trim(dir)//'/nml.txt', status='replace')
    write(u, nml=zorb_surface)
    write(u, '(a)') '! comment line between groups'
    write(u, '(a)') ' &Other_Group  skipped = 1 /'
    write(u, '(a)') ' &QC_NL'
    write(u, '(a)') '   IDS = 3*2, , 9  ! the fourth is left as it was'
    write(u, '(a)') '   grid(2,1) = 1.5e1, 2.5D0 grid(1,3)=-1  flags = .TRUE., f,'
    write(u, '(a)') '   Wind=1e-2,'
    write(u, '(a)') ' /'
    write(u, '(a)') ' $qc_nl ids(2:3) = 2*-4 flags(3) = true grid = 6*0.5 $end'
    write(u, '(a)') ' &zorb_surface nch = 2 unknown_name = 3 /'
    close(u)
    open(u, file=trim(dir)//'/nml.txt', status='old')
    nch = -99; freq = -99.0; wind = -99.0; flag = .false.; label = '?'; big = -99.0d0
    read(u, nml=zorb_surface, iostat=ios)
    call ts(ios); call ti(nch)
    do j = 1, 6
      call tr(freq(j))
    end do
    call tr(wind); call tl(flag); call tc(label); call td(big)
    ids = -99; grid = -99.0; flags = .false.; wind = -99.0
    do k = 1, 2
      read(u, nml=qc_nl, iostat=ios)
      call ts(ios)
      do j = 1, 5
        call ti(ids(j))
      end do
      call tr(grid(1, 1)); call tr(grid(2, 1)); call tr(grid(1, 2)); call tr(grid(2, 2))
      call tr(grid(1, 3)); call tr(grid(2, 3))
      call tl(flags(1)); call tl(flags(2)); call tl(flags(3)); call tr(wind)
    end do
    read(u, nml=zorb_surface, iostat=ios)
    call ts(ios)
    read(u, nml=qc_nl, iostat=ios)
    call ts(ios)
    close(u)
  end subroutine

  ! ---------------------------------------------------------------------------------------
  ! Unformatted sequential records (big-endian by the compile option).
  subroutine unformatted()
    integer :: j, ios, n(5)
    real :: plev(7), big(1000)
    double precision :: dd(3)
    character(len=5) :: ver
    character(len=120) :: descr
    write(t, '(a)') 'U'
    open(u, file=trim(dir)//'/be.bin', status='replace', form='unformatted')
    write(u) 'L2V2C', 204, 7, 5, 7, 1, (1100.0 * real(j) / 7.0 + rv(0.5), j = 1, 7)
    descr = 'one description line, blank-padded to 120 characters'
    write(u) descr
    write(u)
    write(u) 1.0d0 / 3.0d0, -1.0d300 * rnd(), tiny(1.0d0) / 1024.0d0, -3
    write(u) (rv(1.0e10), j = 1, 1000)
    close(u)
    open(u, file=trim(dir)//'/be.bin', status='old', form='unformatted')
    read(u, iostat=ios) ver, n, plev
    call ts(ios); call tc(ver)
    do j = 1, 5
      call ti(n(j))
    end do
    do j = 1, 7
      call tr(plev(j))
    end do
    read(u, iostat=ios) descr
    call ts(ios); call tc(descr)
    read(u, iostat=ios)
    call ts(ios)
    read(u, iostat=ios) dd, n(1)
    call ts(ios); call td(dd(1)); call td(dd(2)); call td(dd(3)); call ti(n(1))
    read(u, iostat=ios) big
    call ts(ios)
    do j = 1, 1000, 111
      call tr(big(j))
    end do
    read(u, iostat=ios) n(1)
    call ts(ios)
    close(u)
  end subroutine
end program fio_fixtures
