// The retrieval chain of a processed scan set and the merging of the stage records.
#include "retrieval_chain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ang_adj.h"
#include "l2_blocks.h"
#include "l2_qa.h"
#include "pge.h"
#include "science.h"
#include "status_codes.h"
#include "std_products.h"
#include "sts_control.h"
#include "timers.h"
#include "vesk_msg.h"
#include "vis_scene.h"

// Runs one scan set through its retrieval stages and merges the stage records into the result
// record, l2d_best. Microwave, first-guess, initial and final stages follow each other, and a
// stage that is switched off passes a copy of the best record on, so later steps find a filled
// record. Validity, cloud layers, counters, summary flags, standard products and quality flags are
// then derived in that order, each reading what the earlier ones left. The records are global
// arrays indexed by footprint minus one, while footprint numbers start at 1. The VIS step is
// called through this replaceable pointer.
int32_t (*chain_vis)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = vis_processing;

namespace {

constexpr const char* MODULE = "Level_2_Main";
constexpr float FILL = L2_FILL;
constexpr double SAME_VIEW_DEG = 0.1;

// The three range-check blocks of a record: 100 bytes each from its surface flags byte.
constexpr size_t RANGE_BLOCK = 100;
// copy_block moves raw bytes on the strength of these distances. A change to the record layout
// that alters a block's size stops the build here instead of silently copying the wrong fields.
static_assert(offsetof(level2_data, reg_psurf_range) - offsetof(level2_data, MW_psurf_range) == RANGE_BLOCK);
static_assert(offsetof(level2_data, fin_psurf_range) - offsetof(level2_data, reg_psurf_range) == RANGE_BLOCK);
static_assert(offsetof(level2_data, RetQAFlag) - offsetof(level2_data, fin_psurf_range) == RANGE_BLOCK);

// One range-check block (named by its first byte) of one record into another.
void copy_block(const level2_data& from, int8_t level2_data::*block, level2_data& to) {
  // The member pointer names only the first byte; the copy deliberately runs on over the whole
  // block behind it.
  std::memcpy(&(to.*block), &(from.*block), RANGE_BLOCK);
}

void info(const char* text) { vesk_msg(L2_INFO, MODULE, text); }

void stage_not_run(const char* name) {
  if (print_LevelEXEC > 1) vesk_msg(L2C_STAGE_NOT_RUN, MODULE, name);
}

// The floating-point exceptions of a product routine, labelled with the scan set and footprint.
// The label is "<routine>(<tag>ss:<ss> fp:<fp>)", the tag "MW " or "CO " or empty.
void product_fpe(const char* routine, const char* tag, int32_t ss, int32_t fp) {
  char label[96];
  std::snprintf(label, sizeof label, "%s(%sss:%d fp:%d)", routine, tag, ss, fp);
  l2_count_fpe(label);
}

template <size_t N, class T>
void copy_n(const T (&from)[N], T (&to)[N], size_t n = N) {
  std::copy_n(from, std::min(n, N), to);
}

// Only the value 1 counts as set, so a byte holding some other nonzero value reads as not set.
bool flag_set(int8_t f) { return f == 1; }

}  // namespace

