// Floating-point exception counting. Division by zero, invalid operations and overflow
// are trapped and counted, one per trapping instruction, and the computation goes on with
// the default result (infinity or NaN). Underflow is never trapped.
#pragma once
#include <csignal>
#include <cstdint>

// Arms the traps, zeroes the counters and prints the handler's banner on standard output.
// Called once at start-up by every program.
void vesk_exception_handler();

// The SIGFPE handler installed by vesk_exception_handler.
void trap_fp_exc(int sig, siginfo_t* info, void* context);

// Stores the counts since the previous call (invalid, division by zero, overflow), zeroes
// all counters and returns their sum.
int32_t vesk_return_fpe_count(int32_t* invalid, int32_t* division, int32_t* overflow);
