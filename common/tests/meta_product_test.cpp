// Inventory metadata of whole products: written by the swath writer on the last line and
// read back by pyhdf and by our reader; the per-product rules; the shipped configuration
// files; the version of a file valid at a time.
#include <gtest/gtest.h>
#include <mfhdf.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "build_info.h"
#include "file_lookup.h"
#include "granhdr.h"
#include "l1a_records.h"
#include "met_steps.h"
#include "metadata.h"
#include "pge.h"
#include "pgs_met.h"
#include "pgs_td.h"
#include "swath_io.h"
#include "swath_test_product.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_python.h"
#include "status_codes.h"

namespace {

// Fixed in place of a real run's tag so that results can be compared as whole texts: it comes back
// as VESKRunTag and after ".G" in LocalGranuleID.
constexpr const char* kTag = "02244120000";

// pyhdf's view of the metadata: part lengths and values by name, in the order asked.
struct py_view {
  std::vector<std::pair<std::string, long>> parts;
  std::vector<std::pair<std::string, std::vector<std::string>>> values;
  std::vector<std::string> missing;
  std::vector<std::string> get(const std::string& name) const {
    for (const auto& v : values)
      if (v.first == name) return v.second;
    // A marker and not an empty list, so that an absent parameter cannot be mistaken for one
    // stored without values, and a failed comparison shows which it was.
    return {"<missing>"};
  }
};

// The script answers in lines: "part NAME LENGTH", "value NAME COUNT" followed by a "= TEXT" line
// per value, and "missing NAME". Lines of another form fail the test, so the script and this
// parser must change together.
py_view pyhdf_read(const std::string& file, const std::vector<std::string>& names) {
  std::string cmd = "/usr/bin/python3 " SOURCE_DIR "/common/tests/meta_odl_read.py '" + file + "' coremetadata";
  for (const std::string& n : names) cmd += " '" + n + "'";
  // Standard error is merged in so that a Python traceback arrives as unexpected lines and is
  // reported by the last branch below, instead of looking like a file without metadata.
  const std::string out = run_command(cmd + " 2>&1");
  py_view v;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t e = out.find('\n', pos);
    // The last line may lack its newline and then runs to the end of the output.
    if (e == std::string::npos) e = out.size();
    const std::string line = out.substr(pos, e - pos);
    pos = e + 1;
    if (line.rfind("part ", 0) == 0) {
      // The length is split off at the last space: in "part coremetadata 812" the name starts at 5
      // and the number after the space at 17.
      const size_t sp = line.rfind(' ');
      v.parts.emplace_back(line.substr(5, sp - 5), std::stol(line.substr(sp + 1)));
    } else if (line.rfind("value ", 0) == 0) {
      // The text after the last space is dropped, since the values are gathered from the "= "
      // lines that follow. Such a line with no value line before it falls through to the failure
      // branch.
      v.values.emplace_back(line.substr(6, line.rfind(' ') - 6), std::vector<std::string>{});
    } else if (line.rfind("= ", 0) == 0 && !v.values.empty()) {
      v.values.back().second.push_back(line.substr(2));
    } else if (line.rfind("missing ", 0) == 0) {
      v.missing.push_back(line.substr(8));
    } else if (!line.empty()) {
      ADD_FAILURE() << "pyhdf reader: " << line;
    }
  }
  return v;
}

// Our reader's values of one parameter of version 1 of `lid`, as texts.
std::vector<std::string> our_read(int32_t lid, const std::string& name, const char* block = "coremetadata") {
  // One buffer serves all calls, which is sound because the values are copied into strings before
  // returning. Its 2300 slots leave room above the 2200 input references that a product can list.
  static std::vector<char> bufs(2300 * MET_TEXT_LEN);
  PGSt_MET_Out o = pgs_met_out_texts(bufs.data(), 2300, MET_TEXT_LEN);
  const pgs_status s = PGS_MET_GetPCAttr(lid, 1, block, name.c_str(), &o);
  // The failing status takes the place of the values, so a comparison with the expected list fails
  // and prints it.
  if (s != PGS_S_SUCCESS) return {"<status " + std::to_string(s) + ">"};
  std::vector<std::string> r;
  // Texts lie at fixed distances of MET_TEXT_LEN, so value k starts at k * MET_TEXT_LEN.
  for (int k = 0; k < o.found; ++k) r.emplace_back(&bufs[static_cast<size_t>(k) * MET_TEXT_LEN]);
  return r;
}

std::string utc_of(double tai) {
  char t[PGS_TD_UTC_TEXT_SIZE];
  PGS_TD_TAItoUTC(tai, t);
  return t;
}

// ODL text of stored metadata: plain attributes, then product-specific ones.
std::string met_text(const std::vector<std::pair<std::string, std::string>>& core,
                     const std::vector<std::pair<std::string, std::string>>& psas) {
  std::string s = "GROUP = INVENTORYMETADATA\n";
  for (const auto& [n, v] : core) s += "  OBJECT = " + n + "\n    NUM_VAL = 1\n    VALUE = \"" + v + "\"\n  END_OBJECT = " + n + "\n";
  int k = 0;
  for (const auto& [n, v] : psas) {
    // The CLASS number ties an attribute's name to its value inside the container. The first pair
    // gets "1", the second "2", and the nested objects must repeat the same number.
    const std::string c = std::to_string(++k);
    s += "  OBJECT = ADDITIONALATTRIBUTESCONTAINER\n    CLASS = \"" + c +
         "\"\n    OBJECT = ADDITIONALATTRIBUTENAME\n      CLASS = \"" + c + "\"\n      NUM_VAL = 1\n      VALUE = \"" + n +
         "\"\n    END_OBJECT = ADDITIONALATTRIBUTENAME\n    GROUP = INFORMATIONCONTENT\n      CLASS = \"" + c +
         "\"\n      OBJECT = PARAMETERVALUE\n        CLASS = \"" + c + "\"\n        NUM_VAL = 1\n        VALUE = \"" + v +
         "\"\n      END_OBJECT = PARAMETERVALUE\n    END_GROUP = INFORMATIONCONTENT\n"
         "  END_OBJECT = ADDITIONALATTRIBUTESCONTAINER\n";
  }
  return s + "END_GROUP = INVENTORYMETADATA\nEND\n";
}

// Header values beyond the handed header, for the tests.
int32_t synoptic_field = 0;
// Stands in for the reader of the run's other headers and gives the same values for whatever
// product asks. The counts mostly differ from one another, so a value written under the wrong name
// shows up.
int32_t test_header_reader(int32_t, void*, met_header_values* v) {
  v->HasPhotoCal = 1;
  v->VISDarkAMSUFOVCount = 11;
  v->VISBrightAMSUFOVCount = 12;
  v->MoonInViewMWCount = 3;
  v->DCRCount = 4;
  v->PopCount = 5;
  // One in three is expected back as PercentHighContrast 33.33.
  v->high_contrast_count = 1;
  v->high_contrast_total = 3;
  // This is expected to be written as -1, while the 2378 below is kept as it is; the two sit on
  // either side of their limits.
  v->NumBadIRScans = 136;
  v->NumBadIRGainChans = 2378;
  v->cloud_cover_count = 4;
  // A sum of 1.5 over 4 is 0.375, expected as a cloud cover of 38 percent after rounding.
  v->cloud_cover_sum = 1.5;
  v->NumNoVis = 1351;
  v->matchup_flags = 0x79;
  v->TruthMatchesCount = 40;
  v->NumRetMatches = 38;
  // Here the header reader hands out an address, not a value: populate_metadata stores the
  // synoptic hour through it, and the matchup test then looks for 12 in synoptic_field.
  v->synoptic_hour = &synoptic_field;
  return 1;
}

