// Metadata layer: configuration read, attributes set and read back, ODL written into HDF4
// attributes or text files, and read back by our reader and by pyhdf.
#include <gtest/gtest.h>
#include <mfhdf.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "pgs_met.h"
#include "test_pcf.h"
#include "test_python.h"

namespace {

// Mixes the kinds of attribute the tests need: values given here (Data_Location "MCF") and values
// set by the caller ("PGE"), plain objects and CLASS "M" ones that are addressed with an instance
// suffix such as ".1". Tests depend on its limits: NUM_VAL 4 makes five orbit numbers one too
// many, and NUM_VAL 2200 accepts 2200 input pointers but not 2201. It has no archive group, so the
// archive handle stays empty.
const char* const kMcf = R"(/* test configuration */
GROUP = INVENTORYMETADATA
  GROUPTYPE = MASTERGROUP
  GROUP = DATAGRANULE
    OBJECT = LOCALGRANULEID
      Data_Location = "PGE"
      Mandatory = "TRUE"
      NUM_VAL = 1
      TYPE = "STRING"
    END_OBJECT = LOCALGRANULEID
    OBJECT = DAYNIGHTFLAG
      Data_Location = "PGE"
      Mandatory = "FALSE"
      NUM_VAL = 1
      TYPE = "STRING"
    END_OBJECT = DAYNIGHTFLAG
  END_GROUP = DATAGRANULE
  GROUP = COLLECTIONDESCRIPTIONCLASS
    OBJECT = SHORTNAME
      Data_Location = "MCF"
      Value = "VQZTEST1"
      TYPE = "STRING"
      NUM_VAL = 1
      Mandatory = "TRUE"
    END_OBJECT = SHORTNAME
    OBJECT = VERSIONID
      Data_Location = "MCF"
      Value = 3
      TYPE = "INTEGER"
      NUM_VAL = 1
      Mandatory = "TRUE"
    END_OBJECT = VERSIONID
  END_GROUP = COLLECTIONDESCRIPTIONCLASS
  GROUP = BOUNDINGRECTANGLE
    OBJECT = WESTBOUNDINGCOORDINATE
      Data_Location = "PGE"
      TYPE = "DOUBLE"
      NUM_VAL = 1
      Mandatory = "TRUE"
    END_OBJECT = WESTBOUNDINGCOORDINATE
    OBJECT = ORBITNUMBERS
      Data_Location = "PGE"
      TYPE = "INTEGER"
      NUM_VAL = 4
      Mandatory = "FALSE"
    END_OBJECT = ORBITNUMBERS
  END_GROUP = BOUNDINGRECTANGLE
  GROUP = INPUTGRANULE
    OBJECT = INPUTPOINTER
      Data_Location = "PGE"
      TYPE = "STRING"
      NUM_VAL = 2200
      Mandatory = "FALSE"
    END_OBJECT = INPUTPOINTER
  END_GROUP = INPUTGRANULE
  GROUP = ORBITCALCULATEDSPATIALDOMAIN
    OBJECT = ORBITCALCULATEDSPATIALDOMAINCONTAINER
      CLASS = "M"
      Data_Location = "NONE"
      Mandatory = "FALSE"
      OBJECT = STARTORBITNUMBER
        CLASS = "M"
        Data_Location = "PGE"
        TYPE = "INTEGER"
        NUM_VAL = 1
        Mandatory = "FALSE"
      END_OBJECT = STARTORBITNUMBER
      OBJECT = EQUATORCROSSINGDATE
        CLASS = "M"
        Data_Location = "PGE"
        TYPE = "DATE"
        NUM_VAL = 1
        Mandatory = "FALSE"
      END_OBJECT = EQUATORCROSSINGDATE
    END_OBJECT = ORBITCALCULATEDSPATIALDOMAINCONTAINER
  END_GROUP = ORBITCALCULATEDSPATIALDOMAIN
  GROUP = ADDITIONALATTRIBUTES
    OBJECT = ADDITIONALATTRIBUTESCONTAINER
      CLASS = "M"
      Data_Location = "NONE"
      Mandatory = "FALSE"
      OBJECT = ADDITIONALATTRIBUTENAME
        CLASS = "M"
        Data_Location = "PGE"
        TYPE = "STRING"
        NUM_VAL = 1
        Mandatory = "FALSE"
      END_OBJECT = ADDITIONALATTRIBUTENAME
      GROUP = INFORMATIONCONTENT
        CLASS = "M"
        OBJECT = PARAMETERVALUE
          CLASS = "M"
          Data_Location = "PGE"
          TYPE = "STRING"
          NUM_VAL = 2048
          Mandatory = "FALSE"
        END_OBJECT = PARAMETERVALUE
      END_GROUP = INFORMATIONCONTENT
    END_OBJECT = ADDITIONALATTRIBUTESCONTAINER
  END_GROUP = ADDITIONALATTRIBUTES
END_GROUP = INVENTORYMETADATA
END
)";

