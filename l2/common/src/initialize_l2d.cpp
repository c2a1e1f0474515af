// Initial values of a microwave-retrieval record.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "level2_init.h"
#include "vesk_rta_common.h"

// Puts a retrieval record into a defined starting state: fixed boundary and surface values,
// reference profiles copied from the shared vesk_rta_common store, and flag, quality and fill
// values. The store must already hold its reference profiles when this runs, since they are copied
// as they stand. Members not assigned here keep what they held.
void initialize_l2d(level2_data& r) {
  r.csza = 1.0f;
  r.Press_mid_top_bndry = 200.0f;
  r.nStd_mid_top_bndry = 11;
  r.nSup_mid_top_bndry = 55;
  r.Press_bot_mid_bndry = 729.89f;
  r.nStd_bot_mid_bndry = 5;
  r.nSup_bot_mid_bndry = 86;
  r.TSurfStd = 273.0f;

  // Precipitation flags, PrecipAA4_50km .. PrecipAA9_15km.
  auto* bytes = reinterpret_cast<unsigned char*>(&r);
  // The fill is one block of bytes from the first flag to the end of the last, so whatever is
  // declared between these two members becomes 255 in each byte. A member of another kind inserted
  // there would be overwritten too.
  const size_t precip_begin = offsetof(level2_data, PrecipAA4_50km);
  const size_t precip_end = offsetof(level2_data, PrecipAA9_15km) + sizeof r.PrecipAA9_15km;
  std::memset(bytes + precip_begin, 255, precip_end - precip_begin);

  const vesk_rta_store& rta = vesk_rta_common;
  static_assert(RTA_LAYERS == L2_LEVELS);
  std::copy(std::begin(rta.tref), std::end(rta.tref), r.TAirSup);
  std::copy(std::begin(rta.wref), std::end(rta.wref), r.H2OCDSup);
  std::copy(std::begin(rta.oref), std::end(rta.oref), r.O3CDSup);
  std::copy(std::begin(rta.mref), std::end(rta.mref), r.CH4CDSup);
  std::copy(std::begin(rta.cref), std::end(rta.cref), r.COCDSup);
  r.CO2ppmv = rta.co2ref;

  std::fill(std::begin(r.emisIRStd), std::end(r.emisIRStd), 1.0f);
  r.emismwpar = 1.0f;
  r.freqEmis[0] = 500.0f;
  // Entry 0 is 500 and the rest repeat 2700, so the first interval spans the whole range and later
  // ones have no width.
  std::fill(std::begin(r.freqEmis) + 1, std::end(r.freqEmis), 2700.0f);

  for (int j = 0; j < L2_CLOUD_LAYERS; ++j) {
    r.PCldTopStd[j] = 100.0f;
    std::fill(std::begin(r.CldEmis[j]), std::end(r.CldEmis[j]), 1.0f);
    r.cldFreq[j][0] = 500.0f;
    std::fill(std::begin(r.cldFreq[j]) + 1, std::end(r.cldFreq[j]), 2700.0f);
  }

  for (float* v : {&r.CC1_sst1231r5, &r.CC1_d2392r1, &r.CC1_dd12g5, &r.CC1_d12, &r.CC1_d23, &r.CC1_d34,
                   &r.CC1_lrt, &r.CC1_g5n, &r.CCN_sst1231r5, &r.CCN_d2392r1, &r.CCN_dd12g5, &r.CCN_d12,
                   &r.CCN_d23, &r.CCN_d34, &r.CCN_lrt, &r.CCN_g5n})
    *v = L2_FILL;

  r.bad_1st_surf = 1;

  for (uint16_t* q : {&r.Qual_MW_Only_Temp_Strat, &r.Qual_MW_Only_Temp_Tropo, &r.Qual_MW_Only_H2O,
                      &r.Qual_Cloud_OLR, &r.Qual_H2O, &r.Qual_CO, &r.Qual_CO2, &r.Qual_O3, &r.Qual_CH4,
                      &r.Qual_Temp_Profile_Top, &r.Qual_Temp_Profile_Mid, &r.Qual_Temp_Profile_Bot,
                      &r.Qual_Surf, &r.Qual_CC_Rad})
    *q = 2;
}
