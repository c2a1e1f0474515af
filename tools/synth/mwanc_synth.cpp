// Synthetic microwave ancillary calibration files (see mwanc_synth.h).
#include "mwanc_synth.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// The instrument as the files describe it.
struct instrument_facts {
  // Joined by mwanc_write with an ending per file, so "amsu" gives amsu_calib.txt,
  // amsu_sidelobe.txt and amsu_spacesl.txt.
  const char* tag;                         // file-name stem
  int channels;                            // calibrated channels
  int footprints;
  int views;                               // calibration views per target
  // The order here sets the index for the per-device lists below and the order of the device
  // blocks in the main file.
  std::vector<std::string> devices;
  std::vector<int> device_of_channel;      // index into devices
  std::vector<int> second_osc_device;      // 1: two oscillator sets
  // One flag per channel: 1 gives the channel an extra row for the second oscillator set in the
  // warm-bias and nonlinearity tables.
  std::vector<int> second_osc_channel;
  std::vector<int> warm_prts;              // per device
  bool angles_per_device;                  // calibration angles: one per device, else per view
  std::vector<double> freq_ghz;
  std::vector<double> sideband1_mhz, sideband2_mhz, bandwidth1_mhz, bandwidth2_mhz;
  std::vector<double> nedt;
  std::vector<double> bb_nominal;          // calibration angles (degrees): blackbody views,
  std::vector<double> sv_nominal;          // space views at position 0 (one per device or view)
  // Logical file numbers that mwanc_write puts in front of the three paths.
  int lid_main, lid_sidelobe, lid_spacesl;
};

// The two tables are function-local statics, built on the first call and kept until the program
// ends, so callers can hold the returned reference.
const instrument_facts& facts(int instrument) {
  // AMSU-A: channels 1-2 on A2, 3-5 and 8 on A1-2, 6-7 and 9-15 on A1-1; the second
  // oscillator of A1-1 serves channels 9-14.
  static const instrument_facts amsu = {
      "amsu", 15, 30, 2, {"A1-1", "A1-2", "A2"},
      {2, 2, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0}, {5, 5, 7}, true,
      {23.8, 31.4, 50.3, 52.8, 53.596, 54.4, 54.94, 55.5, 57.290344, 57.290344, 57.290344, 57.290344, 57.290344,
       57.290344, 89.0},
      {0, 0, 0, 0, 115, 0, 0, 0, 0, 217, 322.2, 322.2, 322.2, 322.2, 0},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 48, 22, 10, 4.5, 0},
      {270, 180, 180, 400, 170, 400, 330, 330, 330, 78, 36, 16, 8, 3, 2000},
      {0, 0, 0, 0, 170, 0, 0, 0, 0, 78, 36, 16, 8, 3, 0},
      {0.3, 0.3, 0.4, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.4, 0.4, 0.6, 0.8, 1.2, 0.5},
      {178.0, 178.1, 178.2}, {83.0, 83.1, 83.2},
      3501, 3502, 3504};
  // HSB: its channels 2-5 (150 GHz and three around 183.31 GHz) on one receiver.
  static const instrument_facts hsb = {
      "hsb", 4, 90, 4, {"HSB"}, {0, 0, 0, 0}, {0}, {0, 0, 0, 0}, {7}, false,
      {150.0, 183.31, 183.31, 183.31}, {900, 1000, 3000, 7000}, {0, 0, 0, 0},
      {1000, 500, 1000, 2000}, {1000, 500, 1000, 2000}, {0.84, 1.06, 0.70, 0.60},
      {170.0, 170.5, 171.0, 171.5}, {80.0, 80.5, 81.0, 81.5},
      3601, 3602, 3604};
  // Only the value 2 selects HSB; any other number falls back to AMSU-A instead of failing.
  return instrument == 2 ? hsb : amsu;
}

