// The unpacka program on synthetic AMSU-A and HSB granules of 45 scan sets: the products,
// read back with pyhdf, against the truth the level-0 synthesiser wrote. A clean granule
// decodes with every line in state 0 and every count, calibration view, angle and time equal
// to the truth; granules with injected faults (missing, duplicated and 0xDEAD packets, packets
// moved in time, scanner and relay switched off, park and conflicting modes, special
// calibration, segment gaps, continuation files) give the states and fills of the mode rules
// on their lines and the truth everywhere else.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "l0synth.h"
#include "dmap_synth.h"
#include "test_pcf.h"
#include "test_tables.h"
#include "test_spawn.h"
#include "test_python.h"

namespace {

const char* const kProgram = BINARY_DIR "/l1a/unpacka";
// A granule on the scan-set phase (TAI93 315533131 to 315533491): 45 scan sets.
constexpr double kStartTai = 315533131.0;
constexpr const char* kStart = "2003-01-01T00:05:26.000000Z";
constexpr const char* kStop = "2003-01-01T00:11:26.000000Z";

// Reads the product with pyhdf and compares it with the synthesiser's truth.
//   check.py PRODUCT TRUTH GROUP EXPECTATIONS
// Expectation lines (line = 0-based product line):
//   state LINE FIELD VALUE   the state field's value (every other line and field: 0)
//   slots LINE S,S,..        these count slots hold 65534 in every footprint and view
//   time LINE a1|a2|fill     AMSU-A footprint times of one packet only, or none (HSB: fill)
//   angles LINE a1|a2|all    these footprint scan angles hold -9999
//   cal LINE a1|a2|fill      AMSU-A calibration-view times of one packet, or -9999 (HSB: fill)
//   calang LINE a1|a2|all    these calibration-view angles hold -9999
//   skip LINE                only the states are compared
const char* const kChecker = R"PY(
import sys
import numpy as np
from pyhdf.SD import SD
from pyhdf.HDF import HDF
import pyhdf.V  # noqa: F401
import pyhdf.VS  # noqa: F401

path, truth_path, group, expect_path = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
sd = SD(path)
vs = HDF(path).vstart()
def sds(name):
    return np.asarray(sd.select(name).get())
datasets = sd.datasets()
def vdata(name):
    if name in datasets:
        return sds(name)
    vd = vs.attach(name)
    v = np.asarray(vd.read(vd.inquire()[0]))
    vd.detach()
    return v

FILL, COUNT_FILL = -9999.0, 65534
rules = {}
for line in open(expect_path):
    c = line.split()
    if c:
        rules.setdefault(int(c[1]), []).append(c[0:1] + c[2:])
def rule(l, kind):
    return [r[1:] for r in rules.get(l, []) if r[0] == kind]

problems = []
def bad(text):
    problems.append(text)

truth = [l.split() for l in open(truth_path) if l.strip() and not l.startswith("#")]
counts = sds("counts")
cal_counts = sds("cal_counts")
times = sds("Time")
cal_tai = sds("cal_tai")
lines = counts.shape[0]
state_fields = ["state1", "state2"] if group == 0 else ["state"]
states = {f: vdata(f).reshape(lines) for f in state_fields}
for l in range(lines):
    want = {f: 0 for f in state_fields}
    for f, v in rule(l, "state"):
        want[f] = int(v)
    for f in state_fields:
        if states[f][l] != want[f]:
            bad(f"line {l}: {f} {states[f][l]}, expected {want[f]}")

def near(a, b, tol):
    return abs(float(a) - float(b)) <= tol

if group == 0:
    ang = {"a11": sds("scanang_a11"), "a12": sds("scanang_a12"), "a2": sds("scanang_a2")}
    space = {k: vdata("space_scanang_" + k) for k in ("a11", "a12", "a2")}
    bb = {k: vdata("bb_scanang_" + k) for k in ("a11", "a12", "a2")}
    part = {"a1": ("a11", "a12"), "a2": ("a2",), "all": ("a11", "a12", "a2")}
    for t in truth:
        if t[0] not in ("amsu_fp", "amsu_cal", "amsu_calang"):
            continue
        l = int(t[1]) - 1
        if rule(l, "skip"):
            continue
        blank = set(int(s) for r in rule(l, "slots") for s in r[0].split(","))
        if t[0] == "amsu_fp":
            f = int(t[2])
            ta1, ta2 = float(t[3]), float(t[4])
            mode = rule(l, "time")
            want_t = {"a1": ta1, "a2": ta2, "fill": FILL}[mode[0][0]] if mode else 0.5 * (ta1 + ta2)
            if not near(times[l, f], want_t, 2e-6):
                bad(f"line {l} footprint {f}: Time {times[l, f]:.6f}, expected {want_t:.6f}")
            filled = set(k for r in rule(l, "angles") for k in part[r[0]])
            want_ang = {"a11": (t[5], t[6]), "a12": (t[7], t[8]), "a2": (t[9], t[10])}
            for k, (w0, w1) in want_ang.items():
                for i, w in enumerate((w0, w1)):
                    w = FILL if k in filled else float(w)
                    if not near(ang[k][l, f, i], w, 1e-4):
                        bad(f"line {l} footprint {f}: scanang_{k}[{i}] {ang[k][l, f, i]}, expected {w}")
            for ch in range(15):
                w = COUNT_FILL if ch in blank else int(t[11 + ch])
                if counts[l, f, ch] != w:
                    bad(f"line {l} footprint {f} channel {ch + 1}: {counts[l, f, ch]}, expected {w}")
        elif t[0] == "amsu_cal":
            v = int(t[2])
            mode = rule(l, "cal")
            m = mode[0][0] if mode else "a2"
            want_t = {"a1": float(t[3]), "a2": float(t[4]), "fill": FILL}[m]
            if not near(cal_tai[l, v], want_t, 2e-6):
                bad(f"line {l} view {v}: cal_tai {cal_tai[l, v]:.6f}, expected {want_t:.6f}")
            for ch in range(15):
                w = COUNT_FILL if (ch in blank or m == "fill") else int(t[5 + ch])
                if cal_counts[l, v, ch] != w:
                    bad(f"line {l} view {v} channel {ch + 1}: {cal_counts[l, v, ch]}, expected {w}")
        else:
            filled = set(k for r in rule(l, "calang") for k in part[r[0]])
            vals = [float(x) for x in t[2:14]]
            for j, k in enumerate(("a11", "a12", "a2")):
                for i in range(2):
                    for name, arr, base in (("space", space, 0), ("bb", bb, 6)):
                        w = FILL if k in filled else vals[base + 2 * j + i]
                        if not near(arr[k][l][i], w, 1e-4):
                            bad(f"line {l}: {name}_scanang_{k}[{i}] {arr[k][l][i]}, expected {w}")
else:
    scanang = sds("scanang")
    cal_scanang = sds("cal_scanang")
    for t in truth:
        if t[0] not in ("hsb_fp", "hsb_cal"):
            continue
        l = 3 * (int(t[1]) - 1) + int(t[2]) - 1
        if rule(l, "skip"):
            continue
        blank = set(int(s) for r in rule(l, "slots") for s in r[0].split(","))
        k = int(t[3])
        fill_time = bool(rule(l, "time") if t[0] == "hsb_fp" else rule(l, "cal"))
        fill_angle = bool(rule(l, "angles") if t[0] == "hsb_fp" else rule(l, "calang"))
        tt, aa, cc = (times, scanang, counts) if t[0] == "hsb_fp" else (cal_tai, cal_scanang, cal_counts)
        w = FILL if fill_time else float(t[4])
        if not near(tt[l, k], w, 2e-6):
            bad(f"line {l} {t[0]} {k}: time {tt[l, k]:.6f}, expected {w:.6f}")
        w = FILL if fill_angle else float(t[5])
        if not near(aa[l, k], w, 1e-4):
            bad(f"line {l} {t[0]} {k}: angle {aa[l, k]}, expected {w}")
        for s in range(5):
            w = COUNT_FILL if s in blank else int(t[6 + s])
            if cc[l, k, s] != w:
                bad(f"line {l} {t[0]} {k} slot {s}: {cc[l, k, s]}, expected {w}")

for p in problems[:25]:
    print(p)
print(f"{lines} lines, {len(problems)} differences")
sys.exit(1 if problems else 0)
)PY";

