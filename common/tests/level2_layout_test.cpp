// The level-2 record: every row of its layout (offset, size, element type, count and fill)
// against the record and its field table, the fill patterns of fill_l2d and fill_l1d_vesk,
// and the byte-order conversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "level2_records.h"

namespace {

// Pins the byte layout of level2_data to a literal table and then uses the same table to judge
// what the fill routine writes. The first test walks the rows, the listed gaps and
// level2_data_fields in step, from offset 0 to the end of the record. The fill tests scribble a
// known pattern over records, keep a copy, call the fill and compare bytes, so both written and
// untouched bytes are checked. The footprint record has its own table of ranges inside its test.
// The last test swaps one record twice and looks at chosen bytes in between.
enum row_type { F64, F32, I32, U32, I16, U16, I8, U8, CHR, RNG, RAW };
// What fill_l2d must do to a row. LEFT rows keep their old bytes, ONES sets each byte to 0xFF,
// ZERO clears them and ZZ writes the letter Z. FILL depends on the element type: it is -9999 in
// that type, wrapped round for the unsigned ones.
enum row_fill { LEFT, FILL, ONES, ZERO, ZZ };

// One expected row. The size is that of the whole row and the count is its number of elements, so
// utc_ymdhm has 20 bytes and 5 elements of 4 bytes. A range-check row counts as one element of 12
// bytes.
struct layout_row {
  int offset;
  int bytes;
  row_type type;
  int count;
  row_fill fill;
  // Where a row covers two fields, this is the name of the first one; the second field's name is
  // not compared.
  const char* name;
};

// The published layout of level2_data, one row per field (two rows, cldfrc and the stage
// labels, each cover two fields of the record).
const layout_row ROWS[] = {
    {0, 8, F64, 1, FILL, "Time"},
    {8, 8, F64, 1, FILL, "Latitude"},
    {16, 8, F64, 1, FILL, "Longitude"},
    {24, 4, F32, 1, FILL, "utc_sec"},
    {28, 4, F32, 1, FILL, "sat_height"},
    {32, 4, F32, 1, FILL, "scanang"},
    {36, 4, F32, 1, FILL, "satzen"},
    {40, 4, F32, 1, FILL, "satazi"},
    {44, 4, F32, 1, FILL, "solzen"},
    {48, 4, F32, 1, FILL, "solazi"},
    {52, 4, F32, 1, FILL, "topog"},
    {56, 4, F32, 1, FILL, "topog_err"},
    {60, 4, F32, 1, FILL, "landFrac"},
    {64, 4, F32, 1, FILL, "landFrac_err"},
    {68, 20, I32, 5, FILL, "utc_ymdhm"},
    {88, 4, I32, 1, FILL, "footprint_index"},
    {92, 4, I32, 1, FILL, "spare_word"},
    {96, 4, U32, 1, FILL, "ftptgeoqa"},
    {100, 2, U16, 1, FILL, "zengeoqa"},
    {102, 2, U16, 1, FILL, "demgeoqa"},
    {104, 2, I16, 1, FILL, "sun_glint_distance"},
    {106, 8, CHR, 8, ZZ, "prof_id"},
    {116, 4, I32, 1, FILL, "dn"},
    {120, 4, F32, 1, FILL, "csza"},
    {124, 4, F32, 1, FILL, "satzen_amsu"},
    {128, 4, F32, 1, FILL, "satazi_amsu"},
    {132, 4, F32, 1, FILL, "satzen_hsb"},
    {136, 4, F32, 1, FILL, "satazi_hsb"},
    {140, 2, I16, 1, FILL, "MoonInViewIR"},
    {144, 4, F32, 1, FILL, "PSurfStd"},
    {148, 4, F32, 1, LEFT, "Press_valid_bottom"},
    {152, 4, F32, 1, LEFT, "Press_mid_top_bndry"},
    {156, 4, F32, 1, LEFT, "Press_bot_mid_bndry"},
    {160, 4, F32, 1, FILL, "TSurfStd"},
    {164, 4, F32, 1, FILL, "TSurfGuess"},
    {168, 4, F32, 1, FILL, "TSurf1Ret"},
    {172, 4, I32, 1, FILL, "nSurfSup"},
    {176, 4, I32, 1, FILL, "nSurfStd"},
    {180, 4, I32, 1, LEFT, "N_valid_bottom"},
    {184, 2, I16, 1, LEFT, "nStd_mid_top_bndry"},
    {186, 2, I16, 1, LEFT, "nSup_mid_top_bndry"},
    {188, 2, I16, 1, LEFT, "nStd_bot_mid_bndry"},
    {190, 2, I16, 1, LEFT, "nSup_bot_mid_bndry"},
    {192, 400, F32, 100, FILL, "TAirSup"},
    {592, 400, F32, 100, FILL, "TAirMWOnly"},
    {992, 112, F32, 28, FILL, "TAirMWOnlyStd"},
    {1104, 400, F32, 100, FILL, "TAirGuess"},
    {1504, 400, F32, 100, FILL, "TAir1Ret"},
    {1904, 112, F32, 28, FILL, "TAirStd"},
    {2016, 4, F32, 1, FILL, "TSurfAir"},
    {2020, 4, F32, 1, FILL, "TSurfAirGuess"},
    {2024, 4, F32, 1, FILL, "TSurfAir1Ret"},
    {2028, 400, F32, 100, FILL, "H2OCDSup"},
    {2428, 400, F32, 100, FILL, "H2OCDMWOnly"},
    {2828, 400, F32, 100, FILL, "H2OCDGuess"},
    {3228, 400, F32, 100, FILL, "H2OCD1Ret"},
    {3628, 112, F32, 28, FILL, "H2OMMRStd"},
    {3740, 112, F32, 28, FILL, "H2OMMRSat"},
    {3852, 4, F32, 1, FILL, "totH2OStd"},
    {3856, 4, F32, 1, FILL, "totH2OMWOnlyStd"},
    {3860, 4, F32, 1, FILL, "totCldH2OStd"},
    {3864, 400, F32, 100, FILL, "O3CDSup"},
    {4264, 400, F32, 100, FILL, "O3CDInit"},
    {4664, 112, F32, 28, FILL, "O3VMRStd"},
    {4776, 4, F32, 1, FILL, "totO3Std"},
    {4780, 400, F32, 100, FILL, "lwCDSup"},
    {5180, 400, F32, 100, FILL, "lwCDMWOnly"},
    {5580, 400, I32, 100, FILL, "cIWSup"},
    {5980, 400, I32, 100, FILL, "cIWMWOnly"},
    {6380, 112, F32, 28, FILL, "GP_Height"},
    {6492, 112, F32, 28, FILL, "GP_Height_MWOnly"},
    {6604, 4, F32, 1, FILL, "GP_Surface"},
    {6608, 4, F32, 1, FILL, "tsurf_forecast"},
    {6612, 9, I8, 9, ONES, "clear_flag_4um"},
    {6621, 9, I8, 9, ONES, "clear_flag_11um"},
    {6632, 36, F32, 9, FILL, "tsurf_diff_4um"},
    {6668, 36, F32, 9, FILL, "tsurf_diff_11um"},
    {6704, 36, F32, 9, FILL, "spatial_coh_4um"},
    {6740, 36, F32, 9, FILL, "spatial_coh_11um"},
    {6776, 4, F32, 1, FILL, "CO2ppmv"},
    {6780, 400, F32, 100, FILL, "COCDSup"},
    {7180, 4, F32, 1, FILL, "CO_PPBV"},
    {7184, 400, F32, 100, FILL, "CH4CDSup"},
    {7584, 400, F32, 100, FILL, "emisIRStd"},
    {7984, 200, F32, 50, FILL, "emisIRInit"},
    {8184, 28, F32, 7, FILL, "sfcTbMWStd"},
    {8212, 1, I8, 1, ONES, "MWSurfClass"},
    {8216, 4, F32, 1, FILL, "emismwpar"},
    {8220, 28, F32, 7, FILL, "EmisMWStd"},
    {8248, 400, F32, 100, FILL, "rhoIRStd"},
    {8648, 200, F32, 50, FILL, "rhoIRInit"},
    {8848, 400, F32, 100, FILL, "freqEmis"},
    {9248, 4, F32, 1, LEFT, "PTropopause"},
    {9252, 4, I32, 1, ZERO, "numCloud"},
    {9256, 8, F32, 2, FILL, "PCldTopStd"},
    {9264, 8, F32, 2, FILL, "TCldTopStd"},
    {9272, 80, F32, 20, FILL, "cldfrc_mean"},
    {9352, 72, F32, 18, FILL, "CldFrcStd"},
    {9424, 56, F32, 14, FILL, "CldEmis"},
    {9480, 56, F32, 14, FILL, "CldRho"},
    {9536, 56, F32, 14, FILL, "cldFreq"},
    {9592, 4, F32, 1, FILL, "CC_noise_eff_amp_factor"},
    {9596, 4, F32, 1, FILL, "CC1_noise_eff_amp_factor"},
    {9600, 4, I32, 1, ZERO, "nfinret"},
    {9604, 120, I32, 30, FILL, "finret_rej"},
    {9724, 4, I32, 1, ZERO, "ndiag"},
    {9728, 120, F32, 30, FILL, "diagval"},
    {9848, 24, F32, 6, FILL, "MODIS_emis"},
    {9872, 24, F32, 6, FILL, "MODIS_emis_dev"},
    {9896, 216, F32, 54, FILL, "MODIS_emis_spots"},
    {10112, 216, F32, 54, FILL, "MODIS_emis_spots_dev"},
    {10328, 36, F32, 9, FILL, "latVESK"},
    {10364, 36, F32, 9, FILL, "lonVESK"},
    {10400, 2, I16, 1, ZERO, "numHingeSurf"},
    {10402, 2, I16, 1, ZERO, "numHingeCloud"},
    {10404, 4, F32, 1, FILL, "olr"},
    {10408, 4, F32, 1, FILL, "clrolr"},
    {10412, 1, U8, 1, ONES, "PrecipAA4_50km"},
    {10413, 1, U8, 1, ONES, "PrecipAA5_50km"},
    {10414, 1, U8, 1, ONES, "PrecipAA6_50km"},
    {10415, 1, U8, 1, ONES, "PrecipAA7_50km"},
    {10416, 1, U8, 1, ONES, "PrecipAA8_50km"},
    {10417, 1, U8, 1, ONES, "PrecipAA9_50km"},
    {10418, 9, U8, 9, ONES, "PrecipAA4_15km"},
    {10427, 9, U8, 9, ONES, "PrecipAA5_15km"},
    {10436, 9, U8, 9, ONES, "PrecipAA6_15km"},
    {10445, 9, U8, 9, ONES, "PrecipAA7_15km"},
    {10454, 9, U8, 9, ONES, "PrecipAA8_15km"},
    {10463, 9, U8, 9, ONES, "PrecipAA9_15km"},
    {10472, 4, F32, 1, FILL, "AMSU_A_4_Precip_Corr_50km"},
    {10476, 4, F32, 1, FILL, "AMSU_A_5_Precip_Corr_50km"},
    {10480, 4, F32, 1, FILL, "AMSU_A_6_Precip_Corr_50km"},
    {10484, 4, F32, 1, FILL, "AMSU_A_7_Precip_Corr_50km"},
    {10488, 4, F32, 1, FILL, "AMSU_A_8_Precip_Corr_50km"},
    {10492, 4, F32, 1, FILL, "AMSU_A_9_Precip_Corr_50km"},
    {10496, 36, F32, 9, FILL, "AMSU_A_4_Precip_Corr_15km"},
    {10532, 36, F32, 9, FILL, "AMSU_A_5_Precip_Corr_15km"},
    {10568, 36, F32, 9, FILL, "AMSU_A_6_Precip_Corr_15km"},
    {10604, 36, F32, 9, FILL, "AMSU_A_7_Precip_Corr_15km"},
    {10640, 36, F32, 9, FILL, "AMSU_A_8_Precip_Corr_15km"},
    {10676, 36, F32, 9, FILL, "AMSU_A_9_Precip_Corr_15km"},
    {10712, 4, F32, 1, FILL, "rain_rate_50km"},
    {10716, 36, F32, 9, FILL, "rain_rate_15km"},
    {10752, 648, I8, 648, ONES, "CldMapVis"},
    {11400, 36, F32, 9, FILL, "CldFracVis"},
    {11436, 36, F32, 9, FILL, "ClrFracVis"},
    {11472, 9, I8, 9, ONES, "VarIndxAllVis"},
    {11481, 9, I8, 9, ONES, "VarIndxClrVis"},
    {11490, 2592, I8, 2592, ONES, "rhoVis"},
    {14082, 648, I8, 648, ONES, "cldHgtMapVis"},
    {14730, 9, I8, 9, ONES, "cldHgtCntVis"},
    {14740, 72, F32, 18, LEFT, "ret_work"},
    {14812, 576, F32, 144, LEFT, "cornerlats"},
    {15388, 576, F32, 144, LEFT, "cornerlons"},
    {15964, 200, CHR, 200, LEFT, "stage_label"},
    {16164, 9, I8, 9, ONES, "fov_clear_flag"},
    {16176, 36, F32, 9, FILL, "fov_rad_resid"},
    {16212, 36, F32, 9, FILL, "fov_psw_fr_lw_resid"},
    {16248, 36, F32, 9, FILL, "fov_psst_resid"},
    {16284, 36, F32, 9, FILL, "fov_swlw_resid"},
    {16320, 360, F32, 90, FILL, "fov_ocean_cc_test"},
    {16680, 1, I8, 1, LEFT, "MW_psurf_range"},
    {16681, 1, I8, 1, LEFT, "MW_tsurf_range"},
    {16684, 12, RNG, 1, LEFT, "MW_tair_range"},
    {16780, 1, I8, 1, LEFT, "reg_psurf_range"},
    {16781, 1, I8, 1, LEFT, "reg_tsurf_range"},
    {16784, 12, RNG, 1, LEFT, "reg_tair_range"},
    {16832, 12, RNG, 1, LEFT, "reg_h2ocd_range"},
    {16844, 12, RNG, 1, LEFT, "reg_ozocd_range"},
    {16856, 12, RNG, 1, LEFT, "reg_cocd_range"},
    {16868, 12, RNG, 1, LEFT, "reg_ch4cd_range"},
    {16880, 1, I8, 1, LEFT, "fin_psurf_range"},
    {16881, 1, I8, 1, LEFT, "fin_tsurf_range"},
    {16884, 12, RNG, 1, LEFT, "fin_tair_range"},
    {16896, 12, RNG, 1, LEFT, "fin_tair_range_hi"},
    {16908, 12, RNG, 1, LEFT, "fin_tair_range_mid"},
    {16920, 12, RNG, 1, LEFT, "fin_tair_range_lo"},
    {16932, 12, RNG, 1, LEFT, "fin_h2ocd_range"},
    {16944, 12, RNG, 1, LEFT, "fin_ozocd_range"},
    {16956, 12, RNG, 1, LEFT, "fin_cocd_range"},
    {16968, 12, RNG, 1, LEFT, "fin_ch4cd_range"},
    {16980, 2, U16, 1, LEFT, "RetQAFlag"},
    {16982, 2, U16, 1, LEFT, "Qual_MW_Only_Temp_Strat"},
    {16984, 2, U16, 1, LEFT, "Qual_MW_Only_Temp_Tropo"},
    {16986, 2, U16, 1, LEFT, "Qual_MW_Only_H2O"},
    {16988, 2, U16, 1, LEFT, "Qual_Cloud_OLR"},
    {16990, 2, U16, 1, LEFT, "Qual_H2O"},
    {16992, 2, U16, 1, LEFT, "Qual_CO"},
    {16994, 2, U16, 1, LEFT, "Qual_CO2"},
    {16996, 2, U16, 1, LEFT, "Qual_O3"},
    {16998, 2, U16, 1, LEFT, "Qual_CH4"},
    {17000, 2, U16, 1, LEFT, "Qual_Temp_Profile_Top"},
    {17002, 2, U16, 1, LEFT, "Qual_Temp_Profile_Mid"},
    {17004, 2, U16, 1, LEFT, "Qual_Temp_Profile_Bot"},
    {17006, 2, U16, 1, LEFT, "Qual_Surf"},
    {17008, 2, U16, 1, LEFT, "Qual_CC_Rad"},
    {17010, 2, U16, 1, LEFT, "Qual_Guess_PSurf"},
    {17012, 1, I8, 1, ONES, "prelim_clear_flag"},
    {17016, 4, F32, 1, FILL, "prelim_rad_dev"},
    {17020, 4, F32, 1, FILL, "CC1_Resid"},
    {17024, 4, F32, 1, FILL, "CC1_Noise_Amp"},
    {17028, 4, F32, 1, FILL, "Tsurf_4_CC1"},
    {17032, 4, F32, 1, FILL, "TotCld_4_CC1"},
    {17036, 4, I32, 1, FILL, "CC1_RCode"},
    {17040, 4, I32, 1, FILL, "CC2_RCode"},
    {17044, 4, I32, 1, FILL, "Phys_RCode"},
    {17048, 4, F32, 1, FILL, "CCfinal_Resid"},
    {17052, 4, F32, 1, FILL, "Tdiff_IR_MW_ret"},
    {17056, 4, F32, 1, FILL, "AMSU_Chans_Resid"},
    {17060, 4, F32, 1, FILL, "TotCld_4_CCfinal"},
    {17064, 4, F32, 1, FILL, "TotCld_below_500mb"},
    {17068, 4, F32, 1, FILL, "CCfinal_Noise_Amp"},
    {17072, 4, F32, 1, FILL, "Surf_Resid_Ratio"},
    {17076, 4, F32, 1, FILL, "Temp_Resid_Ratio"},
    {17080, 60, F32, 15, FILL, "Phys_resid_AMSUA"},
    {17140, 4, F32, 1, FILL, "Phys_resid_IR_window_790"},
    {17144, 4, F32, 1, FILL, "Phys_resid_IR_window_844"},
    {17148, 4, F32, 1, FILL, "Phys_resid_IR_window_917"},
    {17152, 4, F32, 1, FILL, "Phys_resid_IR_window_1231"},
    {17156, 4, F32, 1, FILL, "Phys_resid_IR_window_2513"},
    {17160, 4, F32, 1, FILL, "Phys_resid_IR_window_2616"},
    {17164, 4, F32, 1, FILL, "CC1_sst1231r5"},
    {17168, 4, F32, 1, FILL, "CC1_d2392r1"},
    {17172, 4, F32, 1, FILL, "CC1_dd12g5"},
    {17176, 4, F32, 1, FILL, "CC1_d12"},
    {17180, 4, F32, 1, FILL, "CC1_d23"},
    {17184, 4, F32, 1, FILL, "CC1_d34"},
    {17188, 4, F32, 1, FILL, "CC1_lrt"},
    {17192, 4, F32, 1, FILL, "CC1_g5n"},
    {17196, 4, I32, 1, FILL, "CC1_pass_clear_tests"},
    {17200, 4, F32, 1, FILL, "CCN_sst1231r5"},
    {17204, 4, F32, 1, FILL, "CCN_d2392r1"},
    {17208, 4, F32, 1, FILL, "CCN_dd12g5"},
    {17212, 4, F32, 1, FILL, "CCN_d12"},
    {17216, 4, F32, 1, FILL, "CCN_d23"},
    {17220, 4, F32, 1, FILL, "CCN_d34"},
    {17224, 4, F32, 1, FILL, "CCN_lrt"},
    {17228, 4, F32, 1, FILL, "CCN_g5n"},
    {17232, 4, I32, 1, FILL, "CCR_pass_clear_tests"},
    {17236, 1, I8, 1, ONES, "invalid"},
    {17237, 1, I8, 1, ONES, "all_spots_avg"},
    {17238, 1, I8, 1, ONES, "clear_lw_resid"},
    {17239, 1, I8, 1, ONES, "MW_ret_used"},
    {17240, 1, I8, 1, ONES, "bad_clouds"},
    {17241, 1, I8, 1, ONES, "vis_clear"},
    {17242, 1, I8, 1, ONES, "vis_cloudy"},
    {17243, 1, I8, 1, ONES, "vis_low_cloud"},
    {17244, 1, I8, 1, LEFT, "retrieval_type"},
    {17245, 1, I8, 1, ONES, "bad_l1b"},
    {17246, 1, I8, 1, ONES, "bad_l1b_amsu"},
    {17247, 1, I8, 1, ONES, "bad_l1b_hsb"},
    {17248, 1, I8, 1, ONES, "bad_l1b_vesk"},
    {17249, 1, I8, 1, LEFT, "bad_l1b_vis"},
    {17250, 1, I8, 1, ONES, "forecast"},
    {17251, 1, I8, 1, ONES, "no_psurf_guess"},
    {17252, 1, I8, 1, ONES, "bad_temps"},
    {17253, 1, I8, 1, ONES, "bad_h2o"},
    {17254, 1, I8, 1, ONES, "bad_o3"},
    {17255, 1, I8, 1, ONES, "bad_co"},
    {17256, 1, I8, 1, ONES, "bad_low_atm"},
    {17257, 1, I8, 1, ONES, "no_tuning"},
    {17258, 1, I8, 1, ONES, "no_ang_corr"},
    {17259, 1, I8, 1, ONES, "no_mw"},
    {17260, 1, I8, 1, ONES, "no_initial"},
    {17261, 1, I8, 1, ONES, "no_final"},
    {17262, 1, I8, 1, ZERO, "mw_fpe"},
    {17263, 1, I8, 1, ZERO, "initial_fpe"},
    {17264, 1, I8, 1, ZERO, "final_fpe"},
    {17265, 1, I8, 1, LEFT, "MWPrecip"},
    {17268, 4, F32, 1, FILL, "MWsurf_T0"},
    {17272, 4, F32, 1, FILL, "MWsurf_Tinf"},
    {17276, 4, F32, 1, FILL, "MWsecant_ratio"},
    {17280, 4, F32, 1, FILL, "MWseaice_conc"},
    {17284, 4, F32, 1, FILL, "MWresidual_temp"},
    {17288, 4, F32, 1, FILL, "MWresidual_mois"},
    {17292, 60, F32, 15, FILL, "MWresidual_AMSUA"},
    {17352, 20, F32, 5, FILL, "MWresidual_HSB"},
    {17372, 1, I8, 1, ONES, "MWiter_temp"},
    {17373, 1, I8, 1, ONES, "MWiter_mois"},
    {17374, 1, I8, 1, ONES, "mw_ret_code"},
    {17375, 1, I8, 1, ONES, "cloud_ice"},
    {17376, 1, I8, 1, ONES, "icc_too_cloudy"},
    {17377, 1, I8, 1, ONES, "icc_low_contrast"},
    {17378, 1, I8, 1, ONES, "icc_bad_rad"},
    {17380, 4, F32, 1, FILL, "icc_contrast"},
    {17384, 1, I8, 1, ONES, "bad_1st"},
    {17385, 1, I8, 1, ONES, "bad_1st_surf"},
    {17386, 1, I8, 1, ONES, "bad_1st_cc"},
    {17387, 1, I8, 1, ONES, "bad_1st_regres"},
    {17388, 1, I8, 1, ONES, "bad_1st_phys"},
    {17389, 1, I8, 1, ONES, "fcc_too_cloudy"},
    {17390, 1, I8, 1, ONES, "fcc_low_contrast"},
    {17391, 1, I8, 1, ONES, "fcc_bad_rad"},
    {17392, 4, F32, 1, FILL, "fcc_contrast1"},
    {17396, 4, F32, 1, FILL, "fcc_contrast2"},
    {17400, 1, I8, 1, ONES, "bad_final"},
    {17401, 1, I8, 1, ONES, "bad_final_cc"},
    {17402, 1, I8, 1, ONES, "bad_final_ir"},
    {17403, 1, I8, 1, ONES, "bad_final_surf"},
    {17404, 1, I8, 1, ONES, "bad_final_temp"},
    {17405, 1, I8, 1, ONES, "bad_final_h2o"},
    {17406, 1, I8, 1, ONES, "bad_final_o3"},
    {17407, 1, I8, 1, ONES, "bad_final_cloud"},
    {17408, 1, I8, 1, ONES, "bad_cc_cld_ret"},
    {17409, 1, I8, 1, ONES, "MW_IR_ret_differ"},
    {17410, 1, I8, 1, ONES, "bad_MW_low_resid"},
    {17412, 4, F32, 1, FILL, "MW_low_atm_resid"},
    {17416, 1, I8, 1, ONES, "final_AMSU_ret"},
    {17417, 1, I8, 1, ONES, "final_HSB_ret"},
    {17418, 1, I8, 1, ONES, "final_cloud_ret"},
    {17419, 1, I8, 1, ONES, "final_surf_ret"},
    {17420, 1, I8, 1, ONES, "final_temp_ret"},
    {17421, 1, I8, 1, ONES, "final_h2o_ret"},
    {17422, 1, I8, 1, ONES, "final_o3_ret"},
    {17423, 1, I8, 1, ONES, "final_ch4_ret"},
    {17424, 1, I8, 1, ONES, "final_co_ret"},
    {17425, 1, I8, 1, ONES, "final_co2_ret"},
    {17426, 1, I8, 1, ONES, "low_sun"},
    {17427, 1, I8, 1, ONES, "wide_ang"},
    {17428, 1, I8, 1, ONES, "vis_glint"},
    {17429, 1, I8, 1, ONES, "bad_vis_rad"},
    {17430, 1, I8, 1, ONES, "bad_vis_cal"},
    {17431, 1, I8, 1, ONES, "bad_vis_det_temp"},
    {17432, 1, I8, 1, ONES, "bad_scan_hd_temp"},
    {17433, 1, I8, 1, ONES, "bad_vis_cld_det"},
    {17434, 1, I8, 1, ONES, "bad_vis_cld_hgt"},
    {17435, 1, I8, 1, ONES, "bad_ref_NDVI"},
    {17436, 1, I8, 1, ONES, "bad_vis_var"},
    {17440, 4, F32, 1, FILL, "Initial_CC_score"},
    {17444, 40, F32, 10, FILL, "Initial_CC_subscores"},
    {17484, 4, RAW, 1, LEFT, "spare_end"},
};

// The only bytes that no row covers: padding and the reserved space of the range checks.
struct gap {
  int begin, end;   // [begin, end)
};
// A gap must match at both ends. For example, prof_id starts at 106 and has 8 bytes, so it ends at
// 114, while dn starts at 116: that is the entry {114, 116}. When a field moves or changes size,
// the entry beside it has to change with the row, and an entry that no pair of neighbouring rows
// produces fails the layout test.
const gap GAPS[] = {{114, 116},     {142, 144},     {6630, 6632},   {8213, 8216},
                    {14739, 14740}, {16173, 16176}, {16682, 16684}, {16696, 16780},
                    {16782, 16784}, {16796, 16832}, {16882, 16884}, {17013, 17016},
                    {17266, 17268}, {17379, 17380}, {17411, 17412}, {17437, 17440}};

// Translates the test's short type names to those of the field table, so that ROWS stays readable.
// Each enumerator has its own case, and the return after the switch is reached only by a value
// outside the enumeration.
l2_type code_type(row_type t) {
  switch (t) {
    case F64: return l2_type::F64;
    case F32: return l2_type::F32;
    case I32: return l2_type::I32;
    case U32: return l2_type::U32;
    case I16: return l2_type::I16;
    case U16: return l2_type::U16;
    case I8: return l2_type::I8;
    case U8: return l2_type::U8;
    case CHR: return l2_type::CHR;
    case RNG: return l2_type::RANGE;
    case RAW: return l2_type::RAW;
  }
  return l2_type::RAW;
}

// Does the same for the fill column. A new kind of fill needs a case here and another in
// holds_fill, since the first serves the comparison with the field table and the second the
// comparison with real bytes.
l2_fill code_fill(row_fill f) {
  switch (f) {
    case LEFT: return l2_fill::LEFT;
    case FILL: return l2_fill::FILL;
    case ONES: return l2_fill::ONES;
    case ZERO: return l2_fill::ZERO;
    case ZZ: return l2_fill::Z_TEXT;
  }
  return l2_fill::LEFT;
}

// Two positions move together here: the loop takes one row at a time, while the inner loop takes
// as many table entries as the row needs. A missing, extra or reordered entry therefore shows up
// at the row where the two part.
TEST(Level2Layout, EveryRowMatchesTheRecordAndItsFieldTable) {
  // The number of rows is fixed separately, so that adding or dropping a row has to be a
  // deliberate change in two places.
  ASSERT_EQ(std::size(ROWS), 331u);
  // Collects the gaps really met, so that the final size comparison can find a listed gap that no
  // longer exists.
  std::set<std::pair<int, int>> gaps_seen;
  int field = 0;   // next entry of level2_data_fields
  int end = 0;     // end of the previous row
  for (const layout_row& r : ROWS) {
    SCOPED_TRACE(r.name);
    // Contiguous, or a listed gap.
    if (r.offset != end) {
      // A row that starts before the previous one ended also gets here. It fails as well, because
      // no listed gap has its end before its beginning.
      bool listed = false;
      for (const gap& g : GAPS) listed = listed || (g.begin == end && g.end == r.offset);
      EXPECT_TRUE(listed) << "unlisted gap " << end << ".." << r.offset;
      gaps_seen.insert({end, r.offset});
    }
    // The fields of the table that make up the row.
    ASSERT_LT(field, LEVEL2_DATA_FIELDS);
    const l2_field& first = level2_data_fields[field];
    EXPECT_STREQ(first.name, r.name);
    int covered = 0, count = 0;
    // Consumes entries until their sizes add up to the row. Most rows take one pass. The
    // cldfrc_mean row takes two: the first field must start at 9272, the second at 9272 plus the
    // size of the first, and together they must give 80 bytes and 20 elements. Both must share the
    // row's type and fill. The second condition keeps a row that is too long from running off the
    // table.
    while (covered < r.bytes && field < LEVEL2_DATA_FIELDS) {
      const l2_field& f = level2_data_fields[field++];
      EXPECT_EQ(f.offset, r.offset + covered) << f.name;
      EXPECT_EQ(f.type, code_type(r.type)) << f.name;
      EXPECT_EQ(f.fill, code_fill(r.fill)) << f.name;
      covered += f.bytes;
      count += f.count;
    }
    // An entry larger than what is left of the row ends the loop with too many bytes, and a table
    // that runs out ends it with too few. Equality excludes both.
    EXPECT_EQ(covered, r.bytes);
    // A RAW row is only a block of bytes, so its element count is not held against the table.
    if (r.type != RAW) {
      EXPECT_EQ(count, r.count);
    }
    // Taken from the row and not from the table, so a wrong table entry does not make the
    // following rows report false gaps.
    end = r.offset + r.bytes;
  }
  // No table entry may remain after the last row. That row starts at 17484 and has 4 bytes, which
  // gives the 17488 expected below for both the rows and the compiled record.
  EXPECT_EQ(field, LEVEL2_DATA_FIELDS);
  EXPECT_EQ(end, 17488);
  EXPECT_EQ(sizeof(level2_data), 17488u);
  EXPECT_EQ(gaps_seen.size(), std::size(GAPS));
}

// A byte pattern that differs from record to record and from byte to byte.
void scribble(void* p, size_t bytes, unsigned seed) {
  auto* b = static_cast<unsigned char*>(p);
  // The remainder is at most 250, so no scribbled byte is 0xFF and a ONES field that was skipped
  // cannot pass by chance. Neighbouring bytes are 7 apart modulo 251 and so always differ. With
  // seed 0 the bytes begin 3, 10, 17; with seed 1 they begin 34, 41, 48.
  for (size_t i = 0; i < bytes; ++i) b[i] = static_cast<unsigned char>((i * 7 + seed * 31 + 3) % 251);
}

// Compares the bytes with the representation of v, one element at a time, so the pointer need not
// be aligned for T. T must have the width of the stored element. A size of zero gives true, and a
// tail shorter than one element is not looked at.
template <class T>
bool all_equal(const unsigned char* p, int bytes, T v) {
  // The cast keeps the comparison in signed integers. For 20 bytes of a 4-byte type, i takes the
  // values 0, 4, 8, 12 and 16, which makes five comparisons.
  for (int i = 0; i + static_cast<int>(sizeof(T)) <= bytes; i += sizeof(T))
    if (std::memcmp(p + i, &v, sizeof(T)) != 0) return false;
  return true;
}

// True when the bytes of the row hold the fill of its fill column.
bool holds_fill(const unsigned char* p, const unsigned char* before, const layout_row& r) {
  const unsigned char* f = p + r.offset;
  // Fills that do not depend on the element type are settled here byte by byte; only FILL goes on
  // to the second switch.
  switch (r.fill) {
    case LEFT: return std::memcmp(f, before + r.offset, r.bytes) == 0;
    // Serves signed and unsigned bytes alike: the same bits read as -1 in an I8 field and as 255
    // in a U8 field.
    case ONES: return all_equal<uint8_t>(f, r.bytes, 0xFF);
    case ZERO: return all_equal<uint8_t>(f, r.bytes, 0);
    case ZZ: return all_equal<char>(f, r.bytes, 'Z');
    case FILL: break;
  }
  switch (r.type) {
    case F64: return all_equal<double>(f, r.bytes, -9999.0);
    case F32: return all_equal<float>(f, r.bytes, -9999.0f);
    case I32: return all_equal<int32_t>(f, r.bytes, -9999);
    // This is -9999 modulo 2 to the 32nd: 4294967296 - 9999 = 4294957297. The 16-bit value below
    // follows in the same way, as 65536 - 9999 = 55537.
    case U32: return all_equal<uint32_t>(f, r.bytes, 4294957297u);
    case I16: return all_equal<int16_t>(f, r.bytes, -9999);
    case U16: return all_equal<uint16_t>(f, r.bytes, 55537);
    // Bytes, text, range checks and raw blocks have no -9999 form, so a row that pairs one of them
    // with FILL fails instead of passing unchecked.
    default: return false;
  }
}

TEST(Level2Fill, ThirtyRecordsTakeTheFillOfEveryRowAndKeepTheRest) {
  std::vector<level2_data> recs(30), before(30);
  // The record number is the seed, so all thirty records start out different and bytes copied from
  // one record into another would be noticed.
  for (int i = 0; i < 30; ++i) scribble(&recs[i], sizeof(level2_data), i);
  // The copy has to be taken before the fill, as it is the only reference for LEFT rows and gaps.
  // Copying raw memory brings the padding bytes along, which the gap comparison reads.
  std::memcpy(before.data(), recs.data(), 30 * sizeof(level2_data));
  fill_l2d(recs.data(), 30);
  for (int i = 0; i < 30; ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(&recs[i]);
    const auto* b = reinterpret_cast<const unsigned char*>(&before[i]);
    for (const layout_row& r : ROWS) EXPECT_TRUE(holds_fill(p, b, r)) << "record " << i << " " << r.name;
    // The fill must write field by field: setting whole stretches of the record at once would
    // overwrite these bytes and fail here.
    for (const gap& g : GAPS)
      EXPECT_EQ(std::memcmp(p + g.begin, b + g.begin, g.end - g.begin), 0) << "record " << i << " gap " << g.begin;
  }
  // These go through the members instead of raw offsets. They take the last element of an array in
  // the last record, the last element of a 3 by 3 array, and a counter that starts at zero instead
  // of -9999.
  EXPECT_EQ(recs[29].TAirStd[27], -9999.0f);
  EXPECT_EQ(recs[0].PrecipAA9_15km[2][2], 255);
  EXPECT_EQ(recs[0].numCloud, 0);
}

TEST(Level2Fill, CountBelowOneChangesNothing) {
  // Zero and negative counts must both write nothing. A count handled as unsigned would turn -1
  // into a huge number of records and run far beyond the single one given.
  for (int32_t count : {0, -1, -30}) {
    level2_data rec, before;
    scribble(&rec, sizeof rec, 5);
    before = rec;
    fill_l2d(&rec, count);
    EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0) << count;
    vesk_l1b_footprint ir, ir_before;
    scribble(&ir, sizeof ir, 6);
    ir_before = ir;
    fill_l1d_vesk(&ir, count);
    EXPECT_EQ(std::memcmp(&ir, &ir_before, sizeof ir), 0) << count;
  }
}

