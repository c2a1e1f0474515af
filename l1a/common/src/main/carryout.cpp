// Spacecraft carry-out file: header, data lines in time order, the spacecraft state of each
// line and the carry-out values of the line headers.
#include "carryout.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "eng_archive.h"
#include "file_lookup.h"
#include "geo_steps.h"
#include "l1a_records.h"
#include "level0.h"
#include "pge.h"
#include "pgs_pc.h"
#include "pgs_td.h"
#include "text_line.h"
#include "time_text.h"
#include "vesk_msg.h"

// Reads spacecraft values from a time-ordered text file and hands them to the scan whose time
// window they fall in. init_carryout opens the file and reads its header, which ties parameter
// identifiers to names, types and line-header fields. Each call of carryout then takes lines
// through a one-line look-ahead buffer, moves on to a continuation file when the first ends, and
// sets the line headers, the spacecraft state and the engineering archive. parse_buffer leaves the
// value text in this string for the conversions that follow. State is kept at file level, so
// init_carryout must come first and scans must follow in time order.
char converted_value_string[CARRYOUT_LINE_MAX + 1];

namespace {

constexpr const char* k_init = "init_carryout";
constexpr const char* k_scan = "carryout";

// Expected names and the line-header fields they feed.
const char* const vesk_mnemonics[] = {
    "VQZ_VP_COMPA",     "VQZ_VP_COMPB",     "VQZ_VP_COOLERA", "VQZ_VP_COOLERB", "VQZ_VP_INSTA",    "VQZ_VP_INSTB",
    "VQZ_VP_SCANHEADA", "VQZ_VP_SCANHEADB", "VQZ_VP_SPECA",   "VQZ_VP_SPECB",   "VQZ_VP_SPECASS4", "VQZ_VP_SPECBSS4",
};
constexpr int N_VESK = sizeof vesk_mnemonics / sizeof vesk_mnemonics[0];

// Pairs an expected header name with the float that its record feeds. The header reader copies the
// pointer into the record, so copy_values needs no further name search.
struct named_destination {
  const char* name;
  float* field;   // null: none
};
const named_destination amsu_mnemonics[] = {
    {"AS1_TP_A11RCVR1", &xheader_amsu.psv_a11_rcvr1_temp},
    {"AS1_TP_A11RCVR2", &xheader_amsu.psv_a11_rcvr2_temp},
    {"AS1_TP_A11SCNMTR", &xheader_amsu.psv_a11_scan_motor_temp},
    {"AS1_TP_A12SCNMTR", &xheader_amsu.psv_a12_scan_motor_temp},
    {"AS1_TP_A12RCVR1", &xheader_amsu.psv_a12_rcvr1_temp},
    {"AS1_TP_A12RCVR2", &xheader_amsu.psv_a12_rcvr2_temp},
    {"AS1_TP_A11WRMLD", &xheader_amsu.psv_a11_warm_load_temp},
    {"AS1_TP_A12WRMLD", &xheader_amsu.psv_a12_warm_load_temp},
    {"AS2_TP_A2MTR", &xheader_amsu.psv_a2_scan_motor_temp},
    {"AS2_TP_A2WRMLD", &xheader_amsu.psv_a2_warm_load_temp},
    {"AS2_TP_A2RCVR1", &xheader_amsu.psv_a2_rcvr1_temp},
    {"AS2_TP_A2RCVR2", &xheader_amsu.psv_a2_rcvr2_temp},
};
constexpr int N_AMSU = sizeof amsu_mnemonics / sizeof amsu_mnemonics[0];
// Listed so that it counts as an expected name although it feeds no field. copy_values skips it by
// name; a null destination under another name ends the run there.
constexpr const char* HSB_NO_DESTINATION = "HSB_IS_LOCOSC16";
const named_destination hsb_mnemonics[] = {
    {"HSB_VA_12VASEC", &xheader_hsb.psv_12vasec},
    {"HSB_VA_M12VASEC", &xheader_hsb.psv_m12vasec},
    {"HSB_VA_15VASEC", &xheader_hsb.psv_15vasec},
    {"HSB_VA_M15VASEC", &xheader_hsb.psv_m15vasec},
    {"HSB_VA_8VASEC", &xheader_hsb.psv_8vasec},
    {"HSB_VA_5VASEC", &xheader_hsb.psv_5vasec},
    {"HSB_VA_5VDSEC", &xheader_hsb.psv_5vdsec},
    {"HSB_VA_M5VASEC", &xheader_hsb.psv_m5vasec},
    {"HSB_VA_5VREFSEC", &xheader_hsb.psv_5vrefsec},
    {"HSB_TP_ICE", &xheader_hsb.psv_ice_temp},
    {"HSB_TP_MDE", &xheader_hsb.psv_mde_temp},
    {"HSB_TP_PEU", &xheader_hsb.psv_peu_temp},
    {"HSB_TP_PSU", &xheader_hsb.psv_psu_temp},
    {"HSB_TP_SCANMTR", &xheader_hsb.psv_scan_motor_temp},
    {"HSB_IA_SCANMTR", &xheader_hsb.psv_scan_motor_curr},
    {HSB_NO_DESTINATION, nullptr},
    {"HSB_IS_LOCOSC17", &xheader_hsb.psv_loc_osc_17_curr},
    {"HSB_IS_LOCOSC181920", &xheader_hsb.psv_loc_osc_181920_curr},
};
constexpr int N_HSB = sizeof hsb_mnemonics / sizeof hsb_mnemonics[0];

// Special records.
constexpr const char* FSC_STATE = "CTC_BS_FSCSTATE";
constexpr const char* NSC_STATE = "CTC_BS_NSCSTATE";
// The order must match transmitter_names, since transmitter_of casts the index found there to this
// type. TX_NONE is also the number of names.
enum transmitter_slot { TX_A_ON, TX_B_ON, MOD_A_ON, MOD_B_ON, TX_A_PWR, TX_B_PWR, TX_NONE };
const char* const transmitter_names[] = {"COM_BR_TXA",  "COM_BR_TXB",         "COM_BR_MODA",
                                         "COM_BR_MODB", "COM_PR_TXARFPWROUT", "COM_PR_TXBRFPWROUT"};

// Module state.
bool carryoutFileRequired = false;
bool carryoutFilePresent = false;
bool g_required_read = false;   // run parameter 1060 read again by the first carryout call
// Data lines carry offsets in seconds from this time. A continuation file brings its own value.
double first_parameter_TAI_time = 0.0;
int32_t num_header_recs = 0;
int32_t numVeskChannels = 0;
c_out_header_rec c_out_header[CARRYOUT_MAX_HEADERS];
int32_t vesk_mnemonics_found[N_VESK];
int32_t amsu_mnemonics_found[N_AMSU];
int32_t hsb_mnemonics_found[N_HSB];
// -1 means that no state has been read yet, or that the last state word was not recognised.
int32_t last_spacecraft_state = -1;
double last_spacecraft_state_time = 0.0;
bool end_of_c_out_file_1 = false;
bool end_of_c_out_file_2 = false;
FILE* g_fp = nullptr;
int32_t g_lid = CARRYOUT_LID;                  // identifier of the file being read
char g_file_name[VESK_FILE_NAME_SIZE] = "";    // its name, for messages
int32_t g_line_number = 0;                     // lines read from it
char c_out_buffer[CARRYOUT_LINE_MAX + 2];
// Full means that c_out_buffer holds a line not yet used. A line beyond the window of one scan
// waits here for the next call.
int32_t c_out_buffer_flag = CO_BUFFER_EMPTY;
bool LIA_E_END_BEFORE_GRANULE_START_message_printed = false;
bool g_stale_latch = false;                    // a stale-state message was logged
vesk_eng_element g_elements[CARRYOUT_MAX_HEADERS];

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Reads one line (without its line end) of at most CARRYOUT_LINE_MAX characters into buf.
// False at the end of the file. A longer line ends the run.
bool read_line(FILE* fp, char* buf) {
  size_t n = 0;
  const text_line_status st = text_line_read(fp, buf, CARRYOUT_LINE_MAX, text_line_long::refuse, &n);
  if (st == TEXT_LINE_END) return false;
  if (st == TEXT_LINE_TOO_LONG) {
    // The counter goes up only after a good read, so the line in trouble is one further on.
    vesk_msg(CO_LINE_TOO_LONG, k_init, g_file_name, g_line_number + 1, CARRYOUT_LINE_MAX);
    vesk_abnormal_exit();
  }
  if (st != TEXT_LINE_OK) {
    vesk_msg(CO_BAD_LINE, k_init, g_file_name, g_line_number + 1, text_line_problem(st));
    vesk_abnormal_exit();
  }
  if (n > 0 && buf[n - 1] == '\n') --n;
  while (n > 0 && buf[n - 1] == '\r') --n;
  buf[n] = 0;
  ++g_line_number;
  return true;
}

// Collects field text up to the next '|' from *pos, leaving blanks out (unless keep_blanks).
// False when the line ends first. The text is cut to out_size - 1 characters.
bool take_field(const char*& pos, char* out, size_t out_size, bool keep_blanks) {
  // Text beyond the size of out is dropped while the scan goes on to the bar, so a long field does
  // not shift the fields after it.
  size_t n = 0;
  for (; *pos && *pos != '|'; ++pos)
    if ((keep_blanks || !is_blank(*pos)) && n + 1 < out_size) out[n++] = *pos;
  out[n] = 0;
  // The last field needs its closing bar too: in "a|b" the first call gives a and the second
  // fails.
  if (*pos != '|') return false;
  ++pos;
  return true;
}

// The decimal number of a whole text (blanks around it allowed); false for anything else.
bool whole_integer(const char* text, long* value) {
  // "12 " passes, while "12a" and an empty text fail. strtol holds a number that is too large at
  // the end of its range, so the caller still has to check the range.
  char* end = nullptr;
  *value = std::strtol(text, &end, 10);
  if (end == text) return false;
  while (is_blank(*end)) ++end;
  return *end == 0;
}

// Opens nothing: it sets the identifier and name used in messages and restarts the line count.
void open_file_name(int32_t lid) {
  g_lid = lid;
  g_line_number = 0;
  vesk_file_name(static_cast<uint32_t>(lid), g_file_name);
}

// Works on the first two letters, so a name missing from the expected tables still gets a class.
// CTC_BS_NSCSTATE falls under CO_CLASS_OTHER here, although is_state_record accepts it.
int32_t class_of(const char* name) {
  if (std::strncmp(name, "AS", 2) == 0) return CO_CLASS_AMSU;
  if (std::strncmp(name, "VQ", 2) == 0) return CO_CLASS_VESK;
  if (std::strncmp(name, "HS", 2) == 0) return CO_CLASS_HSB;
  if (std::strcmp(name, FSC_STATE) == 0) return CO_CLASS_STATE;
  return CO_CLASS_OTHER;
}

bool is_state_record(const c_out_header_rec& r) {
  return std::strcmp(r.name, FSC_STATE) == 0 || std::strcmp(r.name, NSC_STATE) == 0;
}

// Gives TX_NONE when the name is not one of the transmitter names, which is the usual sign that
// the record is handled by its type instead.
transmitter_slot transmitter_of(const c_out_header_rec& r) {
  for (int k = 0; k < TX_NONE; ++k)
    if (std::strcmp(r.name, transmitter_names[k]) == 0) return static_cast<transmitter_slot>(k);
  return TX_NONE;
}

// What each header record is, by its name (set with the header): a spacecraft state record,
// and the line-header transmitter field it feeds.
bool g_state_record[CARRYOUT_MAX_HEADERS];
transmitter_slot g_transmitter[CARRYOUT_MAX_HEADERS];

// Adds one to the found count of a name that appears in an expected table.
void count_expected(const char* name, int32_t* found, const char* expected, int32_t* numbered) {
  // Compares one name with one expected name; the caller loops over the table. A repeated name is
  // logged but still added to *numbered, so that total counts matching records, not distinct
  // names.
  if (std::strcmp(name, expected) != 0) return;
  ++*found;
  if (*found > 1 && print_Level1A >= 2) vesk_msg(CO_DUPLICATE_NAME, k_init, name, g_file_name);
  if (numbered) ++*numbered;
}

void read_required_parameter() { carryoutFileRequired = pge_config_int(CARRYOUT_PARAM_REQUIRED) != 0; }

void close_file() {
  if (g_fp) PGS_IO_Gen_Close(g_fp);
  g_fp = nullptr;
}

// A TAI93 time as the programs' UTC text (the number itself when it cannot be converted).
const char* utc_text(double tai, char* buf) {
  if (TAI_to_UTC(tai, buf) != 0) std::snprintf(buf, TIME_TEXT_SIZE, "TAI93 %.3f", tai);
  return buf;
}

// Reads the next data line into the look-ahead buffer, switching to the continuation file
// when the first one ends. False when no line is left.
bool fill_buffer() {
  if (!end_of_c_out_file_1) {
    if (g_fp && read_line(g_fp, c_out_buffer)) return true;
    // Set before the continuation file is tried, so the switch happens once however the opening
    // ends.
    end_of_c_out_file_1 = true;
    close_file();
    open_file_name(CARRYOUT_LID_CONTINUATION);
    // A continuation file that cannot be opened leaves g_fp null, and the code below then reports
    // the end of the data. One that opens has its own header, which replaces the record table and
    // the base time before its first data line is read.
    if (PGS_IO_Gen_Open(CARRYOUT_LID_CONTINUATION, PGSd_IO_Gen_Read, &g_fp, 1) != 0) g_fp = nullptr;
    else init_carryout_headers(g_fp, CARRYOUT_LID_CONTINUATION);
  }
  if (!end_of_c_out_file_2 && g_fp && read_line(g_fp, c_out_buffer)) return true;
  end_of_c_out_file_2 = true;
  close_file();
  return false;
}

// Value of a state or transmitter record from the value text.
double word_value(const c_out_header_rec& r, bool transmitter) {
  // Types other than S hold numbers. For type S the word tables give a small integer, or -1 for an
  // unknown word.
  if (r.type != 'S') return carryout_number(converted_value_string);
  const int32_t v =
      transmitter ? carryout_transmitter_word(converted_value_string) : carryout_state_word(converted_value_string);
  if (v < 0 && print_Level1A >= 1) vesk_msg(CO_BAD_WORD, k_scan, converted_value_string, r.name);
  return v;
}

void set_line_state(int32_t instrument, uint8_t state) {
  const int8_t s = static_cast<int8_t>(state);
  switch (instrument) {
    case 0: header_data_amsu.spacecraft_state = s; break;
    case 2: header_data_hsb.spacecraft_state = s; break;
    // Infrared and visible lines share a scan, so both headers get the same state.
    default:
      header_data_vesk.spacecraft_state = s;
      header_data_vis.spacecraft_state = s;
      break;
  }
}

void store_transmitter(scanline_header& h, transmitter_slot slot, double value) {
  // Keeps the low eight bits as a signed byte: 200 becomes -56 and 300 becomes 44.
  const auto low8 = [](double v) { return static_cast<int8_t>(static_cast<int32_t>(std::trunc(v)) & 0xFF); };
  // Rejects a NaN and values whose cast to 32 bits would be undefined. The field then keeps what
  // it held, which is the fill value set at the start of the scan unless an earlier line changed
  // it.
  if (!(std::fabs(value) < 2147483648.0)) return;
  switch (slot) {
    case TX_A_ON: h.spacecraft_xmtr_a_on = low8(value); break;
    case TX_B_ON: h.spacecraft_xmtr_b_on = low8(value); break;
    case MOD_A_ON: h.spacecraft_modulator_a_on = low8(value); break;
    case MOD_B_ON: h.spacecraft_modulator_b_on = low8(value); break;
    case TX_A_PWR: h.spacecraft_xmtr_a_pwr = carryout_power_byte(value); break;
    case TX_B_PWR: h.spacecraft_xmtr_b_pwr = carryout_power_byte(value); break;
    default: break;
  }
}

// Every present record of the scan becomes erroneous.
void mark_scan_erroneous(int32_t instrument, int32_t scan_index, int32_t scanset_index) {
  // Missing records stay missing, so a record without data is not turned into one with bad data.
  const auto bad = [](int32_t& s) {
    if (s != STATE_MISSING) s = STATE_ERRONEOUS;
  };
  switch (instrument) {
    case 0:
      bad(xheader_amsu.state1);
      bad(xheader_amsu.state2);
      break;
    case 2: bad(xheader_hsb.state); break;
    default:
      for (int n = 0; n < VESK_FOOTPRINTS; ++n) {
        bad(footprint_data_vesk[n].geo.state);
        bad(footprint_data_vis[n].geo.state);
      }
      // The calibration arrays are indexed by scan and scan set, so both indices are checked
      // first; the footprints above need neither.
      if (scan_index >= 0 && scan_index < SCANS_PER_SCANSET && scanset_index >= 0 && scanset_index < CAL_SCANSET_SLOTS)
        for (int k = 0; k < VESK_CAL_FOOTPRINTS; ++k) {
          bad(calib_footprint_data_vesk[k][scan_index][scanset_index].state);
          bad(calib_footprint_data_vis[k][scan_index][scanset_index].state);
        }
      break;
  }
}

// The infrared spacecraft values of the scan set go to the engineering summary.
void archive_vesk_values(double scan_start) {
  int32_t count = 0;
  for (int32_t i = 0; i < num_header_recs; ++i) {
    const c_out_header_rec& r = c_out_header[i];
    if (r.cls != CO_CLASS_VESK) continue;
    // The class comes from the prefix VQ but numVeskChannels from the full expected names. With 12
    // expected names and one more VQ name in the header, the 13th element ends the run here.
    if (count >= numVeskChannels) {
      vesk_msg(CO_TOO_MANY_ELEMENTS, k_scan, count + 1, numVeskChannels);
      vesk_abnormal_exit();
    }
    vesk_eng_element& e = g_elements[count++];
    e = {};
    // The element name leaves out the first CARRYOUT_VESK_PREFIX characters. A name no longer than
    // that stays empty from the reset above.
    const size_t len = std::strlen(r.name);
    if (len > static_cast<size_t>(CARRYOUT_VESK_PREFIX))
      std::snprintf(e.name, sizeof e.name, "%s", r.name + CARRYOUT_VESK_PREFIX);
    e.type = ENG_FLOAT32;
    e.value.f32 = r.value;
  }
  // With no infrared records in the header, neither a position is computed nor a packet written.
  if (count == 0) return;
  double lat = 0.0, lon = 0.0;
  const pgs_status st = getSubSatPt(scan_start, &lat, &lon);
  if (st != 0) {
    if (st != GEO_NO_EPHEMERIS_FILES && st != GEO_NO_ATTITUDE_FILES && print_Level1A >= 1)
      vesk_msg(ENG_NO_SUBSAT, k_scan, scan_start, st);
    // No valid point: the values are archived without a position.
    lat = lon = ENG_NO_POSITION;
  }
  archive_vesk_eng_packet(CARRYOUT_ARCHIVE_APID, 0, count, g_elements, lat, lon, scan_start);
}

// The current values of the group's records into their line-header fields.
void copy_values(int32_t instrument) {
  // Called for instruments 0 and 2 only; the infrared values go to archive_vesk_values instead.
  const int32_t cls = instrument == 0 ? CO_CLASS_AMSU : CO_CLASS_HSB;
  for (int32_t i = 0; i < num_header_recs; ++i) {
    const c_out_header_rec& r = c_out_header[i];
    // The name without a destination has to be passed over before the null test below, which would
    // end the run.
    if (r.cls != cls || std::strcmp(r.name, HSB_NO_DESTINATION) == 0) continue;
    // Reached by a record whose prefix matches the class but whose name is not in the instrument's
    // table.
    if (!r.destination) {
      vesk_msg(CO_NO_DESTINATION, k_scan, i, r.name);
      vesk_abnormal_exit();
    }
    *r.destination = r.value;
  }
}

}  // namespace

