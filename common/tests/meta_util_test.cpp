// Inventory metadata pieces: the FNV-1 hash, time texts, message texts, block names of input
// metadata, the PSA setters and gatherers, the bounds operations and the local granule
// identifier.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "l1a_tables.h"
#include "met_bounds.h"
#include "metadata.h"
#include "pge.h"
#include "pgs_met.h"
#include "pgs_td.h"
#include "test_log.h"
#include "test_pcf.h"
#include "status_codes.h"

namespace {

// A configuration with the product-specific attributes only.
const char* const kPsaMcf = R"(GROUP = INVENTORYMETADATA
  GROUP = ADDITIONALATTRIBUTES
    OBJECT = ADDITIONALATTRIBUTESCONTAINER
      CLASS = "M"
      Data_Location = "NONE"
      OBJECT = ADDITIONALATTRIBUTENAME
        CLASS = "M"
        Data_Location = "PGE"
        TYPE = "STRING"
        NUM_VAL = 1
      END_OBJECT = ADDITIONALATTRIBUTENAME
      GROUP = INFORMATIONCONTENT
        CLASS = "M"
        OBJECT = PARAMETERVALUE
          CLASS = "M"
          Data_Location = "PGE"
          TYPE = "STRING"
          NUM_VAL = 2048
        END_OBJECT = PARAMETERVALUE
      END_GROUP = INFORMATIONCONTENT
    END_OBJECT = ADDITIONALATTRIBUTESCONTAINER
  END_GROUP = ADDITIONALATTRIBUTES
END_GROUP = INVENTORYMETADATA
END
)";

// SetUp only fills the configuration table; a test adds its own input files and then calls
// pcf.install(). A test that needs the metadata handles opens them itself with PGS_MET_Init, after
// the install.
class MetaUtil : public ::testing::Test {
 protected:
  void SetUp() override {
    // The print level is a global that some tests raise to 2, so it is put back both here and in
    // TearDown. Otherwise the counts of logged notes would depend on the order of the tests.
    print_LevelEXEC = 0;
    metadata_reset();
    pgs_met_reset();
    pcf.file("SUPPORT INPUT FILES", 10301, "leap-seconds.list", 1, SOURCE_DIR "/data");
    pcf.write_text("psa.mcf", kPsaMcf);
    pcf.support_input(19000, "psa.mcf");
  }
  void TearDown() override {
    PGS_MET_Remove();
    print_LevelEXEC = 0;
  }
  // The values of the PSA of that name set in the open metadata (empty when absent).
  std::vector<std::string> psa(const char* name) {
    // Numbers start at 1 and the search ends at the first one that is not set, so it relies on the
    // setters numbering without gaps. A gap would hide every later attribute from this lookup.
    for (int n = 1; n < 500; ++n) {
      char attr[64], text[128];
      std::snprintf(attr, sizeof attr, "AdditionalAttributeName.%d", n);
      PGSt_MET_Out t = pgs_met_out_text(text, sizeof text);
      if (PGS_MET_GetSetAttr(handles[PGSd_MET_INVENTORY], attr, &t) != PGS_S_SUCCESS) break;
      if (std::strcmp(text, name) != 0) continue;
      std::snprintf(attr, sizeof attr, "ParameterValue.%d", n);
      // One flat block of 2048 slots of 128 characters, as many slots as NUM_VAL allows in the
      // configuration. Value k starts at offset k * 128, and a text longer than a slot has to be
      // read another way, as the "Long" attribute is.
      std::vector<char> bufs(2048 * 128);
      PGSt_MET_Out v = pgs_met_out_texts(bufs.data(), 2048, 128);
      if (PGS_MET_GetSetAttr(handles[PGSd_MET_INVENTORY], attr, &v) != PGS_S_SUCCESS) return {};
      std::vector<std::string> r;
      for (int k = 0; k < v.found; ++k) r.emplace_back(&bufs[k * 128]);
      return r;
    }
    return {};
  }
  test_pcf pcf;
  PGSt_MET_all_handles handles{};
};

// The hash multiplies first and then XORs the byte. For "a" the start value times the FNV prime
// gives 0x050c5d1f, and XOR with 0x61 gives 0x050c5d7e. Swapping the two steps would give FNV-1a
// and other results.
TEST_F(MetaUtil, Fnv1HashOfThePublishedVectors) {
  EXPECT_EQ(fnv1_hash(""), 0x811c9dc5u);
  EXPECT_EQ(fnv1_hash("a"), 0x050c5d7eu);
  EXPECT_EQ(fnv1_hash("foobar"), 0x31f0b262u);
}

