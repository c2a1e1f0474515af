// Range checks of the retrieved surface values and profiles of a stage against the control
// limits, and the quality-flag downgrade of the result that follows from the final checks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "l2_blocks.h"
#include "l2_qa.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

constexpr const char* MODULE = "check_l2";
constexpr int32_t LAYERS = L2_LEVELS;

// Rounds to the nearest whole percent for message text, so a fraction of 0.05 is reported as 5.
int32_t percent(double frac) { return static_cast<int32_t>(std::lround(frac * 100.0)); }

// Saturates at 255 instead of wrapping. A wrap to 0 would make a heavily out-of-range profile look
// as if no level had failed, because callers test these counts against zero and small thresholds.
void add_count(uint8_t& n) {
  if (n < UINT8_MAX) ++n;
}

// Number of levels of a range record beyond 25 and 50 percent.
int32_t beyond_25(const prof_range_chk& r) { return r.num_hi_50 + r.num_lo_50 + r.num_hi_25 + r.num_lo_25; }

}  // namespace

// Places v on a logarithmic scale where lo is -0.5, hi is +0.5 and their geometric mean is 0. With
// limits 100 and 400, a value of 200 gives 0, and 800 gives ln 8 / ln 4 - 0.5 = 1.0, which is half
// a range width above the upper limit. The limits must be positive and different from each other;
// that is not tested here.
bool range_position(double v, double lo, double hi, double& t) {
  // The logarithm needs a positive finite value, so zero, negative values, NaN and infinity are
  // refused. In that case t is left as the caller set it.
  if (!std::isfinite(v) || v <= 0.0) return false;
  // (ln v - (ln hi + ln lo) / 2) / (ln hi - ln lo), written so that the limits themselves
  // give exactly -0.5 and +0.5.
  const double llo = std::log(lo);
  t = (std::log(v) - llo) / (std::log(hi) - llo) - 0.5;
  return true;
}

// Classifies one value by its range_position and ORs a single bit into the flags, so bits from
// earlier checks survive. The fractions are measured in widths of the logarithmic range, not in
// units of the value.
void check_range_scalar(float value, float min, float max, float warn_frac, float err_frac, const char* stage_name,
                        const char* name, int8_t* flags, int32_t scan_set, int32_t footprint, bool print) {
  double t = 0.0;
  // An unusable value gets only the invalid bit and no message, even when printing is on.
  if (!range_position(value, min, max, t)) {
    *flags = static_cast<int8_t>(*flags | RANGE_INVALID);
    return;
  }
  // The limits lie at -0.5 and +0.5, so an allowance of 0.05 beyond them becomes a threshold of
  // 0.55 on either side.
  const double w = warn_frac + 0.5, e = err_frac + 0.5;
  uint8_t bit = 0;
  pgs_status code = 0;
  int32_t pct = 0;
  // The message carries the threshold that was crossed, not the actual excess. With an error
  // fraction of 0.05, t = 0.7 is reported as 5 percent, not 20.
  if (t > w) {
    const bool error = t > e;
    bit = error ? RANGE_HIGH_ERROR : RANGE_HIGH_WARN;
    code = error ? L2C_HIGH_ERROR : L2C_HIGH_WARNING;
    pct = percent(error ? err_frac : warn_frac);
  } else if (t > 0.5) {
    // Reached only when the warning fraction is above zero. With a fraction of 0 the warning
    // threshold is the limit itself, and the branch above takes all values beyond it.
    bit = RANGE_HIGH_10;
  } else if (t < -w) {
    const bool error = t < -e;
    bit = error ? RANGE_LOW_ERROR : RANGE_LOW_WARN;
    code = error ? L2C_LOW_ERROR : L2C_LOW_WARNING;
    pct = percent(error ? err_frac : warn_frac);
  } else if (t < -0.5) {
    bit = RANGE_LOW_10;
  }
  *flags = static_cast<int8_t>(*flags | bit);
  // The code is still 0 for a value within the limits and for one that only earned a 10 percent
  // bit, so neither prints.
  if (print && code != 0)
    vesk_msg(code, MODULE, scan_set, footprint, stage_name, name, static_cast<double>(value), pct,
             static_cast<double>(min), static_cast<double>(max));
}

