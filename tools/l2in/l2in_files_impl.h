// Writers of l2in_files.h.
#pragma once
#include <mfhdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <sstream>

namespace l2in {

namespace detail {

// The shortest decimal text that reads back as the same float.
inline std::string real_text(float x) {
  char b[48];
  // Nine significant digits are enough to tell any two floats apart, so a finite x leaves the loop
  // with an exact text. 0.1f stops at p = 1 with "0.1", 25 at p = 2 with "25", and 90 at p = 1 as
  // "9e+01". A NaN equals nothing and runs through to p = 9.
  for (int p = 1; p <= 9; ++p) {
    std::snprintf(b, sizeof b, "%.*g", p, static_cast<double>(x));
    if (std::strtof(b, nullptr) == x) break;
  }
  // The n and i in the search set below leave "nan" and "inf" as they are, while "25" becomes
  // "25.0".
  std::string s = b;
  // A list-directed real without a point or exponent is still a real; keep it readable.
  if (s.find_first_of(".eEni") == std::string::npos) s += ".0";
  return s;
}

// The comma goes before the line break, so a long list runs on over the next line as one item: ten
// values give eight on the first line and two on an indented second one.
inline std::string values_text(std::span<const float> v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i > 0) s += (i % 8 == 0) ? ",\n      " : ", ";
    s += real_text(v[i]);
  }
  return s;
}
inline std::string values_text(std::span<const int32_t> v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i > 0) s += (i % 12 == 0) ? ",\n      " : ", ";
    s += std::to_string(v[i]);
  }
  return s;
}

// One "name = values" item of a namelist group (nothing for an empty list).
template <class T>
void item(std::ostringstream& o, const char* name, const std::vector<T>& v) {
  // The explicit span picks the values_text overload by element type, so T has to be float or
  // int32_t.
  if (!v.empty()) o << "  " << name << " = " << values_text(std::span<const T>(v)) << "\n";
}
// Unlike a list, a fixed-size array is written even when its elements are all zero.
template <class T, size_t N>
void item(std::ostringstream& o, const char* name, const std::array<T, N>& v) {
  o << "  " << name << " = " << values_text(std::span<const T>(v)) << "\n";
}
// The scalar overloads are chosen by the exact member type; a double would be ambiguous between
// them.
inline void item(std::ostringstream& o, const char* name, float v) { o << "  " << name << " = " << real_text(v) << "\n"; }
inline void item(std::ostringstream& o, const char* name, int32_t v) { o << "  " << name << " = " << v << "\n"; }
inline void item(std::ostringstream& o, const char* name, bool v) {
  o << "  " << name << " = " << (v ? ".true." : ".false.") << "\n";
}
// The group writers call this after their own items and before the closing "/". A line that
// assigns a name again therefore comes later, and in a Fortran namelist read the later value
// stands.
inline void extra(std::ostringstream& o, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) o << "  " << l << "\n";
}

inline void program_control_text(std::ostringstream& o, const program_control_group& g) {
  o << "&" << PROGRAM_CONTROL << "\n";
  item(o, "solzang_limit", g.solzang_limit);
  item(o, "use_true_psurf", g.use_true_psurf);
  extra(o, g.extra);
  o << "/\n";
}

// The nch_ counts are written as given and not taken from the list lengths, so a count of 3 beside
// two channel ids comes out exactly so.
inline void clear_test_text(std::ostringstream& o, const clear_test_group& g) {
  o << "&" << CLEAR_TEST << "\n";
  item(o, "nch_sst_4um", g.nch_sst_4um);
  item(o, "sst_chan_id_4um", g.sst_chan_id_4um);
  item(o, "r200k_sst", g.r200k_sst);
  item(o, "dtdb200k_sst", g.dtdb200k_sst);
  item(o, "sst_coeff_4um", g.sst_coeff_4um);
  item(o, "sst_test_limit_4um", g.sst_test_limit_4um);
  item(o, "nch_sst_11um", g.nch_sst_11um);
  item(o, "sst_chan_id_11um", g.sst_chan_id_11um);
  item(o, "sst_coeff_11um_a", g.sst_coeff_11um_a);
  item(o, "sst_coeff_11um_b", g.sst_coeff_11um_b);
  item(o, "sst_test_limit_11um", g.sst_test_limit_11um);
  item(o, "nch_coh_4um", g.nch_coh_4um);
  item(o, "coh_chan_id_4um", g.coh_chan_id_4um);
  item(o, "r200k_coh", g.r200k_coh);
  item(o, "dtdb200k_coh", g.dtdb200k_coh);
  item(o, "coh_test_limit_4um", g.coh_test_limit_4um);
  item(o, "nch_coh_11um", g.nch_coh_11um);
  item(o, "coh_chan_id_11um", g.coh_chan_id_11um);
  item(o, "coh_test_limit_11um", g.coh_test_limit_11um);
  item(o, "wind_speed", g.wind_speed);
  item(o, "land_water_cutoff", g.land_water_cutoff);
  extra(o, g.extra);
  o << "/\n";
}

