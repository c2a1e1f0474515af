// The synthetic geolocation parameter file (see geo_synth.h).
#include "geo_synth.h"

#include <cstdio>
#include <string>

#include "format_text.h"

namespace {

// Adds the newline itself, so a literal that already ends in one, as most of the End markers do,
// leaves a blank line after its section.
void line(std::string& s, const char* text) {
  s += text;
  s += '\n';
}


// Six numbers per row. The break falls after each sixth value and after the last, so 30 values
// give five full rows with no empty row behind them; with n = 0 nothing is written.
void values(std::string& s, const double* v, int n) {
  for (int i = 0; i < n; ++i) {
    s += format_text("%.6f", v[i]);
    s += (i + 1) % 6 == 0 || i + 1 == n ? '\n' : ' ';
  }
}

// Nominal AMSU-A angles of one antenna group: 30 footprints 10/3 degrees apart, the four
// cold-space positions, the warm target and nadir.
void amsu_nominal(std::string& s, const char* group) {
  s += "# ";
  s += group;
  s += ": footprints 1-30\n";
  double fp[30];
  // Centred on nadir: i = 0 gives -48.333333, i = 29 gives 48.333333, and the middle pair, i = 14
  // and 15, lies at -1.666667 and 1.666667, so no footprint looks exactly at nadir.
  for (int i = 0; i < 30; ++i) fp[i] = (i - 14.5) * 10.0 / 3.0;
  values(s, fp, 30);
  line(s, "# cold-space positions 1-4, warm target, nadir");
  // The cold-space positions step by 1.666667 degrees, half the footprint spacing. The order must
  // match the heading written just above, and six values fill exactly one row.
  const double cal[6] = {83.333333, 81.666667, 80.0, 78.333333, 178.333333, 0.0};
  values(s, cal, 6);
}

}  // namespace