// Grades levels first to last, zero-based and inclusive, and accumulates the outcome in the
// record. Counters, flags and worst_case are not reset here, so a second call on the same record
// adds to the first. The count argument serves only as the total shown in the message.
void check_range(const float* profile, const float* min, const float* max, float frac10, float frac25, float frac50,
                 const char* stage_name, const char* name, const char* unit_word, int32_t first, int32_t last,
                 prof_range_chk* rec, int32_t scan_set, int32_t footprint, bool print, int32_t count) {
  (void)unit_word;
  prof_range_chk& r = *rec;
  // An empty range counts as one bad level, so that a layer group without layers cannot pass as
  // checked and good.
  if (last < first) {
    r.flags |= RANGE_INVALID;
    add_count(r.num_bad);
    return;
  }
  const double h50 = 0.5 + frac50, h25 = 0.5 + frac25, h10 = 0.5 + frac10;
  int32_t worst = -1, first_bad = -1;
  // The widest threshold is tested first, so a level lands in one bucket. For t = 1.2 only the 50
  // percent counter rises, although the 25 and 10 percent thresholds are exceeded too.
  for (int32_t k = first; k <= last; ++k) {
    double t = 0.0;
    if (!range_position(profile[k], min[k], max[k], t)) {
      r.flags |= RANGE_INVALID;
      add_count(r.num_bad);
      if (first_bad < 0) first_bad = k;
      // A bad level has no position on the scale, so it must not reach the worst_case update
      // below.
      continue;
    }
    if (t > h50) {
      add_count(r.num_hi_50);
      r.flags |= RANGE_HIGH_ERROR;
    } else if (t > h25) {
      add_count(r.num_hi_25);
      r.flags |= RANGE_HIGH_WARN;
    } else if (t > h10) {
      add_count(r.num_hi_10);
      r.flags |= RANGE_HIGH_10;
    } else if (t < -h50) {
      add_count(r.num_lo_50);
      r.flags |= RANGE_LOW_ERROR;
    } else if (t < -h25) {
      add_count(r.num_lo_25);
      r.flags |= RANGE_LOW_WARN;
    } else if (t < -h10) {
      add_count(r.num_lo_10);
      r.flags |= RANGE_LOW_10;
    }
    // Signed excess beyond the nearer limit, in percent of the logarithmic range width: t = 0.8
    // gives +30 and t = -0.7 gives -20. Within the limits it is 0.
    double excess = 0.0;
    if (t > 0.5) excess = (t - 0.5) * 100.0;
    else if (t < -0.5) excess = -(-t - 0.5) * 100.0;
    // The comparison is strict and runs against the value already in the record. On a tie the
    // earlier level stays, and worst remains -1 if no level of this call beats what the record
    // held before.
    if (std::fabs(excess) > std::fabs(r.worst_case)) {
      r.worst_case = static_cast<float>(excess);
      worst = k;
    }
  }
  // An excess of up to 10 percent sets no flag, so it can show in worst_case without causing a
  // message.
  if (r.flags == 0 || !print) return;
  // The message needs one level to quote: the worst one, else the first bad one, else the start of
  // the range. It is printed one-based.
  const int32_t at = worst >= 0 ? worst : (first_bad >= 0 ? first_bad : first);
  char head[160];
  std::snprintf(head, sizeof head, "%s(%s %d of %d)", stage_name, name, at + 1, count);
  std::string list;
  const struct {
    int32_t n;
    const char* word;
  } parts[] = {{r.num_bad, "Bad"},    {r.num_hi_50, "Hi50"}, {r.num_lo_50, "Lo50"}, {r.num_hi_25, "Hi25"},
               {r.num_lo_25, "Lo25"}, {r.num_hi_10, "Hi10"}, {r.num_lo_10, "Lo10"}};
  for (const auto& p : parts)
    if (p.n != 0) list += std::to_string(p.n) + " " + p.word + "; ";
  // Drops the trailing separator, leaving text such as "3 Hi50; 1 Lo25".
  if (list.size() >= 2) list.resize(list.size() - 2);
  // A single message covers the whole profile, under the most severe class present: bad levels,
  // then 50, 25 and 10 percent.
  pgs_status code = L2C_RANGE_10;
  if (r.num_bad > 0) code = L2C_RANGE_BAD;
  else if (r.num_hi_50 + r.num_lo_50 > 0) code = L2C_RANGE_50;
  else if (r.num_hi_25 + r.num_lo_25 > 0) code = L2C_RANGE_25;
  vesk_msg(code, MODULE, head, list, scan_set, footprint, static_cast<int32_t>(std::lround(std::fabs(r.worst_case))),
           r.worst_case < 0.0f ? "below" : "above", static_cast<double>(profile[at]), static_cast<double>(min[at]),
           static_cast<double>(max[at]));
}

