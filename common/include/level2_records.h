// Level-2 records: the per-footprint record `level2_data` in which every retrieval stage keeps
// its results, its header `level2_header`, the scan-set record `scan_set_record` that gathers
// the level-1B input of one AMSU-A footprint, the per-scan-set header `scan_set_header`, the
// level-2 section of the granule header `level2_granhdr`, and the global arrays that hold
// them for the current scan set.
//
// `level2_data` is 4,372 32-bit words (17,488 bytes). Its byte layout is a file format: the
// QA-support file and the matchup files store it raw (big-endian in a file, native in
// memory), the product tables address its fields by offset, and the level-2 profile files
// are read into it. Every offset is pinned below. Level and layer indices of its profiles are
// 1-based in the documentation: element k - 1 of an array holds level k. Multi-dimensional
// arrays are stored with the last index varying fastest, as the product dimensions are
// named: [3][3] spot arrays are [scan line][spot], [2][7] cloud arrays [cloud layer][hinge
// point]. An error record has the same layout and holds the error of each quantity at the
// quantity's offset (the products' ...Err fields).
//
// Fill values: -9999.0 in float fields, -9999 in integer fields, 55537 and 4294957297 (the
// bit patterns of -9999) in unsigned 16-bit and 32-bit fields, -1 (255) in flag bytes.
// Flag bytes: 1 true, 0 false, -1 unknown or not attempted.
#pragma once
#include <cstddef>
#include <cstdint>

#include "granhdr.h"
#include "l1b_footprints.h"
#include "scanline_header.h"
#include "xheader.h"

inline constexpr float L2_FILL = -9999.0f;
inline constexpr double L2_FILL_D = -9999.0;
inline constexpr int32_t L2_FILL_INT = -9999;
inline constexpr uint16_t L2_FILL_U16 = 55537;          // -9999 as uint16
inline constexpr uint32_t L2_FILL_U32 = 4294957297u;    // -9999 as uint32

inline constexpr int L2_FOOTPRINTS = 30;                // AMSU-A footprints of a scan set
inline constexpr int L2_LEVELS = 100;                   // support levels and layers
inline constexpr int L2_STD_LEVELS = 28;                // standard levels
inline constexpr int L2_HINGE_SURF = 100;               // infrared surface hinge points
inline constexpr int L2_HINGE_SURF_INIT = 50;
inline constexpr int L2_CLOUD_LAYERS = 2;
inline constexpr int L2_HINGE_CLOUD = 7;                // cloud hinge points per layer
inline constexpr int L2_MW_HINGE = 7;                   // microwave surface hinge points
inline constexpr int L2_LIST = 30;                      // entries of each of the two lists
inline constexpr int L2_DESCR_LINES = 16;               // description lines kept in a header
inline constexpr int L2_DESCR_CHARS = 120;

// A range check of a profile against its limits (custom type "Profile range check"): counts
// of levels beyond 50, 25 and 10 percent of the range on each side, of bad levels, and the
// worst departure.
struct prof_range_chk {
  uint8_t flags, num_hi_50, num_lo_50, num_hi_25, num_lo_25, num_hi_10, num_lo_10, num_bad;
  float worst_case;
};
static_assert(sizeof(prof_range_chk) == 12 && offsetof(prof_range_chk, worst_case) == 8);

