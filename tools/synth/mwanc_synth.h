// Synthetic ancillary calibration files of the microwave level-1B programs, for tests and
// demos: the main calibration file, the sidelobe-correction file and the space-view sidelobe
// file of AMSU-A (3501, 3502, 3504) or HSB (3601, 3602, 3604), every section written, with
// options that produce each way a file can be wrong.
//
// The layout is written here from its own description, independently of the programs'
// readers, so that the two check each other. Values are plausible and deterministic for a
// seed; the default sidelobe corrections are the identity (no far-sidelobe gain or offset,
// deconvolution weight 1 at the centre only, space-view corrections 0).
#pragma once
#include <cstdint>
#include <string>

struct mwanc_options {
  int instrument = 0;          // 0 AMSU-A, 2 HSB
  uint64_t seed = 1;
  int nhw_smooth = 2;          // CalCntLim nHwSmooth
  int nhw_deconv = 1;          // NearSL DeconHW
  int apply_corr = 0;          // NearSL ApplyCorr
  bool identity_sidelobes = true;
  int nlat = 19;               // NumLatPoints of the space-view file
  int num_columns = 5;         // FarSL NumColumns
  int num_warm_prts = -1;      // NUM_WARM_PRTS of every device (-1: the device's own: 5, 5, 7 / 7)
  int numreft = 3;             // RecInterp NumRefT
  bool one_osc_set = false;    // RecInterp: one oscillator set even for a device with two
  std::string break_tag;       // the first word equal to this tag is written wrongly
  std::string version = "v1";  // version word of every section
};

// The three texts.
std::string mwanc_main_text(const mwanc_options& o);
std::string mwanc_sidelobe_text(const mwanc_options& o);
std::string mwanc_spacesl_text(const mwanc_options& o);

// Writes the three files into `dir` as <inst>_calib.txt, <inst>_sidelobe.txt and
// <inst>_spacesl.txt (<inst> "amsu" or "hsb"); *paths receives "lid path" lines. Returns an
// empty text, or what went wrong.
std::string mwanc_write(const mwanc_options& o, const std::string& dir, std::string* paths);
