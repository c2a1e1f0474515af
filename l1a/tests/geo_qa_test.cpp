// Geolocation quality bits: every row of the seven rule tables, read from our own row file
// (geo_qa_rules.tsv, written apart from the C++ tables), must turn its status into its bit
// and severity; the status numbers must be the toolkit's codes of the names given; the
// lookup's precedence, its no-match rule and the "no value" test.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "geo_qa.h"
#include "pgs_smf.h"
#include "test_pcf.h"
#include "status_codes.h"

namespace {

struct rule_row {
  std::string field;
  int bit;
  int call;
  long status;
  std::string name;
  int qualifier;
  std::string severity;
};

std::vector<rule_row> read_rows() {
  std::ifstream f(SOURCE_DIR "/l1a/tests/geo_qa_rules.tsv");
  std::vector<rule_row> rows;
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    rule_row r;
    std::string bit, call, status, qual;
    std::getline(in, r.field, '\t');
    std::getline(in, bit, '\t');
    std::getline(in, call, '\t');
    std::getline(in, status, '\t');
    std::getline(in, r.name, '\t');
    std::getline(in, qual, '\t');
    std::getline(in, r.severity, '\t');
    r.bit = std::stoi(bit);
    r.call = std::stoi(call);
    r.status = std::stol(status);
    r.qualifier = std::stoi(qual);
    rows.push_back(r);
  }
  return rows;
}

struct table_ref {
  const GeoQARule* rules;
  int32_t rows;
  pgs_status noMatch;
};

const std::map<std::string, table_ref>& tables() {
  static const std::map<std::string, table_ref> t = {
      {"orbitgeoqa", {orbitQAList, ORBIT_QA_ROWS, GEO_ORBITQA_NO_MATCH}},
      {"satgeoqa", {satQAList, SAT_QA_ROWS, GEO_SATQA_NO_MATCH}},
      {"glintgeoqa", {glintQAList, GLINT_QA_ROWS, GEO_GLINTQA_NO_MATCH}},
      {"moongeoqa", {moonQAList, MOON_QA_ROWS, GEO_MOONQA_NO_MATCH}},
      {"ftptgeoqa", {ftptQAList, FTPT_QA_ROWS, GEO_FTPTQA_NO_MATCH}},
      {"zengeoqa", {zenQAList, ZEN_QA_ROWS, GEO_ZENQA_NO_MATCH}},
      {"demgeoqa", {demQAList, DEM_QA_ROWS, GEO_DEMQA_NO_MATCH}},
  };
  return t;
}

pgs_status expected_result(const std::string& severity) {
  if (severity == "error") return GEO_QA_ANY_ERROR;
  if (severity == "warning") return GEO_QA_ANY_WARNING;
  return 0;
}

class GeoQA : public ::testing::Test {
 protected:
  void SetUp() override { pcf_.install(); }
  test_pcf pcf_;
};

TEST_F(GeoQA, EveryRuleRowMapsItsStatusToItsBit) {
  const std::vector<rule_row> rows = read_rows();
  ASSERT_EQ(rows.size(), 138u);
  std::map<std::string, int> counts;
  for (const rule_row& r : rows) {
    SCOPED_TRACE(r.field + " bit " + std::to_string(r.bit) + " (" + r.name + ")");
    ++counts[r.field];
    const table_ref& t = tables().at(r.field);
    ASSERT_LT(r.bit, t.rows);
    // A concrete status for the level wildcards; a concrete call for "any call".
    pgs_status status = static_cast<pgs_status>(r.status);
    if (status == GEO_QA_ANY_WARNING) status = PGSCSC_W_BELOW_HORIZON;   // listed in none of these rows
    if (status == GEO_QA_ANY_ERROR) status = PGSCSC_E_BAD_EARTH_MODEL;
    const int call = r.call == GEO_CALL_ANY ? GEO_CALL_DEM_GET_REGION : r.call;
    uint32_t mask = 0xdeadbeef;
    const pgs_status result = getQABitMask(&mask, t.rules, t.rows, call, status, r.qualifier, t.noMatch);
    EXPECT_EQ(mask, 1u << r.bit);
    EXPECT_EQ(result, expected_result(r.severity));
  }
  for (const auto& [field, t] : tables()) EXPECT_EQ(counts[field], t.rows) << field;
  EXPECT_EQ(pcf_.log().find("matches no quality rule"), std::string::npos) << pcf_.log();
}

TEST_F(GeoQA, StatusNumbersAreTheToolkitCodesOfTheirNames) {
  int named = 0;
  for (const rule_row& r : read_rows()) {
    if (r.name.rfind("PGS", 0) != 0) continue;
    char mnemonic[PGS_SMF_MAX_MNEMONIC_SIZE] = "";
    ASSERT_EQ(PGS_SMF_GetMnemonicByCode(static_cast<pgs_status>(r.status), mnemonic), 0) << r.status;
    EXPECT_EQ(std::string(mnemonic), r.name) << r.status;
    ++named;
  }
  EXPECT_GT(named, 100);
}