// The position in the list is the state number: SCI gives 2. The whole word must match in upper
// case; blanks were already removed when the field was read.
int32_t carryout_state_word(const char* text) {
  static const char* const words[] = {"LNCH", "STBY", "SCI", "SAFE", "SRVL", "UNDF"};
  for (int32_t k = 0; k < 6; ++k)
    if (std::strcmp(text, words[k]) == 0) return k;
  return -1;
}

int32_t carryout_transmitter_word(const char* text) {
  if (std::strcmp(text, "OFF") == 0) return 0;
  if (std::strcmp(text, "ON") == 0) return 1;
  return -1;
}

// Plain decimals such as -12.5 take the direct path. Other forms, for example 1e3 or +4, go to
// strtod, which reads as much as it can: 12abc gives 12, and a text without a number gives 0.
double carryout_number(const char* text) {
  // A plain decimal: an optional minus, digits with an optional fraction, nothing after.
  const char* p = text;
  if (*p == '-') ++p;
  bool digits = false;
  for (; *p >= '0' && *p <= '9'; ++p) digits = true;
  if (*p == '.')
    for (++p; *p >= '0' && *p <= '9'; ++p) digits = true;
  // p stands at the end of the text here, so from_chars is given exactly the characters just
  // checked, and at least one of them is a digit.
  if (digits && *p == '\0') {
    // Correctly rounded like strtod; a value out of range goes to strtod, which says what it
    // gives then.
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(text, p, v);
    if (r.ec == std::errc{} && r.ptr == p) return v;
  }
  return std::strtod(text, nullptr);
}

