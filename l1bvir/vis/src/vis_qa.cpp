// Granule quality statistics of the VIS level-1B products, line by line.
#include <cstring>

#include "l1a_records.h"
#include "l1b_records.h"
#include "qa_stats.h"
#include "science.h"
#include "vis_calib.h"

namespace {

// bright_index of the 90 footprints of the three scans of the current scan set.
int16_t g_bright[SCANS_PER_SCANSET][VESK_FOOTPRINTS];
int32_t g_bright_slot = -1;

// A count as a statistic value: the missing and invalid counts are fill.
double count_value(uint16_t count) {
  return count == 0 || count == L1A_FILL_COUNT || count == 65535 ? VESK_FILL : static_cast<double>(count);
}

}  // namespace

void vis_QA_reset() {
  std::memset(g_bright, 0, sizeof g_bright);
  g_bright_slot = -1;
}

int32_t vis_QA(int32_t scan_index, int32_t slot_index) {
  vis_granhdr& g = granhdr_vis;
  const int32_t a = scan_index, b = slot_index;
  const int32_t h = 3 * (b + 1 - first_scanset_to_calibrate) + a + 1;

  // 1. Uniformly dark and bright AMSU-A footprints (3 scans x 3 footprints).
  if (b != g_bright_slot) {
    std::memset(g_bright, 0, sizeof g_bright);
    g_bright_slot = b;
  }
  for (int32_t i = 0; i < VESK_FOOTPRINTS; ++i) g_bright[a][i] = radiance_data_vis[i].bright_index;
  if (a == SCANS_PER_SCANSET - 1) {
    for (int32_t fov = 0; fov < VESK_FOOTPRINTS / 3; ++fov) {
      bool dark = true, bright = true;
      for (int32_t s = 0; s < SCANS_PER_SCANSET; ++s)
        for (int32_t i = 3 * fov; i < 3 * fov + 3; ++i) {
          dark = dark && g_bright[s][i] == 1;
          bright = bright && g_bright[s][i] == 5;
        }
      if (dark) ++g.VISDarkAMSUFOVCount;
      if (bright) ++g.VISBrightAMSUFOVCount;
    }
  }

  // 2. Scene, blackbody and photometric-source counts, radiances.
  const vis_calib_footprint& bb = calib_footprint_data_vis[VIS_BB_POSITION][a][b];
  const vis_calib_footprint& phot = calib_footprint_data_vis[VIS_PHOT_POSITION][a][b];
  for (int32_t c = 0; c < VIS_CHANNELS; ++c)
    for (int32_t d = 0; d < VIS_DETECTORS; ++d)
      for (int32_t s = 0; s < VIS_SAMPLES; ++s) {
        for (int32_t i = 0; i < VESK_FOOTPRINTS; ++i) {
          const uint16_t n = footprint_data_vis[i].counts[c][d][s];
          leng_fill(&g.input_scene_counts[c][d], count_value(n), h, i + 1);
          color_fill(&g.limit_scene_counts[c][d], n);
          ueng_fill(&g.rad_stats[c][d], radiance_data_vis[i].radiances[c][d][s], h, i + 1);
        }
        leng_fill(&g.input_bb_counts[c][d], count_value(bb.counts[c][d][s]), h, 0);
        color_fill(&g.limit_bb_counts[c][d], bb.counts[c][d][s]);
        leng_fill(&g.input_phot_counts[c][d], count_value(phot.counts[c][d][s]), h, 0);
        color_fill(&g.limit_phot_counts[c][d], phot.counts[c][d][s]);
      }

  // 3. Offsets, their fit errors (once a scan set) and the noise of the line.
  for (int32_t c = 0; c < VIS_CHANNELS; ++c)
    for (int32_t d = 0; d < VIS_DETECTORS; ++d) {
      ueng_fill(&g.offset_stats[c][d], xheader_vis.offset[c][d], h, 0);
      color_fill(&g.limit_offsets[c][d], xheader_vis.offset[c][d]);
      if (a == 0) ueng_fill(&g.offset_unc_stats[c][d], xheader_vis.offset_err[c][d], h, 0);
      leng_fill(&g.NeN_stats[c][d], xheader_vis.NeN[c][d], h, 0);
    }

  // 4. The detector temperature of the line.
  const float temp = xheader_vis_cal[cal_line_index(b + 1, a + 1)].ViSnsrArrTemp;
  leng_fill(&g.input_vis_det_temp, temp, h, 0);
  color_fill(&g.limit_vis_det_temp, temp);
  return 0;
}
