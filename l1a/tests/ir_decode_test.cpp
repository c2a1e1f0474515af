// The level-1A program on a synthetic infrared and VIS granule: level-0 packets of the
// level-0 synthesiser, a carry-out file of the carry-out synthesiser, the synthetic telemetry
// tables. The five products are read back by pyhdf and compared with the synthesiser's
// truth: counts in channel order, VIS pixels, calibration records at their positions, times,
// scan angles, chopper values, states and the granule's quality counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "l0synth.h"
#include "carryout_synth.h"
#include "dmap_synth.h"
#include "l1a_tables.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_tables.h"
#include "test_spawn.h"
#include "pgs_td.h"
#include "test_python.h"
#include "status_codes.h"

namespace {

// Runs the program as a separate process on generated input and judges it only by its exit status,
// its log and the products it writes. decode puts the tables, packets, carry-out file and
// parameters of one run into a single test_pcf, installs it, starts the program and then runs the
// Python checker on the same directory. The checker's printed lines come back as a map of strings,
// which the tests read through num. All inputs and outputs must be registered before install, and
// the product names must be those the checker opens.
const char* const kProgram = BINARY_DIR "/l1a/unpacka";
// A granule start on the scan-set phase: 2003-01-01T00:05:26Z.
constexpr double kStart = 315533131.0;

// Reads the products with pyhdf and compares them with the truth files of the directory.
// Prints "name value" lines: counts of mismatches, largest differences, and attributes.
const char* const kChecker = R"PY(
import struct, sys
import numpy as np
from pyhdf.HDF import HDF
from pyhdf.SD import SD
import pyhdf.V, pyhdf.VS

d, nss = sys.argv[1], int(sys.argv[2])
lines = 3 * nss

class product:
    def __init__(self, path):
        self.sd, self.hdf = SD(path), HDF(path)
        self.vs = self.hdf.vstart()
    def field(self, name):
        if name in self.sd.datasets():
            return np.asarray(self.sd.select(name).get())
        vd = self.vs.attach(name)
        v = np.asarray(vd.read(vd.inquire()[0]))
        vd.detach()
        return v.reshape(v.shape[0], -1).squeeze()
    def attrs(self):
        vg_if = self.hdf.vgstart()
        vg = vg_if.attach(vg_if.find("Swath Attributes"))
        out = {}
        for tag, ref in vg.tagrefs():
            if tag != 1962:
                continue
            vd = self.vs.attach(ref)
            out[vd._name] = vd.read(vd.inquire()[0])[0][0]
            vd.detach()
        return out

# Truth counts.
raw = open(d + "/truth_counts.bin", "rb").read()
assert raw[:8] == b"L0SYNTHC"
truth = {1: np.zeros((lines, 90, 2378), np.uint16), 2: np.zeros((lines, 6, 2378), np.uint16),
         3: np.zeros((lines, 90, 288), np.uint16), 4: np.zeros((lines, 6, 288), np.uint16)}
pos = 8
while pos < len(raw):
    kind, ss, scan, idx = struct.unpack_from("<4i", raw, pos)
    pos += 16
    n = 2378 if kind in (1, 2) else 288
    truth[kind][(ss - 1) * 3 + scan - 1, idx] = np.frombuffer(raw, dtype="<u2", count=n, offset=pos)
    pos += 2 * n

# Truth text: footprint and view times, the fields of engineering packet 1.
fp_time = np.full((lines, 90), np.nan)
cal_time = np.full((lines, 6), np.nan)
eng = {}
for text in open(d + "/truth.txt"):
    w = text.split()
    if not w or w[0].startswith("#"):
        continue
    if w[0] in ("ir_fp", "ir_cal"):
        line = (int(w[1]) - 1) * 3 + int(w[2]) - 1
        (fp_time if w[0] == "ir_fp" else cal_time)[line, int(w[3])] = float(w[4])
    elif w[0] == "field" and w[3] == "414":
        line = (int(w[1]) - 1) * 3 + int(w[2]) - 1
        name = w[6][7:] if w[6].startswith("IRENG1_") else w[6]
        eng.setdefault(name, np.full(lines, np.nan))[line] = float(w[8])

def out(name, value):
    print(name, value)

sci, vis = product(d + "/vesk.hdf"), product(d + "/vis.hdf")
cal, viscal = product(d + "/veskcal.hdf"), product(d + "/viscal.hdf")
state = sci.field("state")
good = state == 0
out("ir_state_process", int(good.sum()))
out("vis_state_process", int((vis.field("state") == 0).sum()))
out("cal_state_process", int((cal.field("state") == 0).sum()))
out("viscal_state_process", int((viscal.field("state") == 0).sum()))
# Counts, where the item was received: infrared in channel order, VIS [channel][detector][sample].
out("ir_count_mismatch", int((sci.field("counts") != truth[1])[good].sum()))
vc = vis.field("counts").reshape(lines, 90, 288)
out("vis_count_mismatch", int((vc != truth[3])[good].sum()))
cgood = cal.field("state") == 0
out("cal_count_mismatch", int((cal.field("counts") != truth[2])[cgood].sum()))
out("viscal_count_mismatch", int((viscal.field("counts").reshape(lines, 6, 288) != truth[4])[cgood].sum()))
out("missing_counts_not_fill", int((sci.field("counts")[state == 3] != 65534).sum()))
# Times.
out("fp_time_maxdiff", float(np.nanmax(np.abs(np.where(good, sci.field("Time") - fp_time, 0)))))
out("cal_time_maxdiff", float(np.nanmax(np.abs(np.where(cgood, cal.field("cal_footprint_TAI") - cal_time, 0)))))
# Scan angles: scene footprint f from the angle of location 22 + f, view p at 0, 1, 117, 118, 8, 15.
want = np.stack([eng["FPSCANANG_%03d" % (23 + f)] for f in range(90)], axis=1)
out("scanang_maxdiff", float(np.nanmax(np.abs(sci.field("scanang") - want))))
want = np.stack([eng["FPSCANANG_%03d" % (a + 1)] for a in (0, 1, 117, 118, 8, 15)], axis=1)
out("cal_scanang_maxdiff", float(np.nanmax(np.abs(cal.field("cal_scanang") - want))))
# The chopper's side-A values.
out("chphase_maxdiff", float(np.nanmax(np.abs(sci.field("ChPhaseErr") - eng["CHPHASEERRVAH"]))))
out("cabbv1_maxdiff", float(np.nanmax(np.abs(cal.field("CaBbTempV1") - eng["CABBTEMPV1A"]))))
out("cabbv2_maxdiff", float(np.nanmax(np.abs(cal.field("CaBbTempV2") - eng["CABBTEMPV2A"]))))
sc = sci.field("spacecraft_state")
out("spacecraft_state_min", int(sc.min()))
out("spacecraft_state_max", int(sc.max()))
qa = product(d + "/veskqa.hdf")
for prefix, p in (("vesk.", sci), ("vis.", vis), ("cal.", cal), ("viscal.", viscal), ("qa.", qa)):
    for name, value in sorted(p.attrs().items()):
        out(prefix + name, value)
)PY";

