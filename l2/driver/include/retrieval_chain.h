// The retrieval chain of a processed scan set: the infrared angle adjustment, the stages the
// run mode selects, the merging of the stage records into l2d_best, the summary flags and
// granule counters, the cloud layers, the blanking below the surface, the standard products
// and the quality flags.
#pragma once
#include <cstdint>

#include "l2_driver_spine.h"

// The VIS scene analysis the chain calls: vis_processing (tests put a double in its place).
extern int32_t (*chain_vis)(int32_t lifecycle, int32_t first, int32_t last, int32_t caller, int32_t scan_set,
                            int32_t scan);

// The whole chain over run.first_footprint .. run.last_footprint.
void retrieval_chain(l2_run_state& run);

// Its steps, in the order the chain calls them.
void chain_angle_adjustment(const l2_run_state& run);
// Cloud layers of l2d_best[i] (and its error record l2d_zorb_err[i]): the layers with a
// positive fraction first, the higher cloud first, the rest fill; unit emissivity and zero
// reflectivity at the first two hinge points of each valid layer.
void chain_cloud_layers(int32_t i);
// Summary flags, the valid bottom and the blanking below the surface of l2d_best[i].
void chain_summary_flags(int32_t i);
// The microwave-only error profiles of the products (TAirMWOnlyErr in K, H2OCDMWOnlyErr
// relative), on the 28 standard levels of the microwave record mw (after its cloud
// products), into the first 28 words of TAirMWOnly and H2OCDMWOnly of the error record err,
// from the errors of the microwave part mwerr; fill where mwerr holds none.
void chain_mw_only_errors(const level2_data& mw, const level2_data& mwerr, level2_data& err);
