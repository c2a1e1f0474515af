// The two cloud-clearing passes of a field of regard and their stage drivers' shared pieces.
//
// cloud_clearing_1 (initial cloud-clearing stage) runs on the microwave-only state: spot and
// HSB averages, the surface set-up, a microwave temperature step, a microwave water step,
// one clearing (etacheck, pass 0), the outgoing longwave radiation and its rejection tests.
// zorb_cloud_clearing (final cloud-clearing stage) runs on the best state so far: the same
// preparation and steps, a first clearing, then a surface step, a second microwave step and
// a second clearing. Every argument by reference; work storage static (not re-entrant).
#pragma once
#include <cstdint>

#include "l1b_footprints.h"
#include "l1b_records.h"
#include "level2_records.h"
#include "ret_parm.h"

// Return codes of cloud_clearing_1.
inline constexpr int32_t CC1_OK = 0;
inline constexpr int32_t CC1_OLR_FAILED = 4;     // cleared, but the outgoing longwave radiation failed
inline constexpr int32_t CC1_STOPPED = 8;        // the clearing stopped early (channels, cloud heights, etas)
inline constexpr int32_t CC1_REJECTED_OLR = 12;  // rejected, and the outgoing longwave radiation failed
inline constexpr int32_t CC1_REJECTED = 16;      // rejected by the clearing or a threshold test

// The spot copies of ret_parm (spots 1..numfov: geolocation, the words at bytes 28 and 32,
// radiances and tuning corrections) and the averaged HSB record: a copy of HSB spot 5 whose
// brightness temperatures and tuning corrections are the nine-spot means, with the
// population spread in hsb_sdev; a channel with a fill in any spot gets -9999 in all three.
void zorb_average_radiances(const vesk_l1b_footprint* spots, const hsb_l1b_footprint* hsbspots, ret_parm& rp,
                            hsb_l1b_footprint& hsbavg);

// The initial pass. ipass: the driver's pass flag (1). spots, amsu, hsbspots: the field of
// regard; best, mwret, mwerr, cc2: l2d_best, l2d_zorb_mwret, l2d_zorb_mwerr, l2d_cc of the
// footprint; ccrec the cloud-cleared record; hsbavg the averaged HSB record; err
// l2d_zorb_err; rc one of the CC1_* codes; ifov 1..30; modis the MODIS-emissivity switch.
void cloud_clearing_1(const int32_t& ipass, const vesk_l1b_footprint* spots, const amsu_l1b_footprint& amsu,
                      const hsb_l1b_footprint* hsbspots, level2_data& best, level2_data& mwret, level2_data& mwerr,
                      level2_data& cc2, vesk_l1b_footprint& ccrec, hsb_l1b_footprint& hsbavg, ret_parm& rp,
                      level2_data& err, int32_t& rc, const int32_t& ifov, const int32_t& modis);

// The final pass into the work record fcc; rc 0, or 16 with fcc the microwave-only record
// (mwret, MW_ret_used set). After a successful pass rp's tsurf_save .. rhoerr_save hold the
// skin temperature, its error and the hinge corrections and errors the surface step left.
void zorb_cloud_clearing(const vesk_l1b_footprint* spots, const amsu_l1b_footprint& amsu,
                         const hsb_l1b_footprint* hsbspots, level2_data& best, level2_data& mwret, level2_data& mwerr,
                         level2_data& fcc, vesk_l1b_footprint& ccrec, hsb_l1b_footprint& hsbavg, ret_parm& rp,
                         level2_data& err, int32_t& rc, const int32_t& rc_initial, const int32_t& ifov,
                         const int32_t& modis);

// Effective land fraction of the surface set-up: the state's land fraction, plus the sea-ice
// concentration where the AMSU-A footprint is mostly water, 1 on land of surface class above
// 4; limited to 0..1.
float cc_land_weight(const level2_data& state, const amsu_l1b_footprint& amsu);

// Writes text left-justified into the 100-character label, blank-filled.
void cc_label(char* label, const char* text);

// The stage drivers of the two cloud clearings for footprint 1..30 of scan set `scan`
// (messages only); `modis` the switch of run option "MODIS-emis-ICC" or "MODIS-emis-FCC";
// the return codes of the stages, one per footprint.
void ret_driver_ccc(const int32_t& footprint, const int32_t& scan, const int32_t& modis, int32_t* ret_initial);
void ret_driver_fcc(const int32_t& footprint, const int32_t& scan, const int32_t& modis, int32_t* ret_final,
                    int32_t* ret_initial);