// Per-footprint level-2 record. Fields without a product name carry the names the retrieval
// stages use: utc_sec and utc_ymdhm (calendar of Time), sat_height, footprint_index, dn
// (day/night: 1 day, 2 night, 0 undetermined), csza (cosine of the solar zenith angle, 0 when
// the sun is below the horizon), emismwpar (microwave surface emissivity parameter), the
// regression first-guess copies ...Guess, the microwave-only copies lwCDMWOnly and
// cIWMWOnly, the cloud fractions cldfrc_mean and cldfrc_spot, the attempt list
// nfinret/finret_rej and the diagnostics list ndiag/diagval of the final retrieval, and the
// stage labels. prof_id holds the profile identifier of a profile-file record.
struct level2_data {
  double Time;                              // TAI93 seconds of the footprint (swath geolocation "Time")
  double Latitude;                          // geodetic latitude, degrees (swath geolocation)
  double Longitude;                         // longitude, degrees (swath geolocation)
  float utc_sec;                            // seconds of the minute of Time
  float sat_height;                         // satellite height of the scan line, km
  float scanang;                            // view angle at the satellite, degrees
  float satzen;
  float satazi;
  float solzen;
  float solazi;
  float topog;
  float topog_err;
  float landFrac;
  float landFrac_err;
  int32_t utc_ymdhm[5];                     // year, month, day, hour, minute of Time (UTC)
  int32_t footprint_index;                  // 0-based index of the AMSU-A footprint in its line
  int32_t spare_word;                       // not used by the level-2 driver
  uint32_t ftptgeoqa;
  uint16_t zengeoqa;
  uint16_t demgeoqa;
  int16_t sun_glint_distance;
  char prof_id[8];                          // profile identifier of a profile-file record
  uint8_t pad_114[2];
  int32_t dn;                               // 1 day, 2 night, 0 undetermined
  float csza;                               // cos(solzen); 0 when solzen > 90
  float satzen_amsu;
  float satazi_amsu;
  float satzen_hsb;
  float satazi_hsb;
  int16_t MoonInViewIR;
  uint8_t pad_142[2];
  float PSurfStd;                           // error record: PSurfStdErr
  float Press_valid_bottom;
  float Press_mid_top_bndry;
  float Press_bot_mid_bndry;
  float TSurfStd;                           // error record: TSurfStdErr
  float TSurfGuess;                         // retrieval work value
  float TSurf1Ret;
  int32_t nSurfSup;
  int32_t nSurfStd;
  int32_t N_valid_bottom;
  int16_t nStd_mid_top_bndry;
  int16_t nSup_mid_top_bndry;
  int16_t nStd_bot_mid_bndry;
  int16_t nSup_bot_mid_bndry;
  float TAirSup[100];
  float TAirMWOnly[100];                    // error record: TAirMWOnlyErr
  float TAirMWOnlyStd[28];
  float TAirGuess[100];                     // retrieval work profile
  float TAir1Ret[100];
  float TAirStd[28];                        // error record: TAirStdErr
  float TSurfAir;
  float TSurfAirGuess;                      // retrieval work value
  float TSurfAir1Ret;
  float H2OCDSup[100];
  float H2OCDMWOnly[100];                   // error record: H2OCDMWOnlyErr
  float H2OCDGuess[100];                    // retrieval work profile
  float H2OCD1Ret[100];
  float H2OMMRStd[28];                      // error record: H2OMMRStdErr
  float H2OMMRSat[28];
  float totH2OStd;                          // error record: totH2OStdErr
  float totH2OMWOnlyStd;
  float totCldH2OStd;                       // error record: totCldH2OStdErr
  float O3CDSup[100];
  float O3CDInit[100];
  float O3VMRStd[28];                       // error record: O3VMRStdErr
  float totO3Std;                           // error record: totO3StdErr
  float lwCDSup[100];                       // error record: lwCDSupErr
  float lwCDMWOnly[100];                    // retrieval work profile
  int32_t cIWSup[100];
  int32_t cIWMWOnly[100];                   // retrieval work profile
  float GP_Height[28];
  float GP_Height_MWOnly[28];
  float GP_Surface;
  float tsurf_forecast;
  int8_t clear_flag_4um[3][3];
  int8_t clear_flag_11um[3][3];
  uint8_t pad_6630[2];
  float tsurf_diff_4um[3][3];
  float tsurf_diff_11um[3][3];
  float spatial_coh_4um[3][3];
  float spatial_coh_11um[3][3];
  float CO2ppmv;                            // error record: CO2ppmvErr
  float COCDSup[100];                       // error record: COCDSupErr
  float CO_PPBV;                            // error record: CO_PPBV_Err
  float CH4CDSup[100];                      // error record: CH4CDSupErr
  float emisIRStd[100];                     // error record: emisIRStdErr
  float emisIRInit[50];
  float sfcTbMWStd[7];
  int8_t MWSurfClass;
  uint8_t pad_8213[3];
  float emismwpar;                          // 0.3 x landFrac + 0.6 after preparation
  float EmisMWStd[7];                       // error record: EmisMWStdErr
  float rhoIRStd[100];                      // error record: rhoIRStdErr
  float rhoIRInit[50];
  float freqEmis[100];
  float PTropopause;
  int32_t numCloud;
  float PCldTopStd[2];                      // error record: PCldTopStdErr
  float TCldTopStd[2];                      // error record: TCldTopStdErr
  float cldfrc_mean[2];                     // mean cloud fraction per cloud layer
  float cldfrc_spot[2][9];                  // cloud fraction per cloud layer and spot
  float CldFrcStd[3][3][2];                 // error record: CldFrcStdErr
  float CldEmis[2][7];                      // error record: CldEmisErr
  float CldRho[2][7];                       // error record: CldRhoErr
  float cldFreq[2][7];
  float CC_noise_eff_amp_factor;
  float CC1_noise_eff_amp_factor;
  int32_t nfinret;                          // count of the following list
  int32_t finret_rej[30];                   // retrieval work list
  int32_t ndiag;                            // count of the following list
  float diagval[30];                        // retrieval work list
  float MODIS_emis[6];
  float MODIS_emis_dev[6];
  float MODIS_emis_spots[6][3][3];
  float MODIS_emis_spots_dev[6][3][3];
  float latVESK[3][3];
  float lonVESK[3][3];
  int16_t numHingeSurf;
  int16_t numHingeCloud;
  float olr;                                // error record: olr_err
  float clrolr;                             // error record: clrolr_err
  uint8_t PrecipAA4_50km;
  uint8_t PrecipAA5_50km;
  uint8_t PrecipAA6_50km;
  uint8_t PrecipAA7_50km;
  uint8_t PrecipAA8_50km;
  uint8_t PrecipAA9_50km;
  uint8_t PrecipAA4_15km[3][3];
  uint8_t PrecipAA5_15km[3][3];
  uint8_t PrecipAA6_15km[3][3];
  uint8_t PrecipAA7_15km[3][3];
  uint8_t PrecipAA8_15km[3][3];
  uint8_t PrecipAA9_15km[3][3];
  float AMSU_A_4_Precip_Corr_50km;
  float AMSU_A_5_Precip_Corr_50km;
  float AMSU_A_6_Precip_Corr_50km;
  float AMSU_A_7_Precip_Corr_50km;
  float AMSU_A_8_Precip_Corr_50km;
  float AMSU_A_9_Precip_Corr_50km;
  float AMSU_A_4_Precip_Corr_15km[3][3];
  float AMSU_A_5_Precip_Corr_15km[3][3];
  float AMSU_A_6_Precip_Corr_15km[3][3];
  float AMSU_A_7_Precip_Corr_15km[3][3];
  float AMSU_A_8_Precip_Corr_15km[3][3];
  float AMSU_A_9_Precip_Corr_15km[3][3];
  float rain_rate_50km;
  float rain_rate_15km[3][3];
  int8_t CldMapVis[3][3][9][8];
  float CldFracVis[3][3];                   // error record: CldFracVisErr
  float ClrFracVis[3][3];                   // error record: ClrFracVisErr
  int8_t VarIndxAllVis[3][3];
  int8_t VarIndxClrVis[3][3];
  int8_t rhoVis[3][3][9][8][4];
  int8_t cldHgtMapVis[3][3][9][8];
  int8_t cldHgtCntVis[3][3];                // error record: cldHgtCntVisErr
  uint8_t pad_14739[1];
  float ret_work[18];                       // retrieval work values
  float cornerlats[3][3][4][4];
  float cornerlons[3][3][4][4];
  char stage_label[100];                    // label of the last stage (stage drivers)
  char stage_label2[100];                   // sub-step name written by the passes
  int8_t fov_clear_flag[3][3];
  uint8_t pad_16173[3];
  float fov_rad_resid[3][3];
  float fov_psw_fr_lw_resid[3][3];
  float fov_psst_resid[3][3];
  float fov_swlw_resid[3][3];
  float fov_ocean_cc_test[10][3][3];
  int8_t MW_psurf_range;
  int8_t MW_tsurf_range;
  uint8_t pad_16682[2];
  prof_range_chk MW_tair_range;
  uint8_t reserved_16696[84];
  int8_t reg_psurf_range;
  int8_t reg_tsurf_range;
  uint8_t pad_16782[2];
  prof_range_chk reg_tair_range;
  uint8_t reserved_16796[36];
  prof_range_chk reg_h2ocd_range;
  prof_range_chk reg_ozocd_range;
  prof_range_chk reg_cocd_range;
  prof_range_chk reg_ch4cd_range;
  int8_t fin_psurf_range;
  int8_t fin_tsurf_range;
  uint8_t pad_16882[2];
  prof_range_chk fin_tair_range;
  prof_range_chk fin_tair_range_hi;
  prof_range_chk fin_tair_range_mid;
  prof_range_chk fin_tair_range_lo;
  prof_range_chk fin_h2ocd_range;
  prof_range_chk fin_ozocd_range;
  prof_range_chk fin_cocd_range;
  prof_range_chk fin_ch4cd_range;
  uint16_t RetQAFlag;
  uint16_t Qual_MW_Only_Temp_Strat;
  uint16_t Qual_MW_Only_Temp_Tropo;
  uint16_t Qual_MW_Only_H2O;
  uint16_t Qual_Cloud_OLR;
  uint16_t Qual_H2O;
  uint16_t Qual_CO;
  uint16_t Qual_CO2;
  uint16_t Qual_O3;
  uint16_t Qual_CH4;
  uint16_t Qual_Temp_Profile_Top;
  uint16_t Qual_Temp_Profile_Mid;
  uint16_t Qual_Temp_Profile_Bot;
  uint16_t Qual_Surf;
  uint16_t Qual_CC_Rad;                     // quality word; set 2 by initialisation
  uint16_t Qual_Guess_PSurf;
  int8_t prelim_clear_flag;
  uint8_t pad_17013[3];
  float prelim_rad_dev;
  float CC1_Resid;
  float CC1_Noise_Amp;
  float Tsurf_4_CC1;
  float TotCld_4_CC1;
  int32_t CC1_RCode;
  int32_t CC2_RCode;
  int32_t Phys_RCode;
  float CCfinal_Resid;
  float Tdiff_IR_MW_ret;
  float AMSU_Chans_Resid;
  float TotCld_4_CCfinal;
  float TotCld_below_500mb;
  float CCfinal_Noise_Amp;
  float Surf_Resid_Ratio;
  float Temp_Resid_Ratio;
  float Phys_resid_AMSUA[15];
  float Phys_resid_IR_window_790;
  float Phys_resid_IR_window_844;
  float Phys_resid_IR_window_917;
  float Phys_resid_IR_window_1231;
  float Phys_resid_IR_window_2513;
  float Phys_resid_IR_window_2616;
  float CC1_sst1231r5;
  float CC1_d2392r1;
  float CC1_dd12g5;
  float CC1_d12;
  float CC1_d23;
  float CC1_d34;
  float CC1_lrt;
  float CC1_g5n;
  int32_t CC1_pass_clear_tests;             // retrieval work value
  float CCN_sst1231r5;
  float CCN_d2392r1;
  float CCN_dd12g5;
  float CCN_d12;
  float CCN_d23;
  float CCN_d34;
  float CCN_lrt;
  float CCN_g5n;
  int32_t CCR_pass_clear_tests;
  int8_t invalid;
  int8_t all_spots_avg;
  int8_t clear_lw_resid;
  int8_t MW_ret_used;
  int8_t bad_clouds;
  int8_t vis_clear;
  int8_t vis_cloudy;
  int8_t vis_low_cloud;
  int8_t retrieval_type;
  int8_t bad_l1b;
  int8_t bad_l1b_amsu;
  int8_t bad_l1b_hsb;
  int8_t bad_l1b_vesk;
  int8_t bad_l1b_vis;
  int8_t forecast;
  int8_t no_psurf_guess;
  int8_t bad_temps;
  int8_t bad_h2o;
  int8_t bad_o3;
  int8_t bad_co;
  int8_t bad_low_atm;
  int8_t no_tuning;
  int8_t no_ang_corr;
  int8_t no_mw;
  int8_t no_initial;
  int8_t no_final;
  int8_t mw_fpe;
  int8_t initial_fpe;
  int8_t final_fpe;
  int8_t MWPrecip;
  uint8_t pad_17266[2];
  float MWsurf_T0;
  float MWsurf_Tinf;
  float MWsecant_ratio;
  float MWseaice_conc;
  float MWresidual_temp;
  float MWresidual_mois;
  float MWresidual_AMSUA[15];
  float MWresidual_HSB[5];
  int8_t MWiter_temp;
  int8_t MWiter_mois;
  int8_t mw_ret_code;
  int8_t cloud_ice;
  int8_t icc_too_cloudy;
  int8_t icc_low_contrast;
  int8_t icc_bad_rad;
  uint8_t pad_17379[1];
  float icc_contrast;
  int8_t bad_1st;
  int8_t bad_1st_surf;
  int8_t bad_1st_cc;
  int8_t bad_1st_regres;
  int8_t bad_1st_phys;
  int8_t fcc_too_cloudy;
  int8_t fcc_low_contrast;
  int8_t fcc_bad_rad;
  float fcc_contrast1;
  float fcc_contrast2;
  int8_t bad_final;
  int8_t bad_final_cc;
  int8_t bad_final_ir;
  int8_t bad_final_surf;
  int8_t bad_final_temp;
  int8_t bad_final_h2o;
  int8_t bad_final_o3;
  int8_t bad_final_cloud;
  int8_t bad_cc_cld_ret;
  int8_t MW_IR_ret_differ;
  int8_t bad_MW_low_resid;
  uint8_t pad_17411[1];
  float MW_low_atm_resid;
  int8_t final_AMSU_ret;
  int8_t final_HSB_ret;
  int8_t final_cloud_ret;
  int8_t final_surf_ret;
  int8_t final_temp_ret;
  int8_t final_h2o_ret;
  int8_t final_o3_ret;
  int8_t final_ch4_ret;
  int8_t final_co_ret;
  int8_t final_co2_ret;
  int8_t low_sun;
  int8_t wide_ang;
  int8_t vis_glint;
  int8_t bad_vis_rad;
  int8_t bad_vis_cal;
  int8_t bad_vis_det_temp;
  int8_t bad_scan_hd_temp;
  int8_t bad_vis_cld_det;
  int8_t bad_vis_cld_hgt;
  int8_t bad_ref_NDVI;
  int8_t bad_vis_var;
  uint8_t pad_17437[3];
  float Initial_CC_score;
  float Initial_CC_subscores[10];
  uint8_t spare_end[4];                     // spare to the end of the record
};

