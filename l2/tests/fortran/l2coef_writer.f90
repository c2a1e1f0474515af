! Writes the level-2 coefficient and property files of the tests with the Fortran run time,
! as an independent writer of their layouts: the infrared transmittance coefficients in
! big-endian unformatted records (built with -fconvert=big-endian), the AMSU-A and HSB
! microwave coefficients, the solar table and the channel properties in fixed columns.
! Every value follows from a formula of its record and position that the test repeats.
! Argument 1: the output directory.
program l2coef_writer
  implicit none
  character(len=512) :: dir
  call get_command_argument(1, dir)
  call write_trcoef(trim(dir)//'/trcoef_7.bin', 'tavu_7.1', 7)
  call write_trcoef(trim(dir)//'/trcoef_5.bin', 'tavu_5.1', 5)
  call write_mw(trim(dir)//'/amsu_2002.txt', .true.)
  call write_mw(trim(dir)//'/hsb_2003.txt', .false.)
  call write_solar(trim(dir)//'/solar_2009.txt')
  call write_chanprop(trim(dir)//'/chanprop_v5.txt', .false.)
  call write_chanprop(trim(dir)//'/chanprop_v6.txt', .true.)

contains

  ! A value of a binary record: exact in REAL.
  real function bval(tag, i)
    integer, intent(in) :: tag, i
    bval = real(mod(tag * 1009 + i * 31, 2001) - 1000) / 256.0
  end function bval

  ! A value of a text record: thousandths between -1 and 1.
  real function tval(tag, i)
    integer, intent(in) :: tag, i
    tval = real(mod(tag * 1009 + i * 31, 2001) - 1000) / 1000.0
  end function tval

  ! Frequency of infrared test channel n (cm-1).
  real function ir_freq(n)
    integer, intent(in) :: n
    ir_freq = 700.0 + 190.25 * real(mod(n * 7, 10))
  end function ir_freq

  subroutine write_trcoef(path, version, ncon)
    character(len=*), intent(in) :: path
    character(len=8), intent(in) :: version
    integer, intent(in) :: ncon
    integer, parameter :: nchan = 10, ltop = 3
    integer :: sets(nchan) = (/ 1, 2, 3, 4, 5, 6, 7, 1, 2, 4 /)
    integer :: set_channels(7) = (/ 2, 2, 1, 2, 1, 1, 1 /)
    integer :: ncoef(7), u, p, l, k, a, n, set_written, co2, optran, down, sun
    character(len=10) :: itype = 'VESK-TEST'
    character(len=80) :: line
    real :: layer(10), grid(300)

    ncoef = (/ ncon + 32, 36, 17, 48, ncon + 8, ncon + 1, ncon /)
    open(newunit=u, file=path, form='unformatted', access='sequential', status='replace')
    write(u) version, itype, nchan, 100, 2, 300, 4
    write(u) 0.0625, ltop
    write(u) 1
    write(u) 7
    do p = 1, 7
      set_written = p
      if (p == 1) set_written = p + 22
      write(u) set_written, ncoef(p), set_channels(p)
    end do
    write(u) 1
    write(u) (k, k = 1, 8)
    line = 'first description line of the test file'
    write(u) line
    line = 'second line'
    write(u) line
    write(u) 0.0625, 370.5, 0.375
    do l = 1, 100
      do k = 1, 10
        layer(k) = real(l * 16 + k) / 8.0
      end do
      write(u) layer
    end do
    do k = 1, 300
      grid(k) = real(k) * 1.0e22
    end do
    write(u) grid
    do a = 1, 4
      do k = 1, 300
        grid(k) = real(a * 1000 + k) / 8.0
      end do
      write(u) grid
    end do
    do n = 1, nchan
      set_written = sets(n)
      if (n == 8) set_written = sets(n) + 22
      co2 = mod(n, 2)
      optran = 0
      if (mod(n, 3) == 0) optran = 1
      select case (mod(n, 4))
      case (0)
        down = 0
      case (1)
        down = 2
      case (2)
        down = -3
      case default
        down = 1
      end select
      sun = 0
      if (sets(n) >= 4) sun = 1
      write(u) n + 100, ir_freq(n), set_written, -n, co2, optran, down, sun
      if (down > 0) write(u) (bval(n * 10 + 1, k), k = 1, 5)
      write(u) (bval(n * 10 + 2, k), k = 1, 100 * ncoef(sets(n)))
      if (co2 > 0) write(u) (bval(n * 10 + 3, k), k = 1, (101 - ltop) * 4)
      if (optran > 0) write(u) (bval(n * 10 + 4, k), k = 1, 2700)
    end do
    close(u)
  end subroutine write_trcoef

  subroutine write_mw(path, amsu)
    character(len=*), intent(in) :: path
    logical, intent(in) :: amsu
    real :: amsu_freq(15) = (/ 23.8, 31.4, 50.3, 52.8, 53.596, 54.4, 54.94, 55.5, &
                               57.29, 57.29, 57.29, 57.29, 57.29, 57.29, 89.0 /)
    real :: hsb_freq(5) = (/ 89.0, 150.0, 183.31, 183.31, 183.31 /)
    integer :: u, nchan, nlev, ncof, ndesc, k, l, j, i
    real :: f

    if (amsu) then
      nchan = 15
      nlev = 100
      ncof = 7
      ndesc = 16
    else
      nchan = 5
      nlev = 42
      ncof = 5
      ndesc = 3
    end if
    open(newunit=u, file=path, form='formatted', access='sequential', status='replace')
    if (amsu) then
      write(u, '(A5,2X,A4,4I10)') 'V2.01', 'AMSU', nchan, nlev, ncof, ndesc
    else
      write(u, '(A5,2X,A4,4I10)') 'V2.01', 'HSB ', nchan, nlev, ncof, ndesc
    end if
    do k = 1, ndesc
      write(u, '(A,I2.2)') 'description line ', k
    end do
    do l = 1, nlev
      write(u, '(2F10.3,2E15.5,3F10.3)') (tval(l * 7 + j, l), j = 1, 7)
    end do
    do k = 1, nchan
      if (amsu) then
        f = amsu_freq(k)
      else
        f = hsb_freq(k)
      end if
      write(u, '(F10.3,3I5)') f, k, nlev, ncof
      do l = 1, nlev
        write(u, '(7E11.4)') (tval(k * 100 + l, i), i = 1, ncof)
      end do
    end do
    close(u)
  end subroutine write_mw

  subroutine write_solar(path)
    character(len=*), intent(in) :: path
    integer :: u, n
    open(newunit=u, file=path, form='formatted', access='sequential', status='replace')
    write(u, '(A)') '! solar radiance of the test channels'
    do n = 1, 10
      if (n == 6) write(u, '(A)') '! a comment between the channel lines'
      write(u, '(I5,F12.4,F9.2)') n, ir_freq(n), real(n * 1111 + 7) / 100.0
    end do
    close(u)
  end subroutine write_solar

  subroutine write_chanprop(path, three_flags)
    character(len=*), intent(in) :: path
    logical, intent(in) :: three_flags
    character(len=5) :: names(10) = (/ 'M-12 ', 'M-11 ', 'M-10 ', 'M-09 ', 'M-08 ', &
                                      'M-07 ', 'M-06 ', 'M-05 ', 'M-04d', 'M-04c' /)
    character(len=8) :: comment
    integer :: u, k
    real :: nedt
    open(newunit=u, file=path, form='formatted', access='sequential', status='replace')
    write(u, '(A)') '! channel properties of the test channels'
    write(u, '(A)') '< a second kind of comment line >'
    do k = 1, 10
      comment = 'ok'
      if (k == 2) comment = 'SRF Shft'
      if (k == 3) comment = 'SRF Fix'
      nedt = real(k * 37) / 1000.0
      if (k == 4) nedt = -0.25
      if (three_flags) then
        write(u, '(i5,f9.3,1x,a5,i5,f7.4,f6.3,f8.4,2f8.1,f6.3,i3,i3,i3,1x,a8)') k, ir_freq(k), names(k), k - 1, &
          nedt, real(k) / 8.0, real(k * 3) / 16.0, real(k * 10 + 1) / 2.0, -real(k) * 2.5, real(k * 3) / 100.0, &
          mod(k, 5), mod(k, 3), 10 + k, comment
      else
        write(u, '(i5,f9.3,1x,a5,i5,f7.4,f6.3,f8.4,2f8.1,f6.3,i3,i3,1x,a8)') k, ir_freq(k), names(k), k - 1, &
          nedt, real(k) / 8.0, real(k * 3) / 16.0, real(k * 10 + 1) / 2.0, -real(k) * 2.5, real(k * 3) / 100.0, &
          mod(k, 3), 10 + k, comment
      end if
    end do
    close(u)
  end subroutine write_chanprop

end program l2coef_writer