// Deterministic values for a seed.
class jitter {
 public:
  // The multiplier equals the step that next() adds, so seed n + 1 starts one draw further along
  // the same sequence as seed n.
  explicit jitter(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  // Uniform in [-1, 1).
  double next() {
    // A SplitMix64 step: the state advances by a fixed odd constant and the shifts and
    // multiplications below scramble a copy of it, so the output depends on nothing but the seed
    // and the number of draws.
    s_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = s_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The shift keeps 53 bits, which a double holds exactly. Division by 2^52 maps them to [0, 2)
    // and the subtraction to [-1, 1); a shifted value of 2^52 gives 0.
    return static_cast<double>(z >> 11) / 4503599627370496.0 - 1.0;
  }

 private:
  uint64_t s_;
};

// Text writer: tags (one of which may be written wrongly), values, comments.
class writer {
 public:
  // The options are held by reference, so they must outlive the writer.
  writer(const mwanc_options& o) : o_(o) {}
  writer& tag(const std::string& t) {
    // Only the first match is spoiled. With break_tag "BeginTable" the main file gets
    // "BeginTableX" in the calibration-angle section, and its later tables keep the right word.
    // The flag belongs to one writer, so each of the three texts spoils its own first match.
    if (!broken_ && t == o_.break_tag) {
      broken_ = true;
      out_ << t << "X\n";
    } else {
      out_ << t << "\n";
    }
    return *this;
  }
  // The version word goes on a line of its own and stays correct even when the tag before it is
  // the spoiled one.
  writer& tag_version(const std::string& t) {
    tag(t);
    out_ << o_.version << "\n";
    return *this;
  }
  writer& comment(const std::string& c) {
    out_ << "# " << c << "\n";
    return *this;
  }
  writer& values(const std::vector<double>& v) {
    // The separator precedes every value but the first, so a row has no trailing blank; an empty
    // vector gives an empty line.
    for (size_t i = 0; i < v.size(); ++i) out_ << (i ? " " : "") << number(v[i]);
    out_ << "\n";
    return *this;
  }
  writer& value(double v) { return values({v}); }
  writer& count(long long v) {
    out_ << v << "\n";
    return *this;
  }
  std::string text() const { return out_.str(); }

 private:
  static std::string number(double v) {
    char b[40];
    // Nine significant digits keep 57.290344 whole, and a whole number such as 5.0 comes out as
    // "5".
    std::snprintf(b, sizeof b, "%.9g", v);
    return b;
  }
  const mwanc_options& o_;
  std::ostringstream out_;
  bool broken_ = false;
};

// Far-sidelobe gain of a channel and footprint: a function of both alone, so that every
// column layout of the file carries the same values.
double far_gain(int c, int fp, int nfp) {
  // The cosine's argument runs from -1.5 at footprint 0 to just below 1.5, so the cosine stays
  // positive and peaks at nfp / 2. For AMSU-A, channel index 0 at footprint 15 gets 0.004 + 0.002
  // + 0.0001 = 0.0061.
  return 0.004 + 0.002 * std::cos((fp - nfp / 2.0) / nfp * 3.0) + 0.0001 * (c + 1);
}

int warm_prts_of(const mwanc_options& o, const instrument_facts& f, size_t d) {
  // Zero is a valid override and gives a device without warm-load PRT rows; a negative number
  // means the device's own count.
  return o.num_warm_prts >= 0 ? o.num_warm_prts : f.warm_prts[d];
}

}  // namespace