struct granule_case {
  const char* name;
  l0synth::options options;
  std::vector<std::string> expectations;
};

// Synthesises the granule, runs unpacka on it and checks the product against the truth.
void decode_and_check(const granule_case& g) {
  SCOPED_TRACE(g.name);
  test_pcf pcf;
  l0synth::synthesiser synth(g.options);
  std::string error;
  ASSERT_TRUE(synth.run(&error)) << error;
  ASSERT_TRUE(synth.write(pcf.dir(), &error)) << error;
  for (int lid : synth.lids()) pcf.input(lid, l0synth::synthesiser::file_name(lid));
  ASSERT_TRUE(write_telemetry_tables(pcf, synth.tables(), -1));
  const int group = g.options.group;
  const char* product = group == 0 ? "amsu.hdf" : "hsb.hdf";
  pcf.output(group == 0 ? 7120 : 7122, product);
  pcf.param(1001, std::to_string(group))
      .param(1002, "1")
      .param(1003, "1")
      .param(1015, "1")
      .param(1016, "45")
      .param(1060, "0")
      .param(10258, kStart)
      .param(10259, kStop);
  pcf.install();

  EXPECT_EQ(spawn_program({kProgram}), 0);
  const std::string log = pcf.log();
  EXPECT_EQ(log.find("FATAL"), std::string::npos) << log.substr(0, 4000);
  EXPECT_EQ(log.find("does not fit"), std::string::npos);

  std::string expect;
  for (const std::string& e : g.expectations) expect += e + "\n";
  pcf.write_text("expect.txt", expect);
  pcf.write_text("check.py", kChecker);
  int status = -1;
  const std::string out = run_command("/usr/bin/python3 " + pcf.path("check.py") + " " + pcf.path(product) + " " +
                                          pcf.path("truth.txt") + " " + std::to_string(group) + " " +
                                          pcf.path("expect.txt") + " 2>&1",
                                      &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(group == 0 ? "45 lines, 0 differences" : "135 lines, 0 differences"), std::string::npos) << out;
}