// Three records are prepared but only two are filled, so the third shows whether the routine stops
// at its count.
TEST(Level2Fill, InfraredFootprintPattern) {
  std::vector<vesk_l1b_footprint> recs(3), before(3);
  for (int i = 0; i < 3; ++i) scribble(&recs[i], sizeof(vesk_l1b_footprint), 40 + i);
  before = recs;
  fill_l1d_vesk(recs.data(), 2);
  // F8 and F4 are doubles and floats of -9999, W4 and U2 are 4-byte and 2-byte integers of it, ZT
  // is text of the letter Z, and KEEP means the old bytes must remain. W4 also serves unsigned
  // words, because -9999 has the same 32 bits either way.
  enum { F8, F4, W4, U2, ZT, KEEP };
  struct range {
    int begin, end, kind;
  };
  // The ranges join end to end, with the kept bytes listed like the others. The first is 24 bytes
  // or three doubles, the next 44 bytes or eleven floats, and the long one from 136 to 19212 holds
  // 4769 floats.
  const range ranges[] = {{0, 24, F8},    {24, 68, F4},      {68, 100, W4}, {100, 104, U2},
                          {104, 106, KEEP}, {106, 114, ZT},  {114, 116, KEEP}, {116, 120, W4},
                          {120, 124, KEEP}, {124, 132, F4},  {132, 136, KEEP}, {136, 19212, F4},
                          {19212, 19216, KEEP}};
  for (int i = 0; i < 2; ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(&recs[i]);
    const auto* b = reinterpret_cast<const unsigned char*>(&before[i]);
    int end = 0;
    for (const range& r : ranges) {
      // A hole or overlap in the ranges would leave bytes unchecked or checked twice, so the test
      // stops at once.
      ASSERT_EQ(r.begin, end);
      end = r.end;
      const int n = r.end - r.begin;
      // Starts as false so that a kind without a case is reported as a failure.
      bool ok = false;
      switch (r.kind) {
        case F8: ok = all_equal<double>(p + r.begin, n, -9999.0); break;
        case F4: ok = all_equal<float>(p + r.begin, n, -9999.0f); break;
        case W4: ok = all_equal<int32_t>(p + r.begin, n, -9999); break;
        case U2: ok = all_equal<uint16_t>(p + r.begin, n, 55537); break;
        case ZT: ok = all_equal<char>(p + r.begin, n, 'Z'); break;
        case KEEP: ok = std::memcmp(p + r.begin, b + r.begin, n) == 0; break;
      }
      EXPECT_TRUE(ok) << "record " << i << " bytes " << r.begin << ".." << r.end;
    }
    // Together with the joined ranges, this proves that every byte of the footprint was looked at.
    EXPECT_EQ(end, static_cast<int>(sizeof(vesk_l1b_footprint)));
  }
  EXPECT_EQ(recs[0].geo.ftptgeoqa, 4294957297u);
  EXPECT_EQ(recs[1].CldClearParam[2][2], -9999.0f);
  EXPECT_EQ(std::memcmp(&recs[2], &before[2], sizeof(vesk_l1b_footprint)), 0);   // beyond the count
}

