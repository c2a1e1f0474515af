// The infrared build of the level-1B driver: the products and buffers of the infrared
// spectrometer, its run options and the hooks that calibrate it.
#include "infraca_build.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "cal_store.h"
#include "focal_plane_map.h"
#include "l1a_records.h"
#include "l1a_tables.h"
#include "l1b_records.h"
#include "l1b_tables.h"
#include "pge.h"
#include "pgs_pc.h"
#include "qa_stats.h"
#include "saturating.h"
#include "science.h"
#include "vesk_spectral.h"
#include "status_codes.h"
#include "timers.h"
#include "vesk_cal_params.h"
#include "vesk_msg.h"
#include "vesk_radiance.h"

// Set by infraca_read_run_options and consulted by infraca_footprint_fill, infraca_write_science
// and infraca_prepare_science, so the options have to be read before those hooks run.
infraca_options infraca_run_options;

namespace {

constexpr const char* k_main = "Level_1B_Main";
// In binary the mask is 1111 0010: bits 7 to 4 and bit 1 pass, bits 0, 2 and 3 are dropped. A
// CalFlag of 0x0B therefore leaves 0x02. Cold noise is translated separately, to
// VESK_CALSUM_NOISE, in infraca_line_quality.
constexpr uint8_t k_flag_summary_mask = 0xF2;   // CalFlag bits that carry into CalChanSummary unchanged

// Takes a 0-based channel. Values up to 2 count as good; from 3 up, a channel still gets its own
// CalChanSummary but adds nothing to CalGranSummary, CalScanSummary or the counters of bad
// channels.
bool good_channel(int32_t c) { return granhdr_vesk.ExcludedChans[c] <= 2; }

// The infrared granule end: the statistics, CalGranSummary with the channel counters and
// the automatic quality flag.
void granule_end() {
  vesk_granhdr& g = granhdr_vesk;
  // Counted in 32 bits and narrowed through saturating_add16, so that a total too large for the
  // header field stops at the limit instead of wrapping round. The channel counters below follow
  // the same pattern.
  int32_t telemetry = 0;
  for (int32_t f : badvesktelemchans) telemetry += f != 0 ? 1 : 0;
  g.NumBadVESKTelemChans = saturating_add16(0, telemetry);
  g.CalGranSummary = 0;

  // The space-view and blackbody signals are not in this loop because infraca_calc_coefs finishes
  // them itself: it needs their deviations for the noise estimate.
  for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
    leng_finish(&g.input_scene_counts[c]);
    for (int v = 0; v < VESK_SPACE_VIEWS; ++v) {
      leng_finish(&g.input_space_counts[v][c]);
      ueng_finish(&g.input_space_diffs[v][c]);
    }
    leng_finish(&g.input_bb_counts[c]);
    leng_finish(&g.input_spec_counts[c]);
    ueng_finish(&g.offset_stats[c]);
    ueng_finish(&g.rad_stats[c]);
  }
  for (leng_struct* t : {&g.input_bb_temp1, &g.input_bb_temp2, &g.input_bb_temp3, &g.input_bb_temp4,
                         &g.input_spec_temp, &g.input_ir_det_temp, &g.input_grating_temp_1, &g.input_grating_temp_2,
                         &g.input_entr_filt_temp, &g.input_opt_bench_temp_2, &g.input_opt_bench_temp_3,
                         &g.input_scan_mirror_temp, &g.input_chopper_phase_err})
    leng_finish(t);