class MetaProduct : public ::testing::Test {
 protected:
  void SetUp() override {
    pcf.file("SUPPORT INPUT FILES", 10301, "leap-seconds.list", 1, SOURCE_DIR "/data");
    // The directory order is not defined, so mcf_products has no particular order and the tests
    // must not depend on one.
    for (const auto& e : std::filesystem::directory_iterator(SOURCE_DIR "/data/mcf")) {
      if (e.path().extension() != ".mcf") continue;
      std::ifstream f(e.path());
      std::string first;
      std::getline(f, first);
      int lid = 0;
      // The product number is taken from the comment on the file's first line; a file that does
      // not start that way is left out. The configuration is then listed under the product number
      // plus 10000, as 17120 for 7120.
      if (std::sscanf(first.c_str(), "/* Metadata configuration of product %d", &lid) == 1) {
        pcf.file("SUPPORT INPUT FILES", lid + 10000, e.path().filename().string(), 1, SOURCE_DIR "/data/mcf");
        mcf_products.push_back(lid);
      }
    }
    // The product carries the first letter of this, "G", as its ProductGenerationFacility.
    pcf.param(1021, "Goddard");
    reset_state();
  }
  // Run state, caches, hooks, granule header and bounds as at the start of a test.
  void reset_state() {
    PGS_MET_Remove();
    print_LevelEXEC = 0;
    metadata_reset();
    std::strcpy(processing_time_tag, kTag);
    pgs_met_reset();
    vers_cache_reset();
    install_metadata_hooks();
    // This comes after the hooks are installed, so a test starts without values of other headers
    // unless it sets a reader itself.
    set_met_header_reader(nullptr);
    std::memset(&hdr, 0, sizeof hdr);
    granhdr_common& h = hdr.head;
    std::strcpy(h.AutomaticQAFlag, "Passed");
    std::strcpy(h.DayNightFlag, "Day");
    std::strcpy(h.node_type, "Descending");
    // The counts agree with each other: 130 processed and 5 missing lines make 135. The missing
    // share, 5/135 or 3.7 percent, is later expected as 4.
    h.NumTotalData = 135;
    h.NumProcessData = 130;
    h.NumMissingData = 5;
    h.NumLandSurface = 40;
    h.NumOceanSurface = 80;
    h.orbit_path = 17;
    h.start_orbit_row = 100;
    h.end_orbit_row = 110;
    h.start_orbit = 2041;
    h.end_orbit = 2042;
    h.granule_number = 2;
    h.num_scansets = 45;
    h.eq_x_longitude = 123.5f;
    h.num_fpe = 3;
    h.num_glint_50km = 9;
    h.LonGranuleCen = -176;
    h.LatGranuleCen = -3;
    h.LocTimeGranuleCen = 700;
    bounds = met_bounds{};
  }
  // This also runs when an assertion has ended the test early, so products left open and the
  // process-wide hooks do not carry over into the next test.
  void TearDown() override {
    PGS_MET_Remove();
    swath_close_open_products();
    set_swath_metadata_writer(nullptr);
    set_vers_met_text_reader(nullptr);
    set_met_header_reader(nullptr);
    print_LevelEXEC = 0;
  }
  void install() {
    // The process control file comes first because the UTC to TAI conversion in set_times needs
    // the leap seconds listed in it.
    pcf.install();
    set_times();
  }
  // The granule's times in the run state and the header.
  void set_times() {
    ASSERT_EQ(PGS_TD_UTCtoTAI("2002-09-01T00:06:00.000000Z", &start_tai), PGS_S_SUCCESS);
    // The granule ends one microsecond short of six minutes, at 00:11:59.999999, so that it does
    // not touch the next one.
    end_tai = start_tai + 359.999999;
    // The equator crossing has a fractional second, 1000.25 before the start, to check that its
    // time keeps the fraction.
    hdr.head.eq_x_tai = start_tai - 1000.25;
  }
  // An ASSERT inside set_times returns from that function alone. The callers ask here whether it
  // failed and leave the test themselves.
  bool install_failed() {
    set_times();
    return ::testing::Test::HasFatalFailure();
  }
  // The configuration identifier is the product's plus 10000, as SetUp listed it. The open
  // metadata is left in handles, where core and psas read it until PGS_MET_Remove.
  pgs_status populate(int32_t lid) { return populate_metadata(&bounds, lid + 10000, handles, &hdr, lid); }

  // Values set in the open metadata (empty when not set).
  std::vector<std::string> core(const char* name) {
    std::vector<char> bufs(2300 * MET_TEXT_LEN);
    PGSt_MET_Out o = pgs_met_out_texts(bufs.data(), 2300, MET_TEXT_LEN);
    // This reads the open group in memory, so values can be checked before a file has been
    // written.
    if (PGS_MET_GetSetAttr(handles[PGSd_MET_INVENTORY], name, &o) != PGS_S_SUCCESS) return {};
    std::vector<std::string> r;
    for (int k = 0; k < o.found; ++k) r.emplace_back(&bufs[static_cast<size_t>(k) * MET_TEXT_LEN]);
    return r;
  }
  std::string core1(const char* name) {
    auto v = core(name);
    return v.empty() ? "<unset>" : v[0];
  }
  // Product-specific attributes in order: (name, values).
  std::vector<std::pair<std::string, std::vector<std::string>>> psas() {
    std::vector<std::pair<std::string, std::vector<std::string>>> r;
    // Instances are numbered from 1 without gaps, so the first absent name ends the list. The
    // result keeps the order in which the attributes were set, which the step tests compare.
    for (int n = 1;; ++n) {
      const std::string a = "AdditionalAttributeName." + std::to_string(n);
      auto name = core(a.c_str());
      if (name.empty()) break;
      r.emplace_back(name[0], core(("ParameterValue." + std::to_string(n)).c_str()));
    }
    return r;
  }
  // An empty result means that the attribute was not set. If a name occurs twice, the first one is
  // taken.
  std::vector<std::string> psa(const std::string& name) {
    for (auto& p : psas())
      if (p.first == name) return p.second;
    return {};
  }

  test_pcf pcf;
  vesk_granhdr hdr{};
  met_bounds bounds{};
  PGSt_MET_all_handles handles{};
  std::vector<int32_t> mcf_products;
};

// ---------------------------------------------------------------------------------------

