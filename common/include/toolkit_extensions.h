// What the programs ask of their toolkit beyond the production toolkit's calls, in this one
// header: a toolkit that takes the place of our stand-in (toolkit/) has to offer what this
// file uses, or this file turns the feature that needs it off.
//
// - Footprint threads (geo_steps.h): the toolkit's promise that the calls of the footprint
//   work may come from several threads at once (pgs_threads.h), and its holding of the
//   status-log lines a thread makes, so that they are logged in footprint order
//   (pgs_smf_hold_lines). Without the promise the footprints are worked out in turn on the
//   program's thread and nothing is held.
// - Level-0 files opened for their first packet's time only (pgs_l0_open_first, where the
//   toolkit offers it: PGS_IO_L0_OPEN_FIRST): the file is walked up to that packet, not to its
//   end. Otherwise the production open serves, which walks the whole file once more.
#pragma once
#include "pgs_l0.h"
#include "pgs_smf.h"
#if __has_include("pgs_threads.h")
#include "pgs_threads.h"
#endif

#if defined(PGS_THREADS_FOOTPRINTS)
inline constexpr bool toolkit_footprint_threads = true;
#else
inline constexpr bool toolkit_footprint_threads = false;
#endif

// Status-log lines the toolkit makes on the calling thread go to sink(ctx, code, text, module)
// instead, from now on (sink null: they are logged again); a held line is logged later with
// PGS_SMF_SetDynamicMsg(code, text, module). Only where toolkit_footprint_threads.
using toolkit_line_sink = void (*)(void* ctx, pgs_status code, const char* text, const char* module);
inline void toolkit_hold_lines(toolkit_line_sink sink, void* ctx) {
#if defined(PGS_THREADS_FOOTPRINTS)
  pgs_smf_hold_lines(sink, ctx);
#else
  (void)sink;
  (void)ctx;
#endif
}

// Opens version 1 of level-0 logical identifier `lid` for reading from its first packet, whose
// time goes to *start_tai93 (PGS_IO_L0_Open's statuses).
inline pgs_status toolkit_l0_open(int32_t lid, int32_t spacecraft_tag, pgs_l0_handle* handle, double* start_tai93) {
#if defined(PGS_IO_L0_OPEN_FIRST)
  return pgs_l0_open_first(lid, spacecraft_tag, handle, start_tai93);
#else
  double stop_tai93 = 0.0;
  return PGS_IO_L0_Open(lid, spacecraft_tag, handle, start_tai93, &stop_tai93);
#endif
}
