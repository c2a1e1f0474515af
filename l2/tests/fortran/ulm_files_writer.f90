! Writes the start-up files of the microwave-only retrieval with the Fortran run time, as an
! independent writer of their layouts: the HSB spot weights (30 records of I5,10X,9F10.5)
! and the a-priori statistics (five groups of 4E16.8, each from a new record). Every value
! follows from a formula of its position that the test repeats.
! Argument 1: the output directory.
program ulm_files_writer
  implicit none
  character(len=512) :: dir
  call get_command_argument(1, dir)
  call write_weights(trim(dir)//'/hsb_weights_2013.txt')
  call write_apriori(trim(dir)//'/apriori_2012.txt')

contains

  ! Weight of HSB spot l at AMSU-A position k.
  real function wval(l, k)
    integer, intent(in) :: l, k
    wval = real(mod(l * 37 + k * 11, 97)) / 89.0
  end function wval

  ! Value i of group g of the a-priori file.
  real function aval(g, i)
    integer, intent(in) :: g, i
    aval = real(g * 1000 + mod(i * 7919, 10007)) / 7.0 * 10.0 ** (mod(i, 5) - 2)
  end function aval

  subroutine write_weights(path)
    character(len=*), intent(in) :: path
    integer :: k, l
    open(10, file=path, status='replace', form='formatted')
    do k = 1, 30
      write(10, '(I5,10X,9F10.5)') k, (wval(l, k), l = 1, 9)
    end do
    close(10)
  end subroutine write_weights

  subroutine write_apriori(path)
    character(len=*), intent(in) :: path
    integer, parameter :: counts(5) = (/ 101, 101, 10201, 56, 3136 /)
    integer :: g, i
    open(10, file=path, status='replace', form='formatted')
    do g = 1, 5
      write(10, '(4E16.8)') (aval(g, i), i = 1, counts(g))
    end do
    close(10)
  end subroutine write_apriori

end program ulm_files_writer