// Checks surface pressure, surface temperature, layer temperatures and, except in the microwave
// stage, four gas profiles, writing into the range block of the given stage. The stage number also
// indexes the name and bit tables, so other values are turned away first.
void check_l2(level2_data& rec, const level2_header& header, int32_t stage, int32_t scan_set, int32_t footprint) {
  static const char* const stage_names[3] = {"MW-Ret", "Reg", "Fnl"};
  static const uint16_t stage_bits[3] = {0x1, 0x4, 0x10};
  if (stage < CHECK_STAGE_MW || stage > CHECK_STAGE_FINAL) return;
  const char* sname = stage_names[stage];
  // A stage whose bit is set in RetQAFlag is still checked and flagged, but without messages.
  const bool print = (rec.RetQAFlag & stage_bits[stage]) == 0;
  int8_t* psurf = stage == 0 ? &rec.MW_psurf_range : stage == 1 ? &rec.reg_psurf_range : &rec.fin_psurf_range;
  int8_t* tsurf = stage == 0 ? &rec.MW_tsurf_range : stage == 1 ? &rec.reg_tsurf_range : &rec.fin_tsurf_range;
  prof_range_chk* tair = stage == 0 ? &rec.MW_tair_range : stage == 1 ? &rec.reg_tair_range : &rec.fin_tair_range;
  prof_range_chk* gases[4] = {nullptr, nullptr, nullptr, nullptr};
  if (stage == 1) {
    gases[0] = &rec.reg_h2ocd_range;
    gases[1] = &rec.reg_ozocd_range;
    gases[2] = &rec.reg_cocd_range;
    gases[3] = &rec.reg_ch4cd_range;
  } else if (stage == 2) {
    gases[0] = &rec.fin_h2ocd_range;
    gases[1] = &rec.fin_ozocd_range;
    gases[2] = &rec.fin_cocd_range;
    gases[3] = &rec.fin_ch4cd_range;
  }

  // A warning fraction of 0 and an error fraction of 0.05 mean that a value just outside the
  // limits warns, and one more than 5 percent of the range width outside is an error.
  check_range_scalar(rec.PSurfStd, qc.psurf_min, qc.psurf_max, 0.0f, 0.05f, sname, "Psurf", psurf, scan_set, footprint,
                     print);
  check_range_scalar(rec.TSurfStd, qc.tsurf_min, qc.tsurf_max, 0.0f, 0.05f, sname, "Tsurf", tsurf, scan_set, footprint,
                     print);

  // Without a layer above the surface (or a surface pressure to close the last layer) there
  // is nothing to check: the profile records are invalid.
  const int32_t n = rec.nSurfSup;
  // The negated comparison also catches a NaN surface pressure. The upper bound on n protects the
  // layer array below.
  if (n < 2 || n > LAYERS || !(rec.PSurfStd > 0.0f)) {
    tair->flags |= RANGE_INVALID;
    for (prof_range_chk* g : gases)
      if (g) g->flags |= RANGE_INVALID;
    return;
  }

  // Layer temperatures: means of the bounding levels, the last layer closed at the surface.
  float layer[LAYERS];
  // The top layer has no level above it, so it takes the temperature of the first level itself.
  layer[0] = rec.TAirSup[0];
  for (int32_t k = 1; k < n - 1; ++k) layer[k] = (rec.TAirSup[k - 1] + rec.TAirSup[k]) / 2.0f;
  const float p1 = header.plev[n - 2], p2 = header.plev[n - 1];
  const float t1 = rec.TAirSup[n - 2], t2 = rec.TAirSup[n - 1];
  // Temperature at the surface, linear in pressure between the last two levels. With 280 K at 900,
  // 290 K at 1000 and the surface at 950, ts is 285 K and the last layer 282.5 K. Equal pressures
  // would divide by zero, so the lower level is used as it is.
  const float ts = p2 != p1 ? t1 + (t2 - t1) * (rec.PSurfStd - p1) / (p2 - p1) : t2;
  layer[n - 1] = (t1 + ts) / 2.0f;

  constexpr float F10 = 0.1f, F25 = 0.25f, F50 = 0.5f;
  // The microwave stage has its own limits, starts at index 4 instead of 30, and returns before
  // the gas loop, where its record pointers would be null.
  if (stage == CHECK_STAGE_MW) {
    check_range(layer, qc.mw_col6, qc.mw_col7, F10, F25, F50, sname, "Tlayer", "Layer", 4, n - 1, tair, scan_set,
                footprint, print, n);
    return;
  }
  check_range(layer, qc.tprof_min, qc.tprof_max, F10, F25, F50, sname, "Tlayer", "Layer", 30, n - 1, tair, scan_set,
              footprint, print, n);
  if (stage == CHECK_STAGE_FINAL) {
    // The boundary indices come from the retrieval; kept inside the profile.
    const int32_t top = std::min<int32_t>(rec.nSup_mid_top_bndry, LAYERS);
    const int32_t bot = std::min<int32_t>(rec.nSup_bot_mid_bndry, LAYERS);
    check_range(layer, qc.tprof_min, qc.tprof_max, F10, F25, F50, sname, "High Atm Tlayer", "Layer", 30, top - 1,
                &rec.fin_tair_range_hi, scan_set, footprint, print, n);
    check_range(layer, qc.tprof_min, qc.tprof_max, F10, F25, F50, sname, "Mid Atm Tlayer", "Layer", std::max(top, 0),
                bot - 1, &rec.fin_tair_range_mid, scan_set, footprint, print, n);
    check_range(layer, qc.tprof_min, qc.tprof_max, F10, F25, F50, sname, "Low Atm Tlayer", "Layer", std::max(bot, 0),
                n - 1, &rec.fin_tair_range_lo, scan_set, footprint, print, n);
  }
  // The order must match the gases array above, since both are indexed by the same g.
  const struct {
    const float* profile;
    const float* lo;
    const float* hi;
    const char* name;
  } gas[4] = {{rec.H2OCDSup, qc.h2oprof_min, qc.h2oprof_max, "H2OCD"},
              {rec.O3CDSup, qc.o3prof_min, qc.o3prof_max, "OZOCD"},
              {rec.COCDSup, qc.coprof_min, qc.coprof_max, "COCD"},
              {rec.CH4CDSup, qc.ch4prof_min, qc.ch4prof_max, "CH4CD"}};
  for (int32_t g = 0; g < 4; ++g)
    check_range(gas[g].profile, gas[g].lo, gas[g].hi, F10, F25, F50, sname, gas[g].name, "Layer", 4, n - 1, gases[g],
                scan_set, footprint, print, n);
}