TEST_F(GeoQA, LookupPrecedenceAndUnlistedStatuses) {
  uint32_t mask = 0;
  // A conversion warning of a glint point (qualifier 3) and of the sun or spacecraft (0).
  EXPECT_EQ(getQABitMask(&mask, glintQAList, GLINT_QA_ROWS, GEO_CALL_ECI_TO_ECR, PGSCSC_W_PREDICTED_UT1, GEO_QUAL_GLINT_POINT,
                         GEO_GLINTQA_NO_MATCH),
            GEO_QA_ANY_WARNING);
  EXPECT_EQ(mask, 1u << 10);
  EXPECT_EQ(getQABitMask(&mask, glintQAList, GLINT_QA_ROWS, GEO_CALL_ECI_TO_ECR, PGSCSC_W_PREDICTED_UT1, 0, GEO_GLINTQA_NO_MATCH),
            GEO_QA_ANY_WARNING);
  EXPECT_EQ(mask, 1u << 14);
  // A qualifier no row names falls back to the last applicable row of qualifier 0.
  EXPECT_EQ(getQABitMask(&mask, glintQAList, GLINT_QA_ROWS, GEO_CALL_ECI_TO_ECR, PGSTD_E_NO_UT1_VALUE, 5, GEO_GLINTQA_NO_MATCH),
            GEO_QA_ANY_ERROR);
  EXPECT_EQ(mask, 1u << 15);
  // Status 0 sets nothing.
  EXPECT_EQ(getQABitMask(&mask, ftptQAList, FTPT_QA_ROWS, GEO_CALL_GET_FOV_PIXEL, 0, 0, GEO_FTPTQA_NO_MATCH), 0);
  EXPECT_EQ(mask, 0u);
  // The terrain rule of severity none.
  EXPECT_EQ(getQABitMask(&mask, demQAList, DEM_QA_ROWS, GEO_CALL_DEM_GET_REGION, PGSDEM_M_FILLVALUE_INCLUDED, GEO_QUAL_DEM_LAND_WATER,
                         GEO_DEMQA_NO_MATCH),
            0);
  EXPECT_EQ(mask, 1u << 11);

  // An unlisted toolkit error of the sun's zenith call: no bit, the no-match message, and the
  // error result (its outputs are not to be trusted); an unlisted warning gives the warning.
  EXPECT_EQ(getQABitMask(&mask, zenQAList, ZEN_QA_ROWS, GEO_CALL_ZENITH_AZIMUTH, PGSTD_E_NO_UT1_VALUE, GEO_QUAL_SUN,
                         GEO_ZENQA_NO_MATCH),
            GEO_QA_ANY_ERROR);
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(getQABitMask(&mask, zenQAList, ZEN_QA_ROWS, GEO_CALL_ZENITH_AZIMUTH, PGSCSC_W_PREDICTED_UT1, GEO_QUAL_SUN,
                         GEO_ZENQA_NO_MATCH),
            GEO_QA_ANY_WARNING);
  EXPECT_EQ(mask, 0u);
  const std::string log = pcf_.log();
  EXPECT_NE(log.find("91024451 GEO_ZENQA_NO_MATCH getQABitMask: zengeoqa: status 28176 of call 11 with qualifier 2"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("zengeoqa: status 35870 of call 11 with qualifier 2"), std::string::npos) << log;
}

TEST_F(GeoQA, UpdatesOrTheBitIntoTheField) {
  uint16_t zen = 0x0100;
  EXPECT_EQ(update_zengeoqa(zen, GEO_CALL_ZENITH_AZIMUTH, PGSCSC_W_BELOW_HORIZON, GEO_QUAL_SPACECRAFT), GEO_QA_ANY_WARNING);
  EXPECT_EQ(zen, 0x0102);
  uint32_t sat = 0;
  EXPECT_EQ(update_satgeoqa(sat, GEO_CALL_ECR_TO_GEO, PGS_E_TOOLKIT, 0), GEO_QA_ANY_ERROR);
  EXPECT_EQ(update_satgeoqa(sat, GEO_CALL_OWN_TEST, GEO_QA_BAD_INPUT, 0), GEO_QA_ANY_ERROR);
  EXPECT_EQ(sat, (1u << 27) | 1u);
  uint32_t orbit = 0;
  update_orbitgeoqa(orbit, GEO_CALL_OWN_TEST, GEO_QA_BAD_INPUT, GEO_QUAL_ORBIT_INPUT);
  EXPECT_EQ(orbit, 1u);
}

TEST(GeoErrorValue, OneInAMillionOf1e50) {
  EXPECT_TRUE(isGeoErrorVal(1.0e50));
  EXPECT_TRUE(isGeoErrorVal(1.0000005e50));
  EXPECT_TRUE(isGeoErrorVal(0.9999995e50));
  EXPECT_FALSE(isGeoErrorVal(1.00001e50));
  EXPECT_FALSE(isGeoErrorVal(-1.0e50));
  EXPECT_FALSE(isGeoErrorVal(0.0));
  EXPECT_FALSE(isGeoErrorVal(-9999.0));
}

}  // namespace
