// The nine namelist groups of the final retrieval: the key table and the group readers.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fortran_io.h"
#include "status_codes.h"
#include "vesk_msg.h"
#include "zorb_ret_control.h"

// Fills the global control block of the final retrieval from nine namelist groups. Each group is a
// table of keys that ties a name to a byte offset in the block, so one routine, read_group, serves
// them all: it seeds a scratch block with the current values, lets the namelist reader overwrite
// it, checks the counts and only then copies the result back. A missing group, a read error or a
// bad count therefore leaves the block as it was before that group. nl_zorb_reader runs the group
// readers in the order of zorb_groups and stops at the first non-zero status.
zorb_ret_control_block zorb_ret_control;

namespace {

using B = zorb_ret_control_block;
constexpr int32_t NONE = ZORB_NO_COUNT;

// Keys hold byte offsets, not pointers, so one table entry addresses the same member in the
// control block and in the scratch block.
#define ZORB_OFF(m) static_cast<int32_t>(offsetof(B, m))
// A scalar; an array counted by a count key; an array read whole.
#define ZK_I(m) zorb_key{#m, zorb_type::I32, 0, ZORB_OFF(m), NONE, NONE, false, true}
#define ZK_F(m) zorb_key{#m, zorb_type::F32, 0, ZORB_OFF(m), NONE, NONE, false, true}
#define ZK_L(m) zorb_key{#m, zorb_type::LOG, 0, ZORB_OFF(m), NONE, NONE, false, true}
// The count c also needs a ZK_I entry in the same group: without it the namelist could not set the
// count, and the message of count_problem would have no name for it.
#define ZK_FA(m, n, c) zorb_key{#m, zorb_type::F32, n, ZORB_OFF(m), ZORB_OFF(c), NONE, false, true}
#define ZK_IA(m, n, c) zorb_key{#m, zorb_type::I32, n, ZORB_OFF(m), ZORB_OFF(c), NONE, false, true}
// The direct flag makes zorb_key_entries return the whole room, so such an array is copied in full
// whatever its count says; the count is still range-checked.
#define ZK_ID(m, n, c) zorb_key{#m, zorb_type::I32, n, ZORB_OFF(m), ZORB_OFF(c), NONE, true, true}

// Entries may stand in any order, since the copies take their counts from a block and not from
// keys handled earlier.
const zorb_key SURFACE[] = {
    ZK_I(nchsurf),    ZK_FA(freqsurf, ZORB_FREQS, nchsurf),   ZK_I(numemret),   ZK_FA(freqemret, ZORB_HINGES, numemret),
    ZK_I(numrhoret),  ZK_FA(freqrhoret, ZORB_HINGES, numrhoret), ZK_I(numemtrap), ZK_IA(ntrapsem, ZORB_HINGES, numemtrap),
    ZK_I(numrhotrap), ZK_IA(ntrapsrho, ZORB_HINGES, numrhotrap), ZK_F(swgt),      ZK_F(emfacts),
    ZK_F(rhofacts),
    // wind and winderr start from 0, not from their block values.
    zorb_key{"wind", zorb_type::F32, 0, ZORB_OFF(wind), NONE, NONE, false, false},
    zorb_key{"winderr", zorb_type::F32, 0, ZORB_OFF(winderr), NONE, NONE, false, false},
};

// freqtemp has two counts, nchtemp and nchtemp2: the larger decides how many entries are copied,
// and each is checked against ZORB_FREQS.
const zorb_key TEMPERATURE[] = {
    ZK_I(nchtemp),
    zorb_key{"freqtemp", zorb_type::F32, ZORB_FREQS, ZORB_OFF(freqtemp), ZORB_OFF(nchtemp), ZORB_OFF(nchtemp2), false,
             true},
    ZK_I(nlevtemp),   ZK_IA(levtemp, ZORB_LEVELS, nlevtemp),  ZK_I(numemtrapt), ZK_IA(ntrapsemt, ZORB_HINGES, numemtrapt),
    ZK_I(numrhotrapt), ZK_IA(ntrapsrhot, ZORB_HINGES, numrhotrapt), ZK_L(thalftop), ZK_L(thalfbot),
    ZK_F(twgt),       ZK_F(emfactte),  ZK_F(rhofactte), ZK_I(nchtemp2),
};

// The switches doco, doch4 and doco2 decide in zorb_retrieval whether the step of that gas runs at
// all.
const zorb_key TRACE[] = {
    ZK_L(doco),       ZK_I(nchco),     ZK_FA(freqco, ZORB_FREQS, nchco),    ZK_I(nlevco),
    ZK_IA(levco, ZORB_LEVELS, nlevco), ZK_L(cohalftop), ZK_L(cohalfbot),    ZK_F(cowgt),
    ZK_F(cofac),      ZK_L(doch4),     ZK_I(nchch4),    ZK_FA(freqch4, ZORB_FREQS, nchch4),
    ZK_I(nlevch4),    ZK_IA(levch4, ZORB_LEVELS, nlevch4), ZK_L(ch4halftop), ZK_L(ch4halfbot),
    ZK_F(ch4wgt),     ZK_F(ch4fac),    ZK_L(doco2),     ZK_I(nchco2),
    ZK_FA(freqco2, ZORB_FREQS, nchco2), ZK_I(nlevco2), ZK_IA(levco2, ZORB_LEVELS, nlevco2), ZK_L(co2halftop),
    ZK_L(co2halfbot), ZK_F(co2wgt),    ZK_F(co2fac),
};

const zorb_key WATER[] = {
    ZK_I(nchwatr),     ZK_FA(freqwatr, ZORB_FREQS, nchwatr), ZK_I(nlevwatr),  ZK_IA(levwatr, ZORB_LEVELS, nlevwatr),
    ZK_I(numemtrapw),  ZK_IA(ntrapsemw, ZORB_HINGES, numemtrapw), ZK_I(numrhotrapw),
    ZK_IA(ntrapsrhow, ZORB_HINGES, numrhotrapw), ZK_L(whalftop), ZK_L(whalfbot), ZK_F(wwgt), ZK_F(watfac),
    ZK_F(emfactwat),   ZK_F(rhofactwat),
};

// Scalars only, so count_problem finds nothing to check here; a threshold absent from the namelist
// keeps its block value.
const zorb_key CHNL_AVG[] = {
    ZK_L(useclhtret),           ZK_F(when_cold),                  ZK_F(etarej0_thresh_ocean),
    ZK_F(etarej0_thresh_cold_ocean), ZK_F(etarej0_thresh),         ZK_F(etarej0_thresh_cold),
    ZK_F(ampl_eta0_thresh),     ZK_F(ampl_eta0_thresh_cold),      ZK_I(etad_chnl),
    ZK_F(etarej_thresh_ocean),  ZK_F(etarej_thresh_cold_ocean),   ZK_F(etarej_thresh),
    ZK_F(etarej_thresh_cold),   ZK_F(irmw_thresh),                ZK_F(irmw_thresh_cold),
    ZK_F(amsu_resid_thresh),    ZK_F(amsu_resid_thresh_cold),     ZK_F(totcld_thresh),
    ZK_F(totcld2_thresh),       ZK_F(ampl_eta_thresh),            ZK_F(ampl_eta_thresh_cold),
    ZK_F(qualsrf_thresh),       ZK_F(qualsrf_thresh_cold),        ZK_F(qualtmp_thresh),
    ZK_F(qualtmp_thresh_cold),  ZK_F(amp_thresh),                 ZK_F(amp_thresh_cold),
    ZK_F(aeff_thresh),          ZK_F(aeff_thresh_notocean),       ZK_F(liqwat_thresh),
    ZK_F(ts_init_final_thresh_ocean), ZK_F(ts_init_final_thresh), ZK_F(totcld_1_thresh),
    ZK_F(aeff1_1_thresh),       ZK_F(pliv_score_1_thresh),        ZK_F(etarej_wo_thresh),
    ZK_F(amp_wo_thresh),        ZK_F(liqwat_wo_thresh),           ZK_F(etarej_2_ocean_thresh),
    ZK_F(etarej_2_notocean_thresh), ZK_F(irmw_2_thresh),          ZK_F(amsu_resid_2_thresh),
    ZK_F(qualsrf_2_ocean_thresh), ZK_F(qualsrf_2_notocean_thresh), ZK_F(qualtmp_2_thresh),
    ZK_F(amp_2_thresh),         ZK_F(liqwat_2_thresh),            ZK_F(aeff1_2_ocean_thresh),
    ZK_F(aeff1_2_notocean_thresh), ZK_F(pliv_score_2_thresh),     ZK_F(etarej_3_thresh),
    ZK_F(ts_init_final_3_thresh), ZK_F(aeff1_3_thresh),           ZK_F(aeff_3_ocean_thresh),
    ZK_F(ts_init_final_4_thresh), ZK_F(aeff_4_thresh),            ZK_F(aeff1_4_thresh),
    ZK_F(liqwat_4_thresh),      ZK_F(pliv_score_4_thresh),        ZK_F(aeff1_5_thresh),
};
// Stops the build when a threshold is added or dropped without this number being changed too.
static_assert(std::size(CHNL_AVG) == 60);

const zorb_key CLOUDCLEARING[] = {
    ZK_I(numfov),
    ZK_I(nchcld),
    ZK_FA(freqcld, ZORB_FREQS, nchcld),
    ZK_I(channelforsort),
};

// ivamsu and ivmhs are copied by count within their own rooms, while the ZK_ID lists go across
// whole.
const zorb_key MW[] = {
    ZK_L(useamsu),   ZK_I(nlevamsu), ZK_IA(levamsu, ZORB_LEVELS, nlevamsu), ZK_I(nlevmhs),
    ZK_IA(levmhs, ZORB_LEVELS, nlevmhs), ZK_I(nchamsu), ZK_IA(ivamsu, ZORB_NL_IVAMSU, nchamsu), ZK_L(usemhs),
    ZK_I(nchmhs),    ZK_IA(ivmhs, ZORB_NL_IVMHS, nchmhs), ZK_L(ahalfbot), ZK_L(ahalftop),
    ZK_F(awgt),      ZK_F(mwgt),     ZK_F(emfactmw),
    ZK_I(nchsamsu),  ZK_ID(ivsamsu, ZORB_AMSU, nchsamsu), ZK_I(nchwamsu), ZK_ID(ivwamsu, ZORB_AMSU, nchwamsu),
    ZK_I(nchsmhs),   ZK_ID(ivsmhs, ZORB_HSB, nchsmhs),    ZK_I(nchtamsu), ZK_ID(ivtamsu, ZORB_AMSU, nchtamsu),
    ZK_I(nchmamsu),  ZK_ID(ivmamsu, ZORB_AMSU, nchmamsu), ZK_I(nchwmhs),  ZK_ID(ivwmhs, ZORB_AMSU, nchwmhs),
};

const zorb_key OZONE[] = {
    ZK_I(nchozon),     ZK_FA(freqozon, ZORB_FREQS, nchozon), ZK_I(nlevozon), ZK_IA(levozon, ZORB_LEVELS, nlevozon),
    ZK_I(numemtrapo),  ZK_IA(ntrapsemo, ZORB_HINGES, numemtrapo), ZK_I(numrhotrapo),
    ZK_IA(ntrapsrhoo, ZORB_HINGES, numrhotrapo), ZK_L(ohalftop), ZK_L(ohalfbot), ZK_F(owgt), ZK_F(ozofac),
    ZK_F(emfactoz),    ZK_F(rhofactoz),
};

const zorb_key STRAT[] = {
    ZK_I(nchstrat),
    ZK_FA(freqstrat, ZORB_FREQS, nchstrat),
};

#undef ZK_I
#undef ZK_F
#undef ZK_L
#undef ZK_FA
#undef ZK_IA
#undef ZK_ID
#undef ZORB_OFF

// N is deduced from the table, so the key count follows when a key is added. The group keeps only
// a pointer to the keys, which is why the tables have static storage.
template <size_t N>
constexpr zorb_group group(const char* name, const char* module, const zorb_key (&keys)[N]) {
  return {name, module, keys, static_cast<int32_t>(N)};
}

}  // namespace

