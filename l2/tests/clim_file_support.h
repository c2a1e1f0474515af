// Test support: level-2 climatology profile files (204 records of version "L2P1C", text or
// unformatted) written through our Fortran-style writers, with the content of each record.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fortran_io.h"
#include "l2_climatology.h"

namespace clim_test {

constexpr int32_t CLIM_LID = 2005;
constexpr int32_t NEMIS = 2;

// Content of record (month, band): at most five significant digits, so that the text
// layouts hold them exactly.
inline float clim_temperature(int m, int b, int k) { return 150.0f + 10.0f * m + 2.0f * b + 0.25f * k; }
inline float clim_vapour(int m, int b, int k) { return float(1e20 * (1.0 + 0.25 * b + 0.5 * (k % 4) + m)); }
inline float clim_ozone(int m, int b, int k) { return float(1e16 * (2.0 + 0.5 * m + 0.0625 * b + 0.125 * (k % 2))); }
inline float pressure(int k) { return 0.125f + 11.0f * float(k); }

struct clim_file {
  int32_t records = CLIM_RECORDS;   // how many records the file holds
  int32_t nlev = 100;
  int32_t nemis = NEMIS;
};

// A climatology profile file of version "L2P1C", text (form 0) or unformatted (form 1),
// written through our Fortran-style writers.
inline bool write_clim_file(const std::string& path, int32_t form, const clim_file& c) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  const auto check = [&](fortio::io_stat s) { ok = ok && s == fortio::IO_OK; };
  std::vector<float> plev;
  for (int k = 1; k <= c.nlev; ++k) plev.push_back(pressure(k));
  const std::string descr = "Climatology written by the climatology start-up test";
  const int32_t nprof = CLIM_RECORDS, ncld = 0, ndescr = 1, numcloud = 0, zero = 0;
  fortio::text_writer tw(f);
  fortio::binary_writer bw(f);
  if (form == 0) {
    check(tw.write_record("(a5,5i10)", "L2P1C", nprof, c.nemis, ncld, c.nlev, ndescr));
    check(tw.write_record("(8f10.3)", plev));
    check(tw.write_record("(a120)", descr));
  } else {
    check(bw.write_record(std::string_view("L2P1C"), nprof, c.nemis, ncld, c.nlev, ndescr, plev));
    check(bw.write_record(std::string(descr) + std::string(120 - descr.size(), ' ')));
  }
  for (int32_t r = 0; r < c.records; ++r) {
    const int32_t m = r / CLIM_BANDS + 1, b = r % CLIM_BANDS + 1;
    char id[16];
    std::snprintf(id, sizeof id, "M%02dB%02d  ", m, b);
    const double lat = 10.0 * (b - 9), lon = 0.0;
    const int32_t year = 3, day = 15, hour = 12, minute = 0;
    const float sec = 0.0f, land = 0.0f, psurf = 1013.25f, tsurf = 280.5f + float(b), sfc = 0.5f, topog = 0.0f;
    std::vector<float> t, w, o, lw, hinge;
    std::vector<int32_t> ciw;
    for (int k = 1; k <= c.nlev; ++k) {
      t.push_back(clim_temperature(m, b, k));
      w.push_back(clim_vapour(m, b, k));
      o.push_back(clim_ozone(m, b, k));
      lw.push_back(0.0f);
      ciw.push_back(0);
    }
    for (int i = 1; i <= c.nemis; ++i) hinge.insert(hinge.end(), {600.0f + 100.0f * float(i), 0.96875f, 0.03125f});
    if (form == 0) {
      check(tw.write_record("(a8,2f9.3,2x,i4,4i3,f7.3)", std::string_view(id, 8), lat, lon, year, m, day, hour,
                            minute, sec));
      check(tw.write_record("(f10.5,2f10.2,f10.5,f10.2,i3)", land, psurf, tsurf, sfc, topog, numcloud));
      for (int k = 0; k < std::max(c.nlev, 1); ++k)
        check(tw.write_record("(f9.3,3e15.5,i2)", t[k], w[k], o[k], lw[k], ciw[k]));
      for (int i = 0; i < std::max(c.nemis, 1); ++i)
        check(tw.write_record("(f10.3,2f10.5)", hinge[3 * i], hinge[3 * i + 1], hinge[3 * i + 2]));
      check(tw.write_record("(2i3)", zero, zero));
    } else {
      check(bw.write_record(std::string_view(id, 8), lat, lon, year, m, day, hour, minute, sec, land, psurf, tsurf,
                            sfc, topog, numcloud));
      std::vector<fortio::item> levels;
      for (int k = 0; k < c.nlev; ++k)
        for (fortio::item it : {fortio::to_item(t[k]), fortio::to_item(w[k]), fortio::to_item(o[k]),
                                fortio::to_item(lw[k]), fortio::to_item(ciw[k])})
          levels.push_back(it);
      check(bw.write_items(levels));
      check(bw.write_record(hinge));
      check(bw.write_record(zero, zero));
    }
  }
  return std::fclose(f) == 0 && ok;
}

}  // namespace clim_test