  int32_t offset = 0, gain = 0, spectral = 0, pop = 0, scene = 0, noise = 0;
  for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
    // The summary already holds the flags that infraca_line_quality merged in line by line. The
    // noise and gain tests come before the good_channel check, so an excluded channel still
    // records both. NeN fails when it is too low as well as too high; a value equal to a limit
    // passes.
    uint8_t& sum = g.CalChanSummary[c];
    if (g.NeN[c] > nednlimit_hi[c] || g.NeN[c] < nednlimit_lo[c]) sum |= VESK_CALSUM_NOISE;
    // With no blackbody signal inside its limits in the whole granule, the gain has nothing
    // acceptable behind it.
    if (g.input_bb_signals[c].num_in == 0) sum |= VESK_CALFLAG_GAIN;
    if (!good_channel(c)) continue;
    g.CalGranSummary |= sum;
    // One channel can raise several counters: with both the gain and the noise bit set it adds one
    // to each. The counters therefore do not add up to a number of distinct bad channels.
    offset += (sum & VESK_CALFLAG_OFFSET) ? 1 : 0;
    gain += (sum & VESK_CALFLAG_GAIN) ? 1 : 0;
    spectral += (sum & VESK_CALSUM_SPECTRAL) ? 1 : 0;
    pop += (sum & VESK_CALFLAG_POP) ? 1 : 0;
    scene += (sum & VESK_CALFLAG_SCENE_RANGE) ? 1 : 0;
    noise += (sum & VESK_CALSUM_NOISE) ? 1 : 0;
  }
  g.NumBadIROffsetChans = saturating_add16(0, offset);
  g.NumBadIRGainChans = saturating_add16(0, gain);
  g.NumBadIRSpecChans = saturating_add16(0, spectral);
  g.NumIRPopChans = saturating_add16(0, pop);
  g.NumBadIRSceneChans = saturating_add16(0, scene);
  g.NumHighNoiseIRChans = saturating_add16(0, noise);

  granhdr_common& h = g.head;
  qapercents(&h.NumTotalData, h.NumProcessData, h.NumMissingData, h.NumBadData, h.NumSpecialData, 50, 99,
             h.AutomaticQAFlag);
  // The buffer was also handed to qapercents, so whatever that left is wiped before the final flag
  // goes in. The zeros matter for the copy below too: strncpy writes at most size - 1 characters
  // and adds no terminator to a longer string, so the last zero byte ends it.
  std::memset(h.AutomaticQAFlag, 0, sizeof h.AutomaticQAFlag);
  // A granule whose footprints carry mostly fill is no better than its radiances.
  const vesk_fill_counts& fill = vesk_radiance_fill;
  std::strncpy(h.AutomaticQAFlag,
               qa_flag_for_share(infraca_quality_flag(h.NumProcessData, h.NumBadData, h.NumSpecialData),
                                 fill.good_calibrated, fill.good_usable, 50, 99),
               sizeof h.AutomaticQAFlag - 1);

  // The count bounds an index into the second dimension of rad_scan_stats, so it is held to 0
  // through VESK_MAX_REF_CHANNELS whatever the header contains.
  const int32_t refs = g.NumRefChannels < 0 ? 0 : g.NumRefChannels > VESK_MAX_REF_CHANNELS ? VESK_MAX_REF_CHANNELS
                                                                                           : g.NumRefChannels;
  for (auto& footprint : g.rad_scan_stats)
    for (int32_t r = 0; r < refs; ++r) ueng_finish(&footprint[r]);

  if (print_Level1B >= 1)
    vesk_msg(L1BVIR_VESK_GRANULE_SUMMARY, k_main, static_cast<int32_t>(g.NumBadIRScans), offset, gain, spectral, pop,
             scene, noise, telemetry, static_cast<int32_t>(g.NumSaturatedFOVs), static_cast<int32_t>(g.NumUnderflowFOVs),
             h.AutomaticQAFlag);
}

}  // namespace

// Each keyword is a case-sensitive substring search, so order and separators do not matter.
// "AllBad QA-Only" sets all_bad and clears write_science, leaving all_special and full_precision
// false. QA-Only is the one keyword that switches something off. A null text returns the struct's
// own defaults.
infraca_options infraca_parse_options(const char* text) {
  infraca_options o;
  if (text == nullptr) return o;
  o.all_special = std::strstr(text, "AllSpecial") != nullptr;
  o.all_bad = std::strstr(text, "AllBad") != nullptr;
  o.write_science = std::strstr(text, "QA-Only") == nullptr;
  o.full_precision = std::strstr(text, "FullPrecision") != nullptr;
  return o;
}

