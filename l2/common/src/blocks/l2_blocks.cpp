// The run-wide control blocks and per-scan-set state words of the level-2 program.
#include "l2_blocks.h"

control_block control;
qc_block qc;
clear_test_params clear_test_block;
int32_t qa_support_output;
int32_t scan_set;
int32_t retcodes[L2_FOOTPRINTS];
int32_t ret_initial[L2_FOOTPRINTS];
int32_t ret_final[L2_FOOTPRINTS];