// The profiles are lists, so a default qc_group writes its scalars and sst_chan but no profile
// item.
inline void qc_text(std::ostringstream& o, const qc_group& g) {
  o << "&" << QC << "\n";
  item(o, "sungd_thresh", g.sungd_thresh);
  item(o, "tsmw_thresh", g.tsmw_thresh);
  item(o, "tbwarm_thresh", g.tbwarm_thresh);
  item(o, "sst_chan", g.sst_chan);
  item(o, "supersat_ratio", g.supersat_ratio);
  item(o, "tsurferr_limit", g.tsurferr_limit);
  item(o, "max_satzen", g.max_satzen);
  item(o, "max_lat", g.max_lat);
  item(o, "min_lat", g.min_lat);
  item(o, "window_790_chan", g.window_790_chan);
  item(o, "window_844_chan", g.window_844_chan);
  item(o, "window_917_chan", g.window_917_chan);
  item(o, "window_1231_chan", g.window_1231_chan);
  item(o, "window_2513_chan", g.window_2513_chan);
  item(o, "window_2616_chan", g.window_2616_chan);
  item(o, "psurf_min", g.psurf_min);
  item(o, "psurf_max", g.psurf_max);
  item(o, "tsurf_min", g.tsurf_min);
  item(o, "tsurf_max", g.tsurf_max);
  item(o, "tprof_min", g.tprof_min);
  item(o, "tprof_max", g.tprof_max);
  item(o, "h2oprof_min", g.h2oprof_min);
  item(o, "h2oprof_max", g.h2oprof_max);
  item(o, "o3prof_min", g.o3prof_min);
  item(o, "o3prof_max", g.o3prof_max);
  item(o, "coprof_min", g.coprof_min);
  item(o, "coprof_max", g.coprof_max);
  item(o, "ch4prof_min", g.ch4prof_min);
  item(o, "ch4prof_max", g.ch4prof_max);
  extra(o, g.extra);
  o << "/\n";
}

inline bool write_text(const std::string& path, const std::string& text, std::string* error) {
  // Binary mode keeps each "\n" a single byte on any platform; an existing file is replaced.
  std::ofstream f(path, std::ios::binary);
  f << text;
  // Closing flushes the buffer, so the stream is tested only afterwards. That one test covers a
  // failed open, write or flush, because the error state stays set.
  f.close();
  if (f) return true;
  if (error) *error = path + ": cannot write";
  return false;
}

}  // namespace detail

inline std::vector<namelist_group> stage_groups() {
  // A group without lines is still written by control_text, as "&name" and "/", so a reader that
  // looks for the groups in this order finds each one.
  std::vector<namelist_group> g;
  for (const char* name : {"zorb_surface", "zorb_temperature", "zorb_water", "zorb_ozone", "zorb_trace",
                           "zorb_cloudclearing", "zorb_mw", "zorb_strat_vesk", "zorb_chnl_avg", "pliv_namelist",
                           "pliv_first_guess", "pliv_retrieval"})
    g.push_back({name, {}});
  return g;
}

inline std::vector<namelist_group> groups_of_text(const std::string& text) {
  std::vector<namelist_group> groups;
  std::istringstream in(text);
  // Lines outside a group, such as comments, are dropped. Inside one, only a line that is just "/"
  // after its leading blanks ends it, so a slash within an item does not.
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    // Leading blanks are cut because control_text puts its own two-space indent back; otherwise
    // the indent would grow with each round trip.
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    const std::string t = line.substr(first);
    if (!inside && t[0] == '&') {
      // The position counts from the "&", hence the end - 1: in "&qc_nl x" the blank is at 6 and
      // five characters give "qc_nl".
      const size_t end = t.find_first_of(" \t");
      groups.push_back({t.substr(1, end == std::string::npos ? std::string::npos : end - 1), {}});
      inside = true;
    } else if (inside && t == "/") {
      inside = false;
    } else if (inside) {
      groups.back().lines.push_back(t);
    }
  }
  return groups;
}