// The position of a row is its identity: the nl_zorb readers below pick their group by a fixed
// index, so moving or inserting a row means renumbering them. The order is not that of the key
// tables above.
const zorb_group zorb_groups[ZORB_GROUPS] = {
    group("zorb_surface", "nl_zorb_surface()", SURFACE),
    group("zorb_temperature", "nl_zorb_temperature()", TEMPERATURE),
    group("zorb_water", "nl_zorb_water()", WATER),
    group("zorb_ozone", "nl_zorb_ozone()", OZONE),
    group("zorb_trace", "nl_zorb_trace()", TRACE),
    group("zorb_cloudclearing", "nl_zorb_cloudclearing()", CLOUDCLEARING),
    group("zorb_mw", "nl_zorb_mw()", MW),
    group("zorb_strat_vesk", "nl_zorb_strat_vesk()", STRAT),
    group("zorb_chnl_avg", "nl_zorb_chnl_avg()", CHNL_AVG),
};

namespace {

// The offset is only meaningful for this struct, because it comes from offsetof on it.
unsigned char* member(zorb_ret_control_block& b, const zorb_key& k) {
  return reinterpret_cast<unsigned char*>(&b) + k.offset;
}
const unsigned char* member(const zorb_ret_control_block& b, const zorb_key& k) {
  return reinterpret_cast<const unsigned char*>(&b) + k.offset;
}
int32_t count_at(const zorb_ret_control_block& b, int32_t offset) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&b) + offset, sizeof v);
  return v;
}

