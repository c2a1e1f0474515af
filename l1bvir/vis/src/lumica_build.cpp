// The VIS build of the level-1B driver: the products and buffers of the VIS photometer and
// the hooks that calibrate it.
#include "lumica_build.h"

#include <cstring>

#include "l1a_records.h"
#include "l1a_tables.h"
#include "l1b_records.h"
#include "l1b_tables.h"
#include "pge.h"
#include "qa_stats.h"
#include "status_codes.h"
#include "vis_calib.h"
#include "vis_scene.h"

// Plugs the VIS photometer into a shared level-1B driver through one constant table of product
// ids, buffer addresses and hook functions. The hooks are thin: they pass the work to the
// calibration code and exchange results through global headers and line buffers. Coefficient
// set-up has to come before the statistics set-up, which uses limits read there, and a line has to
// be calibrated before its quality hook, which reads its radiances and noise. The granule header
// collects totals across lines until the quality hook is told that the granule ends.
void vis_clear_headers() {
  if (Execute_Instrument != 3) return;
  xheader_vesk = vesk_xheader{};
  xheader_vis = vis_xheader{};
  granhdr_vis = vis_granhdr{};
}

pgs_status vis_init_coefs() {
  // Forgets the brightness indices kept from an earlier scan set, so that the dark and bright
  // footprint counts of this granule start from its own lines.
  vis_QA_reset();
  return init_calc_coefs_vis();
}

void vis_init_statistics() {
  vis_granhdr& g = granhdr_vis;
  const vis_qa_limits& q = vis_qa;
  // The limit values are passed along even though they are flagged missing, so vis_init_coefs must
  // already have read vis_qa, or zeros would be passed.
  constexpr int8_t no_limits = LENG_LOW_MISSING | LENG_HIGH_MISSING;
  constexpr int8_t no_colors = COLOR_YELLOW_LO_MISSING | COLOR_YELLOW_HI_MISSING | COLOR_RED_LO_MISSING |
                               COLOR_RED_HI_MISSING;
  auto colors = [](color_struct* r, const double (&rows)[4][VIS_ELEMENTS], int e) {
    color_init(r, static_cast<float>(rows[0][e]), static_cast<float>(rows[1][e]), static_cast<float>(rows[2][e]),
               static_cast<float>(rows[3][e]), no_colors);
  };
  for (int c = 0; c < VIS_CHANNELS; ++c)
    for (int d = 0; d < VIS_DETECTORS; ++d) {
      // The limit tables hold channels and detectors as one flat row, detectors running fastest:
      // channel 1, detector 0 is element VIS_DETECTORS.
      const int e = VIS_DETECTORS * c + d;
      leng_init(&g.input_scene_counts[c][d], static_cast<float>(q.input_scene_counts_limit[0][e]),
                static_cast<float>(q.input_scene_counts_limit[1][e]), no_limits);
      leng_init(&g.input_bb_counts[c][d], static_cast<float>(q.input_bb_counts_limit[0][e]),
                static_cast<float>(q.input_bb_counts_limit[1][e]), no_limits);
      leng_init(&g.input_phot_counts[c][d], static_cast<float>(q.input_phot_counts_limit[0][e]),
                static_cast<float>(q.input_phot_counts_limit[1][e]), no_limits);
      ueng_init(&g.offset_stats[c][d]);
      ueng_init(&g.offset_unc_stats[c][d]);
      ueng_init(&g.rad_stats[c][d]);
      // Only the noise statistics check a range: channel 1 and the other three differ.
      leng_init(&g.NeN_stats[c][d], c == 0 ? 0.1f : 0.02f, c == 0 ? 20.0f : 4.0f, 0);
      colors(&g.limit_scene_counts[c][d], q.limit_scene_counts_limit, e);
      colors(&g.limit_bb_counts[c][d], q.limit_bb_counts_limit, e);
      colors(&g.limit_phot_counts[c][d], q.limit_phot_counts_limit, e);
      colors(&g.limit_offsets[c][d], q.limit_offsets_limit, e);
    }
  leng_init(&g.input_vis_det_temp, static_cast<float>(q.input_vis_det_temp_limit[0]),
            static_cast<float>(q.input_vis_det_temp_limit[1]), no_limits);
  const double* t = q.limit_vis_det_temp_limit;
  color_init(&g.limit_vis_det_temp, static_cast<float>(t[0]), static_cast<float>(t[1]), static_cast<float>(t[2]),
             static_cast<float>(t[3]), no_colors);
}