void infraca_read_run_options() {
  char text[PGS_PC_VALUE_LENGTH_MAX] = {};
  // A missing parameter leaves every option at its default.
  if (PGS_PC_GetConfigData(INFRACA_PARAM_OPTIONS, text) != 0) text[0] = '\0';
  infraca_run_options = infraca_parse_options(text);
  const infraca_options& o = infraca_run_options;
  if (print_Level1B >= 1)
    vesk_msg(L1BVIR_VESK_RUN_OPTIONS, k_main, text, o.all_special ? 1 : 0, o.all_bad ? 1 : 0,
             o.write_science ? 1 : 0, o.full_precision ? 1 : 0);
}

// Has to come before infraca_init_coefs, which stores the reference and window channels in this
// same granule header; clearing afterwards would lose them. The assignment is made in place, so
// the granule_head pointer in infraca_build stays valid.
void infraca_clear_headers() {
  if (Execute_Instrument != 1) return;
  granhdr_vesk = vesk_granhdr{};
  xheader_vesk = vesk_xheader{};
}

pgs_status infraca_read_tables() { return read_ascii_focal_plane_map(LID_VESK_FOCAL_PLANE_MAP, &focal_plane_map); }

pgs_status infraca_init_coefs() {
  // granule_end counts the nonzero entries of this array, so it has to start at zero or old marks
  // would be counted as bad telemetry.
  std::memset(badvesktelemchans, 0, sizeof badvesktelemchans);
  init_calc_coefs_vesk();   // every failure inside ends the run
  return 0;
}

// Needs infraca_init_coefs to have run: the limits come from vesk_qa and the number of reference
// channels from the granule header, and both are filled from the parameter files there.
void infraca_init_statistics() {
  vesk_granhdr& g = granhdr_vesk;
  const vesk_qa_rec& q = vesk_qa;
  // Row 0 and row 1 of a limit table supply the two limits of one channel, narrowed from double to
  // the float that the accumulator takes.
  auto limited = [](leng_struct* s, const double (&rows)[2][VESK_CHANNELS], int32_t c) {
    leng_init(s, static_cast<float>(rows[0][c]), static_cast<float>(rows[1][c]), 0);
  };
  for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
    limited(&g.input_scene_counts[c], q.scene_counts, c);
    for (int v = 0; v < VESK_SPACE_VIEWS; ++v) {
      limited(&g.input_space_counts[v][c], q.space_counts[v], c);
      limited(&g.input_space_signals[v][c], q.space_signals[v], c);
      ueng_init(&g.input_space_diffs[v][c]);
    }
    limited(&g.input_bb_counts[c], q.bb_counts, c);
    limited(&g.input_bb_signals[c], q.bb_signals, c);
    limited(&g.input_spec_counts[c], q.spec_counts, c);
    ueng_init(&g.offset_stats[c]);
    ueng_init(&g.gain_stats[c]);
    ueng_init(&g.rad_stats[c]);
  }
  for (auto& footprint : g.rad_scan_stats)
    for (int32_t r = 0; r < g.NumRefChannels && r < VESK_MAX_REF_CHANNELS; ++r) ueng_init(&footprint[r]);
  // The order is a contract with temp_items in vesk_read_qa_param: entry i here receives the
  // limits read into q.temps[i]. Inserting or moving an entry in one list alone would give
  // temperatures each other's limits.
  leng_struct* temps[VESK_QA_TEMPS] = {
      &g.input_bb_temp,          &g.input_bb_temp1,         &g.input_bb_temp2,         &g.input_bb_temp3,
      &g.input_bb_temp4,         &g.input_spec_temp,        &g.input_ir_det_temp,      &g.input_grating_temp_1,
      &g.input_grating_temp_2,   &g.input_entr_filt_temp,   &g.input_opt_bench_temp_2, &g.input_opt_bench_temp_3,
      &g.input_scan_mirror_temp, &g.input_chopper_phase_err};
  for (int i = 0; i < VESK_QA_TEMPS; ++i)
    leng_init(temps[i], static_cast<float>(q.temps[i][0]), static_cast<float>(q.temps[i][1]), 0);
}