// Truncates and keeps the low eight bits as a signed value: 200.7 becomes 200, then -56.0. A NaN
// or a value of 2147483648 or more in size gives the fill value.
float carryout_power_byte(double value) {
  if (!(std::fabs(value) < 2147483648.0)) return L1A_FILL_FLOAT;
  return static_cast<float>(static_cast<int8_t>(static_cast<int32_t>(std::trunc(value)) & 0xFF));
}

bool carryout_first_time_text(const char* line, char iso[28]) {
  // "YYYY-DDD HH:MM:SS.sss": the blank before the hour may be missing.
  char t[32] = {0};
  const size_t len = strnlen(line, CARRYOUT_LINE_MAX);
  // The form without the blank has 20 characters and the full form 21. Anything after the 21st
  // does not take part.
  if (len < 20) return false;
  std::memcpy(t, line, len < 21 ? len : 21);
  // Opens a place for the missing blank: in "2001-06006:00:00.000" the hour moves from position 8
  // to 9, and position 8 becomes the T below.
  if (t[8] != ' ') {
    std::memmove(t + 9, t + 8, 13);
    t[22] = 0;
  }
  t[8] = 'T';
  // The date and time must be digits where the form has them.
  static const char form[] = "dddd-dddTdd:dd:dd.ddd";
  for (int i = 0; i < 21; ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(t[i])) != 0;
    if (form[i] == 'd' ? !digit : t[i] != form[i]) return false;
  }
  // atoi stops at the hyphen after the year, and for the day at the T just written.
  const int year = std::atoi(t);
  int day = std::atoi(t + 5);
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int lengths[12] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // This range check also ends the month loop below: a day number beyond the year's length would
  // run past the 12 entries. Day 60 leaves 29 after January, which is 29 February in a leap year
  // and 1 March otherwise.
  if (day < 1 || day > (leap ? 366 : 365)) return false;
  int month = 0;
  while (day > lengths[month]) day -= lengths[month++];
  char text[64];
  // Three zeros extend the milliseconds to microseconds. The text is 27 characters long, as in
  // 2001-03-01T06:00:00.000000Z, and fills iso with its terminator.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%.12s000Z", year, month + 1, day, t + 9);
  std::memcpy(iso, text, 27);
  iso[27] = 0;
  return true;
}

