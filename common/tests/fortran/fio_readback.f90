! Reads back, with the Fortran run time, the list-directed, namelist and unformatted files
! that the C++ writers made (ours_list.txt, ours_nml.txt, ours_be.bin in the directory of
! argument 1), and writes what it read to truth_back.txt in the lines of fio_fixtures.f90.
! Built with -fconvert=big-endian.
program fio_readback
  use fio_truth
  implicit none
  character(len=512) :: dir
  integer, parameter :: u = 11
  integer :: ios, j, a(3), n(5), nchwatr
  real :: f(6), p(7), freqwatr(5), grid(2, 3)
  double precision :: d(2), dd(3), watfac
  logical :: l, l2(2), la, lb, whalftop(2)
  character(len=60) :: c
  character(len=5) :: ver
  character(len=10) :: tag
  integer(2) :: h
  integer(8) :: q
  namelist /zorb_water/ nchwatr, freqwatr, watfac, whalftop, tag, grid
  call get_command_argument(1, dir)
  open(t, file=trim(dir)//'/truth_back.txt', status='replace')

  open(u, file=trim(dir)//'/ours_list.txt', status='old')
  read(u, *, iostat=ios) a, f, d, l, c, l2
  call ts(ios)
  do j = 1, 3
    call ti(a(j))
  end do
  do j = 1, 6
    call tr(f(j))
  end do
  call td(d(1)); call td(d(2)); call tl(l); call tc(c); call tl(l2(1)); call tl(l2(2))
  close(u)

  open(u, file=trim(dir)//'/ours_nml.txt', status='old')
  read(u, nml=zorb_water, iostat=ios)
  call ts(ios); call ti(nchwatr)
  do j = 1, 5
    call tr(freqwatr(j))
  end do
  call td(watfac); call tl(whalftop(1)); call tl(whalftop(2)); call tc(tag)
  call tr(grid(1, 1)); call tr(grid(2, 1)); call tr(grid(1, 2)); call tr(grid(2, 2))
  call tr(grid(1, 3)); call tr(grid(2, 3))
  close(u)

  open(u, file=trim(dir)//'/ours_be.bin', status='old', form='unformatted')
  read(u, iostat=ios) ver, n, p
  call ts(ios); call tc(ver)
  do j = 1, 5
    call ti(n(j))
  end do
  do j = 1, 7
    call tr(p(j))
  end do
  read(u, iostat=ios) dd, h, q
  call ts(ios); call td(dd(1)); call td(dd(2)); call td(dd(3)); call ti(int(h)); call tq(q)
  read(u, iostat=ios)
  call ts(ios)
  read(u, iostat=ios) la, lb
  call ts(ios); call tl(la); call tl(lb)
  read(u, iostat=ios) la
  call ts(ios)
  close(u)
  close(t)
end program fio_readback
