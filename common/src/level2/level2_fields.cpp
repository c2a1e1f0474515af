// The field table of the level-2 record, its fill patterns and its byte-order conversion.
#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <vector>

#include "level2_records.h"

namespace {

template <class T>
constexpr l2_type l2_type_of() {
  if constexpr (std::is_same_v<T, double>) return l2_type::F64;
  else if constexpr (std::is_same_v<T, float>) return l2_type::F32;
  else if constexpr (std::is_same_v<T, int32_t>) return l2_type::I32;
  else if constexpr (std::is_same_v<T, uint32_t>) return l2_type::U32;
  else if constexpr (std::is_same_v<T, int16_t>) return l2_type::I16;
  else if constexpr (std::is_same_v<T, uint16_t>) return l2_type::U16;
  else if constexpr (std::is_same_v<T, int8_t>) return l2_type::I8;
  else if constexpr (std::is_same_v<T, uint8_t>) return l2_type::U8;
  else if constexpr (std::is_same_v<T, char>) return l2_type::CHR;
  else if constexpr (std::is_same_v<T, prof_range_chk>) return l2_type::RANGE;
  else static_assert(sizeof(T) == 0, "no l2_type for this member");
}

}  // namespace

#define L2_ELEM(m) std::remove_all_extents_t<decltype(level2_data::m)>
#define L2F(m, f)                                                                                   \
  {#m, offsetof(level2_data, m), sizeof(level2_data::m), l2_type_of<L2_ELEM(m)>(),                 \
   sizeof(level2_data::m) / sizeof(L2_ELEM(m)), l2_fill::f}
#define L2F_RAW(m) {#m, offsetof(level2_data, m), sizeof(level2_data::m), l2_type::RAW, 1, l2_fill::LEFT}

