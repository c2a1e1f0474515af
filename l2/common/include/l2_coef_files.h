// Readers of the level-2 coefficient and property files and the channel tables they fill.
//
// Start-up order (the level-2 initialisation calls them once per run, in this order):
//   read_vesk_trcoef  2001  infrared transmittance coefficients (unformatted records)
//                           -> vesk_rta_common (every infrared member except solar_rad),
//                              freqs.nchan_ir, freqs.freq of the infrared slots (cm-1)
//   read_mw_trcoef    2002  AMSU-A coefficients (fixed-column text) -> vesk_rta_common.mw_amsu,
//                           freqs.nchan_amsu, freqs.freq slots 6..20 (GHz)
//   read_mw_trcoef    2003  HSB coefficients -> vesk_rta_common.mw_hsb, freqs.nchan_hsb,
//                           freqs.freq slots 1..5 (GHz)
//   vesk_nedt         2014  infrared channel properties -> freqs.nedt of the infrared slots
//                           (K), module_name, cp_*, chan_bad
//   set_solar         2009  solar radiance table -> vesk_rta_common.solar_rad
//                           (mW/(m2 sr cm-1) at 1 AU)
//   amsu_nedt, mhs_nedt     built-in noise tables -> freqs.nedt of the microwave slots (K)
// The Planck constants, the infrared radiance noise and the radiance limits of `freqs` are
// set by the level-2 initialisation between set_solar and the microwave noise tables.
//
// Every argument is passed by reference; arrays as the pointer to their first element.
// Channel numbers count from 1. A file whose content cannot be used ends the run after a
// message naming the file (these are configuration files); only the open failure of the
// transmittance coefficient files and the read failures of the microwave files are
// returned as a status, as the callers decide on them.
#pragma once
#include <cstdint>

#include "vesk_rta_common.h"

// ---------------------------------------------------------------------------------------
// Infrared transmittance coefficients (logical identifier 2001).
//
// Loads the file version valid at `tai` into vesk_rta_common, nchan (the channel count N)
// and freq(1..N) (the infrared slots of freqs.freq, cm-1), then sort_channels and, at print
// level 2 and above, print_sorted_channels. status: 0, or the non-zero status of a failed
// open (message 106532887 with the file name; nothing is read). The file holds big-endian
// unformatted records (run parameter lid + 30000 says "binary"); every record must have
// exactly the length its contents take. A missing version, a count outside its limits or a
// record that cannot be read ends the run.
void read_vesk_trcoef(const int32_t& iprt, const int32_t& lid, int32_t& nchan, float* freq, int32_t& status,
                      const double& tai);

// Channel order tables of the nchan channels in the store: chan_module by position (17
// consecutive module blocks of the built-in sizes), module_names, and freq_rank from the
// frequencies freq(1..nchan) (1 + the number of channels of strictly lower frequency).
void sort_channels(const int32_t& nchan, const float* freq);

// Logs every channel in frequency order (equal ranks in channel order) with its tables, and
// the module boundaries and overlaps met on the way (codes 106530824, 106530833, 106530834).
void print_sorted_channels(const int32_t& nchan, const float* freq);

// Names of the 17 detector modules, 5 characters each, in module order.
inline constexpr char RTA_MODULE_NAMES[] =
    "M-12 M-11 M-10 M-09 M-08 M-07 M-06 M-05 M-04dM-04cM-03 M-04bM-04aM-02bM-01bM-02aM-01a";
// Channels of each module block, in module order (sum 2378).
inline constexpr int32_t RTA_MODULE_CHANNELS[RTA_MODULES] = {130, 144, 167, 167, 161, 167, 167, 159, 106,
                                                             94,  192, 106, 104, 150, 130, 116, 118};
// A set index above this is reduced by it.
inline constexpr int32_t RTA_SET_INDEX_OFFSET = 22;