// Brings the outer spots of each row to the viewing angle of the row's centre spot, changing the
// radiances in scan_set_data in place. It must therefore run before the stages that use them.
void chain_angle_adjustment(const l2_run_state& run) {
  timer_start_("Apply Angle Adjustment");
  if (!run.present[L2_VESK]) {
    for (int32_t fp = run.first_footprint; fp <= run.last_footprint; ++fp) l2d_mw[fp - 1].no_ang_corr = 1;
    if (print_Level2 > 2) info("No angle adjustment needed because no VESK data input");
    timer_end_("Apply Angle Adjustment");
    return;
  }
  int32_t not_process = 0, same_view = 0;
  char text[200];
  for (int32_t fp = run.first_footprint; fp <= run.last_footprint; ++fp) {
    const int32_t i = fp - 1;
    level2_data& mw = l2d_mw[i];
    mw.no_ang_corr = 0;
    // Spots are numbered 1 to 9 along the rows: k = 6 gives row 1, column 2.
    for (int32_t k = 1; k <= 9; ++k) {
      const int32_t row = (k - 1) / 3, col = (k - 1) % 3;
      if (col == 1) continue;   // the row's centre spot is the reference
      vesk_l1b_footprint& spot = scan_set_data[i].vesk[row][col];
      const vesk_l1b_footprint& centre = scan_set_data[i].vesk[row][1];
      if (spot.geo.state != 0) {
        // One skipped spot marks the whole footprint as not corrected, although its other spots
        // may still be adjusted below.
        mw.no_ang_corr = 1;
        ++not_process;
        if (print_Level2 > 2) {
          std::snprintf(text, sizeof text,
                        "No angle adjustment needed FOV %d sub %d because VESK state is not PROCESS", fp, k);
          info(text);
        }
        continue;
      }
      // Views less than 0.1 degree apart count as equal. The cast makes the subtraction run in
      // double precision.
      if (std::fabs(static_cast<double>(spot.geo.scanang) - centre.geo.scanang) < SAME_VIEW_DEG) {
        mw.no_ang_corr = 1;
        ++same_view;
        if (print_Level2 > 2) {
          std::snprintf(text, sizeof text,
                        "No angle adjustment needed FOV %d sub %d because viewang %f matches center viewang %f", fp, k,
                        static_cast<double>(spot.geo.scanang), static_cast<double>(centre.geo.scanang));
          info(text);
        }
        continue;
      }
      // Position of the spot across the scan line, the same for all three rows: footprint 2 with
      // column 2 gives 3 + 2 + 1 = 6.
      const int32_t ifov = 3 * (fp - 1) + col + 1;
      apply_ang_adj(spot.radiances, ifov, spot.geo.solzen, centre.geo.solzen, print_Level2);
      // The spot now carries the centre's angle, so another pass would find matching views and not
      // adjust it twice.
      spot.geo.scanang = centre.geo.scanang;
      for (int32_t c = 1; c <= VESK_CHANNELS; ++c) {
        float& rad = spot.radiances[c - 1];
        // Channels that were already bad are passed over silently. Only a radiance that is usable
        // as a number but out of range after the adjustment becomes fill and is reported.
        if (isVeskBadFloat(rad) || !isVeskBadIRBTRange(rad, c, mw.dn)) continue;
        rad = FILL;
        vesk_msg(L2C_ADJUSTED_OUT_OF_RANGE, MODULE, fp, k, c);
      }
    }
  }
  if (print_Level2 > 0) {
    std::snprintf(text, sizeof text, "No angle adjustment needed for %d FOVs with VESK state other than PROCESS",
                  not_process);
    info(text);
    std::snprintf(text, sizeof text, "No angle adjustment needed for %d FOVs because viewang matches center FOV viewang",
                  same_view);
    info(text);
  }
  timer_end_("Apply Angle Adjustment");
}

