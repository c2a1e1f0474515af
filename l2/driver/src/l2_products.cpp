// Product tables of the three level-2 products. Only the field names are listed here, by
// class; each entry is placed by rule:
//  - class 2 of the standard and support products: the level2_data field of that name in the
//    staging records l2d_io (its offset, type and count from level2_data_fields); a name that
//    is no field of the record but ends in Err, _err or _Err reads the error staging records
//    l2d_io_err at the offset of its base field (TAirMWOnlyErr and H2OCDMWOnlyErr: the first
//    28 of the 100 values). The extra dimensions follow from the field's shape;
//  - class 1: the scanline_header field of that name in the product's line header of
//    scan_set_hdr, or (cloud-cleared product) the per-line record xheader_cc;
//  - class 0: the field of that name in the level-2 section of granule_header
//    (num_scanlines: the lines of the writer's position record), or (cloud-cleared product)
//    the infrared level-1B granule header copy;
//  - class 2 of the cloud-cleared product: the cloud-cleared record and its error record in
//    the scan-set records.
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

#include "l2_driver_spine.h"
#include "status_codes.h"
#include "swath_io.h"
#include "swath_member_check.h"
#include "vesk_msg.h"

namespace {

// Granule values of every level-2 product.
const char* const granule_common[] = {
    "processing_level", "instrument", "DayNightFlag", "AutomaticQAFlag", "NumTotalData", "NumProcessData",
    "NumSpecialData", "NumBadData", "NumMissingData", "NumLandSurface", "NumOceanSurface", "node_type",
    "start_year", "start_month", "start_day", "start_hour", "start_minute", "start_sec", "start_orbit",
    "end_orbit", "orbit_path", "start_orbit_row", "end_orbit_row", "granule_number", "num_scansets",
    "num_scanlines", "start_Latitude", "start_Longitude", "start_Time", "end_Latitude", "end_Longitude",
    "end_Time", "eq_x_longitude", "eq_x_tai", "orbitgeoqa", "num_satgeoqa", "num_glintgeoqa", "num_moongeoqa",
    "num_ftptgeoqa", "num_zengeoqa", "num_demgeoqa", "num_fpe", "LonGranuleCen", "LatGranuleCen",
    "LocTimeGranuleCen",
    nullptr};

// Added after granule_common, so these follow the common values in the standard product. The null
// at the end is what stops the loop in add_lists; this holds for every name list here.
const char* const std_class0[] = {
    "pressStd", "MWHingeSurfFreqGHz", "granules_present",
    nullptr};

// Line values of every level-2 product.
const char* const line_common[] = {
    "satheight", "satroll", "satpitch", "satyaw", "satgeoqa", "glintgeoqa", "moongeoqa", "nadirTAI",
    "sat_lat", "sat_lon", "scan_node_type", "glintlat", "glintlon",
    nullptr};

// The order here is the order of the fields in the product. A name is first looked up as it stands
// and only then as an error of its base field, so TSurfStdErr becomes the error record's TSurfStd.
// Adding a name needs a matching entry in level2_data_fields and an element count that l2_dims
// knows.
const char* const std_class2[] = {
    "RetQAFlag", "Qual_MW_Only_Temp_Strat", "Qual_MW_Only_Temp_Tropo", "Qual_MW_Only_H2O", "Qual_Cloud_OLR",
    "Qual_H2O", "Qual_O3", "Qual_Temp_Profile_Top", "Qual_Temp_Profile_Mid", "Qual_Temp_Profile_Bot",
    "Qual_Surf", "Qual_Guess_PSurf", "ftptgeoqa", "zengeoqa", "demgeoqa", "satzen", "satazi", "solzen",
    "solazi", "sun_glint_distance", "topog", "topog_err", "landFrac", "landFrac_err", "latVESK", "lonVESK",
    "numHingeSurf", "numCloud", "freqEmis", "MWSurfClass", "PSurfStd", "nSurfStd", "Press_mid_top_bndry",
    "nStd_mid_top_bndry", "Press_bot_mid_bndry", "nStd_bot_mid_bndry", "TSurfStd", "TSurfAir",
    "Press_valid_bottom", "TAirStd", "TAirMWOnlyStd", "H2OMMRStd", "H2OMMRSat", "totH2OStd",
    "totH2OMWOnlyStd", "O3VMRStd", "totO3Std", "emisIRStd", "rhoIRStd", "sfcTbMWStd", "EmisMWStd",
    "totCldH2OStd", "TCldTopStd", "PCldTopStd", "CldFrcStd", "TCldTopStdErr", "PCldTopStdErr", "CldFrcStdErr",
    "PSurfStdErr", "TSurfStdErr", "TAirStdErr", "H2OMMRStdErr", "totH2OStdErr", "O3VMRStdErr", "totO3StdErr",
    "emisIRStdErr", "rhoIRStdErr", "EmisMWStdErr", "totCldH2OStdErr", "PTropopause", "GP_Height",
    "GP_Height_MWOnly", "GP_Surface", "clear_flag_4um", "clear_flag_11um", "olr", "olr_err", "clrolr",
    "clrolr_err", "CldFracVis", "CldFracVisErr", "ClrFracVis", "ClrFracVisErr", "CC_noise_eff_amp_factor",
    "CC1_noise_eff_amp_factor", "all_spots_avg", "MW_ret_used", "vis_clear", "vis_cloudy", "vis_low_cloud",
    "Initial_CC_score", "retrieval_type",
    nullptr};

// Each name needs an entry in granule_fields; one without is reported by add_placed and left out
// of the product.
const char* const sup_class0[] = {
    "pressSupp", "MWHingeSurfFreqGHz", "numHingeSurfInit", "freqEmisInit", "rhoVisErr", "NumVisInvalid",
    "NumMWStratIrRetOnly", "NumNoHSB", "NumNoAMSUA", "NumNoVESK", "NumNoVis", "DCRCount", "PopCount",
    "MoonInViewMWCount", "VegMapFileName",
    nullptr};

// Resolved like std_class2, but against the dimensions of diml2sup. Fields of 100 values are taken
// here as support levels or layers, where the standard product takes them as surface hinge points.
const char* const sup_class2[] = {
    "RetQAFlag", "Qual_MW_Only_Temp_Strat", "Qual_MW_Only_Temp_Tropo", "Qual_MW_Only_H2O", "Qual_Cloud_OLR",
    "Qual_H2O", "Qual_O3", "Qual_Temp_Profile_Top", "Qual_Temp_Profile_Mid", "Qual_Temp_Profile_Bot",
    "Qual_Surf", "Qual_Guess_PSurf", "Qual_CO", "Qual_CO2", "Qual_CH4", "ftptgeoqa", "zengeoqa", "demgeoqa",
    "satzen", "satazi", "solzen", "solazi", "sun_glint_distance", "topog", "topog_err", "landFrac",
    "landFrac_err", "satzen_amsu", "satazi_amsu", "satzen_hsb", "satazi_hsb", "MoonInViewIR", "latVESK",
    "lonVESK", "PrecipAA4_50km", "PrecipAA5_50km", "PrecipAA6_50km", "PrecipAA7_50km", "PrecipAA8_50km",
    "PrecipAA9_50km", "PrecipAA4_15km", "PrecipAA5_15km", "PrecipAA6_15km", "PrecipAA7_15km",
    "PrecipAA8_15km", "PrecipAA9_15km", "AMSU_A_4_Precip_Corr_50km", "AMSU_A_5_Precip_Corr_50km",
    "AMSU_A_6_Precip_Corr_50km", "AMSU_A_7_Precip_Corr_50km", "AMSU_A_8_Precip_Corr_50km",
    "AMSU_A_9_Precip_Corr_50km", "AMSU_A_4_Precip_Corr_15km", "AMSU_A_5_Precip_Corr_15km",
    "AMSU_A_6_Precip_Corr_15km", "AMSU_A_7_Precip_Corr_15km", "AMSU_A_8_Precip_Corr_15km",
    "AMSU_A_9_Precip_Corr_15km", "rain_rate_50km", "rain_rate_15km", "MWSurfClass", "PSurfStd", "nSurfSup",
    "Press_valid_bottom", "Press_mid_top_bndry", "Press_bot_mid_bndry", "nSup_mid_top_bndry",
    "nSup_bot_mid_bndry", "nStd_mid_top_bndry", "nStd_bot_mid_bndry", "N_valid_bottom", "TSurfStd",
    "TSurfAir", "TAirSup", "H2OCDSup", "lwCDSup", "lwCDSupErr", "cIWSup", "O3CDSup", "O3CDInit", "COCDSup",
    "CO_PPBV", "CO_PPBV_Err", "CO2ppmv", "CH4CDSup", "COCDSupErr", "CO2ppmvErr", "CH4CDSupErr",
    "numHingeCloud", "emisIRInit", "rhoIRInit", "olr", "clrolr", "TCldTopStd", "PCldTopStd", "CldFrcStd",
    "TCldTopStdErr", "PCldTopStdErr", "CldFrcStdErr", "cldFreq", "CldEmis", "CldRho", "CldEmisErr",
    "CldRhoErr", "CldMapVis", "VarIndxAllVis", "VarIndxClrVis", "rhoVis", "cornerlats", "cornerlons",
    "fov_clear_flag", "fov_rad_resid", "fov_psw_fr_lw_resid", "fov_psst_resid", "fov_swlw_resid",
    "fov_ocean_cc_test", "prelim_clear_flag", "prelim_rad_dev", "tsurf_forecast", "tsurf_diff_4um",
    "tsurf_diff_11um", "spatial_coh_4um", "spatial_coh_11um", "cldHgtMapVis", "cldHgtCntVis",
    "cldHgtCntVisErr", "TAirMWOnly", "H2OCDMWOnly", "TAirMWOnlyErr", "H2OCDMWOnlyErr", "TSurf1Ret",
    "TSurfAir1Ret", "TAir1Ret", "H2OCD1Ret", "MW_psurf_range", "MW_tsurf_range", "MW_tair_range",
    "reg_psurf_range", "reg_tsurf_range", "reg_tair_range", "reg_h2ocd_range", "reg_ozocd_range",
    "reg_cocd_range", "reg_ch4cd_range", "fin_psurf_range", "fin_tsurf_range", "fin_tair_range",
    "fin_tair_range_hi", "fin_tair_range_mid", "fin_tair_range_lo", "fin_h2ocd_range", "fin_ozocd_range",
    "fin_cocd_range", "fin_ch4cd_range", "CC1_Resid", "CC1_Noise_Amp", "Tsurf_4_CC1", "TotCld_4_CC1",
    "CC1_RCode", "CC2_RCode", "Phys_RCode", "CCfinal_Resid", "Tdiff_IR_MW_ret", "AMSU_Chans_Resid",
    "TotCld_4_CCfinal", "TotCld_below_500mb", "CCfinal_Noise_Amp", "Surf_Resid_Ratio", "Temp_Resid_Ratio",
    "Phys_resid_AMSUA", "Phys_resid_IR_window_790", "Phys_resid_IR_window_844", "Phys_resid_IR_window_917",
    "Phys_resid_IR_window_1231", "Phys_resid_IR_window_2513", "Phys_resid_IR_window_2616", "CC1_sst1231r5",
    "CC1_d2392r1", "CC1_dd12g5", "CC1_d12", "CC1_d23", "CC1_d34", "CC1_lrt", "CC1_g5n", "CCN_sst1231r5",
    "CCN_d2392r1", "CCN_dd12g5", "CCN_d12", "CCN_d23", "CCN_d34", "CCN_lrt", "CCN_g5n",
    "CCR_pass_clear_tests", "totCldH2OStd", "CC_noise_eff_amp_factor", "CC1_noise_eff_amp_factor", "invalid",
    "all_spots_avg", "clear_lw_resid", "MW_ret_used", "bad_clouds", "vis_clear", "vis_cloudy",
    "vis_low_cloud", "retrieval_type", "bad_l1b", "bad_l1b_amsu", "bad_l1b_hsb", "bad_l1b_vesk",
    "bad_l1b_vis", "forecast", "no_psurf_guess", "bad_temps", "bad_h2o", "bad_o3", "bad_co", "bad_low_atm",
    "no_tuning", "no_ang_corr", "no_mw", "no_initial", "no_final", "mw_fpe", "initial_fpe", "final_fpe",
    "MWPrecip", "MWsurf_T0", "MWsurf_Tinf", "MWsecant_ratio", "MWseaice_conc", "MWresidual_temp",
    "MWresidual_mois", "MWresidual_AMSUA", "MWresidual_HSB", "MWiter_temp", "MWiter_mois", "mw_ret_code",
    "cloud_ice", "icc_too_cloudy", "icc_low_contrast", "icc_bad_rad", "icc_contrast", "bad_1st",
    "bad_1st_surf", "bad_1st_cc", "bad_1st_regres", "bad_1st_phys", "fcc_too_cloudy", "fcc_low_contrast",
    "fcc_bad_rad", "fcc_contrast1", "fcc_contrast2", "bad_final", "bad_final_cc", "bad_final_ir",
    "bad_final_surf", "bad_final_temp", "bad_final_h2o", "bad_final_o3", "bad_final_cloud", "bad_cc_cld_ret",
    "MW_IR_ret_differ", "bad_MW_low_resid", "MW_low_atm_resid", "final_AMSU_ret", "final_HSB_ret",
    "final_cloud_ret", "final_surf_ret", "final_temp_ret", "final_h2o_ret", "final_o3_ret", "final_ch4_ret",
    "final_co_ret", "final_co2_ret", "low_sun", "wide_ang", "vis_glint", "bad_vis_rad", "bad_vis_cal",
    "bad_vis_det_temp", "bad_scan_hd_temp", "bad_vis_cld_det", "bad_vis_cld_hgt", "bad_ref_NDVI",
    "bad_vis_var", "Initial_CC_score", "Initial_CC_subscores", "MODIS_emis", "MODIS_emis_dev",
    "MODIS_emis_spots", "MODIS_emis_spots_dev",
    nullptr};

// Kept apart from cc_class0 so that the channel frequencies come ahead of the common granule
// values in the cloud-cleared product.
const char* const cc_class0_first[] = {
    "freq", "nominal_freq",
    nullptr};

// Names ending in _L1B differ from the member they read: NeN_L1B is NeN and granules_present_L1B
// is granules_present of the infrared granule header. The second would otherwise collide with the
// level-2 member of the same name in granule_fields.
const char* const cc_class0[] = {
    "CalGranSummary", "CalChanSummary", "ExcludedChans", "NeN_L1B", "DCR_scan", "granules_present_L1B",
    nullptr};

// Placed before line_common, so these two quality arrays lead the line values.
const char* const cc_class1_first[] = {
    "RetQAFlag", "Qual_CC_Rad",
    nullptr};

// These are footprint values in the retrieval products, but here they are line values:
// l2_stage_line gathers them into arrays of xheader_cc, mostly one element per footprint, and
// CalFlag one per channel.
const char* const cc_class1[] = {
    "CalFlag", "CalScanSummary", "CCN_sst1231r5", "CCN_d2392r1", "CCN_dd12g5", "CCN_d12", "CCN_d23",
    "CCN_d34", "CCN_lrt", "CCN_g5n", "CCR_pass_clear_tests", "CC_noise_eff_amp_factor", "CCfinal_Resid",
    "invalid", "all_spots_avg", "clear_lw_resid", "MW_ret_used", "bad_clouds", "vis_clear", "vis_cloudy",
    "vis_low_cloud", "retrieval_type",
    nullptr};

// Looked up in cc_footprint_fields only. The error suffix rule of add_record_field does not apply
// here, so radiance_err needs its own entry there.
const char* const cc_class2[] = {
    "radiances", "radiance_err", "CldClearParam", "scanang", "ftptgeoqa", "zengeoqa", "demgeoqa", "satzen",
    "satazi", "solzen", "solazi", "sun_glint_distance", "topog", "topog_err", "landFrac", "landFrac_err",
    nullptr};

// Gives the file number type of a member from its C++ type, with array extents stripped first, so
// float[3][3] and float give the same result. A type that has none stops the build at the
// assertion, so no bad type can reach the tables below.
template <class T>
constexpr int32_t nt_of() {
  constexpr int32_t t = swath_check_detail::number_type<std::remove_cv_t<std::remove_all_extents_t<T>>>();
  static_assert(t >= 0, "no number type");
  return t;
}

// One placed field: where its values are, their type, its extra dimensions by name.
struct placed {
  // Compared with the list names by exact text, and also the field's name in the product.
  const char* name;
  // Null means that the address is supplied when the table is built. The line header fields use
  // this, since the retrieval products and the cloud-cleared product read different line headers.
  void* base;
  int32_t offset;
  int32_t type;
  // Names only; sizes are looked up in the product's own dimension table. Unused slots stay null
  // and are skipped by builder::add.
  const char* dims[5];
  // Bytes of the character array for text members of the granule headers, 0 for numbers.
  int32_t text_size;
  const char* description;
};

// Type, offset and text size all come from the member itself, so a change of its type is followed
// without editing the table. The dimension names are given by hand and must follow the member's
// extents, slowest index first.
#define L2_GRAN(m, ...)                                                                              \
  placed {                                                                                           \
    #m, &granule_header.l2, static_cast<int32_t>(offsetof(level2_granhdr, m)),                       \
        nt_of<decltype(level2_granhdr::m)>(), {__VA_ARGS__},                                         \
        nt_of<decltype(level2_granhdr::m)>() == NT_CHAR8 ? static_cast<int32_t>(sizeof(level2_granhdr::m)) : 0, \
        "Granule value " #m                                                                          \
  }
// The offset is measured from the start of the level-2 granule section, not from its common head,
// because the base address is that of the whole section. No dimensions are given, so it suits
// single values and texts.
#define L2_HEAD(m)                                                                                   \
  placed {                                                                                           \
    #m, &granule_header.l2, static_cast<int32_t>(offsetof(level2_granhdr, head.m)),                  \
        nt_of<decltype(granhdr_common::m)>(), {},                                                    \
        nt_of<decltype(granhdr_common::m)>() == NT_CHAR8 ? static_cast<int32_t>(sizeof(granhdr_common::m)) : 0, \
        "Granule value " #m                                                                          \
  }
// Takes the product name separately because it may differ from the member's name, as with freq,
// which reads spectral_freq.
#define IR_GRAN(name, m, ...)                                                                        \
  placed {                                                                                           \
    name, &granule_header.vesk, static_cast<int32_t>(offsetof(vesk_granhdr, m)),                     \
        nt_of<decltype(vesk_granhdr::m)>(), {__VA_ARGS__},                                           \
        nt_of<decltype(vesk_granhdr::m)>() == NT_CHAR8 ? static_cast<int32_t>(sizeof(vesk_granhdr::m)) : 0, \
        "Infrared level-1B granule value " #m                                                        \
  }
// Leaves the base null; add_placed then uses the line header handed to it.
#define LINE(m)                                                                                      \
  placed { #m, nullptr, static_cast<int32_t>(offsetof(scanline_header, m)), nt_of<decltype(scanline_header::m)>(), {}, 0, \
           "Line value " #m }
// The dimension may be nullptr for a single value, as for CalScanSummary; builder::add drops it.
#define CCX(m, dim)                                                                                  \
  placed { #m, &xheader_cc, static_cast<int32_t>(offsetof(cc_xheader, m)), nt_of<decltype(cc_xheader::m)>(), {dim}, 0, \
           "Per-line value " #m " of the line's footprints" }
// The offset reaches through the scan-set record to the head of its cloud-cleared footprint.
// Further footprints are one scan_set_record apart, the stride given to swcc.
#define CC_HEAD(m)                                                                                   \
  placed { #m, scan_set_data, static_cast<int32_t>(offsetof(scan_set_record, vesk_cc.geo.m)),          \
           nt_of<decltype(footprint_geo::m)>(), {}, 0, "Footprint value " #m }

// One table serves the three products: the name lists decide which entries a product takes and in
// which order, so the order here has no effect. The search stops at the first match, so a second
// entry with the same name would never be reached.
const placed granule_fields[] = {
    L2_HEAD(processing_level), L2_HEAD(instrument), L2_HEAD(DayNightFlag), L2_HEAD(AutomaticQAFlag),
    L2_HEAD(NumTotalData), L2_HEAD(NumProcessData), L2_HEAD(NumSpecialData), L2_HEAD(NumBadData),
    L2_HEAD(NumMissingData), L2_HEAD(NumLandSurface), L2_HEAD(NumOceanSurface), L2_HEAD(node_type),
    L2_HEAD(start_year), L2_HEAD(start_month), L2_HEAD(start_day), L2_HEAD(start_hour), L2_HEAD(start_minute),
    L2_HEAD(start_sec), L2_HEAD(start_orbit), L2_HEAD(end_orbit), L2_HEAD(orbit_path), L2_HEAD(start_orbit_row),
    L2_HEAD(end_orbit_row), L2_HEAD(granule_number), L2_HEAD(num_scansets), L2_HEAD(start_Latitude),
    L2_HEAD(start_Longitude), L2_HEAD(start_Time), L2_HEAD(end_Latitude), L2_HEAD(end_Longitude), L2_HEAD(end_Time),
    L2_HEAD(eq_x_longitude), L2_HEAD(eq_x_tai), L2_HEAD(orbitgeoqa), L2_HEAD(num_satgeoqa), L2_HEAD(num_glintgeoqa),
    L2_HEAD(num_moongeoqa), L2_HEAD(num_ftptgeoqa), L2_HEAD(num_zengeoqa), L2_HEAD(num_demgeoqa), L2_HEAD(num_fpe),
    L2_HEAD(LonGranuleCen), L2_HEAD(LatGranuleCen), L2_HEAD(LocTimeGranuleCen),
    placed{"num_scanlines", &scan_params, static_cast<int32_t>(offsetof(scanline_params, lines)), NT_INT32, {}, 0,
           "Number of lines in the granule (one per scan set)"},
    L2_GRAN(DCRCount), L2_GRAN(PopCount), L2_GRAN(MoonInViewMWCount), L2_GRAN(pressSupp, "XtraPressureLev"),
    L2_GRAN(pressStd, "StdPressureLev"), L2_GRAN(MWHingeSurfFreqGHz, "MWHingeSurf"),
    L2_GRAN(rhoVisErr, "VisTrack", "VChn"), L2_GRAN(numHingeSurfInit), L2_GRAN(freqEmisInit, "HingeSurfInit"),
    L2_GRAN(NumVisInvalid), L2_GRAN(NumMWStratIrRetOnly), L2_GRAN(NumNoHSB), L2_GRAN(NumNoAMSUA), L2_GRAN(NumNoVESK),
    L2_GRAN(NumNoVis), L2_GRAN(granules_present), L2_GRAN(VegMapFileName),
    IR_GRAN("freq", spectral_freq, "Channel"), IR_GRAN("nominal_freq", nominal_freq, "Channel"),
    IR_GRAN("CalGranSummary", CalGranSummary), IR_GRAN("CalChanSummary", CalChanSummary, "Channel"),
    IR_GRAN("ExcludedChans", ExcludedChans, "Channel"), IR_GRAN("NeN_L1B", NeN, "Channel"),
    IR_GRAN("DCR_scan", DCR_scan), IR_GRAN("granules_present_L1B", granules_present),
};

// The retrieval products ask only for the names of line_common, which are the entries with a null
// base. The xheader_cc entries are reached only through the cloud-cleared lists.
const placed line_fields[] = {
    LINE(satheight), LINE(satroll),   LINE(satpitch), LINE(satyaw),  LINE(satgeoqa),       LINE(glintgeoqa),
    LINE(moongeoqa), LINE(nadirTAI),  LINE(sat_lat),  LINE(sat_lon), LINE(scan_node_type), LINE(glintlat),
    LINE(glintlon),
    CCX(RetQAFlag, "GeoXTrack"), CCX(Qual_CC_Rad, "GeoXTrack"), CCX(CalFlag, "Channel"), CCX(CalScanSummary, nullptr),
    CCX(CCN_sst1231r5, "GeoXTrack"), CCX(CCN_d2392r1, "GeoXTrack"), CCX(CCN_dd12g5, "GeoXTrack"),
    CCX(CCN_d12, "GeoXTrack"), CCX(CCN_d23, "GeoXTrack"), CCX(CCN_d34, "GeoXTrack"), CCX(CCN_lrt, "GeoXTrack"),
    CCX(CCN_g5n, "GeoXTrack"), CCX(CCR_pass_clear_tests, "GeoXTrack"), CCX(CC_noise_eff_amp_factor, "GeoXTrack"),
    CCX(CCfinal_Resid, "GeoXTrack"), CCX(invalid, "GeoXTrack"), CCX(all_spots_avg, "GeoXTrack"),
    CCX(clear_lw_resid, "GeoXTrack"), CCX(MW_ret_used, "GeoXTrack"), CCX(bad_clouds, "GeoXTrack"),
    CCX(vis_clear, "GeoXTrack"), CCX(vis_cloudy, "GeoXTrack"), CCX(vis_low_cloud, "GeoXTrack"),
    CCX(retrieval_type, "GeoXTrack"),
};

// Radiances and their errors use the same member of two different footprint records, vesk_cc and
// vesk_cc_err, which l2_stage_line fills and rounds together.
const placed cc_footprint_fields[] = {
    placed{"radiances", scan_set_data,
           static_cast<int32_t>(offsetof(scan_set_record, vesk_cc) + offsetof(vesk_l1b_footprint, radiances)),
           NT_FLOAT32, {"Channel"}, 0, "Cloud-cleared radiances, mW/(m2 sr cm-1)"},
    placed{"radiance_err", scan_set_data,
           static_cast<int32_t>(offsetof(scan_set_record, vesk_cc_err) + offsetof(vesk_l1b_footprint, radiances)),
           NT_FLOAT32, {"Channel"}, 0, "Error estimates of the cloud-cleared radiances"},
    placed{"CldClearParam", scan_set_data,
           static_cast<int32_t>(offsetof(scan_set_record, vesk_cc) + offsetof(vesk_l1b_footprint, CldClearParam)),
           NT_FLOAT32, {"VESKTrack", "VESKXTrack"}, 0, "Cloud-clearing parameter of each infrared spot"},
    CC_HEAD(scanang), CC_HEAD(ftptgeoqa), CC_HEAD(zengeoqa), CC_HEAD(demgeoqa), CC_HEAD(satzen), CC_HEAD(satazi),
    CC_HEAD(solzen), CC_HEAD(solazi), CC_HEAD(sun_glint_distance), CC_HEAD(topog), CC_HEAD(topog_err),
    CC_HEAD(landFrac), CC_HEAD(landFrac_err),
};

#undef L2_GRAN
#undef L2_HEAD
#undef IR_GRAN
#undef LINE
#undef CCX
#undef CC_HEAD

// ---------------------------------------------------------------------------------------
// The dimensions of both retrieval products, then each one's own.
#define L2_RETRIEVAL_DIMS                                                                        \
  {"GeoXTrack", L2_FOOTPRINTS, "Footprints across track, left to right looking along the path"}, \
      {"GeoTrack", -1, "Lines of the granule (one per scan set)"},                               \
      {"StdPressureLev", L2_STD_LEVELS, "Standard pressure levels from the bottom of the atmosphere up"}, \
      {"StdPressureLay", L2_STD_LEVELS, "Standard layers; the last reaches the top of the atmosphere"}, \
      {"VESKXTrack", 3, "Infrared spots across track per AMSU-A spot"},                         \
      {"VESKTrack", 3, "Infrared spots along track per AMSU-A spot"},                           \
      {"Cloud", L2_CLOUD_LAYERS, "Cloud layers in order of increasing pressure"},               \
      {"ChanAMSUA", 15, "AMSU-A channels"}, {"ChanHSB", 5, "HSB channels (slot 1 always invalid)"}, \
      {"MWHingeSurf", L2_MW_HINGE, "Microwave surface hinge points"}

// A field may use only dimensions listed here; the null name ends the table for size_of_dim.
// GeoTrack has size -1 and so cannot serve as an extra dimension, since builder::add accepts
// positive sizes only.
swath_dim_entry diml2[] = {L2_RETRIEVAL_DIMS,
                           {"HingeSurf", L2_HINGE_SURF, "Infrared surface emissivity hinge points"},
                           {nullptr, 0, nullptr}};

// Does not define HingeSurf, so a field that l2_dims maps to it is reported as a problem if put on
// the support list. The VIS sizes have to agree with the counts in l2_dims: 3 x 3 infrared spots
// of 9 x 8 VIS spots make 648, and with 4 channels 2592.
swath_dim_entry diml2sup[] = {
    L2_RETRIEVAL_DIMS,
    {"XtraPressureLev", L2_LEVELS, "Support levels from the top of the atmosphere down"},
    {"XtraPressureLay", L2_LEVELS, "Support layers; the first from the top of the atmosphere to level 1"},
    {"HingeCloud", L2_HINGE_CLOUD, "Cloud emissivity hinge points in order of increasing frequency"},
    {"HingeSurfInit", L2_HINGE_SURF_INIT, "Infrared emissivity hinge points of the initial regression"},
    {"VisXTrack", 8, "VIS spots across track per infrared spot"},
    {"VisTrack", 9, "VIS spots along track per infrared spot (detector 0 last)"},
    {"VChn", 4, "VIS channels"},
    {"ScoresBand", 10, "Infrared bands of the initial cloud-clearing sub-scores"},
    {"CCTest", 10, "Cloud-clearing tests"},
    {"VisGeoSpots", 4, "VIS corner pixels"},
    {"MODISEmisBand", 6, "Bands of the infrared emissivity first guess"},
    {nullptr, 0, nullptr}};
#undef L2_RETRIEVAL_DIMS

// Channel is known only to this product, so the channel arrays of line_fields and granule_fields
// can be placed only here.
swath_dim_entry dimcc[] = {
    {"GeoXTrack", L2_FOOTPRINTS, "Footprints across track, left to right looking along the path"},
    {"GeoTrack", -1, "Lines of the granule (one per scan set)"},
    {"VESKXTrack", 3, "Infrared spots across track per AMSU-A spot"},
    {"VESKTrack", 3, "Infrared spots along track per AMSU-A spot"},
    {"Channel", VESK_CHANNELS, "Infrared channels in level-1B channel order"},
    {nullptr, 0, nullptr}};

// Shared by the standard and support products, which both read l2d_io. The byte offsets are
// written out, so Time, Latitude and Longitude must stay the first three doubles of level2_data in
// that order.
swath_geo_entry geo_swath2[] = {
    {"Latitude", NT_FLOAT64, l2d_io, 8, "Geodetic latitude of the footprint, degrees north (-90 ... 90)"},
    {"Longitude", NT_FLOAT64, l2d_io, 16, "Longitude of the footprint, degrees east (-180 ... 180)"},
    {"Time", NT_FLOAT64, l2d_io, 0, "Time of the footprint, TAI93 seconds"},
    {nullptr, 0, nullptr, 0, nullptr}};

// Start of the cloud-cleared footprint inside a scan-set record; the geolocation offsets below
// count from here and rely on the footprint head being the first thing in it.
constexpr int32_t CC_HEAD_OFFSET = static_cast<int32_t>(offsetof(scan_set_record, vesk_cc));
// Reads the head that l2_stage_line fills from the level-2 record, so both kinds of product carry
// the same positions and times.
swath_geo_entry geo_swathcc[] = {
    {"Latitude", NT_FLOAT64, scan_set_data, CC_HEAD_OFFSET + 8, "Geodetic latitude of the footprint, degrees north"},
    {"Longitude", NT_FLOAT64, scan_set_data, CC_HEAD_OFFSET + 16, "Longitude of the footprint, degrees east"},
    {"Time", NT_FLOAT64, scan_set_data, CC_HEAD_OFFSET + 0, "Time of the footprint, TAI93 seconds"},
    {nullptr, 0, nullptr, 0, nullptr}};

// Returns -1 for an unknown name, the same value that GeoTrack carries, and builder::add refuses
// both.
int32_t size_of_dim(const swath_dim_entry* dims, const char* name) {
  for (const swath_dim_entry* d = dims; d->name; ++d)
    if (std::strcmp(d->name, name) == 0) return d->size;
  return -1;
}

// The field entries keep c_str pointers into these strings. A vector would move short strings when
// it grows and leave those pointers dangling; a deque does not move its elements when appended to.
std::deque<std::string> texts;   // descriptions made here (stable addresses)

// Maps the type code of level2_data_fields to the file number type, or -1 for one that cannot be
// written. The switch has no default, which lets a compiler warn when a new l2_type is not
// handled.
int32_t nt_of_l2(l2_type t) {
  switch (t) {
    case l2_type::F64: return NT_FLOAT64;
    case l2_type::F32: return NT_FLOAT32;
    case l2_type::I32: return NT_INT32;
    case l2_type::U32: return NT_UINT32;
    case l2_type::I16: return NT_INT16;
    case l2_type::U16: return NT_UINT16;
    case l2_type::I8: return NT_INT8;
    case l2_type::U8: return NT_UINT8;
    case l2_type::CHR: return NT_CHAR8;
    // The range-check record is written as a custom type, numbered from NT_CUSTOM_BASE.
    case l2_type::RANGE: return NT_CUSTOM_BASE + VT_PROF_RANGE_CHK;
    // RAW fields have no number type; add_record_field turns the -1 into a reported problem.
    case l2_type::RAW: break;
  }
  return -1;
}

// Exact, case-sensitive search; the pointer returned refers to the table itself, and null means no
// such field.
const l2_field* record_field(const std::string& name) {
  for (const l2_field& f : level2_data_fields)
    if (name == f.name) return &f;
  return nullptr;
}

// Compares whole names, so freqEmisInit does not match freqEmis.
bool is_one_of(const std::string& s, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (s == n) return true;
  return false;
}

// Extra dimensions of a level2_data field from its shape (element count) and, where one
// count has several meanings, its name. Empty for a count with no rule.
std::vector<const char*> l2_dims(const std::string& name, const std::string& base, int32_t count, bool standard) {
  // Only matters for counts 28 and 100, where the number alone cannot tell levels from layers.
  // Column densities (CD in the name) and the H2OMMR fields are layer values: H2OCDSup gets
  // layers, TAirSup levels.
  const bool layer = base.find("CD") != std::string::npos || base.rfind("H2OMMR", 0) == 0;
  switch (count) {
    // An empty list stands for a single value. A count without a rule gives the marker "?"
    // instead, so that the caller can tell the two apart.
    case 1: return {};
    case 2: return {"Cloud"};
    case 5: return {"ChanHSB"};
    case 6: return {"MODISEmisBand"};
    case 7: return {"MWHingeSurf"};
    // Nine values are the 3 x 3 infrared spots. The larger shapes build on this: 18 adds 2 cloud
    // layers, 54 puts 6 bands in front, 90 puts 10 tests in front and 144 adds 4 corners and 4
    // channels.
    case 9: return {"VESKTrack", "VESKXTrack"};
    case 10: return {"ScoresBand"};
    case 14: return {"Cloud", "HingeCloud"};
    case 15: return {"ChanAMSUA"};
    case 18: return {"VESKTrack", "VESKXTrack", "Cloud"};
    case 28: return {layer ? "StdPressureLay" : "StdPressureLev"};
    case 50: return {"HingeSurfInit"};
    case 54: return {"MODISEmisBand", "VESKTrack", "VESKXTrack"};
    case 90: return {"CCTest", "VESKTrack", "VESKXTrack"};
    case 100:
      // In the standard product, 100 values are always surface hinge points, since its profiles
      // have 28. In the support product they are hinge points only for the three names listed, and
      // otherwise a profile on the support levels or layers.
      if (standard || is_one_of(base, {"emisIRStd", "rhoIRStd", "freqEmis"})) return {"HingeSurf"};
      return {layer ? "XtraPressureLay" : "XtraPressureLev"};
    case 144: return {"VESKTrack", "VESKXTrack", "VisGeoSpots", "VChn"};
    case 648: return {"VESKTrack", "VESKXTrack", "VisTrack", "VisXTrack"};
    case 2592: return {"VESKTrack", "VESKXTrack", "VisTrack", "VisXTrack", "VChn"};
    // A new field shape needs a new case here. Nothing later compares the product of the dimension
    // sizes with the count, so the case must be exact.
    default: return {"?"};
  }
}

// Collects the field entries of one product in `fields` and hands them to the descriptor in
// finish(). The vector is the storage that the descriptor points to, so the builder must live as
// long as the descriptor is used.
struct builder {
  swath_descriptor* d;
  std::vector<swath_field_entry> fields;
  int32_t problems = 0;

  // Reports the field and carries on; the field is left out of the table. One run therefore lists
  // the problems of all fields, not just the first.
  void fail(const std::string& name, const char* why) {
    kovni_printf("level-2 product %s: field %s %s\n", d->name, name.c_str(), why);
    ++problems;
  }

  // Shared last step of both lookup paths: resolves the dimension names to sizes in this product
  // and appends the entry. The entry is appended only after its dimensions are resolved, so a
  // failed field leaves no half-filled entry behind.
  void add(const char* name, int32_t cls, void* base, int32_t offset, int32_t type, const std::vector<const char*>& dims,
           int32_t text_size, const char* description) {
    // Zero-initialised, so the extra dimensions not set below stay empty.
    swath_field_entry e{};
    e.name = name;
    e.field_class = cls;
    e.type = type;
    e.base = base;
    e.offset = offset;
    e.description = description;
    e.text_size = text_size;
    int k = 0;
    for (const char* dn : dims) {
      // Null names come from the unused slots of placed::dims and from single values given with
      // nullptr.
      if (!dn) continue;
      const int32_t size = size_of_dim(d->dims, dn);
      // Rejects a name missing from the product's table, a dimension without a fixed size, and
      // more dimensions than the entry can hold; the three share one message.
      if (size <= 0 || k >= MAX_EXTRA_DIMS) return fail(name, "has a dimension the product does not define");
      e.extra_dims[k++] = {dn, size, 0};
    }
    fields.push_back(e);
  }

  // Places a field by name from one of the fixed tables. Any path that leaves the loop without
  // adding a field ends in the failure at the bottom.
  void add_placed(const char* name, int32_t cls, const placed* list, size_t n, void* line_base) {
    for (size_t i = 0; i < n; ++i) {
      const placed& p = list[i];
      if (std::strcmp(p.name, name) != 0) continue;
      // A line field without its own base needs the caller's header; without one it is reported
      // rather than entered with a null address.
      if (cls == FC_ALONG_TRACK && !p.base && !line_base) break;
      std::vector<const char*> dims(std::begin(p.dims), std::end(p.dims));
      add(name, cls, p.base ? p.base : line_base, p.offset, p.type, dims, p.text_size, p.description);
      return;
    }
    fail(name, "has no place");
  }

  // Class 2 of the standard and support products.
  void add_record_field(const char* name, bool standard) {
    // Two lookups: first the name itself in the record's field table, which covers values such as
    // topog_err if the table lists them, then the name without its error suffix. Only the second
    // switches to the error records.
    const std::string n = name;
    const l2_field* f = record_field(n);
    level2_data* base = l2d_io;
    std::string base_name = n;
    if (!f) {
      // The suffixes are tried until one leaves a known field: CO_PPBV_Err gives CO_PPBV through
      // the first, and TAirStdErr gives TAirStd through the last. The length test keeps the
      // remaining name from being empty.
      for (const char* suffix : {"_Err", "_err", "Err"}) {
        const size_t len = std::strlen(suffix);
        if (n.size() > len && n.compare(n.size() - len, len, suffix) == 0) {
          base_name = n.substr(0, n.size() - len);
          f = record_field(base_name);
          if (f) break;
        }
      }
      // The error records have the same layout as the values, so the base field's offset, type and
      // count apply to them unchanged.
      base = l2d_io_err;
    }
    if (!f) return fail(n, "is no field of the level-2 record");
    const int32_t type = nt_of_l2(f->type);
    if (type < 0) return fail(n, "has no number type");
    int32_t count = f->count;
    // The microwave-only error profiles give the standard levels' share of their values.
    if (is_one_of(n, {"TAirMWOnlyErr", "H2OCDMWOnlyErr"})) count = L2_STD_LEVELS;
    // The base name is passed so that an error field gets the same level or layer dimension as its
    // value. With the reduced count, TAirMWOnlyErr gets StdPressureLev and H2OCDMWOnlyErr
    // StdPressureLay.
    const std::vector<const char*> dims = l2_dims(n, base_name, count, standard);
    if (!dims.empty() && std::strcmp(dims[0], "?") == 0) return fail(n, "has a shape with no dimension rule");
    // Kept in `texts` because the entry stores only a pointer; a local string would be gone after
    // the return.
    std::string& text = texts.emplace_back(base == l2d_io_err ? "Error estimate of " + base_name
                                                              : "Level-2 footprint value " + n);
    add(name, FC_FULL_SWATH, base, f->offset, type, dims, 0, text.c_str());
  }

  // Ends the table with an empty entry and only then publishes its address. A later add() could
  // move the vector's storage and would also land behind the end mark, so nothing may be added
  // after this call.
  void finish() {
    fields.push_back(swath_field_entry{});
    d->fields = fields.data();
  }
};

// These take only the addresses of the descriptors defined further down, so the order of
// initialisation does not matter here. The descriptors' contents are first read in
// l2_product_tables.
builder std_tables{&sw2, {}}, sup_tables{&sw2sup, {}}, cc_tables{&swcc, {}};

// Takes the length from the array type, so passing a plain pointer does not compile.
template <size_t N>
constexpr size_t count_of(const placed (&)[N]) {
  return N;
}

// Adds the names of the lists, in order, as fields of class `cls` placed from `places`.
void add_lists(builder& b, std::initializer_list<const char* const*> lists, int32_t cls, const placed* places, size_t n,
               void* line_base) {
  // List order and name order together fix the field order of the product.
  for (const char* const* list : lists)
    for (const char* const* name = list; *name; ++name) b.add_placed(*name, cls, places, n, line_base);
}

// Builds a retrieval product: granule values, then line values from the level-2 line header, then
// footprint values. `standard` only decides how fields of 100 values are read in l2_dims.
void build_l2(builder& b, const char* const* c0, const char* const* c2, bool standard) {
  add_lists(b, {granule_common, c0}, FC_GRANULE, granule_fields, count_of(granule_fields), nullptr);
  add_lists(b, {line_common}, FC_ALONG_TRACK, line_fields, count_of(line_fields), &scan_set_hdr.hdr_l2);
  for (const char* const* n = c2; *n; ++n) b.add_record_field(*n, standard);
  b.finish();
}

}  // namespace

namespace {
// Fills the parts of a descriptor that do not depend on the field tables. Its `fields` pointer
// remains null until l2_product_tables runs.
swath_descriptor level2_descriptor(const char* name, int32_t mcf_lid, int32_t stride, swath_dim_entry* dims,
                                   swath_geo_entry* geo) {
  swath_descriptor d{};
  std::snprintf(d.name, sizeof d.name, "%s", name);
  std::snprintf(d.level, sizeof d.level, "%s", "level2");
  d.xtrack = L2_FOOTPRINTS;
  d.lines_per_scanset = 1;
  d.mcf_lid = mcf_lid;
  // Bytes from one footprint's record to the next. It must be the size of the array element that
  // the footprint and geolocation offsets refer to: level2_data for l2d_io, scan_set_record for
  // scan_set_data.
  d.footprint_stride = stride;
  d.dims = dims;
  d.geo_class = GEO_FULL_SWATH;
  d.geo = geo;
  // The three products share the level-2 granule header, including the cloud-cleared one, whose
  // infrared granule values are placed with their own base.
  d.granule_header = &granule_header.l2;
  // -1 marks the file and swath identifiers as not yet open.
  d.read_file_id = d.read_swath_id = d.write_file_id = d.write_swath_id = -1;
  return d;
}
}  // namespace

swath_descriptor sw2 = level2_descriptor("L2_Standard_atmospheric&surface_product", 17300, sizeof(level2_data),
                                         diml2, geo_swath2);
// Same records, stride and geolocation as sw2; the two differ in their dimensions and field lists.
swath_descriptor sw2sup = level2_descriptor("L2_Support_atmospheric&surface_product", 17302, sizeof(level2_data),
                                            diml2sup, geo_swath2);
// Steps through the scan-set records, so its footprint fields must be offsets into scan_set_record
// and not into level2_data.
swath_descriptor swcc = level2_descriptor("L2_Standard_cloud-cleared_radiance_product", 17301,
                                          sizeof(scan_set_record), dimcc, geo_swathcc);

// Fills the field tables of the three descriptors and returns how many fields could not be placed;
// 0 means that the tables are complete. Call it before the first write of a product.
int32_t l2_product_tables() {
  static bool built = false;
  static int32_t problems = 0;
  // A second build would append every field again behind the end mark, so later calls only return
  // the first result.
  if (built) return problems;
  built = true;
  build_l2(std_tables, std_class0, std_class2, true);
  build_l2(sup_tables, sup_class0, sup_class2, false);
  // Put together by hand rather than through build_l2, because the frequencies and quality arrays
  // go ahead of the common names and the footprint fields come from a placed table.
  builder& b = cc_tables;
  add_lists(b, {cc_class0_first, granule_common, cc_class0}, FC_GRANULE, granule_fields, count_of(granule_fields),
            nullptr);
  // Line header fields are read from vesk_cc here, not hdr_l2; l2_stage_line makes it a copy of
  // hdr_l2 for each line.
  add_lists(b, {cc_class1_first, line_common, cc_class1}, FC_ALONG_TRACK, line_fields, count_of(line_fields),
            &scan_set_hdr.vesk_cc);
  // No line base is needed, since each entry of cc_footprint_fields names its own.
  add_lists(b, {cc_class2}, FC_FULL_SWATH, cc_footprint_fields, count_of(cc_footprint_fields), nullptr);
  b.finish();
  problems = std_tables.problems + sup_tables.problems + cc_tables.problems;
  return problems;
}
