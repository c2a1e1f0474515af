// The final physical retrieval of one field of regard (zorb_retrieval) and its stage driver
// (ret_driver_fl2).
//
// The sequence: surface, temperature, water vapour and ozone from the final cloud clearing's
// state; the microwave temperature step; a last clearing of the spots (etacheck) with the new
// state; surface and temperature again; the trace gases that the zorb_trace group switches
// on; the residuals. Then the judgement (zorb_judge): the rejection tests against the
// thresholds of the zorb_chnl_avg group, the microwave record in place of a rejected
// infrared result, the output surface hinge points, the outgoing longwave radiation, the
// diagnostics, the quality grading of an accepted result and the attempt bookkeeping.
//
// Every argument by reference; work storage is static (nothing is re-entrant) and nothing
// that one footprint's result depends on is carried to the next.
#pragma once
#include <cstdint>

#include "l1b_footprints.h"
#include "l1b_records.h"
#include "level2_records.h"
#include "ret_parm.h"

// Return codes of the rejection tests.
inline constexpr int32_t FINRET_RC_CC_RESID = 31;       // clearing residual of the initial pass
inline constexpr int32_t FINRET_RC_IR_MW = 32;          // lower atmosphere departs from the microwave step
inline constexpr int32_t FINRET_RC_AMSU_RESID = 33;     // AMSU-A residual
inline constexpr int32_t FINRET_RC_CLOUDY = 34;         // too cloudy (or a poor initial clearing score)
inline constexpr int32_t FINRET_RC_LOW_CONTRAST = 35;   // cloudy with low spot contrast
inline constexpr int32_t FINRET_RC_SURF = 36;           // surface residual ratio
inline constexpr int32_t FINRET_RC_FAILED = 37;         // step failure and the other quality tests
inline constexpr int32_t FINRET_RC_CC_FAILED = 16;      // the last clearing failed

// What the sequence leaves for the judgement.
struct zorb_seq_values {
  int32_t rcode = 0;         // a step failed (non-zero)
  int32_t rcode_trace = 0;   // a trace-gas step failed
  float qualsrf = 9999.0f;   // quality of the last solve of the surface and temperature steps
  float qualtmp = 9999.0f;
  float amsu_rms = 0.0f;     // AMSU-A channel-5 residual of the final state (btamsu)
  float ampl_eta = 0.0f;     // noise amplification of the last clearing
  float rmsamsu = 0.0f;      // rms difference of the two lowest slabs from the microwave step
};

// The final retrieval of footprint ifov: cc the cloud-cleared record (rewritten by the last
// clearing), amsu and hsbavg the AMSU-A and averaged HSB records, l2d_cc the final clearing's
// state (it also receives the sub-step labels), l2d_zorb_mwret/_mwerr the microwave result
// and its errors, l2d_zorb the output state, rp the footprint's work record, l2d_zorb_err
// the output errors, l2d_zorb_irret/_irerr the infrared result and its errors as they stood
// before the judgement. rc: 0 accepted, the code of the last firing rejection test, or 16
// when the last clearing failed and no test fired. rc_initial goes to the water step.
void zorb_retrieval(vesk_l1b_footprint& cc, const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsbavg,
                    level2_data& l2d_cc, level2_data& l2d_zorb_mwret, const level2_data& l2d_zorb_mwerr,
                    level2_data& l2d_zorb, ret_parm& rp, level2_data& l2d_zorb_err, level2_data& l2d_zorb_irret,
                    level2_data& l2d_zorb_irerr, int32_t& rc, const int32_t& rc_initial, const int32_t& ifov);

// The judgement of the sequence's result in l2d_zorb (records as for zorb_retrieval; rp's
// ampl_eff(3) already set): rc holds the last clearing's code on entry (0 or 16) and the
// final code on return.
void zorb_judge(const zorb_seq_values& v, const vesk_l1b_footprint& cc, level2_data& l2d_zorb_mwret,
                const level2_data& l2d_zorb_mwerr, level2_data& l2d_zorb, ret_parm& rp, level2_data& l2d_zorb_err,
                level2_data& l2d_zorb_irret, level2_data& l2d_zorb_irerr, int32_t& rc, const int32_t& ifov);

// The effective noise amplification of the last clearing over the valid infrared channels of
// the surface list: sqrt(mean of (qnedn(n) / NEdN(n))^2), -9999 when rc is non-zero or no
// channel is valid.
float zorb_surface_noise(const vesk_l1b_footprint& cc, const float* qnedn, const int32_t& rc);

// The skin temperature and surface hinge corrections kept by the final cloud clearing back
// into the state: TSurfStd of state and err from tsurf_save, tsurferr_save; emiscorr and
// emiserr of the hinges 1..numemret from their saved copies, and by day (dn not 2) rhocorr
// and rhoerr_hinge of the hinges 1..numrhoret.
void zorb_restore_surface(level2_data& state, level2_data& err, ret_parm& rp);

// Stage driver of the final retrieval of footprint ifov (1..30): labels l2d_best, l2d_cc
// and l2d_zorb "Final-Ret", runs zorb_retrieval on the footprint's records with
// ret_final(ifov) as return code, turns the code into bad_final_ir, RetQAFlag bit 4 and
// retrieval_type (zorb_driver_flags) and makes l2d_zorb the best record.
void ret_driver_fl2(const int32_t& ifov, int32_t* ret_final, int32_t* ret_initial);

// The flags of the final stage's code rc in l2d_zorb: 0 gives bad_final_ir 0, RetQAFlag bit 4
// cleared and retrieval_type 0 (10 when bad_1st of best is 1); otherwise bad_final_ir 1 and
// retrieval_type 20 (30).
void zorb_driver_flags(const int32_t& rc, const level2_data& best, level2_data& l2d_zorb);

// Writes text left-justified and blank-padded into stage_label and blanks stage_label2.
void zorb_stage_label(level2_data& r, const char* text);