// Packs the cloud layers so that the first numCloud slots are the used ones, the layer with the
// lower top pressure first. The error record gets the same swaps and blanks, otherwise its errors
// would belong to the wrong layer.
void chain_cloud_layers(int32_t i) {
  level2_data& b = l2d_best[i];
  level2_data& e = l2d_zorb_err[i];
  // Both fractions are read before any swap, so the branches below judge the original order.
  const float f1 = b.cldfrc_mean[0], f2 = b.cldfrc_mean[1];
  auto swap_layers = [](level2_data& r) {
    std::swap(r.cldfrc_mean[0], r.cldfrc_mean[1]);
    std::swap(r.cldfrc_spot[0], r.cldfrc_spot[1]);
    std::swap(r.PCldTopStd[0], r.PCldTopStd[1]);
  };
  auto blank_layer = [](level2_data& r, int32_t l) {
    r.cldfrc_mean[l] = FILL;
    std::fill_n(r.cldfrc_spot[l], 9, FILL);
    r.PCldTopStd[l] = FILL;
  };
  b.numCloud = 0;
  if (f1 > 0.0f) {
    b.numCloud = 1;
    if (f2 > 0.0f) {
      b.numCloud = 2;
      // Tops at 700 and 300 are exchanged, giving 300 and 700; equal tops stay as they are.
      if (b.PCldTopStd[0] > b.PCldTopStd[1]) {
        swap_layers(b);
        swap_layers(e);
      }
    } else {
      blank_layer(b, 1);
      blank_layer(e, 1);
    }
  } else if (f2 > 0.0f) {
    // Only the second slot holds a cloud, so it moves to the first and the vacated slot is blanked
    // afterwards.
    b.numCloud = 1;
    swap_layers(b);
    swap_layers(e);
    blank_layer(b, 1);
    blank_layer(e, 1);
  } else {
    // No cloud at all, which includes zero and negative fractions: both slots become fill rather
    // than keeping a zero.
    for (int32_t l = 0; l < 2; ++l) {
      blank_layer(b, l);
      blank_layer(e, l);
    }
  }
  // Everything is blanked first, so entries of unused layers and hinge points stay fill; the loop
  // below then gives real layers emissivity 1 and reflectivity 0.
  std::fill(&b.CldEmis[0][0], &b.CldEmis[0][0] + 2 * L2_HINGE_CLOUD, FILL);
  std::fill(&b.CldRho[0][0], &b.CldRho[0][0] + 2 * L2_HINGE_CLOUD, FILL);
  b.numHingeCloud = 2;
  for (int32_t l = 0; l < b.numCloud; ++l)
    for (int32_t h = 0; h < b.numHingeCloud; ++h) {
      b.CldEmis[l][h] = 1.0f;
      b.CldRho[l][h] = 0.0f;
    }
}

// Derives the summary flags from the invalid fields of the stage records, so stage_validity must
// have run for this footprint before.
void chain_summary_flags(int32_t i) {
  level2_data& b = l2d_best[i];
  const level2_data& mw = l2d_mw[i];
  const level2_data& pliv = l2d_pliv[i];
  const level2_data& zorb = l2d_zorb[i];
  b.bad_temps = b.bad_h2o = mw.invalid;
  b.bad_final_o3 = zorb.invalid;
  b.bad_o3 = (pliv.invalid != 0 && zorb.bad_final_o3 != 0) ? 1 : 0;
  const auto co_ok = [](int8_t code) { return code == 0 || code == 1; };
  // The result is 0 for a usable combined value, 1 when the infrared-only retrieval supplies it
  // and 2 when there is none. With bit 0x10 set and 0x8 clear, an infrared-only code of 0 or 1
  // gives 1. standard_products later chooses its carbon monoxide source by this value.
  if (b.RetQAFlag & 0x10) b.bad_co = (b.RetQAFlag & 0x8) ? 2 : (co_ok(l2d_zorb_irret[i].final_co_ret) ? 1 : 2);
  else b.bad_co = co_ok(b.final_co_ret) ? 0 : 2;
  // A record already marked bad keeps its existing bottom values.
  if (b.bad_low_atm != 1) {
    b.bad_low_atm = (pliv.invalid != 0 && zorb.invalid != 0) ? 1 : 0;
    b.N_valid_bottom = b.nSurfSup;
    // The highest part of the atmosphere with quality 2 decides: a bad top leaves nothing valid, a
    // bad middle ends the valid part at the top boundary, and a bad bottom ends it at the lower
    // one.
    if (b.Qual_Temp_Profile_Top == 2) b.Press_valid_bottom = 0.0f;
    else if (b.Qual_Temp_Profile_Mid == 2) b.Press_valid_bottom = b.Press_mid_top_bndry;
    else if (b.Qual_Temp_Profile_Bot == 2) b.Press_valid_bottom = b.Press_bot_mid_bndry;
    else b.Press_valid_bottom = b.PSurfStd;
  }
  const int32_t n = b.nSurfSup;
  // Entries from index n downward lie below the surface and become fill. With n equal to L2_LEVELS
  // there are none, and a count of zero or less is not acted on.
  if (n > 0 && n < L2_LEVELS) {
    level2_data& e = l2d_zorb_err[i];
    for (float* p : {b.TAirSup, b.TAirMWOnly, b.TAir1Ret, b.H2OCDSup, b.H2OCDMWOnly, b.H2OCD1Ret, b.O3CDSup, b.O3CDInit,
                     b.lwCDSup, b.COCDSup, b.CH4CDSup, e.lwCDSup, e.COCDSup, e.CH4CDSup})
      std::fill(p + n, p + L2_LEVELS, FILL);
    // This profile holds integers, so the fill value is converted explicitly.
    std::fill(b.cIWSup + n, b.cIWSup + L2_LEVELS, static_cast<int32_t>(FILL));
  }
}