// The expected texts need the leap-second list, hence the install before the conversions.
// 1993-01-01 to 2002-01-01 is 3287 days, or 283996800 s, and the 5 leap seconds between them make
// 283996805.
TEST_F(MetaUtil, TaiToDateTimeIsUtcWithLeapSecondsAndGuardsItsRange) {
  pcf.install();
  double t2002 = 0.0, leap = 0.0, t2003 = 0.0;
  ASSERT_EQ(PGS_TD_UTCtoTAI("2002-01-01T00:00:00.000000Z", &t2002), PGS_S_SUCCESS);
  // The base is the last ordinary second of 2005, so adding 1.5 s lands in the middle of second 60
  // and not in 2006.
  ASSERT_EQ(PGS_TD_UTCtoTAI("2005-12-31T23:59:59.000000Z", &leap), PGS_S_SUCCESS);
  ASSERT_EQ(PGS_TD_UTCtoTAI("2003-06-15T09:25:52.000000Z", &t2003), PGS_S_SUCCESS);
  struct {
    double tai;
    const char* date;
    const char* time;
    int warnings;
  } cases[] = {
      {0.0, "1993-01-01", "00:00:00.000000Z", 0},
      {283996805.0, "2002-01-01", "00:00:00.000000Z", 0},   // 32 s of TAI-UTC less the 1993 value 27
      {t2002 + 3723.25, "2002-01-01", "01:02:03.250000Z", 0},
      {leap + 1.5, "2005-12-31", "23:59:60.500000Z", 0},     // inside the leap second
      // Microseconds cut toward zero, never rounded up (nor into the next second).
      {t2003 + 0.5846228, "2003-06-15", "09:25:52.584622Z", 0},
      {t2003 + 0.9999996, "2003-06-15", "09:25:52.999999Z", 0},
      {leap + 1.9999997, "2005-12-31", "23:59:60.999999Z", 0},
      {-1.0, "1993-01-01", "00:00:00.000000Z", 2},
      {1421637248.0, "1993-01-01", "00:00:00.000000Z", 2},
  };
  for (const auto& c : cases) {
    char time[MET_TIME_TEXT_LEN], date[MET_DATE_TEXT_LEN];
    // The log grows over the whole loop, so the warnings of one case are the difference from the
    // count taken before its call. A time out of range gives two warnings over both codes and the
    // text of the 1993 epoch.
    const int before = count_code(pcf.log(), MET_TAI_RANGE) + count_code(pcf.log(), MET_TAI_LIMIT);
    tai_to_DateTime(c.tai, time, date, 7120);
    EXPECT_STREQ(date, c.date) << c.tai;
    EXPECT_STREQ(time, c.time) << c.tai;
    EXPECT_EQ(count_code(pcf.log(), MET_TAI_RANGE) + count_code(pcf.log(), MET_TAI_LIMIT) - before, c.warnings) << c.tai;
  }
  // The log quotes the highest accepted time; the last case lies one second above it and is
  // refused.
  EXPECT_NE(pcf.log().find("1421637247"), std::string::npos);
}

// The tag is two digits of year, three of day of year and two each of hour, minute and second: 2 +
// 3 + 2 + 2 + 2 = 11. For example, 12:34:56 on 6 September 2002 is 02249123456, the form the
// granule identifiers below end with.
TEST_F(MetaUtil, ProcessingTimeTagIsTheLocalTimeInElevenDigits) {
  pcf.install();
  // The clock is read on both sides of the call because the second may turn between them; the tag
  // may match either reading.
  const time_t before = std::time(nullptr);
  char tag[PROCESSING_TIME_TAG_LEN];
  ProcessingTimeTag(tag);
  const time_t after = std::time(nullptr);
  ASSERT_EQ(std::strlen(tag), 11u);
  char want1[16], want2[16];
  struct tm a {}, b {};
  localtime_r(&before, &a);
  localtime_r(&after, &b);
  // The C library's own two-digit year, the tag's form.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-y2k"
  std::strftime(want1, sizeof want1, "%y%j%H%M%S", &a);
  std::strftime(want2, sizeof want2, "%y%j%H%M%S", &b);
#pragma GCC diagnostic pop
  EXPECT_TRUE(std::strcmp(tag, want1) == 0 || std::strcmp(tag, want2) == 0) << tag;
}