TEST_F(MetaProduct, SwathProductCarriesMetadataThatPyhdfAndOurReaderReadBack) {
  pcf.output(7120, "L1A_AMSU.hdf");
  // A reference given in the listing is used as it stands. With an empty one the identifier comes
  // from the metadata file named by attr, and if that cannot be found an "Unknown" reference is
  // made up from the identifier and version.
  auto input = [&](int lid, int version, const std::string& ur, const std::string& attr = "geo.met") {
    pcf.file("PRODUCT INPUT FILES", lid, "in" + std::to_string(lid) + "_" + std::to_string(version) + ".dat", version,
             "", ur, attr);
  };
  input(257, 1, "UR:257");
  input(288, 1, "UR:288a");
  input(288, 2, "UR:288b");   // level 0: one version counted
  input(4001, 1, "UR:table4001");
  input(4006, 1, "");         // no reference: its local granule identifier from its ".met" file
  input(4007, 1, "", "none.txt");   // neither: unknown
  input(4008, 1, "UR:257");   // the same reference again: listed once
  input(10501, 1, "UR:ephem1");
  // Both versions of this input are expected in the list, unlike those of 288 above.
  input(10501, 2, "UR:ephem2");
  pcf.write_text("geo.met", met_text({{"LocalGranuleID", "VESK.geoparam.v7"}}, {}));
  install();

  // The test product's tables, written as product 7120 with an AMSU-A granule header.
  static swath_descriptor d;
  d = tp_make_descriptor("Metadata_Test_Product");
  d.mcf_lid = 17120;
  d.granule_header = &hdr;
  tp_fill_cal(45);
  tp_fill_granhdr(&tp_gh);
  // The extremes start out reversed so that the first position replaces them. They are floats
  // because the box is compared below as float values.
  float south = FLT_MAX, north = -FLT_MAX, west = FLT_MAX, east = -FLT_MAX;
  for (int ss = 1; ss <= TP_SCANSETS; ++ss)
    for (int g = 1; g <= TP_LPS; ++g) {
      // Lines are numbered from 1 across the scan sets: the first line of scan set 2 is TP_LPS +
      // 1.
      const int line = (ss - 1) * TP_LPS + g;
      tp_fill_line(tp_fp, &tp_ln, line);
      for (int k = 0; k < TP_XTRACK; ++k) {
        // The longitudes start at 175.1 and run past 180, so the granule lies across the date
        // line.
        const double lat = -10.0 + line * 0.1 + k * 0.01, lon = 175.0 + line * 0.1 + k;
        tp_fp[k].Latitude = lat;
        tp_fp[k].Longitude = lon;
        tp_fp[k].Time = start_tai + (line - 1) * 8.0 / 3.0 + k * 0.2;
        south = std::min(south, static_cast<float>(lat));
        north = std::max(north, static_cast<float>(lat));
        // West is the smallest longitude up to 180 and east the largest beyond it, less 360: 192.5
        // becomes -167.5. A plain minimum and maximum of wrapped longitudes would instead span
        // nearly the whole globe.
        if (lon <= 180.0) west = std::min(west, static_cast<float>(lon));
        if (lon > 180.0) east = std::max(east, static_cast<float>(lon - 360.0));
      }
      // Set again before each line because write_scanline is given its address and could change
      // it.
      global_version = 1;
      ASSERT_EQ(write_scanline(ss, g, TP_SCANSETS, 7120, &d, 0, 45, nullptr, &global_version), 0) << line;
    }

  const std::string file = pcf.path("L1A_AMSU.hdf");
  const std::string lgid = std::string("VESK.2002.09.01.002.L1A.AMSU.v") + pgeverstr + ".G" + kTag + ".hdf";
  const std::string eq = utc_of(start_tai - 1000.25);
  // The list follows the order of the inputs. The second version of 288 and the repeated "UR:257"
  // of input 4008 are missing from it on purpose.
  const std::vector<std::string> refs = {"UR:257",           "UR:288a",   "UR:table4001", "VESK.geoparam.v7",
                                         "UR:Unknown.LID4007.v1", "UR:ephem1", "UR:ephem2"};
  auto num = [](float f) { return std::to_string(static_cast<double>(f)); };
  const py_view v = pyhdf_read(file, {"RangeBeginningDate", "RangeBeginningTime", "RangeEndingDate", "RangeEndingTime",
                                      "SouthBoundingCoordinate", "NorthBoundingCoordinate", "WestBoundingCoordinate",
                                      "EastBoundingCoordinate", "LocalGranuleID", "InputPointer", "ShortName",
                                      "NumFpe", "VESKGranuleNumber", "NodeType", "ScanLineCount", "NumMissingData",
                                      "LonGranuleCen", "ProductGenerationFacility", "VESKRunTag", "DayNightFlag",
                                      "EquatorCrossingDate.1", "EquatorCrossingTime.1", "StartOrbitNumber.1",
                                      "QAPercentMissingData.1", "AutomaticQualityFlag.1", "ParameterName.1",
                                      "AssociatedSensorShortName.15", "OperationMode.1", "LocalVersionID",
                                      "PGEVersion", "OrbitPath", "NumGeoQA", "DCRCount"});
  ASSERT_EQ(v.parts.size(), 1u);
  EXPECT_EQ(v.parts[0].first, "coremetadata");
  EXPECT_EQ(v.get("RangeBeginningDate"), std::vector<std::string>{"2002-09-01"});
  EXPECT_EQ(v.get("RangeBeginningTime"), std::vector<std::string>{"00:06:00.000000Z"});
  EXPECT_EQ(v.get("RangeEndingDate"), std::vector<std::string>{"2002-09-01"});
  EXPECT_EQ(v.get("RangeEndingTime"), std::vector<std::string>{"00:11:59.999999Z"});
  const std::pair<const char*, float> box[] = {{"SouthBoundingCoordinate", south},
                                               {"NorthBoundingCoordinate", north},
                                               {"WestBoundingCoordinate", west},
                                               {"EastBoundingCoordinate", east}};
  for (const auto& [name, want] : box) {
    const auto got = v.get(name);
    ASSERT_EQ(got.size(), 1u) << name;
    // The comparison is exact: the text must carry enough digits to give back the float, widened
    // to double.
    EXPECT_EQ(std::strtod(got[0].c_str(), nullptr), static_cast<double>(want)) << name << " " << got[0] << " " << num(want);
  }
  EXPECT_FLOAT_EQ(west, 175.1f);
  EXPECT_FLOAT_EQ(east, -167.5f);
  EXPECT_EQ(v.get("LocalGranuleID"), std::vector<std::string>{lgid});
  EXPECT_EQ(v.get("InputPointer"), refs);
  EXPECT_EQ(v.get("ShortName"), std::vector<std::string>{"VQZ1AAMU"});
  EXPECT_EQ(v.get("NumFpe"), std::vector<std::string>{"3"});
  EXPECT_EQ(v.get("VESKGranuleNumber"), std::vector<std::string>{"2"});
  EXPECT_EQ(v.get("NodeType"), std::vector<std::string>{"Descending"});
  EXPECT_EQ(v.get("ScanLineCount"), std::vector<std::string>{"45"});
  EXPECT_EQ(v.get("NumMissingData"), std::vector<std::string>{"5"});
  EXPECT_EQ(v.get("LonGranuleCen"), std::vector<std::string>{"-176"});
  EXPECT_EQ(v.get("ProductGenerationFacility"), std::vector<std::string>{"G"});
  EXPECT_EQ(v.get("VESKRunTag"), std::vector<std::string>{kTag});
  EXPECT_EQ(v.get("DayNightFlag"), std::vector<std::string>{"Day"});
  EXPECT_EQ(v.get("EquatorCrossingDate.1"), std::vector<std::string>{eq.substr(0, 10)});
  // The UTC text is split at its "T": ten characters of date, then the time from position 11.
  EXPECT_EQ(v.get("EquatorCrossingTime.1"), std::vector<std::string>{eq.substr(11)});
  EXPECT_EQ(v.get("StartOrbitNumber.1"), std::vector<std::string>{"2041"});
  EXPECT_EQ(v.get("QAPercentMissingData.1"), std::vector<std::string>{"4"});
  EXPECT_EQ(v.get("AutomaticQualityFlag.1"), std::vector<std::string>{"Passed"});
  EXPECT_EQ(v.get("ParameterName.1"), std::vector<std::string>{"Radiance Counts"});
  EXPECT_EQ(v.get("AssociatedSensorShortName.15"), std::vector<std::string>{"AMSU-A Channel 2"});
  EXPECT_EQ(v.get("OperationMode.1"), std::vector<std::string>{"Normal"});
  EXPECT_EQ(v.get("LocalVersionID"), std::vector<std::string>{"Unspecified"});
  EXPECT_EQ(v.get("PGEVersion"), std::vector<std::string>{pgeverstr});
  EXPECT_EQ(v.get("OrbitPath"), std::vector<std::string>{"17"});
  EXPECT_EQ(v.get("NumGeoQA"), std::vector<std::string>{"0"});
  EXPECT_TRUE(v.missing == std::vector<std::string>{"DCRCount"});   // not an infrared product

  // Every value pyhdf finds, our reader finds the same, whichever block name it is given.
  const py_view all = pyhdf_read(file, {"--all"});
  // Without this floor an empty answer from the script would let the comparison loop below pass
  // without checking anything.
  ASSERT_GT(all.values.size(), 100u);
  for (const auto& [name, values] : all.values) {
    EXPECT_EQ(our_read(7120, name), values) << name;
    EXPECT_EQ(our_read(7120, name, "coremetadata.0"), values) << name;
  }
}

