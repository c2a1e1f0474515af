// The start-up files of the final retrieval as contents and their writers: the error records
// (2007, a level-2 profile file of version "L2V2C", text), the channel sensing pressures (2010,
// fixed columns, with the ".met" file that dates a version), the channel model errors (2017,
// fixed columns) and the outgoing-longwave band model (2015, fixed columns).
//
// A content holds every record as it is written, counts included, so that a test can write a
// file that breaks a rule of its reader (a count beyond the table, a zero reference amount, a
// file cut short). The writers write what they are given and fail only when the file cannot
// be written. The contents of a synthetic run are made by l2final_model.h; the namelist groups
// of the final retrieval (the level-2 namelist file 2061) by l2final_namelist.h.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "fortran_io.h"
#include "l2coef_files.h"
#include "level2_records.h"

namespace l2final {

// ---------------------------------------------------------------------------------------
// 2007: error records. The header's nprof, nemis, ncld, nlev, ndescr, plev and descr lines
// are written as given; each record in the "L2V2C" text layout, its level lines for levels
// 1..nlev (one line at least), its surface hinge lines for 1..nemis (one at least), cloud
// lines and cloud hinge lines when numCloud > 0, and its two lists.
bool write_profile_v2c(const std::string& path, const level2_header& header, std::span<const level2_data> records,
                       std::string* error);

// ---------------------------------------------------------------------------------------
// 2010: channel sensing pressures of one version.
struct sensing_line {
  float freq = 0.0f;                   // cm-1 (F10.3)
  std::vector<float> pressure;         // hPa per column (F6.1)
};
struct sensing_file {
  std::string rt_file = "radiative transfer: synthetic band model";
  std::string noise_file = "noise: synthetic channel properties";
  int32_t nlines = 0;                  // as written on line 3
  int32_t ncol = 0;                    // as written on line 3
  std::vector<float> column_values;    // header values of the columns (F6.2)
  std::vector<sensing_line> lines;
};
// The file and, when met_path is not empty, its ".met" file dating the version (CalendarDate
// YYYY-MM-DD, TimeofDay HH:MM:SS.ssssss: the start of its validity).
bool write_sensing(const std::string& path, const std::string& met_path, const sensing_file& s,
                   const std::string& valid_date, const std::string& valid_time, std::string* error);

// ---------------------------------------------------------------------------------------
// 2017: channel model errors, lines by position: the infrared channels, 15 AMSU-A, 5 HSB.
struct model_error_line {
  float freq = 0.0f;                   // cm-1 or GHz (F12.3; not read)
  float error = 0.0f;                  // K (F12.6)
  float coef = 0.0f;                   // a further coefficient (F12.6; not read)
};
struct model_error_file {
  int32_t nchan = 0, ncol = 3;         // line 1 (read and not used)
  std::vector<model_error_line> lines;
};
bool write_model_errors(const std::string& path, const model_error_file& m, std::string* error);

// ---------------------------------------------------------------------------------------
// 2015: outgoing-longwave band model.
struct olr_level {
  float p = 0.0f, t = 0.0f, w = 0.0f, o = 0.0f;   // hPa, K, reference water and ozone amounts
};
inline constexpr int OLR_FILE_LEVELS = 66;        // levels of every coefficient table
inline constexpr int OLR_FILE_TABLES = 6;
struct olr_band {
  float lower = 0.0f, upper = 0.0f, angle = 0.0f; // cm-1, cm-1, degrees
  // Table m (1..6) at level k (1..66) at [(m - 1) * 66 + k - 1]: 1 the dry depth of the
  // reference temperature, 2 its temperature derivative, 3 and 4 the water terms in sqrt(w)
  // and w, 5 and 6 the ozone terms in sqrt(o) and o (w, o the amounts over the reference).
  std::vector<float> xx = std::vector<float>(OLR_FILE_LEVELS * OLR_FILE_TABLES, 0.0f);
};
struct olr_file {
  std::string version = "synthetic OLR band model";
  int32_t lheader = 0;                 // as written
  std::vector<std::string> header;     // header lines written
  int32_t nlev = 0, nband = 0, ncoef = OLR_FILE_TABLES;   // as written
  std::vector<olr_level> levels;
  std::vector<olr_band> bands;
};
bool write_olr(const std::string& path, const olr_file& f, std::string* error);

// ---------------------------------------------------------------------------------------

inline bool write_profile_v2c(const std::string& path, const level2_header& h, std::span<const level2_data> records,
                              std::string* error) {
  l2coef::detail::out_file f(path, error);
  if (!f.ok()) return false;
  fortio::text_writer w(f.fp(), path);
  auto put = [&](fortio::io_stat s) { return f.check(s, w.error_text()); };
  const std::string_view version("L2V2C");
  bool ok = put(w.write_record("(a5,5i10)", version, h.nprof, h.nemis, h.ncld, h.nlev, h.ndescr)) &&
            put(w.write_record("(8f10.3)", std::span<const float>(h.plev, static_cast<size_t>(std::max(h.nlev, 0)))));
  for (int32_t i = 0; i < h.ndescr && i < L2_DESCR_LINES; ++i)
    ok = ok && put(w.write_record("(a120)", fortio::text(h.descr[i], L2_DESCR_CHARS)));
  for (const level2_data& r : records) {
    ok = ok && put(w.write_record("(a8,1x,f9.3,1x,f9.3,2x,f18.5)", fortio::text(r.prof_id, 8), r.Latitude,
                                  r.Longitude, r.Time)) &&
         put(w.write_record("(1x,f11.6,1x,f11.6,1x,f11.6,1x,f11.6,2x,f11.6)", r.satzen, r.satazi, r.solzen,
                            r.solazi, r.sat_height)) &&
         put(w.write_record("(f12.6,1x,f11.6,1x,f9.3,1x,f9.3)", r.topog, r.topog_err, r.landFrac, r.landFrac_err)) &&
         put(w.write_record("(f10.2,1x,f10.2,1x,f10.5,f10.5,1x,i3)", r.PSurfStd, r.TSurfStd, r.emismwpar, r.CO2ppmv,
                            r.numCloud));
    for (int32_t j = 0; j < r.numCloud && j < L2_CLOUD_LAYERS; ++j)
      ok = ok && put(w.write_record("(f10.2,f10.5)", r.PCldTopStd[j], r.cldfrc_mean[j]));
    for (int32_t k = 0; k < std::max(h.nlev, 1) && k < L2_LEVELS; ++k)
      ok = ok && put(w.write_record("(f9.3,3e15.5,i2,2e15.5)", r.TAirSup[k], r.H2OCDSup[k], r.O3CDSup[k],
                                    r.lwCDSup[k], r.cIWSup[k], r.COCDSup[k], r.CH4CDSup[k]));
    for (int32_t i = 0; i < std::max(h.nemis, 1) && i < L2_HINGE_SURF; ++i)
      ok = ok && put(w.write_record("(f10.3,2f10.5)", r.freqEmis[i], r.emisIRStd[i], r.rhoIRStd[i]));
    if (r.numCloud > 0)
      for (int32_t j = 0; j < r.numCloud && j < L2_CLOUD_LAYERS; ++j)
        for (int32_t i = 0; i < h.ncld && i < L2_HINGE_CLOUD; ++i)
          ok = ok && put(w.write_record("(f11.3,2f10.5)", r.cldFreq[j][i], r.CldEmis[j][i], r.CldRho[j][i]));
    ok = ok && put(w.write_record("(2i3)", r.nfinret, r.ndiag));
    if (r.nfinret > 0)
      ok = ok && put(w.write_record("(8i8)", std::span<const int32_t>(r.finret_rej, std::min(r.nfinret, L2_LIST))));
    if (r.ndiag > 0)
      ok = ok && put(w.write_record("(4e15.5)", std::span<const float>(r.diagval, std::min(r.ndiag, L2_LIST))));
  }
  return f.close() && ok;
}

inline bool write_sensing(const std::string& path, const std::string& met_path, const sensing_file& s,
                          const std::string& valid_date, const std::string& valid_time, std::string* error) {
  {
    l2coef::detail::out_file f(path, error);
    if (!f.ok()) return false;
    fortio::text_writer w(f.fp(), path);
    auto put = [&](fortio::io_stat st) { return f.check(st, w.error_text()); };
    const std::string rt = l2coef::detail::fixed(s.rt_file, 80), noise = l2coef::detail::fixed(s.noise_file, 80);
    bool ok = put(w.write_record("(a80)", rt)) && put(w.write_record("(a80)", noise)) &&
              put(w.write_record("(2i6)", s.nlines, s.ncol)) &&
              put(w.write_record("(10x,30f6.2)", std::span<const float>(s.column_values)));
    const fortio::format line("(f10.3,30f6.1)");
    for (const sensing_line& l : s.lines) ok = ok && put(w.write_record(line, l.freq, std::span<const float>(l.pressure)));
    if (!f.close() || !ok) return false;
  }
  if (met_path.empty()) return true;
  l2coef::detail::out_file m(met_path, error);
  if (!m.ok()) return false;
  const std::string met = l2coef::met_text("synthetic", valid_date, valid_time);
  if (std::fputs(met.c_str(), m.fp()) < 0) m.fail("cannot write");
  return m.close();
}

inline bool write_model_errors(const std::string& path, const model_error_file& m, std::string* error) {
  l2coef::detail::out_file f(path, error);
  if (!f.ok()) return false;
  fortio::text_writer w(f.fp(), path);
  auto put = [&](fortio::io_stat s) { return f.check(s, w.error_text()); };
  bool ok = put(w.write_record("(2i6)", m.nchan, m.ncol));
  const fortio::format line("(1x,f12.3,2f12.6)");
  for (const model_error_line& l : m.lines) ok = ok && put(w.write_record(line, l.freq, l.error, l.coef));
  return f.close() && ok;
}

inline bool write_olr(const std::string& path, const olr_file& o, std::string* error) {
  l2coef::detail::out_file f(path, error);
  if (!f.ok()) return false;
  fortio::text_writer w(f.fp(), path);
  auto put = [&](fortio::io_stat s) { return f.check(s, w.error_text()); };
  bool ok = put(w.write_record("(a80)", l2coef::detail::fixed(o.version, 80))) && put(w.write_list(o.lheader));
  for (const std::string& h : o.header) ok = ok && put(w.write_record("(a80)", l2coef::detail::fixed(h, 80)));
  ok = ok && put(w.write_record("(a60,i5)", l2coef::detail::fixed("number of levels", 60), o.nlev)) &&
       put(w.write_record("(a60,i5)", l2coef::detail::fixed("number of bands", 60), o.nband)) &&
       put(w.write_record("(a60,i5)", l2coef::detail::fixed("number of coefficient tables", 60), o.ncoef));
  const fortio::format level("(2f10.2,2e10.2e2)"), values("(7e10.2e2)");
  for (const olr_level& l : o.levels) ok = ok && put(w.write_record(level, l.p, l.t, l.w, l.o));
  for (const olr_band& b : o.bands)
    ok = ok && put(w.write_record("(3f10.2)", b.lower, b.upper, b.angle)) &&
         put(w.write_record(values, std::span<const float>(b.xx)));
  return f.close() && ok;
}

}  // namespace l2final
