// Test support of the microwave decoding tests: level-0 packets of the synthetic packet
// layouts (dmap_synth.h) built field by field, with the mode words of good data, and
// level-0 files made of them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dmap_synth.h"
#include "pgs_l0.h"
#include "time_code.h"

struct mw_packet {
  const synth_tables* tables = nullptr;
  const synth_record* rec = nullptr;
  std::vector<uint8_t> bytes;

  int32_t length() const { return rec->length; }

  // Writes a count into the bits of a field (mnemonic as written, or without its prefix).
  void set(const char* name, uint32_t count) {
    const int k = tablesynth_field_index(*rec, name);
    if (k < 0) {
      ADD_FAILURE() << "no field " << name << " in APID " << rec->apid;
      return;
    }
    set_field(rec->fields[static_cast<size_t>(k)], count);
  }
  // The field at a position of the record.
  void set_at(int index, uint32_t count) { set_field(rec->fields[static_cast<size_t>(index)], count); }
  // Writes the count whose converted value is nearest to `value`.
  void set_value(const char* name, double value) {
    const int k = tablesynth_field_index(*rec, name);
    uint32_t count = 0;
    if (k < 0 || !tablesynth_count(*tables, 0, rec->fields[static_cast<size_t>(k)], value, 1, 0, &count)) {
      ADD_FAILURE() << "cannot encode " << value << " in " << name;
      return;
    }
    set_field(rec->fields[static_cast<size_t>(k)], count);
  }
  void set_field(const synth_field& f, uint32_t count) {
    const int first = f.start + 48;
    for (int b = 0; b < f.bits; ++b) {
      const int bit = first + b;
      const uint32_t v = (count >> (f.bits - 1 - b)) & 1u;
      uint8_t& byte = bytes[static_cast<size_t>(bit >> 3)];
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit & 7));
      byte = v ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
    }
  }
  void set_sequence(int flags, int count) {
    bytes[2] = static_cast<uint8_t>((flags << 6) | ((count >> 8) & 0x3F));
    bytes[3] = static_cast<uint8_t>(count);
  }
  void set_time(double tai) {
    ASSERT_TRUE(time_code_encode(tai, bytes.data() + 7));
  }
  // The packet's bytes (its length, without the rest of the buffer).
  std::vector<uint8_t> wire() const { return {bytes.begin(), bytes.begin() + rec->length}; }
};

// A stand-alone packet of the APID at the time, every field zero.
inline mw_packet make_mw_packet(const synth_tables& t, int32_t apid, double tai, int seq = 0) {
  mw_packet p;
  p.tables = &t;
  p.rec = tablesynth_record(t, apid, 0);
  if (!p.rec) {
    ADD_FAILURE() << "no record of APID " << apid;
    return p;
  }
  p.bytes.assign(PGS_IO_L0_MAX_PACKET, 0);
  p.bytes[0] = static_cast<uint8_t>(0x08 | ((apid >> 8) & 0x07));
  p.bytes[1] = static_cast<uint8_t>(apid);
  p.set_sequence(PGS_IO_L0_SEQ_STANDALONE, seq);
  p.bytes[4] = static_cast<uint8_t>((p.rec->length - 7) >> 8);
  p.bytes[5] = static_cast<uint8_t>(p.rec->length - 7);
  p.set_time(tai);
  return p;
}

// Mode words of a good scan: AMSU-A1 full scan with both scanners, locked primary
// oscillator, no latch-up; AMSU-A2 full scan; HSB scan-normal mode with every relay on.
inline void set_good_modes(mw_packet& p) {
  switch (p.rec->apid) {
    case 257: case 259: case 261:
      p.set("AS1_SS_ADCFLGW10B15", 1);
      p.set("AS1_PS_SCN1PW10B11", 1);
      p.set("AS1_PS_SCN2PW10B12", 1);
      p.set("AS1_SS_FULSCNW10B01", 1);
      break;
    case 288: case 289: case 290:
      p.set("AS2_SS_ADCFLGW10B15", 1);
      p.set("AS2_PS_SCNPW10B11", 1);
      p.set("AS2_SS_FULSCNW10B01", 1);
      break;
    case 342:
      p.set("HSB_SS_DBTLMR1PWR00", 1);
      p.set("HSB_SS_DBTLMSCNNRM02", 1);
      p.set("HSB_SS_DBTLMR4CH1709", 1);
      p.set("HSB_SS_DBTLMR5CH10", 1);
      p.set("HSB_SS_IDFLGW1B15", 1);
      break;
    default:
      break;
  }
}

// Writes packets back to back into a file.
inline void write_l0_file(const std::string& path, const std::vector<std::vector<uint8_t>>& packets) {
  std::ofstream out(path, std::ios::binary);
  for (const auto& p : packets) out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
}
