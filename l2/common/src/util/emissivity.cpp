// Surface emissivity: the sea-surface model of the infrared and the hinge-point and
// microwave-band evaluation of a retrieved surface.
#include "l2_emissivity.h"

#include <cmath>
#include <string>
#include <vector>

#include "fortran_io.h"
#include "l2_file_util.h"
#include "level2_records.h"
#include "pgs_io_unit.h"
#include "status_codes.h"

namespace {

// Evaluates surface emissivity in two independent ways: from a sea-surface table as a function of
// wavenumber, wind speed and view angle, and from values already retrieved for a surface. The sea
// table is loaded into one shared object on first use and kept until it is marked as forgotten.
// The retrieved-surface path splits on frequency: above 500 it interpolates between hinge points,
// otherwise it derives a value from a microwave record chosen by index. Both infrared
// interpolations are linear in wavelength, not in wavenumber.
constexpr int32_t SEA_EMIS_LID = 2016;

// The sea-emissivity table, read on the first call.
struct sea_table {
  bool loaded = false;
  float nu[SEA_EMIS_ROWS];
  float a[SEA_EMIS_ROWS][3];
  float b[SEA_EMIS_ROWS][6];
  float dnu = 0;
};
sea_table g_sea;

[[noreturn]] void table_unreadable(const std::string& name, const std::string& why) {
  l2_fatal(SEA_EMIS_READ, "masuda()", name.c_str(), why.c_str());
}

void load_sea_table() {
  const int32_t lid = SEA_EMIS_LID, version = 1, mode = PGSd_IO_Gen_RSeqFrm, recl = 0;
  const std::string name = l2_file_name(lid, version);
  int32_t unit = 0;
  if (pgs_io_gen_openf_(&lid, &mode, &recl, &unit, &version) != PGS_S_SUCCESS) table_unreadable(name, "cannot open");
  fortio::text_reader& in = fortio::text_unit(unit);
  // The title line is passed over whole; the numbers follow in any arrangement.
  std::string title;
  std::vector<float> values(static_cast<size_t>(SEA_EMIS_ROWS) * SEA_EMIS_ROW_VALUES);
  if (in.read_line(title) != fortio::IO_OK || in.read_list(values) != fortio::IO_OK)
    table_unreadable(name, in.error_text().empty() ? std::string("the file ends early") : in.error_text());
  if (pgs_io_gen_closef_(&unit) != PGS_S_SUCCESS) table_unreadable(name, "cannot close");
  for (int32_t i = 0; i < SEA_EMIS_ROWS; ++i) {
    const float* v = &values[static_cast<size_t>(i) * SEA_EMIS_ROW_VALUES];
    // A table row is ten numbers: the wavenumber, three a coefficients, then six b coefficients.
    g_sea.nu[i] = v[0];
    for (int k = 0; k < 3; ++k) g_sea.a[i][k] = v[1 + k];
    for (int k = 0; k < 6; ++k) g_sea.b[i][k] = v[4 + k];
  }
  // The first step stands for the spacing of the whole table; masuda relies on it both to find a
  // row and to weight it.
  g_sea.dnu = g_sea.nu[1] - g_sea.nu[0];
  if (!(g_sea.dnu > 0.0f)) table_unreadable(name, "the wavenumbers do not ascend");
  // Set last, so a table counts as loaded after all its rows are stored and its step is checked.
  g_sea.loaded = true;
}

// Emissivity of row r (0-based) at wind speed w and view angle theta.
float row_emissivity(int32_t r, float w, float theta) {
  const float* a = g_sea.a[r];
  const float* b = g_sea.b[r];
  // p2 is the emissivity at 60 degrees: with theta = 60 the two squares below are equal, the
  // exponential is 1 and the result is p2. The b coefficients make p1 and p2 quadratic in wind
  // speed.
  const float p1 = b[0] + b[1] * w + b[2] * w * w;
  const float p2 = b[3] + b[4] * w + b[5] * w * w;
  const float d60 = a[2] - 60.0f;
  const float dth = theta - a[2];
  return p1 + (p2 - p1) * std::exp((d60 * d60 - dth * dth) / (a[0] + a[1] * w));
}

// Label and three values of the infrared interpolation message.
void log_hinges(const char* label, float lo, float mid, float hi) {
  vesk_msgf(EMIS_HINGES, "getemis_ret()", label, r2s(lo, "f11.5"), r2s(mid, "f11.5"), r2s(hi, "f11.5"));
}

constexpr float MW_BAND_TOP[] = {27.0f, 40.0f, 51.0f, 70.0f, 120.0f, 160.0f};

}  // namespace