namespace {

// Step 2: the microwave-only stage, or the microwave record standing in for it.
void microwave_stage(const l2_run_state& run) {
  const int32_t first = run.first_footprint, last = run.last_footprint;
  if (!(run.run_l2_mode & L2_MODE_MW)) {
    stage_not_run("MICROWAVE");
    for (int32_t fp = first; fp <= last; ++fp) {
      // The mark is set before the copy so that the best record carries it as well.
      l2d_mw[fp - 1].no_mw = 1;
      l2d_best[fp - 1] = l2d_mw[fp - 1];
    }
    return;
  }
  // On a negative status the range checks are skipped, but the copying of the microwave profiles
  // below still takes place.
  const int32_t st = mw_retrieval(first, last);
  if (st < 0) {
    vesk_msg(L2C_MW_FAILED, MODULE, st);
  } else {
    for (int32_t fp = first; fp <= last; ++fp) {
      const int32_t i = fp - 1;
      const level2_header header = l2h_ret;
      check_l2(l2d_mw[i], header, CHECK_STAGE_MW, run.scan_set, fp);
      // The checks wrote into the microwave record; the result and the microwave-based record need
      // the same block.
      for (level2_data* to : {l2d_best, l2d_zorb_mwret})
        copy_block(l2d_mw[i], &level2_data::MW_psurf_range, to[i]);
    }
  }
  for (int32_t fp = first; fp <= last; ++fp) {
    const int32_t i = fp - 1;
    const level2_data& mw = l2d_mw[i];
    level2_data& b = l2d_best[i];
    copy_n(mw.TAirSup, b.TAirMWOnly);
    copy_n(mw.H2OCDSup, b.H2OCDMWOnly);
    copy_n(mw.lwCDSup, b.lwCDMWOnly);
    copy_n(mw.cIWSup, b.cIWMWOnly);
  }
}

// Step 6: the first guess and the initial retrieval, or the best record standing in.
void initial_stages(const l2_run_state& run, bool infrared) {
  const int32_t first = run.first_footprint, last = run.last_footprint;
  // The stage is also skipped when no infrared footprint can be processed, whatever the mode bits
  // say.
  if (!(run.run_l2_mode & L2_MODE_FIRST_GUESS) || !infrared) {
    stage_not_run("INITIAL");
    for (int32_t fp = first; fp <= last; ++fp) {
      const int32_t i = fp - 1;
      // Set before the copies, because stage_validity later looks for this mark in the l2d_pliv
      // record.
      l2d_best[i].no_initial = 1;
      l2d_guess[i] = l2d_best[i];
      l2d_pliv[i] = l2d_best[i];
    }
    return;
  }
  const int32_t st = initial_first_guess(first, last);
  // A failure is reported but does not end the stage. Each footprint is then judged by its own
  // bad_1st_regres.
  if (st < 0) vesk_msg(L2C_FIRST_GUESS_FAILED, MODULE, st);
  level2_granhdr& h = granule_header.l2;
  for (int32_t fp = first; fp <= last; ++fp) {
    const int32_t i = fp - 1;
    const level2_header header = l2h_ret;
    level2_data& g = l2d_guess[i];
    check_l2(g, header, CHECK_STAGE_REG, run.scan_set, fp);
    for (level2_data* to : {l2d_best, l2d_zorb_mwret, l2d_pliv})
      copy_block(g, &level2_data::reg_psurf_range, to[i]);
    // The range flags above are passed on even for a failed regression, but its surface and ozone
    // values are not.
    if (g.bad_1st_regres != 0) continue;
    for (level2_data* to : {l2d_zorb_mwret, l2d_best}) {
      level2_data& r = to[i];
      copy_n(g.O3CDSup, r.O3CDInit);
      r.bad_1st_surf = g.bad_1st_surf;
      std::copy_n(g.emisIRStd, L2_HINGE_SURF_INIT, r.emisIRInit);
      std::copy_n(g.rhoIRStd, L2_HINGE_SURF_INIT, r.rhoIRInit);
    }
    // These header fields belong to the granule, so each footprint with a good regression
    // overwrites them and the last one stands.
    std::copy_n(g.freqEmis, L2_HINGE_SURF_INIT, h.freqEmisInit);
    h.numHingeSurfInit = g.numHingeSurf;
  }
  // Without the initial retrieval the first guess itself serves as its result, so that the later
  // steps can read l2d_pliv either way.
  if (run.run_l2_mode & L2_MODE_INITIAL) {
    const int32_t s2 = initial_retrieval(first, last);
    if (s2 < 0) vesk_msg(L2C_INITIAL_FAILED, MODULE, s2);
  } else {
    for (int32_t fp = first; fp <= last; ++fp) l2d_pliv[fp - 1] = l2d_guess[fp - 1];
  }
}

// Step 7: the first-guess and initial-retrieval fields of the result.
void first_guess_fields(int32_t i) {
  const level2_data& g = l2d_guess[i];
  const level2_data& p = l2d_pliv[i];
  for (level2_data* to : {l2d_best, l2d_zorb_mwret}) {
    level2_data& r = to[i];
    // After a failed regression the guess fields keep what the record already held.
    if (g.bad_1st_regres == 0) {
      r.TSurfGuess = g.TSurfStd;
      r.TSurfAirGuess = g.TSurfAir;
      copy_n(g.TAirSup, r.TAirGuess);
      copy_n(g.H2OCDSup, r.H2OCDGuess);
    }
    // One successful source, regression or physical retrieval, is enough for the fields of the
    // initial result.
    if (g.bad_1st_regres == 0 || g.bad_1st_phys == 0) {
      r.TSurf1Ret = p.TSurfStd;
      r.TSurfAir1Ret = p.TSurfAir;
      copy_n(p.TAirSup, r.TAir1Ret);
      copy_n(p.H2OCDSup, r.H2OCD1Ret);
    }
  }
}

// Step 8: the final cloud clearing and final retrieval, or the best record standing in.
void final_stages(const l2_run_state& run, bool infrared) {
  const int32_t first = run.first_footprint, last = run.last_footprint;
  if (!(run.run_l2_mode & L2_MODE_FINAL) || !infrared) {
    stage_not_run("FINAL");
    for (int32_t fp = first; fp <= last; ++fp) {
      // As in the initial stage, the mark goes in before the copy, since stage_validity reads it
      // from l2d_zorb.
      l2d_best[fp - 1].no_final = 1;
      l2d_zorb[fp - 1] = l2d_best[fp - 1];
    }
    return;
  }
  const int32_t s1 = final_cloud_clearing(first, last);
  // The final retrieval is attempted even after cloud clearing reported a failure.
  if (s1 < 0) vesk_msg(L2C_FCC_FAILED, MODULE, s1);
  const int32_t s2 = final_retrieval(first, last);
  if (s2 < 0) {
    vesk_msg(L2C_FINAL_FAILED, MODULE, s2);
    // Leaves before the range checks, so the final range block is not updated from a failed
    // retrieval.
    return;
  }
  for (int32_t fp = first; fp <= last; ++fp) {
    const int32_t i = fp - 1;
    const level2_header header = l2h_ret;
    check_l2(l2d_best[i], header, CHECK_STAGE_FINAL, run.scan_set, fp);
    // The check works on the best record; the final stage record receives the resulting block.
    copy_block(l2d_best[i], &level2_data::fin_psurf_range, l2d_zorb[i]);
  }
}

// Step 9.2: the validity of the three stage records, with the reason when asked for.
void stage_validity(int32_t fp) {
  const int32_t i = fp - 1;
  struct stage {
    level2_data& r;
    const char* name;
    int8_t not_run, rejected, fpe;
    int32_t code;
  };
  level2_data& mw = l2d_mw[i];
  level2_data& pliv = l2d_pliv[i];
  level2_data& zorb = l2d_zorb[i];
  // The rejection tests differ: a nonzero return code rejects the microwave stage, while the other
  // two count as rejected only when their flag is exactly 1.
  const stage stages[3] = {
      {mw, "MW", mw.no_mw, static_cast<int8_t>(mw.mw_ret_code != 0), mw.mw_fpe, mw.mw_ret_code},
      {pliv, "INITIAL", pliv.no_initial, static_cast<int8_t>(pliv.bad_1st == 1), pliv.initial_fpe, pliv.bad_1st},
      {zorb, "FINAL", zorb.no_final, static_cast<int8_t>(zorb.bad_final == 1), zorb.final_fpe, zorb.bad_final}};
  for (const stage& s : stages) {
    const bool not_run = flag_set(s.not_run), fpe = flag_set(s.fpe), rejected = s.rejected != 0;
    // The invalid field is written for each stage regardless of the print level, because
    // chain_summary_flags and standard_products depend on it.
    s.r.invalid = (not_run || rejected || fpe) ? 1 : 0;
    if (!s.r.invalid || print_Level2 <= 1) continue;
    vesk_msg(L2C_STAGE_INVALID, MODULE, fp, s.name);
    // One reason is given, in order of precedence: a stage that did not run is not also reported
    // as rejected or as having raised exceptions.
    if (not_run) vesk_msg(L2C_REASON_NOT_RUN, MODULE, fp, s.name);
    else if (rejected) vesk_msg(L2C_REASON_REJECTED, MODULE, fp, s.name, s.code);
    else vesk_msg(L2C_REASON_FPE, MODULE, fp, s.name);
  }
}

// Step 9.4: the footprint in the granule's state counters.
void state_counters(int32_t fp) {
  level2_data& b = l2d_best[fp - 1];
  granhdr_common& h = granule_header.l2.head;
  // 0x15 combines 0x1, 0x4 and 0x10, the bits check_l2 uses for its three stages. All three must
  // be set: 0x11 still counts as processed data.
  if ((b.RetQAFlag & 0x15) == 0x15) {
    const amsu_xheader& x = scan_set_hdr.xamsu;
    // The footprint counts as missing only when both state fields are 3; any other pair makes it
    // bad data.
    if (x.state1 == 3 && x.state2 == 3) ++h.NumMissingData;
    else ++h.NumBadData;
    b.invalid = 1;
    if (print_Level2 > 1) vesk_msg(L2C_FOOTPRINT_INVALID, MODULE, fp, int32_t{b.RetQAFlag});
  } else {
    b.invalid = 0;
    ++h.NumProcessData;
  }
  // The geolocation counters rise for invalid footprints too.
  if (b.ftptgeoqa != 0) ++h.num_ftptgeoqa;
  if (b.demgeoqa != 0) ++h.num_demgeoqa;
  if (b.zengeoqa != 0) ++h.num_zengeoqa;
}

}  // namespace

