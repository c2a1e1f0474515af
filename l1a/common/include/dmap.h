// Data map: where each telemetry item (mnemonic) lies inside the level-0 packets of each
// application identifier (APID), and which calibration curves convert its raw count.
//
// The map is read once at start-up from the data-map text file (logical identifier 4001)
// into a tree: a root node with one record per APID (for the flexible engineering APIDs 416
// and 417 one record per engineering data format), each record holding its mnemonic
// entries in file order. After start-up the entries also carry the raw bits of their field
// in the latest packet of their record (filled by the decommutation).
//
// Data-map line (columns split on runs of blanks and '|', counted from 0):
//   0 APID, 1 sub-identifier (engineering data format of 416/417), 3 mnemonic,
//   5 start bit counted from the first bit after the 6-byte primary header,
//   8 field length in bits (1..32); columns 2, 4, 6, 7 and any after 8 are not read.
#pragma once
#include <cstdint>
#include <cstdio>

struct calcurve_record;

inline constexpr int DMAP_LID = 4001;
inline constexpr int DMAP_MAX_RECORDS = 50;          // APID records under the root
inline constexpr int DMAP_MAX_ENTRIES = 3000;        // entries of one record
inline constexpr int DMAP_MAX_COLUMN = 21;           // characters of one column
inline constexpr int DMAP_MNEMONIC_SIZE = 28;
inline constexpr int DMAP_MAX_BITS = 32;             // longest field: it must fit `raw`
inline constexpr int DMAP_LINE_MAX = 127;            // characters read per line
inline constexpr int DMAP_PRIMARY_HEADER_BITS = 48;  // start bits are stored from packet start
inline constexpr int DMAP_PACKET_BUFFER = 8198;      // bytes of the level-0 packet buffer

// Curve slots of an entry.
inline constexpr int CURVE_SIDE_A = 0;   // calibration name with the "Z" suffix
inline constexpr int CURVE_SIDE_B = 1;   // "X" suffix
inline constexpr int CURVE_PLAIN = 2;    // no suffix: the only kind for the microwave groups

// One mnemonic of one record.
struct dmap_entry {
  char mnemonic[DMAP_MNEMONIC_SIZE];   // column 3 (infrared group: a final "Z" removed)
  int32_t start_bit;                   // column 5 + 48: bit offset from the packet's first bit
  int32_t bit_length;                  // column 8
  int32_t byte_length;                 // (bit_length + 7) / 8
  int32_t switch_difference[3];        // per curve: index of its switch mnemonic minus own index
  uint8_t raw[4];                      // field bits of the latest packet, right-aligned in
                                       // the first byte_length bytes, big-endian
  const calcurve_record* curve[3];     // side A, side B, plain; null when absent
};
static_assert(sizeof(dmap_entry) == 80, "dmap_entry layout");

// Where the bits of an entry lie, for an unpacker that reads them straight from the packet
// (see dmap_node::direct).
struct dmap_direct_field {
  int32_t start_bit;   // the entry's start_bit
  uint8_t bits;        // its bit_length, 1..32
  uint8_t bytes;       // its byte_length, 1..4 (8 bytes >= bits)
};

// The root and each APID record (one layout for both).
struct dmap_node {
  int32_t apid;                  // 0 in the root
  int32_t sub_id;                // column 1 of the record's first line
  int32_t missing_mnemonics;     // 1 when a required mnemonic is absent (init_mnemonics)
  uint32_t num_entries;
  uint32_t num_records;          // root only
  char name[128];                // "ROOT" in the root, empty in APID records
  dmap_entry* entries;           // DMAP_MAX_ENTRIES, zero-filled when the record is created
  dmap_node* records;            // root only: DMAP_MAX_RECORDS, sorted by apid after loading
  // Entries [direct_first, direct_first + direct_count) that the record's unpacker reads
  // straight from the packet (dmap_set_direct): the decommutation leaves their raw bytes as
  // they were. `direct` (null when there are none) holds their places, one per entry.
  uint32_t direct_first;
  uint32_t direct_count;
  dmap_direct_field* direct;
  // How many of them, from the first, are whole 16-bit words one after the other from a
  // byte boundary (the usual layout of counts): those are packet words from byte
  // direct[0].start_bit / 8 on.
  uint32_t direct_words;
  // How many after those are 12-bit fields of two bytes packed one after the other from
  // where the words end (the usual layout of the VIS counts that follow the infrared ones).
  uint32_t direct_packed12;
};

// Opens logical identifier 4001 version 1, resets `map`, loads it and closes the file.
// `instrument` is Execute_Instrument (1 = infrared group). Fatal problems end the run.
int32_t init_dmap(int32_t instrument, dmap_node* map);
// Builds the tree from an open stream.
int32_t load_dmap(int32_t instrument, dmap_node* map, FILE* stream);
// Splits one line. Returns the number of columns found, counting at most nine; with nine,
// stores columns 0, 1, 5 and 8 as decimal integers (leading integer prefix, 0 when there is
// none) and copies column 3 into `mnemonic` (DMAP_MNEMONIC_SIZE characters). Fewer than
// nine columns leave the outputs untouched. Returns -1 (outputs untouched) when one of the
// first nine columns is longer than DMAP_MAX_COLUMN characters.
int split_line(const char* line, char* mnemonic, int32_t* apid, int32_t* sub_id, int32_t* start_bit,
               int32_t* bit_length);
// Resolves the switch links of record `index` of the root `map`.
int32_t setSwitchMnemonicIndexDifference(dmap_node* map, uint32_t index);
// Orders two records by APID.
int comp_dmap(const void* a, const void* b);
// Byte-wise comparison of the texts at the start of two records.
int StrCmp(const void* a, const void* b);
// Position of the first entry whose mnemonic begins with `name`, either from its first
// character or from its eighth (a seven-character prefix skipped); -1 when there is none
// (with report 1 the absence is logged).
int32_t find_index(const dmap_node* record, const char* name, int32_t report);
// Lets the record's unpacker read entries [first, first + count) straight from the packet:
// decommutate skips them from then on. Each of them must be a field inside the packet buffer
// that fits its byte_length (1..4 bytes). Returns 0; -1 (the record unchanged) when the range
// is empty, lies outside the entries or holds another field, or without memory. A record
// has one such range: a new one replaces the old.
int32_t dmap_set_direct(dmap_node* record, uint32_t first, uint32_t count);
// Releases a node (its entries and, recursively, its child records) and empties it.
int32_t free_dmap(dmap_node* node);
