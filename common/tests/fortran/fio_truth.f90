! The truth lines of the fixture programs: for every read its status ("s -1|0|1") and then
! each value read, one per line: "i <integer>", "r <bits of a REAL>", "d <bits of a DOUBLE
! PRECISION>", "l T|F", "c [<text>]".
module fio_truth
  implicit none
  integer, parameter :: t = 12
contains
  subroutine ts(ios)
    integer, intent(in) :: ios
    integer :: s
    s = 0
    if (ios < 0) s = -1
    if (ios > 0) s = 1
    write(t, '(a,i0)') 's ', s
  end subroutine
  subroutine ti(n)
    integer, intent(in) :: n
    write(t, '(a,i0)') 'i ', n
  end subroutine
  subroutine tq(n)
    integer(8), intent(in) :: n
    write(t, '(a,i0)') 'i ', n
  end subroutine
  subroutine tr(x)
    real, intent(in) :: x
    write(t, '(a,i0)') 'r ', transfer(x, 0)
  end subroutine
  subroutine td(x)
    double precision, intent(in) :: x
    write(t, '(a,i0)') 'd ', transfer(x, 0_8)
  end subroutine
  subroutine tl(l)
    logical, intent(in) :: l
    write(t, '(a,l1)') 'l ', l
  end subroutine
  subroutine tc(s)
    character(len=*), intent(in) :: s
    write(t, '(a,a,a)') 'c [', s, ']'
  end subroutine
end module fio_truth
