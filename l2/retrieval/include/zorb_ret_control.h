// Configuration of the final retrieval: the block `zorb_ret_control`, its nine namelist
// groups of the level-2 namelist file (2061), and the start-up that completes it once per run.
//
// `zorb_ret_control` is zero at program start and written only at start-up:
//   nl_zorb_reader    the nine groups, in the order zorb_surface, zorb_temperature,
//                     zorb_water, zorb_ozone, zorb_trace, zorb_cloudclearing, zorb_mw,
//                     zorb_strat_vesk, zorb_chnl_avg, from the open namelist unit;
//   zorb_initialize   the error records (2007) into l2d_zorb_nullerr and l2d_zorb_err0, the
//                     channel model errors (2017), the sensing-pressure table (2010, the
//                     version valid at the granule start), the outgoing-longwave band model
//                     (2015, load_olr of zorb_olr.h), then the channel lists of combined
//                     channel numbers with their frequencies, and the checks that every
//                     list fits the retrieval steps that read it.
// Every other routine of the final retrieval only reads the block.
//
// Combined channel numbering of every list: 1-15 AMSU-A channels 1-15, 16-20 HSB channels
// 1-5, 21-2398 infrared channel n as n + 20. (The channel table `freqs` holds HSB channel j at
// position j, AMSU-A channel j at position j + 5, combined number m >= 21 at position m.)
//
// Arrays documented 1-based hold element i at [i - 1]. Logical members are 32-bit truth
// values (1 true, 0 false). `senspres` holds channel i of column c at [c - 1][i - 1];
// `olr_coef` holds band b, level k, table m at [m - 1][k - 1][b - 1].
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int ZORB_FREQS = 500;       // frequency lists and channel lists
inline constexpr int ZORB_HINGES = 100;      // hinge-point frequencies and hinge-number lists
inline constexpr int ZORB_LEVELS = 31;       // trapezoid level lists
inline constexpr int ZORB_NL_IVAMSU = 15;    // entries of ivamsu that the namelist sets
inline constexpr int ZORB_NL_IVMHS = 20;     // entries of ivmhs that the namelist sets
inline constexpr int ZORB_AMSU = 15;         // AMSU-A channels
inline constexpr int ZORB_HSB = 5;           // HSB channels
inline constexpr int ZORB_IR = 2378;         // infrared channels
inline constexpr int ZORB_SENS_COLS = 15;    // view-angle columns of the sensing-pressure table
inline constexpr int ZORB_SENS_HEADER_MAX = 30;   // column header values a header line holds
inline constexpr int OLR_LEVELS = 66;        // most levels of the outgoing-longwave band model
inline constexpr int OLR_BANDS = 14;         // most bands
inline constexpr int OLR_TABLES = 6;         // coefficient tables per band
inline constexpr int OLR_HEADER_LINES = 16;  // most header lines of the coefficient file