// Header of a set of level-2 records (2,740 bytes): the vertical grid and the hinge-point
// counts. Also the header of a level-2 profile file.
struct level2_header {
  int32_t nprof;                            // records (in l2h_ret: footprints of the run range)
  int32_t nemis;                            // infrared surface hinge points per record
  int32_t ncld;                             // cloud hinge points per cloud layer
  int32_t nlev;                             // pressure levels
  int32_t ndescr;                           // description lines
  float plev[L2_LEVELS];                    // pressure of each level, hPa, level 1 at the top
  float dpres[L2_LEVELS];                   // plev(1), then plev(k) - plev(k-1)
  char descr[L2_DESCR_LINES][L2_DESCR_CHARS];   // blank-padded, no terminating zero
};

// Level-1B input of one AMSU-A footprint (230,672 bytes; the stride of the cloud-cleared
// product). Spot [n][m] (0-based line n, spot m) of AMSU-A footprint i (0-based) is
// footprint 3i + m of line n + 1 of its instrument.
struct scan_set_record {
  amsu_l1b_footprint amsu;
  vesk_l1b_footprint vesk[3][3];
  hsb_l1b_footprint hsb[3][3];
  hsb_l1b_footprint hsb_spare;              // not read or written
  vesk_l1b_footprint vesk_cc;               // cloud-cleared radiances and CldClearParam
  vesk_l1b_footprint vesk_cc_err;           // their errors (radiance_err) in `radiances`
  vis_l1b_footprint vis[3][3];
};