// Estimates the noise-equivalent radiance for a 250 K scene. The count variance is taken as linear
// in radiance, from the space view at zero radiance to the blackbody at mean_tbb, then scaled by
// the gain. With a Planck ratio of 0.4, sigma_bb 3, space deviation 2 and gain 0.5, the variance
// is 0.4 * (9 - 4) + 4 = 6 and the result is about 1.22.
float vesk_noise_radiance(double gain, double mean_tbb, double sigma_bb, const double sigma_sv[4], double nu) {
  // Views with a fill deviation are left out of the mean instead of spoiling it; the estimate
  // needs at least one good view. The deviations themselves are averaged, not their squares.
  double sum = 0.0;
  int n = 0;
  for (int v = 0; v < 4; ++v)
    if (!isVeskBadFloat(sigma_sv[v])) sum += sigma_sv[v], ++n;
  if (n == 0 || isVeskBadFloat(mean_tbb) || isVeskBadFloat(gain) || isVeskBadFloat(sigma_bb)) return VESK_FILL_F;
  const double sv = sum / n;
  const double tbb = static_cast<float>(mean_tbb);
  // The Planck ratio exceeds 1 when the blackbody is colder than 250 K, so a space deviation above
  // sigma_bb can drive this negative: ratio 3, sigma_bb 1 and space 2 give 3 * (1 - 4) + 4 = -5,
  // which ends as fill.
  const double arg = dbl_planck(250.0, nu) / dbl_planck(tbb, nu) * (sigma_bb * sigma_bb - sv * sv) + sv * sv;
  // A negative argument or a result that is not a number would pass every limit test.
  if (!(arg >= 0.0)) return VESK_FILL_F;
  // Finite in single precision too: the value is stored as a float.
  const float nen = static_cast<float>(std::fabs(gain * std::sqrt(arg)));
  return std::isfinite(nen) ? nen : VESK_FILL_F;
}

// The radiometric coefficients come first because the loop uses the gains and the mean blackbody
// temperature. The loop runs whatever the status is, so NeN and a cleared CalChanSummary are set
// even when a failure is returned.
pgs_status infraca_calc_coefs() {
  const pgs_status status = calc_radiometric_cal_coefs_vesk();
  vesk_granhdr& g = granhdr_vesk;
  const double mean_tbb = g.input_bb_temp.mean;
  for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
    double sigma_sv[VESK_SPACE_VIEWS];
    for (int v = 0; v < VESK_SPACE_VIEWS; ++v) {
      leng_finish(&g.input_space_signals[v][c]);
      sigma_sv[v] = g.input_space_signals[v][c].dev;
    }
    leng_finish(&g.input_bb_signals[c]);
    // The lines add their flags to this with OR, so it must be cleared before the first
    // infraca_line_quality call of the granule and not after it.
    g.CalChanSummary[c] = 0;
    g.NeN[c] = vesk_noise_radiance(g.Gain[c], mean_tbb, g.input_bb_signals[c].dev, sigma_sv,
                                   freqs.freq[freqs_ir_index(c + 1)]);
  }
  return status;
}

// Overwrites every footprint of the line, so that nothing from a line read earlier into the same
// buffer passes for data. STATE_MISSING also keeps infraca_footprint_fill from retaining these
// footprints, whatever the run options are.
void infraca_l1a_line_missing() {
  for (vesk_l1a_footprint& f : footprint_data_vesk) {
    footprint_geo& geo = f.geo;
    geo.Time = geo.Latitude = geo.Longitude = VESK_FILL;
    geo.scanang = geo.satzen = geo.satazi = geo.solzen = geo.solazi = VESK_FILL_F;
    geo.topog = geo.topog_err = geo.landFrac = geo.landFrac_err = VESK_FILL_F;
    geo.sun_glint_distance = -9999;
    geo.state = STATE_MISSING;
    for (uint16_t& count : f.counts) count = L1A_FILL_COUNT;
  }
}

int32_t infraca_calibrate_line(int32_t index, int32_t scan_set, int32_t scan, int32_t* spectral_switch) {
  return calibrate_scan_set_vesk(index, scan_set, scan, spectral_switch);
}