// A match is replaced where it stands, which keeps the reading order of `later`; a new name goes
// to the end. If `groups` holds a name twice, the last one wins.
inline void set_groups(std::vector<namelist_group>& later, const std::vector<namelist_group>& groups) {
  for (const namelist_group& g : groups) {
    auto it = std::find_if(later.begin(), later.end(), [&](const namelist_group& l) { return l.name == g.name; });
    if (it != later.end())
      *it = g;
    else
      later.push_back(g);
  }
}

inline std::string control_text(const control_file& c) {
  std::ostringstream o;
  for (const std::string& l : c.comments) o << l << "\n";
  // `order` alone decides what is written: a name left out drops its group, a name listed twice
  // writes it twice, and a name other than these three writes nothing here.
  for (const std::string& name : c.order) {
    if (name == PROGRAM_CONTROL) detail::program_control_text(o, c.program_control);
    else if (name == CLEAR_TEST) detail::clear_test_text(o, c.clear_test);
    else if (name == QC) detail::qc_text(o, c.qc);
  }
  for (const namelist_group& g : c.later) {
    o << "&" << g.name << "\n";
    for (const std::string& l : g.lines) o << "  " << l << "\n";
    o << "/\n";
  }
  return o.str();
}

inline bool write_control_file(const std::string& path, const control_file& c, std::string* error) {
  return detail::write_text(path, control_text(c), error);
}

// ---------------------------------------------------------------------------------------

namespace detail {

inline void record(std::ostringstream& o, const cc_channel& c) { o << c.chan << " " << real_text(c.wn) << "\n"; }
inline void record(std::ostringstream& o, const cc_switch& s) { o << s.skip << " " << real_text(s.limit) << "\n"; }

// A prediction's records: count, channels, total (when with_total), intercept, coefficients.
inline void prediction(std::ostringstream& o, const cc_prediction& p, bool with_wn, bool with_total) {
  // The channel count comes from the list itself. The number of coefficients is neither written
  // nor checked against it, so a test can make the two disagree.
  o << p.chans.size() << "\n";
  for (const cc_channel& c : p.chans) {
    if (with_wn)
      record(o, c);
    else
      o << c.chan << "\n";
  }
  if (with_total) {
    // In list-directed input a lone comma is a null value: the record is used up and the variable
    // keeps its value. An empty line would be skipped and the intercept read as the total.
    if (p.total)
      o << *p.total << "\n";
    else
      o << ",\n";
  }
  o << real_text(p.intercept) << "\n";
  for (float v : p.coef) o << real_text(v) << "\n";
}

}  // namespace detail

inline std::string cc_coef_text(const cc_coef_file& c) {
  using detail::prediction;
  using detail::record;
  std::ostringstream o;
  o << c.comment_count.value_or(static_cast<int32_t>(c.comments.size())) << "\n";
  for (const std::string& l : c.comments) o << l << "\n";
  o << c.header_value << "\n" << c.after_header << "\n";
  // The records carry no names, so a reader knows them only by position. Moving, adding or
  // dropping one shifts the meaning of all that follow.
  record(o, c.ovesk);
  prediction(o, c.pvesk, false, true);
  record(o, c.rad_resid);
  record(o, c.lw);
  record(o, c.sw);
  record(o, c.swlw);
  record(o, c.prelim);
  record(o, c.osw);
  prediction(o, c.psw, true, true);
  record(o, c.psw_test);
  // Without a total record, psst.total is ignored even when it is set; the same holds for
  // psst_ocean.
  prediction(o, c.psst, true, false);
  record(o, c.psst_test);
  record(o, c.lw_win);
  record(o, c.lw_win_test);
  record(o, c.win4);
  record(o, c.win4_test);
  record(o, c.win8);
  prediction(o, c.pwin8, true, true);
  record(o, c.pwin8_test);
  record(o, c.win11);
  prediction(o, c.pwin11, true, true);
  record(o, c.pwin11_test);
  prediction(o, c.psst_ocean, true, false);
  // The last switch shares its line with the trailer value, so record(), which ends the line,
  // cannot be used.
  o << c.psst_ocean_test.skip << " " << detail::real_text(c.psst_ocean_test.limit) << " " << c.trailer_value << "\n";
  return o.str();
}