// Per-scan-set header: the summary of the scan set and the line headers of its lines.
// 79,536 bytes when every extended header holds all its level-1B members.
struct scan_set_header {
  float lat;                                // AMSU-A footprint 1, degrees
  float lon;
  int32_t year, month, day, hour, minute;   // granule start (UTC)
  float sec;
  scanline_header hdr_amsu;
  amsu_xheader xamsu;
  scanline_header hdr_vesk[3];
  vesk_xheader xvesk[3];
  scanline_header hdr_hsb[3];
  scanline_header hdr_hsb_spare;            // not read
  hsb_xheader xhsb_spare;                   // not read
  hsb_xheader xhsb[3];
  scanline_header hdr_vis[3];
  vis_xheader xvis[3];
  scanline_header vesk_cc;                  // line header of the cloud-cleared product
  vesk_xheader xvesk_cc;                    // extended-header slot of the cloud-cleared product
  scanline_header hdr_l2;                   // line header of the standard and support products
};

// Level-2 section of the granule header (3,088 bytes).
struct level2_granhdr {
  granhdr_common head;
  uint8_t spare_544[48];
  int32_t DCRCount;
  int32_t PopCount;
  int32_t MoonInViewMWCount;
  uint8_t spare_604[40];
  float pressSupp[L2_LEVELS];               // hPa
  uint8_t spare_1044[400];
  float pressStd[L2_STD_LEVELS];            // hPa
  uint8_t spare_1556[112];
  float MWHingeSurfFreqGHz[L2_MW_HINGE];
  int8_t rhoVisErr[9][4];
  int32_t numHingeSurfInit;
  float freqEmisInit[L2_HINGE_SURF_INIT];   // cm-1
  int32_t NumVisInvalid;
  int32_t NumMWStratIrRetOnly;
  int32_t NumNoHSB;
  int32_t NumNoAMSUA;
  int32_t NumNoVESK;
  int32_t NumNoVis;
  uint8_t spare_1960[76];
  char granules_present[24];                // "All", "Prev", "Next" or "None"
  char VegMapFileName[1028];
};

// ---------------------------------------------------------------------------------------
// The records of the current scan set, one per AMSU-A footprint (index footprint - 1).
extern level2_data l2d_best[L2_FOOTPRINTS];        // assembled best result
extern level2_data l2d_mw[L2_FOOTPRINTS];          // microwave-only retrieval and precipitation
extern level2_data l2d_guess[L2_FOOTPRINTS];       // regression first guess
extern level2_data l2d_pliv[L2_FOOTPRINTS];        // initial retrieval
extern level2_data l2d_zorb[L2_FOOTPRINTS];        // final retrieval
extern level2_data l2d_cc[L2_FOOTPRINTS];          // cloud clearing
extern level2_data l2d_zorb_err[L2_FOOTPRINTS];    // error estimates of the final retrieval
extern level2_data l2d_zorb_mwret[L2_FOOTPRINTS];  // microwave part of the final retrieval
extern level2_data l2d_zorb_irret[L2_FOOTPRINTS];  // infrared part
extern level2_data l2d_zorb_mwerr[L2_FOOTPRINTS];  // their errors
extern level2_data l2d_zorb_irerr[L2_FOOTPRINTS];
extern level2_data l2d_io[L2_FOOTPRINTS];          // staging copies read by the product tables
extern level2_data l2d_io_err[L2_FOOTPRINTS];
// The thirteen arrays above, in that order, for the per-scan-set clearing.
inline constexpr int L2D_STAGE_ARRAYS = 13;
extern level2_data* const l2d_stage_arrays[L2D_STAGE_ARRAYS];

// A-priori errors read at start-up by the final retrieval.
extern level2_data l2d_zorb_nullerr;
extern level2_data l2d_zorb_err0;

extern level2_header l2h_ret;     // the retrieval grid
extern level2_header l2h_guess;
extern level2_header l2h_mw;
extern level2_header l2h_clim;    // the climatology file's header

extern scan_set_record scan_set_data[L2_FOOTPRINTS];
extern scan_set_header scan_set_hdr;

// ---------------------------------------------------------------------------------------
// The fields of level2_data in record order, with their element type and the fill that
// fill_l2d writes (the table behind fill_l2d and the byte-order conversion). The bytes
// between fields are padding.
enum class l2_type : uint8_t { F64, F32, I32, U32, I16, U16, I8, U8, CHR, RANGE, RAW };
enum class l2_fill : uint8_t {
  LEFT,    // left as it is
  FILL,    // -9999 of the field's type (55537 and 4294957297 when unsigned)
  ONES,    // every byte 255 (-1 in int8)
  ZERO,
  Z_TEXT,  // the character "Z" in every byte
};
struct l2_field {
  const char* name;
  uint16_t offset;
  uint16_t bytes;
  l2_type type;
  uint16_t count;   // elements
  l2_fill fill;
};
inline constexpr int LEVEL2_DATA_FIELDS = 333;
extern const l2_field level2_data_fields[LEVEL2_DATA_FIELDS];

// Writes the fill pattern of a fresh record into count consecutive records (nothing when
// count < 1): -9999 in the value fields, all ones in the flag bytes, the precipitation flags,
// MWSurfClass and the VIS maps, "ZZZZZZZZ" in prof_id, 0 in numCloud, numHingeSurf,
// numHingeCloud, nfinret, ndiag and the three exception flags. Left as they are: the profile
// boundaries (Press_valid_bottom, Press_mid_top_bndry, Press_bot_mid_bndry, N_valid_bottom
// and the four level indices), PTropopause, ret_work, cornerlats, cornerlons, the stage
// labels, every range check, RetQAFlag and the quality words, retrieval_type, bad_l1b_vis,
// MWPrecip, spare_end and the padding.
void fill_l2d(level2_data* records, const int32_t& count);
// Writes the fill pattern of an infrared footprint into count consecutive records (nothing
// when count < 1): -9999 in the head's values, 55537 in zengeoqa and demgeoqa, "ZZZZZZZZ" in
// its text, -9999 in every float from byte 124 on (Rdiff values, radiances, tuning
// corrections, CldClearParam). Left: sun_glint_distance, nfill_chan, SceneInhomogeneous,
// the padding and last_word.
void fill_l1d_vesk(vesk_l1b_footprint* records, const int32_t& count);

// Converts count records between native and big-endian byte order, field by field (the
// same call converts both ways; nothing to do on a big-endian machine). Files store
// level2_data big-endian.
void level2_data_swap(level2_data* records, const int32_t& count);