// Identifiers above this one are used too: the eight broken configurations take 18000 to 18007,
// 18099 is listed without a file, and 18199 must stay unlisted.
constexpr int kMcfLid = 17999;
// The next identifier, 8000, must stay unlisted: a read through it is expected to give
// PGSMET_E_NO_FILE.
constexpr int kProductLid = 7999;

// Has pyhdf read the block in a separate process, as a check that does not rest on our own reader.
// Each argument is put in single quotes for the shell, so no path, block or name may contain a
// single quote.
std::string python_read(const std::string& file, const std::string& block, const std::vector<std::string>& names) {
  std::string cmd = "/usr/bin/python3 " SOURCE_DIR "/common/tests/meta_odl_read.py '" + file + "' '" + block + "'";
  for (const std::string& n : names) cmd += " '" + n + "'";
  // Error output is merged in, so a Python traceback shows up in the failure messages that print
  // this text.
  return run_command(cmd + " 2>&1");
}

// "value NAME N" followed by N "= v" lines, per name.
std::map<std::string, std::vector<std::string>> python_values(const std::string& out) {
  // Lines of other kinds, such as the "part" lines, are passed over. The count N on a "value" line
  // is not compared with the values that follow; tests compare the lists themselves.
  std::map<std::string, std::vector<std::string>> r;
  std::string current;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t e = out.find('\n', pos);
    // A last line without a newline runs to the end of the text; pos then becomes size + 1 and the
    // loop ends.
    if (e == std::string::npos) e = out.size();
    const std::string line = out.substr(pos, e - pos);
    pos = e + 1;
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    if (line.rfind("value ", 0) == 0) {
      // The name lies between the prefix and the last space: in "value NumFpe 1" that space is at
      // 12, so 12 - 6 = 6 characters from position 6 give "NumFpe".
      current = line.substr(6, line.rfind(' ') - 6);
      // Looking the name up creates its entry, so a name reported with no values is present with
      // an empty list.
      r[current];
    } else if (line.rfind("= ", 0) == 0) {
      r[current].push_back(line.substr(2));
    }
  }
  return r;
}

// Gives each test its own process control file and handles. The order matters: SetUp registers the
// configuration, the test adds its own files, install() puts the list in force, and only then does
// PGS_MET_Init fill the handles that write_product and the setters use.
class MetLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The metadata lives in the library, not in the fixture, so what an earlier test left must be
    // dropped before this one starts.
    pgs_met_reset();
    pcf.write_text("test.mcf", kMcf);
    pcf.support_input(kMcfLid, "test.mcf");
  }
  // One test has already released the metadata by the time this runs, so a second release must do
  // no harm; its status is not checked.
  void TearDown() override { PGS_MET_Remove(); }

  std::string install() { return pcf.install(); }

  // Creates an empty HDF4 file at path and writes the inventory group into `block`.
  pgs_status write_product(const std::string& path, const char* block = "coremetadata") {
    // The checks here are EXPECT, not ASSERT: an ASSERT macro returns without a value, which a
    // function returning a status does not allow.
    const int32 sd = SDstart(path.c_str(), DFACC_CREATE);
    EXPECT_NE(sd, FAIL);
    const pgs_status s = PGS_MET_Write(handles[PGSd_MET_INVENTORY], block, sd);
    // The file must be closed before any reader opens it, since HDF4 may write the attributes out
    // only at SDend. The write status was saved first so that closing cannot hide it.
    EXPECT_NE(SDend(sd), FAIL);
    return s;
  }

  // On failure the returned text is "<status N>", so a plain comparison with the expected text
  // fails and shows the status at once. Tests that expect a failure pass `status` and ignore the
  // text. The buffer suits short values only, up to 255 characters.
  std::string get_text(int lid, const char* name, const char* block = "coremetadata", pgs_status* status = nullptr) {
    char buf[256] = {};
    PGSt_MET_Out out = pgs_met_out_text(buf, sizeof buf);
    const pgs_status s = PGS_MET_GetPCAttr(lid, 1, block, name, &out);
    if (status) *status = s;
    return s == PGS_S_SUCCESS ? std::string(buf) : std::string("<status ") + std::to_string(s) + ">";
  }

  test_pcf pcf;
  // Zero-filled, so each handle is an empty string until PGS_MET_Init succeeds.
  PGSt_MET_all_handles handles{};
};

