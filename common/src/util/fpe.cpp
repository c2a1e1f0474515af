// Floating-point exception counting.
//
// Division by zero, invalid operation and overflow are unmasked in the SSE control and
// status register (MXCSR), through which all float and double arithmetic runs on x86-64.
// When an instruction raises one of them the processor faults before the instruction
// completes and SIGFPE arrives. The handler counts the exceptions the instruction raised,
// masks them in the interrupted context's MXCSR and sets the trap flag, so that on return
// the instruction runs again masked, delivers the default result (infinity or NaN) and
// then stops with a single-step SIGTRAP; that handler clears the flags the instruction
// left, unmasks the exceptions again and drops the trap flag. Every trapping instruction is
// thus counted once per exception kind it raises, and the computation goes on.
//
// The x87 unit (long double arithmetic) stays masked: the exception flags it raises are
// counted once per kind when the counts are read.
#include "fpe.h"

#include <atomic>
#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ucontext.h>

#include "vesk_msg.h"
#include "status_codes.h"

#if !defined(__x86_64__)
#error "floating-point exception counting is written for x86-64"
#endif

namespace {

// Status codes: status_codes.h (msg/common_util.msgdef).

// MXCSR and x87 status bits: flags in bits 0-5, masks (MXCSR) in bits 7-12.
constexpr unsigned FLAG_INVALID = 0x01;
constexpr unsigned FLAG_DIVZERO = 0x04;
constexpr unsigned FLAG_OVERFLOW = 0x08;
constexpr unsigned FLAG_UNDERFLOW = 0x10;
constexpr unsigned TRAPPED = FLAG_INVALID | FLAG_DIVZERO | FLAG_OVERFLOW;
constexpr unsigned MXCSR_MASK_SHIFT = 7;
constexpr unsigned X87_SUMMARY_BITS = 0x8080;   // busy and error-summary bits of the status word
constexpr long long EFLAGS_TRAP = 0x100;

// (Counted on whichever thread traps: lock-free atomics, safe in a signal handler.)
std::atomic<int32_t> count_division{0};
std::atomic<int32_t> count_invalid{0};
std::atomic<int32_t> count_overflow{0};
std::atomic<int32_t> count_underflow{0};
static_assert(std::atomic<int32_t>::is_always_lock_free);
// Exceptions masked for the one re-executed instruction, to unmask again at its SIGTRAP
// (which arrives on the same thread).
thread_local volatile sig_atomic_t rearm_bits = 0;

struct sigaction previous_trap_action;

void count_flags(unsigned raised) {
  if (raised & FLAG_DIVZERO) ++count_division;
  if (raised & FLAG_INVALID) ++count_invalid;
  if (raised & FLAG_OVERFLOW) ++count_overflow;
  if (raised & FLAG_UNDERFLOW) ++count_underflow;
}

// Lets a SIGFPE that is no floating-point exception of ours take its default course: the
// instruction faults again and the process ends as it would without the handler.
void give_up(int sig) {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, nullptr);
}

// Single-step trap after a re-executed instruction.
void step_done(int sig, siginfo_t* info, void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
  if (rearm_bits == 0 || uc == nullptr || uc->uc_mcontext.fpregs == nullptr) {
    // Not ours: hand it to whoever had SIGTRAP before.
    if (previous_trap_action.sa_flags & SA_SIGINFO) {
      if (previous_trap_action.sa_sigaction != nullptr) {
        previous_trap_action.sa_sigaction(sig, info, context);
        return;
      }
    } else if (previous_trap_action.sa_handler != SIG_DFL && previous_trap_action.sa_handler != SIG_IGN) {
      previous_trap_action.sa_handler(sig);
      return;
    } else if (previous_trap_action.sa_handler == SIG_IGN) {
      return;
    }
    give_up(sig);
    raise(sig);
    return;
  }
  const unsigned bits = static_cast<unsigned>(rearm_bits);
  unsigned mx = uc->uc_mcontext.fpregs->mxcsr;
  mx &= ~TRAPPED;                              // flags of the completed instruction
  mx &= ~(bits << MXCSR_MASK_SHIFT);           // unmask again
  uc->uc_mcontext.fpregs->mxcsr = mx;
  uc->uc_mcontext.gregs[REG_EFL] &= ~EFLAGS_TRAP;
  rearm_bits = 0;
}

}  // namespace

