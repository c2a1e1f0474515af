// GRIB edition 1 field reader: finds the message of a field by its product-definition keys
// and unpacks its simple grid-point packing.
//
// Message layout (octets counted from 1 within each section): the indicator section
// "GRIB", a 24-bit message length, the edition number; the product definition section
// (length, ..., flag octet 8: 0x80 grid description present, 0x40 bit map present;
// parameter octet 9, level type octet 10, level octets 11-12, decimal scale factor octets
// 27-28); the optional grid description (Ni octets 7-8, Nj octets 9-10) and bit-map (table
// reference octets 5-6, bits from octet 7) sections; the binary data section (flag octet 4,
// binary scale factor octets 5-6, IBM reference value octets 7-10, bits per value octet 11,
// packed values from octet 12); "7777".
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "l2_forecast.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

constexpr char MODULE[] = "get_avn_grib_data";

// Message buffer: one whole message.
unsigned char message[GRIB_MESSAGE_MAX];

uint32_t be16(const unsigned char* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t be24(const unsigned char* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
// A 16-bit sign-and-magnitude integer (sign in the top bit).
int32_t signed16(const unsigned char* p) {
  const int32_t m = int32_t(be16(p) & 0x7FFF);
  return (p[0] & 0x80) ? -m : m;
}

// Keys of a message, from the product definition section at byte 8.
struct grib_keys {
  int32_t parameter, level_type, level;
};
grib_keys keys_of(const unsigned char* msg) { return {msg[16], msg[17], int32_t(be16(msg + 18))}; }

// The parts of a message that unpacking needs, found after every section was checked to lie
// inside the message.
struct grib_field {
  int32_t ni = 0, nj = 0;
  int32_t decimal_scale = 0, binary_scale = 0, nbits = 0;
  double reference = 0.0;
  const unsigned char* bitmap = nullptr;
  const unsigned char* packed = nullptr;
};

int32_t count_present(const unsigned char* bitmap, int32_t npoints) {
  int32_t n = 0;
  for (int32_t k = 0; k < npoints / 8; ++k) n += __builtin_popcount(bitmap[k]);
  for (int32_t k = npoints / 8 * 8; k < npoints; ++k) n += (bitmap[k >> 3] >> (7 - (k & 7))) & 1;
  return n;
}

// Checks a whole message of `length` bytes and locates its parts; the reason of a refusal,
// or null.
const char* parse_message(const unsigned char* msg, long length, grib_field& f) {
  long p = 8;
  const long pds = be24(msg + p);
  if (pds < 28 || p + pds > length) return "the product definition section does not fit the message";
  const unsigned flags = msg[p + 7];
  f.decimal_scale = signed16(msg + p + 26);
  p += pds;
  if (!(flags & 0x80)) return "no grid description section: the size of the grid is unknown";
  if (p + 10 > length) return "the grid description section does not fit the message";
  const long gds = be24(msg + p);
  if (gds < 10 || p + gds > length) return "the grid description section does not fit the message";
  f.ni = int32_t(be16(msg + p + 6));
  f.nj = int32_t(be16(msg + p + 8));
  p += gds;
  if (f.ni > FORECAST_COLUMNS_MAX || f.nj > FORECAST_ROWS_MAX || long(f.ni) * f.nj > GRIB_FIELD_POINTS_MAX)
    return "the grid is larger than 360 x 181 points";
  const int32_t npoints = f.ni * f.nj;
  if (flags & 0x40) {
    if (p + 6 > length) return "the bit-map section does not fit the message";
    const long bms = be24(msg + p);
    if (bms < 6 || p + bms > length) return "the bit-map section does not fit the message";
    if (be16(msg + p + 4) != 0) return "the bit map is a predefined one, not held in the message";
    if ((bms - 6) * 8 < npoints) return "the bit map is shorter than the grid";
    f.bitmap = msg + p + 6;
    p += bms;
  }
  if (p + 11 > length) return "the binary data section does not fit the message";
  const long bds = be24(msg + p);
  if (bds < 11 || p + bds > length) return "the binary data section does not fit the message";
  if (msg[p + 3] & 0xC0) return "not simple grid-point packing";
  f.binary_scale = signed16(msg + p + 4);
  f.reference = ibm2flt(msg + p + 6);
  f.nbits = msg[p + 10];
  if (f.nbits > 32) return "more than 32 bits per value";
  f.packed = msg + p + 11;
  const int64_t values = f.bitmap ? count_present(f.bitmap, npoints) : npoints;
  if (values * f.nbits > int64_t(bds - 11) * 8) return "the packed values are shorter than the grid";
  return nullptr;
}

}  // namespace

double int_power(double x, int32_t n) {
  const bool reciprocal = n < 0;
  uint32_t e = reciprocal ? 0u - uint32_t(n) : uint32_t(n);
  double result = 1.0;
  while (e) {
    if (e & 1u) result *= x;
    x *= x;
    e >>= 1;
  }
  return reciprocal ? 1.0 / result : result;
}

double ibm2flt(const unsigned char* bytes) {
  const int exponent = (bytes[0] & 0x7F) - 64;
  const uint32_t fraction = be24(bytes + 1);
  // value = 0.fraction (24 bits) * 16^exponent = fraction * 2^(4 * exponent - 24)
  const double value = std::ldexp(double(fraction), 4 * exponent - 24);
  return (bytes[0] & 0x80) ? -value : value;
}

void BDS_unpack(float* values, const unsigned char* packed, const unsigned char* bitmap, int32_t nbits,
                int32_t npoints, float reference, float scale) {
  // Bits of the packed stream not yet used sit in the low `held` bits of `buffer`.
  uint64_t buffer = 0;
  int held = 0;
  const uint64_t mask = nbits >= 32 ? 0xFFFFFFFFull : (uint64_t(1) << nbits) - 1;
  const double ref = reference, sc = scale;
  for (int32_t k = 0; k < npoints; ++k) {
    if (bitmap && !((bitmap[k >> 3] >> (7 - (k & 7))) & 1)) {
      values[k] = GRIB_MISSING;
      continue;
    }
    if (nbits == 0) {
      values[k] = reference;
      continue;
    }
    while (held < nbits) {
      buffer = (buffer << 8) | *packed++;
      held += 8;
    }
    held -= nbits;
    const uint64_t v = (buffer >> held) & mask;
    values[k] = float(ref + sc * double(v));
  }
}

int32_t read_grib(FILE* stream, long position, long length, unsigned char* buffer) {
  if (length < 0 || std::fseek(stream, position, SEEK_SET) != 0) return 0;
  return std::fread(buffer, 1, size_t(length), stream) == size_t(length) ? 1 : 0;
}

unsigned char* seek_grib(FILE* stream, long& position, long& length, unsigned char* buffer, int32_t buffer_length) {
  length = 0;
  if (buffer_length <= GRIB_SEEK_OVERLAP) return nullptr;
  for (int32_t chunk = 0; chunk < GRIB_SEEK_CHUNKS; ++chunk) {
    if (std::fseek(stream, position, SEEK_SET) != 0) return nullptr;
    const long got = long(std::fread(buffer, 1, size_t(buffer_length), stream));
    for (long j = 0; j < got - GRIB_SEEK_OVERLAP; ++j) {
      if (buffer[j] == 'G' && buffer[j + 1] == 'R' && buffer[j + 2] == 'I' && buffer[j + 3] == 'B' &&
          buffer[j + 7] == 1) {
        position += j;
        length = long(be24(buffer + j + 4));
        return buffer + j;
      }
    }
    // Past the end of the file nothing more can be found.
    if (got < buffer_length) return nullptr;
    position += buffer_length - GRIB_SEEK_OVERLAP;
  }
  return nullptr;
}

int32_t get_avn_grib_data(FILE* stream, int32_t parameter, int32_t level_type, int32_t level, int32_t& rows,
                          int32_t& columns, float* grid) {
  unsigned char chunk[GRIB_SEEK_BUFFER];
  long position = 0;
  for (;;) {
    long length = 0;
    const unsigned char* start = seek_grib(stream, position, length, chunk, GRIB_SEEK_BUFFER);
    if (!start) {
      std::fputs("get_avn_grib_data: No Data \n", stdout);
      vesk_msg(GRIB_NO_DATA, MODULE, parameter, level_type, level);
      return GRIB_FIELD_NOT_FOUND;
    }
    if (length < GRIB_MESSAGE_MIN) {
      // A length no message can have: not a message start; search on past the marker.
      position += 1;
      continue;
    }
    // The product definition's keys lie within the 36 bytes the search guarantees.
    const grib_keys k = keys_of(start);
    if (k.parameter != parameter || k.level_type != level_type || k.level != level) {
      position += length;
      continue;
    }
    const char* reason = nullptr;
    grib_field f;
    if (length > GRIB_MESSAGE_MAX)
      reason = "the message is longer than 159744 bytes";
    else if (!read_grib(stream, position, length, message))
      reason = "the message is cut short by the end of the file";
    else
      reason = parse_message(message, length, f);
    if (reason) {
      vesk_msg(GRIB_REFUSED, MODULE, parameter, level_type, level, position, reason);
      return GRIB_FIELD_REFUSED;
    }
    const float reference = float(f.reference * int_power(10.0, -f.decimal_scale));
    const float scale = float(int_power(2.0, f.binary_scale) * int_power(10.0, -f.decimal_scale));
    BDS_unpack(grid, f.packed, f.bitmap, f.nbits, f.ni * f.nj, reference, scale);
    rows = f.nj;
    columns = f.ni;
    return GRIB_FIELD_READ;
  }
}