double convert_first_parameter_time(const char* text) {
  char iso[28];
  double tai = 0.0;
  if (!carryout_first_time_text(text, iso)) {
    vesk_msg(CO_BAD_TIME, k_init, text, g_file_name);
    vesk_abnormal_exit();
  }
  // The conversion takes the ISO form, so the text from the file has to be rebuilt first. A
  // failure at either step ends the run, because the times of the data lines depend on this value.
  const pgs_status st = PGS_TD_UTCtoTAI(iso, &tai);
  // A time beyond the leap-second table's expiry converts with a warning; that is a time.
  if (st != 0 && st != PGSTD_W_PRED_LEAPS) {
    vesk_msg(CO_BAD_TIME, k_init, iso, g_file_name);
    vesk_abnormal_exit();
  }
  return tai;
}

// Used for the first file and again for the continuation file, in the middle of a scan. It
// restarts the line count and the found counts, so the messages about missing names refer to the
// file being read.
void init_carryout_headers(FILE* fp, int32_t lid) {
  open_file_name(lid);
  std::memset(vesk_mnemonics_found, 0, sizeof vesk_mnemonics_found);
  std::memset(amsu_mnemonics_found, 0, sizeof amsu_mnemonics_found);
  std::memset(hsb_mnemonics_found, 0, sizeof hsb_mnemonics_found);
  char line[CARRYOUT_LINE_MAX + 2];
  const auto need_line = [&] {
    if (!read_line(fp, line)) {
      vesk_msg(CO_HEADER_EOF, k_init, g_file_name, g_line_number + 1);
      vesk_abnormal_exit();
    }
  };
  // 1. First-parameter time.
  need_line();
  // From here on, offsets count from the time of this file.
  first_parameter_TAI_time = convert_first_parameter_time(line);
  // 2. Number of header records.
  need_line();
  long n = 0;
  // The line must hold the number and nothing else. The upper limit protects c_out_header and the
  // arrays that run parallel to it.
  if (!whole_integer(line, &n) || n < 0 || n > CARRYOUT_MAX_HEADERS) {
    vesk_msg(CO_BAD_HEADER_COUNT, k_init, g_file_name, line, CARRYOUT_MAX_HEADERS);
    vesk_abnormal_exit();
  }
  // The current values of the scan carry over to the records of the same name (the
  // continuation file's header replaces the table in the middle of a scan).
  struct kept_value {
    char name[CARRYOUT_NAME_MAX + 1];
    float value;
  };
  static kept_value kept[CARRYOUT_MAX_HEADERS];
  // The old count is saved and the old values copied out before the loop below overwrites the
  // records in place. After init_carryout the count is 0, so nothing is carried into a first file.
  const int32_t num_kept = num_header_recs;
  for (int32_t i = 0; i < num_kept; ++i) {
    std::memcpy(kept[i].name, c_out_header[i].name, sizeof kept[i].name);
    kept[i].value = c_out_header[i].value;
  }
  num_header_recs = static_cast<int32_t>(n);
  numVeskChannels = 0;
  // 3. The header records.
  for (int32_t i = 0; i < num_header_recs; ++i) {
    need_line();
    c_out_header_rec& r = c_out_header[i];
    r = {};
    const char* pos = line;
    char field[CARRYOUT_LINE_MAX + 1];
    for (int k = 0; k < 4; ++k) {
      if (!take_field(pos, field, sizeof field, false)) {
        // Adding k relies on the four message codes being consecutive, in field order.
        vesk_msg(CO_HEADER_FIELD1 + k, k_init, g_file_name, g_line_number, k + 1, line);
        vesk_abnormal_exit();
      }
      switch (k) {
        case 0:
          if (std::strlen(field) > static_cast<size_t>(CARRYOUT_NAME_MAX)) {
            vesk_msg(CO_NAME_TOO_LONG, k_init, g_file_name, g_line_number, field, CARRYOUT_NAME_MAX);
            vesk_abnormal_exit();
          }
          std::snprintf(r.name, sizeof r.name, "%s", field);
          break;
        case 1: r.field2 = static_cast<int32_t>(std::strtol(field, nullptr, 10)); break;
        case 2: r.param_id = static_cast<int32_t>(std::strtol(field, nullptr, 10)); break;
        // One letter decides the type, and an empty field gives a blank. Any type other than S is
        // later read as a number.
        default: r.type = field[0] ? field[0] : ' '; break;
      }
    }
    r.value = L1A_FILL_FLOAT;
    // Matched by name because a record may have another index in the new header. If a name
    // occurred twice, the first one supplies the value.
    for (int32_t j = 0; j < num_kept; ++j)
      if (std::strcmp(kept[j].name, r.name) == 0) {
        r.value = kept[j].value;
        break;
      }
    r.cls = class_of(r.name);
    // These two arrays run parallel to c_out_header and must be set again whenever a header is
    // read; carryout looks them up by record index.
    g_state_record[i] = is_state_record(r);
    g_transmitter[i] = transmitter_of(r);
    r.destination = nullptr;
    // Only the infrared names pass a counter, which sets the limit that archive_vesk_values
    // checks.
    for (int k = 0; k < N_VESK; ++k) count_expected(r.name, &vesk_mnemonics_found[k], vesk_mnemonics[k], &numVeskChannels);
    for (int k = 0; k < N_AMSU; ++k) {
      count_expected(r.name, &amsu_mnemonics_found[k], amsu_mnemonics[k].name, nullptr);
      if (std::strcmp(r.name, amsu_mnemonics[k].name) == 0) r.destination = amsu_mnemonics[k].field;
    }
    for (int k = 0; k < N_HSB; ++k) {
      count_expected(r.name, &hsb_mnemonics_found[k], hsb_mnemonics[k].name, nullptr);
      if (std::strcmp(r.name, hsb_mnemonics[k].name) == 0) r.destination = hsb_mnemonics[k].field;
    }
  }
  // 4. Expected names that the header lacks.
  if (print_Level1A >= 2) {
    for (int k = 0; k < N_VESK; ++k)
      if (!vesk_mnemonics_found[k]) vesk_msg(CO_NAME_NOT_FOUND, k_init, vesk_mnemonics[k], g_file_name);
    for (int k = 0; k < N_AMSU; ++k)
      if (!amsu_mnemonics_found[k]) vesk_msg(CO_NAME_NOT_FOUND, k_init, amsu_mnemonics[k].name, g_file_name);
    for (int k = 0; k < N_HSB; ++k)
      if (!hsb_mnemonics_found[k]) vesk_msg(CO_NAME_NOT_FOUND, k_init, hsb_mnemonics[k].name, g_file_name);
  }
}