// An unknown code still leaves a printable text in the buffer, so a caller can log it without
// looking at the status. The status and the log entry are what tell the two outcomes apart.
TEST_F(MetaUtil, MessageTextOfAnUnknownCodeIsReplaced) {
  pcf.install();
  char text[PGS_SMF_MAX_MSGBUF_SIZE];
  EXPECT_EQ(safe_GetMsgByCode(MET_SET_FAILED, text), PGS_S_SUCCESS);
  EXPECT_NE(std::string(text).find("setting attribute"), std::string::npos);
  EXPECT_NE(safe_GetMsgByCode(81948170, text), PGS_S_SUCCESS);
  EXPECT_STREQ(text, "(message unknown)");
  EXPECT_NE(pcf.log().find("Undefined code"), std::string::npos);
}

// The last extension of the attribute file name decides: ".met" at the very end selects
// "coremetadata.0", and anything else, even ".met" followed by ".xml", selects "coremetadata".
TEST_F(MetaUtil, BlockNameFollowsTheAttributeFileName) {
  struct {
    const char* attr;
    const char* block;
  } cases[] = {{"granule.met", "coremetadata.0"},
               {"granule.hdf.met", "coremetadata.0"},
               {"granule.meta", "coremetadata"},
               {"granule.met.xml", "coremetadata"},
               {"nodot", "coremetadata"}};
  int lid = 5000;
  for (const auto& c : cases) pcf.file("PRODUCT INPUT FILES", lid++, "f.hdf", 1, "", "", c.attr);
  pcf.file("PRODUCT INPUT FILES", 5100, "f.hdf", 1);   // no attribute file
  pcf.install();
  // The identifiers were handed out in table order from 5000, so the second loop must start there
  // again to meet the same cases.
  lid = 5000;
  for (const auto& c : cases) {
    const char* block = nullptr;
    get_hdfattrname(lid++, 1, &block, 0);
    ASSERT_NE(block, nullptr) << c.attr;
    EXPECT_STREQ(block, c.block) << c.attr;
  }
  // A non-null start value makes the null check below prove that the call cleared the pointer
  // itself.
  const char* block = "x";
  get_hdfattrname(5100, 1, &block, 1);   // quiet: a note only at print level 2
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(count_code(pcf.log(), MET_NO_ATTR_TEXT) + count_code(pcf.log(), MET_NO_ATTR_TEXT_NOTE), 0);
  // At level 2 a quiet call logs the note code. The call after it, not quiet, logs the other code,
  // so the count of each must be exactly 1.
  print_LevelEXEC = 2;
  get_hdfattrname(5100, 1, &block, 1);
  EXPECT_EQ(count_code(pcf.log(), MET_NO_ATTR_TEXT_NOTE), 1);
  get_hdfattrname(5100, 1, &block, 0);
  EXPECT_EQ(count_code(pcf.log(), MET_NO_ATTR_TEXT), 1);
  // Without a block name nothing is read, and the failure is reported.
  char text[MET_READ_TEXT_LEN];
  PGSt_MET_Out o = pgs_met_out_text(text, sizeof text);
  EXPECT_EQ(safe_PGS_MET_GetPCAttr(5100, 1, nullptr, "ShortName", &o, 0), -1);
  EXPECT_EQ(count_code(pcf.log(), MET_GETPCATTR_FAILED), 1);
  // With the last argument 1 the same failure ends the process with status 1 instead of returning
  // -1. The death test runs it in a child process so that the test program itself goes on.
  EXPECT_EXIT(safe_PGS_MET_GetPCAttr(5100, 1, nullptr, "ShortName", &o, 1), ::testing::ExitedWithCode(1), "");
}

