// The gas steps of the final retrieval: water vapour (retwatc), ozone (retozonc) and the
// trace gases carbon monoxide (retco), methane (retch4) and carbon dioxide (retco2). Each
// follows the frame of zorb_steps.h (screening, no cloud, the noise model, at most a fixed
// number of damped solves by retreig, the convergence test, QA-support records) and changes
// its gas profile multiplicatively: a solve gives slab coefficients of a relative change,
// slb2fin spreads them to the 100 levels and each layer amount is multiplied by one plus
// that change.
//
// Status bytes written into the output state: 0 converged or stopped without improvement
// (the state before the last update restored), 1 no convergence within the step's passes or
// a failed solve (CO: 2 for a failed solve), 3 the step did not run (too few channels, or a
// nonzero rcode on entry). Entered with rcode nonzero a step copies the input state to the
// output, sets status 3 and returns rcode as it came (the water step turns 3 into 0).
//
// Work storage is static and re-initialised at every call: nothing is re-entrant.
#pragma once
#include <cstdint>

#include "l1b_footprints.h"
#include "l1b_records.h"
#include "l2_rta.h"
#include "level2_records.h"
#include "ret_parm.h"
#include "zorb_deriv.h"

// Water vapour, H2OCDSup of layers 1..nSurfSup with its relative errors and totH2OStd.
//   ipass 0   infrared mode: the water list of zorb_water (infrared, AMSU-A and HSB entries),
//             emissivity and (by day) reflectivity hinge functions, status final_h2o_ret;
//             the input state's water is first limited to saturation in place (relhumid);
//   ipass !0  microwave mode: the HSB moisture list ivmhs with the levels levmhs and weight
//             mwgt, no surface functions, status final_HSB_ret; fewer than half the list or
//             fewer than 4 usable channels skip the step (status 3, rcode 0); the layers
//             above the last level below 121 hPa keep the shape of the input profile.
// cc, amsu, hsb: the cloud-cleared, AMSU-A and nine-spot HSB records; rp the footprint's
// work record (hinge corrections and errors, the water convergence triple); err the error
// record; init_rcode is accepted for the callers and not used; fov 1..30; qualwat the
// quality of the last solve; rcode 0 on entry for a run, out 1 too few infrared channels, a
// singular noise covariance or a tiny solver diagonal, 2 a failed eigen-decomposition.
void retwatc(const vesk_l1b_footprint& cc, const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsb,
             level2_data& in, level2_data& out, ret_parm& rp, const int32_t& ipass, level2_data& err,
             const int32_t& init_rcode, const int32_t& fov, float& qualwat, int32_t& rcode);

// Ozone, O3CDSup of layers 1..nSurfSup (at least 0.1 molecules/cm2 per layer), its errors and
// totO3Std, with emissivity and (by day) reflectivity hinge functions, from the infrared
// channels of the ozone list. Pass 0 only finds the linearisation point of pass 1, which
// solves the same problem again from the input state; the output state changes from pass 1
// on. At most 11 passes; status final_o3_ret.
void retozonc(const vesk_l1b_footprint& cc, const level2_data& in, level2_data& out, ret_parm& rp, level2_data& err,
              const int32_t& fov, float& qualozo, int32_t& rcode);

// Carbon monoxide, COCDSup (layer changes limited to +-80 % per pass), passes 0..10 as the
// ozone step, residuals without tuning correction; status final_co_ret (2 for a failed solve).
void retco(const vesk_l1b_footprint& cc, const level2_data& in, level2_data& out, ret_parm& rp, level2_data& err,
           const int32_t& fov, float& qualco, int32_t& rcode);

// Methane, CH4CDSup (changes applied in full), at most 4 solves; status final_ch4_ret.
void retch4(const vesk_l1b_footprint& cc, const level2_data& in, level2_data& out, ret_parm& rp, level2_data& err,
            const int32_t& fov, float& qualch4, int32_t& rcode);

// Carbon dioxide, the column mixing ratio CO2ppmv as one function (a relative change of
// co2fac per unit coefficient, its Jacobian a forward difference of the whole model), at most
// 4 solves; its error at most 9.0; status final_co2_ret. On every way out the trace-gas
// record of the steps' infrared model (trace_model_record) is given the final CO2ppmv.
void retco2(const vesk_l1b_footprint& cc, const level2_data& in, level2_data& out, ret_parm& rp, level2_data& err,
            const int32_t& fov, float& qualco2, int32_t& rcode);

// The layer-predictor record of the trace-gas steps' infrared model: after retco2 its CO2
// amount (co2per, percent from the reference of the coefficient file) is the retrieved one;
// after retco and retch4 it holds the amounts of their last model set-up.
const pdvar& trace_model_record();

// The gas Jacobians the steps call (zorb_deriv.h). A test may install others of the same
// signatures and put these back.
struct gas_model_hooks {
  decltype(&watder) water;
  decltype(&ozoder) ozone;
  decltype(&coder) co;
  decltype(&ch4der) ch4;
};
extern gas_model_hooks gas_model;
