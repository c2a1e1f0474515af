// The final retrieval's work record `ret_parm` of one footprint (302,152 bytes): the cloud-
// clearing results, the per-channel noise and cloud-clearing projections that every
// retrieval step reads, the convergence triples of the steps, the surface hinge sets with
// their corrections and errors, and copies of the nine infrared spots of the field of
// regard. The level-2 program keeps one per footprint of the scan set (`lzorb_ret_data`),
// from the initial cloud clearing to the end of the final retrieval, and stores one raw as
// record type 5 ("zorb_ret_data") of the QA-support file. Its byte layout is therefore a file
// format: every offset is pinned below. Arrays documented 1-based hold element i at [i - 1];
// `etaproj` holds channel n of spot s at [s - 1][n - 1] (channel index fastest).
#pragma once
#include <cstddef>
#include <cstdint>

#include "l1b_records.h"
#include "level2_records.h"

inline constexpr int RET_PARM_CHANNELS = 2378;   // infrared channels
inline constexpr int RET_PARM_SPOTS = 9;         // infrared spots of a field of regard
inline constexpr int RET_PARM_HINGES = 100;      // surface hinge points
inline constexpr int RET_PARM_HSB = 5;           // HSB channels

// Convergence triple of a retrieval step.
struct ret_conv {
  float cnorm;
  float cnoise;
  float cnormold;
};
static_assert(sizeof(ret_conv) == 12);

struct ret_parm {
  float eta[RET_PARM_SPOTS];                      // cloud-clearing parameters
  float ccresid;
  int32_t mainchan;
  float mainresid;
  float mainbtdiffraw;
  float mainbtdiff;
  // The five members above as the initial cloud-clearing pass left them.
  float ccresid0;
  int32_t mainchan0;
  float mainresid0;
  float mainbtdiffraw0;
  float mainbtdiff0;
  float ccresid1;                                 // after the first clearing of the final pass
  float nedt_cc[RET_PARM_CHANNELS];
  float nedn_cc[RET_PARM_CHANNELS];
  float etaproj[RET_PARM_SPOTS][RET_PARM_CHANNELS];
  float ampl_chan[RET_PARM_CHANNELS];
  float clrvar[RET_PARM_CHANNELS];
  double etavar[RET_PARM_SPOTS];
  double hsb_sdev[RET_PARM_HSB];                  // spread of the nine HSB spots per channel
  int32_t clear_lw;
  float ampl_eta;
  ret_conv cnv_amsu;                              // convergence triples of the steps: microwave,
  ret_conv cnv_temp;                              // temperature, surface, water vapour, ozone,
  ret_conv cnv_surf;                              // carbon monoxide, methane, carbon dioxide
  ret_conv cnv_watr;
  ret_conv cnv_ozon;
  ret_conv cnv_co;
  ret_conv cnv_ch4;
  ret_conv cnv_co2;
  int32_t spare_123952[2];                        // not used by the retrieval
  int32_t nhinge_emis;                            // first-guess surface hinge points
  int32_t nhinge_rho;                             // the same for the reflectivity merge
  float freq_fg[RET_PARM_HINGES];                 // first-guess hinge frequencies, cm-1
  float emis_fg[RET_PARM_HINGES];
  float rho_fg[RET_PARM_HINGES];
  float emiscorr[RET_PARM_HINGES];                // corrections at the retrieval hinge points
  float rhocorr[RET_PARM_HINGES];
  float emiserr[RET_PARM_HINGES];                 // errors at the retrieval hinge points
  float rhoerr_hinge[RET_PARM_HINGES];
  float emisnull[RET_PARM_HINGES];                // null errors
  float rhonull[RET_PARM_HINGES];
  float ampl_eff[4];                              // effective noise amplification, clearings 0-3
  float tsurf_save;                               // skin temperature of the final cloud clearing
  float tsurferr_save;
  int32_t spare_127592[2];
  float emiscorr_save[RET_PARM_HINGES];
  float emiserr_save[RET_PARM_HINGES];
  float rhocorr_save[RET_PARM_HINGES];
  float rhoerr_save[RET_PARM_HINGES];
  int32_t spare_129200[2];
  vesk_l1b_footprint spots[RET_PARM_SPOTS];       // the nine infrared spots, to the end
};