TEST_F(MetaProduct, InputListOf2200EntriesSurvivesWriteAndReadBack) {
  // 2201 versions of one input: the list closes at 2200 with a warning.
  for (int k = 1; k <= 2201; ++k)
    pcf.file("PRODUCT INPUT FILES", 4006, "geo" + std::to_string(k) + ".dat", k, "",
             "UR:test:input-granule-reference-with-some-length:VQZTEST1.003:" + std::to_string(100000 + k));
  pcf.output(7120, "product.hdf");
  install();
  // An empty HDF file is enough here, because write_hdf_metadata is called directly and not
  // through the swath writer.
  const int32 sd = SDstart(pcf.path("product.hdf").c_str(), DFACC_CREATE);
  ASSERT_NE(sd, FAIL);
  ASSERT_EQ(SDend(sd), 0);
  write_hdf_metadata(&bounds, 17120, pcf.path("product.hdf").c_str(), &hdr, 7120);
  EXPECT_EQ(count_code(pcf.log(), MET_TOO_MANY_INPUTS), 1);
  const py_view v = pyhdf_read(pcf.path("product.hdf"), {"InputPointer", "LocalGranuleID"});
  // A reference is 68 characters long, so 2200 of them take 149600 bytes. Two parts of at most
  // 65535 hold 131070, which makes three the least number possible.
  ASSERT_GE(v.parts.size(), 3u);
  for (const auto& p : v.parts) EXPECT_LE(p.second, 65535) << p.first;
  const auto refs = v.get("InputPointer");
  ASSERT_EQ(refs.size(), 2200u);
  EXPECT_EQ(refs.front(), "UR:test:input-granule-reference-with-some-length:VQZTEST1.003:100001");
  // References are numbered from 100001, so 102200 is entry 2200 and the one left out is the last
  // listed. Both readers must join the parts again without losing an entry at a seam.
  EXPECT_EQ(refs.back(), "UR:test:input-granule-reference-with-some-length:VQZTEST1.003:102200");
  EXPECT_EQ(our_read(7120, "InputPointer"), refs);
  EXPECT_EQ(our_read(7120, "InputPointer", "coremetadata.0"), refs);
  EXPECT_EQ(our_read(7120, "LocalGranuleID"), v.get("LocalGranuleID"));
}

TEST_F(MetaProduct, GranuleWithEveryScanMissingGetsNoMetadata) {
  pcf.output(7120, "product.hdf");
  install();
  print_LevelEXEC = 2;
  const int32 sd = SDstart(pcf.path("product.hdf").c_str(), DFACC_CREATE);
  ASSERT_EQ(SDend(sd), 0);
  // No line processed and none special: nothing is written and the log says so once.
  hdr.head.NumProcessData = 0;
  hdr.head.NumMissingData = 135;
  write_hdf_metadata(&bounds, 17120, pcf.path("product.hdf").c_str(), &hdr, 7120);
  const py_view v = pyhdf_read(pcf.path("product.hdf"), {"LocalGranuleID"});
  EXPECT_TRUE(v.parts.empty());
  EXPECT_EQ(count_code(pcf.log(), MET_ALL_MISSING), 1);
  // One special scan is enough for metadata.
  hdr.head.NumSpecialData = 1;
  write_hdf_metadata(&bounds, 17120, pcf.path("product.hdf").c_str(), &hdr, 7120);
  // Asking for no names returns the parts alone. The earlier call left the file without metadata,
  // so the one part comes from the second call.
  EXPECT_EQ(pyhdf_read(pcf.path("product.hdf"), {}).parts.size(), 1u);
}