// The setters share one counter: each attribute that is set raises n by one and takes the new
// value as its suffix. The order of the calls therefore fixes the names, and "Long", the sixth, is
// read back as ParameterValue.6.
TEST_F(MetaUtil, PsaSettersNumberTheirAttributesAndFormatTheirValues) {
  pcf.install();
  ASSERT_EQ(PGS_MET_Init(19000, handles), PGS_S_SUCCESS);
  PGSt_MET_handle inv = handles[PGSd_MET_INVENTORY];
  int32_t n = 0;
  SetIntPSA("AnInt", -7, &n, inv, 1);
  SetFloatPSA("AFloat", 2.345, &n, inv, 1);
  // Both limits belong to the range, so 233 is kept in 0 to 233. A value outside is still set, but
  // as -1, and it uses up a number like the others.
  SetIntPSAifWithin("Inside", 233, 0, 233, &n, inv, 1);
  SetIntPSAifWithin("JustAbove", 234, 0, 233, &n, inv, 1);
  SetIntPSAifWithin("JustBelow", -1181, -1180, 180, &n, inv, 1);
  // The 3000 characters are cut to 2047, which with the ending NUL fill 2048. The text is read
  // back through a larger buffer because the slots of psa() hold 128.
  const std::string long_text(3000, 'q');
  SetStringPSA("Long", long_text.c_str(), &n, inv, 1);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(psa("AnInt"), std::vector<std::string>{"-7"});
  EXPECT_EQ(psa("AFloat"), std::vector<std::string>{"2.35"});
  EXPECT_EQ(psa("Inside"), std::vector<std::string>{"233"});
  EXPECT_EQ(psa("JustAbove"), std::vector<std::string>{"-1"});
  EXPECT_EQ(psa("JustBelow"), std::vector<std::string>{"-1"});
  char attr[4096];
  PGSt_MET_Out t = pgs_met_out_text(attr, sizeof attr);
  ASSERT_EQ(PGS_MET_GetSetAttr(inv, "ParameterValue.6", &t), PGS_S_SUCCESS);
  EXPECT_EQ(std::strlen(attr), 2047u);

  // Gathering from a bounds record: distinct values in walking order, -1 skipped.
  met_bounds b{};
  init_met_bounds(&b);
  // Starting at 99 shows that the gatherer sets the count itself, also when the table holds
  // nothing but -1.
  int32_t count = 99;
  SetIntPSAValArray(b.edf_packet1, &count);
  EXPECT_EQ(count, 0);
  // A count of zero sets no attribute and uses no number, so n stays 6 and the numbering keeps no
  // gap.
  SetArrayPSA("Empty", count, &n, inv, 1);
  EXPECT_EQ(n, 6);
  // The walk goes along each row before the next: 12, then 5, then the second 12, which is
  // dropped, then 0. Zero is a real value and is kept; only -1 means an empty cell.
  b.edf_packet1[0][2] = 12;
  b.edf_packet1[3][0] = 5;
  b.edf_packet1[3][1] = 12;
  b.edf_packet1[44][2] = 0;
  SetIntPSAValArray(b.edf_packet1, &count);
  ASSERT_EQ(count, 3);
  // SetArrayPSA receives a count but no values, so it uses those left by the last gathering call.
  // Another gathering between the two calls would replace them.
  SetArrayPSA("Formats", count, &n, inv, 1);
  EXPECT_EQ(psa("Formats"), (std::vector<std::string>{"12", "5", "0"}));
  std::strcpy(b.edf_mode_name[1][1], "Operate");
  std::strcpy(b.edf_mode_name[2][0], "Standby");
  std::strcpy(b.edf_mode_name[9][2], "Operate");
  // Strings follow the same rule: unset names are skipped and the second "Operate" is dropped,
  // leaving two values in the order they were met.
  SetStringPSAValArray(b.edf_mode_name, &count);
  ASSERT_EQ(count, 2);
  SetArrayPSA("Modes", count, &n, inv, 1);
  EXPECT_EQ(psa("Modes"), (std::vector<std::string>{"Operate", "Standby"}));
  EXPECT_EQ(n, 8);
}

