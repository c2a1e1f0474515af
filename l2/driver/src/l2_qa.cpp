/*
 * Keeps six quality counters in the level-2 granule header: l2qa_init zeroes them, then l2qa_fill
 * raises them record by record, so a later l2qa_init would wipe the counts.
 */
#include "l2_qa.h"

#include "l2_driver_spine.h"
#include "pge.h"

void l2qa_init() {
  level2_granhdr& h = granule_header.l2;
  h.NumVisInvalid = 0;
  h.NumMWStratIrRetOnly = 0;
  h.NumNoHSB = 0;
  h.NumNoAMSUA = 0;
  h.NumNoVESK = 0;
  h.NumNoVis = 0;
}

void l2qa_fill(const level2_data& r) {
  level2_granhdr& h = granule_header.l2;
  // One record adds one here, however many of its four flags are set.
  if (r.bad_vis_cld_det || r.bad_vis_cld_hgt || r.bad_ref_NDVI || r.bad_vis_var) ++h.NumVisInvalid;
  if (r.retrieval_type >= 20 && r.retrieval_type <= 40) ++h.NumMWStratIrRetOnly;
  if (r.bad_l1b_hsb) ++h.NumNoHSB;
  if (r.bad_l1b_amsu) ++h.NumNoAMSUA;
  if (r.bad_l1b_vesk) ++h.NumNoVESK;
  if (r.bad_l1b_vis) ++h.NumNoVis;
}

int32_t l2qa_finish() { return PGS_S_SUCCESS; }
