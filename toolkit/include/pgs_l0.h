// Level-0 access: files of back-to-back CCSDS space packets, found by logical identifier
// through process control (version 1 of the identifier) and read packet by packet.
//
// Packet layout (big-endian):
//   bytes 0-1  packet identification: version (top 3 bits, 0), type, secondary-header flag,
//              application identifier (APID, low 11 bits)
//   bytes 2-3  sequence flags (top 2 bits: 3 stand-alone, 1 first segment, 0 continuation,
//              2 last segment) and the 14-bit source sequence count
//   bytes 4-5  packet data length = total packet length - 7
//   bytes 7-14 spacecraft time code (time_code.h), decoded by PGS_TD_QELPMGIRDtoTAI
// Packets follow one another with no gap; they are expected in time order.
//
// The packets of one file carry one identifier: that of the file's first plausible header
// that is followed by another of the same identifier. A packet is usable when its primary
// header is plausible (version 0, the file's identifier, a length of 15 to 8,198 bytes: a
// time code and at most the callers' buffer) and it ends where the next plausible header, or
// the end of the file, begins. Damaged bytes (a header that is not plausible, or a length
// that does not end on a header) are passed over: reading resynchronises on the next
// plausible header whose sequence count follows the last packet's, or which the next count
// follows, and the bytes in between are skipped as one entry, reported once. Bytes that are
// not there are never read: a packet cut off by the end of the file is reported, not
// delivered. Nothing is kept per packet, so memory does not grow with the file.
//
// Statuses (msg/toolkit_l0.msgdef; none of the texts takes an argument, so a caller may log
// any status as it stands; details such as the file and the packet's position go to the
// status log with the status when the layer meets the problem):
//   PGS_IO_L0_Open       0; PGSTD_E_SC_TAG_UNKNOWN for a tag other than 7777;
//                        PGSIO_E_L0_OPEN (not listed or not readable); PGSIO_E_L0_NO_PACKETS
//                        (the file holds no usable packet); PGSIO_E_L0_TOO_MANY;
//                        PGSIO_E_L0_BAD_ARGUMENT
//   PGS_IO_L0_SetStart   0 positioned at the first usable packet whose time is at or after
//                        the given time; PGSIO_M_L0_LAST_PACKET likewise, when that packet is
//                        the last one of the file; PGSIO_W_L0_NO_PACKET_AFTER when there is
//                        none (the file is then at its end); PGSIO_E_L0_BAD_HANDLE
//   PGS_IO_L0_GetPacket  0 a packet delivered, more follow; PGSIO_W_L0_END_OF_FILE a packet
//                        delivered and it is the file's last one; PGSIO_E_L0_NO_MORE_PACKETS
//                        nothing left; a packet that cannot be delivered is skipped with
//                        PGSIO_E_L0_TRUNCATED (cut off by the end of the file),
//                        PGSIO_E_L0_TOO_LONG (longer than the caller's buffer) or
//                        PGSIO_E_L0_MALFORMED (damaged bytes that hold no packet, up to the
//                        next plausible header): the buffer is left untouched and the next
//                        call goes on with the packet after them; PGSIO_E_L0_READ on a
//                        read error; PGSIO_E_L0_BAD_HANDLE, PGSIO_E_L0_BAD_ARGUMENT
//   PGS_IO_L0_Close      0; PGSIO_E_L0_BAD_HANDLE
// A delivered packet fills the first `length` bytes of the buffer; the rest of the buffer
// is not touched.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pgs_types.h"
#include "status_codes.h"

// Buffer size the level-1A reader passes, and the longest packet it can take.
inline constexpr int32_t PGS_IO_L0_MAX_PACKET = 8198;
// Spacecraft tag of level-0 access.
inline constexpr int32_t PGS_IO_L0_SPACECRAFT_TAG = 7777;
// Bytes of the primary header, and of the primary header with the secondary header's time
// code (the shortest usable packet).
inline constexpr int32_t PGS_IO_L0_PRIMARY_HEADER = 6;
inline constexpr int32_t PGS_IO_L0_MIN_PACKET = 15;

// Sequence flags.
inline constexpr int PGS_IO_L0_SEQ_CONTINUATION = 0;
inline constexpr int PGS_IO_L0_SEQ_FIRST = 1;
inline constexpr int PGS_IO_L0_SEQ_LAST = 2;
inline constexpr int PGS_IO_L0_SEQ_STANDALONE = 3;

// Status codes: status_codes.h (msg/toolkit_l0.msgdef).

// Handle of an open level-0 file (0 is never a valid handle).
using pgs_l0_handle = int32_t;

// Opens version 1 of logical identifier `lid`; start and stop receive the times (TAI93) of
// the first and last usable packets.
pgs_status PGS_IO_L0_Open(int32_t lid, int32_t spacecraft_tag, pgs_l0_handle* handle, double* start_tai93,
                          double* stop_tai93);
// Positions at the first usable packet whose time is at or after `tai93`.
pgs_status PGS_IO_L0_SetStart(pgs_l0_handle handle, double tai93);
// Delivers the next packet into buffer (buffer_size bytes; the level-1A reader passes 8198).
pgs_status PGS_IO_L0_GetPacket(pgs_l0_handle handle, int32_t buffer_size, uint8_t* buffer);
pgs_status PGS_IO_L0_Close(pgs_l0_handle handle);

// Our own extension for tools that are given a path instead of an identifier (the dump
// tool): the same open as PGS_IO_L0_Open without process control.
pgs_status pgs_l0_open_path(const char* path, pgs_l0_handle* handle, double* start_tai93, double* stop_tai93);
// Our own extension for a reader that needs only the first packet's time (the level-1A
// reader): the same open as PGS_IO_L0_Open, but the file is walked only up to its first
// usable packet, so a read error further on is met, and reported, by the reading. The
// entries are then counted when pgs_l0_packet_count first asks for them.
#define PGS_IO_L0_OPEN_FIRST 1
pgs_status pgs_l0_open_first(int32_t lid, int32_t spacecraft_tag, pgs_l0_handle* handle, double* start_tai93);
// Number of entries of the file (packets, a cut-off last packet, runs of damaged bytes);
// -1 for a bad handle.
int32_t pgs_l0_packet_count(pgs_l0_handle handle);
// Test support: closes every open level-0 file.
void pgs_l0_reset();
// Test support: the positioned read the layer uses (pread's contract: bytes read, 0 at the
// end of the file, -1 with errno set on an error); null restores pread.
using pgs_l0_read_function = int64_t (*)(int fd, void* buf, size_t n, int64_t offset);
void pgs_l0_set_read_function(pgs_l0_read_function read);

// Primary-header fields of a packet (at least 6 bytes).
constexpr int32_t pgs_l0_apid(const uint8_t* p) { return ((p[0] & 0x07) << 8) | p[1]; }
constexpr int32_t pgs_l0_version(const uint8_t* p) { return p[0] >> 5; }
constexpr int pgs_l0_seq_flags(const uint8_t* p) { return p[2] >> 6; }
constexpr int32_t pgs_l0_seq_count(const uint8_t* p) { return ((p[2] & 0x3F) << 8) | p[3]; }
// Total packet length: the data-length field + 7.
constexpr int32_t pgs_l0_length(const uint8_t* p) { return ((p[4] << 8) | p[5]) + 7; }