l0synth::options granule(int group) {
  l0synth::options o;
  o.group = group;
  o.scansets = 45;
  o.start = kStartTai;
  return o;
}

l0synth::fault fault(const char* text) {
  l0synth::fault f;
  EXPECT_TRUE(l0synth::parse_fault(text, &f)) << text;
  return f;
}

void mode(l0synth::options& o, const char* name, int ss, int scan = 0) {
  for (const auto& p : l0synth::presets())
    if (std::string(p.name) == name)
      for (const auto& [field, value] : p.values) o.settings.push_back({field, value, ss, scan, true});
}

TEST(MwDecode, CleanAmsuGranuleMatchesTheTruthEverywhere) {
  granule_case g{"AMSU-A, sequence counts wrapping, A2 continuation file from scan set 30", granule(0), {}};
  g.options.seq_start = 16370;
  g.options.splits.push_back({290, 30});
  decode_and_check(g);
}

TEST(MwDecode, CleanHsbGranuleMatchesTheTruthEverywhere) {
  granule_case g{"HSB, joined segments, continuation file from scan set 20", granule(2), {}};
  g.options.hsb_segmented = true;
  g.options.seq_start = 16300;
  g.options.splits.push_back({342, 20});
  decode_and_check(g);
}

TEST(MwDecode, AmsuFaultsGiveTheirStatesAndFills) {
  granule_case g{"AMSU-A faults", granule(0), {}};
  l0synth::options& o = g.options;
  // Line 2: packet 261 missing: A1 blank, times and calibration times from A2.
  o.faults.push_back(fault("drop@261:3"));
  for (const char* e : {"state 2 state1 3", "slots 2 2,3,4,5,6,7,8,9,10,11,12,13,14", "time 2 a2", "angles 2 a1",
                        "calang 2 a1"})
    g.expectations.push_back(e);
  // Line 4: packet 261 twice: erroneous, values as sent.
  o.faults.push_back(fault("dup@261:5"));
  g.expectations.push_back("state 4 state1 2");
  // Line 6: the A2 packet filled with 0xDEAD: erroneous.
  o.faults.push_back(fault("dead@290:7"));
  g.expectations.push_back("state 6 state2 2");
  g.expectations.push_back("skip 6");
  // Line 8: scanner 1 off: antenna A1-1 (channels 6, 7, 9-15) blank, still processed.
  mode(o, "a1-scanner1-off", 9);
  g.expectations.push_back("slots 8 5,6,8,9,10,11,12,13,14");
  // Line 10: two antenna modes: erroneous.
  mode(o, "a1-two-modes", 11);
  g.expectations.push_back("state 10 state1 2");
  // Line 12: 261 at 1.6 s after the scan start is skipped, and 262 then has no packet 1 to
  // pair with: A1 missing.
  o.faults.push_back(fault("shift@261:13=0.6"));
  for (const char* e : {"state 12 state1 3", "slots 12 2,3,4,5,6,7,8,9,10,11,12,13,14", "time 12 a2",
                        "angles 12 a1", "calang 12 a1"})
    g.expectations.push_back(e);
  // Line 15: the A2 packet 8.5 s after its scan start is held over to line 16, where it
  // is a second A2 packet.
  o.faults.push_back(fault("shift@290:16=7.5"));
  for (const char* e : {"state 15 state2 3", "slots 15 0,1", "time 15 a1", "angles 15 a2", "calang 15 a2",
                        "cal 15 a1", "state 16 state2 2"})
    g.expectations.push_back(e);
  // Line 44: special calibration (259, 260, 289): special, calibration views missing. The
  // packets 1 of the instrument count on from one scan set to the next whichever APID
  // carries them (packet 2 is paired with packet 1 by that count): 259 and 260 carry the
  // count 261 and 262 would have had.
  o.special.insert(45);
  o.faults.push_back(fault("seq@259:45=44"));
  o.faults.push_back(fault("seq@260:45=44"));
  for (const char* e : {"state 44 state1 1", "cal 44 fill", "calang 44 all"}) g.expectations.push_back(e);
  // Line 24: both A1 packets and the A2 packet missing: no time at all.
  for (const char* f : {"drop@261:25", "drop@262:25", "drop@290:25"}) o.faults.push_back(fault(f));
  for (const char* e : {"state 24 state1 3", "state 24 state2 3", "slots 24 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14",
                        "time 24 fill", "angles 24 all", "cal 24 fill", "calang 24 all"})
    g.expectations.push_back(e);
  decode_and_check(g);
}

