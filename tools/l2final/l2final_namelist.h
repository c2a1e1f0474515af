// The nine namelist groups of the final retrieval in the level-2 namelist file (2061): their
// text from a configuration held in the shape of the block they are read into, and the
// configuration of a synthetic run. The key table of the groups (zorb_ret_control.h, defined
// in the final retrieval's library l2_final) drives both the readers and this writer, so a
// program using this header links l2_final.
//
// The text is the nine groups in the order of the file; the level-2 namelist file holds the
// driver's own three groups before them and the initial retrieval's after them, so it is made
// to be appended to those.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fortran_io.h"
#include "zorb_ret_control.h"

namespace l2final {

// The groups of `values`: every scalar key, and every array key with its entries in use (by
// the counts held in `values`, at most the key's room; a key with none is left out). The
// counts are written as they are, so a configuration can break each rule of the readers.
inline std::string zorb_groups_text(const zorb_ret_control_block& values) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* fp = open_memstream(&buffer, &size);
  if (!fp) return {};
  fortio::text_writer w(fp, "namelist groups");
  const auto* base = reinterpret_cast<const unsigned char*>(&values);
  for (const zorb_group& g : zorb_groups) {
    std::vector<fortio::nl_var> vars;
    for (int32_t i = 0; i < g.nkeys; ++i) {
      const zorb_key& k = g.keys[i];
      const unsigned char* p = base + k.offset;
      const size_t n = k.size == 0 ? 1 : static_cast<size_t>(zorb_key_entries(k, values));
      if (n == 0) continue;
      const auto* ip = reinterpret_cast<const int32_t*>(p);
      if (k.type == zorb_type::F32)
        vars.push_back(fortio::nl(k.name, std::span<const float>(reinterpret_cast<const float*>(p), n)));
      else if (k.type == zorb_type::I32)
        vars.push_back(fortio::nl(k.name, std::span<const int32_t>(ip, n)));
      else
        vars.push_back(fortio::nl(k.name, fortio::logical32(*const_cast<int32_t*>(ip))));
    }
    w.write_namelist(g.name, vars);
  }
  std::fclose(fp);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// ---------------------------------------------------------------------------------------
// The configuration of a synthetic run for an infrared channel set (wavenumbers, cm-1):
// channel frequencies picked from the set by band, trapezoid levels and surface functions
// within the limits of the retrieval steps, AMSU-A and HSB channels by their roles, and
// thresholds that let the rejection tests pass a field of regard the retrieval fits.
//
// Picked by band (cm-1), at most the given number spread evenly over the candidates:
//   temperature 650-760 and 2200-2400 (120), surface 780-1000, 1070-1250 and 2400-2700 (60),
//   water 1300-1620 (80), ozone 990-1070 (40), CO 2150-2200 (20), CH4 1250-1340 (30), CO2
//   690-730 and 2380-2400 (30), cloud clearing 700-1000, 1070-1250 and 2400-2600 (55: the
//   cloud height of the final retrieval solves each of the nine spots with at most 500
//   channel-spot samples),
//   stratosphere 650-670 (10).

// Up to `limit` of the frequencies inside the ranges, spread evenly, in channel-set order.
inline std::vector<float> pick_channels(const std::vector<float>& freqs, std::initializer_list<std::pair<float, float>> ranges,
                                        size_t limit) {
  std::vector<float> in;
  for (const float f : freqs)
    for (const auto& r : ranges)
      if (f >= r.first && f <= r.second) {
        in.push_back(f);
        break;
      }
  if (in.size() <= limit) return in;
  std::vector<float> out;
  for (size_t i = 0; i < limit; ++i) out.push_back(in[i * in.size() / limit]);
  return out;
}

// Of the candidate hinge indices (1-based into `hinges`, ascending wavenumbers), those whose
// hinge function some channel of a step's list senses: a function is a hat from the hinge
// below to the hinge above on its own side of the 1900 cm-1 gap, and the outermost hinge of
// each side holds its value out to the end of that side. A function no channel senses is a
// zero column of the step's Jacobian, which its solver refuses.
inline std::vector<int32_t> seen_hinges(const float* chan, int32_t nchan, const std::vector<float>& hinges,
                                        std::initializer_list<int32_t> candidates) {
  constexpr float GAP = 1900.0f;
  const int32_t nh = static_cast<int32_t>(hinges.size());
  std::vector<int32_t> out;
  for (const int32_t h : candidates) {
    if (h < 1 || h > nh) continue;
    const float f = hinges[h - 1];
    const bool sw = f >= GAP;
    const bool first = h == 1 || (hinges[h - 2] >= GAP) != sw;
    const bool last = h == nh || (hinges[h] >= GAP) != sw;
    const float lo = first ? (sw ? GAP : 0.0f) : hinges[h - 2];
    const float hi = last ? (sw ? 1e30f : GAP) : hinges[h];
    for (int32_t k = 0; k < nchan; ++k)
      if (chan[k] > lo && chan[k] < hi) {
        out.push_back(h);
        break;
      }
  }
  return out;
}

inline void make_zorb_config(const std::vector<float>& ir_freqs, zorb_ret_control_block& z) {
  std::memset(&z, 0, sizeof z);
  // A list and its count (wavenumbers, or hinge indices).
  const auto list = [](const auto& v, int32_t& count, auto* dst) {
    count = static_cast<int32_t>(v.size());
    std::copy(v.begin(), v.end(), dst);
  };
  const auto ints = [](std::initializer_list<int32_t> v, int32_t& count, int32_t* dst) {
    count = static_cast<int32_t>(v.size());
    std::copy(v.begin(), v.end(), dst);
  };
  // Surface: 12 emissivity hinge points, 4 reflectivity hinge points above 1900 cm-1.
  list(pick_channels(ir_freqs, {{780, 1000}, {1070, 1250}, {2400, 2700}}, 60), z.nchsurf, z.freqsurf);
  const std::vector<float> emis_hinges = {650, 770, 900, 1000, 1100, 1200, 1300, 1600, 2000, 2300, 2500, 2700};
  const std::vector<float> rho_hinges = {2000, 2300, 2500, 2700};
  list(emis_hinges, z.numemret, z.freqemret);
  list(rho_hinges, z.numrhoret, z.freqrhoret);
  // Functions only on the hinges that the step's channels sense (as in every step below).
  list(seen_hinges(z.freqsurf, z.nchsurf, emis_hinges, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), z.numemtrap,
            z.ntrapsem);
  list(seen_hinges(z.freqsurf, z.nchsurf, rho_hinges, {1, 2, 3, 4}), z.numrhotrap, z.ntrapsrho);
  z.swgt = 1.0f;
  z.emfacts = 0.05f;
  z.rhofacts = 0.05f;
  z.wind = 7.0f;
  z.winderr = 3.0f;
  // Temperature: 20 trapezoid levels, 2 emissivity and 2 reflectivity functions (not on the
  // hinge at 2500 cm-1, which only the opaque 4.3 um channels of the list reach).
  list(pick_channels(ir_freqs, {{650, 760}, {2200, 2400}}, 120), z.nchtemp, z.freqtemp);
  z.nchtemp2 = z.nchtemp;
  ints({1, 6, 11, 16, 21, 26, 31, 36, 41, 46, 51, 56, 61, 66, 71, 76, 81, 86, 92, 100}, z.nlevtemp, z.levtemp);
  list(seen_hinges(z.freqtemp, z.nchtemp, emis_hinges, {2, 10}), z.numemtrapt, z.ntrapsemt);
  list(seen_hinges(z.freqtemp, z.nchtemp, rho_hinges, {1, 2}), z.numrhotrapt, z.ntrapsrhot);
  z.thalftop = 1;
  z.twgt = 1.0f;
  z.emfactte = 0.02f;
  z.rhofactte = 0.02f;
  // Trace gases: 8 trapezoid levels each.
  const auto trace_levels = {20, 40, 55, 65, 75, 85, 92, 100};
  z.doco = z.doch4 = z.doco2 = 1;
  list(pick_channels(ir_freqs, {{2150, 2200}}, 20), z.nchco, z.freqco);
  list(pick_channels(ir_freqs, {{1250, 1340}}, 30), z.nchch4, z.freqch4);
  list(pick_channels(ir_freqs, {{690, 730}, {2380, 2400}}, 30), z.nchco2, z.freqco2);
  ints(trace_levels, z.nlevco, z.levco);
  ints(trace_levels, z.nlevch4, z.levch4);
  ints(trace_levels, z.nlevco2, z.levco2);
  z.cowgt = z.ch4wgt = z.co2wgt = 1.0f;
  z.cofac = z.ch4fac = 0.1f;
  z.co2fac = 0.01f;
  // Water: 12 trapezoid levels, 3 emissivity and 2 reflectivity functions (those it senses).
  list(pick_channels(ir_freqs, {{1300, 1620}}, 80), z.nchwatr, z.freqwatr);
  ints({40, 50, 56, 62, 68, 74, 79, 84, 88, 92, 96, 100}, z.nlevwatr, z.levwatr);
  list(seen_hinges(z.freqwatr, z.nchwatr, emis_hinges, {6, 7, 8}), z.numemtrapw, z.ntrapsemw);
  list(seen_hinges(z.freqwatr, z.nchwatr, rho_hinges, {1, 2}), z.numrhotrapw, z.ntrapsrhow);
  z.whalftop = 1;
  z.wwgt = 1.0f;
  z.watfac = 0.5f;
  z.emfactwat = z.rhofactwat = 0.02f;
  // Thresholds: generous, so that a field of regard that the retrieval fits passes.
  z.when_cold = 250.0f;
  for (float* t : {&z.etarej0_thresh_ocean, &z.etarej0_thresh_cold_ocean, &z.etarej0_thresh, &z.etarej0_thresh_cold,
                   &z.etarej_thresh_ocean, &z.etarej_thresh_cold_ocean, &z.etarej_thresh, &z.etarej_thresh_cold,
                   &z.etarej_wo_thresh, &z.etarej_2_ocean_thresh, &z.etarej_2_notocean_thresh, &z.etarej_3_thresh})
    *t = 2.0f;
  for (float* t : {&z.ampl_eta0_thresh, &z.ampl_eta0_thresh_cold, &z.ampl_eta_thresh, &z.ampl_eta_thresh_cold,
                   &z.amp_thresh, &z.amp_thresh_cold, &z.amp_wo_thresh, &z.amp_2_thresh, &z.aeff_thresh,
                   &z.aeff_thresh_notocean, &z.aeff1_1_thresh, &z.aeff1_2_ocean_thresh, &z.aeff1_2_notocean_thresh,
                   &z.aeff1_3_thresh, &z.aeff_3_ocean_thresh, &z.aeff_4_thresh, &z.aeff1_4_thresh, &z.aeff1_5_thresh})
    *t = 5.0f;
  for (float* t : {&z.irmw_thresh, &z.irmw_thresh_cold, &z.irmw_2_thresh, &z.amsu_resid_thresh,
                   &z.amsu_resid_thresh_cold, &z.amsu_resid_2_thresh, &z.ts_init_final_thresh_ocean,
                   &z.ts_init_final_thresh, &z.ts_init_final_3_thresh, &z.ts_init_final_4_thresh})
    *t = 5.0f;
  for (float* t : {&z.totcld_thresh, &z.totcld2_thresh, &z.totcld_1_thresh}) *t = 0.9f;
  for (float* t : {&z.qualsrf_thresh, &z.qualsrf_thresh_cold, &z.qualtmp_thresh, &z.qualtmp_thresh_cold,
                   &z.qualsrf_2_ocean_thresh, &z.qualsrf_2_notocean_thresh, &z.qualtmp_2_thresh})
    *t = 2.0f;
  for (float* t : {&z.liqwat_thresh, &z.liqwat_wo_thresh, &z.liqwat_2_thresh, &z.liqwat_4_thresh}) *t = 0.5f;
  for (float* t : {&z.pliv_score_1_thresh, &z.pliv_score_2_thresh, &z.pliv_score_4_thresh}) *t = 10.0f;
  // Cloud clearing: the nine spots.
  z.numfov = 9;
  list(pick_channels(ir_freqs, {{700, 1000}, {1070, 1250}, {2400, 2600}}, 55), z.nchcld, z.freqcld);
  // Microwave: AMSU-A 4-14 in the microwave temperature step; 5-8 ahead of the infrared
  // temperature channels; 1-3 and 15 for the surface; 1, 2, 15 for water; HSB channels 2-5
  // (slot 1 is the deleted channel) for moisture, 2 for the surface, 2-5 for water.
  z.useamsu = z.usemhs = 1;
  ints({10, 20, 30, 40, 48, 54, 60, 66, 72, 78, 83, 88, 92, 96, 100}, z.nlevamsu, z.levamsu);
  ints({50, 60, 68, 75, 81, 86, 90, 94, 97, 100}, z.nlevmhs, z.levmhs);
  ints({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, z.nchamsu, z.ivamsu);
  ints({2, 3, 4, 5}, z.nchmhs, z.ivmhs);
  z.awgt = z.mwgt = 1.0f;
  z.emfactmw = 0.02f;
  ints({1, 2, 3, 15}, z.nchsamsu, z.ivsamsu);
  ints({1, 2, 15}, z.nchwamsu, z.ivwamsu);
  ints({2}, z.nchsmhs, z.ivsmhs);
  ints({5, 6, 7, 8}, z.nchtamsu, z.ivtamsu);
  ints({1, 2, 15}, z.nchmamsu, z.ivmamsu);
  ints({2, 3, 4, 5}, z.nchwmhs, z.ivwmhs);
  // Ozone: 10 trapezoid levels, 2 emissivity functions.
  list(pick_channels(ir_freqs, {{990, 1070}}, 40), z.nchozon, z.freqozon);
  ints({10, 20, 28, 35, 42, 50, 60, 72, 86, 100}, z.nlevozon, z.levozon);
  list(seen_hinges(z.freqozon, z.nchozon, emis_hinges, {4, 5}), z.numemtrapo, z.ntrapsemo);
  z.ohalftop = 1;
  z.owgt = 1.0f;
  z.ozofac = 0.3f;
  z.emfactoz = z.rhofactoz = 0.02f;
  // Stratospheric infrared channels of the microwave temperature step.
  list(pick_channels(ir_freqs, {{650, 670}}, 10), z.nchstrat, z.freqstrat);
}

}  // namespace l2final