TEST_F(MetaProduct, GranuleRulesOfTheHeaderAndTheBounds) {
  install();
  // Each row changes one thing from the state of reset_state and names the attribute that shows
  // the effect. Limits are met from both sides: orbit path 233 stays and 234 becomes -1, and a box
  // from -100 to 170 stays while one to 171, 271 degrees wide, becomes -180 to 180.
  struct {
    const char* what;
    void (*prepare)(vesk_granhdr&, met_bounds&);
    const char* attr;   // core attribute, or PSA when it has no instance and no core name
    bool is_psa;
    std::vector<std::string> want;
  } cases[] = {
      {"granule 0 is granule 1", [](vesk_granhdr& h, met_bounds&) { h.head.granule_number = 0; }, "VESKGranuleNumber",
       true, {"1"}},
      {"granule 0 in the identifier", [](vesk_granhdr& h, met_bounds&) { h.head.granule_number = 0; },
       "LocalGranuleID", false, {std::string("VESK.2002.09.01.001.L1A.AMSU.v") + pgeverstr + ".G" + kTag + ".hdf"}},
      {"flag in lower case", [](vesk_granhdr& h, met_bounds&) { std::strcpy(h.head.AutomaticQAFlag, "passed"); },
       "AutomaticQualityFlag.1", false, {"Suspect"}},
      {"its explanation", [](vesk_granhdr& h, met_bounds&) { std::strcpy(h.head.AutomaticQAFlag, "passed"); },
       "AutomaticQualityFlagExplanation.1", false, {"Set to Suspect because true product quality not known"}},
      {"explanation of the header",
       [](vesk_granhdr& h, met_bounds&) { std::strcpy(h.head.qa_text, "Two scans lost"); },
       "AutomaticQualityFlagExplanation.1", false, {"Two scans lost"}},
      {"default explanation", [](vesk_granhdr&, met_bounds&) {}, "AutomaticQualityFlagExplanation.1", false,
       {"Based on percentage of product that is good. Suspect used where true quality is not known."}},
      {"no data expected", [](vesk_granhdr& h, met_bounds&) { h.head.NumTotalData = 0; }, "QAPercentMissingData.1",
       false, {"0"}},
      {"orbit path just outside", [](vesk_granhdr& h, met_bounds&) { h.head.orbit_path = 234; }, "OrbitPath", true,
       {"-1"}},
      {"orbit path at the limit", [](vesk_granhdr& h, met_bounds&) { h.head.orbit_path = 233; }, "SP_STARTING_PATH",
       true, {"233"}},
      {"local time 1440 written as -1",
       [](vesk_granhdr& h, met_bounds& b) {
         // A local time of 1440 is not accepted and makes the header's centre unusable. Longitude
         // and latitude are then taken from the box, which cannot supply a local time, hence -1.
         h.head.LocTimeGranuleCen = 1440;
         set_met_bounds(&b, 10.0, 20.0, 170.0, -150.0);
       },
       "LocTimeGranuleCen", true, {"-1"}},
      {"centre from a box across the date line",
       [](vesk_granhdr& h, met_bounds& b) {
         h.head.LocTimeGranuleCen = 1440;
         // East of the date line -150 counts as 210, so the middle is (170 + 210) / 2 = 190,
         // written as -170. Averaging the plain numbers would give 10, on the other side of the
         // globe.
         set_met_bounds(&b, 10.0, 20.0, 170.0, -150.0);
       },
       "LonGranuleCen", true, {"-170"}},
      {"latitude of that centre",
       [](vesk_granhdr& h, met_bounds& b) {
         h.head.LocTimeGranuleCen = 1440;
         // The middle is 15.5 and 15 is expected: the fraction is dropped, not rounded.
         set_met_bounds(&b, 10.0, 21.0, 170.0, -150.0);
       },
       "LatGranuleCen", true, {"15"}},
      {"no accepted position: south 0", [](vesk_granhdr&, met_bounds&) {}, "SouthBoundingCoordinate", false, {"0"}},
      {"no accepted position: east 0", [](vesk_granhdr&, met_bounds&) {}, "EastBoundingCoordinate", false, {"0"}},
      {"north pole", [](vesk_granhdr& h, met_bounds&) { std::strcpy(h.head.node_type, "NorthPole"); },
       "NorthBoundingCoordinate", false, {"90"}},
      {"south pole", [](vesk_granhdr& h, met_bounds&) { std::strcpy(h.head.node_type, "SouthPole"); },
       "SouthBoundingCoordinate", false, {"-90"}},
      {"271 degrees wide: west", [](vesk_granhdr&, met_bounds& b) { set_met_bounds(&b, -5, 5, -100, 171); },
       "WestBoundingCoordinate", false, {"-180"}},
      {"271 degrees wide: east", [](vesk_granhdr&, met_bounds& b) { set_met_bounds(&b, -5, 5, -100, 171); },
       "EastBoundingCoordinate", false, {"180"}},
      {"270 degrees wide stays", [](vesk_granhdr&, met_bounds& b) { set_met_bounds(&b, -5, 5, -100, 170); },
       "EastBoundingCoordinate", false, {"170"}},
      {"unknown day/night", [](vesk_granhdr& h, met_bounds&) { std::strcpy(h.head.DayNightFlag, "Dusk"); },
       "DayNightFlag", false, {"NA"}},
      {"unknown node type", [](vesk_granhdr& h, met_bounds&) { std::strcpy(h.head.node_type, "NA"); }, "NodeType",
       true, {"Unknown"}},
      {"no input listed", [](vesk_granhdr&, met_bounds&) {}, "InputPointer", false,
       {"UR:0:DsShESDTUR:UR:15:DsShSciServerUR:13:[ZRB:DSSDSRV]:20:SC:VQBOGUSX.001:1559"}},
      {"equator crossing unknown", [](vesk_granhdr& h, met_bounds&) { h.head.orbitgeoqa = 4; },
       "EquatorCrossingDate.1", false, {"1993-01-01"}},
      {"geolocation problems", [](vesk_granhdr& h, met_bounds&) { h.head.num_zengeoqa = 200; }, "NumGeoQA", true,
       {"135"}},
  };
  for (const auto& c : cases) {
    reset_state();
    if (install_failed()) return;
    print_LevelEXEC = 3;
    c.prepare(hdr, bounds);
    // Granule 0 is written as 1, but the caller's header must keep its 0; this value is compared
    // after the call.
    const int32_t granule_before = hdr.head.granule_number;
    ASSERT_EQ(populate(7120), PGS_S_SUCCESS) << c.what;
    std::vector<std::string> got = c.is_psa ? psa(c.attr) : core(c.attr);
    // Doubles come back in their written form.
    for (auto& g : got)
      if (g.size() > 2 && g.compare(g.size() - 2, 2, ".0") == 0) g.resize(g.size() - 2);
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(hdr.head.granule_number, granule_before) << c.what;
    // The metadata is closed within the round because its values have to be read before and the
    // next round opens its own.
    PGS_MET_Remove();
  }
  const std::string log = pcf.log();
  EXPECT_EQ(log.find("does not fit"), std::string::npos);
  // The three rows with local time 1440 share one log, which is why the count is taken after the
  // loop.
  EXPECT_EQ(count_code(log, MET_BAD_GRANULE_CENTRE), 3);   // the centre recomputed three times
  EXPECT_EQ(count_code(log, MET_BAD_QAFLAG), 2);   // "passed"
}

TEST_F(MetaProduct, EngineeringFormatsOfALevel1AInfraredGranule) {
  install();
  // With no engineering formats in the bounds, their attributes are left out entirely and the mode
  // is written as Unknown.
  ASSERT_EQ(populate(7121), PGS_S_SUCCESS);
  auto p = psas();
  auto has = [&](const char* n) {
    return std::any_of(p.begin(), p.end(), [&](const auto& x) { return x.first == n; });
  };
  EXPECT_FALSE(has("EngDataFormatPacket1"));
  EXPECT_FALSE(has("UnProcessedEDF2"));
  EXPECT_EQ(psa("VESKMode"), std::vector<std::string>{"Unknown"});
  EXPECT_FALSE(has("NumSunGlint"));   // level 1A
  PGS_MET_Remove();

  init_met_bounds(&bounds);
  // The formats are gathered over the whole array with duplicates dropped and zero entries
  // skipped, so 7, 8 and 7 come out as "7", "8".
  bounds.edf_packet1[0][0] = 7;
  bounds.edf_packet1[1][2] = 8;
  bounds.edf_packet1[2][0] = 7;
  bounds.unprocessed_edf1[1][2] = 8;
  std::strcpy(bounds.edf_mode_name[0][0], "Operate");
  hdr.DCRCount = 6;   // the infrared product's own header
  ASSERT_EQ(populate(7121), PGS_S_SUCCESS);
  EXPECT_EQ(psa("EngDataFormatPacket1"), (std::vector<std::string>{"7", "8"}));
  EXPECT_EQ(psa("UnProcessedEDF1"), std::vector<std::string>{"8"});
  EXPECT_EQ(psa("VESKMode"), std::vector<std::string>{"Operate"});
  EXPECT_EQ(psa("DCRCount"), std::vector<std::string>{"6"});
  // The order of the PSAs is fixed: the last ones of a level-1A infrared granule.
  p = psas();
  // This guards the indexing from the end just below.
  ASSERT_GE(p.size(), 6u);
  EXPECT_EQ(p[p.size() - 2].first, "ProductGenerationFacility");
  EXPECT_EQ(p.back().first, "VESKRunTag");
  PGS_MET_Remove();
  // The VIS header's flag and, for a VIS product, the infrared header's count come from the
  // reader of the run's other header: without one they are not written and that is said.
  ASSERT_EQ(populate(7140), PGS_S_SUCCESS);
  EXPECT_TRUE(psa("PhotoCalibrationOn").empty());
  EXPECT_EQ(count_code(pcf.log(), MET_NO_HEADER_VALUES), 1);
  PGS_MET_Remove();
  set_met_header_reader(test_header_reader);
  ASSERT_EQ(populate(7140), PGS_S_SUCCESS);
  EXPECT_EQ(psa("PhotoCalibrationOn"), std::vector<std::string>{"TRUE"});
  // This product has its own count of 6, which the reader's 4 must not replace. Product 7123 below
  // has none of its own and takes the 4.
  EXPECT_EQ(psa("DCRCount"), std::vector<std::string>{"6"});   // still its own header's
  PGS_MET_Remove();
  ASSERT_EQ(populate(7123), PGS_S_SUCCESS);
  EXPECT_EQ(psa("DCRCount"), std::vector<std::string>{"4"});
}