struct zorb_ret_control_block {
  // Group zorb_surface.
  int32_t nchsurf;
  float freqsurf[ZORB_FREQS];
  int32_t numemret;
  float freqemret[ZORB_HINGES];
  int32_t numrhoret;
  float freqrhoret[ZORB_HINGES];
  int32_t numemtrap;
  int32_t ntrapsem[ZORB_HINGES];
  int32_t numrhotrap;
  int32_t ntrapsrho[ZORB_HINGES];
  float swgt, emfacts, rhofacts, wind, winderr;
  // Group zorb_temperature.
  int32_t nchtemp;
  float freqtemp[ZORB_FREQS];
  int32_t nlevtemp;
  int32_t levtemp[ZORB_LEVELS];
  int32_t numemtrapt;
  int32_t ntrapsemt[ZORB_HINGES];
  int32_t numrhotrapt;
  int32_t ntrapsrhot[ZORB_HINGES];
  int32_t thalftop, thalfbot;
  float twgt, emfactte, rhofactte;
  int32_t nchtemp2;
  // Group zorb_trace: carbon monoxide, methane, carbon dioxide.
  int32_t doco, nchco;
  float freqco[ZORB_FREQS];
  int32_t nlevco, levco[ZORB_LEVELS], cohalftop, cohalfbot;
  float cowgt, cofac;
  int32_t doch4, nchch4;
  float freqch4[ZORB_FREQS];
  int32_t nlevch4, levch4[ZORB_LEVELS], ch4halftop, ch4halfbot;
  float ch4wgt, ch4fac;
  int32_t doco2, nchco2;
  float freqco2[ZORB_FREQS];
  int32_t nlevco2, levco2[ZORB_LEVELS], co2halftop, co2halfbot;
  float co2wgt, co2fac;
  // Group zorb_water.
  int32_t nchwatr;
  float freqwatr[ZORB_FREQS];
  int32_t nlevwatr, levwatr[ZORB_LEVELS];
  int32_t numemtrapw, ntrapsemw[ZORB_HINGES];
  int32_t numrhotrapw, ntrapsrhow[ZORB_HINGES];
  int32_t whalftop, whalfbot;
  float wwgt, watfac, emfactwat, rhofactwat;
  // Group zorb_chnl_avg: thresholds of the cloud-clearing rejections and the quality grading.
  int32_t useclhtret;
  float when_cold, etarej0_thresh_ocean, etarej0_thresh_cold_ocean, etarej0_thresh, etarej0_thresh_cold,
      ampl_eta0_thresh, ampl_eta0_thresh_cold;
  int32_t etad_chnl;
  float etarej_thresh_ocean, etarej_thresh_cold_ocean, etarej_thresh, etarej_thresh_cold, irmw_thresh,
      irmw_thresh_cold, amsu_resid_thresh, amsu_resid_thresh_cold, totcld_thresh, totcld2_thresh, ampl_eta_thresh,
      ampl_eta_thresh_cold, qualsrf_thresh, qualsrf_thresh_cold, qualtmp_thresh, qualtmp_thresh_cold, amp_thresh,
      amp_thresh_cold, aeff_thresh, aeff_thresh_notocean, liqwat_thresh, ts_init_final_thresh_ocean,
      ts_init_final_thresh, totcld_1_thresh, aeff1_1_thresh, pliv_score_1_thresh, etarej_wo_thresh, amp_wo_thresh,
      liqwat_wo_thresh, etarej_2_ocean_thresh, etarej_2_notocean_thresh, irmw_2_thresh, amsu_resid_2_thresh,
      qualsrf_2_ocean_thresh, qualsrf_2_notocean_thresh, qualtmp_2_thresh, amp_2_thresh, liqwat_2_thresh,
      aeff1_2_ocean_thresh, aeff1_2_notocean_thresh, pliv_score_2_thresh, etarej_3_thresh, ts_init_final_3_thresh,
      aeff1_3_thresh, aeff_3_ocean_thresh, ts_init_final_4_thresh, aeff_4_thresh, aeff1_4_thresh, liqwat_4_thresh,
      pliv_score_4_thresh, aeff1_5_thresh;
  // Group zorb_cloudclearing.
  int32_t numfov, nchcld;
  float freqcld[ZORB_FREQS];
  int32_t channelforsort;
  // Group zorb_mw. ivamsu and ivmhs have room for the lists the start-up builds in them.
  int32_t useamsu;
  int32_t nlevamsu, levamsu[ZORB_LEVELS];
  int32_t nlevmhs, levmhs[ZORB_LEVELS];
  int32_t nchamsu, ivamsu[ZORB_FREQS];
  int32_t usemhs;
  int32_t nchmhs, ivmhs[ZORB_FREQS];
  int32_t ahalfbot, ahalftop;
  float awgt, mwgt, emfactmw;
  int32_t nchsamsu, ivsamsu[ZORB_AMSU];
  int32_t nchwamsu, ivwamsu[ZORB_AMSU];
  int32_t nchsmhs, ivsmhs[ZORB_HSB];
  int32_t nchtamsu, ivtamsu[ZORB_AMSU];
  int32_t nchmamsu, ivmamsu[ZORB_AMSU];
  int32_t nchwmhs, ivwmhs[ZORB_AMSU];
  // Group zorb_ozone.
  int32_t nchozon;
  float freqozon[ZORB_FREQS];
  int32_t nlevozon, levozon[ZORB_LEVELS];
  int32_t numemtrapo, ntrapsemo[ZORB_HINGES];
  int32_t numrhotrapo, ntrapsrhoo[ZORB_HINGES];
  int32_t ohalftop, ohalfbot;
  float owgt, ozofac, emfactoz, rhofactoz;
  // Group zorb_strat_vesk.
  int32_t nchstrat;
  float freqstrat[ZORB_FREQS];

  // Channel lists of the start-up (combined numbers) and their frequencies (cm-1 or GHz).
  int32_t ichtemp[ZORB_FREQS];     // AMSU-A temperature channels, then those of freqtemp
  float fchtemp[ZORB_FREQS];
  int32_t nchmwtemp;               // entries of ivamsu: nchamsu + nchstrat
  float fchamsu[ZORB_FREQS];       // frequencies of the ivamsu entries
  int32_t ichwatr[ZORB_FREQS];     // freqwatr, then AMSU-A and HSB water channels
  float fchwatr[ZORB_FREQS];
  int32_t ichozon[ZORB_FREQS];
  float fchozon[ZORB_FREQS];
  int32_t ichsurf[ZORB_FREQS];     // freqsurf, then AMSU-A and HSB surface channels
  float fchsurf[ZORB_FREQS];
  float fchmhs[ZORB_FREQS];        // frequencies of the ivmhs entries
  int32_t ichco[ZORB_FREQS];
  float fchco[ZORB_FREQS];
  int32_t ichch4[ZORB_FREQS];
  float fchch4[ZORB_FREQS];
  int32_t ichco2[ZORB_FREQS];
  float fchco2[ZORB_FREQS];
  int32_t ichcld[ZORB_FREQS];
  // Sensing-pressure table (2010) and channel model errors (2017).
  int32_t nsenscol;
  float senspres[ZORB_SENS_COLS][ZORB_IR];   // hPa
  float senscol[ZORB_SENS_HEADER_MAX];       // column header values (not used)
  float mdlerr_ir[ZORB_IR];
  float mdlerr_amsu[ZORB_AMSU];
  float mdlerr_hsb[ZORB_HSB];