std::string mwanc_main_text(const mwanc_options& o) {
  const instrument_facts& f = facts(o.instrument);
  // The sections below share this one sequence, so adding, removing or moving a draw changes every
  // jittered value after it.
  jitter j(o.seed);
  writer w(o);
  const int nch = f.channels;
  w.comment(std::string("Main calibration file of ") + (o.instrument == 2 ? "HSB" : "AMSU-A") + ", synthetic");

  w.comment("cold space and moon correction");
  w.tag_version("BeginSpaceCal").tag("coldSpaceT").value(2.73).tag("svMoonCentThreshAng").value(5.0);
  w.tag("svMoonCorrfit");
  // A braced list is evaluated left to right, so the order of the two draws is fixed and the text
  // is the same with every compiler.
  for (int c = 0; c < nch; ++c) w.values({2.0 + 0.5 * j.next(), 10.0 + j.next()});
  w.tag("EndSpaceCal");

  w.comment("geographic thresholds of the scan QA");
  w.tag_version("BeginGeoThresholds").tag("waterThreshold").value(0.1).tag("landThreshold").value(0.9);
  w.tag("glintThreshold").count(50).tag("EndGeoThresholds");

  w.comment("calibration view angles: blackbody nominal, half-width; space positions 0-3 nominal, half-width");
  w.tag_version("BeginCalAngles").tag("BeginTable");
  // (one value per device for AMSU-A, per view for HSB); positions 1-3 lie 2 degrees apart.
  auto shifted = [](std::vector<double> v, double by) {
    for (double& x : v) x += by;
    return v;
  };
  // One half-width per nominal angle: three for AMSU-A, four for HSB.
  const std::vector<double> half_width(f.bb_nominal.size(), 1.0);
  w.values(f.bb_nominal).values(half_width);
  // The shifts are 0, 2, 4 and 6 degrees, so the first AMSU-A space angle reads 83, 85, 87 and 89.
  for (int p = 0; p < 4; ++p) w.values(shifted(f.sv_nominal, 2.0 * p)).values(half_width);
  w.tag("EndCalAngles");

  w.comment("NeDT: nominal (K), excess factor");
  w.tag_version("BeginNeDT").tag("BeginTable");
  for (int c = 0; c < nch; ++c) w.values({f.nedt[c], 2.0});
  w.tag("EndNeDT");

  w.comment("frequencies: centre (GHz), sidebands (MHz), bandwidths (MHz)");
  w.tag_version("BeginFreqData").tag("BeginTable");
  for (int c = 0; c < nch; ++c)
    w.values({f.freq_ghz[c], f.sideband1_mhz[c], f.sideband2_mhz[c], f.bandwidth1_mhz[c], f.bandwidth2_mhz[c]});
  w.tag("EndFreqData");

  w.comment("blackbody: correction offset and slope, emissivity and its error, fixed error (K)");
  w.tag_version("BeginBBData").tag("BeginTable");
  for (int c = 0; c < nch; ++c) w.values({0.0, 1.0, 0.9999, 0.0001, 0.1 + 0.02 * j.next()});
  w.tag("EndBBData");

  w.comment("PRT limits per device: min, max (K), largest change across scans");
  w.tag_version("BeginPRTLim");
  for (size_t d = 0; d < f.devices.size(); ++d) {
    const int nw = warm_prts_of(o, f, d);
    // The last count announces the rows of the loop below, and both use nw, so an overridden
    // number still gives a consistent block. AMSU-A's A2 has 4 fixed rows and 7 more by default.
    w.tag("Begin" + f.devices[d]).value(0.5).count(1).count(2).count(nw).tag("BeginPRT");
    w.values({220.0, 340.0, 2.0});   // primary receiver PRT
    w.values({220.0, 340.0, 2.0});   // backup receiver PRT
    w.values({280.0, 310.0, 0.0});   // receiver nominal
    w.values({280.0, 310.0, 0.0});   // warm-load nominal
    for (int k = 0; k < nw; ++k) w.values({220.0, 340.0, 1.0});
  }
  w.tag("EndPRTLim");

  w.comment("calibration count limits: min, max, largest in-scan deviation, smoothing threshold");
  // This writes the word alone; the number of limit rows does not depend on it.
  w.tag_version("BeginCalCntLim").tag("nHwSmooth").count(o.nhw_smooth);
  w.tag("BeginWarm");
  for (int c = 0; c < nch; ++c) w.values({1, 65533, 500, 0.6});
  w.tag("BeginCold");
  for (int c = 0; c < nch; ++c) w.values({1, 65533, 500, 0.6});
  w.tag("EndCalCntLim");

  w.comment("receiver-temperature interpolation: reference temperatures, warm bias, nonlinearity");
  // The count is written as asked, but the rows below hold three values whatever it says. A
  // numreft other than 3 therefore makes a section that contradicts itself.
  w.tag_version("BeginRecInterp").tag("NumRefT").count(o.numreft);
  for (size_t d = 0; d < f.devices.size(); ++d) {
    w.tag("Begin" + f.devices[d]);
    // A1-1 gets four rows, two for each oscillator set, and the other devices two. With
    // one_osc_set A1-1 is cut to two as well, while the channel tables below keep their second-set
    // rows.
    const int sets = f.second_osc_device[d] && !o.one_osc_set ? 2 : 1;
    for (int s = 0; s < sets; ++s)
      for (int p = 0; p < 2; ++p) w.values({285.0 + p, 298.0 + p, 311.0 + p});
  }
  auto triples = [&](double base, double step) {
    for (int s = 0; s < 2; ++s)
      for (int c = 0; c < nch; ++c) {
        // The second pass writes rows for flagged channels alone: AMSU-A has 15 + 6 = 21 rows, HSB
        // 4. The skip comes before the draw, so an omitted channel uses up no random value.
        if (s == 1 && !f.second_osc_channel[c]) continue;
        // The base varies by up to 20 percent, and the second set lies 0.01 higher on top of its
        // own draw.
        const double b = base * (1.0 + 0.2 * j.next()) + 0.01 * s;
        w.values({b, b + step, b + 2 * step});
      }
  };
  w.tag("BeginWarmT");
  triples(0.05, -0.02);
  w.tag("BeginNonLin");
  triples(0.3, 0.05);
  w.tag("EndRecInterp");

  w.comment("nonlinearity and systematic errors (K) by space-view position");
  w.tag_version("BeginTErrNonLin").tag("BeginTable");
  for (int c = 0; c < nch; ++c) w.values({0.1, 0.12, 0.14, 0.16});
  w.tag("EndTErrNonLin");
  w.tag_version("BeginTErrSys").tag("BeginTable");
  for (int c = 0; c < nch; ++c) w.values({0.2, 0.21, 0.22, 0.23});
  w.tag("EndTErrSys");
  return w.text();
}