// The record starts zeroed, without an explicit init call, and the first update must prepare it.
// Going from 170 to -170 widens the box by 20 degrees eastward across the date line, not by 340
// westward, so west_lon may be greater than east_lon.
TEST_F(MetaUtil, BoundsAcrossTheDateLineAndRejectedFootprints) {
  pcf.install();
  met_bounds b{};
  update_met_bounds(&b, 10.0, 170.0, 1000.0);
  update_met_bounds(&b, 11.0, -170.0, 1001.0);
  EXPECT_FLOAT_EQ(b.west_lon, 170.0f);
  EXPECT_FLOAT_EQ(b.east_lon, -170.0f);
  // 175 already lies between 170 and -170 on the eastward way, so neither edge moves.
  update_met_bounds(&b, 12.0, 175.0, 1002.0);
  EXPECT_FLOAT_EQ(b.west_lon, 170.0f);
  EXPECT_FLOAT_EQ(b.east_lon, -170.0f);
  // 200 is wrapped to -160, which lies 10 degrees beyond the east edge, so that edge moves and the
  // west one stays.
  update_met_bounds(&b, 13.0, 200.0, 1003.0);
  EXPECT_FLOAT_EQ(b.west_lon, 170.0f);
  EXPECT_FLOAT_EQ(b.east_lon, -160.0f);
  // Latitude 14 of the rejected position must not reach north_lat, which stays at 13. Position and
  // time are counted apart: 4 good, 1 bad, 5 times.
  update_met_bounds(&b, 14.0, 0.005, 1004.0);   // position rejected, time counted
  EXPECT_EQ(b.num_positions, 4);
  EXPECT_EQ(b.num_bad_positions, 1);
  EXPECT_EQ(b.num_times, 5);
  EXPECT_FLOAT_EQ(b.south_lat, 10.0f);
  EXPECT_FLOAT_EQ(b.north_lat, 13.0f);

  met_bounds s{};
  set_met_bounds(&s, -1.5, 2.5, -3.5, 4.5);
  EXPECT_EQ(s.init_marker, MET_BOUNDS_INIT_MARKER);
  EXPECT_EQ(s.num_positions, 1);
  EXPECT_FLOAT_EQ(s.west_lon, -3.5f);
  // Setting the four edges also prepares the rest of the record, so its format tables hold -1 for
  // "none" and not 0, which would be taken for a format.
  EXPECT_EQ(s.edf_packet2[7][1], -1);
}

// The metadata text holds the north and west edges only. The two missing edges each log a failed
// read and fall back to the limits of the globe, and the result still counts as one position.
TEST_F(MetaUtil, BoundsCopiedFromAnInputsMetadata) {
  pcf.write_text("truth.met", R"(GROUP = INVENTORYMETADATA
  GROUP = BOUNDINGRECTANGLE
    OBJECT = NORTHBOUNDINGCOORDINATE
      NUM_VAL = 1
      VALUE = 45.5
    END_OBJECT = NORTHBOUNDINGCOORDINATE
    OBJECT = WESTBOUNDINGCOORDINATE
      NUM_VAL = 1
      VALUE = -120.25
    END_OBJECT = WESTBOUNDINGCOORDINATE
  END_GROUP = BOUNDINGRECTANGLE
END_GROUP = INVENTORYMETADATA
END
)");
  pcf.file("PRODUCT INPUT FILES", 6400, "truth.txt", 1, "", "", "truth.met");
  pcf.file("PRODUCT INPUT FILES", 6401, "other.txt", 1);
  pcf.install();
  print_LevelEXEC = 2;
  met_bounds b{};
  copy_met_bounds(&b, 6400, 1);
  EXPECT_FLOAT_EQ(b.north_lat, 45.5f);
  EXPECT_FLOAT_EQ(b.west_lon, -120.25f);
  EXPECT_FLOAT_EQ(b.south_lat, -90.0f);   // not stored: the defaults
  EXPECT_FLOAT_EQ(b.east_lon, 180.0f);
  EXPECT_EQ(b.num_positions, 1);
  EXPECT_EQ(count_code(pcf.log(), MET_GETPCATTR_FAILED), 2);
  met_bounds c{};
  copy_met_bounds(&c, 6401, 1);   // no attribute text: unchanged
  EXPECT_EQ(c.num_positions, 0);
  // The record was zeroed before the call, so this 90 comes from its preparation. South starts at
  // the north end so that the first real latitude can lower it.
  EXPECT_FLOAT_EQ(c.south_lat, 90.0f);
  EXPECT_EQ(count_code(pcf.log(), MET_NO_ATTR_TEXT), 1);
}