// ---------------------------------------------------------------------------------------
namespace {

void add_name(const char* name, std::string& text, int32_t* changed) {
  if (!text.empty()) text += ", ";
  text += name;
  ++*changed;
}

// Pairs a printed name with a pointer to member, so one constant table can be applied to the flags
// of whichever record is passed in.
struct quality_group {
  const char* name;
  uint16_t level2_data::*flag;
};
constexpr quality_group GASES[5] = {{"H2O", &level2_data::Qual_H2O},
                                    {"CO", &level2_data::Qual_CO},
                                    {"CO2", &level2_data::Qual_CO2},
                                    {"O3", &level2_data::Qual_O3},
                                    {"CH4", &level2_data::Qual_CH4}};
constexpr quality_group TEMP_TOP{"Temp_Top", &level2_data::Qual_Temp_Profile_Top};
constexpr quality_group TEMP_MID{"Temp_Mid", &level2_data::Qual_Temp_Profile_Mid};
constexpr quality_group TEMP_BOT{"Temp_Bot", &level2_data::Qual_Temp_Profile_Bot};
constexpr quality_group SURF{"Surf", &level2_data::Qual_Surf};
constexpr quality_group CC_RAD{"CC_Rad", &level2_data::Qual_CC_Rad};

// Applies set1 or set2 to a group of flags and returns how many really changed. The names of those
// flags collect in text, and callers send a message only for a result above 0.
template <size_t N>
int32_t apply_set(void (*set)(uint16_t*, const char*, std::string&, int32_t*), level2_data& r,
              const quality_group (&groups)[N], std::string& text) {
  int32_t changed = 0;
  for (const quality_group& g : groups) set(&(r.*g.flag), g.name, text, &changed);
  return changed;
}

// Meant for calls where at least one argument is true; with neither it would answer "O3".
const char* which(bool water, bool ozone) { return water && ozone ? "H2O & O3" : water ? "H2O" : "O3"; }

}  // namespace