pgs_status vis_calc_coefs() { return calc_radiometric_cal_coefs_vis(1, Execute_Instrument); }

void vis_l1a_line_missing() {
  // The calibration turns this state into fill radiances and adds every sample of the line to
  // NumMissingData; the old counts in the buffer are not converted.
  for (vis_l1a_footprint& f : footprint_data_vis) f.geo.state = STATE_MISSING;
}

int32_t vis_calibrate_line(int32_t index, int32_t, int32_t scan, int32_t*) {
  return calibrate_scan_set_vis(index, scan);
}

void vis_line_quality(int32_t index, int32_t scan, bool granule_end) {
  const int32_t line = cal_line_index(index, scan);
  xheader_vesk = xheader_vesk_cal[line];
  // The calibration wrote the line's NeN into this per-line header, so the copy must follow
  // vis_calibrate_line. It also overwrites OpMode and the offsets, which are therefore set after
  // it.
  xheader_vis = xheader_vis_cal[line];
  xheader_vis.OpMode = xheader_vesk.OpMode;
  vis_line_offsets(index, scan, xheader_vis.offset, xheader_vis.offset_err);
  // vis_QA takes a zero-based scan and slot, so scan 1 of slot 4 becomes 0 and 3. It reads the
  // offsets just stored in xheader_vis.
  vis_QA(scan - 1, index - 1);
  // The finishing calls close running statistics, so they run once, after the last line has been
  // added.
  if (!granule_end) return;
  vis_granhdr& g = granhdr_vis;
  for (int c = 0; c < VIS_CHANNELS; ++c)
    for (int d = 0; d < VIS_DETECTORS; ++d) {
      leng_finish(&g.input_scene_counts[c][d]);
      leng_finish(&g.input_bb_counts[c][d]);
      leng_finish(&g.input_phot_counts[c][d]);
      leng_finish(&g.NeN_stats[c][d]);
      ueng_finish(&g.offset_stats[c][d]);
      ueng_finish(&g.offset_unc_stats[c][d]);
      ueng_finish(&g.rad_stats[c][d]);
    }
  leng_finish(&g.input_vis_det_temp);
  granhdr_common& h = g.head;
  qapercents(&h.NumTotalData, h.NumProcessData, h.NumMissingData, h.NumBadData, h.NumSpecialData, 50, 99,
             h.AutomaticQAFlag);
  vis_fill_summary();
}

int32_t vis_met_header_reader(int32_t product_lid, void* granule_header, met_header_values* values) {
  // For another product the values stay untouched and 0 is returned; the cast below is valid only
  // for headers of type vis_granhdr.
  if (product_lid != LID_L1B_VIS && product_lid != LID_L1B_VIS_QA) return 0;
  const vis_granhdr* g = static_cast<const vis_granhdr*>(granule_header);
  values->VISDarkAMSUFOVCount = g->VISDarkAMSUFOVCount;
  values->VISBrightAMSUFOVCount = g->VISBrightAMSUFOVCount;
  return 1;
}

const l1b_build lumica_build = {
    .instrument = 3,
    .trace_name = "Main (Level-1B VIS)",
    .l1a_science_lid = LID_L1A_VIS,
    .l1a_science = &sw1avis,
    .l1a_line_header = &header_data_vis,
    .l1b_line_header = &radiance_header_data_vis,
    .granule_head = &granhdr_vis.head,
    .science_lid = LID_L1B_VIS,
    .science = &sw1bvis,
    .qa_lid = LID_L1B_VIS_QA,
    .qa = &sw1bvisqa,
    .fpe_coef_code = L1B_MAIN_FPE_COEF_VIS,
    .fpe_scan_code = L1B_MAIN_FPE_SCAN_VIS,
    .metadata_reader = vis_met_header_reader,
    // The infrared run options, tables, footprint fill, science switch and rounding have no
    // VIS counterpart.
    .read_run_options = nullptr,
    .clear_headers = vis_clear_headers,
    .read_tables = nullptr,
    .read_tables_phase = nullptr,
    .init_coefs = vis_init_coefs,
    .init_statistics = vis_init_statistics,
    .calc_coefs = vis_calc_coefs,
    .l1a_line_missing = vis_l1a_line_missing,
    .calibrate_line = vis_calibrate_line,
    // The scene analysis of each calibrated line: the preliminary NDVI, cloud map, fractions
    // and quality of every footprint.
    .scene_analysis = vis_processing,
    .line_quality = vis_line_quality,
    .footprint_fill = nullptr,
    .write_science = nullptr,
    .prepare_science = nullptr,
    .end_of_run = nullptr,
};