TEST_F(MetaProduct, HeaderValuesOfLaterLevelsComeFromTheInstalledReader) {
  install();
  // Populating still succeeds when there is no reader; a missing header value is reported and not
  // treated as an error.
  ASSERT_EQ(populate(7213), PGS_S_SUCCESS);   // no reader: said once per group, not written
  EXPECT_TRUE(psa("VISDarkAMSUFOVCount").empty());
  EXPECT_GE(count_code(pcf.log(), MET_NO_HEADER_VALUES), 1);
  PGS_MET_Remove();
  set_met_header_reader(test_header_reader);
  ASSERT_EQ(populate(7213), PGS_S_SUCCESS);
  EXPECT_EQ(psa("VISDarkAMSUFOVCount"), std::vector<std::string>{"11"});
  EXPECT_EQ(psa("VISBrightAMSUFOVCount"), std::vector<std::string>{"12"});
  EXPECT_EQ(psa("NumSunGlint"), std::vector<std::string>{"9"});
  PGS_MET_Remove();
  ASSERT_EQ(populate(7211), PGS_S_SUCCESS);
  EXPECT_EQ(psa("PercentHighContrast"), std::vector<std::string>{"33.33"});
  // The reader gave 136 here and 1351 for NumNoVis, both beyond what is accepted, so both become
  // -1 and not a clipped number.
  EXPECT_EQ(psa("NumBadIRScans"), std::vector<std::string>{"-1"});
  EXPECT_EQ(psa("NumBadIRGainChans"), std::vector<std::string>{"2378"});
  EXPECT_EQ(psa("PopCount"), std::vector<std::string>{"5"});
  PGS_MET_Remove();
  ASSERT_EQ(populate(7300), PGS_S_SUCCESS);
  EXPECT_EQ(core("QAPercentCloudCover.17"), std::vector<std::string>{"38"});
  EXPECT_EQ(psa("NumClearMW"), std::vector<std::string>{"0"});
  EXPECT_EQ(psa("NumNoVis"), std::vector<std::string>{"-1"});
  EXPECT_EQ(psa("VersionRetrieval"), std::vector<std::string>{pgeverstr});
  EXPECT_EQ(core("AssociatedPlatformShortName.41"), std::vector<std::string>{"TIRN"});
  EXPECT_EQ(core("AssociatedInstrumentShortName.38"), std::vector<std::string>{"VESK"});
  EXPECT_TRUE(core("AssociatedSensorShortName.42").empty());
}

TEST_F(MetaProduct, Level3DaysAndTheirLimits) {
  pcf.param(1081, "1000");
  pcf.param(1080, "16");
  install();
  ASSERT_EQ(populate(7345), PGS_S_SUCCESS);
  EXPECT_EQ(psa("NumDaysPlanned"), std::vector<std::string>{"1000"});
  EXPECT_EQ(psa("NumDaysInCycle"), std::vector<std::string>{"16"});
  // 2002-09-01 is day 3530 after 1993-01-01: (3530 - 2) mod 16 = 8.
  EXPECT_EQ(psa("StartDayInTirnRepeat"), std::vector<std::string>{"8"});
  // A level-3 identifier has the date but no three-digit granule number, unlike "2002.09.01.002"
  // at level 1A.
  EXPECT_EQ(core1("LocalGranuleID"), std::string("VESK.2002.09.01.L3.RetQuant000.v") + pgeverstr + ".G" + kTag + ".hdf");
}