// Copies the key's value (an array: its entries in use by the counts of `counts_of`) from
// one block to the other.
void copy_key(const zorb_key& k, const zorb_ret_control_block& from, zorb_ret_control_block& to,
              const zorb_ret_control_block& counts_of) {
  // zorb_key_entries gives 0 for a scalar, which still has one value to copy.
  const int32_t n = k.size == 0 ? 1 : zorb_key_entries(k, counts_of);
  // The key types in use all take 4 bytes, hence the fixed factor: a list with 5 entries in use
  // moves 20 bytes. A type of another width would need its own size here.
  std::memcpy(member(to, k), member(from, k), static_cast<size_t>(n) * 4);
}

// The first count of the group outside 0..the room of its list, as a message text; empty when
// every count fits.
std::string count_problem(const zorb_group& g, const zorb_ret_control_block& b) {
  for (int32_t i = 0; i < g.nkeys; ++i) {
    const zorb_key& k = g.keys[i];
    // Both counts of a list are held to the same room, so a bad nchtemp2 is caught even when
    // nchtemp fits.
    for (const int32_t off : {k.count, k.count2}) {
      if (k.size == 0 || off == ZORB_NO_COUNT) continue;
      const int32_t n = count_at(b, off);
      if (n < 0 || n > k.size) {
        const zorb_key* ck = nullptr;
        // Finds the count's own key by its offset, only to name it in the message.
        for (int32_t j = 0; j < g.nkeys; ++j)
          if (g.keys[j].offset == off) ck = &g.keys[j];
        // For nchco = -1 the text starts with "nchco = -1 is outside 0.." and ends with "the room
        // of freqco".
        return std::string(ck ? ck->name : "count") + " = " + std::to_string(n) + " is outside 0.." +
               std::to_string(k.size) + ", the room of " + k.name;
      }
    }
  }
  return {};
}

