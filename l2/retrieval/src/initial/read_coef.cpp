// Regression coefficient files of the initial retrieval: per day/night set the angle
// correction (2046), the pass-scheme (2043/2044) or class-scheme (2056/2057) coefficients, the
// surface regression (2058) and the eigenvectors (2041/2042, 2047/2048) with their predictor
// frequencies (2045).
#include <algorithm>
#include <cstring>
#include <string>

#include "l2_coef_files.h"
#include "pgs_met.h"
#include "pliv_file.h"
#include "pliv_ret_control.h"
#include "status_codes.h"
#include "timers.h"
#include "vesk_msg.h"

namespace {

constexpr const char* MODULE = "read_coef()";
constexpr int32_t CLASS_DIMENSION_VERSION = 8;   // local versions from 8 on carry the dimension record
constexpr size_t LOCAL_VERSION_LENGTH = 24;

// Work rows of a coefficient record before it is spread over its column-major array.
float work_row[PLIV_PARMS];

// The angle-correction matrices of the 15 view-angle bins; N the same in every block.
void read_angle_file(pliv_reg_set& set, int32_t iprt) {
  timer_start_("Read IFG_ANG_PC");
  pliv_io::text_file f(PLIV_LID_ANGLE, 1, MODULE);
  static const fortio::format label_line("(A40,1X,I4)");
  static const fortio::format title_line("(A40)");
  static const fortio::format row_format("(6E13.5)");
  int32_t first_n = 0;
  for (int32_t k = 1; k <= PLIV_ANG_BINS; ++k) {
    char label[40], title[40];
    int32_t n = 0;
    f.formatted(label_line, fortio::text(label), n);
    // The lower limit of 2 guarantees at least one matrix row, as a block holds n - 1 of them.
    f.limit("NANG_PC", n, 2, PLIV_ANG);
    if (k == 1) first_n = n;
    // Equal lower and upper limits turn the range check into a demand for the first block's size,
    // because nang_pc is one value for the whole set.
    if (n != first_n) f.limit("NANG_PC(block " + std::to_string(k) + ")", n, first_n, first_n);
    set.nang_pc = n;
    f.formatted(title_line, fortio::text(title));
    if (iprt > 10)
      vesk_msgf(PLIV_NOTE, MODULE, l2_trim(std::string_view(label, 40)).c_str(),
                l2_trim(std::string_view(title, 40)).c_str());
    for (int32_t m = 1; m <= n - 1; ++m) {
      f.formatted(row_format, std::span<float>(work_row, static_cast<size_t>(n)));
      // A record is one matrix row, while the array runs down columns, so the values are spread
      // with the column index outside. For n = 5 there are 4 records of 5 values.
      for (int32_t j = 1; j <= n; ++j) set.ang_coef[k - 1][j - 1][m - 1] = work_row[j - 1];
    }
  }
  if (!f.close()) vesk_msgf(PLIV_CLOSE_FAILED, MODULE, f.name().c_str());
  timer_end_("Read IFG_ANG_PC");
}

// The pass-scheme coefficients (2043 day, 2044 night).
void read_pass_file(int dn, pliv_reg_set& set, pliv_reg_mean& mean) {
  // The file is read strictly in sequence, with a heading line skipped before most items, so a
  // read added, dropped or moved here shifts everything after it.
  pliv_io::text_file f(PLIV_LID_PASS[dn - 1], 1, MODULE);
  int32_t v = 0;
  f.skip();
  f.scalars(v);
  f.limit("MAXPASS", v, 0, PLIV_PASSES);
  set.npass = v;
  f.skip();
  f.scalars(v);
  f.limit("MAXLEV(mean_nlev)", v, 0, PLIV_LEVELS);
  mean.mean_nlev = v;
  f.skip();
  f.scalars(v);
  // Length of the training mean, derived from the emissivity count: 39 hinge points give 2 * 39 +
  // 403 = 481 values. It is checked before those values are read.
  const int32_t jj = 2 * v + 403;
  if (jj > PLIV_PARMS) l2_fatal(PLIV_TRAIN_MEAN_SIZE, MODULE, i2s(jj), i2s(PLIV_PARMS));
  f.limit("MAXEMIS(mean_nemis)", v, 0, PLIV_HINGES);
  mean.mean_nemis = v;
  f.skip();
  f.scalars(mean.mean_nextra);
  f.skip();
  f.values(mean.pres_reg, mean.mean_nlev);
  f.skip();
  f.values(work_row, mean.mean_nemis);   // the hinge points of the training mean, not kept
  f.skip();
  f.values(mean.train_mean, jj);
  static const fortio::format code_format("(A3)");
  for (int32_t p = 1; p <= set.npass; ++p) {
    const int32_t pi = p - 1;
    f.skip();
    f.scalars(v);
    f.limit("MAXPC(npc_pass)", v, 0, PLIV_SCORES);
    set.npc_pass[pi] = v;
    f.skip();
    f.scalars(v);
    f.limit("MAXSOL(nsol)", v, 0, PLIV_SOL);
    set.nsol[pi] = v;
    f.skip();
    f.values(mean.soln_mean[pi], set.nsol[pi]);
    f.skip();
    for (int32_t j = 1; j <= set.nsol[pi]; ++j) {
      char* code = set.sol_code[pi][j - 1];
      f.formatted(code_format, fortio::text(code, 3));
      f.scalars(v);
      // The level (or hinge point) of an element that the unpacking places.
      const std::string c(code, 3);
      // pull_soln_pc() uses this number as a 1-based array index, so it must lie in range. "tsf"
      // and "mwe" index no array there, and their number is accepted as it comes.
      if (c != "tsf" && c != "mwe") f.limit("SOL_LEV", v, 1, PLIV_LEVELS);
      set.sol_lev[pi][j - 1] = v;
      f.values(work_row, set.npc_pass[pi]);
      // The coefficients of element j arrive together but are stored apart, with the score index k
      // outside and the element index inside.
      for (int32_t k = 1; k <= set.npc_pass[pi]; ++k) set.reg_coef[pi][k - 1][j - 1] = work_row[k - 1];
    }
    // A pass that opens with "h2o" has a second mean vector in the file; it must be consumed here
    // or the next pass would start at the wrong record.
    if (set.nsol[pi] > 0 && std::memcmp(set.sol_code[pi][0], "h2o", 3) == 0) {
      f.skip();
      f.values(mean.soln_h2o, set.nsol[pi]);
    }
  }
  // The level count of the training mean follows the namelist, once, here.
  if (mean.mean_nlev != set.llev) {
    // Must stay after the reads above, which need the file's own count to take the right number of
    // pressures.
    vesk_msgf(PLIV_MEAN_NLEV, MODULE, i2s(set.llev), i2s(mean.mean_nlev));
    mean.mean_nlev = set.llev;
  }
}

// Local version of the class-scheme file: the first character of its LOCALVERSIONID as a
// digit (a blank reads as 0).
int32_t local_version(int32_t lid, int32_t version, const std::string& name) {
  char value[LOCAL_VERSION_LENGTH];
  const char block[] = "coremetadata.0";
  const char attr[] = "LOCALVERSIONID";
  // A Fortran-style call: the trailing arguments are the string lengths, without the terminating
  // null for the two names and with the full buffer size for the value.
  const pgs_status s =
      pgs_met_getpcattr_s_(&lid, &version, block, attr, value, sizeof block - 1, sizeof attr - 1, sizeof value);
  // A value cut to the buffer length is accepted, as only its first character is used.
  if (s != PGS_S_SUCCESS && s != PGSMET_W_VALUE_CUT) l2_fatal(PLIV_NO_LOCAL_VERSION, MODULE, name.c_str());
  const char c = value[0];
  if (c == ' ') return 0;
  if (c < '0' || c > '9') l2_fatal(PLIV_NO_LOCAL_VERSION, MODULE, name.c_str());
  return c - '0';
}

// The class-scheme coefficients (2056 day, 2057 night) of the version valid at tai.
void read_class_file(int dn, pliv_reg_set& set, int32_t version) {
  const int32_t lid = PLIV_LID_CLASS[dn - 1];
  pliv_io::text_file f(lid, version, MODULE);
  // Needed before the body is read, because it tells whether the dimension record is present.
  const int32_t v = local_version(lid, version, f.name());
  int32_t n = 0;
  f.scalars(n);
  f.limit("header lines", n, 0, INT32_MAX);
  if (n > 0) f.skip(n);
  // The three dimensions are only checked against the array sizes; the counts that steer the
  // reading come from the records after them.
  if (v >= CLASS_DIMENSION_VERSION) {
    int32_t parms = 0, scores = 0, bins = 0;
    f.scalars(parms, scores, bins);
    f.limit("MAXPARM", parms, 0, PLIV_PARMS);
    f.limit("MAXPC", scores, 0, PLIV_SCORES);
    f.limit("MAXBIN(regbin)", bins, 0, PLIV_CLASSES);
  }
  int32_t nagle = 0, npc_reg = 0, namsu = 0, nhsb = 0;
  f.scalars(nagle);
  f.scalars(npc_reg);
  // One column less than the array has, leaving room for the constant term.
  f.limit("MAXPC(npc_reg)", npc_reg, 0, PLIV_SCORES - 1);
  set.npc_reg = npc_reg;
  f.scalars(namsu);
  f.scalars(nhsb);
  f.scalars(set.nclass_extra);
  f.limit("MAXAMSU", namsu, 0, PLIV_AMSU);
  set.namsu_reg = namsu;
  f.values(set.amsu_reg_ch, namsu);
  // Channel numbers are 1-based, so a value outside the instrument's range is stopped here, before
  // it can serve as an index.
  for (int32_t i = 0; i < namsu; ++i) f.limit("amsu_reg_ch", set.amsu_reg_ch[i], 1, PLIV_AMSU);
  f.limit("MAXMHS", nhsb, 0, PLIV_HSB);
  set.nhsb_reg = nhsb;
  f.values(set.hsb_reg_ch, nhsb);
  for (int32_t i = 0; i < nhsb; ++i) f.limit("hsb_reg_ch", set.hsb_reg_ch[i], 1, PLIV_HSB);
  f.limit("MAXBIN(nagle)", nagle, 1, PLIV_CLASSES);
  set.nagle = nagle;
  // The row number that closes a class block: 400 + 39 = 439 for 39 hinge points. n_emis must
  // therefore be set before this file is read.
  const int32_t last_row = set.n_emis + 400;
  for (int32_t b = 1; b <= nagle; ++b) {
    for (int32_t r = 1; r <= PLIV_CLASS_RECORDS; ++r) {
      int32_t jj = 0, ncr = 0;
      f.skip();
      f.scalars(jj, ncr);
      f.limit("MAXPARM(jj)", jj, 1, PLIV_PARMS);
      f.limit("MAXPC(ncr+1)", ncr + 1, 1, PLIV_SCORES);
      f.values(work_row, ncr + 1);
      // The record names its own row jj, so rows may come in a different order as long as the
      // closing one is last. The constant goes to column 0, where pull_soln_pc1() expects it.
      for (int32_t c = 1; c <= ncr + 1; ++c) set.class_coef[b - 1][c - 1][jj - 1] = work_row[c - 1];
      if (jj == last_row) break;
    }
  }
}

// The surface regression (2058) of the version valid at tai.
void read_surface_file(pliv_reg_set& set, const double& tai) {
  const int32_t version = pliv_io::version_at(PLIV_LID_SURFACE, tai, MODULE);
  pliv_io::text_file f(PLIV_LID_SURFACE, version, MODULE);
  int32_t n = 0;
  f.scalars(n);
  f.limit("header lines", n, 0, INT32_MAX);
  if (n > 0) f.skip(n);
  int32_t ntype = 0, nch = 0, nextra = 0;
  f.scalars(ntype);
  f.scalars(nch);
  f.scalars(nextra);
  f.limit("MAXEMIS(nsfc_ch)", nch, 0, PLIV_SFC);
  set.nsfc_ch = nch;
  f.values(set.sfc_ch, nch);
  for (int32_t i = 0; i < nch; ++i) f.limit("sfc_ch", set.sfc_ch[i], 1, PLIV_IR);
  f.values(set.sfc_freq, nch);
  // pliv_surface_regression() picks its coefficients by surface type, so a file with fewer types
  // than are used is not acceptable.
  f.limit("MAXTYPE_EMIS", ntype, PLIV_SFC_TYPES_USED, PLIV_SFC_TYPES);
  // One output more than the hinge points, because the first is the skin temperature.
  f.limit("MAXEMIS(n_emis+1)", set.n_emis + 1, 1, PLIV_SFC);
  f.limit("MAXCH_EMIS(nsfc_extra+2)", nextra + 2, 0, PLIV_SFC);
  // Must match exactly, since the regression appends a fixed set of view-angle predictors after
  // the channels.
  f.limit("nsfc_extra", nextra, PLIV_SFC_EXTRA, PLIV_SFC_EXTRA);
  f.limit("MAXCH_EMIS(nsfc_ch+nsfc_extra+1)", nch + nextra + 1, 1, PLIV_SFC);
  set.nsfc_type = ntype;
  set.nsfc_extra = nextra;
  for (int32_t t = 1; t <= ntype; ++t) {
    for (int32_t k = 1; k <= set.n_emis + 1; ++k) {
      int32_t jj = 0, ncr = 0;
      f.skip();
      f.scalars(jj, ncr);
      f.limit("MAXCH_EMIS(ncr+1)", ncr + 1, 1, PLIV_SFC);
      f.values(work_row, ncr + 1);
      // The position k of the record decides its place, not the number jj in it: k = 1 is the skin
      // temperature and k = 2 the first emissivity.
      for (int32_t c = 1; c <= ncr + 1; ++c) set.sfc_coef[t - 1][c - 1][k - 1] = work_row[c - 1];
    }
  }
}

// The eigenvectors of the set and its predictor frequencies (2045).
void read_eigen_file(int dn, int32_t lid, int32_t version, pliv_reg_set& set, pliv_reg_mean& mean, int32_t iprt,
                     const double& tai) {
  timer_start_("Read IFG_EIGEN");
  pliv_io::text_file f(lid, version, MODULE);
  int32_t nchan = 0, npc = 0;
  f.scalars(nchan);
  f.limit("MAXCHARG_PC", nchan, 0, PLIV_IR);
  set.nchan_pc = nchan;
  f.scalars(npc);
  f.limit("MAXPC", npc, 0, PLIV_SCORES);
  f.logical(set.use_rad);
  f.logical(set.sub_mean);
  static const fortio::format description_line("(A256)");
  char description[256];
  f.formatted(description_line, fortio::text(description));
  if (iprt > 10) vesk_msgf(PLIV_EIGEN_DESCRIPTION, MODULE, l2_trim(std::string_view(description, 256)).c_str());

  // Cleared first, so that entries beyond the count read are zero instead of left over.
  veczero(set.freq_pc, PLIV_IR);
  int32_t count = 0;
  char header[PLIV_HEAD_LINES][80];
  readfr(PLIV_LID_FREQ_PC, count, set.freq_pc, PLIV_IR, header, tai);
  // Frequencies and eigenvector elements are paired by position, so a differing count would match
  // channels with the wrong coefficients; the run ends with both file names in the message.
  if (count != set.nchan_pc) {
    const int32_t list_version = pliv_io::version_at(PLIV_LID_FREQ_PC, tai, MODULE);
    l2_fatal(PLIV_PREDICTOR_COUNT, MODULE, f.name().c_str(), i2s(set.nchan_pc),
             l2_trim(l2_file_name(PLIV_LID_FREQ_PC, list_version)).c_str(), i2s(count));
  }
  int32_t bad = 0;
  const int32_t none = 0;
  chan_ptr_ir_mw(set.freq_pc, none, set.chan_pc, set.nchan_pc, pliv_ret_control.nch_mw, bad);
  // A predictor that cannot be matched is only reported, and reading goes on.
  if (bad == 1) vesk_msgf(PLIV_BAD_PREDICTOR, MODULE, dn == 1 ? "day" : "night");

  f.values(mean.avg_pc, set.nchan_pc);
  // Only npc vectors are read, but they and the eigenvalues and norms after them are nchan_pc
  // long.
  for (int32_t j = 1; j <= npc; ++j) f.values(set.eigvec[j - 1], set.nchan_pc);
  f.values(set.eigval, set.nchan_pc);
  f.values(set.norm_pc, set.nchan_pc);
  f.close();
  timer_end_("Read IFG_EIGEN");
}

}  // namespace