std::string mwanc_sidelobe_text(const mwanc_options& o) {
  const instrument_facts& f = facts(o.instrument);
  // Seed + 7 starts seven draws along the sequence that the main file uses from its beginning.
  jitter j(o.seed + 7);
  writer w(o);
  const int nch = f.channels, nfp = f.footprints;
  w.comment("far sidelobes: per-footprint gain by column blocks, then the offset per channel");
  // The requested number is written unchanged, while the layout uses the clamped one below. HSB
  // with the default 5 announces 5 columns but has a single block of 4.
  w.tag_version("BeginFarSL").tag("NumColumns").count(o.num_columns);
  const int cols = o.num_columns < 1 ? 1 : (o.num_columns > nch ? nch : o.num_columns);
  // The last block takes what is left: 15 channels in 4 columns give blocks of 4, 4, 4 and 3.
  for (int b = 0; b * cols < nch; ++b) {
    w.tag("BeginBlock" + std::to_string(b));
    for (int fp = 0; fp < nfp; ++fp) {
      std::vector<double> row;
      for (int c = b * cols; c < nch && c < (b + 1) * cols; ++c)
        row.push_back(o.identity_sidelobes ? 0.0 : far_gain(c, fp, nfp));
      w.values(row);
    }
  }
  std::vector<double> add;
  // Identity files take no draws here; otherwise the offsets lie between -0.4 and -0.2.
  for (int c = 0; c < nch; ++c) add.push_back(o.identity_sidelobes ? 0.0 : -0.3 + 0.1 * j.next());
  w.values(add);
  w.tag("EndFarSL");

  w.comment("near sidelobes: a (2n+1) x (2n+1) weight matrix per channel and footprint");
  w.tag_version("BeginNearSL").tag("DeconHW").count(o.nhw_deconv).tag("ApplyCorr").count(o.apply_corr);
  const int n = 2 * o.nhw_deconv + 1;
  for (int c = 0; c < nch; ++c) {
    // Channel tags count from 1, whereas the block tags above count from 0.
    w.tag("BeginCh" + std::to_string(c + 1));
    for (int fp = 0; fp < nfp; ++fp)
      for (int r = 0; r < n; ++r) {
        std::vector<double> row;
        for (int k = 0; k < n; ++k) {
          const bool centre = r == o.nhw_deconv && k == o.nhw_deconv;
          // Without jitter the weights of a matrix add up to 1: for n = 3 the centre has 1.1 and
          // the 8 others -0.0125 each. The jitter is part of the non-identity branch, so identity
          // weights stay exactly 0 and 1.
          row.push_back(o.identity_sidelobes ? (centre ? 1.0 : 0.0)
                                             : (centre ? 1.1 : -0.1 / (n * n - 1 > 0 ? n * n - 1 : 1)) + 0.001 * j.next());
        }
        w.values(row);
      }
  }
  w.tag("EndNearSL");
  return w.text();
}

