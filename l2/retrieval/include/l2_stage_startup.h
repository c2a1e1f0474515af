// Start-up services of the retrieval stages that the level-2 initialisation calls: the
// namelist readers of the final and the initial retrieval (from the open unit of the
// control namelist file, after the driver's own groups) and the one-time initialisers of
// the microwave-only, initial and final retrievals. Every argument by reference.
#pragma once
#include <cstdint>

#include "l2_blocks.h"
#include "mw_retrieval.h"       // ulm_initialize
#include "zorb_ret_control.h"   // nl_zorb_reader, zorb_initialize

// Reads the groups pliv_namelist, pliv_first_guess, pliv_retrieval in this order from the
// current position of `unit`; status -1 when a group is missing, 1 on a read error, 0
// otherwise.
void nl_pliv_control(const int32_t& unit, control_block& control, int32_t& status);

// Start-up of the initial retrieval (its one-time reads when first_pass is 1); status 0 on
// success.
void pliv_initialize(const int32_t& first_pass, int32_t& status, const double& tai);