// Raises a flag from 0 to 1 and leaves a 2 alone, so a milder finding cannot undo a stronger one.
void set1(uint16_t* flag, const char* name, std::string& text, int32_t* changed) {
  if (*flag != 0) return;
  *flag = 1;
  add_name(name, text, changed);
}

// Raises 0 or 1 to 2. A flag already at 2 is neither named nor counted, which keeps later rules
// from reporting it again.
void set2(uint16_t* flag, const char* name, std::string& text, int32_t* changed) {
  if (*flag == 2) return;
  *flag = 2;
  add_name(name, text, changed);
}

// Mirrors nonzero quality flags, and a latitude outside the configured band, into RetQAFlag. Bits
// are only added, so the stage bits already there are kept.
void set_retqaflag(const int32_t& footprint) {
  if (footprint < 1 || footprint > L2_FOOTPRINTS) return;
  level2_data& r = l2d_best[footprint - 1];
  uint16_t bits = 0;
  if (r.Qual_O3 != 0) bits |= 0x4000;
  if (r.Qual_H2O != 0) bits |= 0x2000;
  if (r.Qual_Temp_Profile_Top != 0) bits |= 0x1000;
  if (r.Qual_Temp_Profile_Mid != 0) bits |= 0x800;
  if (r.Qual_Temp_Profile_Bot != 0) bits |= 0x400;
  if (r.Qual_Surf != 0) bits |= 0x200;
  if (r.Latitude < qc.min_lat || r.Latitude > qc.max_lat) bits |= 0x100;
  r.RetQAFlag = static_cast<uint16_t>(r.RetQAFlag | bits);
}