// The error profiles of the microwave-only result, TAirMWOnlyErr (K) and H2OCDMWOnlyErr
// (relative, as the error record's column densities are), in the first 28 words of
// TAirMWOnly and H2OCDMWOnly of the error record: the errors of the microwave part
// (mwerr, the record the microwave result's cloud products are paired with) interpolated to
// the standard levels of the microwave record, levels below its surface -9999. A profile that
// holds a fill value above the surface (no microwave part was retrieved) stays fill.
void chain_mw_only_errors(const level2_data& mw, const level2_data& mwerr, level2_data& err) {
  // Filled before any test, so that each early exit and each skipped profile leaves fill values
  // behind.
  std::fill_n(err.TAirMWOnly, L2_STD_LEVELS, FILL);
  std::fill_n(err.H2OCDMWOnly, L2_STD_LEVELS, FILL);
  const int32_t nsup = mw.nSurfSup, nstd = mw.nSurfStd;
  // The interpolation needs at least two levels and a positive surface pressure; the negated
  // comparison also turns away NaN.
  if (nsup < 2 || nsup > L2_LEVELS || nstd < 1 || nstd > L2_STD_LEVELS || !(mw.PSurfStd > 0.0f)) return;
  // Looks only at the nsup levels above the surface, so fill values further down do not disqualify
  // a profile. Temperature and water are judged separately, and one may be produced without the
  // other.
  const auto known = [nsup](const float* e) {
    return std::none_of(e, e + nsup, [](float v) { return v == FILL || !std::isfinite(v); });
  };
  int32_t iret = 0;
  float sfc = 0.0f;
  if (known(mwerr.TAirSup))
    std_product_interpolate(mwerr.TAirSup, err.TAirMWOnly, mw.PSurfStd, nsup, nstd, sfc, "TAIR", iret);
  if (known(mwerr.H2OCDSup))
    std_product_interpolate(mwerr.H2OCDSup, err.H2OCDMWOnly, mw.PSurfStd, nsup, nstd, sfc, "TAIR", iret);
}