// Reads one group: copy in, read, check, copy back.
void read_group(const int32_t& unit, const zorb_group& g, int32_t& status) {
  // The read variables of the group: a scratch block holding the group's keys.
  static zorb_ret_control_block scratch;
  // The scratch block is static and shared by the groups, so calls must not overlap. Clearing it
  // removes the previous group's values and gives 0 to keys without copy_in and to list entries
  // beyond the current count.
  std::memset(&scratch, 0, sizeof scratch);
  // Keys the namelist does not mention keep their block values this way. The counts come from the
  // control block, as those in scratch are not complete yet.
  for (int32_t i = 0; i < g.nkeys; ++i)
    if (g.keys[i].copy_in) copy_key(g.keys[i], zorb_ret_control, scratch, zorb_ret_control);

  std::vector<fortio::nl_var> vars;
  vars.reserve(static_cast<size_t>(g.nkeys));
  for (int32_t i = 0; i < g.nkeys; ++i) {
    const zorb_key& k = g.keys[i];
    unsigned char* p = member(scratch, k);
    // The reader is offered the whole room, not just the entries in use, because the namelist may
    // raise the count in the same read.
    const size_t n = k.size == 0 ? 1 : static_cast<size_t>(k.size);
    auto* ip = reinterpret_cast<int32_t*>(p);
    switch (k.type) {
      case zorb_type::I32:
        vars.push_back(k.size == 0 ? fortio::nl(k.name, *ip) : fortio::nl(k.name, std::span<int32_t>(ip, n)));
        break;
      case zorb_type::F32: {
        auto* fp = reinterpret_cast<float*>(p);
        vars.push_back(k.size == 0 ? fortio::nl(k.name, *fp) : fortio::nl(k.name, std::span<float>(fp, n)));
        break;
      }
      case zorb_type::LOG:
        // A logical is held in the block as a 32-bit integer; logical32 marks it so that the
        // reader treats it as a logical and not as a number.
        vars.push_back(fortio::nl(k.name, fortio::logical32(*ip)));
        break;
    }
  }

  fortio::text_reader& in = fortio::text_unit(unit);
  const fortio::io_stat s = in.read_namelist(g.name, vars);
  // A group that is not found gives -1, apart from the 1 of a read or count error, so a caller can
  // tell the two cases.
  if (s == fortio::IO_END) {
    vesk_msgf(ZORB_NL_MISSING, g.module, g.name);
    status = -1;
    return;
  }
  if (s != fortio::IO_OK) {
    vesk_msgf(ZORB_NL_READ, g.module, g.name, in.error_text().c_str());
    status = 1;
    return;
  }
  // The check must come before the copy back: copy_key clamps its counts, so a count that is too
  // large would otherwise go into the block unnoticed while its list was cut short.
  const std::string problem = count_problem(g, scratch);
  if (!problem.empty()) {
    vesk_msgf(ZORB_NL_READ, g.module, g.name, problem.c_str());
    status = 1;
    return;
  }
  // The counts now come from scratch, so a list that grew from 5 to 8 entries is copied with all
  // 8. When a list shrinks, the block's entries past the new count keep their old values.
  for (int32_t i = 0; i < g.nkeys; ++i) copy_key(g.keys[i], scratch, zorb_ret_control, scratch);
  status = 0;
}

}  // namespace

