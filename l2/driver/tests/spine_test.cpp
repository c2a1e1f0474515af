// The level-2 spine in memory: scan-set assembly, the time decomposition, the run range and
// line-count rules, the granule values of the last line, the cloud-cleared line and the
// product tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "l1b_tables.h"
#include "l1bmw_tables.h"
#include "l2_driver_spine.h"
#include "pge.h"
#include "swath_io.h"
#include "test_pcf.h"

namespace {

// A process-control file with the leap seconds (the time conversions read them).
struct leap_pcf {
  // The entry has to be added before install, which is why the two calls sit in the constructor. A
  // test keeps the object alive for its whole body, since the time conversions it triggers look
  // for the leap-second file through this process-control file.
  test_pcf pcf;
  leap_pcf() {
    pcf.file("SUPPORT INPUT FILES", 10301, "leap-seconds.list", 1, std::string(SOURCE_DIR) + "/data");
    pcf.install();
  }
};

TEST(ScanSetAssembly, InfraredSpotsComeFromTheirLineAndFootprint) {
  leap_pcf p;
  const double t0 = 4.0e8;
  for (int32_t line = 1; line <= 3; ++line) {
    for (int32_t f = 0; f < VESK_FOOTPRINTS; ++f) {
      // The zeroed record leaves the footprint index and the satellite height at 0, so the values
      // checked below can come only from the loader.
      std::memset(&radiance_data_vesk[f], 0, sizeof radiance_data_vesk[f]);
      radiance_data_vesk[f].geo.Time = t0 + 100.0 * line + f;
      radiance_data_vesk[f].radiances[7] = static_cast<float>(1000 * line + f);
    }
    // The height sits in the line header and differs per line (701, 702, 703). The loader must
    // spread it into the spots of that line and also keep the header in the slot of that line.
    radiance_header_data_vesk.satheight = 700.0f + line;
    ASSERT_EQ(load_scan_set_structure_with_vesk(line), 0);
  }
  struct spot_case {
    int record, n, m, line, footprint;
  };
  for (const spot_case c : {spot_case{0, 1, 1, 2, 1}, spot_case{29, 2, 2, 3, 89}, spot_case{0, 0, 0, 1, 0},
                            spot_case{17, 1, 0, 2, 51}}) {
    const vesk_l1b_footprint& s = scan_set_data[c.record].vesk[c.n][c.m];
    EXPECT_DOUBLE_EQ(s.geo.Time, t0 + 100.0 * c.line + c.footprint) << c.record;
    EXPECT_EQ(s.radiances[7], static_cast<float>(1000 * c.line + c.footprint));
    EXPECT_EQ(s.geo.footprint_index, c.record);
    EXPECT_EQ(s.geo.sat_height, 700.0f + c.line);
    // Byte 88 of the copied record holds the AMSU-A footprint index.
    int32_t word = 0;
    // The word is read by byte position rather than by member name, so the check pins the record
    // layout itself. The memcpy avoids an aliased or misaligned integer read.
    std::memcpy(&word, reinterpret_cast<const char*>(&s) + 88, 4);
    EXPECT_EQ(word, c.record);
  }
  EXPECT_EQ(scan_set_hdr.hdr_vesk[2].satheight, 703.0f);
}

TEST(ScanSetAssembly, AmsuLineFillsTheSummaryAndRecords) {
  leap_pcf p;
  // The granule header feeds both the summary (year, seconds) and the copy in granule_header, so
  // its fields get values that an untouched structure would not hold by chance.
  granhdr_amsu.head.start_year = 2026;
  granhdr_amsu.head.start_month = 12;
  granhdr_amsu.head.start_minute = 6;
  granhdr_amsu.head.start_sec = 12.5f;
  header_l1b_amsu.satheight = 705.5f;
  for (int32_t f = 0; f < AMSU_FOOTPRINTS; ++f) {
    // A fresh record clears the index and the height, which the loader must fill in: the index
    // from the position in the line, the height from the line header.
    footprint_l1b_amsu[f] = amsu_l1b_footprint{};
    footprint_l1b_amsu[f].Time = 1.0e8 + f;
    footprint_l1b_amsu[f].Latitude = 10.0 + f;
    footprint_l1b_amsu[f].Longitude = -20.0 - f;
  }
  // A scan other than 1 is reported but copied as scan 1.
  ASSERT_EQ(load_scan_set_structure_with_amsu(2), 0);
  // The summary position is that of the first footprint, 10 and -20, whereas record 29 below keeps
  // its own latitude of 10 + 29 = 39.
  EXPECT_EQ(scan_set_hdr.lat, 10.0f);
  EXPECT_EQ(scan_set_hdr.lon, -20.0f);
  EXPECT_EQ(scan_set_hdr.year, 2026);
  EXPECT_EQ(scan_set_hdr.sec, 12.5f);
  EXPECT_EQ(scan_set_data[29].amsu.Latitude, 39.0);
  EXPECT_EQ(scan_set_data[29].amsu.footprint_index, 29);
  EXPECT_EQ(scan_set_data[29].amsu.sat_height, 705.5f);
  EXPECT_EQ(granule_header.amsu.head.start_minute, 6);
}

TEST(ScanSetAssemblyDeathTest, ScanOutsideTheScanSetEndsTheRun) {
  // Valid scans are 1 to 3, so 0 and 4 are the nearest values outside on either side. Each call
  // runs in a child process, because the loader ends the program with status 1 instead of
  // returning an error.
  for (int32_t scan : {0, 4}) {
    EXPECT_EXIT(load_scan_set_structure_with_vesk(scan), ::testing::ExitedWithCode(1), "") << scan;
    EXPECT_EXIT(load_scan_set_structure_with_mhs(scan), ::testing::ExitedWithCode(1), "") << scan;
    EXPECT_EXIT(load_scan_set_structure_with_vis(scan), ::testing::ExitedWithCode(1), "") << scan;
  }
}

TEST(TimeDecomposition, LeapSecondsAndFractions) {
  leap_pcf p;
  // 181 days are 15638400 s, and the second starting there is the leap second, so July begins one
  // second later. 15638399.25 is 0.75 s before the leap second, hence 23:59:59.25 on 30 June.
  // 15638461.5 is 60.5 s after the start of July, hence 00:01:00.5. Dropping the leap second would
  // move both July cases by a full second.
  struct time_case {
    double tai;
    int y, mo, d, h, mi;
    double s;
  };
  // 1993-07-01 follows the leap second at the end of June 1993: TAI93 181 days + 1 s.
  for (const time_case c : {time_case{0.0, 1993, 1, 1, 0, 0, 0.0}, time_case{15638401.0, 1993, 7, 1, 0, 0, 0.0},
                            time_case{15638399.25, 1993, 6, 30, 23, 59, 59.25},
                            time_case{15638461.5, 1993, 7, 1, 0, 1, 0.5}}) {
    int32_t y, mo, d, h, mi;
    float s;
    // The outputs are uninitialised until the call succeeds, so a failure must stop the test
    // before they are compared.
    ASSERT_EQ(TAI2ymdhms(c.tai, &y, &mo, &d, &h, &mi, &s), 0) << c.tai;
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(mo, c.mo);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(h, c.h) << c.tai;
    EXPECT_EQ(mi, c.mi) << c.tai;
    EXPECT_NEAR(s, c.s, 1e-4) << c.tai;
  }
}

TEST(RunRange, CutToTheSwathsScanSets) {
  // The number of scan sets is cut to size - first + 1 when the request reaches beyond the swath.
  // First 10 in a swath of 45 leaves 45 - 10 + 1 = 36, whether 40 or 45 were asked for; first 5
  // with 10 requested fits and stays 10.
  struct range_case {
    int32_t first, process, size, expect;
  };
  for (const range_case c : {range_case{1, 45, 45, 45}, range_case{10, 40, 45, 36}, range_case{10, 45, 45, 36},
                             range_case{1, 45, 44, 44}, range_case{5, 10, 45, 10}, range_case{45, 45, 45, 1}}) {
    l2_run_state r;
    r.first_scan_set = c.first;
    r.process_size = c.process;
    l2_fix_range(r, c.size);
    EXPECT_EQ(r.process_size, c.expect) << c.first << " " << c.process << " " << c.size;
    // The end is exclusive: it is one past the last scan set to process, so the last one is end -
    // 1 and may equal the swath size but not exceed it.
    EXPECT_EQ(r.end_scan_set, c.first + c.expect);
    EXPECT_LE(r.end_scan_set - 1, c.size);
  }
}

TEST(LineCount, OnlyInstrumentsReadInTheScanSetTakePart) {
  leap_pcf p;
  // Entry k of both arrays belongs to the same instrument. A count matters only where the read
  // flag is set: 7 lines for an unread instrument neither change the result nor cause a message,
  // while 44 against 45 among instruments that were read is reported and still returns 45. With
  // nothing read the result is -1.
  struct count_case {
    int read[4];
    int lines[4];
    int expect;
    bool message;
  };
  for (const count_case c : {count_case{{1, 1, 1, 1}, {45, 45, 45, 45}, 45, false},
                             count_case{{1, 1, 1, 1}, {45, 44, 45, 45}, 45, true},
                             count_case{{1, 1, 0, 1}, {45, 45, 7, 45}, 45, false},    // stale HSB count
                             count_case{{0, 1, 1, 1}, {3, 40, 40, 40}, 40, false},    // no AMSU-A
                             count_case{{0, 0, 0, 0}, {45, 45, 45, 45}, -1, false}}) {
    l2_run_state r;
    for (int k = 0; k < 4; ++k) r.read_this_scan_set[k] = c.read[k], r.lines_in_file[k] = c.lines[k];
    // The log is shared by all cases and keeps growing, so only the text added by this call is
    // searched. Otherwise the message of the second case would be found again in the later ones.
    const std::string before = p.pcf.log();
    EXPECT_EQ(l2_line_count(r), c.expect);
    const std::string after = p.pcf.log().substr(before.size());
    EXPECT_EQ(after.find("lines in file") != std::string::npos, c.message) << after;
  }
}

TEST(GranuleValues, FpeCountSaturates) {
  // The counter is 16 bits wide. 32760 + 5 still fits, adding 100000 must stop at 32767 rather
  // than wrap to a negative count, and a further addition must leave it there.
  int16_t n = 32760;
  l2_add_fpe(n, 5);
  EXPECT_EQ(n, 32765);
  l2_add_fpe(n, 100000);
  EXPECT_EQ(n, 32767);
  l2_add_fpe(n, 1);
  EXPECT_EQ(n, 32767);
}

TEST(GranuleValues, MoonInViewCount) {
  // A count of -1 adds nothing. The expected values fit the AMSU-A count plus a third of the HSB
  // count rounded up, limited to 45: 20 and 9 give 20 + 3 = 23, 0 and 1 give 1, and 50 and 7 would
  // give 53 and are cut to 45.
  struct moon_case {
    int32_t amsu, hsb, expect;
  };
  for (const moon_case c : {moon_case{50, 7, 45}, moon_case{-1, 5, 2}, moon_case{10, -1, 10}, moon_case{-1, -1, 0},
                            moon_case{44, 3, 45}, moon_case{0, 1, 1}, moon_case{20, 9, 23}})
    EXPECT_EQ(l2_moon_count(c.amsu, c.hsb), c.expect) << c.amsu << " " << c.hsb;
}

TEST(GranuleValues, NoCountsMakeASuspectGranule) {
  // The whole header is reset because earlier tests leave values in this global. With a total of 0
  // the quality flag must still receive a definite text.
  granule_header = l2_granule_header{};
  l2_run_state r;
  l2_last_line_values(r);
  EXPECT_EQ(granule_header.l2.head.NumTotalData, 0);
  EXPECT_STREQ(granule_header.l2.head.AutomaticQAFlag, "Suspect");
}

// The cloud-cleared line: footprints without retrieval lose their radiances; the others are
// rounded to the noise unless full precision is asked for.
TEST(CloudClearedLine, BlankingAndRounding) {
  granule_header = l2_granule_header{};
  // The noise of a channel sets how coarsely its radiance is rounded, so every channel gets the
  // same 0.5 and a single tolerance serves below.
  for (float& nen : granule_header.vesk.NeN) nen = 0.5f;
  const float value = 87.654321f;
  // The pass number doubles as the full-precision switch: pass 0 rounds, pass 1 must keep the
  // value bit for bit.
  for (int pass = 0; pass < 2; ++pass) {
    l2_run_state r;
    r.full_precision = pass;
    // The staging changes the radiances in place, so both passes need freshly filled records;
    // without this, pass 1 would start from rounded and blanked values.
    for (int32_t i = 0; i < L2_FOOTPRINTS; ++i) {
      l2d_best[i] = level2_data{};
      l2d_best[i].retrieval_type = i == 3 ? 100 : 0;
      std::fill_n(scan_set_data[i].vesk_cc.radiances, VESK_CHANNELS, value);
      std::fill_n(scan_set_data[i].vesk_cc_err.radiances, VESK_CHANNELS, 0.125f);
    }
    l2_stage_line(r);
    // Type 100 marks a footprint without retrieval. Its radiances and their errors are blanked in
    // both passes; indexes 0 and 2377 are the two ends of the 2378 channels.
    EXPECT_EQ(scan_set_data[3].vesk_cc.radiances[0], L2_FILL);
    EXPECT_EQ(scan_set_data[3].vesk_cc_err.radiances[2377], L2_FILL);
    EXPECT_EQ(xheader_cc.retrieval_type[3], 100);
    const float kept = scan_set_data[4].vesk_cc.radiances[100];
    if (pass == 1) {
      EXPECT_EQ(kept, value);
    } else {
      EXPECT_NE(kept, value);
      // The tolerance is a quarter of the noise, 0.125, which is the largest error of rounding to
      // steps of half the noise. With steps of 0.25, 87.654321 would become 87.75, about 0.096
      // away.
      EXPECT_LE(std::fabs(kept - value), 0.5f / 4);
    }
  }
}

TEST(ProductTables, EveryNameIsPlacedAndTheTablesAreSound) {
  // The tables are usable only after this call has given the fields their places, so a failure
  // here ends the test.
  ASSERT_EQ(l2_product_tables(), 0);
  struct table_case {
    swath_descriptor* d;
    // Expected number of fields in classes 0, 1 and 2. Adding a field to a product or moving it to
    // another class means changing these numbers too.
    int classes[3];
  };
  for (const table_case c : {table_case{&sw2, {48, 13, 92}}, table_case{&sw2sup, {60, 13, 291}},
                             table_case{&swcc, {53, 37, 16}}}) {
    std::vector<std::string> problems;
    EXPECT_EQ(check_swath_tables(c.d, &problems), 0) << c.d->name << ": " << (problems.empty() ? "" : problems[0]);
    int counts[4] = {0, 0, 0, 0};
    // The field list has no length; an entry with a null name ends it.
    for (const swath_field_entry* f = c.d->fields; f->name; ++f) ++counts[f->field_class];
    for (int k = 0; k < 3; ++k) EXPECT_EQ(counts[k], c.classes[k]) << c.d->name << " class " << k;
  }
}

// Returns null for a name the table lacks, so callers must check the result before using it.
const swath_field_entry* field(swath_descriptor& d, const char* name) {
  for (const swath_field_entry* f = d.fields; f->name; ++f)
    if (std::strcmp(f->name, name) == 0) return f;
  return nullptr;
}

TEST(ProductTables, FieldsArePlacedByRule) {
  ASSERT_EQ(l2_product_tables(), 0);
  struct place_case {
    swath_descriptor* d;
    const char* name;
    const void* base;
    // Byte offset from the base, written as a literal so that a shifted record member is noticed.
    // The cloud-cleared radiances lie at 440 + 172944 + 2800 + 136 = 176320 bytes into a scan-set
    // record. An error field normally shares the offset of its value but uses the error record:
    // TAirStd and TAirStdErr are both at 1904. topog_err is an exception, being a member of l2d_io
    // itself.
    int32_t offset;
    int32_t type;
    // Null means that the field has no extra dimension, and size0 is then not compared.
    const char* dim0;
    int32_t size0;
  };
  for (const place_case c : {
           place_case{&sw2, "TAirStd", l2d_io, 1904, NT_FLOAT32, "StdPressureLev", 28},
           place_case{&sw2, "TAirStdErr", l2d_io_err, 1904, NT_FLOAT32, "StdPressureLev", 28},
           place_case{&sw2, "H2OMMRStd", l2d_io, 3628, NT_FLOAT32, "StdPressureLay", 28},
           place_case{&sw2, "olr_err", l2d_io_err, 10404, NT_FLOAT32, nullptr, 0},
           place_case{&sw2, "topog_err", l2d_io, 56, NT_FLOAT32, nullptr, 0},
           place_case{&sw2, "emisIRStd", l2d_io, 7584, NT_FLOAT32, "HingeSurf", 100},
           place_case{&sw2, "CldFrcStd", l2d_io, 9352, NT_FLOAT32, "VESKTrack", 3},
           place_case{&sw2sup, "TAirMWOnlyErr", l2d_io_err, 592, NT_FLOAT32, "StdPressureLev", 28},
           place_case{&sw2sup, "H2OCDSup", l2d_io, 2028, NT_FLOAT32, "XtraPressureLay", 100},
           place_case{&sw2sup, "TAirSup", l2d_io, 192, NT_FLOAT32, "XtraPressureLev", 100},
           place_case{&sw2sup, "CO_PPBV_Err", l2d_io_err, 7180, NT_FLOAT32, nullptr, 0},
           place_case{&sw2sup, "fin_tair_range", l2d_io, 16884, NT_CUSTOM_BASE + VT_PROF_RANGE_CHK, nullptr, 0},
           place_case{&sw2sup, "rhoVis", l2d_io, 11490, NT_INT8, "VESKTrack", 3},
           place_case{&sw2sup, "pressSupp", &granule_header.l2, 644, NT_FLOAT32, "XtraPressureLev", 100},
           place_case{&sw2sup, "MoonInViewMWCount", &granule_header.l2, 600, NT_INT32, nullptr, 0},
           place_case{&sw2, "num_scanlines", &scan_params, 8, NT_INT32, nullptr, 0},
           place_case{&sw2, "nadirTAI", &scan_set_hdr.hdr_l2, 32, NT_FLOAT64, nullptr, 0},
           place_case{&swcc, "nadirTAI", &scan_set_hdr.vesk_cc, 32, NT_FLOAT64, nullptr, 0},
           place_case{&swcc, "radiances", scan_set_data, 440 + 9 * 19216 + 10 * 280 + 136, NT_FLOAT32, "Channel",
                      2378},
           place_case{&swcc, "RetQAFlag", &xheader_cc, static_cast<int32_t>(offsetof(cc_xheader, RetQAFlag)),
                      NT_UINT16, "GeoXTrack", 30},
           place_case{&swcc, "NeN_L1B", &granule_header.vesk, static_cast<int32_t>(offsetof(vesk_granhdr, NeN)),
                      NT_FLOAT32, "Channel", 2378},
       }) {
    const swath_field_entry* f = field(*c.d, c.name);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->base, c.base) << c.name;
    EXPECT_EQ(f->offset, c.offset) << c.name;
    EXPECT_EQ(f->type, c.type) << c.name;
    if (c.dim0) {
      EXPECT_STREQ(f->extra_dims[0].dim_name, c.dim0) << c.name;
      EXPECT_EQ(f->extra_dims[0].dim_size, c.size0) << c.name;
    } else {
      EXPECT_EQ(f->extra_dims[0].dim_name, nullptr) << c.name;
    }
  }
}

}  // namespace