const l2_field level2_data_fields[LEVEL2_DATA_FIELDS] = {
    L2F(Time, FILL),
    L2F(Latitude, FILL),
    L2F(Longitude, FILL),
    L2F(utc_sec, FILL),
    L2F(sat_height, FILL),
    L2F(scanang, FILL),
    L2F(satzen, FILL),
    L2F(satazi, FILL),
    L2F(solzen, FILL),
    L2F(solazi, FILL),
    L2F(topog, FILL),
    L2F(topog_err, FILL),
    L2F(landFrac, FILL),
    L2F(landFrac_err, FILL),
    L2F(utc_ymdhm, FILL),
    L2F(footprint_index, FILL),
    L2F(spare_word, FILL),
    L2F(ftptgeoqa, FILL),
    L2F(zengeoqa, FILL),
    L2F(demgeoqa, FILL),
    L2F(sun_glint_distance, FILL),
    L2F(prof_id, Z_TEXT),
    L2F(dn, FILL),
    L2F(csza, FILL),
    L2F(satzen_amsu, FILL),
    L2F(satazi_amsu, FILL),
    L2F(satzen_hsb, FILL),
    L2F(satazi_hsb, FILL),
    L2F(MoonInViewIR, FILL),
    L2F(PSurfStd, FILL),
    L2F(Press_valid_bottom, LEFT),
    L2F(Press_mid_top_bndry, LEFT),
    L2F(Press_bot_mid_bndry, LEFT),
    L2F(TSurfStd, FILL),
    L2F(TSurfGuess, FILL),
    L2F(TSurf1Ret, FILL),
    L2F(nSurfSup, FILL),
    L2F(nSurfStd, FILL),
    L2F(N_valid_bottom, LEFT),
    L2F(nStd_mid_top_bndry, LEFT),
    L2F(nSup_mid_top_bndry, LEFT),
    L2F(nStd_bot_mid_bndry, LEFT),
    L2F(nSup_bot_mid_bndry, LEFT),
    L2F(TAirSup, FILL),
    L2F(TAirMWOnly, FILL),
    L2F(TAirMWOnlyStd, FILL),
    L2F(TAirGuess, FILL),
    L2F(TAir1Ret, FILL),
    L2F(TAirStd, FILL),
    L2F(TSurfAir, FILL),
    L2F(TSurfAirGuess, FILL),
    L2F(TSurfAir1Ret, FILL),
    L2F(H2OCDSup, FILL),
    L2F(H2OCDMWOnly, FILL),
    L2F(H2OCDGuess, FILL),
    L2F(H2OCD1Ret, FILL),
    L2F(H2OMMRStd, FILL),
    L2F(H2OMMRSat, FILL),
    L2F(totH2OStd, FILL),
    L2F(totH2OMWOnlyStd, FILL),
    L2F(totCldH2OStd, FILL),
    L2F(O3CDSup, FILL),
    L2F(O3CDInit, FILL),
    L2F(O3VMRStd, FILL),
    L2F(totO3Std, FILL),
    L2F(lwCDSup, FILL),
    L2F(lwCDMWOnly, FILL),
    L2F(cIWSup, FILL),
    L2F(cIWMWOnly, FILL),
    L2F(GP_Height, FILL),
    L2F(GP_Height_MWOnly, FILL),
    L2F(GP_Surface, FILL),
    L2F(tsurf_forecast, FILL),
    L2F(clear_flag_4um, ONES),
    L2F(clear_flag_11um, ONES),
    L2F(tsurf_diff_4um, FILL),
    L2F(tsurf_diff_11um, FILL),
    L2F(spatial_coh_4um, FILL),
    L2F(spatial_coh_11um, FILL),
    L2F(CO2ppmv, FILL),
    L2F(COCDSup, FILL),
    L2F(CO_PPBV, FILL),
    L2F(CH4CDSup, FILL),
    L2F(emisIRStd, FILL),
    L2F(emisIRInit, FILL),
    L2F(sfcTbMWStd, FILL),
    L2F(MWSurfClass, ONES),
    L2F(emismwpar, FILL),
    L2F(EmisMWStd, FILL),
    L2F(rhoIRStd, FILL),
    L2F(rhoIRInit, FILL),
    L2F(freqEmis, FILL),
    L2F(PTropopause, LEFT),
    L2F(numCloud, ZERO),
    L2F(PCldTopStd, FILL),
    L2F(TCldTopStd, FILL),
    L2F(cldfrc_mean, FILL),
    L2F(cldfrc_spot, FILL),
    L2F(CldFrcStd, FILL),
    L2F(CldEmis, FILL),
    L2F(CldRho, FILL),
    L2F(cldFreq, FILL),
    L2F(CC_noise_eff_amp_factor, FILL),
    L2F(CC1_noise_eff_amp_factor, FILL),
    L2F(nfinret, ZERO),
    L2F(finret_rej, FILL),
    L2F(ndiag, ZERO),
    L2F(diagval, FILL),
    L2F(MODIS_emis, FILL),
    L2F(MODIS_emis_dev, FILL),
    L2F(MODIS_emis_spots, FILL),
    L2F(MODIS_emis_spots_dev, FILL),
    L2F(latVESK, FILL),
    L2F(lonVESK, FILL),
    L2F(numHingeSurf, ZERO),
    L2F(numHingeCloud, ZERO),
    L2F(olr, FILL),
    L2F(clrolr, FILL),
    L2F(PrecipAA4_50km, ONES),
    L2F(PrecipAA5_50km, ONES),
    L2F(PrecipAA6_50km, ONES),
    L2F(PrecipAA7_50km, ONES),
    L2F(PrecipAA8_50km, ONES),
    L2F(PrecipAA9_50km, ONES),
    L2F(PrecipAA4_15km, ONES),
    L2F(PrecipAA5_15km, ONES),
    L2F(PrecipAA6_15km, ONES),
    L2F(PrecipAA7_15km, ONES),
    L2F(PrecipAA8_15km, ONES),
    L2F(PrecipAA9_15km, ONES),
    L2F(AMSU_A_4_Precip_Corr_50km, FILL),
    L2F(AMSU_A_5_Precip_Corr_50km, FILL),
    L2F(AMSU_A_6_Precip_Corr_50km, FILL),
    L2F(AMSU_A_7_Precip_Corr_50km, FILL),
    L2F(AMSU_A_8_Precip_Corr_50km, FILL),
    L2F(AMSU_A_9_Precip_Corr_50km, FILL),
    L2F(AMSU_A_4_Precip_Corr_15km, FILL),
    L2F(AMSU_A_5_Precip_Corr_15km, FILL),
    L2F(AMSU_A_6_Precip_Corr_15km, FILL),
    L2F(AMSU_A_7_Precip_Corr_15km, FILL),
    L2F(AMSU_A_8_Precip_Corr_15km, FILL),
    L2F(AMSU_A_9_Precip_Corr_15km, FILL),
    L2F(rain_rate_50km, FILL),
    L2F(rain_rate_15km, FILL),
    L2F(CldMapVis, ONES),
    L2F(CldFracVis, FILL),
    L2F(ClrFracVis, FILL),
    L2F(VarIndxAllVis, ONES),
    L2F(VarIndxClrVis, ONES),
    L2F(rhoVis, ONES),
    L2F(cldHgtMapVis, ONES),
    L2F(cldHgtCntVis, ONES),
    L2F(ret_work, LEFT),
    L2F(cornerlats, LEFT),
    L2F(cornerlons, LEFT),
    L2F(stage_label, LEFT),
    L2F(stage_label2, LEFT),
    L2F(fov_clear_flag, ONES),
    L2F(fov_rad_resid, FILL),
    L2F(fov_psw_fr_lw_resid, FILL),
    L2F(fov_psst_resid, FILL),
    L2F(fov_swlw_resid, FILL),
    L2F(fov_ocean_cc_test, FILL),
    L2F(MW_psurf_range, LEFT),
    L2F(MW_tsurf_range, LEFT),
    L2F(MW_tair_range, LEFT),
    L2F(reg_psurf_range, LEFT),
    L2F(reg_tsurf_range, LEFT),
    L2F(reg_tair_range, LEFT),
    L2F(reg_h2ocd_range, LEFT),
    L2F(reg_ozocd_range, LEFT),
    L2F(reg_cocd_range, LEFT),
    L2F(reg_ch4cd_range, LEFT),
    L2F(fin_psurf_range, LEFT),
    L2F(fin_tsurf_range, LEFT),
    L2F(fin_tair_range, LEFT),
    L2F(fin_tair_range_hi, LEFT),
    L2F(fin_tair_range_mid, LEFT),
    L2F(fin_tair_range_lo, LEFT),
    L2F(fin_h2ocd_range, LEFT),
    L2F(fin_ozocd_range, LEFT),
    L2F(fin_cocd_range, LEFT),
    L2F(fin_ch4cd_range, LEFT),
    L2F(RetQAFlag, LEFT),
    L2F(Qual_MW_Only_Temp_Strat, LEFT),
    L2F(Qual_MW_Only_Temp_Tropo, LEFT),
    L2F(Qual_MW_Only_H2O, LEFT),
    L2F(Qual_Cloud_OLR, LEFT),
    L2F(Qual_H2O, LEFT),
    L2F(Qual_CO, LEFT),
    L2F(Qual_CO2, LEFT),
    L2F(Qual_O3, LEFT),
    L2F(Qual_CH4, LEFT),
    L2F(Qual_Temp_Profile_Top, LEFT),
    L2F(Qual_Temp_Profile_Mid, LEFT),
    L2F(Qual_Temp_Profile_Bot, LEFT),
    L2F(Qual_Surf, LEFT),
    L2F(Qual_CC_Rad, LEFT),
    L2F(Qual_Guess_PSurf, LEFT),
    L2F(prelim_clear_flag, ONES),
    L2F(prelim_rad_dev, FILL),
    L2F(CC1_Resid, FILL),
    L2F(CC1_Noise_Amp, FILL),
    L2F(Tsurf_4_CC1, FILL),
    L2F(TotCld_4_CC1, FILL),
    L2F(CC1_RCode, FILL),
    L2F(CC2_RCode, FILL),
    L2F(Phys_RCode, FILL),
    L2F(CCfinal_Resid, FILL),
    L2F(Tdiff_IR_MW_ret, FILL),
    L2F(AMSU_Chans_Resid, FILL),
    L2F(TotCld_4_CCfinal, FILL),
    L2F(TotCld_below_500mb, FILL),
    L2F(CCfinal_Noise_Amp, FILL),
    L2F(Surf_Resid_Ratio, FILL),
    L2F(Temp_Resid_Ratio, FILL),
    L2F(Phys_resid_AMSUA, FILL),
    L2F(Phys_resid_IR_window_790, FILL),
    L2F(Phys_resid_IR_window_844, FILL),
    L2F(Phys_resid_IR_window_917, FILL),
    L2F(Phys_resid_IR_window_1231, FILL),
    L2F(Phys_resid_IR_window_2513, FILL),
    L2F(Phys_resid_IR_window_2616, FILL),
    L2F(CC1_sst1231r5, FILL),
    L2F(CC1_d2392r1, FILL),
    L2F(CC1_dd12g5, FILL),
    L2F(CC1_d12, FILL),
    L2F(CC1_d23, FILL),
    L2F(CC1_d34, FILL),
    L2F(CC1_lrt, FILL),
    L2F(CC1_g5n, FILL),
    L2F(CC1_pass_clear_tests, FILL),
    L2F(CCN_sst1231r5, FILL),
    L2F(CCN_d2392r1, FILL),
    L2F(CCN_dd12g5, FILL),
    L2F(CCN_d12, FILL),
    L2F(CCN_d23, FILL),
    L2F(CCN_d34, FILL),
    L2F(CCN_lrt, FILL),
    L2F(CCN_g5n, FILL),
    L2F(CCR_pass_clear_tests, FILL),
    L2F(invalid, ONES),
    L2F(all_spots_avg, ONES),
    L2F(clear_lw_resid, ONES),
    L2F(MW_ret_used, ONES),
    L2F(bad_clouds, ONES),
    L2F(vis_clear, ONES),
    L2F(vis_cloudy, ONES),
    L2F(vis_low_cloud, ONES),
    L2F(retrieval_type, LEFT),
    L2F(bad_l1b, ONES),
    L2F(bad_l1b_amsu, ONES),
    L2F(bad_l1b_hsb, ONES),
    L2F(bad_l1b_vesk, ONES),
    L2F(bad_l1b_vis, LEFT),
    L2F(forecast, ONES),
    L2F(no_psurf_guess, ONES),
    L2F(bad_temps, ONES),
    L2F(bad_h2o, ONES),
    L2F(bad_o3, ONES),
    L2F(bad_co, ONES),
    L2F(bad_low_atm, ONES),
    L2F(no_tuning, ONES),
    L2F(no_ang_corr, ONES),
    L2F(no_mw, ONES),
    L2F(no_initial, ONES),
    L2F(no_final, ONES),
    L2F(mw_fpe, ZERO),
    L2F(initial_fpe, ZERO),
    L2F(final_fpe, ZERO),
    L2F(MWPrecip, LEFT),
    L2F(MWsurf_T0, FILL),
    L2F(MWsurf_Tinf, FILL),
    L2F(MWsecant_ratio, FILL),
    L2F(MWseaice_conc, FILL),
    L2F(MWresidual_temp, FILL),
    L2F(MWresidual_mois, FILL),
    L2F(MWresidual_AMSUA, FILL),
    L2F(MWresidual_HSB, FILL),
    L2F(MWiter_temp, ONES),
    L2F(MWiter_mois, ONES),
    L2F(mw_ret_code, ONES),
    L2F(cloud_ice, ONES),
    L2F(icc_too_cloudy, ONES),
    L2F(icc_low_contrast, ONES),
    L2F(icc_bad_rad, ONES),
    L2F(icc_contrast, FILL),
    L2F(bad_1st, ONES),
    L2F(bad_1st_surf, ONES),
    L2F(bad_1st_cc, ONES),
    L2F(bad_1st_regres, ONES),
    L2F(bad_1st_phys, ONES),
    L2F(fcc_too_cloudy, ONES),
    L2F(fcc_low_contrast, ONES),
    L2F(fcc_bad_rad, ONES),
    L2F(fcc_contrast1, FILL),
    L2F(fcc_contrast2, FILL),
    L2F(bad_final, ONES),
    L2F(bad_final_cc, ONES),
    L2F(bad_final_ir, ONES),
    L2F(bad_final_surf, ONES),
    L2F(bad_final_temp, ONES),
    L2F(bad_final_h2o, ONES),
    L2F(bad_final_o3, ONES),
    L2F(bad_final_cloud, ONES),
    L2F(bad_cc_cld_ret, ONES),
    L2F(MW_IR_ret_differ, ONES),
    L2F(bad_MW_low_resid, ONES),
    L2F(MW_low_atm_resid, FILL),
    L2F(final_AMSU_ret, ONES),
    L2F(final_HSB_ret, ONES),
    L2F(final_cloud_ret, ONES),
    L2F(final_surf_ret, ONES),
    L2F(final_temp_ret, ONES),
    L2F(final_h2o_ret, ONES),
    L2F(final_o3_ret, ONES),
    L2F(final_ch4_ret, ONES),
    L2F(final_co_ret, ONES),
    L2F(final_co2_ret, ONES),
    L2F(low_sun, ONES),
    L2F(wide_ang, ONES),
    L2F(vis_glint, ONES),
    L2F(bad_vis_rad, ONES),
    L2F(bad_vis_cal, ONES),
    L2F(bad_vis_det_temp, ONES),
    L2F(bad_scan_hd_temp, ONES),
    L2F(bad_vis_cld_det, ONES),
    L2F(bad_vis_cld_hgt, ONES),
    L2F(bad_ref_NDVI, ONES),
    L2F(bad_vis_var, ONES),
    L2F(Initial_CC_score, FILL),
    L2F(Initial_CC_subscores, FILL),
    L2F_RAW(spare_end),
};

