// Surface emissivity and reflectivity of level 2. Arguments by reference; arrays as the
// pointer to their first element, counted from 1 in the descriptions.
#pragma once
#include <cstdint>

// Rows of the sea-emissivity table (logical identifier 2016) and its values per row.
inline constexpr int32_t SEA_EMIS_ROWS = 406;
inline constexpr int32_t SEA_EMIS_ROW_VALUES = 10;   // wavenumber, a1..a3, b1..b6

// Sea-surface infrared emissivity emis(1..n) at the wavenumbers nu(1..n) (cm-1) for wind
// speed w (m/s) and view angle theta (degrees from nadir): the tabulated model of version 1
// of logical identifier 2016, read once (a title line passed over whole, then 406 rows of
// wavenumber, a1..a3, b1..b6 as free-format numbers in any arrangement), interpolated
// linearly in wavelength between the two rows around each wavenumber (the end pairs
// extrapolate). A table that cannot be read, or whose first two wavenumbers do not ascend,
// ends the run.
void masuda(const float* nu, float* emis, const int32_t& n, const float& w, const float& theta);

// Test support: forget the table, so that the next masuda call reads the file again.
void masuda_forget_table();

// Emissivity and reflectivity at one channel frequency f.
// Infrared (f above 500 cm-1): from the n hinge points (wavenumbers hinge(1..n) ascending,
// emissivities e, reflectivities r), linear in wavelength between the hinges around f and
// constant beyond the first and last. Microwave (f at or below 500, GHz): from the
// microwave retrieval's record l2d_mw(k) (k = footprint - 1, 0..29) in the band of f
// (upper bounds 27, 40, 51, 70, 120, 160 GHz; bands 1..7): emis = (sfcTbMWStd(band) +
// a TSurfStd - sfcTbMWStd(3)) / t, refl = 1 - emis; the hinge arguments are not used.
// Print level above 2 logs the interpolation.
void getemis_ret(const int32_t& iprt, const int32_t& n, const float* hinge, const float& f, const float* e,
                 const float* r, const float& a, float& emis, float& refl, const int32_t& k, const float& t);

// Microwave surface band (1..7) of a frequency in GHz.
int32_t mw_surface_band(const float& f);
