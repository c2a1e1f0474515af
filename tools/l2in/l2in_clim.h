// The climatologies of a level-2 run as contents, their writers and their synthetic
// contents:
//
// - 2004, the NCEP monthly climatology: an HDF4 file whose data set of index 3 holds the
//   temperature (K) as float32 [12 months][8 levels][73 rows][144 columns]; the three data
//   sets before it are small axes (four values each). Temperature at month m, level l, row r
//   and column c (1-based): 180 + 5 m + 11 l + 0.25 r + 0.002 c (ncep_value).
// - 2005, the level-2 climatology: a level-2 profile file of version "L2P1C" of 204 records
//   (month-major, 17 latitude bands of 10 degrees from 80 S), text (form 0) or big-endian
//   unformatted (form 1) as the run parameter 32005 says. The values of record (month m,
//   band b), level k (1-based) have at most five significant digits, so that the text
//   layouts hold them exactly: temperature 150 + 10 m + 2 b + 0.25 k K, water vapour
//   1e20 (1 + 0.25 b + 0.5 (k mod 4) + m), ozone 1e16 (2 + 0.5 m + 0.0625 b + 0.125 (k mod 2))
//   molecules/cm2, pressure of level k 0.125 + 11 k hPa.
//
// The writers write whatever content they are given (counts as given, so a test can write a
// file that breaks a rule of its reader).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fortran_io.h"
#include "l2in_files.h"