#undef L2F
#undef L2F_RAW
#undef L2_ELEM

namespace {

// Byte width of one element of a field type (a range check counts as one 4-byte value
// after its eight counters).
size_t element_bytes(l2_type t) {
  switch (t) {
    case l2_type::F64: return 8;
    case l2_type::F32: case l2_type::I32: case l2_type::U32: return 4;
    case l2_type::I16: case l2_type::U16: return 2;
    default: return 1;
  }
}

template <class T>
void fill_elements(unsigned char* p, size_t bytes, T value) {
  for (size_t i = 0; i + sizeof(T) <= bytes; i += sizeof(T)) std::memcpy(p + i, &value, sizeof(T));
}

void write_fill(unsigned char* p, const l2_field& f) {
  switch (f.fill) {
    case l2_fill::LEFT: return;
    case l2_fill::ONES: std::memset(p, 0xFF, f.bytes); return;
    case l2_fill::ZERO: std::memset(p, 0, f.bytes); return;
    case l2_fill::Z_TEXT: std::memset(p, 'Z', f.bytes); return;
    case l2_fill::FILL: break;
  }
  switch (f.type) {
    case l2_type::F64: fill_elements(p, f.bytes, L2_FILL_D); break;
    case l2_type::F32: fill_elements(p, f.bytes, L2_FILL); break;
    case l2_type::I32: fill_elements(p, f.bytes, L2_FILL_INT); break;
    case l2_type::U32: fill_elements(p, f.bytes, L2_FILL_U32); break;
    case l2_type::I16: fill_elements(p, f.bytes, static_cast<int16_t>(L2_FILL_INT)); break;
    case l2_type::U16: fill_elements(p, f.bytes, L2_FILL_U16); break;
    default: break;   // no -9999 of a byte type
  }
}

struct byte_run {
  size_t begin, end;
};

// The fill pattern (zero outside the filled fields) and the runs of consecutive bytes that
// fill_l2d writes, built once from the field table.
struct fill_plan {
  level2_data pattern;
  std::vector<byte_run> runs;
  fill_plan() {
    std::memset(&pattern, 0, sizeof pattern);
    auto* p = reinterpret_cast<unsigned char*>(&pattern);
    for (const l2_field& f : level2_data_fields) {
      if (f.fill == l2_fill::LEFT) continue;
      write_fill(p + f.offset, f);
      if (!runs.empty() && runs.back().end == f.offset)
        runs.back().end = f.offset + f.bytes;
      else
        runs.push_back({f.offset, static_cast<size_t>(f.offset) + f.bytes});
    }
  }
};

const fill_plan& l2_fill_plan() {
  static const fill_plan plan;
  return plan;
}

void swap_elements(unsigned char* p, size_t bytes, size_t width) {
  if (width < 2) return;
  for (size_t i = 0; i + width <= bytes; i += width) std::reverse(p + i, p + i + width);
}

}  // namespace

