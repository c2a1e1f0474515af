// The regression first guess of one field of regard from the sets loaded into
// pliv_ret_control, as the trainer needs it to rate what it wrote: the predictors
// (normalised radiances less their mean), the scores, the angle correction of the pass
// scheme and its passes, or the class scheme's predictor vector, then the product's own
// checks and unpacking (qualchk_pc, pull_soln_pc, pull_soln_pc1), the ocean water scaling
// and the surface regression. It takes the cloud-cleared radiances as given (no missing
// predictors, no cloud-clearing score) and no microwave predictors.
#pragma once
#include <cstdint>

#include "level2_records.h"

namespace l2reg {

struct observation {
  const float* rad = nullptr;   // radiances of infrared channels 1..2378 (rad[ch - 1])
  int bin = 1;                  // view-angle bin 1..15 of the pass scheme's angle correction
  float scanang = 0;            // view angle of the centre spot, degrees (negative on one side)
};

// View-angle bin of AMSU-A footprint fp (1..30): 1 next to nadir, 15 at the scan ends.
inline int angle_bin(int fp) { return fp < 16 ? 16 - fp : fp - 15; }

// The pass scheme of set dn: start from cc2 and the training mean, run the passes. The
// return code of the checks and the unpacking (0: the guess is complete).
int32_t pass_guess(int32_t dn, const observation& o, const level2_data& cc2, level2_data& guess);
// The class scheme of set dn.
int32_t class_guess(int32_t dn, const observation& o, const level2_data& cc2, level2_data& guess);

}  // namespace l2reg