// Appends the sections in the fixed order in which the values are read, so a section or row must
// not be moved on its own. Only the version, structure angles, mirror deviation and scan-angle
// time come from the options; the rest is constant.
std::string geo_synth_text(const geo_synth_options& o) {
  std::string s;
  line(s, "# Geolocation parameter file (synthetic): all three instrument groups.");
  line(s, "# Values are read in this order; '#' starts a comment.");
  line(s, "VersionID");
  // Copied as given: the caller keeps it to one word within the length stated in the header.
  s += o.version + "\n\n";

  line(s, "# Valid infrared and HSB scene scan angles (degrees)");
  line(s, "BeginScanAngLimits");
  line(s, "-51.0 51.0");
  line(s, "EndScanAngLimits\n");

  line(s, "# AMSU-A reading limits about the nominal angle (min max): A1 first reading,");
  line(s, "# A1 second reading, A2 first reading, A2 second reading");
  line(s, "BeginAMSUScanAngLimits");
  line(s, "-1.0 1.0");
  line(s, "-0.5 0.5");
  line(s, "-1.0 1.0");
  line(s, "-0.5 0.5");
  line(s, "EndAMSUScanAngLimits\n");

  line(s, "BeginAMSUScanAngNomValues");
  // Both groups get the same angles; only the heading comment differs.
  amsu_nominal(s, "AMSU-A1");
  amsu_nominal(s, "AMSU-A2");
  line(s, "EndAMSUScanAngNomValues\n");

  line(s, "# Glint checks: zenith and azimuth tolerance, solar zenith cut-off (degrees)");
  line(s, "BeginGlintPar");
  line(s, "0.5 1.0 85.0");
  line(s, "EndGlintPar\n");

  line(s, "# Terrain footprints: vertices of a circle, then per instrument: nominal and clip");
  line(s, "# full width (degrees), model (0 circular top-hat, 1 rectangular, 2 Gaussian),");
  line(s, "# IFOVs per footprint, IFOV time stretch, sub-sampling stride, instrument");
  line(s, "BeginDEMFOVs");
  line(s, "8 numVerts");
  // Read by the columns above: 3.3 degrees nominal, clipped at 5.4, Gaussian, 5 IFOVs, stretch
  // 1.0, every second sub-sample.
  line(s, "3.3 5.4 2 5 1.0 2 AMSU");
  line(s, "1.1 1.1 0 1 1.0 1 VESK");
  line(s, "1.1 1.8 2 3 1.0 1 HSB");
  line(s, "EndDEMFOVs\n");

  line(s, "# Land/water types: index, equivalent land fraction, correlated and uncorrelated error");
  line(s, "BeginDEMLandFracs");
  line(s, "0 0.0 0.00 0.01   # shallow ocean");
  line(s, "1 1.0 0.00 0.01   # land");
  line(s, "2 0.5 0.05 0.20   # coastline");
  line(s, "3 0.0 0.02 0.05   # shallow inland water");
  line(s, "4 0.5 0.10 0.25   # ephemeral water");
  line(s, "5 0.0 0.01 0.02   # deep inland water");
  line(s, "6 0.0 0.00 0.01   # moderate ocean");
  line(s, "7 0.0 0.00 0.00   # deep ocean");
  line(s, "EndDEMLandFracs\n");

  line(s, "# Terrain model errors: topography (m), land fraction");
  line(s, "BeginDEMEE");
  line(s, "30.0 0.02");
  line(s, "EndDEMEE\n");

  line(s, "# Resolution switches (infrared, AMSU-A) and the 90-arc-second switch");
  line(s, "BeginDEMResolutionswitch");
  line(s, "1.0 5.0 1");
  line(s, "EndDEMResolutionswitch\n");

  line(s, "# Structures on the spacecraft: roll pitch yaw (degrees), tag");
  line(s, "BeginStructureParams");
  // One shared set of angles goes to all four structures. The format's trailing space separates
  // the last angle from the tag.
  for (const char* tag : {"AMSU-A1", "AMSU-A2", "VESK", "HSB"}) {
    for (double a : o.structureRPY) s += format_text("%.6f ", a);
    s += tag;
    s += '\n';
  }
  line(s, "EndStructureParams\n");

  line(s, "# Reflectors: roll pitch yaw of the scan axis (degrees), mirror deviation from 45");
  line(s, "# degrees, sign of the normal's x component, AMSU-A weight, tag");
  line(s, "BeginReflectorParams");
  const struct {
    const char* tag;
    double weight;
  } reflectors[5] = {{"AMSU-A11", 9.0}, {"AMSU-A12", 4.0}, {"AMSU-A2", 2.0}, {"VESK", 0.0}, {"HSB", 0.0}};
  // With the default options the first row reads "0.0 0.0 0.0 0.000000 1.0 9.0 AMSU-A11".
  for (const auto& r : reflectors) {
    s += "0.0 0.0 0.0 ";
    s += format_text("%.6f ", o.mirrorDev45);
    s += format_text("1.0 %.1f ", r.weight);
    s += r.tag;
    s += '\n';
  }
  line(s, "EndReflectorParams\n");

  line(s, "# Sensor boresights before reflection (x y z), tag");
  line(s, "BeginSensorParams");
  line(s, "-1.0 0.0 0.0 AMSU-A11");
  line(s, "-1.0 0.0 0.0 AMSU-A12");
  line(s, "-1.0 0.0 0.0 AMSU-A2");
  line(s, "-1.0 0.0 0.0 VESK-IR");
  // The four VIS boresights are offset symmetrically in z; 0.0035 against 1.0 tilts the view by
  // about 0.2 degrees. The vectors are not normalised.
  line(s, "-1.0 0.0 -0.0035 VIS-CH1");
  line(s, "-1.0 0.0 -0.00117 VIS-CH2");
  line(s, "-1.0 0.0 0.00117 VIS-CH3");
  line(s, "-1.0 0.0 0.0035 VIS-CH4");
  line(s, "-1.0 0.0 0.0 HSB");
  line(s, "EndSensorParams\n");

  line(s, "# VIS corners per channel: time offsets of corners 0-3 (ms), -pitch, +pitch, roll");
  line(s, "# (degrees), channel; then the infrared scan-angle measurement time (ms)");
  line(s, "BeginVisCornerDefs");
  // Channels are numbered from 1 here, and the number is all that differs between the rows.
  for (int c = 1; c <= 4; ++c) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "-9.5 9.5 -9.5 9.5 -0.55 0.55 0.0 %d", c);
    line(s, buf);
  }
  s += "ScanAngleMeasTime ";
  // The format carries its own newline, so this does not go through line().
  s += format_text("%.6f\n", o.scanAngMeasMS);
  line(s, "EndVisCornerDefs\n");

  line(s, "# VIS location errors (km)");
  line(s, "BeginVisFixedTable");
  line(s, "0.6 0.6 0.6 0.6 xtrack_err");
  line(s, "0.5 0.5 0.5 0.5 track_err");
  line(s, "0.3 align_1_2_nadir");
  line(s, "0.3 align_2_3_nadir");
  line(s, "0.3 align_2_4_nadir");
  line(s, "0.8 align_1_2_maxang");
  line(s, "0.8 align_2_3_maxang");
  line(s, "0.8 align_2_4_maxang");
  line(s, "1.0 align_vis_vesk");
  line(s, "EndVisFixedTable");
  return s;
}

// Opening for writing empties an existing file, so a failure after that point can leave it
// truncated.
int geo_synth_write(const char* path, const geo_synth_options& options) {
  FILE* f = std::fopen(path, "w");
  if (!f) return -1;
  const std::string text = geo_synth_text(options);
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first in the condition so that the file is closed even after a short write; its
  // result also matters because buffered data may only fail to reach the disk at this point.
  return std::fclose(f) == 0 && ok ? 0 : -1;
}
