// The packet dispatch's constant table: the unpacker of each of the 17 level-1A APIDs in the
// order of their level-0 slots, each adapting the dispatch's signature to the function of the
// module that fills the line buffers (mw_unpack.h, ir_unpack.h).
#include "decom.h"
#include "ir_unpack.h"
#include "level0.h"
#include "mw_unpack.h"

namespace {

// The unnamed parameters are the dispatch arguments a unit has no use for. In this and the
// following adapters r is the data-map record, p the packet, f the footprint or calibration
// position, s the scan index and k the scan set index; the targets take s and k before the packet,
// so the order changes on the way.
void u257(dmap_node* r, const uint8_t*, int32_t, int32_t, int32_t) { put_amsu_a1_no_mode(r); }
void u259(dmap_node* r, const uint8_t* p, int32_t, int32_t, int32_t) { put_amsu_a1_sp_calib1(r, p); }
void u260(dmap_node* r, const uint8_t*, int32_t, int32_t s, int32_t k) { put_amsu_a1_sp_calib2(r, s, k); }
void u261(dmap_node* r, const uint8_t* p, int32_t, int32_t s, int32_t k) { put_amsu_a1_data1(r, s, k, p); }
void u262(dmap_node* r, const uint8_t*, int32_t, int32_t s, int32_t k) { put_amsu_a1_data2(r, s, k); }
void u288(dmap_node* r, const uint8_t*, int32_t, int32_t, int32_t) { put_amsu_a2_no_mode(r); }
void u289(dmap_node* r, const uint8_t* p, int32_t, int32_t s, int32_t k) { put_amsu_a2_sp_calib(r, s, k, p); }
void u290(dmap_node* r, const uint8_t* p, int32_t, int32_t s, int32_t k) { put_amsu_a2_data(r, s, k, p); }
void u342(dmap_node* r, const uint8_t* p, int32_t, int32_t s, int32_t k) { put_hsb(r, s, k, p); }
// The target's -1 is dropped here: a footprint out of range writes nothing, and a record too short
// for the counts shows only as fill values and STATE_ERRONEOUS.
void u404(dmap_node* r, const uint8_t* p, int32_t f, int32_t, int32_t) { put_footprint_vesk(r, f, p); }
// For 405 to 407, f picks the calibration view, and together with s and k it selects the element
// written.
void u405(dmap_node* r, const uint8_t* p, int32_t f, int32_t s, int32_t k) { put_space_fpn_vesk(r, f, s, k, p); }
void u406(dmap_node* r, const uint8_t* p, int32_t f, int32_t s, int32_t k) { put_radio_fpn_vesk(r, f, s, k, p); }
void u407(dmap_node* r, const uint8_t* p, int32_t f, int32_t s, int32_t k) { put_spectral_fpn_vesk(r, f, s, k, p); }
void u414(dmap_node* r, const uint8_t*, int32_t, int32_t s, int32_t k) { put_fixed_hr_eng1_vesk(r, s, k); }
void u415(dmap_node* r, const uint8_t*, int32_t, int32_t, int32_t) { put_fixed_hr_eng2_vesk(r); }
void u416(dmap_node* r, const uint8_t*, int32_t, int32_t s, int32_t k) { put_flex_hr_eng1_vesk(r, s, k); }
void u417(dmap_node* r, const uint8_t*, int32_t, int32_t, int32_t) { put_flex_hr_eng2_vesk(r); }

// The null for an unlisted APID is what complete() looks for, so a new APID needs both an adapter
// and a case here.
constexpr l1a_unpacker unpacker_of(int32_t apid) {
  switch (apid) {
    case 257: return u257;
    case 259: return u259;
    case 260: return u260;
    case 261: return u261;
    case 262: return u262;
    case 288: return u288;
    case 289: return u289;
    case 290: return u290;
    case 342: return u342;
    case 404: return u404;
    case 405: return u405;
    case 406: return u406;
    case 407: return u407;
    case 414: return u414;
    case 415: return u415;
    case 416: return u416;
    case 417: return u417;
    default: return nullptr;
  }
}

// Going through indexToAPID ties entry k to slot k, so reordering the slots reorders the table
// with them.
constexpr l1a_unpacker_table by_slot() {
  l1a_unpacker_table t{};
  for (int k = 0; k < LEVEL0_APIDS; ++k) t[static_cast<size_t>(k)] = unpacker_of(indexToAPID[k]);
  return t;
}

constexpr bool complete(const l1a_unpacker_table& t) {
  for (l1a_unpacker u : t)
    if (!u) return false;
  return true;
}
// An APID without a case stops the build here instead of leaving a null pointer to be called
// during a run.
static_assert(complete(by_slot()), "every level-1A APID has its unpacker");

}  // namespace

// Constant initialization fills the table before any dynamic initializer runs, so no start-up
// order can expose it empty.
constinit const l1a_unpacker_table l1a_unpackers = by_slot();