  // Outgoing-longwave band model (2015).
  int32_t olr_nlev, olr_nband, olr_ncoef;
  char olr_vers[80];
  int32_t olr_lheader;
  char olr_header[OLR_HEADER_LINES][80];
  float olr_plev[OLR_LEVELS], olr_tref[OLR_LEVELS], olr_wref[OLR_LEVELS], olr_oref[OLR_LEVELS], olr_dp[OLR_LEVELS];
  float olr_edge[OLR_BANDS + 1];
  float olr_width[OLR_BANDS], olr_centre[OLR_BANDS], olr_angle[OLR_BANDS], olr_cosang[OLR_BANDS];
  float olr_cs[OLR_BANDS], olr_cf[OLR_BANDS], olr_t0[OLR_BANDS];
  float olr_coef[OLR_TABLES][OLR_LEVELS][OLR_BANDS];
};

extern zorb_ret_control_block zorb_ret_control;

// ---------------------------------------------------------------------------------------
// Namelist groups.
//
// The keys of each group, in the group's order, as a table shared by the readers and by the
// writers of the namelist file in tools/. A key is a member of the block; an array key lists
// `size` entries (what the namelist may set) and has the count key that says how many are
// in use (`count`, and for freqtemp also `count2`: max of the two). `direct` keys are read
// whole; `copy_in` is false for the two keys whose block value is not carried into the read.
enum class zorb_type : uint8_t { I32, F32, LOG };
inline constexpr int32_t ZORB_NO_COUNT = -1;
struct zorb_key {
  const char* name;
  zorb_type type;
  int32_t size;          // 0 scalar, else the entries the namelist may set
  int32_t offset;        // byte offset in zorb_ret_control_block
  int32_t count;         // offset of the count key, or ZORB_NO_COUNT
  int32_t count2;        // second count key (freqtemp: nchtemp2), or ZORB_NO_COUNT
  bool direct;           // read straight into the block (whole array)
  bool copy_in;          // the block value is the starting value of the read
};
struct zorb_group {
  const char* name;      // group name in the namelist file
  const char* module;    // module name of its messages
  const zorb_key* keys;
  int32_t nkeys;
};
inline constexpr int ZORB_GROUPS = 9;
// The nine groups in the order of the file.
extern const zorb_group zorb_groups[ZORB_GROUPS];

// Entries of an array key in use for the counts held in `block` (0..size).
int32_t zorb_key_entries(const zorb_key& key, const zorb_ret_control_block& block);

// Reads the nine groups from the open namelist unit, in the order above, and stops at the
// first reader that does not return 0. status: 0, -1 a group is missing (end of file before
// it), 1 a group cannot be read or a count of the group is outside 0..the room of its list.
void nl_zorb_reader(const int32_t& unit, int32_t& status);
// The readers of the nine groups: a group that is read whole is copied into the block, its
// arrays up to their new counts (entries beyond keep their block values); a failed group
// changes nothing. Messages 106827786 (missing) or 106827787 (unreadable) name the group.
void nl_zorb_surface(const int32_t& unit, int32_t& status);
void nl_zorb_temperature(const int32_t& unit, int32_t& status);
void nl_zorb_water(const int32_t& unit, int32_t& status);
void nl_zorb_ozone(const int32_t& unit, int32_t& status);
void nl_zorb_trace(const int32_t& unit, int32_t& status);
void nl_zorb_cloudclearing(const int32_t& unit, int32_t& status);
void nl_zorb_mw(const int32_t& unit, int32_t& status);
void nl_zorb_strat_vesk(const int32_t& unit, int32_t& status);
void nl_zorb_chnl_avg(const int32_t& unit, int32_t& status);

// ---------------------------------------------------------------------------------------
// Start-up.

// Start-up of the final retrieval, once per run after nl_zorb_reader (first_pass 1 on the one
// call the level-2 start-up makes; with 0 only the channel lists are built). tai, the
// granule start (TAI93), chooses the version of the sensing-pressure file. sizeof_ret_parm
// is set first. status: 0, or -1 when a sensing-pressure line cannot be read, when a list
// does not fit the retrieval steps (message 106827783 naming the list), or on a second call
// (message 106827877: the list building adds to the namelist counts). A start-up file that
// cannot be opened, closed or read otherwise ends the run (messages 106827783, 106827784).
void zorb_initialize(const int32_t& first_pass, int32_t& status, const double& tai);

// Returns the block, the two error records and the start-up's call record to their state at
// program start, as before a new run in the same process (the tests use it).
void zorb_ret_control_reset();

// Surface hinge points of the initial retrieval's first guess (its n_emis) that the hinge
// arrays of the final retrieval must also hold; zorb_initialize checks 2 + max(42, this) +
// numemret + numrhoret against the 100 hinge places. 0 until the initial retrieval's start-up
// sets it from its namelist.
extern int32_t zorb_first_guess_hinges;
