// The VIS scene analysis entry (vis_processing), shared by the level-1B VIS program and the
// level-2 program, and the scene driver of one AMSU-A footprint (ret_driver_vis).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "file_lookup.h"
#include "fpe.h"
#include "l1b_records.h"
#include "level2_records.h"
#include "pge.h"
#include "pgs_pc.h"
#include "saturating.h"
#include "science.h"
#include "status_codes.h"
#include "timers.h"
#include "vesk_msg.h"
#include "vis_scene.h"

// Turns VIS radiances and geometry into cloud maps, cloud fractions and vegetation index values
// and, for level 2, into glint, reflectance and variability fields as well. vis_processing picks
// the vegetation map, works out the lifecycle code for each footprint and calls ret_driver_vis,
// which gathers the nine spots in vis_work, runs the lookup and the tests, and writes the results
// to the scan set or the level-2 records. Map choice, run mode and work arrays are shared static
// state, so calls must not overlap. vis_scene_reset restores the defaults, so vis_scene_set_level2
// has to come after it.
vis_scene_work vis_work;

namespace {

// State of the entry, kept for the whole run.
int32_t last_lid = 0;                          // map identifier of the previous call
// The single blank makes the first comparison with a real file name come out as different, so the
// alternative map is tried.
char last_alt_name[VESK_FILE_NAME_SIZE] = " "; // last name of the alternative map
int32_t monthly_map = 0;                       // 1: the monthly map of the month word
int32_t first_call = 1;
int32_t map_mode_value = 0;                    // run parameter 1007 (level 2)
int32_t run_mode = 0;                          // 0 level 1B, 1 level 2, 2 level 2 with 1007 set
int32_t first_footprint = 0;                   // the next processed footprint opens the map

level2_granhdr own_level2_header;
// Never null: it falls back to the local header, so the code can write through it without a test.
level2_granhdr* l2_granule = &own_level2_header;
const float zero_coefficients[16] = {};
// With the zero default every irradiance is 0, so all reflectances come out as 0 and their errors
// as 127.
const float* reflectance_coefficients = zero_coefficients;

constexpr char MAP_CLOSE_TEXT[] = "Problem closing AVHRR-NDVI Vegmap file";

// Bounded copy of a name: at most size - 1 characters and the terminator.
void copy_name(char* dst, size_t size, const char* src) {
  // size must be at least 1, or size - 1 wraps around. strnlen also keeps the read within bounds
  // when src has no terminator.
  const size_t n = strnlen(src, size - 1);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// One spot in state 2 or 3 rejects the whole footprint of nine spots.
bool processable(const scan_set_record& r) {
  for (int line = 0; line < 3; ++line)
    for (int pos = 0; pos < 3; ++pos) {
      const int32_t s = r.vis[line][pos].geo.state;
      if (s == 2 || s == 3) return false;
    }
  return true;
}

// int8 field of a value 0..255 (255 is read back as -1 in a signed byte).
int8_t byte_of(int32_t v) { return static_cast<int8_t>(static_cast<uint8_t>(v)); }

}  // namespace

// Keeps the pointers only, so both objects must outlive the processing. coefficients must hold 16
// floats, and null selects the local default.
void vis_scene_set_level2(level2_granhdr* granule, const float* coefficients) {
  l2_granule = granule ? granule : &own_level2_header;
  reflectance_coefficients = coefficients ? coefficients : zero_coefficients;
}

level2_granhdr& vis_scene_level2_header() { return *l2_granule; }

// Brings the entry back to its state before the first call: the next level-2 call reads the run
// parameter and tries the alternative map again.
void vis_scene_reset() {
  vis_ndvi_map_forget();
  last_lid = 0;
  copy_name(last_alt_name, sizeof last_alt_name, " ");
  monthly_map = 0;
  first_call = 1;
  map_mode_value = 0;
  run_mode = 0;
  first_footprint = 0;
  own_level2_header = level2_granhdr{};
  l2_granule = &own_level2_header;
  reflectance_coefficients = zero_coefficients;
  vis_lid = 0;
  vis_version = 1;
}

float vis_relative_azimuth(float satazi, float solazi) {
  if (isVeskBadFloat(satazi) || isVeskBadFloat(solazi)) return VIS_FILL;
  // The order of the arguments does not matter: 350 and 10 give 340, hence -20, either way. The
  // sign is no direction, and the cosine in sunglint does not depend on it.
  float d = std::fabs(satazi - solazi);
  if (d > 180.0f) d -= 360.0f;
  return d;
}

// ---------------------------------------------------------------------------------------

int32_t vis_processing(int32_t lifecycle, int32_t first_fp, int32_t last_fp, int32_t caller, int32_t scan_set,
                       int32_t scan) {
  const char* module = "vis_processing";
  // 1. The monthly map of the month word.
  if (caller == 0) scan_set_hdr.month = granhdr_vis.head.start_month;
  // Level 1B has just taken the month from its granule header; level 2 relies on the value already
  // in scan_set_hdr.
  const int32_t month = scan_set_hdr.month;
  if (month >= 1 && month <= 12) {
    vis_lid = VIS_MAP_LID_MONTH + month;
  } else {
    vis_lid = VIS_MAP_LID_MONTH + 12;
    vesk_msg(VIS_SCENE_MAP_WARNING, module, "Month not set for vis_processing, using Dec");
  }
  if (caller == 0) {
    // 2. The line's 90 footprints into the nine spots of the 30 blocks (every line of a
    // block is the same scan line).
    for (int i = 0; i < VESK_FOOTPRINTS; ++i)
      for (int line = 0; line < 3; ++line) scan_set_data[i / 3].vis[line][i % 3] = radiance_data_vis[i];
    monthly_map = 1;
    run_mode = 0;
    if (print_Level2 > 1) {
      char text[64];
      std::snprintf(text, sizeof text, "VIS Cloud Detection - (SL: %d)", scan);
      vesk_msg(VIS_SCENE_PROGRESS, text, granule_number, scan_set, granule_size);
    }
  } else {
    // 3. Level 2: the run mode, and the alternative map when its file opens.
    if (first_call) {
      // Read once; run_mode and monthly_map then hold for later level-2 calls until a reset.
      map_mode_value = pge_config_int(VIS_RUN_MODE_PARAM);
      first_call = 0;
      run_mode = map_mode_value != 0 ? 2 : 1;
      char name[VESK_FILE_NAME_SIZE];
      int32_t version = 1;
      vesk_file_name_by_version(VIS_MAP_LID_ALT, name, &version);
      if (std::strcmp(name, last_alt_name) != 0) {
        FILE* f = nullptr;
        // The open is only a trial: the stream is closed at once and just the identifier is kept.
        // With monthly_map at 0, step 4 is skipped and no change of month switches the map.
        if (PGS_IO_Gen_Open(VIS_MAP_LID_ALT, PGSd_IO_Gen_Read, &f, 1) == PGS_S_SUCCESS && f) {
          vis_lid = VIS_MAP_LID_ALT;
          if (PGS_IO_Gen_Close(f) != PGS_S_SUCCESS) {
            vesk_msg(VIS_SCENE_MAP_WARNING, module, MAP_CLOSE_TEXT);
            return 0;
          }
          monthly_map = 0;
        } else {
          monthly_map = 1;
        }
        copy_name(last_alt_name, sizeof last_alt_name, name);
      }
    }
    if (print_Level2 > 1 || (map_mode_value == 0 && print_Level2 > 0))
      vesk_msg(VIS_SCENE_PROGRESS, "VIS Data", granule_number, scan_set, granule_size);
  }
  // 4. A new monthly map: the old stream is closed and the reader told to switch.
  const int32_t call_lifecycle = lifecycle;
  if (monthly_map == 1) {
    // last_lid is 0 on the first call, so there is nothing to close then. Going from January to
    // February changes the identifier from month base + 1 to + 2 and leads to a switch.
    if (last_lid != 0 && last_lid != vis_lid && vis_ndvi_file) {
      FILE* f = vis_ndvi_file;
      // Cleared before the close, so that a failed close leaves no stale stream pointer behind.
      vis_ndvi_file = nullptr;
      if (PGS_IO_Gen_Close(f) != PGS_S_SUCCESS) {
        vesk_msg(VIS_SCENE_MAP_WARNING, module, MAP_CLOSE_TEXT);
        return 0;
      }
      lifecycle = 3;
    }
    last_lid = vis_lid;
  }
  // 5. Lifecycle handed to the scene driver.
  if (lifecycle == 2) lifecycle = 0;
  // Codes 2 and 4 both ask for a release at the end. 4 also opens the map, so it continues as 1,
  // while 2 continues as plain processing.
  if (lifecycle == 4) lifecycle = 1;
  // Remembered across calls: if every footprint of this call is skipped, the open request waits
  // for the next one that is processed.
  if (lifecycle == 1) first_footprint = 1;
  // 6. Every processable footprint.
  const int32_t print_level = print_Level2;
  // Footprints count from 1, the records from 0. The clamp keeps the index fp - 1 inside the scan
  // set whatever range the caller gives.
  for (int32_t fp = std::max(1, first_fp); fp <= std::min(L2_FOOTPRINTS, last_fp); ++fp) {
    char text[64];
    std::snprintf(text, sizeof text, "vis_processing(ss:%d fp:%d)", scan_set, fp);
    if (!processable(scan_set_data[fp - 1])) {
      if (print_Level2 > 1 && caller == 1) vesk_msg(VIS_SCENE_FOOTPRINT_SKIPPED, text, "VIS Data");
      continue;
    }
    int32_t pass = lifecycle;
    if (first_footprint) {
      first_footprint = 0;
      pass = 1;
    }
    // The release is tied to the last footprint of the scan set, so a call that ends earlier does
    // not trigger it.
    if ((call_lifecycle == 2 || call_lifecycle == 4) && fp == L2_FOOTPRINTS) pass = 2;
    if (print_Level2 > 1 && caller == 1) vesk_msg(VIS_SCENE_FOOTPRINT, text, "VIS Data");
    timer_start_("Vis Cloud Processing");
    ret_driver_vis(fp, pass, run_mode, print_level);
    timer_end_("Vis Cloud Processing");
    // ret_driver_vis sets pass to 0, so a switch code 3 reaches one processed footprint only and
    // the rest just read.
    lifecycle = pass;
    int32_t invalid = 0, division = 0, overflow = 0;
    const int32_t total = vesk_return_fpe_count(&invalid, &division, &overflow);
    if (total != 0) {
      vesk_msg(VIS_SCENE_FPE, text, total, invalid, division, overflow);
      // The exceptions are charged to the header of the product being made; the sum saturates
      // because the field has only 16 bits.
      int16_t& count = caller == 0 ? granhdr_vis.head.num_fpe : l2_granule->head.num_fpe;
      count = saturating_add16(count, total);
    }
  }
  // 7. Level 1B: line 1 of every block back into the line, and the map's name.
  if (caller == 0) {
    // Brings the preliminary results, written into the scan set, back to the line. Footprint 4,
    // for example, comes from block 1, position 1.
    for (int i = 0; i < VESK_FOOTPRINTS; ++i) radiance_data_vis[i] = scan_set_data[i / 3].vis[0][i % 3];
    copy_name(granhdr_vis.VegMapFileName, sizeof granhdr_vis.VegMapFileName, l2_granule->VegMapFileName);
  }
  return 1;
}

// ---------------------------------------------------------------------------------------

void ret_driver_vis(const int32_t& fp, int32_t& lifecycle, const int32_t& mode, const int32_t& print_level) {
  vis_scene_work& w = vis_work;
  const int32_t entry_lifecycle = lifecycle;
  // Only open (1) and switch (3) go to the reader from the start; a release (2) has to wait for
  // the last spot.
  int32_t reader_mode = lifecycle == 1 || lifecycle == 3 ? lifecycle : 0;
  const bool level2 = mode > 0;
  scan_set_record& rec = scan_set_data[fp - 1];
  level2_data& best = l2d_best[fp - 1];
  level2_data& err = l2d_zorb_err[fp - 1];
  w.defwindspeed = 5.0f;
  w.glintfactor = 0.0f;
  if (level2) {
    // Cleared first, because the spot loop below only ever raises these flags.
    best.low_sun = best.wide_ang = best.bad_ref_NDVI = 0;
  } else {
    for (int line = 0; line < 3; ++line)
      for (int pos = 0; pos < 3; ++pos) rec.vis[line][pos].PrelimCldQA = 0;
  }
  // 2. Sun glint of the centre spot (level 2).
  if (level2) {
    const footprint_geo& c = rec.vis[1][1].geo;
    const float vza = c.satzen, sza = c.solzen, rel = vis_relative_azimuth(c.satazi, c.solazi);
    // Written as negated ranges so that a NaN angle fails too. The sun may reach 100 degrees here:
    // between 90 and 100 the flag is a valid 0 and no glint is computed.
    if (!(vza >= 0.0f && vza <= 90.0f) || !(sza >= 0.0f && sza <= 100.0f) || !(rel >= -180.0f && rel <= 180.0f)) {
      vesk_msg(VIS_SCENE_GLINT_ANGLES, "ret_driver_vis()", vza, sza, rel);
      // Marks the glint as undetermined; the signed byte reads back as -1.
      best.vis_glint = byte_of(255);
    } else {
      best.vis_glint = 0;
      if (sza < 90.0f) {
        sunglint(vza, sza, rel, w.defwindspeed, w.glintfactor);
        if (w.glintfactor >= 0.5f) best.vis_glint = 1;
      }
    }
  }
  // 3. Every spot: radiances, geometry, reference NDVI.
  for (int s = 0; s < VIS_SPOTS; ++s) {
    vis_l1b_footprint& v = rec.vis[s / 3][s % 3];
    for (int p = 0; p < VIS_PIXELS; ++p) {
      // Pixels run detector by detector: p = VIS_SAMPLES * det + smp. All the work arrays of the
      // tests use this order.
      const int det = p / VIS_SAMPLES, smp = p % VIS_SAMPLES;
      w.r1f[s][p] = v.radiances[0][det][smp];
      w.r2f[s][p] = v.radiances[1][det][smp];
      w.r3f[s][p] = v.radiances[2][det][smp];
      w.andviof[s][p] = 0.0f;
      // vis_work still holds the previous spot, so whatever the lookup does not write must read as
      // fill, not as old values.
      w.ndvi[p] = VIS_FILL;
    }
    w.vza[s] = v.geo.satzen;
    w.sza[s] = v.geo.solzen;
    if (level2) {
      if (v.geo.satzen > 50.0f) best.wide_ang = 1;
      if (v.geo.solzen > 70.0f) best.low_sun = 1;
    }
    w.phi[s] = vis_relative_azimuth(v.geo.satazi, v.geo.solazi);
    if (!(w.phi[s] >= -180.0f && w.phi[s] <= 180.0f))
      vesk_msgf(VIS_SCENE_AZIMUTH_RANGE, "ret_driver_vis()", r2s(w.phi[s], "f9.3"));
    // Corners of channel 1 as the level-1A products order them: trailing first-scanned,
    // trailing last-scanned, leading first-scanned, leading last-scanned. The leading
    // (fore) pair is the grid's last row, the first-scanned (port) side its first column.
    const float(&lon)[VIS_CORNERS][VIS_CHANNELS] = v.cornerlons;
    const float(&lat)[VIS_CORNERS][VIS_CHANNELS] = v.cornerlats;
    // The map is still needed for the earlier spots, so the release goes with the last spot's
    // lookup.
    if (entry_lifecycle == 2 && s == VIS_SPOTS - 1) reader_mode = VIS_MAP_RELEASE;
    int32_t status = 0;
    lookupndvi(reader_mode, lon[2][0], lon[3][0], lon[0][0], lon[1][0], lat[2][0], lat[3][0], lat[0][0], lat[1][0],
               VIS_GRID_ROWS, VIS_GRID_COLS, w.lon, w.lat, w.ndvi, status, print_level);
    if (status != 0) {
      if (level2)
        best.bad_ref_NDVI = 1;
      else
        v.PrelimCldQA = 1;
    } else {
      // Once a lookup has succeeded, the open or switch request is done. After a failure it stays,
      // and the next spot repeats it.
      reader_mode = VIS_MAP_READ;
    }
    for (int det = 0; det < VIS_DETECTORS; ++det)
      for (int smp = 0; smp < VIS_SAMPLES; ++smp) {
        // The lookup grid is stored by columns, with detectors as rows, while andviof is stored by
        // detectors. Detector 1, sample 2 moves from VIS_GRID_ROWS * 2 + 1 to VIS_SAMPLES + 2.
        const float n = w.ndvi[det + VIS_GRID_ROWS * smp];
        v.PrelimNDVI[det][smp] = n;
        w.andviof[s][VIS_SAMPLES * det + smp] = n;
      }
  }
  // 4. The footprint's inputs of the tests.
  lifecycle = 0;
  for (int s = 0; s < VIS_SPOTS; ++s) {
    const vis_l1b_footprint& v = rec.vis[s / 3][s % 3];
    for (int p = 0; p < VIS_PIXELS; ++p)
      for (int k = 0; k < VIS_CHANNELS; ++k) w.l1brad[s][p][k] = v.radiances[k][p / VIS_SAMPLES][p % VIS_SAMPLES];
  }
  for (int d = 0; d < VIS_DETECTORS; ++d)
    for (int k = 0; k < VIS_CHANNELS; ++k) w.l1braderr[d][k] = scan_set_hdr.xvis[1].NeN[k][d];
  w.tai = rec.vis[1][1].geo.Time;
  sun_distance(w.tai, &w.slon, &w.dsun);
  for (int s = 0; s < VIS_SPOTS; ++s) {
    // vis_work is reused for every footprint, so results and flags are cleared before the tests
    // run.
    w.cldfrc[s] = w.clrfrc[s] = 0.0f;
    w.clddetqa[s] = w.lowcldqa[s] = w.cldflag[s] = w.lowcldflag[s] = w.clrflag[s] = 0;
    w.visrefqa[s] = w.visvarqa[s] = w.varindxallvis[s] = w.varindxclrvis[s] = 0;
  }
  w.wv = level2 ? best.totH2OStd : 0.0f;
  // 5. Cloud tests.
  vis_cloudwrapper(w.sza, w.phi, w.vza, w.r1f, w.r2f, w.r3f, w.andviof, w.wv, w.clouddet, w.lowclouddet, w.cldfrc,
                   w.clrfrc, w.clddetqa, w.lowcldqa, w.cldflag, w.lowcldflag, w.clrflag, fp, mode);
  // 6. Level 2: cloud-height counts, reflectances, variability.
  if (level2) {
    for (int s = 0; s < VIS_SPOTS; ++s) {
      const int line = s / 3, pos = s % 3;
      // count is 0 without cloud, 1 for cloud at one level and 2 when a cloudy pixel is low while
      // another pixel has height flag 0. error starts at 1 when the height of a cloudy pixel is
      // undetermined.
      int32_t count = 0, error = 0;
      bool low_present = false;
      for (int p = 0; p < VIS_PIXELS; ++p)
        if (w.clouddet[s][p] == 1) {
          count = 1;
          if (w.lowclouddet[s][p] == 1) low_present = true;
          if (w.lowclouddet[s][p] == -1) error = 1;
        }
      if (low_present)
        for (int p = 0; p < VIS_PIXELS; ++p)
          if (w.lowclouddet[s][p] == 0) count = 2;
      bool unknown = false;
      for (int p = 0; p < VIS_PIXELS; ++p) unknown = unknown || w.clouddet[s][p] == -1;
      // Undetermined cloud adds one step to the error: 0 becomes 1 and 1 becomes 2.
      if (unknown) error = error == 1 ? 2 : error == 0 ? 1 : error;
      best.cldHgtCntVis[line][pos] = static_cast<int8_t>(count);
      err.cldHgtCntVis[line][pos] = static_cast<int8_t>(error);
    }
    const float* cf = reflectance_coefficients;
    // The 16 coefficients are four groups of four channels: c, E, dc, dE. The arrays bind to
    // references of VIS_CHANNELS elements, so that constant must be 4.
    const float c[4] = {cf[0], cf[1], cf[2], cf[3]}, E[4] = {cf[4], cf[5], cf[6], cf[7]};
    const float dc[4] = {cf[8], cf[9], cf[10], cf[11]}, dE[4] = {cf[12], cf[13], cf[14], cf[15]};
    // Has to run before vis_variability, which reads l2ref, and after the cloud tests, which
    // supply clouddet.
    vis_reflectivity(w.l1brad, w.l1braderr, w.sza, c, dc, E, dE, w.dsun, w.l2ref, w.l2referr, w.visrefqa);
    for (int s = 0; s < VIS_SPOTS; ++s)
      for (int p = 0; p < VIS_PIXELS; ++p)
        for (int k = 0; k < VIS_CHANNELS; ++k)
          best.rhoVis[s / 3][s % 3][p / VIS_SAMPLES][p % VIS_SAMPLES][k] = static_cast<int8_t>(w.l2ref[s][p][k]);
    int8_t(&rho_err)[VIS_DETECTORS][VIS_CHANNELS] = l2_granule->rhoVisErr;
    // Mode 2 keeps the errors of the latest footprint. Otherwise they are cleared at the opening
    // footprint 1 and then hold a running maximum: 3, 5, 4 leaves 5.
    if (mode == 2 || (fp == 1 && entry_lifecycle == 1))
      for (auto& row : rho_err)
        for (int8_t& e : row) e = 0;
    for (int d = 0; d < VIS_DETECTORS; ++d)
      for (int k = 0; k < VIS_CHANNELS; ++k) {
        const int8_t e = static_cast<int8_t>(std::clamp(w.l2referr[d][k], 0, 127));
        rho_err[d][k] = mode == 2 ? e : std::max(rho_err[d][k], e);
      }
    vis_variability(w.l2ref, w.clouddet, w.varindxallvis, w.varindxclrvis, w.visvarqa);
    for (int s = 0; s < VIS_SPOTS; ++s) {
      best.VarIndxAllVis[s / 3][s % 3] = byte_of(w.varindxallvis[s]);
      best.VarIndxClrVis[s / 3][s % 3] = byte_of(w.varindxclrvis[s]);
    }
    // Cleared here, since step 7 raises them if even one spot has a flag.
    best.bad_vis_cld_det = best.bad_vis_cld_hgt = best.bad_vis_var = 0;
  }
  // 7. Fractions, their errors and the cloud maps.
  int n_cloudy = 0, n_clear = 0, n_low = 0;
  for (int s = 0; s < VIS_SPOTS; ++s) {
    const int line = s / 3, pos = s % 3;
    int u = 0;
    for (int p = 0; p < VIS_PIXELS; ++p) u += w.clouddet[s][p] == -1;
    // The error grows from 0.2 with no undetermined pixel to 1.0 when all are; a quarter
    // undetermined gives 0.4.
    const float e = 0.2f + 0.8f * static_cast<float>(u) / VIS_PIXELS;
    // A negative fraction means no result: it is stored as fill with the full error of 1.
    const float cld = w.cldfrc[s] < 0.0f ? VIS_FILL : w.cldfrc[s], cld_e = w.cldfrc[s] < 0.0f ? 1.0f : e;
    const float clr = w.clrfrc[s] < 0.0f ? VIS_FILL : w.clrfrc[s], clr_e = w.clrfrc[s] < 0.0f ? 1.0f : e;
    if (!level2) {
      vis_l1b_footprint& v = rec.vis[line][pos];
      v.PrelimCldFracVis = cld;
      v.PrelimCldFracVisErr = cld_e;
      v.PrelimClrFracVis = clr;
      v.PrelimClrFracVisErr = clr_e;
      // Only raised, so a 1 left by a failed vegetation lookup stays.
      if (w.clddetqa[s] == 1) v.PrelimCldQA = 1;
      for (int p = 0; p < VIS_PIXELS; ++p)
        v.PrelimCldMapVis[p / VIS_SAMPLES][p % VIS_SAMPLES] = static_cast<int8_t>(w.clouddet[s][p]);
    } else {
      best.CldFracVis[line][pos] = cld;
      err.CldFracVis[line][pos] = cld_e;
      best.ClrFracVis[line][pos] = clr;
      err.ClrFracVis[line][pos] = clr_e;
      if (w.clddetqa[s] == 1) best.bad_vis_cld_det = 1;
      if (w.lowcldqa[s] == 1) best.bad_vis_cld_hgt = 1;
      if (w.visvarqa[s] != 0) best.bad_vis_var = 1;
      for (int p = 0; p < VIS_PIXELS; ++p) {
        best.CldMapVis[line][pos][p / VIS_SAMPLES][p % VIS_SAMPLES] = static_cast<int8_t>(w.clouddet[s][p]);
        best.cldHgtMapVis[line][pos][p / VIS_SAMPLES][p % VIS_SAMPLES] = static_cast<int8_t>(w.lowclouddet[s][p]);
      }
      n_cloudy += w.cldflag[s] == 1;
      n_clear += w.clrflag[s] == 1;
      n_low += w.lowcldflag[s] == 1;
    }
  }
  if (level2) {
    // The footprint counts as cloudy, clear or low cloud only if all its spots agree; a mixed one
    // leaves all three at 0.
    best.vis_cloudy = n_cloudy == VIS_SPOTS ? 1 : 0;
    best.vis_clear = n_clear == VIS_SPOTS ? 1 : 0;
    best.vis_low_cloud = n_low == VIS_SPOTS ? 1 : 0;
  }
}