void fill_l2d(level2_data* records, const int32_t& count) {
  if (count < 1 || records == nullptr) return;
  const fill_plan& plan = l2_fill_plan();
  const auto* src = reinterpret_cast<const unsigned char*>(&plan.pattern);
  for (int32_t i = 0; i < count; ++i) {
    auto* dst = reinterpret_cast<unsigned char*>(records + i);
    for (const byte_run& r : plan.runs) std::memcpy(dst + r.begin, src + r.begin, r.end - r.begin);
  }
}

void fill_l1d_vesk(vesk_l1b_footprint* records, const int32_t& count) {
  if (count < 1 || records == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    vesk_l1b_footprint& r = records[i];
    footprint_geo& g = r.geo;
    g.Time = g.Latitude = g.Longitude = L2_FILL_D;
    auto* bytes = reinterpret_cast<unsigned char*>(&r);
    fill_elements(bytes + offsetof(footprint_geo, utc_sec),
                  offsetof(footprint_geo, utc_ymdhm) - offsetof(footprint_geo, utc_sec), L2_FILL);
    std::fill(std::begin(g.utc_ymdhm), std::end(g.utc_ymdhm), L2_FILL_INT);
    g.footprint_index = L2_FILL_INT;
    g.spare_word = L2_FILL_INT;
    g.ftptgeoqa = L2_FILL_U32;
    g.zengeoqa = g.demgeoqa = L2_FILL_U16;
    std::memset(g.spare_text, 'Z', sizeof g.spare_text);
    g.state = L2_FILL_INT;
    r.Rdiff_swindow = r.Rdiff_lwindow = L2_FILL;
    fill_elements(bytes + offsetof(vesk_l1b_footprint, radiances),
                  offsetof(vesk_l1b_footprint, last_word) - offsetof(vesk_l1b_footprint, radiances), L2_FILL);
  }
}

void level2_data_swap(level2_data* records, const int32_t& count) {
  if constexpr (std::endian::native == std::endian::big) return;
  if (count < 1 || records == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    auto* p = reinterpret_cast<unsigned char*>(records + i);
    for (const l2_field& f : level2_data_fields) {
      if (f.type == l2_type::RANGE) {
        for (uint16_t k = 0; k < f.count; ++k)
          swap_elements(p + f.offset + k * sizeof(prof_range_chk) + offsetof(prof_range_chk, worst_case), 4, 4);
        continue;
      }
      swap_elements(p + f.offset, f.bytes, element_bytes(f.type));
    }
  }
}
