// Instrument knowledge of the infrared calibration, loaded once per run before any
// coefficient is computed: the calibration parameter file (3005), the channel-properties file
// (2014), the nonlinearity file (3011), the polarization file (3012) and the granule quality
// limits (3015). Also gives every calibration view without a valid state a time extrapolated
// from the first good space view of the current granule.
//
// Channel numbers: arrays indexed by channel are 0-based (channel n at [n - 1]); lists of
// channels (moon_channels, RefChannels) hold 1-based numbers. Modules 0..16.
#pragma once
#include <cstdint>

#include "instrument_dims.h"
#include "pgs_types.h"

// Logical identifiers of the files read here.
inline constexpr int32_t LID_VESK_CAL_PARAM = 3005;
inline constexpr int32_t LID_VESK_CHAN_PROP = 2014;
inline constexpr int32_t LID_VESK_QA_LIMITS = 3015;
inline constexpr int32_t LID_VESK_NONLINEARITY = 3011;
inline constexpr int32_t LID_VESK_POLARIZATION = 3012;

inline constexpr int VESK_MODULES = 17;
inline constexpr int VESK_BB_THERMOMETERS = 4;
inline constexpr int VESK_MAX_MOON_CHANNELS = 100;
inline constexpr int VESK_FILTER_C = 8;

// One detector module.
struct vesk_chan_block_rec {
  double therm_weight[VESK_BB_THERMOMETERS];   // weights of the four blackbody thermometers
  int32_t do_dcr;                              // 0 or 1
  double min_offset;
  double max_offset;
  double min_gain;
  double max_gain;
  int32_t first_channel;                       // 0-based, inclusive
  int32_t last_channel;
};
extern vesk_chan_block_rec vesk_chan_block[VESK_MODULES];
// 0-based module of each channel (channels in no module's range keep 0).
extern int32_t block_num[VESK_CHANNELS];
// Added to the weighted blackbody temperature of each channel, K.
extern double temp_bias0[VESK_CHANNELS];

extern int32_t dcr_latency;                    // lines between the telemetry flag and the restore
extern int32_t num_moon_channels;
extern int32_t num_moon_check_channels;        // moon channels that must see the moon in a view
extern int32_t moon_channels[VESK_MAX_MOON_CHANNELS];   // 1-based
extern float Rdiff_swindow_threshold;
extern float Rdiff_lwindow_threshold;
extern int32_t filter_c[VESK_FILTER_C];        // 0 or 1 per space-view reference
extern int32_t N_width;                        // read, not used
extern int32_t N_width_report;                 // pop test: noise widths of a jump
extern int32_t N_width_moon;                   // moon test: noise widths above the minimum
extern double viewang_ft45_lo_limit;
extern double viewang_ft45_hi_limit;
extern int32_t spaceview_flag;                 // 0-2, read, not used
extern double sun_glint_threshold_vesk;
// Noise of each channel in counts and its accepted range.
extern double nedn[VESK_CHANNELS];
extern double nednlimit_lo[VESK_CHANNELS];
extern double nednlimit_hi[VESK_CHANNELS];

// Detector flags of each channel, from the channel-properties file. AB_state_flag is also
// the channel's ExcludedChans value; an old-layout file leaves it 0.
extern int32_t AB_state_flag[VESK_CHANNELS];
extern int32_t quality_detector_flag[VESK_CHANNELS];   // read, not used by the calibration
extern int32_t bad_detector_flag[VESK_CHANNELS];

struct vesk_nonlinearity_rec {
  double a2[VESK_CHANNELS];     // quadratic nonlinearity coefficient
  double Eobc[VESK_CHANNELS];   // emissivities
  double Ecav[VESK_CHANNELS];
};
extern vesk_nonlinearity_rec vesk_nonlinearity_param;
extern float snr_fac[VESK_CHANNELS];   // read, not used

struct vesk_polarization_rec {
  double PrPt[VESK_CHANNELS];
  double angle[VESK_CHANNELS];  // polarization angle, radians (the file gives degrees)
};
extern vesk_polarization_rec polarization_param;
// The polarization file's two sample counts go into num_samples_ave and num_samples_linear of
// smooth_fit.h (the infrared calibration does not use them).

// Granule quality limits: rows [0] lower, [1] upper.
enum vesk_qa_temp {
  VESK_QA_BB_TEMP,
  VESK_QA_BB_TEMP1,
  VESK_QA_BB_TEMP2,
  VESK_QA_BB_TEMP3,
  VESK_QA_BB_TEMP4,
  VESK_QA_SPEC_TEMP,           // spectrometer temperature
  VESK_QA_IR_DET_TEMP,
  VESK_QA_GRATING_TEMP1,
  VESK_QA_GRATING_TEMP2,
  VESK_QA_ENTR_FILT_TEMP,
  VESK_QA_OPT_BENCH_TEMP2,
  VESK_QA_OPT_BENCH_TEMP3,
  VESK_QA_SCAN_MIRROR_TEMP,
  VESK_QA_CHOPPER_PHASE_ERR,
  VESK_QA_TEMPS
};
struct vesk_qa_rec {
  double scene_counts[2][VESK_CHANNELS];
  double space_counts[VESK_SPACE_VIEWS][2][VESK_CHANNELS];
  double space_signals[VESK_SPACE_VIEWS][2][VESK_CHANNELS];
  double bb_counts[2][VESK_CHANNELS];
  double bb_signals[2][VESK_CHANNELS];
  double spec_counts[2][VESK_CHANNELS];
  double temps[VESK_QA_TEMPS][2];   // file order, vesk_qa_temp
};
extern vesk_qa_rec vesk_qa;

// Loads the instrument knowledge for the granule (after read_cal_ftps): the calibration
// parameter file 3005 in the version valid at start_tai into the stores above and the
// granule header (NumRefChannels, RefChannels, the four Rdiff channels), fills the times of
// calibration views without a valid state, then read_corr_param, vesk_read_qa_param and
// init_spectral, and sets spectral_init_ok to 1 when init_spectral returns 0, else 0.
// Every failure is fatal (logged, then the run ends with status 1): no valid version, an
// unopenable file or header, a value out of range (the parameter reader's own path), no
// space view in state 0 or 1 in the current granule.
void init_calc_coefs_vesk();
// The channel-properties file 2014 (version valid at start_tai) into freqs (frequency, NEdT
// and the noise-equivalent radiance B(250 + NEdT) - B(250)), the detector flags and
// ExcludedChans; then the nonlinearity file 3011 and the polarization file 3012 (version 1).
// The layout of 2014 follows its LOCALVERSIONID (vesk_chan_prop_old_layout).
void read_corr_param();
// The quality limits file 3015 (version valid at start_tai) into vesk_qa.
void vesk_read_qa_param();

// The calibration-view time fill of init_calc_coefs_vesk on its own: returns 0, or -1 when
// the current granule holds no space view in state 0 or 1 (nothing is changed then).
int32_t fill_cal_view_times();

// True when a channel-properties file of this LOCALVERSIONID has the old layout (no A/B
// state column): its second character sorts below '6' and its third is '.'.
bool vesk_chan_prop_old_layout(const char* local_version);
// Noise-equivalent radiance of a channel: B(250 + nedt, nu) - B(250, nu).
float vesk_nen(double nu, float nedt);