// Turns the counts left by the final-stage check_l2 into quality flags. The rules run in sequence
// and only ever raise flags, so each message names just what its own rule changed.
void quality_downgrade(int32_t footprint, int32_t scan_set) {
  if (footprint < 1 || footprint > L2_FOOTPRINTS) return;
  level2_data& r = l2d_best[footprint - 1];
  const int32_t top = beyond_25(r.fin_tair_range_hi);
  const int32_t mid = beyond_25(r.fin_tair_range_mid);
  const int32_t all = beyond_25(r.fin_tair_range);
  if (top < 4) {
    const prof_range_chk& w = r.fin_h2ocd_range;
    const prof_range_chk& o = r.fin_ozocd_range;
    const int32_t h50 = w.num_hi_50 + w.num_lo_50, h25 = w.num_hi_25 + w.num_lo_25;
    const int32_t o50 = o.num_hi_50 + o.num_lo_50, o25 = o.num_hi_25 + o.num_lo_25;
    // Five levels beyond 25 percent, or one excess above 100 percent, make a gas doubtful. With
    // one level in the 50 bucket and four in the 25 bucket the sum is 5, which sets the flags to
    // 1; five in the 50 bucket set them to 2. Either gas downgrades all five gas flags.
    const bool water_bad = h50 + h25 > 4 || std::fabs(w.worst_case) > 100.0f;
    const bool ozone_bad = o50 + o25 > 4 || std::fabs(o.worst_case) > 100.0f;
    std::string text;
    if (h50 > 4 || o50 > 4) {
      if (apply_set(set2, r, GASES, text) > 0)
        vesk_msg(L2C_QUALITY_DO_NOT_USE, MODULE, which(h50 > 4, o50 > 4), scan_set, footprint, text);
    } else if (water_bad || ozone_bad) {
      if (apply_set(set1, r, GASES, text) > 0)
        vesk_msg(L2C_QUALITY_GOOD, MODULE, which(water_bad, ozone_bad), scan_set, footprint, text);
    }
  } else {
    std::string text;
    // Four or more bad high layers condemn the whole result, gases and cleared radiances included.
    const quality_group groups[10] = {GASES[0], GASES[1], GASES[2], GASES[3], GASES[4],
                                      TEMP_TOP, TEMP_MID, TEMP_BOT, SURF,     CC_RAD};
    if (apply_set(set2, r, groups, text) > 0) vesk_msg(L2C_QUALITY_DO_NOT_USE, MODULE, "TAir(top)", scan_set, footprint, text);
  }
  // After the branch above has run with top at 4 or more, this test holds too, but the flags are
  // already 2 and no second message appears.
  if (top + mid > 3) {
    std::string text;
    const quality_group groups[4] = {TEMP_MID, TEMP_BOT, SURF, CC_RAD};
    if (apply_set(set2, r, groups, text) > 0)
      vesk_msg(L2C_QUALITY_DO_NOT_USE, MODULE, "TAir(top,mid)", scan_set, footprint, text);
  } else if (all > 3) {
    std::string text;
    const quality_group groups[2] = {TEMP_BOT, SURF};
    if (apply_set(set2, r, groups, text) > 0)
      vesk_msg(L2C_QUALITY_DO_NOT_USE, MODULE, "TAir(total)", scan_set, footprint, text);
  }
  if (r.fin_psurf_range > 15 || r.fin_tsurf_range > 15) {
    std::string text;
    const quality_group groups[1] = {SURF};
    if (apply_set(set2, r, groups, text) > 0) {
      char what[64];
      // When both surface values are out of range the text names only the pressure.
      if (r.fin_psurf_range < 16) std::snprintf(what, sizeof what, "TSurf(%f)", static_cast<double>(r.TSurfStd));
      else std::snprintf(what, sizeof what, "PSurf(%f)", static_cast<double>(r.PSurfStd));
      vesk_msg(L2C_QUALITY_DO_NOT_USE, MODULE, what, scan_set, footprint, text);
    }
  }
  // Has to come last, because it reads the flags that the rules above may have raised.
  set_retqaflag(footprint);
}