// Relies on new_scheme, n_emis and llev of both sets and on the regression switches being set
// beforehand, as they decide which files are opened and how far they are read.
void read_coef(const int32_t& iprt, int32_t& /*status*/, const double& tai) {
  pliv_ret_control_block& c = pliv_ret_control;
  for (int dn = 1; dn <= 2; ++dn) {
    pliv_reg_set& set = c.reg_set[dn - 1];
    pliv_reg_mean& mean = c.reg_mean[dn - 1];
    read_angle_file(set, iprt);
    // The pass scheme's files are opened as version 1; for the class scheme the version is looked
    // up by the time tai.
    int32_t eigen_lid = PLIV_LID_EIGEN_PASS[dn - 1], eigen_version = 1;
    if (set.new_scheme == 0) {
      read_pass_file(dn, set, mean);
    } else {
      eigen_lid = PLIV_LID_EIGEN_CLASS[dn - 1];
      eigen_version = pliv_io::version_at(eigen_lid, tai, MODULE);
      const int32_t class_version = pliv_io::version_at(PLIV_LID_CLASS[dn - 1], tai, MODULE);
      read_class_file(dn, set, class_version);
    }
    // One switch is enough to need the file. It is read again for the second set, because each set
    // keeps its own copy of the coefficients.
    if (c.land_emis_reg || c.land_sfct_reg || c.ocean_emis_reg || c.ocean_sfct_reg) read_surface_file(set, tai);
    read_eigen_file(dn, eigen_lid, eigen_version, set, mean, iprt, tai);
  }
}
