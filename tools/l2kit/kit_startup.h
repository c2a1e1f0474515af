// The level-2 start-up files made from the kit's material: the contents that the writers of
// tools/l2final (error records 2007, sensing pressures 2010, outgoing-longwave band model
// 2015, model errors 2017) and tools/l2in (clear-scene coefficients 2054/2055, the SST items
// of 2061) write, from the kit's climatology, per-channel tables, absorption model and
// simulated clear-sky scenes.
//
// Outgoing-longwave band model (kit_olr_file): the 14 bands and 66 model levels of
// l2final_model.h fitted by fit_olr_file to the kit's absorption model.
// - Reference state: the kit's reference atmosphere (reference_truth: mid-latitude, sea,
//   1013 hPa) on the model levels as the level-2 program maps a state: level temperatures and
//   the water and ozone layer amounts of the support grid linearly in ln p (ends held),
//   rounded as the file writes them (pressure and temperature to 0.01, amounts to two
//   significant digits); the fit works on the rounded values.
// - Model layer k (1..66) lies between levels k - 1 and k (level 0 at 0 hPa). Its pressure is
//   the log-mean of its bounds (half of level 1's pressure for layer 1), its temperature the
//   mean of its two levels' (level 1's for layer 1). Its amount of a gas is the support
//   grid's layer amount at level k per hPa of support layer there, times the layer's
//   thickness: a(k) = A(p_k) (p_k - p_(k-1)) / D(p_k), A and D (the thickness of the support
//   layers) interpolated like the state, so that the water and ozone of a state with amounts
//   r and q times the file's reference amounts are r and q times the reference layer's. Its
//   air column is that of its thickness at 45 degrees (kit_grid.h), CO2 375 ppmv, CO and CH4
//   the reference's.
// - Band depth of layer k: on the band's 1 cm-1 grid (nu = lower + 0.5, lower + 1.5, ...),
//   with the Planck weights w = B(nu, 260 K), the slant depths d (secant of 53 degrees) of the
//   kit's absorbers without the water continuum (the program adds its own), and C the slant
//   depth of the layers above k:
//     depth = -ln( sum w exp(-C - d) / sum w exp(-C) ),
//   the ratio of the band transmittances from space to the bottom and to the top of the layer.
//   The column above has the same water and ozone ratios as the layer (a moist layer lies
//   under a moist column, whose saturation of the band's strong parts it sees), and the
//   reference temperatures.
//
// Error records (kit_error_spread): the climatological spread of record 2 from `l2kit clim`:
// per support level the root mean square over the latitude bands of each band's standard
// deviation of temperature, of the logarithm of the water and ozone layer amounts (a
// relative spread), and of the skin temperature.
//
// Climatologies (kit_climatologies), from the band statistics of `l2kit clim` (the same for
// every month: the kit's truth has no seasons):
// - 2005, the level-2 climatology: per month and band (17 bands of 10 degrees from 80 S, the
//   kit's bands) the band's mean temperature on the support levels, the water and ozone layer
//   amounts exp(mean of their logarithm), the mean skin temperature and surface pressure.
// - 2004, the NCEP monthly temperature climatology [12][8][73][144] (rows from 90 N in steps
//   of 2.5 degrees): at each row the band means interpolated linearly in latitude (beyond
//   80 degrees the outermost band), then onto 925, 850, 700, 500, 300, 250, 200, 100 hPa
//   linearly in ln p between the support levels; the same in every column.
//
// Sensing pressures (kit_sensing_table): the weighting-function peaks of sensing_pressure.txt
// (`l2kit train`) in the 15 view-angle columns, the column header values the view angles in
// degrees. Model errors (kit_model_errors): the fast model's RMS brightness-temperature
// error (fast - physical on the held-out states) of model_error.txt per infrared channel and
// of mw_channels.txt per AMSU-A and HSB channel, with the kit's channel frequencies.
//
// Clear-sky source (kit_clear_sky_source): the fields of regard of a truth (`l2kit truth`)
// with their clear radiances from l2sim (clear.npy, freq.npy, nedn.npy of its output), as a
// table_source of l2in_model.h: surface temperature TSurfStd, column water down to the
// surface, the skin minus the air at 500 hPa as the contrast, the view angle at the satellite,
// the zenith angles, land when the land fraction is 0.01 or more; the AMSU-A brightness
// temperatures of the field without noise (amsu_clean.npy) with the channels' NEdT
// (nedt_mw.npy) as their noise. Fields that l2sim left as fill (infrared or AMSU-A) are left
// out.
#pragma once
#include <string>
#include <vector>

#include "l2final_model.h"
#include "l2in_clim.h"
#include "l2in_model.h"

namespace l2kit {

// The 66 reference levels of the band model as the file states them.
std::vector<l2final::olr_level> kit_olr_levels();

// The depth function of the kit's absorption model on reference levels (header comment).
l2final::olr_depth_fn kit_olr_depth(const std::vector<l2final::olr_level>& levels);

// The band-model file fitted to the kit's absorption model.
l2final::olr_file kit_olr_file();

// The climatological spread of the directory of `l2kit clim`. False (and *error) when its
// arrays cannot be read or have another shape.
bool kit_error_spread(const std::string& clim_dir, l2final::error_spread& out, std::string* error);

// The NCEP monthly climatology (2004) and the level-2 climatology (2005) of the directory of
// `l2kit clim` (header comment). False (and *error) when its arrays cannot be read or have
// another shape.
bool kit_climatologies(const std::string& clim_dir, l2in::sd_file& ncep, l2in::clim_profile_file& profiles,
                       std::string* error);

// The sensing-pressure table and the channels' wavenumbers and model errors of a kit
// directory (`l2kit train`). False (and *error) when a table cannot be read.
bool kit_sensing_table(const std::string& kit_dir, l2final::sensing_file& out, std::string* error);
struct kit_channel_errors {
  std::vector<float> ir_wavenumbers, ir_errors;   // per infrared channel of the kit (cm-1, K)
  std::vector<float> mw_frequencies, mw_errors;   // AMSU-A 1-15, then HSB 1-5 (GHz, K)
};
bool kit_model_errors(const std::string& kit_dir, kit_channel_errors& out, std::string* error);

// The clear-sky source of a truth and its l2sim output. The truth profile file must be listed
// as LID_TRUTH in the current process-control file. False (and *error) when a file cannot be
// read or the simulation does not match the truth.
bool kit_clear_sky_source(const std::string& sim_dir, l2in::clear_sky_source& out, std::string* error);

}   // namespace l2kit