namespace {

// The granule values and line headers copied before the chain: normal mode copies the
// AMSU-A granule's values (its sun-glint count stands as copied), the infrared counts, and
// builds the line headers from the AMSU-A and infrared ones.
TEST(GranuleValues, CopiedFromTheLevel1BHeaders) {
  granule_header = l2_granule_header{};
  granule_header.amsu.head.num_glint_50km = 17;
  granule_header.amsu.head.NumLandSurface = 12;
  granule_header.amsu.head.start_orbit = 4711;
  granule_header.amsu.head.start_Time = 3.3e8;
  std::snprintf(granule_header.amsu.head.DayNightFlag, GRANHDR_TEXT, "%s", "Day");
  granule_header.vesk.PopCount = 5;
  granule_header.vesk.DCRCount = 2;
  scan_set_hdr.hdr_amsu = scanline_header{};
  // The two glint flags use different bits in different headers, so the expected 0x1 | 0x8 = 0x9
  // proves that the level-2 header combines them instead of copying one. The second flag sits on
  // the third infrared line, which shows that lines after the first take part.
  scan_set_hdr.hdr_amsu.glintgeoqa = 0x1;
  scan_set_hdr.hdr_amsu.satheight = 705.0f;
  for (int n = 0; n < 3; ++n) scan_set_hdr.hdr_vesk[n] = scanline_header{};
  scan_set_hdr.hdr_vesk[2].glintgeoqa = 0x8;
  // Only the middle infrared line gets a nadir time, so finding it in the cloud-cleared header
  // shows which line that header is built from.
  scan_set_hdr.hdr_vesk[1].nadirTAI = 3.3e8 + 10.0;
  for (int golfball = 0; golfball < 2; ++golfball) {
    l2_run_state r;
    r.load_golfball = golfball;
    // Cleared for each mode; otherwise the counts copied in the first pass would remain and hide
    // that the second mode leaves them at zero.
    granule_header.l2 = level2_granhdr{};
    l2_granule_fields(r);
    const granhdr_common& g = granule_header.l2.head;
    EXPECT_EQ(g.num_glint_50km, golfball ? 0 : 17);
    EXPECT_EQ(g.NumLandSurface, golfball ? 0 : 12);
    EXPECT_EQ(g.start_Time, golfball ? 0.0 : 3.3e8);
    EXPECT_EQ(granule_header.l2.PopCount, golfball ? 0 : 5);
    EXPECT_EQ(granule_header.l2.DCRCount, golfball ? 0 : 2);
    EXPECT_EQ(g.start_orbit, 4711);   // both modes
    EXPECT_STREQ(g.DayNightFlag, "Day");
    EXPECT_STREQ(g.processing_level, "Level2");
    EXPECT_STREQ(g.instrument, "VESK");
    EXPECT_EQ(scan_set_hdr.hdr_l2.glintgeoqa, 0x9);
    EXPECT_EQ(scan_set_hdr.hdr_l2.satheight, 705.0f);
    EXPECT_EQ(scan_set_hdr.vesk_cc.nadirTAI, 3.3e8 + 10.0);
  }
}

}  // namespace