static_assert(offsetof(ret_parm, eta) == 0);
static_assert(offsetof(ret_parm, ccresid) == 36);
static_assert(offsetof(ret_parm, mainchan) == 40);
static_assert(offsetof(ret_parm, mainresid) == 44);
static_assert(offsetof(ret_parm, mainbtdiffraw) == 48);
static_assert(offsetof(ret_parm, mainbtdiff) == 52);
static_assert(offsetof(ret_parm, ccresid0) == 56);
static_assert(offsetof(ret_parm, mainchan0) == 60);
static_assert(offsetof(ret_parm, mainresid0) == 64);
static_assert(offsetof(ret_parm, mainbtdiffraw0) == 68);
static_assert(offsetof(ret_parm, mainbtdiff0) == 72);
static_assert(offsetof(ret_parm, ccresid1) == 76);
static_assert(offsetof(ret_parm, nedt_cc) == 80);
static_assert(offsetof(ret_parm, nedn_cc) == 9592);
static_assert(offsetof(ret_parm, etaproj) == 19104);
static_assert(offsetof(ret_parm, ampl_chan) == 104712);
static_assert(offsetof(ret_parm, clrvar) == 114224);
static_assert(offsetof(ret_parm, etavar) == 123736);
static_assert(offsetof(ret_parm, hsb_sdev) == 123808);
static_assert(offsetof(ret_parm, clear_lw) == 123848);
static_assert(offsetof(ret_parm, ampl_eta) == 123852);
static_assert(offsetof(ret_parm, cnv_amsu) == 123856);
static_assert(offsetof(ret_parm, cnv_temp) == 123868);
static_assert(offsetof(ret_parm, cnv_surf) == 123880);
static_assert(offsetof(ret_parm, cnv_watr) == 123892);
static_assert(offsetof(ret_parm, cnv_ozon) == 123904);
static_assert(offsetof(ret_parm, cnv_co) == 123916);
static_assert(offsetof(ret_parm, cnv_ch4) == 123928);
static_assert(offsetof(ret_parm, cnv_co2) == 123940);
static_assert(offsetof(ret_parm, spare_123952) == 123952);
static_assert(offsetof(ret_parm, nhinge_emis) == 123960);
static_assert(offsetof(ret_parm, nhinge_rho) == 123964);
static_assert(offsetof(ret_parm, freq_fg) == 123968);
static_assert(offsetof(ret_parm, emis_fg) == 124368);
static_assert(offsetof(ret_parm, rho_fg) == 124768);
static_assert(offsetof(ret_parm, emiscorr) == 125168);
static_assert(offsetof(ret_parm, rhocorr) == 125568);
static_assert(offsetof(ret_parm, emiserr) == 125968);
static_assert(offsetof(ret_parm, rhoerr_hinge) == 126368);
static_assert(offsetof(ret_parm, emisnull) == 126768);
static_assert(offsetof(ret_parm, rhonull) == 127168);
static_assert(offsetof(ret_parm, ampl_eff) == 127568);
static_assert(offsetof(ret_parm, tsurf_save) == 127584);
static_assert(offsetof(ret_parm, tsurferr_save) == 127588);
static_assert(offsetof(ret_parm, spare_127592) == 127592);
static_assert(offsetof(ret_parm, emiscorr_save) == 127600);
static_assert(offsetof(ret_parm, emiserr_save) == 128000);
static_assert(offsetof(ret_parm, rhocorr_save) == 128400);
static_assert(offsetof(ret_parm, rhoerr_save) == 128800);
static_assert(offsetof(ret_parm, spare_129200) == 129200);
static_assert(offsetof(ret_parm, spots) == 129208);
static_assert(sizeof(ret_parm) == 302152);

// The work records of the scan set, one per footprint (index footprint - 1).
extern ret_parm lzorb_ret_data[L2_FOOTPRINTS];
// The record size that QA-support type-5 records are written with: 0 at program start, set
// to sizeof(ret_parm) by the final retrieval's start-up (zorb_initialize), so that it is set
// whichever stages a run makes.
extern int32_t sizeof_ret_parm;

// Converts count records between native and big-endian byte order, member by member (the
// same call converts both ways; nothing to do on a big-endian machine). Files store the
// record big-endian, as the QA-support file stores every record.
void ret_parm_swap(ret_parm* records, const int32_t& count);