TEST(Level2Swap, FieldsBecomeBigEndianAndSwapBack) {
  level2_data rec;
  scribble(&rec, sizeof rec, 9);
  // The planted values have easily recognised big-endian bytes: 1.0 is 3F F0 followed by zeros as
  // a double and 3F 80 00 00 as a float, and the two integers count upwards from 01.
  rec.Time = 1.0;
  rec.TAirStd[0] = 1.0f;
  rec.RetQAFlag = 0x0102;
  rec.nSurfSup = 0x01020304;
  // The range check mixes widths. Its one-byte counter has no byte order and must stay, while the
  // float beside it must be swapped, so the structure cannot be reversed as one block.
  rec.MW_tair_range.num_hi_50 = 7;
  rec.MW_tair_range.worst_case = 1.0f;
  std::memcpy(rec.prof_id, "ABCDEFGH", 8);
  // Copied after the values are planted, since the second swap has to bring back exactly this
  // state.
  const level2_data original = rec;
  level2_data_swap(&rec, 1);
  const auto* p = reinterpret_cast<const unsigned char*>(&rec);
  // An offset into the record and the bytes that must stand there after one swap; the length of
  // the vector sets how many are compared.
  struct expect {
    int offset;
    std::vector<unsigned char> bytes;
  };
  const expect expects[] = {
      {0, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},       // Time
      {1904, {0x3F, 0x80, 0, 0}},                // TAirStd(1)
      {16980, {0x01, 0x02}},                     // RetQAFlag
      {172, {1, 2, 3, 4}},                       // nSurfSup
      {16685, {7}},                              // a range-check counter stays
      {16692, {0x3F, 0x80, 0, 0}},               // its worst case is swapped
      {106, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}},
  };
  for (const expect& e : expects)
    EXPECT_EQ(std::memcmp(p + e.offset, e.bytes.data(), e.bytes.size()), 0) << e.offset;
  // Swapping is its own inverse. The comparison that follows covers the whole record, so it also
  // reaches the fields that are not listed above.
  level2_data_swap(&rec, 1);
  EXPECT_EQ(std::memcmp(&rec, &original, sizeof rec), 0);
}

}  // namespace