// Describes one run. The defaults give a complete granule of 45 scan sets of 8 s, which is 360 s
// or 135 scan lines, with no packet faults.
struct decode_run {
  int scansets = 45;
  // Passed on unchanged as parameter 1060.
  int required = 1;
  // State written to the carry-out file. The tests expect "SCI" to appear in the products as
  // spacecraft_state 2 and "SAFE" as 3.
  std::string state_word = "SCI";
  // Handed to the packet synthesiser before it runs. An empty list leaves the packet stream
  // complete.
  std::vector<l0synth::fault> faults;
};

// Synthesises the granule, runs the program and checks the products; returns the checker's
// values by name.
std::map<std::string, std::string> decode(const decode_run& r, int* exit_status) {
  std::map<std::string, std::string> values;
  test_pcf pcf;
  // A scan set lasts 8 s, so 45 sets end 360 s after kStart and 2 sets end 16 s after it.
  const double stop = kStart + 8.0 * r.scansets;
  char start_text[32], stop_text[32];
  PGS_TD_TAItoUTC(kStart, start_text);
  PGS_TD_TAItoUTC(stop, stop_text);
  // The granule length reaches the program twice, as the scan-set count in 1016 and as the stop
  // time in 10259. Both derive from r.scansets, so they must be changed together.
  pcf.param(1001, "1").param(1002, "0").param(1003, "1").param(1015, "1").param(1016, std::to_string(r.scansets));
  pcf.param(1060, std::to_string(r.required)).param(10258, start_text).param(10259, stop_text);

  // Telemetry tables (with the flexible formats the synthesiser knows).
  synth_tables tables;
  // The packets are later decoded with these tables, so the table options have to cover the
  // formats the packet synthesiser can produce.
  tablesynth_options to;
  to.flex_gaps = true;
  tablesynth_build(&tables, to);
  EXPECT_TRUE(write_telemetry_tables(pcf, tables, 1));

  // Level-0 packets and their truth.
  l0synth::options o;
  // Group 1 is the infrared group, which carries the VIS counts in the same packets. Start and
  // length must equal those given as parameters above, or the packets would not fill the granule.
  o.group = 1;
  o.scansets = r.scansets;
  o.start = kStart;
  o.faults = r.faults;
  l0synth::synthesiser synth(o);
  std::string error;
  // run builds the packets in memory and write then stores them with the truth files, so this
  // order is fixed. The checker later finds truth_counts.bin and truth.txt in this same directory.
  EXPECT_TRUE(synth.run(&error)) << error;
  EXPECT_TRUE(synth.write(pcf.dir(), &error)) << error;
  // Registers one input for each level-0 file, under the same name the synthesiser gave it when
  // writing.
  for (int lid : synth.lids()) pcf.input(lid, l0synth::synthesiser::file_name(lid));

  // Spacecraft carry-out file from 10 s before the granule to 10 s after it.
  carrysynth_options co;
  co.start = kStart - 10.0;
  // For 45 scan sets this is 360 + 20 = 380 s, which covers the granule and both 10 s margins.
  co.duration = 8.0 * r.scansets + 20.0;
  co.state_word = r.state_word;
  EXPECT_EQ(carrysynth_write(co, pcf.path("carryout.txt"), ""), "");
  pcf.support_input(4007, "carryout.txt");
  pcf.write_text("elements.txt", "name description\nCOMPA compressor A\nSCMIRRORTEMP scan mirror\n");
  pcf.support_input(4011, "elements.txt");

  // The checker opens these five names literally, so a renamed product must be renamed in kChecker
  // too. The sixth output, engsum.hdf, is registered for the program but not read back.
  pcf.output(LID_L1A_VESK, "vesk.hdf").output(LID_L1A_VESK_QA, "veskqa.hdf").output(LID_L1A_VIS, "vis.hdf");
  pcf.output(LID_L1A_VESK_CAL, "veskcal.hdf").output(LID_L1A_VIS_CAL, "viscal.hdf").output(7130, "engsum.hdf");
  // Comes after the last registration and before the program starts, since the program takes its
  // parameters and file names from what is installed here.
  pcf.install();

  *exit_status = spawn_program({kProgram});
  // The exit status is left to the caller, but an abnormal-exit message in the log fails every
  // run. The start of the log is printed to show the cause.
  EXPECT_EQ(count_code(pcf.log(), VESK_ABNORMAL_EXIT), 0) << pcf.log().substr(0, 4000);

  const std::string script = pcf.write_text("check.py", kChecker);
  int status = -1;
  // Standard error is merged into the output, so a Python traceback ends up in text and is shown
  // when the status check below fails.
  const std::string text =
      run_command("/usr/bin/python3 " + script + " " + pcf.dir() + " " + std::to_string(r.scansets) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << text;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Splits at the first space only, so a value may itself contain spaces. "vis_count_mismatch 0"
    // gives the key vis_count_mismatch and the value "0"; a line without a space is skipped, and a
    // repeated name keeps its last value.
    const size_t sp = line.find(' ');
    if (sp != std::string::npos) values[line.substr(0, sp)] = line.substr(sp + 1);
  }
  return values;
}