// ---------------------------------------------------------------------------------------
// Microwave transmittance coefficients (2002 AMSU-A into mw_amsu, 2003 HSB into mw_hsb).
//
// Reads version 1 of `lid` (fixed-column text) into the block; nchan receives the channel
// count and freq(1..nchan) the channel frequencies (GHz). status: 0 or the close status on
// success; 1 the open failed; 2 line 1 unreadable, a count outside its limits (coefficients
// per level 0..7, description lines 0..16, levels 0..100, channels 0..the block's 15 or 5),
// or a channel header whose counts differ from line 1; otherwise the read status of the
// line that failed (-1 end of file, > 0 an error). Each failure is logged; what was stored
// before it stays. The caller ends the run on a non-zero status.
void read_mw_trcoef(const int32_t& iprt, int32_t& nchan, float* freq, const int32_t& lid,
                    mw_coef_block<MW_AMSU_CHANNELS>& block, int32_t& status);
void read_mw_trcoef(const int32_t& iprt, int32_t& nchan, float* freq, const int32_t& lid,
                    mw_coef_block<MW_HSB_CHANNELS>& block, int32_t& status);

// ---------------------------------------------------------------------------------------
// Solar radiance table (2009).
//
// solar(1..nchan) := the table's radiance (W/(m2 sr cm-1) times 1000) of each channel
// (freq(1..nchan) cm-1), for the version valid at tai. Channels the table leaves without
// a positive value: above 1900 cm-1 they are missing (each logged, and the run ends after
// the count); above 350 cm-1 they get the Planck radiance at 5783 K; others stay 0. A file
// named "not.set" is not read: every channel above 350 cm-1 gets the Planck radiance. Every
// failure ends the run.
void set_solar(const int32_t& nchan, const float* freq, float* solar, const double& tai);

// ---------------------------------------------------------------------------------------
// Channel properties and noise.
//
// Reads the channel-property file (2014) valid at tai: one line per infrared channel
// k = 1..nchan_ir after the comment lines ("!" or "<" first). Its layout follows the second
// character of the file's LOCALVERSIONID (a digit; blank reads as 0): below 6 two flags
// (cp_flag1, cp_flag2; cp_state a copy of cp_flag1), 6 and above three (cp_state, cp_flag1,
// cp_flag2). Fills nedt(k) (K; -9999 when not positive), freq(k) where it is 0, and the
// infrared members of freqs: module_name, cp_int, cp_r1..cp_r5, the flags and chan_bad
// (1 noise above 5 x the specification, 2 comment "SRF Sh", 3 comment "SRF Fi", 4 cp_r5
// above the specification, else 0). Every failure ends the run.
void vesk_nedt(float* freq, float* nedt, const int32_t& nchan_ir, const double& tai);

// Noise specification (K) of an infrared channel at wavenumber nu (cm-1).
float vesk_noise_spec(const float& nu);

// noise(1..n) := the built-in AMSU-A (15) or HSB (5) noise (K) from the first table slot
// whose frequency key (frequency x 10 in single precision, truncated) matches that of
// freq(1) (GHz). Without a match, or for entries past the end of the table, 0.5 K and
// message 106524191.
void amsu_nedt(const float* freq, float* noise, const int32_t& n);
void mhs_nedt(const float* freq, float* noise, const int32_t& n);

// Infrared channel indices of a frequency list. For each of the first `count` frequencies
// (cm-1) the nearest infrared channel of freqs (with the end tolerances of locate) is
// written, plus `offset`, into list(start + 1), list(start + 2), ...; count becomes start +
// the number written. An entry of magnitude up to 1e-4 is skipped; one of 400 cm-1 or less,
// or matching no channel, ends the run. flag: 0, or 1 when a chosen channel's cp_state is
// above 2 (a warning each; the channel stays in the list). A count below 1 sets count to
// start and writes nothing.
void chan_ptr_ir_mw(const float* freq_list, const int32_t& start, int32_t* list, int32_t& count,
                    const int32_t& offset, int32_t& flag);
