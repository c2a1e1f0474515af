// Infrared engineering summary: every infrared engineering packet of the granule (APIDs 414
// to 417) and the spacecraft carry-out values of the infrared group (APID 511) are kept in
// memory as engineering elements, and after the last scan set they are written to the
// engineering summary file (logical identifier 7130, metadata configuration 17130): one
// swath per packet format ("APID-%03d" for the fixed formats 414, 415, 511, 525,
// "APID-%03d.EDF-%d" for the flexible formats 416, 417) with every element of every packet
// and the packet's time and sub-satellite point, and the swath "Sum_VESK_Eng" with the
// granule statistics of the elements named in the summary element list (logical
// identifier 4011).
//
// Element list (4011): a header line, then one line per element: the element name (one
// word, at most 24 characters, the mnemonic without its seven-character prefix), white
// space, and a description (kept, not used). Blank lines are skipped. At most 1000 entries.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pgs_types.h"
#include "qa_stats.h"
#include "status_codes.h"

struct dmap_node;

inline constexpr int32_t ENG_SUMMARY_LID = 7130;
inline constexpr int32_t ENG_SUMMARY_MCF_LID = 17130;
inline constexpr int32_t ENG_ELEMENT_LIST_LID = 4011;

inline constexpr int ENG_MAX_PACKETS = 368;        // archived packets of a run
inline constexpr int ENG_MAX_LIST_ENTRIES = 1000;  // entries of the element list
inline constexpr int ENG_MAX_GROUPS = 100;         // packet formats in the file
inline constexpr int ENG_NAME_SIZE = 24;           // element name (with its terminator)
inline constexpr int ENG_LIST_NAME_SIZE = 25;      // list name slot (and "StrLen")
inline constexpr int ENG_LIST_TEXT_SIZE = 31;      // description kept from a list line
inline constexpr int ENG_PREFIX_LEN = 7;           // mnemonic prefix left out of element names
inline constexpr int ENG_LIST_HEADER_MAX = 1000;   // characters of the list's header line

// Element types.
inline constexpr int32_t ENG_UINT8 = 0;
inline constexpr int32_t ENG_UINT16 = 1;
inline constexpr int32_t ENG_UINT32 = 2;
inline constexpr int32_t ENG_FLOAT32 = 3;

// One engineering element of one packet (44 bytes).
struct vesk_eng_element {
  char name[ENG_NAME_SIZE];   // mnemonic without its prefix
  int32_t type;               // ENG_UINT8 .. ENG_FLOAT32
  union {                     // the value in that type, left-aligned in the four bytes
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    float f32;
    uint8_t bytes[4];
  } value;
  int32_t count;              // occurrences of the name in the packet (set while writing)
  int32_t next;               // index of the next occurrence of the name (set while writing)
  int32_t linked;             // 1 when part of a chain of repeated names (set while writing)
};
static_assert(sizeof(vesk_eng_element) == 44 && offsetof(vesk_eng_element, type) == 24 &&
                  offsetof(vesk_eng_element, value) == 28 && offsetof(vesk_eng_element, linked) == 40,
              "vesk_eng_element layout");

// One archived packet.
struct vesk_eng_packet {
  int32_t apid;
  int32_t edf;                    // flexible format identifier of 416 and 417, else 0
  int32_t count;                  // elements
  vesk_eng_element* elements;     // owned copy (released when the file is written)
  double latitude;                // sub-satellite point at the packet time, degrees;
  double longitude;               // -9999.0 when it could not be computed
  double tai;                     // packet time, TAI93
};

// One entry of the summary element list.
struct vesk_eng_list_entry {
  char name[ENG_LIST_NAME_SIZE];
  char text[ENG_LIST_TEXT_SIZE];
  ueng_struct stats;
};

// Module state (read-only for callers; tests look at it).
extern vesk_eng_packet vesk_eng_packets[ENG_MAX_PACKETS];
extern int32_t num_vesk_eng_packets;
extern vesk_eng_list_entry vesk_eng_list[ENG_MAX_LIST_ENTRIES];
extern int32_t num_vesk_eng_list;
extern int32_t vesk_eng_list_read;

// Fill of a sub-satellite point that could not be computed.
inline constexpr double ENG_NO_POSITION = -9999.0;

// Builds the elements of one engineering packet from its data-map record (whose entries hold
// the packet's decommutated fields) and archives it with its time (bytes 7-14) and
// sub-satellite point. Called for every packet of APID 414-417 whose packet state is 0.
// Returns 0 (a dropped packet is logged); no element memory ends the run.
int32_t vesk_eng_archive(const dmap_node* record, const uint8_t* packet);

// Archives a copy of `count` elements of one packet (APID 414-417, or 511 for the carry-out
// values of the infrared group); the caller keeps its array. The first archived packet reads
// the element list valid at its time. Returns 0, or -1 when the archive is full or memory is
// short (the packet is dropped, 90935298 or 90935299).
int32_t archive_vesk_eng_packet(int32_t apid, int32_t edf, int32_t count, const vesk_eng_element* elements,
                                double latitude, double longitude, double tai);

// Reads the element list (4011) valid at `tai`; every failure is fatal.
void initialize_sumry(double tai);

// Writes the engineering summary file of the granule (after the last scan set of an
// infrared run), then releases the archive and forgets the element list. Returns 0 (also
// when there is nothing to write and no file is made), or -1 when the process-control file
// lists no summary file (logged; nothing is written). A listed file that cannot be written
// whole (created, written, closed, its bytes all kept) ends the run with its message.
int32_t write_vesk_eng_archive();

// Logs 90934784 (severity, failed call, object) and 90934785 with the latest HDF error
// text; returns -1.
int32_t msg_gen(const char* severity, const char* call, const char* object);

// Releases the archive and forgets the element list (the writer's last step; tests).
void vesk_eng_archive_reset();

// Status codes: status_codes.h (msg/l1a_engsum.msgdef).