void trap_fp_exc(int sig, siginfo_t* info, void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
  if (info != nullptr && info->si_code <= 0) {
    // Sent by kill or raise, not by an instruction: take the default course.
    give_up(sig);
    raise(sig);
    return;
  }
  if (info == nullptr || info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF || uc == nullptr ||
      uc->uc_mcontext.fpregs == nullptr) {
    give_up(sig);
    return;
  }
  auto* fp = uc->uc_mcontext.fpregs;
  const unsigned mx = fp->mxcsr;
  const unsigned sse_unmasked = ~(mx >> MXCSR_MASK_SHIFT) & 0x3F;
  const unsigned sse_raised = mx & sse_unmasked & 0x3F;
  if (sse_raised != 0) {
    count_flags(sse_raised);
    // Run the instruction again with these exceptions masked, then re-arm at the trap.
    fp->mxcsr = (mx & ~sse_raised) | (sse_raised << MXCSR_MASK_SHIFT);
    rearm_bits = static_cast<sig_atomic_t>(sse_raised);
    uc->uc_mcontext.gregs[REG_EFL] |= EFLAGS_TRAP;
    return;
  }
  // x87 exception pending (only when a caller unmasked the x87 unit itself): the faulting
  // instruction has completed already; count it and clear the pending state.
  const unsigned x87_raised = fp->swd & ~fp->cwd & 0x3F;
  if (x87_raised != 0) {
    count_flags(x87_raised);
    fp->swd &= static_cast<unsigned short>(~(0x3FU | X87_SUMMARY_BITS));
    return;
  }
  give_up(sig);
}

void vesk_exception_handler() {
  vesk_msg(FPE_ARMED, "vesk_exception_handler");
  count_division = 0;
  count_invalid = 0;
  count_overflow = 0;
  count_underflow = 0;
  rearm_bits = 0;

  struct sigaction act;
  std::memset(&act, 0, sizeof act);
  sigemptyset(&act.sa_mask);
  act.sa_flags = SA_SIGINFO;
  act.sa_sigaction = step_done;
  struct sigaction old;
  if (sigaction(SIGTRAP, &act, &old) == 0 && old.sa_sigaction != step_done) previous_trap_action = old;
  act.sa_sigaction = trap_fp_exc;
  sigaction(SIGFPE, &act, nullptr);

  // Unmask the three exceptions in MXCSR only; the x87 unit stays masked.
  std::feclearexcept(FE_ALL_EXCEPT);
  std::fenv_t env;
  std::fegetenv(&env);
  env.__mxcsr &= ~(TRAPPED << MXCSR_MASK_SHIFT);
  std::fesetenv(&env);

  std::fputs("\nVESK_EXCEPTION_HANDLER:\n"
             "  This program will detect on division by zero,overflow and invalid operations.\n\n",
             stdout);
  std::fflush(stdout);
}

int32_t vesk_return_fpe_count(int32_t* invalid, int32_t* division, int32_t* overflow) {
  // Exceptions raised with the traps masked (the x87 unit) count once per kind.
  const int raised = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  if (raised != 0) {
    std::feclearexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    if (raised & FE_INVALID) ++count_invalid;
    if (raised & FE_DIVBYZERO) ++count_division;
    if (raised & FE_OVERFLOW) ++count_overflow;
  }
  const int32_t inv = count_invalid.exchange(0), div = count_division.exchange(0), ovf = count_overflow.exchange(0);
  if (invalid != nullptr) *invalid = inv;
  if (division != nullptr) *division = div;
  if (overflow != nullptr) *overflow = ovf;
  count_underflow = 0;
  return inv + div + ovf;
}