void infraca_line_quality(int32_t index, int32_t scan, bool at_granule_end) {
  vesk_granhdr& g = granhdr_vesk;
  // x refers to the stored header of this line, whereas xheader_vesk is a separate global copy.
  // The copy is loaded before vesk_QA and refreshed at the end, once CalScanSummary has been
  // worked out.
  vesk_xheader& x = xheader_vesk_cal[cal_line_index(index, scan)];
  xheader_vesk = x;
  // index and scan are 1-based in this hook; vesk_QA is given 0-based values.
  vesk_QA(index - 1, scan - 1);
  x.CalScanSummary = 0;
  for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
    const uint8_t flag = x.CalFlag[c];
    g.CalChanSummary[c] |= flag & k_flag_summary_mask;
    if (flag & VESK_CALFLAG_COLD_NOISE) g.CalChanSummary[c] |= VESK_CALSUM_NOISE;
    if (good_channel(c)) x.CalScanSummary |= flag;
  }
  // Counts a line once, however many good channels are flagged. Flags of excluded channels alone
  // do not make a line bad.
  if (x.CalScanSummary != 0) g.NumBadIRScans = saturating_add16(g.NumBadIRScans, 1);
  // Must follow the merge loop and the line count above, or the granule totals would lack the last
  // line.
  if (at_granule_end) granule_end();
  xheader_vesk = x;
}

// State decides whether a footprint survives: processed ones do, special ones need AllSpecial and
// erroneous ones need AllBad. Any other state is filled whatever the options are.
void infraca_footprint_fill() {
  const infraca_options& o = infraca_run_options;
  for (int32_t i = 0; i < VESK_FOOTPRINTS; ++i) {
    const int32_t state = footprint_data_vesk[i].geo.state;
    const bool keep = state == STATE_PROCESS || (state == STATE_SPECIAL && o.all_special) ||
                      (state == STATE_ERRONEOUS && o.all_bad);
    if (keep) continue;
    for (float& r : radiance_data_vesk[i].radiances) {
      // Values that are already fill are not counted again, so a radiance lost for an earlier
      // reason is not also charged to the run options.
      if (r != VESK_FILL_F) ++vesk_radiance_fill.run_options;
      r = VESK_FILL_F;
    }
  }
}

void infraca_fill_summary() {
  const vesk_fill_counts& f = vesk_radiance_fill;
  // The fixed text takes 57 characters and a 32-bit number at most 11, so 80 bytes hold the note
  // with its terminator.
  char note[80];
  std::snprintf(note, sizeof note, "%d footprints in state 0 or 1 without a calibrated radiance", f.footprints_without);
  qa_fill_summary(k_main, "radiances", f.values,
                  {{"of footprints in state 2 or 3", f.state},
                   {"of lines without the scan-mirror temperature", f.no_mirror},
                   {"without offset or gain", f.no_coef},
                   {"of invalid counts", f.bad_count},
                   {"NaN or infinity", f.not_finite},
                   {"beyond the radiance of a 1000 K black body", f.out_of_range},
                   {"of footprints the run options do not keep", f.run_options}},
                  note);
}

bool infraca_write_science() { return infraca_run_options.write_science; }

void infraca_prepare_science() {
  // Rounding depends on the NeN values from infraca_calc_coefs and changes the radiances in place,
  // so any step that needs them unrounded has to come earlier.
  if (infraca_run_options.full_precision) return;
  const char* phase = "Round rads";
  timer_start_(phase);
  for (vesk_l1b_footprint& f : radiance_data_vesk) round_rad_by_nen(f.radiances, granhdr_vesk.NeN, 1);
  timer_end_(phase);
}

void infraca_end_of_run() {
  infraca_fill_summary();
  // The fill summary above is reported in any case; the tables are released only when a new
  // frequency set is ready and this instrument is being run.
  if (!new_freq_set_ready || Execute_Instrument != 1) return;
  const char* phase = "Free Focal Plane Map";
  timer_start_(phase);
  free_focal_plane_map();
  if (print_Level1B >= 3) vesk_msg(L1B_MAIN_FREE_FPM, k_main);
  timer_end_(phase);
  phase = "Free Features";
  timer_start_(phase);
  clean_up_feature();
  timer_end_(phase);
}