inline bool write_cc_coef(const std::string& path, const cc_coef_file& c, std::string* error) {
  return detail::write_text(path, cc_coef_text(c), error);
}

// ---------------------------------------------------------------------------------------

inline std::string vis_coef_text(const vis_coef_file& c) {
  std::ostringstream o;
  for (const std::string& l : c.header) o << l << "\n";
  for (const vis_line& l : c.lines) {
    char b[64];
    std::snprintf(b, sizeof b, "%4d", l.index);
    o << b;
    for (int k = 0; k < 4; ++k) {
      // An F10.4 field without a point takes its last four digits as the fraction: 0.5 is written
      // as 5000 and reads back as 0.5000. The printf width is only a minimum, so a real written
      // with its point has to stay below 100000 or the later columns shift.
      if (l.implied[k])
        std::snprintf(b, sizeof b, "    %10lld", std::llround(static_cast<double>(l.r[k]) * 1e4));
      else
        std::snprintf(b, sizeof b, "    %10.4f", static_cast<double>(l.r[k]));
      o << b;
    }
    o << "\n";
  }
  return o.str();
}

inline bool write_vis_coef(const std::string& path, const vis_coef_file& c, std::string* error) {
  return detail::write_text(path, vis_coef_text(c), error);
}

// ---------------------------------------------------------------------------------------

inline bool write_sd_file(const std::string& path, const sd_file& f, std::string* error) {
  const auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  const int32 sd = SDstart(path.c_str(), DFACC_CREATE);
  if (sd == FAIL) return fail("cannot create");
  bool ok = true;
  // After a first failure no further attribute is set, but control still reaches SDend below, so
  // the file is closed.
  for (const auto& [name, text] : f.text_attributes)
    ok = ok && SDsetattr(sd, name.c_str(), DFNT_CHAR8, static_cast<int32>(text.size()), text.data()) != FAIL;
  for (size_t i = 0; ok && i < f.data_sets.size(); ++i) {
    const sd_data_set& d = f.data_sets[i];
    // The product is kept in 64 bits because two 32-bit sizes can already overflow 32. Sizes {2,
    // 3} need exactly 6 values.
    int64_t count = 1;
    std::vector<int32> dims(d.dims.begin(), d.dims.end());
    for (int32 n : dims) count *= n;
    const bool real = d.type == SD_FLOAT32 || d.type == SD_FLOAT64;
    const size_t have = real ? d.values.size() : d.ints.size();
    // SDwritedata takes its element count from the sizes alone, so a shorter list would be read
    // past its end. Empty sizes are refused too, as their product would stay 1. The file is closed
    // before the error returns.
    if (dims.empty() || count != static_cast<int64_t>(have)) {
      SDend(sd);
      return fail("data set " + std::to_string(i) + " (" + d.name + ") has " + std::to_string(have) +
                  " values for its sizes");
    }
    const int32 sds = SDcreate(sd, d.name.c_str(), d.type, static_cast<int32>(dims.size()), dims.data());
    if (sds == FAIL) {
      ok = false;
      break;
    }
    // A zero start, no stride and the full sizes as edges write the whole data set in one call.
    std::vector<int32> start(dims.size(), 0);
    std::vector<float> f32;
    // The conversion buffers are declared outside the branches because `data` points into them
    // until SDwritedata has returned.
    std::vector<double> f64;
    std::vector<int16> i16;
    void* data = nullptr;
    if (d.type == SD_FLOAT32) {
      // SDwritedata takes a non-const pointer but only reads from it.
      data = const_cast<float*>(d.values.data());
    } else if (d.type == SD_FLOAT64) {
      f64.assign(d.values.begin(), d.values.end());
      data = f64.data();
    } else if (d.type == SD_INT16) {
      // Each int is narrowed to 16 bits, so only values from -32768 to 32767 keep their value.
      i16.assign(d.ints.begin(), d.ints.end());
      data = i16.data();
    } else {
      // Any type not named above ends here and is taken as 32-bit elements.
      data = const_cast<int32_t*>(d.ints.data());
    }
    ok = SDwritedata(sds, start.data(), nullptr, dims.data(), data) != FAIL;
    // SDendaccess stands left of the && so that it also runs after a failed write.
    ok = SDendaccess(sds) != FAIL && ok;
  }
  // SDend runs on success and failure alike. It completes the file on disk, so its failure counts
  // as a failed write.
  const bool ended = SDend(sd) != FAIL;
  if (!ok || !ended) return fail("cannot write");
  return true;
}

}  // namespace l2in