namespace {

// Step 13: the standard products of the result, of the microwave record and of the
// infrared-only carbon monoxide.
void standard_products(const l2_run_state& run, int32_t fp) {
  const int32_t i = fp - 1, ss = run.process_scan;
  level2_data& b = l2d_best[i];
  level2_data& mw = l2d_mw[i];
  level2_data& err = l2d_zorb_err[i];
  gen_std_cloud_products(b, err);
  product_fpe("gen_std_cloud_products", "", ss, fp);
  gen_std_cloud_products(mw, l2d_zorb_mwerr[i]);
  product_fpe("gen_std_cloud_products", "MW ", ss, fp);
  // With an invalid microwave record only the cloud products above are made. The error record's
  // total water is blanked, and the remaining products are skipped.
  if (mw.invalid) {
    err.totH2OStd = FILL;
  } else {
    gen_std_products(b);
    product_fpe("gen_std_products", "", ss, fp);
    gen_std_err_products(b, err);
    product_fpe("gen_std_err_products", "", ss, fp);
    gen_std_products(mw);
    product_fpe("gen_std_products", "MW ", ss, fp);
    // These copies have to follow the call for the microwave record, whose standard-level values
    // they take over.
    copy_n(mw.TAirStd, b.TAirMWOnlyStd);
    copy_n(mw.GP_Height, b.GP_Height_MWOnly);
    chain_mw_only_errors(mw, l2d_zorb_mwerr[i], err);
    // A value of 1 means that the infrared-only retrieval supplies the carbon monoxide, so its own
    // products are generated and the value and its error replace those of the combined result. For
    // 2 both are blanked, and for 0 they stay.
    if (b.bad_co == 1) {
      level2_data& ir = l2d_zorb_irret[i];
      level2_data& irerr = l2d_zorb_irerr[i];
      gen_std_cloud_products(ir, irerr);
      product_fpe("gen_std_cloud_products", "", ss, fp);
      gen_std_products(ir);
      product_fpe("gen_std_products", "CO ", ss, fp);
      b.CO_PPBV = ir.CO_PPBV;
      gen_std_err_products(ir, irerr);
      product_fpe("gen_std_err_products", "CO ", ss, fp);
      err.CO_PPBV = irerr.CO_PPBV;
    } else if (b.bad_co == 2) {
      b.CO_PPBV = FILL;
      err.CO_PPBV = FILL;
    }
  }
  b.totH2OMWOnlyStd = mw.totH2OStd;
}

// The tests are ordered: a run of a single scan set is both first and last and must yield 4, and
// the last line wins over the first.
int32_t vis_lifecycle(const l2_run_state& run) {
  if (run.process_size == 1) return 4;
  if (run.last_line) return 2;
  if (run.first_line) return 1;
  return 0;
}

}  // namespace