// Splits a line into offset, second field, identifier, a fourth field that is not used, and the
// value, which goes to converted_value_string. The line itself is not changed, so one held back
// for a later scan can be parsed again.
void parse_buffer(const char* line, double* time_offset, int32_t* field2, int32_t* param_id) {
  const char* pos = line;
  char field[CARRYOUT_LINE_MAX + 1];
  for (int k = 0; k < 5; ++k) {
    const bool ok = k == 4 ? take_field(pos, converted_value_string, sizeof converted_value_string, false)
                           : take_field(pos, field, sizeof field, k == 3);
    if (!ok) {
      // The message codes of the five fields must be consecutive too.
      vesk_msg(CO_DATA_FIELD1 + k, k_scan, g_file_name, g_line_number, k + 1, line);
      vesk_abnormal_exit();
    }
    switch (k) {
      case 0: *time_offset = carryout_number(field); break;
      case 1: *field2 = static_cast<int32_t>(std::strtol(field, nullptr, 10)); break;
      case 2: *param_id = static_cast<int32_t>(std::strtol(field, nullptr, 10)); break;
      default: break;
    }
  }
}

// Brings the module back to its start state, so it can be called again for another granule. A file
// that cannot be opened does not end the run: carryout then works without one. A damaged header
// does end it.
void init_carryout(double granule_stop) {
  // 1. Start state.
  close_file();
  carryoutFilePresent = false;
  g_required_read = false;
  first_parameter_TAI_time = 0.0;
  num_header_recs = 0;
  numVeskChannels = 0;
  std::memset(vesk_mnemonics_found, 0, sizeof vesk_mnemonics_found);
  std::memset(amsu_mnemonics_found, 0, sizeof amsu_mnemonics_found);
  std::memset(hsb_mnemonics_found, 0, sizeof hsb_mnemonics_found);
  last_spacecraft_state = -1;
  last_spacecraft_state_time = 0.0;
  end_of_c_out_file_1 = end_of_c_out_file_2 = false;
  c_out_buffer_flag = CO_BUFFER_EMPTY;
  LIA_E_END_BEFORE_GRANULE_START_message_printed = false;
  g_stale_latch = false;
  g_file_name[0] = 0;

  // 2. Required?
  read_required_parameter();

  // 3. The file.
  open_file_name(CARRYOUT_LID);
  if (PGS_IO_Gen_Open(CARRYOUT_LID, PGSd_IO_Gen_Read, &g_fp, 1) != 0) {
    g_fp = nullptr;
    if (carryoutFileRequired) {
      if (print_Level1A >= 1) vesk_msg(CO_NOT_LISTED_REQUIRED, k_init, CARRYOUT_LID);
    } else if (print_Level1A >= 2) {
      vesk_msg(CO_NOT_LISTED_OPTIONAL, k_init, CARRYOUT_LID);
    }
    // carryoutFilePresent is still false here, which makes carryout write fill values and an
    // undetermined state.
    return;
  }
  if (print_Level1A > 2) vesk_msg(CO_OPENED, k_init, CARRYOUT_LID, g_file_name);

  // 4. Header.
  init_carryout_headers(g_fp, CARRYOUT_LID);
  // Set after the header has been read, since carryout takes this flag to mean that the records
  // and the base time are valid.
  carryoutFilePresent = true;

  // 5. A file that begins after the granule holds nothing for it: it counts as absent.
  if (first_parameter_TAI_time > granule_stop) {
    read_required_parameter();
    char a[TIME_TEXT_SIZE], b[TIME_TEXT_SIZE];
    vesk_msg(CO_AFTER_GRANULE, k_init, g_file_name, utc_text(first_parameter_TAI_time, a),
             utc_text(granule_stop, b));
    // A file that begins exactly at granule_stop is kept. The header records of a dropped file
    // stay in the table, but carryoutFilePresent keeps carryout from reading its lines or copying
    // its values.
    close_file();
    carryoutFilePresent = false;
  }
}