// Looks up a checker value and converts it to a number. Text attributes such as AutomaticQAFlag
// must be read from the map directly, because strtod turns text that is no number into 0.
double num(const std::map<std::string, std::string>& v, const std::string& name) {
  auto it = v.find(name);
  if (it == v.end()) {
    ADD_FAILURE() << "the checker gave no " << name;
    // This value would satisfy the EXPECT_LT limits in the tests, so it is the ADD_FAILURE above
    // that makes a missing name fail.
    return -1e30;
  }
  return std::strtod(it->second.c_str(), nullptr);
}

// Covers the undisturbed case, where every item must be present, processed and equal to the truth.
TEST(IrDecode, AFullGranuleDecodesToTheSynthesisersTruth) {
  decode_run r;
  int status = -1;
  const auto v = decode(r, &status);
  EXPECT_EQ(status, 0);
  // 45 scan sets of 3 scans each.
  const int lines = 135;
  // These state counts give the mismatch checks below their force. The checker compares only items
  // in state 0, so a product with no such item would report zero mismatches. Here all 135 * 90 =
  // 12150 scene footprints and 135 * 6 = 810 views must be in that state.
  EXPECT_EQ(num(v, "ir_state_process"), lines * 90);
  EXPECT_EQ(num(v, "vis_state_process"), lines * 90);
  EXPECT_EQ(num(v, "cal_state_process"), lines * 6);
  EXPECT_EQ(num(v, "viscal_state_process"), lines * 6);
  EXPECT_EQ(num(v, "ir_count_mismatch"), 0);
  EXPECT_EQ(num(v, "vis_count_mismatch"), 0);
  EXPECT_EQ(num(v, "cal_count_mismatch"), 0);
  EXPECT_EQ(num(v, "viscal_count_mismatch"), 0);
  // Times are near 3.2e8 s, where neighbouring doubles lie about 6e-8 s apart, so a microsecond is
  // still well resolved.
  EXPECT_LT(num(v, "fp_time_maxdiff"), 1e-6);
  EXPECT_LT(num(v, "cal_time_maxdiff"), 1e-6);
  EXPECT_LT(num(v, "scanang_maxdiff"), 1e-4);
  EXPECT_LT(num(v, "cal_scanang_maxdiff"), 1e-4);
  EXPECT_LT(num(v, "chphase_maxdiff"), 1e-5);
  EXPECT_LT(num(v, "cabbv1_maxdiff"), 1e-3);
  EXPECT_LT(num(v, "cabbv2_maxdiff"), 1e-3);
  // Minimum and maximum are both 2, which proves that the whole field holds 2.
  EXPECT_EQ(num(v, "spacecraft_state_min"), 2);
  EXPECT_EQ(num(v, "spacecraft_state_max"), 2);
  // Quality counts: every item processed.
  EXPECT_EQ(num(v, "vesk.NumProcessData"), lines * 96);
  // A scan has 90 scene footprints and 6 calibration views, so the total is 135 * 96 = 12960.
  EXPECT_EQ(num(v, "vesk.NumTotalData"), lines * 96);
  EXPECT_EQ(num(v, "vesk.NumMissingData"), 0);
  EXPECT_EQ(num(v, "vis.NumProcessData"), lines * 96);
  EXPECT_EQ(num(v, "vesk.apid_404_cnt.good"), lines * 90);
  // The six views of a scan arrive under three APIDs: four in 405 and one each in 406 and 407.
  // That gives 540, 135 and 135 packets.
  EXPECT_EQ(num(v, "cal.apid_405_cnt.good"), lines * 4);
  EXPECT_EQ(num(v, "cal.apid_406_cnt.good"), lines);
  EXPECT_EQ(num(v, "cal.apid_407_cnt.good"), lines);
  EXPECT_EQ(num(v, "vesk.apid_414_cnt.good"), lines);
  EXPECT_EQ(num(v, "vesk.apid_415_cnt.good"), lines);
  EXPECT_EQ(num(v, "vesk.apid_404_cnt.missing_in") + num(v, "vesk.apid_404_cnt.missing_ends"), 0);
  EXPECT_EQ(num(v, "vesk.DCRCount"), 0);
  // Checking count first keeps at from throwing when the attribute is absent; the comparison then
  // fails as an ordinary mismatch.
  EXPECT_EQ(v.count("vesk.AutomaticQAFlag") ? v.at("vesk.AutomaticQAFlag") : "", "Passed");
  // The synthesiser's photometric calibrator reads 0.2 V: above the 0.15 V threshold.
  EXPECT_EQ(num(v, "viscal.HasPhotoCal"), 1);
}