// Carries one scan set through all steps. A failing step is reported and the chain goes on, with
// validity settled per footprint afterwards, so the order of the calls matters more than their
// return values.
void retrieval_chain(l2_run_state& run) {
  const int32_t first = run.first_footprint, last = run.last_footprint;
  // 1-2: the angle adjustment and the microwave stage.
  chain_angle_adjustment(run);
  microwave_stage(run);
  // 3-4: the clear-footprint tests (with infrared data) and the VIS scene analysis (always).
  const bool vesk = run.present[L2_VESK] != 0;
  // Without infrared data the short circuit keeps the clear-footprint test from being called at
  // all.
  if (vesk && clear_flag_processing(first, last) < 0)
    vesk_msg(L2M_SKIPPING, MODULE, "clear_flag_processing returned a bad status");
  const int32_t vis = chain_vis(vis_lifecycle(run), first, last, 1, run.process_scan, run.process_size);
  if (vis < 1) vesk_msg(L2C_VIS_FAILED, MODULE, vis);
  // 5-8: the infrared stages, with processable infrared footprints in the granule.
  const bool infrared = granule_header.vesk.head.NumProcessData > 0;
  // The mode bit for the initial retrieval alone does not start cloud clearing; the first guess or
  // the final stage must be requested.
  if ((run.run_l2_mode & (L2_MODE_FIRST_GUESS | L2_MODE_FINAL)) && infrared) {
    const int32_t st = initial_cloud_clearing(first, last);
    if (st < 0) vesk_msg(L2C_ICC_FAILED, MODULE, st);
  } else if (!vesk) {
    vesk_msg(L2M_SKIPPING, MODULE, "------ Skipping Composite Cloud Clearing - ( No Vesk data ) --------");
  }
  initial_stages(run, infrared);
  // Runs after initial_stages in either case, since the fallback there also fills the guess and
  // initial records it reads.
  for (int32_t fp = first; fp <= last; ++fp) first_guess_fields(fp - 1);
  final_stages(run, infrared);
  // 9: per-footprint consolidation.
  for (int32_t fp = first; fp <= last; ++fp) {
    const int32_t i = fp - 1;
    level2_data& b = l2d_best[i];
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t c = 0; c < 3; ++c) {
        const vis_l1b_footprint& v = scan_set_data[i].vis[r][c];
        std::memcpy(b.cornerlats[r][c], v.cornerlats, sizeof b.cornerlats[r][c]);
        std::memcpy(b.cornerlons[r][c], v.cornerlons, sizeof b.cornerlons[r][c]);
      }
    // Comes before the summary flags of step 11, which read the invalid fields set here.
    stage_validity(fp);
    chain_cloud_layers(i);
    state_counters(fp);
  }
  // 10: the scan set's geolocation counters.
  granhdr_common& h = granule_header.l2.head;
  const scanline_header& line = scan_set_hdr.hdr_l2;
  if (line.satgeoqa != 0) ++h.num_satgeoqa;
  if (line.moongeoqa != 0) ++h.num_moongeoqa;
  if (line.glintgeoqa != 0) ++h.num_glintgeoqa;
  // 11: summary flags, the valid bottom, the blanking below the surface, the QA counters.
  for (int32_t fp = first; fp <= last; ++fp) {
    // The blanking below the surface is done before the record is handed to the QA counters, so
    // they see the fill values.
    chain_summary_flags(fp - 1);
    // A copy taken at this point does not yet hold the standard products or the flags raised in
    // the two closing loops.
    const level2_data finished = l2d_best[fp - 1];
    l2qa_fill(finished);
  }
  // 12: the granule's pressure grid and microwave hinge points.
  std::copy_n(l2h_ret.plev, L2_LEVELS, granule_header.l2.pressSupp);
  const float hinge[L2_MW_HINGE] = {23.8f, 31.4f, 50.3f, 52.8f, 89.0f, 150.0f, 183.31f};
  std::copy_n(hinge, L2_MW_HINGE, granule_header.l2.MWHingeSurfFreqGHz);
  // 13-14: standard products (on the pressures of the products' granule header), then the
  // quality flags.
  if (&std_products_granule() != &granule_header.l2) std_products_use_granule(&granule_header.l2);
  // All standard products are generated before the first downgrade, so the flags raised by
  // quality_downgrade are not yet present while the products are made.
  for (int32_t fp = first; fp <= last; ++fp) standard_products(run, fp);
  for (int32_t fp = first; fp <= last; ++fp) quality_downgrade(fp, run.scan_set);
}