TEST_F(MetaProduct, MissingOrMalformedRunParametersEndTheRun) {
  // A number followed by other characters is refused as a whole and not read as 12.
  pcf.param(1081, "12x");
  install();
  EXPECT_EXIT(populate(7340), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(populate(7402), ::testing::ExitedWithCode(1), "");   // 1050/1051 and input 6400 missing
  // The child processes write to the same log. The count stays at 1 because the second exit has
  // another cause, parameters that are not there.
  EXPECT_EQ(count_code(pcf.log(), PGE_PARAM_NOT_INT), 1);
}

TEST_F(MetaProduct, MatchupProductFromItsLocationsFile) {
  pcf.param(1050, "r");
  // Just the first character counts: "Cx" gives the source version code C.
  pcf.param(1051, "Cx");
  // The date and the synoptic time of the product come from this identifier, 30 August at T12Z,
  // and not from the run's start on 1 September.
  pcf.write_text("loc.met", met_text({{"LocalGranuleID", "VESK.2002.08.30.T12Z.Loc_RaObs.C.v1.hdf"}},
                                     {{"SynopticTime", "T12Z"}, {"NorthBoundingCoordinate", "5"}}));
  pcf.file("PRODUCT INPUT FILES", 7402, "loc.txt", 1, "", "UR:loc", "loc.met");
  pcf.file("PRODUCT INPUT FILES", 6400, "truth.txt", 1, "", "UR:truth");
  install();
  set_met_header_reader(test_header_reader);
  // This is outside what the log calls 1..240 only if it exceeded 240; it is valid, does not
  // appear in the matchup identifier, and must come back unchanged.
  hdr.head.granule_number = 200;
  ASSERT_EQ(populate(7401), PGS_S_SUCCESS);
  const std::string lgid = std::string("VESK.2002.08.30.T12Z.L1BMW.Match_RaObs.C.v") + pgeverstr + ".G" + kTag + ".hdf";
  EXPECT_EQ(core1("LocalGranuleID"), lgid);
  EXPECT_EQ(psa("MatchupLevel"), std::vector<std::string>{"L1BMW"});
  EXPECT_EQ(psa("L2ProcessedFlag"), std::vector<std::string>{"FALSE"});
  EXPECT_EQ(psa("SynopticTime"), std::vector<std::string>{"T12Z"});
  EXPECT_EQ(psa("SourceVersionCode"), std::vector<std::string>{"C"});
  EXPECT_EQ(psa("TruthMatchesCount"), std::vector<std::string>{"40"});
  EXPECT_EQ(psa("CorrelativeDataSource"), std::vector<std::string>{"T12Z.L1BMW.Match_RaObs.C (Match)"});
  // The locations file serves as a source of metadata here and is not itself listed as an input;
  // the truth file is.
  EXPECT_EQ(core("InputPointer"), (std::vector<std::string>{"UR:truth"}));
  // A matchup product covers the globe, so the box starts at -180 although no position was added
  // to the bounds, where a granule product would write 0.
  EXPECT_EQ(core1("WestBoundingCoordinate"), "-180.0");
  // The hour of "T12Z" reached synoptic_field through the pointer set by test_header_reader.
  EXPECT_EQ(synoptic_field, 12);
  EXPECT_EQ(hdr.head.granule_number, 200);
  EXPECT_EQ(core1("DayNightFlag"), "<unset>");
}

TEST_F(MetaProduct, EveryShippedConfigurationTakesWhatItsProductSets) {
  // Inputs whose metadata the matchup family reads, and the run parameters of all rows.
  const std::string matchup_met =
      met_text({{"LocalGranuleID", "VESK.2002.08.30.T12Z.L1B.Match_RaObs.C.v1.hdf"}},
               {{"SynopticTime", "T00Z"}, {"SourceTypeVariant", "r"}, {"SourceVersionCode", "C"},
                {"CorrelativeDataSource", "Match_RaObs"}, {"L2ProcessedFlag", "FALSE"}, {"TruthMatchesCount", "4"},
                {"NumRetMatches", "3"}, {"InputGranuleCount", "2"}});
  for (int lid : {7401, 7402, 7413, 7414}) {
    const std::string name = "m" + std::to_string(lid) + ".met";
    pcf.write_text(name, matchup_met);
    pcf.file("PRODUCT INPUT FILES", lid, "m" + std::to_string(lid) + ".dat", 1, "", "", name);
  }
  pcf.param(1050, "r").param(1051, "C").param(1080, "8").param(1081, "8").param(1023, "Test7");
  install();
  set_met_header_reader(test_header_reader);
  // SetUp leaves out files whose first line it cannot read, so this floor keeps a change in that
  // line from silently emptying the loop below.
  ASSERT_GE(mcf_products.size(), 44u);
  for (const lgid_row& row : lgid_type) {
    if (row.product_lid == 6400) continue;   // an input of the system, never written by it
    ASSERT_NE(std::find(mcf_products.begin(), mcf_products.end(), row.product_lid), mcf_products.end())
        << "no configuration for " << row.product_lid;
  }
  for (int32_t lid : mcf_products) {
    reset_state();
    if (install_failed()) return;
    // Needed again because reset_state has just removed it.
    set_met_header_reader(test_header_reader);
    print_LevelEXEC = 4;   // every trace message too: their formats must fit their arguments
    update_met_bounds(&bounds, 10.0, 20.0, 1000.0);
    ASSERT_EQ(populate(lid), PGS_S_SUCCESS) << lid;
    // The log grows over the products, so checking for zero in each round names the first product
    // that fails.
    EXPECT_EQ(count_code(pcf.log(), MET_SET_FAILED), 0) << lid << "\n" << pcf.log();
    EXPECT_NE(core1("LocalGranuleID"), "<unset>") << lid;
    // And the whole group writes.
    const std::string f = pcf.path("p" + std::to_string(lid) + ".hdf");
    const int32 sd = SDstart(f.c_str(), DFACC_CREATE);
    ASSERT_NE(sd, FAIL);
    EXPECT_EQ(PGS_MET_Write(handles[PGSd_MET_INVENTORY], "coremetadata", sd), PGS_S_SUCCESS) << lid;
    SDend(sd);
    // The check follows the write, since that is when attributes the configuration calls mandatory
    // are found to be unset.
    EXPECT_EQ(count_code(pcf.log(), PGSMET_W_MANDATORY_UNSET), 0) << lid;
    PGS_MET_Remove();
  }
  const std::string log = pcf.log();
  EXPECT_EQ(log.find("does not fit"), std::string::npos);
  EXPECT_EQ(log.find("no message text"), std::string::npos);
  // This shows that the trace was really written; with an empty log the two searches above would
  // pass without meaning.
  EXPECT_GT(count_code(log, MET_PSA_VALUE), 100);   // the values of the PSAs, one by one
}

// The steps of populate_metadata one at a time: after the first five (which read the
// configuration and the registry row), each writes its own product-specific attributes, and
// together, in table order, exactly what populate_metadata writes.
TEST_F(MetaProduct, EachStepWritesItsOwnAttributes) {
  install();
  std::vector<std::string> whole;
  ASSERT_EQ(populate(7120), PGS_S_SUCCESS);
  // Names are kept in order, because the stepwise run is compared with them one by one at the end.
  for (const auto& p : psas()) whole.push_back(p.first);
  PGS_MET_Remove();

  reset_state();
  ASSERT_FALSE(install_failed());
  met_context c = met_context_of(&bounds, 17120, handles, &hdr, 7120);
  ASSERT_EQ(met_run_steps(c, "start", "flags"), 5);
  // The loop below starts at index 5, right after "flags". If a step is added before it, this
  // check fails here rather than giving confusing differences later.
  ASSERT_EQ(std::string(met_populate_steps[4].name), "flags");
  // Steps missing from this table are expected to add no product-specific attribute; they may
  // still set core attributes, which the loop does not compare.
  const std::map<std::string, std::vector<std::string>> writes = {
      {"data_counts",
       {"NumBadData", "NumSpecialData", "NumProcessData", "NumMissingData", "NumTotalData", "NumLandSurface",
        "NumOceanSurface"}},
      {"fpe_count", {"NumFpe"}},
      {"scan_lines", {"ScanLineCount"}},
      {"granule_number", {"VESKGranuleNumber", "OrbitPath", "SP_STARTING_PATH", "SP_STARTING_ROW", "SP_ENDING_ROW"}},
      {"geolocation_problems", {"NumGeoQA"}},   // no sun glint at level 1A
      {"granule_centre", {"LonGranuleCen", "LatGranuleCen", "LocTimeGranuleCen"}},
      {"granule_node_type", {"NodeType"}},
      {"facility", {"ProductGenerationFacility"}},
      {"run_tag", {"VESKRunTag"}},
  };
  std::vector<std::string> stepwise;
  for (int k = 5; k < met_populate_step_count; ++k) {
    const char* name = met_populate_steps[k].name;
    const size_t before = psas().size();
    ASSERT_EQ(met_run_steps(c, name, name), 1) << name;
    std::vector<std::string> added;
    const auto now = psas();
    // New attributes are appended, so whatever lies beyond the earlier count was added by this
    // step.
    for (size_t i = before; i < now.size(); ++i) added.push_back(now[i].first);
    const auto w = writes.find(name);
    EXPECT_EQ(added, w == writes.end() ? std::vector<std::string>{} : w->second) << name;
    stepwise.insert(stepwise.end(), added.begin(), added.end());
  }
  EXPECT_EQ(stepwise, whole);
  EXPECT_EQ(core1("SouthBoundingCoordinate"), "0.0");
  EXPECT_EQ(c.status, PGS_S_SUCCESS);
}

// A step reads what the steps before it left in the context: the granule centre of a header
// without one is the middle of the context's bounding box (here across the date line).
TEST_F(MetaProduct, AStepTakesWhatEarlierStepsLeft) {
  install();
  hdr.head.LocTimeGranuleCen = 1440;
  met_context c = met_context_of(&bounds, 17120, handles, &hdr, 7120);
  ASSERT_EQ(met_run_steps(c, "start", "flags"), 5);
  // The box is put straight into the context after the flags step, and the steps that would fill
  // it from the bounds are not run. The centre can therefore come from nowhere else.
  c.south = 10.0;
  c.north = 21.0;
  c.west = 170.0;
  c.east = -150.0;
  ASSERT_EQ(met_run_steps(c, "granule_centre", "granule_centre"), 1);
  EXPECT_EQ(psa("LonGranuleCen"), std::vector<std::string>{"-170"});
  EXPECT_EQ(psa("LatGranuleCen"), std::vector<std::string>{"15"});
  EXPECT_EQ(psa("LocTimeGranuleCen"), std::vector<std::string>{"-1"});
}

// The table stops at a product the registry does not know (its configuration's content
// stays) and at a configuration that cannot be read (its status is the call's); names that
// are not steps, or a range backwards, run nothing.
TEST_F(MetaProduct, StepsStopWhereTheCallCannotGoOn) {
  // The configuration is a real one listed under 19999, so loading it succeeds and the run gets as
  // far as looking up product 9999.
  pcf.file("SUPPORT INPUT FILES", 19999, "VQZ1AAMU.mcf", 1, SOURCE_DIR "/data/mcf");
  install();
  const char* last = met_populate_steps[met_populate_step_count - 1].name;
  met_context unknown = met_context_of(&bounds, 19999, handles, &hdr, 9999);
  // The count includes the step that stopped the run, here the fourth. An unknown product is not
  // an error, so the status remains success.
  EXPECT_EQ(met_run_steps(unknown, "start", last), 4);   // registry_row stops
  EXPECT_EQ(unknown.status, PGS_S_SUCCESS);
  EXPECT_EQ(core1("LocalGranuleID"), "<unset>");
  PGS_MET_Remove();
  // Nothing is listed under 19998, so the second step fails and leaves its status in the context.
  met_context no_mcf = met_context_of(&bounds, 19998, handles, &hdr, 7120);
  EXPECT_EQ(met_run_steps(no_mcf, "start", last), 2);    // configuration stops
  EXPECT_NE(no_mcf.status, PGS_S_SUCCESS);
  // A refused range gives -1, which cannot be confused with a count of steps.
  EXPECT_EQ(met_run_steps(no_mcf, "start", "no such step"), -1);
  EXPECT_EQ(met_run_steps(no_mcf, "flags", "start"), -1);
}

TEST_F(MetaProduct, VersionValidAtATime) {
  // Three editions of a coefficient file, listed out of order; one carries its metadata in
  // its HDF attribute, the others in ".met" files.
  auto dated = [](const char* date) { return met_text({{"CalendarDate", date}, {"TimeofDay", "00:00:00.000000"}}, {}); };
  pcf.write_text("c1.met", dated("2002-10-01"));
  pcf.write_text("c3.met", dated("2002-11-01"));
  pcf.file("SUPPORT INPUT FILES", 3005, "c1.dat", 1, "", "", "c1.met");
  // The file c2.attr is not created, so the date of version 2 can come only from the attribute
  // stored in c2.hdf further down.
  pcf.file("SUPPORT INPUT FILES", 3005, "c2.hdf", 2, "", "", "c2.attr");
  pcf.file("SUPPORT INPUT FILES", 3005, "c3.dat", 3, "", "", "c3.met");
  pcf.file("SUPPORT INPUT FILES", 3006, "single.dat", 1);
  install();
  const std::string text = dated("2002-09-01");
  const int32 sd = SDstart(pcf.path("c2.hdf").c_str(), DFACC_CREATE);
  ASSERT_NE(sd, FAIL);
  // The stored length is that of the text without a terminating null, so the reader has to go by
  // the attribute's count.
  ASSERT_EQ(SDsetattr(sd, "coremetadata", DFNT_CHAR8, static_cast<int32>(text.size()), text.data()), 0);
  SDend(sd);

  auto tai = [](const char* utc) {
    double t = 0.0;
    EXPECT_EQ(PGS_TD_UTCtoTAI(utc, &t), PGS_S_SUCCESS);
    return t;
  };
  // By start date the order is version 2 (1 September), 1 (1 October), 3 (1 November). On 15
  // October version 1 is the latest to have started, although version 3 has the higher number.
  struct {
    const char* when;
    int32_t found, version;
  } cases[] = {{"2002-10-15T12:00:00Z", 1, 1},
               {"2002-09-01T00:00:00Z", 1, 2},
               {"2002-09-30T23:59:59Z", 1, 2},
               {"2002-12-25T00:00:00Z", 1, 3},
               {"2002-08-31T23:59:59Z", 0, 0}};
  for (const auto& c : cases) {
    int32_t version = -5;
    EXPECT_EQ(get_vers_by_tai(3005, &version, tai(c.when)), c.found) << c.when;
    EXPECT_EQ(version, c.version) << c.when;
  }
  int32_t version = 0;
  EXPECT_EQ(get_vers_by_tai(3006, &version, 0.0), 1);   // one version: no look at the file
  EXPECT_EQ(version, 1);
  // A version whose date cannot be read is skipped, with the reader's warning.
  std::remove(pcf.path("c3.met").c_str());
  // The reset follows the removal so that content read earlier from c3.met cannot still answer.
  pgs_met_reset();
  print_LevelEXEC = 2;
  EXPECT_EQ(get_vers_by_tai(3005, &version, tai("2002-12-25T00:00:00Z")), 1);
  // With version 3 undatable, the next latest start is taken: version 1 of 1 October and not
  // version 2 of 1 September.
  EXPECT_EQ(version, 1);
  EXPECT_GE(count_code(pcf.log(), MET_GETPCATTR_FAILED), 1);
}

}  // namespace

namespace {

TEST(MetaHooks, StartUpConnectsTheMetadataToTheSwathWriterAndTheVersionLookup) {
  test_pcf pcf;
  pcf.file("SUPPORT INPUT FILES", 10301, "leap-seconds.list", 1, SOURCE_DIR "/data");
  pcf.param(1001, "0").param(1002, "0").param(1003, "0").param(1015, "2").param(1016, "45");
  pcf.param(10258, "2002-09-01T00:06:00.000000Z").param(10259, "2002-09-01T00:11:59.999999Z");
  pcf.install();
  // Both hooks are cleared first, so a writer found afterwards was put there by pge_initialize and
  // not by an earlier test.
  set_swath_metadata_writer(nullptr);
  set_vers_met_text_reader(nullptr);
  pge_initialize(0, nullptr);
  // The setter returns the hook it replaces, so this call reads the installed writer and removes
  // it again in one step.
  EXPECT_EQ(set_swath_metadata_writer(nullptr), &write_hdf_metadata);
  print_LevelEXEC = 0;
}

}  // namespace