TEST_F(MetaUtil, EngineeringFormatsGoToTheFiveInfraredAndVisProducts) {
  pcf.install();
  swath_descriptor* five[] = {&sw1avesk, &sw1aveskcal, &sw1aveskqa, &sw1avis, &sw1aviscal};
  // Clearing the marker makes the first registration prepare these global records afresh, so
  // nothing left by earlier work can show up in the tables.
  for (swath_descriptor* d : five) d->bounds.init_marker = 0;
  sw1aamsu.bounds.init_marker = 0;
  // With the fourth argument 1 the format goes to the packet table alone; with 0 it goes to the
  // unprocessed table as well. Format 17 therefore leaves unprocessed_edf1 at -1, while 33 appears
  // in both tables of packet 2.
  register_EDF(4, 2, 1, 1, 17, "Operate");
  // A null mode name leaves the stored one alone, which is why "Operate" is still expected at
  // [4][2].
  register_EDF(4, 2, 2, 0, 33, nullptr);
  // The name of 80 characters is stored cut to 50.
  const std::string long_name(80, 'm');
  register_EDF(44, 0, 1, 0, 9, long_name.c_str());
  register_EDF(45, 0, 1, 1, 9, nullptr);   // outside: logged, ignored
  for (swath_descriptor* d : five) {
    const met_bounds& b = d->bounds;
    EXPECT_EQ(b.edf_packet1[4][2], 17) << d->name;
    EXPECT_EQ(b.unprocessed_edf1[4][2], -1) << d->name;
    EXPECT_EQ(b.edf_packet2[4][2], 33) << d->name;
    EXPECT_EQ(b.unprocessed_edf2[4][2], 33) << d->name;
    EXPECT_STREQ(b.edf_mode_name[4][2], "Operate") << d->name;
    EXPECT_EQ(b.unprocessed_edf1[44][0], 9) << d->name;
    EXPECT_EQ(std::strlen(b.edf_mode_name[44][0]), 50u) << d->name;
    EXPECT_EQ(b.edf_packet1[0][0], -1) << d->name;
  }
  // The marker of a product outside the five must still be unset, which shows that registration
  // did not even prepare its record.
  EXPECT_NE(sw1aamsu.bounds.init_marker, MET_BOUNDS_INIT_MARKER);
  EXPECT_EQ(count_code(pcf.log(), MET_EDF_INDEX), 1);
  for (swath_descriptor* d : five) d->bounds.init_marker = 0;
}

// The date comes from the header, and the part text is the stretch between the date and the
// version. A single blank as level, variant or matchup source means that the piece is left out
// together with its dot.
TEST_F(MetaUtil, LocalGranuleIdentifiers) {
  pcf.install();
  granhdr_common h{};
  h.start_year = 2002;
  h.start_month = 9;
  h.start_day = 6;
  h.granule_number = 7;
  std::strcpy(h.node_type, "Descending");
  struct {
    int32_t product;
    const char* short_name;
    const char* matchup_level;
    const char* variant;
    const char* local_version;
    const char* facility;
    int32_t granule;
    const char* lgid;
    const char* part;
  } cases[] = {
      {7211, "VQZ1BVSK", "L1B", " ", "Unspecified", "G", 7,
       "VESK.2002.09.06.007.L1B.VESK_Rad.v4.0.9.101.G02249123456.hdf", "007.L1B.VESK_Rad"},
      {7264, "VQZBAMUD", "L1B", " ", "Unspecified", "G", 7,
       "VESK.2002.09.06.D.L1B.Browse_AMSU.v4.0.9.101.G02249123456.hdf", "D.L1B.Browse_AMSU"},
      // A local version is shown except for facilities A and G, and always when it is "HSB".
      {7120, "VQZ1AAMU", "L1A", " ", "Test3", "A", 7,
       "VESK.2002.09.06.007.L1A.AMSU.v4.0.9.101.A02249123456.hdf", "007.L1A.AMSU"},
      {7120, "VQZ1AAMU", "L1A", " ", "Test3", "X", 7,
       "VESK.2002.09.06.007.L1A.AMSU.v4.0.9.101.Test3.X02249123456.hdf", "007.L1A.AMSU"},
      {7120, "VQZ1AAMU", "L1A", " ", "HSB", "G", 7,
       "VESK.2002.09.06.007.L1A.AMSU.v4.0.9.101.HSB.G02249123456.hdf", "007.L1A.AMSU"},
      {7340, "VQZX3RSD", "L3", "008", "Unspecified", "G", 7,
       "VESK.2002.09.06.L3.RetStd008.v4.0.9.101.G02249123456.hdf", "L3.RetStd008"},
      {7401, "VQZX2MAT", "L1BMW", " ", "Unspecified", "G", 12,
       "VESK.2002.09.06.T12Z.L1BMW.Match_RaObs.C.v4.0.9.101.G02249123456.hdf", "T12Z.L1BMW.Match_RaObs.C"},
      {7413, "VQZX2LSY", "L2", "rA", "Unspecified", "G", 6,
       "VESK.2002.09.06.T06Z.Loc_Synop_rA.C.v4.0.9.101.G02249123456.txt", "T06Z.Loc_Synop_rA.C"},
      {6400, "PREPQCH", "L2", " ", "Unspecified", "G", 7, "VESK.2002.09.06.Tr_RaObs.C", "Tr_RaObs.C"},
  };
  for (const auto& c : cases) {
    // The row decides how the granule number appears: 7 becomes "007" in a granule product, 12
    // becomes "T12Z" in a matchup, and the daily product 7340 omits it. Browse product 7264 shows
    // "D", the first letter of the node type, in its place.
    h.granule_number = c.granule;
    char lgid[MET_TEXT_LEN], part[MET_TEXT_LEN];
    BuildLGID(lgid, part, &h, find_lgid_row(c.product), c.short_name, c.matchup_level, c.variant,
              c.product == 7401 || c.product == 7413 || c.product == 6400 ? "C" : " ", "4.0.9.101", c.local_version,
              c.facility, "02249123456");
    EXPECT_STREQ(lgid, c.lgid) << c.product;
    EXPECT_STREQ(part, c.part) << c.product;
  }
  // A matchup ShortName that the table does not know: 14 errors and ".Unknown".
  char lgid[MET_TEXT_LEN], part[MET_TEXT_LEN];
  // The unknown name replaces only the middle part. The date, the "C", the version and the ".txt"
  // ending are still written, so the result remains a complete file name.
  BuildLGID(lgid, part, &h, find_lgid_row(7402), "VQZX2XYZ", "L2", " ", "C", "4.0.9.101", "Unspecified", "G",
            "02249123456");
  EXPECT_STREQ(lgid, "VESK.2002.09.06.Unknown.C.v4.0.9.101.G02249123456.txt");
  EXPECT_EQ(count_code(pcf.log(), MET_UNKNOWN_SHORTNAME) + count_code(pcf.log(), MET_KNOWN_SHORTNAME), 14);
}

