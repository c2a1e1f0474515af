// The surface and microwave steps of the final retrieval and the residuals of the AMSU-A
// channels and the infrared window channels. The steps follow the frame of zorb_steps.h
// (screening, no cloud, the noise model, at most ten solves, the convergence test and the
// rollback of the last update); every argument by reference, work storage static (not
// re-entrant), nothing kept from one call to the next except through ret_parm and the records.
#pragma once
#include <cstdint>

#include "l1b_footprints.h"
#include "l1b_records.h"
#include "level2_records.h"
#include "ret_parm.h"

// Surface step: the skin temperature TSurfStd (function scale 3 K), emissivity hinge
// corrections (numemtrap functions at the hinges ntrapsem, scale emfacts), the microwave
// emissivity parameter emismwpar when a kept channel is microwave (scale emfacts) and, by day,
// reflectivity hinge corrections (numrhotrap at ntrapsrho, scale rhofacts). The channels are
// the first nchsurf of the surface list, whatever ipass says. in, out: the state before and
// after (status byte final_surf_ret: 0 converged or stopped without improvement, 1 not
// converged in 10 solves or a failed solve or a singular noise covariance, 3 not run); err the
// error record (TSurfStd and emismwpar errors written); fov 1..30; qualsrf the quality of the
// last solve; rcode as for rettmpc. TSurfStd stays within 100..400 K.
void retsurfc(const level2_data& in, level2_data& out, const vesk_l1b_footprint& cc, const amsu_l1b_footprint& amsu,
              const hsb_l1b_footprint& hsb, const int32_t& ipass, ret_parm& rp, level2_data& err, const int32_t& fov,
              float& qualsrf, int32_t& rcode);

// Microwave temperature step: TAirSup (layers 1..nSurfSup) on the trapezoids of the levels
// levamsu, the microwave emissivity parameter (function 1, scale emfactmw, kept in [0, 1]) and,
// with isurf nonzero, the skin temperature (function 2, 1 K). The channels are the nchmwtemp
// entries of ivamsu (AMSU-A channels, then the stratospheric infrared ones; HSB entries never
// count as kept). icorr nonzero puts the water and liquid-water effects into the off-diagonal
// noise covariance; without isurf the skin-temperature effect is there too. Status byte
// final_AMSU_ret as for the other steps; rcode 4 (status 1) when an update leaves a level
// temperature at or below 0 K: the profile before that update is restored. ipass is not used.
void retamsuc(const vesk_l1b_footprint& cc, const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsb,
              const level2_data& in, level2_data& out, ret_parm& rp, const int32_t& isurf, level2_data& err,
              const int32_t& ipass, const int32_t& icorr, const int32_t& fov, float& qualams, int32_t& rcode);

// Computed AMSU-A brightness temperatures of the ivamsu list (nchamsu entries) for the state
// and the weighted bias and rms (K) of the channel-5 residual observed - computed - tuning over
// the entries 1..nchamsu - 3 whose observation is not fill, weight 1/sqrt(N^2 + 0.1^2) with N
// the channel's entry of the radiance-noise array of the channel table. No such entry: 0, 0.
// A list longer than 15, or holding an HSB or infrared channel, ends the run.
void btamsu(const level2_data& state, const amsu_l1b_footprint& amsu, float& bias, float& rms, const ret_parm& rp,
            const int32_t& fov);

// The final residuals of the state: Phys_resid_AMSUA(1..15), observed - computed - tuning,
// and the six infrared window residuals (the window channels of qc), (observed - computed)
// dT/dB without tuning; -9999 where the observation is fill (or the window channel is not a
// channel). The HSB record is not used.
void reschan(level2_data& state, const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsb,
             const vesk_l1b_footprint& cc, const ret_parm& rp, const int32_t& fov);
