// Screening of cloud-cleared radiances (ccrad_screen): experimental cloud indicators from
// window and shortwave brightness temperatures of the cloud-cleared record, and the
// go/no-go flag of a clear ocean spectrum.
#include <cmath>
#include <initializer_list>

#include "clear_tests.h"
#include "level2_records.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

// Converts selected cloud-cleared radiances of a footprint to brightness temperatures, combines
// their differences into indicators stored in l2d_best, and derives a pass flag from fixed limits.
// Fill values travel through diff and any_fill, so a missing channel marks just the indicators
// that depend on it. The flag needs all seven tested indicators and becomes fill if one is
// missing.
constexpr const char* MODULE = "ccrad_screen()";
constexpr float DEG_TO_RAD = 0.017453292f;
constexpr int32_t DAY = 1, NIGHT = 2;
constexpr int32_t PASS = 1, FAIL = 0;

bool fill(double x) { return isVeskBadFloat(x); }
bool any_fill(std::initializer_list<double> values) {
  for (const double v : values)
    if (fill(v)) return true;
  return false;
}
// a - b, or the fill value when either is.
double diff(double a, double b) { return fill(a) || fill(b) ? L2_FILL_D : a - b; }

}  // namespace

// Fill is tested before the sign so that it gets its own message even when the fill value is
// negative. Zero returns 0 K, not fill, so later differences treat it as a real temperature.
float safe_brtemp(const float& wn, const float& rad) {
  if (fill(rad)) {
    vesk_msgf(CCR_FILL_RADIANCE, MODULE, r2s(wn, "g11.5"));
    return L2_FILL;
  }
  if (rad < 0.0f) {
    vesk_msgf(CCR_NEGATIVE_RADIANCE, MODULE, r2s(rad, "g11.5"), r2s(wn, "g11.5"));
    return L2_FILL;
  }
  if (rad == 0.0f) {
    vesk_msgf(CCR_ZERO_RADIANCE, MODULE, r2s(wn, "g11.5"));
    return 0.0f;
  }
  return brtemp(wn, rad);
}

// fp counts from 1; outside 1..L2_FOOTPRINTS nothing is written.
void ccrad_screen(const int32_t& fp) {
  if (fp < 1 || fp > L2_FOOTPRINTS) return;
  const float* rad = scan_set_data[fp - 1].vesk_cc.radiances;
  level2_data& best = l2d_best[fp - 1];
  // Takes channel numbers that count from 1, so bt(1291) reads rad[1290].
  const auto bt = [rad](int32_t chan) { return safe_brtemp(freqs.freq[freqs_ir_index(chan)], rad[chan - 1]); };
  const float bt1231 = bt(1291), bt1227 = bt(1284), bt1228 = bt(1285);
  const float bt2387 = bt(2108), bt2388 = bt(2109), bt2390 = bt(2111), bt2392 = bt(2113);
  const float btlrt = bt(2116), bt2508 = bt(2204), bt2607 = bt(2325), bt2616 = bt(2333);
  const float bt943 = bt(857), bt790 = bt(445);

  // The indicators are evaluated in double precision from the brightness temperatures.
  const double mu = fill(best.satzen) ? L2_FILL_D : std::cos(best.satzen * DEG_TO_RAD);
  const double d1 = diff(bt1231, bt1228), d2 = diff(bt1231, bt1227);
  const double d3 = diff(bt2388, bt2387), d4 = diff(bt2390, bt2388), d5 = diff(bt2392, bt2390);
  const double d6 = diff(bt2616, bt2607), d7 = diff(bt2616, bt2508);

  // With bt1231 = 290, d2 = 1 and mu = 1 the added terms total 2.8251, giving 292.8251.
  const double sst1231r5 =
      any_fill({bt1231, d2, mu}) ? L2_FILL_D : bt1231 + 0.28 + 1.2 * d2 + 0.2962 * d2 * d2 + 1.0489 * mu;
  const double sst2392r1 =
      any_fill({bt2392, d1, d3, d4, d5, mu})
          ? L2_FILL_D
          : bt2392 + 3.95366 - 0.45061 * d3 - 0.75629 * d4 + 1.74787 * d5 + 9.24487 * mu + 1.59064 * d1;
  const double sw_lw = diff(bt2616, bt1231);
  const double w1231_943 = diff(bt1231, bt943), w943_790 = diff(bt943, bt790), lrt = diff(btlrt, bt2392);
  // A zero or negative cosine would give an infinity or NaN in the power divisions below.
  const bool slant_ok = !fill(mu) && mu > 0.0;
  // The value argument is computed even when inputs are fill, and is then discarded, so the
  // missing test must name every input.
  const auto store = [](float& out, bool missing, double value) { out = missing ? L2_FILL : static_cast<float>(value); };
  store(best.CCN_sst1231r5, fill(sst1231r5), sst1231r5);
  store(best.CCN_d2392r1, any_fill({sst1231r5, sst2392r1}), sst1231r5 - sst2392r1);
  // With sw_lw = 0.5, d6 = 1, d7 = 0.2 and mu = 1 the prediction is -0.21948, so 0.71948 is stored
  // and exceeds the 0.5 limit.
  store(best.CCN_dd12g5, any_fill({sw_lw, d6, d7, mu}), sw_lw - (0.54 * d6 - 0.24 + 1.6896 * d7 - 0.8574 * mu));
  store(best.CCN_d12, any_fill({sw_lw, d6, mu}), sw_lw - (0.7392 * d6 - 0.115 + 0.174 * mu));
  store(best.CCN_d23, any_fill({w1231_943, d1, mu}), w1231_943 - (0.46492 * d1 - 0.41007 - 0.81877 * mu));
  store(best.CCN_d34, any_fill({w943_790, d1, mu}), w943_790 - (2.37127 * d1 - 0.32127 - 1.09312 * mu));
  store(best.CCN_lrt, !slant_ok || fill(lrt), lrt / std::pow(mu, 0.3));
  store(best.CCN_g5n, !slant_ok || fill(d7), d7 / std::pow(mu, 0.8));

  int32_t& pass = best.CCR_pass_clear_tests;
  pass = PASS;
  // This ignores day and night: a missing CCN_d12 gives a fill flag even by day, when its limit is
  // not applied.
  if (any_fill({best.CCN_d2392r1, best.CCN_dd12g5, best.CCN_d12, best.CCN_d23, best.CCN_d34, best.CCN_lrt, best.CCN_g5n})) {
    pass = L2_FILL_INT;
    return;
  }
  // Values equal to a limit pass. CCN_d12 counts only at night and CCN_g5n only by day; any other
  // dn skips both.
  if (best.CCN_d2392r1 < -2.0f || std::fabs(best.CCN_dd12g5) > 0.5f || (best.dn == NIGHT && std::fabs(best.CCN_d12) > 0.25f) ||
      std::fabs(best.CCN_d23) > 0.25f || std::fabs(best.CCN_d34) > 0.5f || best.CCN_lrt < 3.5f ||
      (best.dn == DAY && best.CCN_g5n > 3.0f))
    pass = FAIL;
}
