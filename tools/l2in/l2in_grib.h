// GRIB edition 1 messages of the forecast files (the "GribForecast" form of 2203-2249): one
// message per field, a regular latitude/longitude grid description, no bit map, simple
// grid-point packing in 16 bits.
//
// Message: indicator section "GRIB", 24-bit total length, edition 1; product definition
// section of 28 octets (table version 2, centre 7, process 96, grid 255, flag 0x80 = grid
// description present; parameter, level type, 16-bit level; year of the century, month,
// day, hour and minute of the analysis, time unit 1 = hour, P1 = the forecast hour, P2 0,
// time range 0, century, decimal scale factor D); grid description section of 32 octets
// (type 0; Ni, Nj; first point La1 90 N, Lo1 0 E and last point La2 90 S, Lo2 in
// millidegrees, sign in the top bit; increments Di, Dj in millidegrees; scanning mode 0:
// west to east, north to south); binary data section (flag 0: grid point, simple packing,
// floating point; the unused bits of the last octet; binary scale factor E; reference value
// R as an IBM single-precision float; 16 bits per value); "7777". A value v is stored as
// X = round((v 10^D - R) / 2^E), R the minimum of v 10^D rounded down to an IBM float, E
// the smallest scale that fits the range into 16 bits.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "l2in_grids.h"

