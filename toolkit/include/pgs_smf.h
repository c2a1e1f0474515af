// Status-message facility: message texts by code, the status log and the report log.
//
// Message files: one per seed, named "<seed>.msg", in the directory of the environment
// variable PGSMSG. Each line is "code|level|mnemonic|format"; '#' lines are comments.
// The files are generated at build time from the registry in msg/.
//
// Logs: the process-control file's support output files 10100 (status log), 10101 (report
// log) and 10102 (user log) when listed, else "LogStatus", "LogReport" and "LogUser" in
// the working directory (also when the listed file cannot be opened; the log then says so).
// Logs are opened on first use and appended to. A status-log line is
//   <UTC time stamp> <LEVEL> <code> <MNEMONIC> <module>: <text>
// for example "2024-03-01T12:00:00.123Z FATAL 106524689 VESK_ABNORMAL_EXIT vesk_abnormal_exit:
// ..."; LEVEL is SUCCESS, ACTION, MESSAGE, INFO, NOTICE, WARNING, ERROR or FATAL; a code
// without an entry shows "-" as mnemonic. Line breaks inside a text continue on lines
// indented by four blanks; other control characters are written as '?'. User-information
// messages are copied to the user log. The report log holds the free texts as given.
// Routine trace (PGS_SMF_Begin/End) writes "TRACE enter|leave <routine>" lines only when the
// environment variable PGS_SMF_TRACE is set to something other than "0".
#pragma once
#include "pgs_types.h"
#include "status_codes.h"

inline constexpr int PGS_SMF_MAX_MSG_SIZE = 480;       // one message line
inline constexpr int PGS_SMF_MAX_MSGBUF_SIZE = 481;    // a message buffer, with its NUL
inline constexpr int PGS_SMF_MAX_MNEMONIC_SIZE = 64;

// Status codes: status_codes.h (msg/toolkit.msgdef).

// Format text of a code from its seed's message file into msg (at most 480 characters).
// On failure msg receives a text naming the code and the status is returned.
pgs_status PGS_SMF_GetMsgByCode(pgs_status code, char msg[PGS_SMF_MAX_MSGBUF_SIZE]);
// Mnemonic of a code ("" and the lookup status when there is none); mnemonic holds 64 chars.
pgs_status PGS_SMF_GetMnemonicByCode(pgs_status code, char mnemonic[PGS_SMF_MAX_MNEMONIC_SIZE]);
// Writes the text (cut at 480 characters) for the code and module into the status log.
pgs_status PGS_SMF_SetDynamicMsg(pgs_status code, const char* text, const char* module);
// Writes a free text into the report log.
pgs_status PGS_SMF_GenerateStatusReport(const char* text);

int32_t PGS_SMF_TestStatusLevel(pgs_status code);   // code & 0x1E00
int32_t PGS_SMF_TestErrorLevel(pgs_status code);    // 1 for an error-level code
int32_t PGS_SMF_TestWarningLevel(pgs_status code);  // 1 for a warning-level code
int32_t PGS_SMF_TestFatalLevel(pgs_status code);    // 1 for a fatal-level code

// Routine trace: entry and exit lines in the status log (when PGS_SMF_TRACE is set).
pgs_status PGS_SMF_Begin(const char* routine);
pgs_status PGS_SMF_End(const char* routine);

// Our own extension (pgs_threads.h): lines held back on the calling thread. While a sink is set
// (not null), each PGS_SMF_SetDynamicMsg call of this thread goes to sink(ctx, code, text,
// module) instead of the logs; the holder makes the same call later, so that work shared out
// over threads logs its lines in the order one thread would have made them.
using pgs_smf_line_sink = void (*)(void* ctx, pgs_status code, const char* text, const char* module);
void pgs_smf_hold_lines(pgs_smf_line_sink sink, void* ctx);

// Test support: forget the open log files and the cached message files, so the next call
// opens them again (after a test changed PGS_PC_INFO_FILE or PGSMSG).
void pgs_smf_reset();