// Number of array entries in use, between 0 and the room of the key; a scalar gives 0.
int32_t zorb_key_entries(const zorb_key& key, const zorb_ret_control_block& block) {
  if (key.size == 0) return 0;
  // An array that is direct or has no count is in use as a whole.
  if (key.direct || key.count == ZORB_NO_COUNT) return key.size;
  int32_t n = count_at(block, key.count);
  // With nchtemp = 4 and nchtemp2 = 7 this gives 7, so that both uses of the list find their
  // entries.
  if (key.count2 != ZORB_NO_COUNT) n = std::max(n, count_at(block, key.count2));
  // The clamp keeps copy_key inside the member even when the block holds a count that was not
  // checked.
  return std::clamp(n, 0, key.size);
}

// The wrappers differ only in the index, which must match the row of zorb_groups with the same
// name.
void nl_zorb_surface(const int32_t& unit, int32_t& status) { read_group(unit, zorb_groups[0], status); }
void nl_zorb_temperature(const int32_t& unit, int32_t& status) { read_group(unit, zorb_groups[1], status); }
void nl_zorb_water(const int32_t& unit, int32_t& status) { read_group(unit, zorb_groups[2], status); }
void nl_zorb_ozone(const int32_t& unit, int32_t& status) { read_group(unit, zorb_groups[3], status); }
void nl_zorb_trace(const int32_t& unit, int32_t& status) { read_group(unit, zorb_groups[4], status); }
void nl_zorb_cloudclearing(const int32_t& unit, int32_t& status) { read_group(unit, zorb_groups[5], status); }
void nl_zorb_mw(const int32_t& unit, int32_t& status) { read_group(unit, zorb_groups[6], status); }
void nl_zorb_strat_vesk(const int32_t& unit, int32_t& status) { read_group(unit, zorb_groups[7], status); }
void nl_zorb_chnl_avg(const int32_t& unit, int32_t& status) { read_group(unit, zorb_groups[8], status); }

// Groups already read stay in the control block when a later one fails; only the failing group and
// those after it keep their former values.
void nl_zorb_reader(const int32_t& unit, int32_t& status) {
  using reader = void (*)(const int32_t&, int32_t&);
  static constexpr reader readers[ZORB_GROUPS] = {nl_zorb_surface, nl_zorb_temperature, nl_zorb_water,
                                                  nl_zorb_ozone,   nl_zorb_trace,       nl_zorb_cloudclearing,
                                                  nl_zorb_mw,      nl_zorb_strat_vesk,  nl_zorb_chnl_avg};
  status = 0;
  for (reader r : readers) {
    r(unit, status);
    // status still holds the -1 or 1 of the group that failed.
    if (status != 0) return;
  }
}