// The tests are in order of severity: with 0 processed and 5 bad the answer is "Failed", not
// "Suspect". A single bad or special footprint is enough for "Suspect". Missing footprints have no
// say here.
const char* infraca_quality_flag(int32_t n_process, int32_t n_bad, int32_t n_special) {
  if (n_process == 0) return "Failed";
  if (n_bad + n_special > 0) return "Suspect";
  return "Passed";
}

int32_t infraca_met_header_reader(int32_t product_lid, void* granule_header, met_header_values* values) {
  // The product is checked before the cast, since the header is known to be a vesk_granhdr for
  // these two products alone. For others it returns 0 and leaves values untouched.
  if (product_lid != LID_L1B_VESK && product_lid != LID_L1B_VESK_QA) return 0;
  const vesk_granhdr* g = static_cast<const vesk_granhdr*>(granule_header);
  values->PopCount = g->PopCount;
  // The share of high-contrast scenes: the contrast tests of the near-nadir footprints for the
  // features of the climatology the spectral calibration selected, as its statistics in the
  // header count them (at or above a feature's ratio limit against every test made). Without
  // a spectral calibration the statistics are empty: 0 of 0.
  int32_t high = 0, total = 0;
  // A feature with 6 tests in range, 2 above, 10 below and 2 bad adds 8 to high and 20 to total,
  // so bad tests lower the share.
  for (const leng_struct& s : g->spec_feature_contrast_stats) {
    high += s.num_in + s.num_hi;
    total += s.num_in + s.num_lo + s.num_hi + s.num_bad;
  }
  values->high_contrast_count = high;
  values->high_contrast_total = total;
  values->NumBadIRScans = g->NumBadIRScans;
  values->NumBadIROffsetChans = g->NumBadIROffsetChans;
  values->NumBadIRGainChans = g->NumBadIRGainChans;
  values->NumBadIRSpecChans = g->NumBadIRSpecChans;
  values->NumIRPopChans = g->NumIRPopChans;
  values->NumBadIRSceneChans = g->NumBadIRSceneChans;
  values->NumHighNoiseIRChans = g->NumHighNoiseIRChans;
  values->NumBadVESKTelemChans = g->NumBadVESKTelemChans;
  values->NumSaturatedFOVs = g->NumSaturatedFOVs;
  values->NumUnderflowFOVs = g->NumUnderflowFOVs;
  return 1;
}

// The driver reaches the infrared code through this table. It holds addresses of global buffers,
// so those must be updated in place, never replaced. A hook this build does not need is null, as
// scene_analysis is. Designated initialisers have to follow the member order of l1b_build.
const l1b_build infraca_build = {
    .instrument = 1,
    .trace_name = "Main (Level-1B VESK)",
    .l1a_science_lid = LID_L1A_VESK,
    .l1a_science = &sw1avesk,
    .l1a_line_header = &header_data_vesk,
    .l1b_line_header = &radiance_header_data_vesk,
    .granule_head = &granhdr_vesk.head,
    .science_lid = LID_L1B_VESK,
    .science = &sw1bvesk,
    .qa_lid = LID_L1B_VESK_QA,
    .qa = &sw1bveskqa,
    .fpe_coef_code = L1B_MAIN_FPE_COEF_VESK,
    .fpe_scan_code = L1B_MAIN_FPE_SCAN_VESK,
    .metadata_reader = infraca_met_header_reader,
    .read_run_options = infraca_read_run_options,
    .clear_headers = infraca_clear_headers,
    .read_tables = infraca_read_tables,
    .read_tables_phase = "Read Focal Plane Data",
    .init_coefs = infraca_init_coefs,
    .init_statistics = infraca_init_statistics,
    .calc_coefs = infraca_calc_coefs,
    .l1a_line_missing = infraca_l1a_line_missing,
    .calibrate_line = infraca_calibrate_line,
    .scene_analysis = nullptr,
    .line_quality = infraca_line_quality,
    .footprint_fill = infraca_footprint_fill,
    .write_science = infraca_write_science,
    .prepare_science = infraca_prepare_science,
    .end_of_run = infraca_end_of_run,
};