namespace l2in {

// One message's keys and values (row after row, ni x nj).
struct grib_message {
  int32_t parameter = 0, level_type = 0, level = 0;
  int32_t year = 2003, month = 1, day = 1, hour = 0, forecast_hour = 0;
  int32_t decimal_scale = 0;
  int32_t ni = 360, nj = 181;
  std::vector<float> values;
};

namespace grib_detail {

inline void put(std::vector<uint8_t>& b, uint32_t v, int octets) {
  for (int i = octets - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Sign-and-magnitude integer of `octets` octets.
inline void put_signed(std::vector<uint8_t>& b, int32_t v, int octets) {
  const uint32_t sign = v < 0 ? 1u << (8 * octets - 1) : 0u;
  put(b, sign | static_cast<uint32_t>(std::abs(v)), octets);
}
// IBM single-precision float not above x (x >= 0 only rounds down; x < 0 rounds the
// magnitude up), as its 32 bits.
inline uint32_t ibm_floor(double x) {
  if (x == 0.0) return 0;
  const uint32_t sign = x < 0 ? 0x80000000u : 0u;
  double m = std::fabs(x);
  int32_t e = 64;
  while (m >= 1.0) m /= 16.0, ++e;
  while (m < 1.0 / 16.0) m *= 16.0, --e;
  double scaled = m * 16777216.0;
  uint32_t mant = static_cast<uint32_t>(x < 0 ? std::ceil(scaled) : std::floor(scaled));
  if (mant >= 16777216u) mant >>= 4, ++e;
  return sign | (static_cast<uint32_t>(e) << 24) | mant;
}
inline double ibm_value(uint32_t w) {
  const double m = (w & 0xFFFFFFu) / 16777216.0;
  const int e = static_cast<int>((w >> 24) & 0x7F) - 64;
  return ((w & 0x80000000u) ? -m : m) * std::pow(16.0, e);
}

}  // namespace grib_detail

// The bytes of one message (empty when its values do not fill ni x nj).
inline std::vector<uint8_t> grib_message_bytes(const grib_message& m) {
  using namespace grib_detail;
  const size_t n = static_cast<size_t>(m.ni) * static_cast<size_t>(m.nj);
  if (m.values.size() != n || n == 0) return {};
  const double scale = std::pow(10.0, m.decimal_scale);
  double lo = 1e300, hi = -1e300;
  for (float v : m.values) lo = std::min(lo, v * scale), hi = std::max(hi, v * scale);
  const uint32_t ref_bits = ibm_floor(lo);
  const double ref = ibm_value(ref_bits);
  int32_t e = -30;
  while ((hi - ref) / std::ldexp(1.0, e) > 65535.0) ++e;
  std::vector<uint8_t> pds, gds, bds;
  put(pds, 28, 3);
  for (uint32_t v : {2u, 7u, 96u, 255u, 0x80u, static_cast<uint32_t>(m.parameter), static_cast<uint32_t>(m.level_type)})
    put(pds, v, 1);
  put(pds, static_cast<uint32_t>(m.level), 2);
  const int32_t year_of_century = (m.year - 1) % 100 + 1, century = (m.year - 1) / 100 + 1;
  for (int32_t v : {year_of_century, m.month, m.day, m.hour, 0, 1, m.forecast_hour, 0, 0}) put(pds, v, 1);
  put(pds, 0, 2);   // number in the average
  put(pds, 0, 1);   // missing from the average
  put(pds, static_cast<uint32_t>(century), 1);
  put(pds, 0, 1);   // sub-centre
  put_signed(pds, m.decimal_scale, 2);
  put(gds, 32, 3);
  put(gds, 0, 1), put(gds, 255, 1), put(gds, 0, 1);
  put(gds, static_cast<uint32_t>(m.ni), 2), put(gds, static_cast<uint32_t>(m.nj), 2);
  const int32_t di = 360000 / m.ni, dj = m.nj > 1 ? 180000 / (m.nj - 1) : 0;
  put_signed(gds, 90000, 3), put_signed(gds, 0, 3);
  put(gds, 0x80, 1);
  put_signed(gds, 90000 - dj * (m.nj - 1), 3), put_signed(gds, di * (m.ni - 1), 3);
  put(gds, static_cast<uint32_t>(di), 2), put(gds, static_cast<uint32_t>(dj), 2);
  put(gds, 0, 1);
  put(gds, 0, 4);
  const size_t packed = (n * 16 + 7) / 8;
  const size_t bds_len = 11 + packed + (packed % 2);   // an even section length
  put(bds, static_cast<uint32_t>(bds_len), 3);
  put(bds, static_cast<uint32_t>((bds_len - 11) * 8 - n * 16), 1);   // flag 0, unused bits
  put_signed(bds, e, 2);
  put(bds, ref_bits, 4);
  put(bds, 16, 1);
  for (float v : m.values) {
    const double x = std::round((v * scale - ref) / std::ldexp(1.0, e));
    put(bds, static_cast<uint32_t>(std::clamp(x, 0.0, 65535.0)), 2);
  }
  while (bds.size() < bds_len) bds.push_back(0);
  std::vector<uint8_t> out = {'G', 'R', 'I', 'B'};
  put(out, static_cast<uint32_t>(8 + pds.size() + gds.size() + bds.size() + 4), 3);
  put(out, 1, 1);
  out.insert(out.end(), pds.begin(), pds.end());
  out.insert(out.end(), gds.begin(), gds.end());
  out.insert(out.end(), bds.begin(), bds.end());
  for (char c : {'7', '7', '7', '7'}) out.push_back(static_cast<uint8_t>(c));
  return out;
}

// The GRIB form of a forecast file: its four fields (surface pressure in Pa with D = 0,
// the 30-0 hPa layer and the surface temperature in K with D = 2, the height in m with
// D = 0) with the file's analysis and forecast hour.
inline std::vector<grib_message> forecast_grib_messages(int32_t i, const forecast_content& f) {
  int32_t y = 0, mo = 0, d = 0, h = 0;
  std::sscanf(f.calendar_date.c_str(), "%d-%d-%d", &y, &mo, &d);
  std::sscanf(f.time_of_day.c_str(), "%d", &h);
  const grid_def& pres = f.grids.grids[0];
  const grid_def& tmp = f.grids.grids[1];
  const grid_def& hgt = f.grids.grids[2];
  const auto msg = [&](int32_t parameter, int32_t level_type, int32_t level, int32_t dscale, const grid_def& g,
                       const grid_field& field) {
    grib_message m;
    m.parameter = parameter, m.level_type = level_type, m.level = level;
    m.year = y, m.month = mo, m.day = d, m.hour = h, m.forecast_hour = forecast_hour(i);
    m.decimal_scale = dscale;
    m.ni = g.columns, m.nj = g.rows;
    m.values = field.values;
    return m;
  };
  return {msg(1, 1, 0, 0, pres, pres.fields[0]), msg(11, 116, 30 * 256, 2, tmp, tmp.fields[0]),
          msg(11, 1, 0, 2, tmp, tmp.fields[1]), msg(7, 1, 0, 0, hgt, hgt.fields[0])};
}

inline bool write_grib_file(const std::string& path, const std::vector<grib_message>& messages, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f != nullptr;
  for (const grib_message& m : messages) {
    const std::vector<uint8_t> b = grib_message_bytes(m);
    ok = ok && !b.empty() && std::fwrite(b.data(), 1, b.size(), f) == b.size();
  }
  if (f) ok = std::fclose(f) == 0 && ok;
  if (!ok && error) *error = path + ": cannot write the GRIB messages";
  return ok;
}

}  // namespace l2in
