// Infrared engineering summary: the engineering elements of one level-0 engineering packet,
// built from its decommutated data-map record, with the packet's time and sub-satellite
// point, handed to the archive.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "dmap.h"
#include "eng_archive.h"
#include "eu_convert.h"
#include "geo.h"
#include "geo_steps.h"
#include "level0.h"
#include "vesk_msg.h"
#include "status_codes.h"

namespace {

// Status codes: status_codes.h (msg/l1a_tables.msgdef).

bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// Secondary-header items are left out, except the coarse time and the fine time word whose
// mnemonic ends in "E".
bool keep_mnemonic(const char* m) {
  if (!contains(m, "_SH_")) return true;
  if (contains(m, "_SH_TIMECOARSE")) return true;
  const size_t n = strnlen(m, DMAP_MNEMONIC_SIZE);
  return contains(m, "_SH_TIMEFINE") && n > 0 && m[n - 1] == 'E';
}

bool position_valid(double lat, double lon) {
  return std::isfinite(lat) && std::isfinite(lon) && lat >= -90.0 && lat <= 90.0 && lon >= -180.0 && lon <= 360.0;
}

}  // namespace

int32_t vesk_eng_archive(const dmap_node* record, const uint8_t* packet) {
  static const char* const module = "vesk_eng_archive";
  const uint32_t n_entries = std::min<uint32_t>(record->num_entries, DMAP_MAX_ENTRIES);
  // The elements are built in a work area kept for the next packet (the archive keeps a copy).
  static std::vector<vesk_eng_element> area;
  try {
    if (area.size() < n_entries) area.resize(n_entries);
  } catch (const std::bad_alloc&) {
    vesk_msg(L1A_NO_MEMORY, module);
    vesk_fatal_exit();
  }
  vesk_eng_element* elements = area.data();

  int32_t count = 0;
  for (uint32_t i = 0; i < n_entries; ++i) {
    const dmap_entry& entry = record->entries[i];
    if (!keep_mnemonic(entry.mnemonic)) continue;
    vesk_eng_element& e = elements[count++];
    e = vesk_eng_element{};
    const size_t len = strnlen(entry.mnemonic, DMAP_MNEMONIC_SIZE);
    if (len > static_cast<size_t>(ENG_PREFIX_LEN)) {
      const size_t n = std::min<size_t>(len - ENG_PREFIX_LEN, ENG_NAME_SIZE - 1);
      std::memcpy(e.name, entry.mnemonic + ENG_PREFIX_LEN, n);
      e.name[n] = '\0';
    }
    int32_t status = EU_OK;
    const double v = DNtoEU(&entry, &status);
    if (status == EU_NO_CURVE) {
      // A raw count: the smallest unsigned integer that holds the field.
      const uint32_t raw = static_cast<uint32_t>(static_cast<int64_t>(v + 0.0001));
      if (entry.bit_length <= 8) {
        e.type = ENG_UINT8;
        e.value.u8 = static_cast<uint8_t>(raw);
      } else if (entry.bit_length <= 16) {
        e.type = ENG_UINT16;
        e.value.u16 = static_cast<uint16_t>(raw);
      } else {
        e.type = ENG_UINT32;
        e.value.u32 = raw;
      }
    } else {
      e.type = ENG_FLOAT32;
      e.value.f32 = status == EU_UNUSABLE ? static_cast<float>(EU_FILL) : static_cast<float>(v);
    }
  }

  const double tai = pkt_TAI_time(packet);   // an undecodable time code ends the run
  double lat = ENG_NO_POSITION;
  double lon = ENG_NO_POSITION;
  const pgs_status s = getSubSatPt(tai, &lat, &lon);
  if (s != 0 && s != GEO_NO_EPHEMERIS_FILES && s != GEO_NO_ATTITUDE_FILES) vesk_msg(ENG_NO_SUBSAT, module, tai, s);
  if ((s != 0 && s != GEO_NO_EPHEMERIS_FILES && s != GEO_NO_ATTITUDE_FILES) || !position_valid(lat, lon)) {
    lat = ENG_NO_POSITION;
    lon = ENG_NO_POSITION;
  }

  archive_vesk_eng_packet(record->apid, record->sub_id, count, count > 0 ? elements : nullptr, lat, lon, tai);
  return 0;
}