TEST(MwDecode, HsbFaultsGiveTheirStatesAndFills) {
  granule_case g{"HSB faults", granule(2), {}};
  l0synth::options& o = g.options;
  mode(o, "hsb-relay5-off", 2, 1);   // line 3: slots 3-5 (channels 18-20) blank
  g.expectations.push_back("slots 3 2,3,4");
  mode(o, "hsb-relay4-off", 7, 1);   // line 18: slots 1-2 blank
  g.expectations.push_back("slots 18 0,1");
  mode(o, "hsb-park-space", 3, 2);   // line 7: special
  g.expectations.push_back("state 7 state 1");
  mode(o, "hsb-two-modes", 4, 3);    // line 11: erroneous
  g.expectations.push_back("state 11 state 2");
  o.faults.push_back(fault("drop@342:5:2"));   // line 13: missing
  for (const char* e : {"state 13 state 3", "slots 13 0,1,2,3,4", "time 13 fill", "angles 13 all", "cal 13 fill",
                        "calang 13 all"})
    g.expectations.push_back(e);
  o.faults.push_back(fault("dead@342:6:1"));   // line 15: 0xDEAD, erroneous
  g.expectations.push_back("state 15 state 2");
  g.expectations.push_back("skip 15");
  o.faults.push_back(fault("shift@342:8:2=1.0"));   // line 22: between the windows, skipped
  for (const char* e : {"state 22 state 3", "slots 22 0,1,2,3,4", "time 22 fill", "angles 22 all", "cal 22 fill",
                        "calang 22 all"})
    g.expectations.push_back(e);
  decode_and_check(g);
}

TEST(MwDecode, HsbSegmentGapDropsTheScan) {
  granule_case g{"HSB segments with a gap and a lost last segment", granule(2), {}};
  g.options.hsb_segmented = true;
  g.options.faults.push_back(fault("gap@342:10:1"));     // line 27
  g.options.faults.push_back(fault("nolast@342:30:3"));  // line 89
  for (const char* line : {"27", "89"})
    for (const char* e : {"state %s state 3", "slots %s 0,1,2,3,4", "time %s fill", "angles %s all", "cal %s fill",
                          "calang %s all"}) {
      std::string text = e;
      text.replace(text.find("%s"), 2, line);
      g.expectations.push_back(text);
    }
  decode_and_check(g);
}

}  // namespace