std::string mwanc_spacesl_text(const mwanc_options& o) {
  const instrument_facts& f = facts(o.instrument);
  // No jitter is used in this text, so the seed does not affect it.
  writer w(o);
  w.comment("space-view sidelobe corrections (K) by latitude, -90 to 90");
  w.tag_version("BeginSpaceSLInterp").tag("NumLatPoints").count(o.nlat);
  w.tag("NumLonPoints").count(1).tag("NumTimPoints").count(1);
  auto tables = [&](bool errors) {
    for (int p = 0; p < 4; ++p) {
      w.tag("BeginPos" + std::to_string(p));
      for (int c = 0; c < f.channels; ++c) {
        std::vector<double> row;
        for (int m = 0; m < o.nlat; ++m) {
          // The test avoids a division by zero for a single point, which is put at -90. With 19
          // points the step is 10 degrees and the last one falls on 90.
          const double lat = o.nlat > 1 ? -90.0 + m * 180.0 / (o.nlat - 1) : -90.0;
          double v = 0.0;
          if (!o.identity_sidelobes)
            v = errors ? 0.05 + 0.01 * p : 0.4 * std::cos(lat * 3.141592653589793 / 180.0) + 0.05 * p + 0.01 * c;
          row.push_back(v);
        }
        w.values(row);
      }
    }
  };
  tables(false);
  w.tag("EndSpaceSLInterp");
  w.comment("their errors (K); this section has no version word");
  w.tag("BeginSpaceSLInterpErr");
  tables(true);
  w.tag("EndSpaceSLInterpErr");
  return w.text();
}

std::string mwanc_write(const mwanc_options& o, const std::string& dir, std::string* paths) {
  const instrument_facts& f = facts(o.instrument);
  std::error_code ec;
  // The error code form does not throw, and its result is not examined: a directory that could not
  // be made shows up when the first file fails to open.
  std::filesystem::create_directories(dir, ec);
  // All three texts are complete before the first file is opened.
  const struct {
    int lid;
    std::string name, text;
  } files[] = {{f.lid_main, std::string(f.tag) + "_calib.txt", mwanc_main_text(o)},
               {f.lid_sidelobe, std::string(f.tag) + "_sidelobe.txt", mwanc_sidelobe_text(o)},
               {f.lid_spacesl, std::string(f.tag) + "_spacesl.txt", mwanc_spacesl_text(o)}};
  std::ostringstream list;
  for (const auto& file : files) {
    const std::string path = dir + "/" + file.name;
    std::ofstream out(path);
    out << file.text;
    // Closing flushes the buffer, so the test that follows also catches a write that fails late,
    // such as on a full disk. Files written before the failing one stay in place.
    out.close();
    if (!out) return "cannot write " + path;
    list << file.lid << " " << path << "\n";
  }
  // Reached only when all three files were written, so *paths is left untouched on failure; a null
  // pointer is accepted.
  if (paths) *paths = list.str();
  return "";
}