namespace l2in {

// ---------------------------------------------------------------------------------------
// 2004.

inline float ncep_value(int month, int level, int row, int col) {
  return 180.0f + 5.0f * month + 11.0f * level + 0.25f * row + 0.002f * col;
}

struct ncep_clim_options {
  std::vector<int32_t> dims = {12, 8, 73, 144};   // of the temperature data set
  int32_t type = SD_FLOAT32;
  int32_t sets = 4;   // the temperature is the last; fewer than 4: axes only
};

// The temperature's elements in the order month, level, row, column (the last fastest); a
// data set of fewer than four dimensions takes the last ones.
inline sd_file make_ncep_clim(const ncep_clim_options& o) {
  sd_file f;
  for (int32_t s = 0; s < o.sets; ++s) {
    sd_data_set d;
    if (s < 3) {
      d.name = "axis" + std::to_string(s);
      d.dims = {4};
      d.values = {1, 2, 3, 4};
    } else {
      d.name = "temperature";
      d.type = o.type;
      d.dims = o.dims;
      size_t count = 1;
      for (int32_t n : o.dims) count *= static_cast<size_t>(std::max(n, 0));
      d.values.resize(count);
      const int rank = static_cast<int>(o.dims.size());
      for (size_t k = 0; k < count; ++k) {
        size_t r = k;
        int idx[4] = {0, 0, 0, 0};
        for (int i = rank - 1; i >= 0; --i) {
          idx[i + 4 - rank] = static_cast<int>(r % static_cast<size_t>(o.dims[i]));
          r /= static_cast<size_t>(o.dims[i]);
        }
        d.values[k] = ncep_value(idx[0] + 1, idx[1] + 1, idx[2] + 1, idx[3] + 1);
      }
    }
    f.data_sets.push_back(std::move(d));
  }
  return f;
}

// ---------------------------------------------------------------------------------------
// 2005.

inline constexpr int32_t CLIM_PROFILE_MONTHS = 12, CLIM_PROFILE_BANDS = 17;
inline constexpr int32_t CLIM_PROFILE_RECORDS = CLIM_PROFILE_MONTHS * CLIM_PROFILE_BANDS;

inline float clim_temperature(int m, int b, int k) { return 150.0f + 10.0f * m + 2.0f * b + 0.25f * k; }
inline float clim_vapour(int m, int b, int k) { return float(1e20 * (1.0 + 0.25 * b + 0.5 * (k % 4) + m)); }
inline float clim_ozone(int m, int b, int k) { return float(1e16 * (2.0 + 0.5 * m + 0.0625 * b + 0.125 * (k % 2))); }
inline float clim_pressure(int k) { return 0.125f + 11.0f * float(k); }

// One profile record: identity and time, surface, the levels (temperature, water vapour,
// ozone, liquid water, cloud-ice flag) and the surface hinge points (wavenumber, emissivity,
// reflectivity).
struct clim_profile {
  std::string id;   // 8 characters
  double lat = 0, lon = 0;
  int32_t year = 3, month = 1, day = 15, hour = 12, minute = 0;
  float sec = 0, land = 0, psurf = 1013.25f, tsurf = 280.5f, sfc = 0.5f, topog = 0;
  int32_t numcloud = 0;
  std::vector<float> t, w, o, lw;
  std::vector<int32_t> ciw;
  std::vector<float> hinge;   // 3 per point
};
// The header as written (nprof, nemis, nlev are declared counts; the records follow as
// given).
struct clim_profile_file {
  int32_t nprof = CLIM_PROFILE_RECORDS, nemis = 2, ncld = 0, nlev = 100, ndescr = 1;
  std::vector<float> plev;
  std::string descr = "Climatology of the level-2 test inputs";
  std::vector<clim_profile> records;
};

// `records` records (month-major from January, band 1 first) of nlev levels and nemis
// hinge points, the header declaring 204 records.
inline clim_profile_file make_clim_profiles(int32_t records = CLIM_PROFILE_RECORDS, int32_t nlev = 100,
                                            int32_t nemis = 2) {
  clim_profile_file f;
  f.nemis = nemis, f.nlev = nlev;
  for (int k = 1; k <= nlev; ++k) f.plev.push_back(clim_pressure(k));
  for (int32_t r = 0; r < records; ++r) {
    clim_profile p;
    const int32_t m = r / CLIM_PROFILE_BANDS + 1, b = r % CLIM_PROFILE_BANDS + 1;
    char id[16];
    std::snprintf(id, sizeof id, "M%02dB%02d  ", m, b);
    p.id = id;
    p.lat = 10.0 * (b - 9);
    p.month = m;
    p.tsurf = 280.5f + float(b);
    for (int k = 1; k <= nlev; ++k) {
      p.t.push_back(clim_temperature(m, b, k));
      p.w.push_back(clim_vapour(m, b, k));
      p.o.push_back(clim_ozone(m, b, k));
      p.lw.push_back(0.0f);
      p.ciw.push_back(0);
    }
    for (int i = 1; i <= nemis; ++i) p.hinge.insert(p.hinge.end(), {600.0f + 100.0f * float(i), 0.96875f, 0.03125f});
    f.records.push_back(std::move(p));
  }
  return f;
}

// Text (form 0) or unformatted (form 1) through the Fortran-style writers.
inline bool write_clim_profiles(const std::string& path, int32_t form, const clim_profile_file& c,
                                std::string* error) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    if (error) *error = path + ": cannot create";
    return false;
  }
  bool ok = true;
  const auto check = [&](fortio::io_stat s) { ok = ok && s == fortio::IO_OK; };
  std::string descr = c.descr;
  descr.resize(120, ' ');
  const int32_t zero = 0;
  fortio::text_writer tw(f);
  fortio::binary_writer bw(f);
  if (form == 0) {
    check(tw.write_record("(a5,5i10)", "L2P1C", c.nprof, c.nemis, c.ncld, c.nlev, c.ndescr));
    check(tw.write_record("(8f10.3)", c.plev));
    check(tw.write_record("(a120)", descr));
  } else {
    check(bw.write_record(std::string_view("L2P1C"), c.nprof, c.nemis, c.ncld, c.nlev, c.ndescr, c.plev));
    check(bw.write_record(descr));
  }
  for (const clim_profile& p : c.records) {
    std::string id = p.id;
    id.resize(8, ' ');
    const size_t nlev = p.t.size(), nh = p.hinge.size() / 3;
    if (p.w.size() != nlev || p.o.size() != nlev || p.lw.size() != nlev || p.ciw.size() != nlev) ok = false;
    if (!ok) break;
    if (form == 0) {
      check(tw.write_record("(a8,2f9.3,2x,i4,4i3,f7.3)", std::string_view(id), p.lat, p.lon, p.year, p.month, p.day,
                            p.hour, p.minute, p.sec));
      check(tw.write_record("(f10.5,2f10.2,f10.5,f10.2,i3)", p.land, p.psurf, p.tsurf, p.sfc, p.topog, p.numcloud));
      for (size_t k = 0; k < nlev; ++k) check(tw.write_record("(f9.3,3e15.5,i2)", p.t[k], p.w[k], p.o[k], p.lw[k], p.ciw[k]));
      for (size_t i = 0; i < nh; ++i)
        check(tw.write_record("(f10.3,2f10.5)", p.hinge[3 * i], p.hinge[3 * i + 1], p.hinge[3 * i + 2]));
      check(tw.write_record("(2i3)", zero, zero));
    } else {
      check(bw.write_record(std::string_view(id), p.lat, p.lon, p.year, p.month, p.day, p.hour, p.minute, p.sec,
                            p.land, p.psurf, p.tsurf, p.sfc, p.topog, p.numcloud));
      std::vector<fortio::item> levels;
      for (size_t k = 0; k < nlev; ++k)
        for (fortio::item it : {fortio::to_item(p.t[k]), fortio::to_item(p.w[k]), fortio::to_item(p.o[k]),
                                fortio::to_item(p.lw[k]), fortio::to_item(p.ciw[k])})
          levels.push_back(it);
      check(bw.write_items(levels));
      check(bw.write_record(p.hinge));
      check(bw.write_record(zero, zero));
    }
  }
  ok = std::fclose(f) == 0 && ok;
  if (!ok && error) *error = path + ": cannot write";
  return ok;
}

}  // namespace l2in