TEST_F(MetLayer, SetAndGetBackWithTheRulesOfTheConfiguration) {
  install();
  ASSERT_EQ(PGS_MET_Init(kMcfLid, handles), PGS_S_SUCCESS);
  EXPECT_NE(std::string(handles[PGSd_MET_INVENTORY]).find("INVENTORYMETADATA"), std::string::npos);
  EXPECT_STREQ(handles[PGSd_MET_ARCHIVE], "");
  PGSt_MET_handle inv = handles[PGSd_MET_INVENTORY];

  // Values the configuration itself gives, found whatever the case of the name.
  char text[64];
  // This output stays tied to `text` for the whole test; each later successful read through it
  // overwrites the previous text.
  PGSt_MET_Out t = pgs_met_out_text(text, sizeof text);
  ASSERT_EQ(PGS_MET_GetSetAttr(inv, "ShortName", &t), PGS_S_SUCCESS);
  EXPECT_STREQ(text, "VQZTEST1");
  int32_t version = 0;
  PGSt_MET_Out vi = pgs_met_out_int(&version);
  ASSERT_EQ(PGS_MET_GetSetAttr(inv, "versionid", &vi), PGS_S_SUCCESS);
  EXPECT_EQ(version, 3);

  // Text goes in as an array of pointers ended by a null, even for a single value; numbers go in
  // by address.
  const char* lgid[] = {"VESK.2002.09.01.001", nullptr};
  EXPECT_EQ(PGS_MET_SetAttr(inv, "LocalGranuleID", lgid), PGS_S_SUCCESS);
  // The float widened to double has no short decimal form, so the exact comparison below would
  // show any rounding on the way through.
  const double west = -170.3f;
  EXPECT_EQ(PGS_MET_SetAttr(inv, "WestBoundingCoordinate", &west), PGS_S_SUCCESS);
  const int32_t orbits[3] = {7, -8, 9};
  EXPECT_EQ(PGS_MET_SetMultiAttr(inv, "OrbitNumbers", 3, orbits), PGS_S_SUCCESS);
  const int32_t start_orbit = 1234;
  // This object has CLASS "M" in the configuration, so the name must carry an instance number; the
  // table below shows the bare name and instance 0 refused.
  EXPECT_EQ(PGS_MET_SetAttr(inv, "StartOrbitNumber.1", &start_orbit), PGS_S_SUCCESS);

  ASSERT_EQ(PGS_MET_GetSetAttr(inv, "LOCALGRANULEID", &t), PGS_S_SUCCESS);
  EXPECT_STREQ(text, "VESK.2002.09.01.001");
  double d = 0;
  PGSt_MET_Out dv = pgs_met_out_double(&d);
  ASSERT_EQ(PGS_MET_GetSetAttr(inv, "WestBoundingCoordinate", &dv), PGS_S_SUCCESS);
  EXPECT_EQ(d, west);
  int32_t got[4] = {};
  PGSt_MET_Out gv = pgs_met_out_int(got, 4);
  ASSERT_EQ(PGS_MET_GetSetAttr(inv, "OrbitNumbers", &gv), PGS_S_SUCCESS);
  // There is room for four values but three were set, so this is the number delivered, not the
  // capacity.
  EXPECT_EQ(gv.found, 3);
  EXPECT_EQ(got[1], -8);

  // The rules: each case gives its status and stores nothing.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int32_t five[5] = {1, 2, 3, 4, 5};
  // A list holding only its terminator has no values and gives PGSMET_E_NUM_VAL, unlike a null
  // pointer, which gives PGSMET_E_ARGS.
  const char* empty_list[] = {nullptr};
  // The calls run in order while the table is being filled, so every status is already taken when
  // the loop compares them.
  struct {
    const char* what;
    pgs_status got;
    pgs_status want;
  } cases[] = {
      {"unknown attribute", PGS_MET_SetAttr(inv, "NoSuchThing", &start_orbit), PGSMET_E_NO_ATTR},
      {"numbered without instance", PGS_MET_SetAttr(inv, "StartOrbitNumber", &start_orbit), PGSMET_E_BAD_INSTANCE},
      {"plain with instance", PGS_MET_SetAttr(inv, "LocalGranuleID.2", lgid), PGSMET_E_BAD_INSTANCE},
      {"instance 0", PGS_MET_SetAttr(inv, "StartOrbitNumber.0", &start_orbit), PGSMET_E_BAD_INSTANCE},
      {"more values than NUM_VAL", PGS_MET_SetMultiAttr(inv, "OrbitNumbers", 5, five), PGSMET_E_NUM_VAL},
      {"no text", PGS_MET_SetAttr(inv, "DayNightFlag", empty_list), PGSMET_E_NUM_VAL},
      {"value from the configuration", PGS_MET_SetAttr(inv, "ShortName", lgid), PGSMET_E_NOT_SETTABLE},
      {"not a number", PGS_MET_SetAttr(inv, "WestBoundingCoordinate", &nan), PGSMET_E_BAD_VALUE},
      {"null value", PGS_MET_SetAttr(inv, "DayNightFlag", nullptr), PGSMET_E_ARGS},
      {"bad handle", PGS_MET_SetAttr("INVENTORYMETADATA#0", "DayNightFlag", lgid), PGSMET_E_BAD_HANDLE},
      {"never set", PGS_MET_GetSetAttr(inv, "DayNightFlag", &t), PGSMET_E_NOT_SET},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // The NaN was refused after a good value had been set; reading again shows that the good value
  // is still the stored one.
  ASSERT_EQ(PGS_MET_GetSetAttr(inv, "WestBoundingCoordinate", &dv), PGS_S_SUCCESS);
  EXPECT_EQ(d, west);

  // Released metadata: every handle is stale.
  EXPECT_EQ(PGS_MET_Remove(), PGS_S_SUCCESS);
  // The handle text itself is unchanged; it is refused because the metadata it named has been
  // released.
  EXPECT_EQ(PGS_MET_GetSetAttr(inv, "ShortName", &t), PGSMET_E_BAD_HANDLE);
  EXPECT_NE(pcf.log().find("NoSuchThing"), std::string::npos);
}

TEST_F(MetLayer, WrittenIntoHdfAndReadBackByUsAndByPyhdf) {
  const std::string product = pcf.path("product.hdf");
  // The same file is reached in two ways: by path when it is created and when pyhdf opens it, and
  // by this identifier when our reader looks it up.
  pcf.output(kProductLid, "product.hdf");
  install();
  ASSERT_EQ(PGS_MET_Init(kMcfLid, handles), PGS_S_SUCCESS);
  PGSt_MET_handle inv = handles[PGSd_MET_INVENTORY];
  const char* lgid[] = {"VESK.2002.09.01.001.L1A.AMSU", nullptr};
  ASSERT_EQ(PGS_MET_SetAttr(inv, "LocalGranuleID", lgid), PGS_S_SUCCESS);
  // The quotes and the backslash have a meaning of their own inside a quoted text, so both readers
  // must give them back exactly as set.
  const char* quoted[] = {"say \"when\" \\ back", nullptr};
  ASSERT_EQ(PGS_MET_SetAttr(inv, "DayNightFlag", quoted), PGS_S_SUCCESS);
  const double west = -170.3f;   // a float widened: needs all 17 digits
  ASSERT_EQ(PGS_MET_SetAttr(inv, "WestBoundingCoordinate", &west), PGS_S_SUCCESS);
  const int32_t orbit = 2041;
  ASSERT_EQ(PGS_MET_SetAttr(inv, "StartOrbitNumber.1", &orbit), PGS_S_SUCCESS);
  // A name and its values belong together through the instance number: "NumFpe" is instance 1, so
  // reading the attribute "numfpe" below gives ParameterValue.1, "0".
  const char* psa_names[][2] = {{"NumFpe", nullptr}, {"EngDataFormatPacket1", nullptr}};
  const char* psa1[] = {"0", nullptr};
  // ParameterValue is of type STRING, so the numbers are stored as texts; the integer read below
  // converts them back to 5, 17 and -3.
  const char* psa2[] = {"5", "17", "-3", nullptr};
  ASSERT_EQ(PGS_MET_SetAttr(inv, "AdditionalAttributeName.1", psa_names[0]), PGS_S_SUCCESS);
  ASSERT_EQ(PGS_MET_SetAttr(inv, "ParameterValue.1", psa1), PGS_S_SUCCESS);
  ASSERT_EQ(PGS_MET_SetAttr(inv, "AdditionalAttributeName.2", psa_names[1]), PGS_S_SUCCESS);
  ASSERT_EQ(PGS_MET_SetAttr(inv, "ParameterValue.2", psa2), PGS_S_SUCCESS);
  ASSERT_EQ(write_product(product), PGS_S_SUCCESS);

  // Our reader: by name (any case), by instance, by PSA name, in every kind.
  EXPECT_EQ(get_text(kProductLid, "LOCALGRANULEID"), "VESK.2002.09.01.001.L1A.AMSU");
  EXPECT_EQ(get_text(kProductLid, "DayNightFlag"), "say \"when\" \\ back");
  EXPECT_EQ(get_text(kProductLid, "ShortName"), "VQZTEST1");
  EXPECT_EQ(get_text(kProductLid, "AdditionalAttributeName.2"), "EngDataFormatPacket1");
  EXPECT_EQ(get_text(kProductLid, "numfpe"), "0");
  double d = 0;
  PGSt_MET_Out dv = pgs_met_out_double(&d);
  ASSERT_EQ(PGS_MET_GetPCAttr(kProductLid, 1, "coremetadata", "WestBoundingCoordinate", &dv), PGS_S_SUCCESS);
  EXPECT_EQ(d, west);
  int32_t ints[4] = {};
  PGSt_MET_Out iv = pgs_met_out_int(ints, 4);
  ASSERT_EQ(PGS_MET_GetPCAttr(kProductLid, 1, "coremetadata", "EngDataFormatPacket1", &iv), PGS_S_SUCCESS);
  EXPECT_EQ(iv.found, 3);
  EXPECT_EQ(ints[0], 5);
  EXPECT_EQ(ints[2], -3);
  // The name with ".0" also finds the block, although the file holds it as plain "coremetadata",
  // as the pyhdf check below shows.
  ASSERT_EQ(PGS_MET_GetPCAttr(kProductLid, 1, "coremetadata.0", "StartOrbitNumber.1", &iv), PGS_S_SUCCESS);
  EXPECT_EQ(ints[0], 2041);
  pgs_status s = 0;
  // Only instance 1 was set, so instance 2 counts as not stored. The next two reads separate a
  // file without the block from an identifier without a file.
  get_text(kProductLid, "StartOrbitNumber.2", "coremetadata", &s);
  EXPECT_EQ(s, PGSMET_E_NOT_STORED);
  get_text(kProductLid, "ShortName", "archivemetadata", &s);
  EXPECT_EQ(s, PGSMET_E_NO_BLOCK);
  get_text(kProductLid + 1, "ShortName", "coremetadata", &s);
  EXPECT_EQ(s, PGSMET_E_NO_FILE);
  // An attribute never set is not written at all.
  get_text(kProductLid, "InputPointer", "coremetadata", &s);
  EXPECT_EQ(s, PGSMET_E_NOT_STORED);

  // pyhdf sees one attribute "coremetadata" with the same values.
  const std::string out = python_read(product, "coremetadata",
                                      {"LocalGranuleID", "DayNightFlag", "WestBoundingCoordinate", "StartOrbitNumber.1",
                                       "NumFpe", "EngDataFormatPacket1", "ShortName", "VersionID"});
  // The trailing space matters: it matches only the unsuffixed name, not a split part such as
  // "coremetadata.0".
  EXPECT_NE(out.find("part coremetadata "), std::string::npos) << out;
  auto v = python_values(out);
  EXPECT_EQ(v["LocalGranuleID"], std::vector<std::string>{"VESK.2002.09.01.001.L1A.AMSU"}) << out;
  EXPECT_EQ(v["DayNightFlag"], std::vector<std::string>{"say \"when\" \\ back"}) << out;
  ASSERT_EQ(v["WestBoundingCoordinate"].size(), 1u) << out;
  // The digits may be written in any form, but they must parse to exactly the double that was set.
  EXPECT_EQ(std::strtod(v["WestBoundingCoordinate"][0].c_str(), nullptr), west);
  EXPECT_EQ(v["StartOrbitNumber.1"], std::vector<std::string>{"2041"});
  EXPECT_EQ(v["NumFpe"], std::vector<std::string>{"0"});
  // The extra parentheses keep the commas inside the braces from being taken as separators of
  // macro arguments.
  EXPECT_EQ(v["EngDataFormatPacket1"], (std::vector<std::string>{"5", "17", "-3"}));
  EXPECT_EQ(v["ShortName"], std::vector<std::string>{"VQZTEST1"});
  EXPECT_EQ(v["VersionID"], std::vector<std::string>{"3"});
}

// Each reference is 70 characters long, so 2200 of them make 154,000 characters. At 65,535 per
// attribute that needs at least three parts, even before quotes and separators.
TEST_F(MetLayer, LongMetadataIsSplitAcrossAttributesAndJoinedBack) {
  const std::string product = pcf.path("long.hdf");
  pcf.output(kProductLid, "long.hdf");
  install();
  ASSERT_EQ(PGS_MET_Init(kMcfLid, handles), PGS_S_SUCCESS);
  PGSt_MET_handle inv = handles[PGSd_MET_INVENTORY];
  std::vector<std::string> refs;
  std::vector<const char*> ptrs;
  for (int k = 0; k < 2200; ++k) {
    char ur[256];
    std::snprintf(ur, sizeof ur, "UR:test:input-granule-reference-with-some-length:VQZTEST1.003:%08d", k);
    refs.push_back(ur);
  }
  // Pointers are collected only once `refs` is complete, because adding to the vector could
  // invalidate those taken earlier.
  for (const std::string& r : refs) ptrs.push_back(r.c_str());
  ptrs.push_back(nullptr);
  ASSERT_EQ(PGS_MET_SetAttr(inv, "InputPointer", ptrs.data()), PGS_S_SUCCESS);
  // Now 2201 values, one above NUM_VAL. The refusal must leave the 2200 already stored untouched,
  // since they are what is written next.
  ptrs.insert(ptrs.begin(), "one too many");
  EXPECT_EQ(PGS_MET_SetAttr(inv, "InputPointer", ptrs.data()), PGSMET_E_NUM_VAL);
  ASSERT_EQ(write_product(product), PGS_S_SUCCESS);

  // pyhdf: several parts, none above the HDF4 limit, joined into the 2200 references.
  const std::string out = python_read(product, "coremetadata", {"InputPointer"});
  int parts = 0;
  size_t pos = 0;
  while ((pos = out.find("part coremetadata.", pos)) != std::string::npos) {
    // pos + 5 is where the name starts, after "part "; the first space after it stands before the
    // part's size, which stol reads.
    const size_t sp = out.find(' ', pos + 5);
    EXPECT_LE(std::stol(out.substr(sp + 1)), 65535) << out.substr(pos, 40);
    ++parts;
    // Steps past the start of this match, or the next search would find the same part again.
    ++pos;
  }
  EXPECT_GE(parts, 3);
  // A split block has suffixed names only, with no plain "coremetadata" beside them.
  EXPECT_EQ(out.find("part coremetadata "), std::string::npos);
  EXPECT_EQ(python_values(out)["InputPointer"], refs);

  // Our reader, under either block name.
  for (const char* block : {"coremetadata", "coremetadata.0"}) {
    // 2300 slots of 128 bytes: each holds a 70-character reference with its terminator, and the
    // 100 spare slots make a count of exactly 2200 meaningful.
    std::vector<char> bufs(2300 * 128);
    PGSt_MET_Out o = pgs_met_out_texts(bufs.data(), 2300, 128);
    ASSERT_EQ(PGS_MET_GetPCAttr(kProductLid, 1, block, "InputPointer", &o), PGS_S_SUCCESS) << block;
    ASSERT_EQ(o.found, 2200);
    for (int k = 0; k < 2200; ++k) ASSERT_EQ(std::string(&bufs[k * 128]), refs[k]) << k;
  }
}

TEST_F(MetLayer, MetAttributeFileIsReadInPlaceOfTheHdfAttribute) {
  // The text form goes to an output file; a version listing it as its ".met" attribute file
  // is read from there, whatever its HDF attribute holds.
  pcf.output(7001, "granule.hdf.met");
  // The last argument names the attribute file. The next entry ends in ".meta" rather than ".met",
  // so its HDF attribute is the one read.
  pcf.file("PRODUCT INPUT FILES", 7002, "granule.hdf", 1, "", "", "granule.hdf.met");
  pcf.file("PRODUCT INPUT FILES", 7003, "other.hdf", 1, "", "", "other.hdf.meta");
  install();
  ASSERT_EQ(PGS_MET_Init(kMcfLid, handles), PGS_S_SUCCESS);
  const char* from_met[] = {"from the met file", nullptr};
  ASSERT_EQ(PGS_MET_SetAttr(handles[PGSd_MET_INVENTORY], "LocalGranuleID", from_met), PGS_S_SUCCESS);
  ASSERT_EQ(PGS_MET_Write(handles[PGSd_MET_INVENTORY], nullptr, 7001), PGS_S_SUCCESS);
  const char* from_hdf[] = {"from the hdf attribute", nullptr};
  // The value is changed between writing the text file and writing the HDF files, so the text read
  // back tells which source was used.
  ASSERT_EQ(PGS_MET_SetAttr(handles[PGSd_MET_INVENTORY], "LocalGranuleID", from_hdf), PGS_S_SUCCESS);
  ASSERT_EQ(write_product(pcf.path("granule.hdf")), PGS_S_SUCCESS);
  ASSERT_EQ(write_product(pcf.path("other.hdf")), PGS_S_SUCCESS);

  EXPECT_EQ(get_text(7002, "LocalGranuleID", "coremetadata.0"), "from the met file");
  EXPECT_EQ(get_text(7003, "LocalGranuleID", "coremetadata"), "from the hdf attribute");
  // A missing ".met" file is a missing file, never a silent fall-back.
  pgs_status s = 0;
  // granule.hdf still holds a readable value, so a fall-back to it would succeed and be noticed
  // here.
  std::remove(pcf.path("granule.hdf.met").c_str());
  pgs_met_reset();
  get_text(7002, "LocalGranuleID", "coremetadata.0", &s);
  EXPECT_EQ(s, PGSMET_E_NO_FILE);
}

TEST_F(MetLayer, ReadsIntoTheCallersBuffersAreBounded) {
  pcf.output(kProductLid, "product.hdf");
  install();
  ASSERT_EQ(PGS_MET_Init(kMcfLid, handles), PGS_S_SUCCESS);
  PGSt_MET_handle inv = handles[PGSd_MET_INVENTORY];
  const std::string long_text(300, 'x');
  const char* lgid[] = {long_text.c_str(), nullptr};
  ASSERT_EQ(PGS_MET_SetAttr(inv, "LocalGranuleID", lgid), PGS_S_SUCCESS);
  const char* psa_name[] = {"Mixed", nullptr};
  const char* psa[] = {"12", "1.5", "abc", nullptr};
  ASSERT_EQ(PGS_MET_SetAttr(inv, "AdditionalAttributeName.1", psa_name), PGS_S_SUCCESS);
  ASSERT_EQ(PGS_MET_SetAttr(inv, "ParameterValue.1", psa), PGS_S_SUCCESS);
  const double west = 12.0;
  ASSERT_EQ(PGS_MET_SetAttr(inv, "WestBoundingCoordinate", &west), PGS_S_SUCCESS);
  ASSERT_EQ(write_product(pcf.path("product.hdf")), PGS_S_SUCCESS);

  // A 100-character buffer receives 99 characters and a terminator, and nothing beyond.
  char buf[101];
  // The library is told of 100 bytes out of 101; the last one keeps its '#' unless the read runs
  // past the end.
  std::memset(buf, '#', sizeof buf);
  PGSt_MET_Out t = pgs_met_out_text(buf, 100);
  ASSERT_EQ(PGS_MET_GetPCAttr(kProductLid, 1, "coremetadata", "LocalGranuleID", &t), PGS_S_SUCCESS);
  EXPECT_EQ(std::strlen(buf), 99u);
  EXPECT_EQ(buf[100], '#');
  // Two slots for three values: two delivered.
  char two[2][8];
  PGSt_MET_Out tt = pgs_met_out_texts(&two[0][0], 2, 8);
  ASSERT_EQ(PGS_MET_GetPCAttr(kProductLid, 1, "coremetadata", "Mixed", &tt), PGS_S_SUCCESS);
  EXPECT_EQ(tt.found, 2);
  EXPECT_STREQ(two[1], "1.5");
  // Kinds: a whole double reads as an integer; a text or a fraction does not.
  int32_t i = 0;
  PGSt_MET_Out iv = pgs_met_out_int(&i);
  EXPECT_EQ(PGS_MET_GetPCAttr(kProductLid, 1, "coremetadata", "WestBoundingCoordinate", &iv), PGS_S_SUCCESS);
  EXPECT_EQ(i, 12);
  int32_t three[3];
  PGSt_MET_Out i3 = pgs_met_out_int(three, 3);
  EXPECT_EQ(PGS_MET_GetPCAttr(kProductLid, 1, "coremetadata", "Mixed", &i3), PGSMET_E_TYPE);
  // "12" converts and "1.5" does not, so the count stops at the values delivered before the
  // failure.
  EXPECT_EQ(i3.found, 1);
  PGSt_MET_Out bad{PGSd_MET_TEXT, buf, 1, 0, 0};
  EXPECT_EQ(PGS_MET_GetPCAttr(kProductLid, 1, "coremetadata", "Mixed", &bad), PGSMET_E_ARGS);
  EXPECT_NE(pcf.log().find("175105"), std::string::npos);
}

// The constant must be the exact edge: one character more has to be refused. The expected text
// spells out 65535, so a changed constant fails here too.
TEST_F(MetLayer, SplitLimitIsTheLargestAttributePyhdfWrites) {
  install();
  // The shell argument is in single quotes, so the Python code uses double quotes only. The path
  // becomes part of a "%" format string and must hold no percent sign.
  const std::string script = "/usr/bin/python3 -c '\n"
                             "from pyhdf.SD import SD, SDC\n"
                             "for n in (" + std::to_string(PGSd_MET_HDF_ATTR_MAX) + ", " +
                             std::to_string(PGSd_MET_HDF_ATTR_MAX + 1) + "):\n"
                             "  f = SD(\"" + pcf.path("limit") + "%d.hdf\" % n, SDC.WRITE | SDC.CREATE)\n"
                             "  try:\n"
                             "    f.attr(\"coremetadata\").set(SDC.CHAR8, \"x\" * n); print(n, \"written\")\n"
                             "  except Exception:\n"
                             "    print(n, \"refused\")\n"
                             "  f.end()\n'";
  EXPECT_EQ(run_command(script + " 2>&1"), "65535 written\n65536 refused\n");
}

// Each case must give its own status and leave an empty handle. The oversized text is otherwise
// well formed, so only its size can be the reason for refusing it.
TEST_F(MetLayer, BrokenConfigurationsAreRefused) {
  struct {
    const char* what;
    std::string text;
    pgs_status want;
  } cases[] = {
      {"group not closed", "GROUP = INVENTORYMETADATA\n OBJECT = A\n END_OBJECT = A\nEND\n", PGSMET_E_ODL_SYNTAX},
      {"wrong closing name", "GROUP = INVENTORYMETADATA\nEND_GROUP = OTHER\nEND\n", PGSMET_E_ODL_SYNTAX},
      {"unterminated text", "GROUP = INVENTORYMETADATA\n A = \"abc\nEND_GROUP\nEND\n", PGSMET_E_ODL_SYNTAX},
      {"no inventory group", "GROUP = ARCHIVEDMETADATA\nEND_GROUP = ARCHIVEDMETADATA\nEND\n", PGSMET_E_NO_INVENTORY},
      {"unknown type",
       "GROUP = INVENTORYMETADATA\nOBJECT = A\nTYPE = \"COMPLEX\"\nEND_OBJECT = A\nEND_GROUP = INVENTORYMETADATA\n",
       PGSMET_E_BAD_VALUE},
      {"MCF value of the wrong type",
       "GROUP = INVENTORYMETADATA\nOBJECT = A\nTYPE = \"INTEGER\"\nData_Location = \"MCF\"\nValue = \"x\"\n"
       "END_OBJECT = A\nEND_GROUP = INVENTORYMETADATA\n",
       PGSMET_E_BAD_VALUE},
      // Lists nested a hundred thousand deep: refused, not a stack overflow.
      {"lists nested too deep",
       "GROUP = INVENTORYMETADATA\nA = " + std::string(100000, '(') + "1" + std::string(100000, ')') +
           "\nEND_GROUP = INVENTORYMETADATA\nEND\n",
       PGSMET_E_ODL_SYNTAX},
      // A configuration file is read whole only up to 16 MiB.
      {"larger than 16 MiB",
       "GROUP = INVENTORYMETADATA\n/* " + std::string(17 << 20, 'x') + " */\nEND_GROUP = INVENTORYMETADATA\nEND\n",
       PGSMET_E_MCF_OPEN},
  };
  // Ties case k to its file and identifier: case 0 is bad0.mcf under 18000. The second loop counts
  // again from 0 in the same order.
  int k = 0;
  for (const auto& c : cases) {
    const std::string name = "bad" + std::to_string(k) + ".mcf";
    pcf.write_text(name, c.text);
    pcf.support_input(kMcfLid + 1 + k, name);
    ++k;
  }
  // Listed here but never written, while the identifier at +200 is not listed at all; both must
  // give the same status.
  pcf.support_input(kMcfLid + 100, "missing.mcf");
  install();
  k = 0;
  for (const auto& c : cases) {
    // Puts text in the handle first, so the check after the call shows that a failed PGS_MET_Init
    // clears it.
    std::strcpy(handles[PGSd_MET_INVENTORY], "stale");
    EXPECT_EQ(PGS_MET_Init(kMcfLid + 1 + k, handles), c.want) << c.what;
    EXPECT_STREQ(handles[PGSd_MET_INVENTORY], "") << c.what;
    ++k;
  }
  EXPECT_EQ(PGS_MET_Init(kMcfLid + 100, handles), PGSMET_E_MCF_OPEN);
  EXPECT_EQ(PGS_MET_Init(kMcfLid + 200, handles), PGSMET_E_MCF_OPEN);
  EXPECT_NE(pcf.log().find("END_GROUP = OTHER closes INVENTORYMETADATA"), std::string::npos);
  EXPECT_NE(pcf.log().find("lists nested too deep"), std::string::npos);
  // 16777216 is 16 * 1024 * 1024; the test text has 17 << 20 = 17,825,792 filler characters,
  // safely above it.
  EXPECT_NE(pcf.log().find("is larger than 16777216 bytes"), std::string::npos);
}

}  // namespace
