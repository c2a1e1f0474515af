// Level tests of status codes.
#include "pgs_smf.h"

// Masks the status code with PGS_LEVEL_MASK; the first function returns the masked level itself,
// the others compare it and return 1 or 0.
int32_t PGS_SMF_TestStatusLevel(pgs_status code) { return code & PGS_LEVEL_MASK; }
int32_t PGS_SMF_TestErrorLevel(pgs_status code) { return (code & PGS_LEVEL_MASK) == PGS_LEVEL_ERROR ? 1 : 0; }
int32_t PGS_SMF_TestWarningLevel(pgs_status code) { return (code & PGS_LEVEL_MASK) == PGS_LEVEL_WARNING ? 1 : 0; }
int32_t PGS_SMF_TestFatalLevel(pgs_status code) { return (code & PGS_LEVEL_MASK) == PGS_LEVEL_FATAL ? 1 : 0; }