void masuda(const float* nu, float* emis, const int32_t& n, const float& w, const float& theta) {
  if (!g_sea.loaded) load_sea_table();
  const float nu1 = g_sea.nu[0];
  const float dnu = g_sea.dnu;
  for (int32_t i = 0; i < n; ++i) {
    // Row pair j+1, j+2 (1-based): the integer part of the position, kept within the table.
    const float x = (nu[i] - nu1) / dnu;
    // The negated test sends a NaN to row 0 before any conversion to an integer. The upper limit
    // leaves room for row j + 1.
    const int32_t j = !(x >= 1.0f) ? 0 : x >= SEA_EMIS_ROWS - 2 ? SEA_EMIS_ROWS - 2 : static_cast<int32_t>(x);
    const float e1 = row_emissivity(j, w, theta);
    const float e2 = row_emissivity(j + 1, w, theta);
    const float n1 = g_sea.nu[j], n2 = g_sea.nu[j + 1];
    // The weight is 0 at n1 and 1 at n2. For n1 = 800, n2 = 900 and nu = 850 it is about 0.529,
    // not 0.5. It is not limited to 0..1, so a wavenumber outside the table extends the line of
    // the end pair.
    const float wt = (1.0f / n1 - 1.0f / nu[i]) * n1 * n2 / dnu;
    emis[i] = (1.0f - wt) * e1 + wt * e2;
  }
}

// The numbers stay in memory; the next masuda call reads the file again.
void masuda_forget_table() { g_sea.loaded = false; }

int32_t mw_surface_band(const float& f) {
  int32_t band = 1;
  // Counts the limits at or below f, so a limit belongs to the band above it: 27 gives band 2, 89
  // gives band 5, and 160 or more gives band 7.
  for (float top : MW_BAND_TOP)
    if (f >= top) ++band;
  return band;
}

void getemis_ret(const int32_t& iprt, const int32_t& n, const float* hinge, const float& f, const float* e,
                 const float* r, const float& a, float& emis, float& refl, const int32_t& k, const float& t) {
  // The infrared branch needs ascending hinges and n of at least 1, and does not use a, k or t.
  if (f > 500.0f) {
    if (f <= hinge[0]) {
      emis = e[0];
      refl = r[0];
      return;
    }
    if (f >= hinge[n - 1]) {
      emis = e[n - 1];
      refl = r[n - 1];
      return;
    }
    int32_t j = 0;   // 0-based: the interval hinge(j+1) .. hinge(j+2)
    while (j < n - 2 && !(f < hinge[j + 1])) ++j;
    const float x = 10000.0f / f;
    const float x1 = 10000.0f / hinge[j];
    const float x2 = 10000.0f / hinge[j + 1];
    // With hinges 800 and 1000 and f = 900, the wavelengths are 12.5, 10 and 11.11, so wt is about
    // 0.556.
    const float wt = (x - x1) / (x2 - x1);
    emis = e[j] + wt * (e[j + 1] - e[j]);
    refl = r[j] + wt * (r[j + 1] - r[j]);
    if (iprt > 2) {
      log_hinges("frequencies", hinge[j], f, hinge[j + 1]);
      log_hinges("emissivities", e[j], emis, e[j + 1]);
      log_hinges("reflectivities", r[j], refl, r[j + 1]);
    }
    return;
  }
  const int32_t band = mw_surface_band(f);
  const level2_data& s = l2d_mw[k];
  // Band 3 is the reference: for f from 40 up to 51 the two sfcTbMWStd terms cancel and a *
  // TSurfStd / t remains. The record l2d_mw[k] must be filled beforehand and t must not be zero.
  emis = (s.sfcTbMWStd[band - 1] + a * s.TSurfStd - s.sfcTbMWStd[2]) / t;
  refl = 1.0f - emis;
  if (iprt > 2) vesk_msgf(EMIS_MICROWAVE, "getemis_ret()", r2s(f, "f10.5"), r2s(emis, "f10.5"), r2s(a, "f10.5"));
}