// ---------------------------------------------------------------------------------------
// Offsets: the whole layout.
static_assert(sizeof(level2_data) == 17488);
static_assert(sizeof(level2_data) == 4372 * 4);
static_assert(sizeof(level2_header) == 2740);
static_assert(offsetof(level2_header, plev) == 20 && offsetof(level2_header, dpres) == 420);
static_assert(offsetof(level2_header, descr) == 820);
static_assert(sizeof(scan_set_record) == 230672);
static_assert(offsetof(scan_set_record, vesk) == 440);
static_assert(offsetof(scan_set_record, hsb) == 440 + 9 * 19216);
static_assert(offsetof(scan_set_record, vesk_cc) == 440 + 9 * 19216 + 10 * 280);
static_assert(offsetof(scan_set_record, vesk_cc_err) == 440 + 10 * 19216 + 10 * 280);
static_assert(offsetof(scan_set_record, vis) == 440 + 11 * 19216 + 10 * 280);
static_assert(offsetof(scan_set_header, hdr_amsu) == 32);
static_assert(sizeof(level2_granhdr) == 3088);
static_assert(offsetof(level2_granhdr, DCRCount) == 592);
static_assert(offsetof(level2_granhdr, PopCount) == 596);
static_assert(offsetof(level2_granhdr, MoonInViewMWCount) == 600);
static_assert(offsetof(level2_granhdr, pressSupp) == 644);
static_assert(offsetof(level2_granhdr, pressStd) == 1444);
static_assert(offsetof(level2_granhdr, MWHingeSurfFreqGHz) == 1668);
static_assert(offsetof(level2_granhdr, rhoVisErr) == 1696);
static_assert(offsetof(level2_granhdr, numHingeSurfInit) == 1732);
static_assert(offsetof(level2_granhdr, freqEmisInit) == 1736);
static_assert(offsetof(level2_granhdr, NumVisInvalid) == 1936);
static_assert(offsetof(level2_granhdr, NumNoVis) == 1956);
static_assert(offsetof(level2_granhdr, granules_present) == 2036);
static_assert(offsetof(level2_granhdr, VegMapFileName) == 2060);
// The head of level2_data is the footprint head.
static_assert(offsetof(level2_data, utc_ymdhm) == offsetof(footprint_geo, utc_ymdhm));
static_assert(offsetof(level2_data, prof_id) == offsetof(footprint_geo, spare_text));
static_assert(offsetof(level2_data, dn) == offsetof(footprint_geo, state));
static_assert(offsetof(level2_data, Time) == 0);
static_assert(offsetof(level2_data, Latitude) == 8);
static_assert(offsetof(level2_data, Longitude) == 16);
static_assert(offsetof(level2_data, utc_sec) == 24);
static_assert(offsetof(level2_data, sat_height) == 28);
static_assert(offsetof(level2_data, scanang) == 32);
static_assert(offsetof(level2_data, satzen) == 36);
static_assert(offsetof(level2_data, satazi) == 40);
static_assert(offsetof(level2_data, solzen) == 44);
static_assert(offsetof(level2_data, solazi) == 48);
static_assert(offsetof(level2_data, topog) == 52);
static_assert(offsetof(level2_data, topog_err) == 56);
static_assert(offsetof(level2_data, landFrac) == 60);
static_assert(offsetof(level2_data, landFrac_err) == 64);
static_assert(offsetof(level2_data, utc_ymdhm) == 68);
static_assert(offsetof(level2_data, footprint_index) == 88);
static_assert(offsetof(level2_data, spare_word) == 92);
static_assert(offsetof(level2_data, ftptgeoqa) == 96);
static_assert(offsetof(level2_data, zengeoqa) == 100);
static_assert(offsetof(level2_data, demgeoqa) == 102);
static_assert(offsetof(level2_data, sun_glint_distance) == 104);
static_assert(offsetof(level2_data, prof_id) == 106);
static_assert(offsetof(level2_data, pad_114) == 114);
static_assert(offsetof(level2_data, dn) == 116);
static_assert(offsetof(level2_data, csza) == 120);
static_assert(offsetof(level2_data, satzen_amsu) == 124);
static_assert(offsetof(level2_data, satazi_amsu) == 128);
static_assert(offsetof(level2_data, satzen_hsb) == 132);
static_assert(offsetof(level2_data, satazi_hsb) == 136);
static_assert(offsetof(level2_data, MoonInViewIR) == 140);
static_assert(offsetof(level2_data, pad_142) == 142);
static_assert(offsetof(level2_data, PSurfStd) == 144);
static_assert(offsetof(level2_data, Press_valid_bottom) == 148);
static_assert(offsetof(level2_data, Press_mid_top_bndry) == 152);
static_assert(offsetof(level2_data, Press_bot_mid_bndry) == 156);
static_assert(offsetof(level2_data, TSurfStd) == 160);
static_assert(offsetof(level2_data, TSurfGuess) == 164);
static_assert(offsetof(level2_data, TSurf1Ret) == 168);
static_assert(offsetof(level2_data, nSurfSup) == 172);
static_assert(offsetof(level2_data, nSurfStd) == 176);
static_assert(offsetof(level2_data, N_valid_bottom) == 180);
static_assert(offsetof(level2_data, nStd_mid_top_bndry) == 184);
static_assert(offsetof(level2_data, nSup_mid_top_bndry) == 186);
static_assert(offsetof(level2_data, nStd_bot_mid_bndry) == 188);
static_assert(offsetof(level2_data, nSup_bot_mid_bndry) == 190);
static_assert(offsetof(level2_data, TAirSup) == 192);
static_assert(offsetof(level2_data, TAirMWOnly) == 592);
static_assert(offsetof(level2_data, TAirMWOnlyStd) == 992);
static_assert(offsetof(level2_data, TAirGuess) == 1104);
static_assert(offsetof(level2_data, TAir1Ret) == 1504);
static_assert(offsetof(level2_data, TAirStd) == 1904);
static_assert(offsetof(level2_data, TSurfAir) == 2016);
static_assert(offsetof(level2_data, TSurfAirGuess) == 2020);
static_assert(offsetof(level2_data, TSurfAir1Ret) == 2024);
static_assert(offsetof(level2_data, H2OCDSup) == 2028);
static_assert(offsetof(level2_data, H2OCDMWOnly) == 2428);
static_assert(offsetof(level2_data, H2OCDGuess) == 2828);
static_assert(offsetof(level2_data, H2OCD1Ret) == 3228);
static_assert(offsetof(level2_data, H2OMMRStd) == 3628);
static_assert(offsetof(level2_data, H2OMMRSat) == 3740);
static_assert(offsetof(level2_data, totH2OStd) == 3852);
static_assert(offsetof(level2_data, totH2OMWOnlyStd) == 3856);
static_assert(offsetof(level2_data, totCldH2OStd) == 3860);
static_assert(offsetof(level2_data, O3CDSup) == 3864);
static_assert(offsetof(level2_data, O3CDInit) == 4264);
static_assert(offsetof(level2_data, O3VMRStd) == 4664);
static_assert(offsetof(level2_data, totO3Std) == 4776);
static_assert(offsetof(level2_data, lwCDSup) == 4780);
static_assert(offsetof(level2_data, lwCDMWOnly) == 5180);
static_assert(offsetof(level2_data, cIWSup) == 5580);
static_assert(offsetof(level2_data, cIWMWOnly) == 5980);
static_assert(offsetof(level2_data, GP_Height) == 6380);
static_assert(offsetof(level2_data, GP_Height_MWOnly) == 6492);
static_assert(offsetof(level2_data, GP_Surface) == 6604);
static_assert(offsetof(level2_data, tsurf_forecast) == 6608);
static_assert(offsetof(level2_data, clear_flag_4um) == 6612);
static_assert(offsetof(level2_data, clear_flag_11um) == 6621);
static_assert(offsetof(level2_data, pad_6630) == 6630);
static_assert(offsetof(level2_data, tsurf_diff_4um) == 6632);
static_assert(offsetof(level2_data, tsurf_diff_11um) == 6668);
static_assert(offsetof(level2_data, spatial_coh_4um) == 6704);
static_assert(offsetof(level2_data, spatial_coh_11um) == 6740);
static_assert(offsetof(level2_data, CO2ppmv) == 6776);
static_assert(offsetof(level2_data, COCDSup) == 6780);
static_assert(offsetof(level2_data, CO_PPBV) == 7180);
static_assert(offsetof(level2_data, CH4CDSup) == 7184);
static_assert(offsetof(level2_data, emisIRStd) == 7584);
static_assert(offsetof(level2_data, emisIRInit) == 7984);
static_assert(offsetof(level2_data, sfcTbMWStd) == 8184);
static_assert(offsetof(level2_data, MWSurfClass) == 8212);
static_assert(offsetof(level2_data, pad_8213) == 8213);
static_assert(offsetof(level2_data, emismwpar) == 8216);
static_assert(offsetof(level2_data, EmisMWStd) == 8220);
static_assert(offsetof(level2_data, rhoIRStd) == 8248);
static_assert(offsetof(level2_data, rhoIRInit) == 8648);
static_assert(offsetof(level2_data, freqEmis) == 8848);
static_assert(offsetof(level2_data, PTropopause) == 9248);
static_assert(offsetof(level2_data, numCloud) == 9252);
static_assert(offsetof(level2_data, PCldTopStd) == 9256);
static_assert(offsetof(level2_data, TCldTopStd) == 9264);
static_assert(offsetof(level2_data, cldfrc_mean) == 9272);
static_assert(offsetof(level2_data, cldfrc_spot) == 9280);
static_assert(offsetof(level2_data, CldFrcStd) == 9352);
static_assert(offsetof(level2_data, CldEmis) == 9424);
static_assert(offsetof(level2_data, CldRho) == 9480);
static_assert(offsetof(level2_data, cldFreq) == 9536);
static_assert(offsetof(level2_data, CC_noise_eff_amp_factor) == 9592);
static_assert(offsetof(level2_data, CC1_noise_eff_amp_factor) == 9596);
static_assert(offsetof(level2_data, nfinret) == 9600);
static_assert(offsetof(level2_data, finret_rej) == 9604);
static_assert(offsetof(level2_data, ndiag) == 9724);
static_assert(offsetof(level2_data, diagval) == 9728);
static_assert(offsetof(level2_data, MODIS_emis) == 9848);
static_assert(offsetof(level2_data, MODIS_emis_dev) == 9872);
static_assert(offsetof(level2_data, MODIS_emis_spots) == 9896);
static_assert(offsetof(level2_data, MODIS_emis_spots_dev) == 10112);
static_assert(offsetof(level2_data, latVESK) == 10328);
static_assert(offsetof(level2_data, lonVESK) == 10364);
static_assert(offsetof(level2_data, numHingeSurf) == 10400);
static_assert(offsetof(level2_data, numHingeCloud) == 10402);
static_assert(offsetof(level2_data, olr) == 10404);
static_assert(offsetof(level2_data, clrolr) == 10408);
static_assert(offsetof(level2_data, PrecipAA4_50km) == 10412);
static_assert(offsetof(level2_data, PrecipAA5_50km) == 10413);
static_assert(offsetof(level2_data, PrecipAA6_50km) == 10414);
static_assert(offsetof(level2_data, PrecipAA7_50km) == 10415);
static_assert(offsetof(level2_data, PrecipAA8_50km) == 10416);
static_assert(offsetof(level2_data, PrecipAA9_50km) == 10417);
static_assert(offsetof(level2_data, PrecipAA4_15km) == 10418);
static_assert(offsetof(level2_data, PrecipAA5_15km) == 10427);
static_assert(offsetof(level2_data, PrecipAA6_15km) == 10436);
static_assert(offsetof(level2_data, PrecipAA7_15km) == 10445);
static_assert(offsetof(level2_data, PrecipAA8_15km) == 10454);
static_assert(offsetof(level2_data, PrecipAA9_15km) == 10463);
static_assert(offsetof(level2_data, AMSU_A_4_Precip_Corr_50km) == 10472);
static_assert(offsetof(level2_data, AMSU_A_5_Precip_Corr_50km) == 10476);
static_assert(offsetof(level2_data, AMSU_A_6_Precip_Corr_50km) == 10480);
static_assert(offsetof(level2_data, AMSU_A_7_Precip_Corr_50km) == 10484);
static_assert(offsetof(level2_data, AMSU_A_8_Precip_Corr_50km) == 10488);
static_assert(offsetof(level2_data, AMSU_A_9_Precip_Corr_50km) == 10492);
static_assert(offsetof(level2_data, AMSU_A_4_Precip_Corr_15km) == 10496);
static_assert(offsetof(level2_data, AMSU_A_5_Precip_Corr_15km) == 10532);
static_assert(offsetof(level2_data, AMSU_A_6_Precip_Corr_15km) == 10568);
static_assert(offsetof(level2_data, AMSU_A_7_Precip_Corr_15km) == 10604);
static_assert(offsetof(level2_data, AMSU_A_8_Precip_Corr_15km) == 10640);
static_assert(offsetof(level2_data, AMSU_A_9_Precip_Corr_15km) == 10676);
static_assert(offsetof(level2_data, rain_rate_50km) == 10712);
static_assert(offsetof(level2_data, rain_rate_15km) == 10716);
static_assert(offsetof(level2_data, CldMapVis) == 10752);
static_assert(offsetof(level2_data, CldFracVis) == 11400);
static_assert(offsetof(level2_data, ClrFracVis) == 11436);
static_assert(offsetof(level2_data, VarIndxAllVis) == 11472);
static_assert(offsetof(level2_data, VarIndxClrVis) == 11481);
static_assert(offsetof(level2_data, rhoVis) == 11490);
static_assert(offsetof(level2_data, cldHgtMapVis) == 14082);
static_assert(offsetof(level2_data, cldHgtCntVis) == 14730);
static_assert(offsetof(level2_data, pad_14739) == 14739);
static_assert(offsetof(level2_data, ret_work) == 14740);
static_assert(offsetof(level2_data, cornerlats) == 14812);
static_assert(offsetof(level2_data, cornerlons) == 15388);
static_assert(offsetof(level2_data, stage_label) == 15964);
static_assert(offsetof(level2_data, stage_label2) == 16064);
static_assert(offsetof(level2_data, fov_clear_flag) == 16164);
static_assert(offsetof(level2_data, pad_16173) == 16173);
static_assert(offsetof(level2_data, fov_rad_resid) == 16176);
static_assert(offsetof(level2_data, fov_psw_fr_lw_resid) == 16212);
static_assert(offsetof(level2_data, fov_psst_resid) == 16248);
static_assert(offsetof(level2_data, fov_swlw_resid) == 16284);
static_assert(offsetof(level2_data, fov_ocean_cc_test) == 16320);
static_assert(offsetof(level2_data, MW_psurf_range) == 16680);
static_assert(offsetof(level2_data, MW_tsurf_range) == 16681);
static_assert(offsetof(level2_data, pad_16682) == 16682);
static_assert(offsetof(level2_data, MW_tair_range) == 16684);
static_assert(offsetof(level2_data, reserved_16696) == 16696);
static_assert(offsetof(level2_data, reg_psurf_range) == 16780);
static_assert(offsetof(level2_data, reg_tsurf_range) == 16781);
static_assert(offsetof(level2_data, pad_16782) == 16782);
static_assert(offsetof(level2_data, reg_tair_range) == 16784);
static_assert(offsetof(level2_data, reserved_16796) == 16796);
static_assert(offsetof(level2_data, reg_h2ocd_range) == 16832);
static_assert(offsetof(level2_data, reg_ozocd_range) == 16844);
static_assert(offsetof(level2_data, reg_cocd_range) == 16856);
static_assert(offsetof(level2_data, reg_ch4cd_range) == 16868);
static_assert(offsetof(level2_data, fin_psurf_range) == 16880);
static_assert(offsetof(level2_data, fin_tsurf_range) == 16881);
static_assert(offsetof(level2_data, pad_16882) == 16882);
static_assert(offsetof(level2_data, fin_tair_range) == 16884);
static_assert(offsetof(level2_data, fin_tair_range_hi) == 16896);
static_assert(offsetof(level2_data, fin_tair_range_mid) == 16908);
static_assert(offsetof(level2_data, fin_tair_range_lo) == 16920);
static_assert(offsetof(level2_data, fin_h2ocd_range) == 16932);
static_assert(offsetof(level2_data, fin_ozocd_range) == 16944);
static_assert(offsetof(level2_data, fin_cocd_range) == 16956);
static_assert(offsetof(level2_data, fin_ch4cd_range) == 16968);
static_assert(offsetof(level2_data, RetQAFlag) == 16980);
static_assert(offsetof(level2_data, Qual_MW_Only_Temp_Strat) == 16982);
static_assert(offsetof(level2_data, Qual_MW_Only_Temp_Tropo) == 16984);
static_assert(offsetof(level2_data, Qual_MW_Only_H2O) == 16986);
static_assert(offsetof(level2_data, Qual_Cloud_OLR) == 16988);
static_assert(offsetof(level2_data, Qual_H2O) == 16990);
static_assert(offsetof(level2_data, Qual_CO) == 16992);
static_assert(offsetof(level2_data, Qual_CO2) == 16994);
static_assert(offsetof(level2_data, Qual_O3) == 16996);
static_assert(offsetof(level2_data, Qual_CH4) == 16998);
static_assert(offsetof(level2_data, Qual_Temp_Profile_Top) == 17000);
static_assert(offsetof(level2_data, Qual_Temp_Profile_Mid) == 17002);
static_assert(offsetof(level2_data, Qual_Temp_Profile_Bot) == 17004);
static_assert(offsetof(level2_data, Qual_Surf) == 17006);
static_assert(offsetof(level2_data, Qual_CC_Rad) == 17008);
static_assert(offsetof(level2_data, Qual_Guess_PSurf) == 17010);
static_assert(offsetof(level2_data, prelim_clear_flag) == 17012);
static_assert(offsetof(level2_data, pad_17013) == 17013);
static_assert(offsetof(level2_data, prelim_rad_dev) == 17016);
static_assert(offsetof(level2_data, CC1_Resid) == 17020);
static_assert(offsetof(level2_data, CC1_Noise_Amp) == 17024);
static_assert(offsetof(level2_data, Tsurf_4_CC1) == 17028);
static_assert(offsetof(level2_data, TotCld_4_CC1) == 17032);
static_assert(offsetof(level2_data, CC1_RCode) == 17036);
static_assert(offsetof(level2_data, CC2_RCode) == 17040);
static_assert(offsetof(level2_data, Phys_RCode) == 17044);
static_assert(offsetof(level2_data, CCfinal_Resid) == 17048);
static_assert(offsetof(level2_data, Tdiff_IR_MW_ret) == 17052);
static_assert(offsetof(level2_data, AMSU_Chans_Resid) == 17056);
static_assert(offsetof(level2_data, TotCld_4_CCfinal) == 17060);
static_assert(offsetof(level2_data, TotCld_below_500mb) == 17064);
static_assert(offsetof(level2_data, CCfinal_Noise_Amp) == 17068);
static_assert(offsetof(level2_data, Surf_Resid_Ratio) == 17072);
static_assert(offsetof(level2_data, Temp_Resid_Ratio) == 17076);
static_assert(offsetof(level2_data, Phys_resid_AMSUA) == 17080);
static_assert(offsetof(level2_data, Phys_resid_IR_window_790) == 17140);
static_assert(offsetof(level2_data, Phys_resid_IR_window_844) == 17144);
static_assert(offsetof(level2_data, Phys_resid_IR_window_917) == 17148);
static_assert(offsetof(level2_data, Phys_resid_IR_window_1231) == 17152);
static_assert(offsetof(level2_data, Phys_resid_IR_window_2513) == 17156);
static_assert(offsetof(level2_data, Phys_resid_IR_window_2616) == 17160);
static_assert(offsetof(level2_data, CC1_sst1231r5) == 17164);
static_assert(offsetof(level2_data, CC1_d2392r1) == 17168);
static_assert(offsetof(level2_data, CC1_dd12g5) == 17172);
static_assert(offsetof(level2_data, CC1_d12) == 17176);
static_assert(offsetof(level2_data, CC1_d23) == 17180);
static_assert(offsetof(level2_data, CC1_d34) == 17184);
static_assert(offsetof(level2_data, CC1_lrt) == 17188);
static_assert(offsetof(level2_data, CC1_g5n) == 17192);
static_assert(offsetof(level2_data, CC1_pass_clear_tests) == 17196);
static_assert(offsetof(level2_data, CCN_sst1231r5) == 17200);
static_assert(offsetof(level2_data, CCN_d2392r1) == 17204);
static_assert(offsetof(level2_data, CCN_dd12g5) == 17208);
static_assert(offsetof(level2_data, CCN_d12) == 17212);
static_assert(offsetof(level2_data, CCN_d23) == 17216);
static_assert(offsetof(level2_data, CCN_d34) == 17220);
static_assert(offsetof(level2_data, CCN_lrt) == 17224);
static_assert(offsetof(level2_data, CCN_g5n) == 17228);
static_assert(offsetof(level2_data, CCR_pass_clear_tests) == 17232);
static_assert(offsetof(level2_data, invalid) == 17236);
static_assert(offsetof(level2_data, all_spots_avg) == 17237);
static_assert(offsetof(level2_data, clear_lw_resid) == 17238);
static_assert(offsetof(level2_data, MW_ret_used) == 17239);
static_assert(offsetof(level2_data, bad_clouds) == 17240);
static_assert(offsetof(level2_data, vis_clear) == 17241);
static_assert(offsetof(level2_data, vis_cloudy) == 17242);
static_assert(offsetof(level2_data, vis_low_cloud) == 17243);
static_assert(offsetof(level2_data, retrieval_type) == 17244);
static_assert(offsetof(level2_data, bad_l1b) == 17245);
static_assert(offsetof(level2_data, bad_l1b_amsu) == 17246);
static_assert(offsetof(level2_data, bad_l1b_hsb) == 17247);
static_assert(offsetof(level2_data, bad_l1b_vesk) == 17248);
static_assert(offsetof(level2_data, bad_l1b_vis) == 17249);
static_assert(offsetof(level2_data, forecast) == 17250);
static_assert(offsetof(level2_data, no_psurf_guess) == 17251);
static_assert(offsetof(level2_data, bad_temps) == 17252);
static_assert(offsetof(level2_data, bad_h2o) == 17253);
static_assert(offsetof(level2_data, bad_o3) == 17254);
static_assert(offsetof(level2_data, bad_co) == 17255);
static_assert(offsetof(level2_data, bad_low_atm) == 17256);
static_assert(offsetof(level2_data, no_tuning) == 17257);
static_assert(offsetof(level2_data, no_ang_corr) == 17258);
static_assert(offsetof(level2_data, no_mw) == 17259);
static_assert(offsetof(level2_data, no_initial) == 17260);
static_assert(offsetof(level2_data, no_final) == 17261);
static_assert(offsetof(level2_data, mw_fpe) == 17262);
static_assert(offsetof(level2_data, initial_fpe) == 17263);
static_assert(offsetof(level2_data, final_fpe) == 17264);
static_assert(offsetof(level2_data, MWPrecip) == 17265);
static_assert(offsetof(level2_data, pad_17266) == 17266);
static_assert(offsetof(level2_data, MWsurf_T0) == 17268);
static_assert(offsetof(level2_data, MWsurf_Tinf) == 17272);
static_assert(offsetof(level2_data, MWsecant_ratio) == 17276);
static_assert(offsetof(level2_data, MWseaice_conc) == 17280);
static_assert(offsetof(level2_data, MWresidual_temp) == 17284);
static_assert(offsetof(level2_data, MWresidual_mois) == 17288);
static_assert(offsetof(level2_data, MWresidual_AMSUA) == 17292);
static_assert(offsetof(level2_data, MWresidual_HSB) == 17352);
static_assert(offsetof(level2_data, MWiter_temp) == 17372);
static_assert(offsetof(level2_data, MWiter_mois) == 17373);
static_assert(offsetof(level2_data, mw_ret_code) == 17374);
static_assert(offsetof(level2_data, cloud_ice) == 17375);
static_assert(offsetof(level2_data, icc_too_cloudy) == 17376);
static_assert(offsetof(level2_data, icc_low_contrast) == 17377);
static_assert(offsetof(level2_data, icc_bad_rad) == 17378);
static_assert(offsetof(level2_data, pad_17379) == 17379);
static_assert(offsetof(level2_data, icc_contrast) == 17380);
static_assert(offsetof(level2_data, bad_1st) == 17384);
static_assert(offsetof(level2_data, bad_1st_surf) == 17385);
static_assert(offsetof(level2_data, bad_1st_cc) == 17386);
static_assert(offsetof(level2_data, bad_1st_regres) == 17387);
static_assert(offsetof(level2_data, bad_1st_phys) == 17388);
static_assert(offsetof(level2_data, fcc_too_cloudy) == 17389);
static_assert(offsetof(level2_data, fcc_low_contrast) == 17390);
static_assert(offsetof(level2_data, fcc_bad_rad) == 17391);
static_assert(offsetof(level2_data, fcc_contrast1) == 17392);
static_assert(offsetof(level2_data, fcc_contrast2) == 17396);
static_assert(offsetof(level2_data, bad_final) == 17400);
static_assert(offsetof(level2_data, bad_final_cc) == 17401);
static_assert(offsetof(level2_data, bad_final_ir) == 17402);
static_assert(offsetof(level2_data, bad_final_surf) == 17403);
static_assert(offsetof(level2_data, bad_final_temp) == 17404);
static_assert(offsetof(level2_data, bad_final_h2o) == 17405);
static_assert(offsetof(level2_data, bad_final_o3) == 17406);
static_assert(offsetof(level2_data, bad_final_cloud) == 17407);
static_assert(offsetof(level2_data, bad_cc_cld_ret) == 17408);
static_assert(offsetof(level2_data, MW_IR_ret_differ) == 17409);
static_assert(offsetof(level2_data, bad_MW_low_resid) == 17410);
static_assert(offsetof(level2_data, pad_17411) == 17411);
static_assert(offsetof(level2_data, MW_low_atm_resid) == 17412);
static_assert(offsetof(level2_data, final_AMSU_ret) == 17416);
static_assert(offsetof(level2_data, final_HSB_ret) == 17417);
static_assert(offsetof(level2_data, final_cloud_ret) == 17418);
static_assert(offsetof(level2_data, final_surf_ret) == 17419);
static_assert(offsetof(level2_data, final_temp_ret) == 17420);
static_assert(offsetof(level2_data, final_h2o_ret) == 17421);
static_assert(offsetof(level2_data, final_o3_ret) == 17422);
static_assert(offsetof(level2_data, final_ch4_ret) == 17423);
static_assert(offsetof(level2_data, final_co_ret) == 17424);
static_assert(offsetof(level2_data, final_co2_ret) == 17425);
static_assert(offsetof(level2_data, low_sun) == 17426);
static_assert(offsetof(level2_data, wide_ang) == 17427);
static_assert(offsetof(level2_data, vis_glint) == 17428);
static_assert(offsetof(level2_data, bad_vis_rad) == 17429);
static_assert(offsetof(level2_data, bad_vis_cal) == 17430);
static_assert(offsetof(level2_data, bad_vis_det_temp) == 17431);
static_assert(offsetof(level2_data, bad_scan_hd_temp) == 17432);
static_assert(offsetof(level2_data, bad_vis_cld_det) == 17433);
static_assert(offsetof(level2_data, bad_vis_cld_hgt) == 17434);
static_assert(offsetof(level2_data, bad_ref_NDVI) == 17435);
static_assert(offsetof(level2_data, bad_vis_var) == 17436);
static_assert(offsetof(level2_data, pad_17437) == 17437);
static_assert(offsetof(level2_data, Initial_CC_score) == 17440);
static_assert(offsetof(level2_data, Initial_CC_subscores) == 17444);
static_assert(offsetof(level2_data, spare_end) == 17484);