TEST_F(MetaUtil, RegistryRowsAreThoseOfTheProductList) {
  // Row order, the shared rows and the input lists' ends.
  const int32_t order[] = {7111, 7113, 7120, 7121, 7122, 7123, 7130, 7140, 7210, 7250, 7211, 7212,
                           7252, 7213, 7251, 7253, 7261, 7264, 7262, 7265, 7263, 7266, 7500, 7501,
                           7300, 7301, 7302, 7303, 7320, 7323, 7321, 7324, 7401, 7411, 7412, 7350,
                           7402, 7413, 7414, 6400, 7340, 7341, 7343, 7345, 7347};
  // The table above must have an entry for each registry row, in registry order; a row added to
  // the registry needs its number here at the same position.
  for (int i = 0; i < LGID_TYPE_ROWS; ++i) EXPECT_EQ(lgid_type[i].product_lid, order[i]) << i;
  auto inputs = [](int32_t lid) {
    std::vector<int32_t> v;
    // An input list ends at its first 0, so that value cannot serve as an input. The lookup result
    // is used unchecked here, so the helper must be given product numbers that exist.
    for (const int32_t* p = find_lgid_row(lid)->inputs; *p; ++p) v.push_back(*p);
    return v;
  };
  EXPECT_EQ(inputs(7111).size(), 25u);
  EXPECT_EQ(inputs(7120).size(), 24u);
  EXPECT_EQ(inputs(7122), (std::vector<int32_t>{342, 9342, 4001, 4006, 4007, 4008, 4009, 4010, 10501, 10502}));
  EXPECT_EQ(inputs(7300).size(), 80u);
  EXPECT_EQ(inputs(7300).back(), 2068);
  EXPECT_EQ(inputs(7350).size(), 69u);
  EXPECT_EQ(inputs(7350).front(), 6400);
  EXPECT_EQ(inputs(7350).back(), 7401);
  EXPECT_TRUE(inputs(6400).empty());
  EXPECT_STREQ(find_lgid_row(7302)->param_names[15], "Rain Rate");
  // Product 7302 has 16 names, at indexes 0 to 15, and an empty text follows them. Product 7347
  // fills index 16 as well.
  EXPECT_STREQ(find_lgid_row(7302)->param_names[16], "");
  EXPECT_STREQ(find_lgid_row(7347)->param_names[16], "Geopotential Height of Surface");
  EXPECT_STREQ(find_lgid_row(6400)->extension, "");
  // An unlisted product gives a null pointer, which a caller has to test before it reads the row.
  EXPECT_EQ(find_lgid_row(7999), nullptr);
}

}  // namespace