// Combines two lost packets with a spacecraft that is safe throughout, so that missing and
// erroneous items can be told apart in the counts.
TEST(IrDecode, MissingPacketsAndASafeSpacecraftShowInTheQualityCounts) {
  decode_run r;
  r.scansets = 2;
  r.state_word = "SAFE";
  l0synth::fault drop;
  drop.kind = "drop";
  drop.apid = 404;
  // Fault positions are 1-based. Scan set 2, scan 1 is line (2 - 1) * 3 + 0 = 3 of the six lines
  // counted from 0.
  drop.ss = 2;
  drop.scan = 1;
  drop.loc = 30;   // footprint 8 of scan 1 of scan set 2
  l0synth::fault last;
  last.kind = "drop";
  last.apid = 414;
  last.ss = 2;
  last.scan = 3;   // the last engineering packet 1
  r.faults = {drop, last};
  int status = -1;
  const auto v = decode(r, &status);
  // Lost packets and a safe spacecraft are reported through the quality counts; the program itself
  // must still succeed.
  EXPECT_EQ(status, 0);
  const int lines = 6;
  // The required file shows the spacecraft safe: every received item erroneous.
  EXPECT_EQ(num(v, "ir_state_process"), 0);
  EXPECT_EQ(num(v, "vesk.NumMissingData"), 1);
  // Of 6 * 96 = 576 items one is missing and the other 575 are bad, which leaves none to process.
  // The lost engineering packet adds no missing item.
  EXPECT_EQ(num(v, "vesk.NumBadData"), lines * 96 - 1);
  // The dropped scene packet also carried the VIS pixels of that footprint, so the one fault shows
  // in both products.
  EXPECT_EQ(num(v, "vis.NumMissingData"), 1);
  // The checker looks at items in state 3 and counts channels that differ from the fill 65534, so
  // the lost footprint must hold fill in all its channels.
  EXPECT_EQ(num(v, "missing_counts_not_fill"), 0);
  EXPECT_EQ(num(v, "spacecraft_state_min"), 3);
  // No item was good: the missing footprint and engineering packet lie before the first
  // good item, so they count at the ends.
  EXPECT_EQ(num(v, "vesk.apid_404_cnt.missing_ends"), 1);
  EXPECT_EQ(num(v, "vesk.apid_404_cnt.missing_in"), 0);
  EXPECT_EQ(num(v, "vesk.apid_414_cnt.missing_ends"), 1);
  // Packets are counted apart from items: the five engineering packets received count as good
  // although no footprint does.
  EXPECT_EQ(num(v, "vesk.apid_414_cnt.good"), lines - 1);
  EXPECT_EQ(v.count("vesk.AutomaticQAFlag") ? v.at("vesk.AutomaticQAFlag") : "", "Failed");
}

}  // namespace
