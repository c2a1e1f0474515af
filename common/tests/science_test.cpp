// Science helpers: fill test, Planck functions, solar position, great-circle distances,
// radiance rounding, channel-table tests and the array fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "planck_reference.h"
#include "science.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_python.h"
#include "status_codes.h"

namespace {

TEST(Science, FillValueTest) {
  struct row {
    double x;
    bool bad;
  };
  const row rows[] = {{-9999.0, true},   {-9999.005, true}, {-9998.995, true}, {-9998.99, false},
                      {-9998.9, false},  {9999.0, false},   {0.0, false},
                      {std::numeric_limits<double>::quiet_NaN(), false}};
  for (const row& r : rows) EXPECT_EQ(isVeskBadFloat(r.x), r.bad) << r.x;
}

TEST(Science, PlanckFunctionsAndTheirBadInputs) {
  test_pcf pcf;
  pcf.install();
  // brtemp inverts the reference radiances of its constants (CODATA 2002) to single
  // precision; dbl_planck gives those of the calibration's (1969).
  for (const planck_reference::row& r : planck_reference::SET_2002)
    EXPECT_NEAR(brtemp(static_cast<float>(r.nu), static_cast<float>(r.radiance)), r.t, r.t * 1e-6) << r.nu << " " << r.t;
  // Compared as a ratio, because the radiances may differ widely in size; the double result is
  // held to 1e-13 where the single-precision brtemp above gets 1e-6.
  for (const planck_reference::row& r : planck_reference::SET_1969)
    EXPECT_NEAR(dbl_planck(r.t, r.nu) / r.radiance, 1.0, 1e-13) << r.nu << " " << r.t;

  struct brow {
    float nu, rad, want;
    long code;
  };
  // A fill or negative argument gives -9999 and a zero argument gives 0, each case with a status
  // code of its own, so one row stands for one message.
  const brow brows[] = {
      {1000, -9999, -9999, BRTEMP_BAD_RAD}, {-9999, 50, -9999, BRTEMP_BAD_NU}, {1000, 0, 0, BRTEMP_ZERO_RAD},
      {1000, -1, -9999, BRTEMP_NEG_RAD},    {0, 50, 0, BRTEMP_ZERO_NU},         {-5, 50, -9999, BRTEMP_NEG_NU},
  };
  for (const brow& r : brows) {
    EXPECT_EQ(brtemp(r.nu, r.rad), r.want) << r.nu << " " << r.rad;
    EXPECT_EQ(logged(pcf, r.code), 1) << r.code;
  }
  struct prow {
    double t, nu, want;
    long code;
  };
  // The same convention for dbl_planck, with temperature and wavenumber tested separately; the
  // other argument is valid in each row, so only one code can be the cause.
  const prow prows[] = {
      {-9999, 700, -9999, PLANCK_BAD_T}, {250, -9999, -9999, PLANCK_BAD_NU}, {0, 700, 0, PLANCK_ZERO_T},
      {-1, 700, -9999, PLANCK_NEG_T},     {250, 0, 0, PLANCK_ZERO_NU},         {250, -700, -9999, PLANCK_NEG_NU},
  };
  for (const prow& r : prows) {
    EXPECT_EQ(dbl_planck(r.t, r.nu), r.want) << r.t << " " << r.nu;
    EXPECT_EQ(logged(pcf, r.code), 1) << r.code;
  }
  expect_clean_log(pcf);
}

TEST(Science, SunLongitudeAndDistance) {
  float lon = 0, dist = 0;
  const double t0 = 0.0;
  sun_distance(t0, &lon, &dist);
  EXPECT_NEAR(lon, 4.897162, 2e-6);
  EXPECT_NEAR(dist, 0.983310, 2e-6);

  // Against PyEphem's apparent solar longitude (of date) and distance through the years.
  std::vector<double> times;
  // Steps of 137.3 days plus an hour per step spread 24 times over more than eight years, at
  // varying seasons and hours of the day. Time 0 is the start of 1993, as the script's date
  // arithmetic has it.
  for (int i = 0; i < 24; ++i) times.push_back(i * 86400.0 * 137.3 + 3600.0 * i);
  std::string list;
  for (double t : times) list += std::to_string(t) + ",";
  const std::string out = run_python(
      "import ephem\n"
      "for t in [" + list + "]:\n"
      "    d = ephem.Date(ephem.Date('1993/1/1 00:00:00') + t / 86400.0)\n"
      "    s = ephem.Sun(d)\n"
      "    print(repr(float(ephem.Ecliptic(s, epoch=d).lon)), repr(s.earth_distance))\n");
  std::istringstream in(out);
  for (double t : times) {
    double elon = 0, edist = 0;
    ASSERT_TRUE(in >> elon >> edist) << "PyEphem oracle: " << out;
    sun_distance(t, &lon, &dist);
    double diff = std::fabs(lon - elon);
    // Longitudes are in radians and wrap: 0.00001 against 6.28318 differs by almost a full turn,
    // though the two directions are nearly the same, so the shorter way round is taken.
    diff = std::min(diff, 2 * M_PI - diff);
    EXPECT_LT(diff, 5e-5) << t;   // about 10 arc seconds
    EXPECT_NEAR(dist, edist, 1e-5) << t;
    EXPECT_GE(lon, 0.0f);
    // The bound is 2 pi as a float, so a longitude that rounds up to a full turn fails; it has to
    // come out below it.
    EXPECT_LT(lon, 6.2831855f);
  }
}

TEST(Science, GreatCircleDistances) {
  // One degree on a sphere of radius 6366.707 km is 6366.707 * pi / 180 = 111.12 km.
  EXPECT_NEAR(latlondist(0, 0, 0, 1), 111.12, 0.005);
  EXPECT_NEAR(latlondist(0, 0, 0, 180), M_PI * 6366.7070194932885, 1e-6);
  // Exactly antipodal points off the equator must not lose the distance to rounding.
  const double anti = latlondist(37.3, 21.7, -37.3, -158.3);
  // At antipodes rounding can carry the argument of an inverse trigonometric function just past
  // its limit, which would give NaN instead of half the circumference.
  EXPECT_FALSE(std::isnan(anti));
  EXPECT_NEAR(anti, M_PI * 6366.7070194932885, 1e-3);
  // A fill coordinate gives 99999, more than the sphere's largest distance of about 20002 km, so
  // it cannot be mistaken for a real one.
  EXPECT_EQ(latlondist(-9999, 0, 0, 1), 99999.0);
  EXPECT_EQ(latlondist(0, 0, 0, -9999), 99999.0);

  // Against pyproj on the same sphere.
  struct pts {
    double lat1, lon1, lat2, lon2;
  };
  // Besides ordinary pairs these cross the 180 degree meridian, pass over the pole and lie metres
  // apart, where a distance formula easily loses precision.
  const std::vector<pts> cases = {{10, 20, 11, 21},   {-45, 170, -44, -175}, {89.9, 0, 89.9, 180},
                                  {0, 0, 0.001, 0.001}, {60, -30, -20, 100},  {12.5, -77.25, 12.5001, -77.2501}};
  std::string list;
  for (const pts& p : cases) list += "(" + std::to_string(p.lat1) + "," + std::to_string(p.lon1) + "," +
                                     std::to_string(p.lat2) + "," + std::to_string(p.lon2) + "),";
  // Equal axes make the ellipsoid a sphere. Geod.inv takes longitude before latitude and returns
  // metres as its third value, hence the swapped order and the division by 1000.
  const std::string out = run_python(
      "from pyproj import Geod\n"
      "g = Geod(a=6366707.0194932885, b=6366707.0194932885)\n"
      "for la1, lo1, la2, lo2 in [" + list + "]:\n"
      "    print(repr(g.inv(lo1, la1, lo2, la2)[2] / 1000.0))\n");
  std::istringstream in(out);
  for (const pts& p : cases) {
    double want = 0;
    ASSERT_TRUE(in >> want) << "pyproj oracle: " << out;
    EXPECT_NEAR(latlondist(p.lat1, p.lon1, p.lat2, p.lon2), want, 1e-6 + want * 1e-9);
  }

  // The limit is 50 km. One degree of latitude is already 111 km; at latitude 60, 1.5 degrees of
  // longitude is about 83 km and fails, while 0.5 degrees is about 28 km and gives the plain
  // distance.
  EXPECT_EQ(latlondistifwithin(0, 0, 1, 0, 50), 99999.0);          // fails the latitude test
  EXPECT_EQ(latlondistifwithin(60, 0, 60, 1.5, 50), 99999.0);      // fails the distance test
  EXPECT_NEAR(latlondistifwithin(60, 0, 60, 0.5, 50), latlondist(60, 0, 60, 0.5), 1e-9);
  EXPECT_EQ(latlondistifwithin(-9999, 0, 0, 0, 50), 99999.0);
}

TEST(Science, RoundRadianceByNoise) {
  std::vector<float> rad(NUM_VESK_CHANNELS, 0.0f), nen(NUM_VESK_CHANNELS, 0.0f);
  rad[0] = 100.1f, nen[0] = 0.2f;
  rad[1] = -9999.0f, nen[1] = 0.2f;
  rad[2] = 55.555f, nen[2] = 0.0f;
  rad[3] = 55.555f, nen[3] = -1.0f;
  // A spread of radiances and noises for the error bound.
  for (int i = 4; i < NUM_VESK_CHANNELS; ++i) {
    rad[i] = 0.01f + 150.0f * std::fabs(std::sin(i * 0.731f));
    if (i % 5 == 0) rad[i] = -rad[i] * 0.01f;
    nen[i] = 0.001f + 0.5f * std::fabs(std::cos(i * 1.37f));
  }
  const std::vector<float> before = rad;
  round_rad_by_nen(rad.data(), nen.data(), 1);
  // 100.1 / 0.2 is about 500, below 2^9, so with nbits 1 the significand keeps 10 bits: 100.1 /
  // 128 * 1024 = 800.8 rounds to 801, and 801 / 8 = 100.125. The error 0.025 is within 0.2 / 4.
  EXPECT_EQ(rad[0], 100.125f);
  EXPECT_EQ(rad[1], -9999.0f);
  EXPECT_EQ(rad[2], 55.555f);
  EXPECT_EQ(rad[3], 55.555f);
  int changed = 0;
  for (int i = 4; i < NUM_VESK_CHANNELS; ++i) {
    EXPECT_LE(std::fabs(rad[i] - before[i]), nen[i] / 4.0f) << i;
    changed += rad[i] != before[i];
    // The result needs no more binary places than the noise allows plus those it took.
    int e = 0;
    // Doubling the significand until it is whole counts its binary digits. A float can hold 24, so
    // fewer than 24 shows that at least the last one was cleared.
    const double m = std::frexp(static_cast<double>(rad[i]), &e);
    double scaled = m;
    int places = 0;
    while (scaled != std::floor(scaled) && places < 30) scaled *= 2.0, ++places;
    EXPECT_LT(places, 24) << i;
  }
  // A function that changed nothing would meet the error bound above, so most values must really
  // have moved.
  EXPECT_GT(changed, NUM_VESK_CHANNELS / 2);
  // More bits keep more precision.
  std::vector<float> r2 = before;
  round_rad_by_nen(r2.data(), nen.data(), 6);
  for (int i = 4; i < NUM_VESK_CHANNELS; ++i) EXPECT_LE(std::fabs(r2[i] - before[i]), nen[i] / 128.0f) << i;
}

// The rounding as defined (frexp, ldexp, floor in double precision), beside which the
// program's integer form must give every value bit for bit.
float rounded_by_definition(float r, float n, int nbits) {
  // Written as !(n > 0) so that a NaN noise is rejected along with zero and negative ones.
  if (isVeskBadFloat(r) || !(n > 0.0f) || !std::isfinite(r) || !std::isfinite(n)) return r;
  int e = 0, k = 0;
  const double m = std::frexp(static_cast<double>(r), &e);
  std::frexp(std::fabs(static_cast<double>(r) / n), &k);
  const float tolerance = n * std::ldexp(1.0f, -(nbits + 1));
  float candidate = r;
  // The first bit count can just miss the tolerance, so bits are added until it is met. With nbits
  // 1, r 1.3 and n 0.17, k is 3: 4 bits give 1.25, off by 0.05 against 0.0425, and 5 bits give
  // 1.3125, which passes.
  for (int bits = std::max(k, 2) + nbits; bits <= 60; ++bits) {
    // Adding 0.5 before floor sends halfway cases upward for both signs, so a scaled -2.5 becomes
    // -2, not -3.
    candidate = static_cast<float>(std::ldexp(std::floor(std::ldexp(m, bits) + 0.5), e - bits));
    if (std::fabs(candidate - r) <= tolerance) break;
  }
  return candidate;
}

TEST(Science, RoundRadianceByNoiseAsDefinedForEveryKindOfValue) {
  // Radiances of every magnitude and sign, halfway cases, zero, subnormal and huge values,
  // the fill value; noises from subnormal to huge; nbits from 0 to beyond the significand.
  std::vector<float> rad(NUM_VESK_CHANNELS), nen(NUM_VESK_CHANNELS);
  uint64_t x = 12345;
  // The shift leaves the upper 53 bits of the generator's state, and uniform divides them by 2^53
  // to give a double from 0 up to but not including 1.
  auto next = [&x]() { return (x = x * 6364136223846793005ULL + 1442695040888963407ULL) >> 11; };
  auto uniform = [&next]() { return static_cast<double>(next()) / 9007199254740992.0; };
  const float special[] = {0.0f, -0.0f, 1e-40f, -1e-42f, 3e38f, -3e38f, -9999.0f, 1.5f, -2.5f, 100.125f, 0.75f};
  for (int nbits : {0, 1, 2, 6, 22, 23, 24, 40, 61}) {
    for (int round = 0; round < 20; ++round) {
      for (int i = 0; i < NUM_VESK_CHANNELS; ++i) {
        const double u = uniform();
        rad[i] = i < 11 ? special[i]
                        : static_cast<float>((u < 0.2 ? -1.0 : 1.0) * std::ldexp(uniform(), static_cast<int>(next() % 60) - 30));
        const int kind = static_cast<int>(next() % 20);
        nen[i] = kind == 0 ? 1e-39f : kind == 1 ? 3e37f : kind == 2 ? 0.0f
                            : static_cast<float>(std::ldexp(uniform() + 0.01, static_cast<int>(next() % 30) - 20));
      }
      std::vector<float> got = rad;
      round_rad_by_nen(got.data(), nen.data(), nbits);
      int differ = 0;
      for (int i = 0; i < NUM_VESK_CHANNELS; ++i) {
        const float want = rounded_by_definition(rad[i], nen[i], nbits);
        // Bytes are compared because == would take -0.0 and 0.0 as equal. Every mismatch is
        // counted but only the first three of a round are printed.
        if (std::memcmp(&want, &got[i], sizeof want) != 0 && differ++ < 3)
          ADD_FAILURE() << "nbits " << nbits << ": " << rad[i] << " with noise " << nen[i] << " gives " << got[i]
                        << ", by definition " << want;
      }
      ASSERT_EQ(differ, 0);
    }
  }
}

TEST(Science, ChannelTableTests) {
  // freqs is a global table, so it is cleared first. Its arrays start at 0 while channels are
  // numbered from 1, hence the - 1 in each index.
  std::memset(&freqs, 0, sizeof freqs);
  freqs.chan_bad[5 - 1] = 1;
  freqs.rad_min[6 - 1] = 150.0f;
  freqs.rad_max_day[6 - 1] = 330.0f;
  freqs.rad_max[6 - 1] = 300.0f;
  struct row {
    float rad;
    int32_t channel;
    bool bad;
  };
  const row rows[] = {{10.0f, 5, true}, {10.0f, 6, false}, {-9999.0f, 6, true}, {10.0f, 0, true}, {10.0f, 2379, true}};
  for (const row& r : rows) EXPECT_EQ(isVeskBadRad(r.rad, r.channel), r.bad) << r.channel;
  struct bt {
    float t;
    int32_t which;
    bool bad;
  };
  // Set 1 tests against the day maximum of 330 and set 2 against 300, so 310 passes the first and
  // fails the second. A set number out of range is bad whatever the temperature.
  const bt bts[] = {{200.0f, 1, false}, {149.0f, 1, true}, {310.0f, 1, false}, {310.0f, 2, true},
                    {331.0f, 1, true},  {200.0f, 0, true}, {200.0f, FREQS_UPPER_SETS + 1, true}};
  const int32_t ch = 6;
  for (const bt& b : bts) EXPECT_EQ(isVeskBadIRBTRange(b.t, ch, b.which), b.bad) << b.t << " " << b.which;
}

TEST(Science, MemFill) {
  unsigned char bytes[8];
  std::memset(bytes, 0, sizeof bytes);
  const unsigned char b = 0xAB;
  int32_t count = 5, size = 1;
  // Five copies of a one-byte pattern fill bytes 0 to 4; byte 5 shows that nothing is written past
  // the count.
  memfill(bytes, &b, count, size);
  EXPECT_EQ(bytes[4], 0xAB);
  EXPECT_EQ(bytes[5], 0);

  const double fill = -9999.0;
  double d[6] = {1, 2, 3, 4, 5, 6};
  count = 4, size = sizeof(double);
  memfill(d, &fill, count, size);
  EXPECT_EQ(d[0], -9999.0);
  EXPECT_EQ(d[3], -9999.0);
  EXPECT_EQ(d[4], 5.0);

  count = 0;
  memfill(d + 4, &fill, count, size);
  EXPECT_EQ(d[4], 5.0);
}

}  // namespace

namespace {

// Slots of the frequency-ordered arrays of the channel table.
TEST(Science, ChannelTableSlots) {
  struct row {
    int index, want;
  };
  // Five HSB channels come first, then fifteen AMSU channels, then the infrared ones from slot 20,
  // so infrared channel c lies at c + 19.
  const row rows[] = {{freqs_hsb_index(1), 0},    {freqs_hsb_index(5), 4},     {freqs_amsu_index(1), 5},
                      {freqs_amsu_index(15), 19}, {freqs_ir_index(1), 20},     {freqs_ir_index(2378), 2397}};
  for (const row& r : rows) EXPECT_EQ(r.index, r.want);
  EXPECT_EQ(freqs_ir_index(NUM_VESK_CHANNELS), FREQS_SLOTS - 1);
  EXPECT_EQ(reinterpret_cast<const char*>(&freqs.nchan_ir), reinterpret_cast<const char*>(&freqs));
}

}  // namespace