// Handles one scan: resets the current values, takes the lines of its window, sets the spacecraft
// state, marks the scan if the file is required, and hands on the values. Instrument 0 is AMSU, 2
// is HSB, and others are treated as infrared. Used lines are gone, so scan_start must not go back
// between calls.
void carryout(int32_t instrument, double scan_start, int32_t scan_index, int32_t scanset_index) {
  // 1. Run parameter 1060 (same rules as at start-up).
  if (!g_required_read) {
    read_required_parameter();
    g_required_read = true;
  }
  // An AMSU line covers a whole scan set, so its window is the longer one.
  const double window_end = scan_start + (instrument == 0 ? L1A_SCANSET_SECONDS : L1A_SCAN_SECONDS);

  // 2. Reset: infrared values live through the scan set.
  for (int32_t i = 0; i < num_header_recs; ++i) {
    c_out_header_rec& r = c_out_header[i];
    // An infrared value read in an earlier scan of the set survives until the last scan, where it
    // is archived. Scan 0 clears it.
    if (r.cls == CO_CLASS_VESK && scan_index > 0) continue;
    r.value = L1A_FILL_FLOAT;
  }
  // Infrared scans get no transmitter fields here: line stays null, and both the reset and the
  // store below are left out.
  scanline_header* line = instrument == 0 ? &header_data_amsu : instrument == 2 ? &header_data_hsb : nullptr;
  if (line) {
    line->spacecraft_xmtr_a_pwr = line->spacecraft_xmtr_b_pwr = L1A_FILL_FLOAT;
    line->spacecraft_xmtr_a_on = line->spacecraft_xmtr_b_on = -1;
    line->spacecraft_modulator_a_on = line->spacecraft_modulator_b_on = -1;
  }

  // 3. The lines of the window.
  if (carryoutFilePresent) {
    bool used = false;
    for (;;) {
      if (end_of_c_out_file_2) {
        // Logged once per init_carryout, and only if this scan found no line before the files
        // ended.
        if (!used && !LIA_E_END_BEFORE_GRANULE_START_message_printed) {
          if (print_Level1A >= 1) vesk_msg(CO_END_BEFORE_GRANULE, k_scan, granule_number, scanset_index + 1, scan_index + 1);
          LIA_E_END_BEFORE_GRANULE_START_message_printed = true;
        }
        break;
      }
      if (c_out_buffer_flag == CO_BUFFER_EMPTY) {
        // A false return has set end_of_c_out_file_2, so the next pass leaves the loop by the test
        // above. A true return may have replaced the header table, which is why the record is
        // looked up afterwards.
        if (!fill_buffer()) continue;   // the files are exhausted: logged above
        c_out_buffer_flag = CO_BUFFER_FULL;
      }
      double offset = 0.0;
      int32_t field2 = 0, id = 0;
      parse_buffer(c_out_buffer, &offset, &field2, &id);
      c_out_header_rec* r = nullptr;
      // The first record with the identifier wins.
      for (int32_t i = 0; i < num_header_recs && !r; ++i)
        if (c_out_header[i].param_id == id) r = &c_out_header[i];
      // The line must be released before going on; otherwise the same line would be met again
      // without end.
      if (!r) {
        if (print_Level1A >= 1) vesk_msg(CO_UNLISTED_ID, k_scan, id, g_file_name, g_line_number);
        c_out_buffer_flag = CO_BUFFER_EMPTY;
        continue;
      }
      const double t = first_parameter_TAI_time + offset;
      const bool state_record = g_state_record[r - c_out_header];
      const transmitter_slot tx = g_transmitter[r - c_out_header];
      double state_value = 0.0;
      // Done ahead of the window tests so that a state line older than the scan still sets the
      // current state. State changes are rare events, and the last one holds until it is too old.
      if (state_record) {
        state_value = word_value(*r, false);
        last_spacecraft_state_time = t;
        // Rounded down after the small guard, so that the -1 of an unrecognised word stays -1
        // (truncation would make it 0, the launch state).
        last_spacecraft_state = std::fabs(state_value) < 2147483647.0
                                    ? static_cast<int32_t>(std::floor(state_value + 0.001))
                                    : -1;
      }
      // The window includes scan_start but not window_end, so a line on the border belongs to the
      // later scan. The buffer stays full, and the next call parses the same line again.
      if (t >= window_end) break;   // kept for a later scan
      if (t >= scan_start) {
        double v = 0.0;
        if (state_record) {
          v = state_value;
        } else if (tx != TX_NONE) {
          v = word_value(*r, true);
          if (line) store_transmitter(*line, tx, v);
        } else if (r->type == 'S') {
          // A state word of a record that has no word table.
          if (print_Level1A >= 1) vesk_msg(CO_BAD_WORD, k_scan, converted_value_string, r->name);
          v = L1A_FILL_DOUBLE;
        } else {
          v = carryout_number(converted_value_string);
        }
        // When several lines of the window carry the same identifier, the last one stays.
        r->value = static_cast<float>(v);
        used = true;
      }
      // Lines older than scan_start reach this point too: they are used up without setting a
      // value.
      c_out_buffer_flag = CO_BUFFER_EMPTY;
    }

    // 4. The spacecraft state of the line.
    char a[TIME_TEXT_SIZE], b[TIME_TEXT_SIZE], c[TIME_TEXT_SIZE];
    // Before a state line is read the stored time is 0.0, so its age is the whole of scan_start,
    // which for any recent TAI93 time is very large and leads to the undetermined state.
    if (scan_start - last_spacecraft_state_time > CARRYOUT_STATE_MAX_AGE) {
      set_line_state(instrument, CO_STATE_UNDETERMINED);
      // The latch limits the log to one message when the state goes stale and one when it becomes
      // fresh again.
      if (!g_stale_latch) {
        g_stale_latch = true;
        if (print_Level1A >= 1) {
          // Tells a real time from the start value 0.0, to choose between an old state and one
          // never received.
          if (last_spacecraft_state_time > 10.0)
            vesk_msg(CO_STATE_STALE, k_scan, scan_start - last_spacecraft_state_time,
                     utc_text(last_spacecraft_state_time, a), utc_text(scan_start, b),
                     utc_text(first_parameter_TAI_time, c));
          else
            vesk_msg(CO_STATE_NEVER, k_scan, utc_text(scan_start, a),
                     utc_text(first_parameter_TAI_time, b));
        }
      }
    } else {
      // An unrecognised state of -1 is masked to 255 and stored as -1 in the signed header field.
      set_line_state(instrument, static_cast<uint8_t>(last_spacecraft_state & 0xFF));
      if (g_stale_latch) {
        g_stale_latch = false;
        if (print_Level1A >= 1)
          vesk_msg(CO_STATE_FRESH, k_scan, last_spacecraft_state, utc_text(last_spacecraft_state_time, a));
      }
    }
  }

  // 5. A required file: without it, or outside the science state, the scan is erroneous.
  if (carryoutFileRequired) {
    // This comes after the lines of the window were read, so a change into or out of the science
    // state within this scan already counts.
    bool bad = false;
    if (!carryoutFilePresent) {
      bad = true;
      if (print_Level1A >= 1) vesk_msg(CO_REQUIRED_ABSENT, k_scan, scanset_index + 1, scan_index + 1);
    } else if (last_spacecraft_state != CO_STATE_SCIENCE) {
      bad = true;
      if (print_Level1A >= 2)
        vesk_msg(CO_NOT_SCIENCE, k_scan, scanset_index + 1, scan_index + 1, last_spacecraft_state);
    }
    // Acts on the states the records hold at this moment; those marked missing are left alone.
    if (bad) mark_scan_erroneous(instrument, scan_index, scanset_index);
  }

  if (carryoutFilePresent) {
    // 6. The values.
    if (instrument == 0 || instrument == 2)
      copy_values(instrument);
    else if (scan_index == SCANS_PER_SCANSET - 1)
      archive_vesk_values(scan_start);
  } else {
    // 7. No file.
    set_line_state(instrument, CO_STATE_UNDETERMINED);
    // Goes through the name tables, not the header records, because without a file the record
    // table may be empty. The AMSU table has a field for each name; the HSB table has one null,
    // hence the test there.
    if (instrument == 0)
      for (const named_destination& d : amsu_mnemonics) *d.field = L1A_FILL_FLOAT;
    if (instrument == 2)
      for (const named_destination& d : hsb_mnemonics)
        if (d.field) *d.field = L1A_FILL_FLOAT;
  }
}

int32_t carryout_header_count() { return num_header_recs; }
// Gives null for an index outside the header. The pointer leads into the module's table, whose
// contents change when a continuation header is read.
const c_out_header_rec* carryout_header(int32_t index) {
  return index >= 0 && index < num_header_recs ? &c_out_header[index] : nullptr;
}
bool carryout_file_present() { return carryoutFilePresent; }
bool carryout_file_required() { return carryoutFileRequired; }
double carryout_first_parameter_time() { return first_parameter_TAI_time; }
int32_t carryout_vesk_channels() { return numVeskChannels; }
// Stays at -1 until a state record has been read, and returns to -1 after an unrecognised word.
int32_t carryout_last_state() { return last_spacecraft_state; }
double carryout_last_state_time() { return last_spacecraft_state_time; }
