// Level-2 profile files: opening, header and records.
#include "l2_profile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "file_unit_time.h"
#include "fortran_io.h"
#include "pgs_io_unit.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

using fortio::io_stat;
using fortio::item;
using fortio::text;

// Record layouts of the versions that are read.
enum class layout { NONE, V1C, V1D, V2A, V2B, V2C };

// Compares exactly five bytes, so v needs no terminator. L2P1C and L2V1C share one layout. A
// version outside the table gives NONE, and that includes some that header_version_ok() accepts:
// L2V2D passes the header test by its first four characters, yet readl2() and read_l2() refuse its
// records.
layout layout_of(const char v[5]) {
  struct entry {
    const char* version;
    layout lay;
  };
  static const entry table[] = {{"L2P1C", layout::V1C}, {"L2V1C", layout::V1C}, {"L2V1D", layout::V1D},
                                {"L2V2A", layout::V2A}, {"L2V2B", layout::V2B}, {"L2V2C", layout::V2C}};
  for (const entry& e : table)
    if (std::memcmp(v, e.version, 5) == 0) return e.lay;
  return layout::NONE;
}

// Versions whose header is read: the first three and any beginning "L2V2".
bool header_version_ok(const char v[5]) {
  return std::memcmp(v, "L2P1C", 5) == 0 || std::memcmp(v, "L2V1C", 5) == 0 || std::memcmp(v, "L2V1D", 5) == 0 ||
         std::memcmp(v, "L2V2", 4) == 0;
}

// Only changes the wording of the message in open_l2(), where these versions are named and other
// refused ones appear as UNKNOWN. The status is the same for both.
bool superseded(const char v[5]) {
  return std::memcmp(v, "L2V1B", 5) == 0 || std::memcmp(v, "L2V1A", 5) == 0 || std::memcmp(v, "L2V01", 5) == 0;
}

// The five characters carry no terminator, so the length is given. NULs become blanks because
// callers pass the result on through c_str(), which would otherwise be cut at the first NUL.
std::string version_text(const char v[5]) {
  std::string s(v, 5);
  std::replace(s.begin(), s.end(), '\0', ' ');
  return s;
}

// The file name of a control record: up to its first NUL, trailing blanks dropped.
std::string name_text(const char* name, size_t size) {
  // strnlen() keeps the scan inside the field when the name fills it completely and has no NUL.
  std::string s(name, strnlen(name, size));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The end of the file stays separate from failure so that a caller can stop its reading loop on
// it. Every other reader status becomes L2IO_FAILED.
int32_t status_of(io_stat s) { return s == fortio::IO_OK ? L2IO_OK : s == fortio::IO_END ? L2IO_END : L2IO_FAILED; }

// A count of the file checked against the room for it; false (logged) when it is above.
bool count_fits(const char* module, const char* what, int32_t value, int32_t limit) {
  // Tests the upper bound only. A count of zero or below passes, and the loops that run up to it
  // then do nothing.
  if (value <= limit) return true;
  vesk_msgf(L2IO_BAD_COUNT, module, what, i2s(value), i2s(limit));
  return false;
}

// Form 0 selects formatted reading and any other value unformatted; the same test picks the text
// or binary reader everywhere else, so the two must agree. The open itself goes by lid, and name
// is used only for the kovni_open() call.
int32_t open_profile_unit(const int32_t& lid, const int32_t& form, const char access[3], const std::string& name,
                          int32_t* unit) {
  if (std::memcmp(access, "pgs", 3) != 0) kovni_open(name.c_str(), "r");
  const int32_t mode = form != 0 ? PGSd_IO_Gen_RSeqUnf : PGSd_IO_Gen_RSeqFrm;
  const int32_t recl = 0, version = 1;
  return pgs_io_gen_openf_(&lid, &mode, &recl, unit, &version);
}

}  // namespace

// Widens short years in two steps, the second working on the result of the first: 97 gives 1997,
// while 5 gives 1905 and then 2005. Results run from 1950 upward, so 50 means 1950 and 49 means
// 2049. A full year of 1950 or later is unchanged.
int32_t yearfix(const int32_t& year) {
  int32_t y = year;
  if (y < 1900) y += 1900;
  if (y < 1950) y += 100;
  return y;
}

// ------------------------------------------------------------------------------------------
// Opening and header.

int32_t openl2(const int32_t& verbosity, int32_t& unit, const char* name, const int32_t& form,
               const char status_word[3], const char access[3], const int32_t& lid, level2_header& header) {
  const char* M = "openl2()";
  (void)status_word;   // files are only read ("old")
  if (verbosity > 1) vesk_msgf(L2IO_INFO, M, "Open the data set", name);
  // From here on a failure returns with the unit still open. open_l2() closes it, and a direct
  // caller has to do the same.
  if (open_profile_unit(lid, form, access, name, &unit) != 0) return L2IO_FAILED;
  if (verbosity > 2) vesk_msgf(L2IO_INFO, M, "reading header record for", name);

  char version[5];
  std::memset(version, ' ', sizeof version);
  level2_header& h = header;
  io_stat s;
  if (form == 0) {
    fortio::text_reader& in = fortio::text_unit(unit);
    // The five counts come in the same record as the version, so nlev is known before the
    // pressures are asked for. The version takes columns 1-5 and nprof columns 6-15.
    s = in.read_record("(a5,5i10)", text(version), h.nprof, h.nemis, h.ncld, h.nlev, h.ndescr);
    if (s != fortio::IO_OK) return status_of(s);
    // Must come before the pressures, since nlev is the index limit into h.plev.
    if (!count_fits(M, "nlev", h.nlev, L2_LEVELS)) return L2IO_FAILED;
    std::vector<item> plev;
    for (int32_t k = 0; k < h.nlev; ++k) plev.push_back(fortio::to_item(h.plev[k]));
    // Eight values fit a line and the format starts again on a new line for the rest, so 20 levels
    // take three lines holding 8, 8 and 4 values.
    if ((s = in.read_items(fortio::format("(8f10.3)"), plev)) != fortio::IO_OK) return status_of(s);
  } else {
    fortio::binary_reader& in = fortio::binary_unit(unit);
    // In the unformatted file the version, the counts and the pressures all share one record, so
    // next_record() is called once and the gets below continue through it.
    if ((s = in.next_record()) == fortio::IO_OK) s = in.get(text(version));
    // The order is the file order. After the first failure the remaining gets are skipped, which
    // keeps that first status for the test below.
    for (int32_t* v : {&h.nprof, &h.nemis, &h.ncld, &h.nlev, &h.ndescr})
      if (s == fortio::IO_OK) s = in.get(*v);
    if (s != fortio::IO_OK) return status_of(s);
    if (!count_fits(M, "nlev", h.nlev, L2_LEVELS)) return L2IO_FAILED;
    for (int32_t k = 0; k < h.nlev && s == fortio::IO_OK; ++k) s = in.get(h.plev[k]);
    if (s != fortio::IO_OK) return status_of(s);
  }
  // readl2() uses these two counts as index limits for the hinge point arrays of each profile.
  if (!count_fits(M, "nemis", h.nemis, L2_HINGE_SURF) || !count_fits(M, "ncld", h.ncld, L2_HINGE_CLOUD))
    return L2IO_FAILED;

  if (h.ndescr < 1) return L2IO_BAD_HEADER_STATUS;
  // Reads all ndescr lines even when the header has room for fewer, because the unit must stand at
  // the first profile record when this function returns. Lines from L2_DESCR_LINES on are read and
  // dropped.
  for (int32_t i = 0; i < h.ndescr; ++i) {
    char line[L2_DESCR_CHARS];
    std::memset(line, ' ', sizeof line);
    if (form == 0) s = fortio::text_unit(unit).read_record("(a120)", text(line));
    else s = fortio::binary_unit(unit).read_record(text(line));
    if (s != fortio::IO_OK) return status_of(s);
    if (i >= L2_DESCR_LINES) continue;
    // With NULs turned into blanks, name_text() below shows the whole line and trims only its
    // tail.
    std::replace(line, line + sizeof line, '\0', ' ');
    std::memcpy(h.descr[i], line, sizeof line);
    if (verbosity > 3) {
      const std::string shown = name_text(line, sizeof line);
      vesk_msgf(L2IO_DESCR_LINE, M, shown.c_str());
    }
  }
  if (h.nprof < 1) return L2IO_BAD_HEADER_STATUS;
  // Tested last, so the counts, pressures and description lines are already in the header when the
  // version is refused. The separate status lets open_l2() report a bad header rather than a
  // failed read.
  if (!header_version_ok(version)) {
    vesk_msgf(L2IO_BAD_VERSION, M, version_text(version).c_str());
    return L2IO_BAD_HEADER_STATUS;
  }
  return L2IO_OK;
}

// Opens the file twice: once to read the version, then again through openl2(), because sequential
// reading has already consumed the first record. On return control.io_unit is non-zero only when
// status is L2IO_OK, and readl2() can then continue from where the header ended.
void open_l2(const int32_t& verbosity, l2io_record& control, level2_header& header, int32_t& status) {
  const char* M = "open_l2()";
  const std::string name = name_text(control.io_name, sizeof control.io_name);
  int32_t unit = 0;
  control.io_unit = 0;
  if (open_profile_unit(control.io_lid, control.io_form, control.io_access, name, &unit) != 0) {
    status = L2IO_FAILED;
    vesk_msgf(L2IO_OPEN_FAILED, M, name.c_str());
    return;
  }
  control.io_unit = unit;

  // The version: the first five characters of the file.
  std::memset(control.io_version, ' ', sizeof control.io_version);
  // Stays blank if the read fails. Blanks are no accepted version, so an empty file ends in the
  // UNKNOWN branch with L2IO_FAILED and not with L2IO_END.
  char peek[5];
  std::memset(peek, ' ', sizeof peek);
  const io_stat s = control.io_form == 0 ? fortio::text_unit(unit).read_record("(a5)", text(peek))
                                         : fortio::binary_unit(unit).read_record(text(peek));
  if (s == fortio::IO_OK) std::memcpy(control.io_version, peek, sizeof peek);
  // A failed close is only logged; the file is still opened again below.
  if (pgs_io_gen_closef_(&unit) != 0) vesk_msgf(L2IO_CLOSE_FAILED, M, name.c_str());

  if (header_version_ok(control.io_version)) {
    // Cleared so that a non-zero value after openl2() means that its open succeeded and there is a
    // unit to close.
    control.io_unit = 0;
    status = openl2(verbosity, control.io_unit, name.c_str(), control.io_form, control.io_status, control.io_access,
                    control.io_lid, header);
    // Only a file whose header was read stays open for its records.
    if (status != L2IO_OK && control.io_unit != 0) {
      pgs_io_gen_closef_(&control.io_unit);
      control.io_unit = 0;
    }
  } else {
    const std::string quoted = superseded(control.io_version) ? version_text(control.io_version) : "UNKNOWN";
    vesk_msgf(L2IO_BAD_VERSION, M, quoted.c_str());
    control.io_unit = 0;
    status = L2IO_FAILED;
  }

  // Layer thicknesses from the level pressures, the first layer reaching from zero to the first
  // level: pressures 1, 3, 7 give 1, 2, 4. The range test protects both arrays, since this also
  // runs after a header that failed.
  if (header.nlev >= 1 && header.nlev <= L2_LEVELS) {
    header.dpres[0] = header.plev[0];
    for (int32_t k = 1; k < header.nlev; ++k) header.dpres[k] = header.plev[k] - header.plev[k - 1];
  }

  if (status == L2IO_END) vesk_msgf(L2IO_END_OF_FILE, M, name.c_str());
  else if (status == L2IO_FAILED) vesk_msgf(L2IO_READ_FAILED, M, name.c_str());
  else if (status != L2IO_OK) vesk_msgf(L2IO_BAD_HEADER, M, i2s(status), name.c_str());
}

// ------------------------------------------------------------------------------------------
// Records.

namespace {

// Reads that a record is made of; each returns the first status that is not IO_OK.
struct record_reader {
  layout lay;
  int32_t unit;
  int32_t nlev, nemis, ncld;
  // The add functions queue the fields of this record as targets, so values land here as a list is
  // read. After a failure the record is therefore partly filled.
  level2_data& r;
  // May be queued many times in one list, for example once per level; each value overwrites the
  // one before.
  float discarded = 0.0f;   // values a version carries that are not kept
  std::vector<item> items;

  void add(float& v) { items.push_back(fortio::to_item(v)); }
  void add(int32_t& v) { items.push_back(fortio::to_item(v)); }

  // The level group of level k, in file order.
  void add_level(int32_t k) {
    // The order of these calls is the file order and must match the level format in read_text(). A
    // level has 5 values in V1C, 7 in V2C and 8 in V1D, V2A and V2B, where the additional one sits
    // between cIWSup and COCDSup.
    add(r.TAirSup[k]);
    add(r.H2OCDSup[k]);
    add(r.O3CDSup[k]);
    add(r.lwCDSup[k]);
    add(r.cIWSup[k]);
    if (lay == layout::V1D || lay == layout::V2A || lay == layout::V2B) add(discarded);
    if (lay != layout::V1C) {
      add(r.COCDSup[k]);
      add(r.CH4CDSup[k]);
    }
  }
  // The parts after record 1, each as one list: 0 cloud layers, 1 levels, 2 surface hinge
  // points, 3 cloud hinge points, 4 counts, 5 integer list, 6 real list.
  void add_part(int part) {
    // The loops below take numCloud, nfinret and ndiag from the record itself, so a part may be
    // built only after its count has been read and checked by clouds_fit() or lists_fit().
    items.clear();
    switch (part) {
      case 0:
        for (int32_t j = 0; j < r.numCloud; ++j) {
          add(r.PCldTopStd[j]);
          add(r.cldfrc_mean[j]);
        }
        break;
      case 1:
        for (int32_t k = 0; k < nlev; ++k) add_level(k);
        break;
      case 2:
        for (int32_t i = 0; i < nemis; ++i) {
          add(r.freqEmis[i]);
          add(r.emisIRStd[i]);
          add(r.rhoIRStd[i]);
        }
        break;
      case 3:
        // The layer is the outer loop: all hinge points of layer 0 come before those of layer 1.
        // Two layers with three points each make six triples.
        for (int32_t j = 0; j < r.numCloud; ++j)
          for (int32_t i = 0; i < ncld; ++i) {
            add(r.cldFreq[j][i]);
            add(r.CldEmis[j][i]);
            add(r.CldRho[j][i]);
          }
        break;
      case 4:
        add(r.nfinret);
        add(r.ndiag);
        break;
      case 5:
        for (int32_t i = 0; i < r.nfinret; ++i) add(r.finret_rej[i]);
        break;
      case 6:
        for (int32_t i = 0; i < r.ndiag; ++i) add(r.diagval[i]);
        break;
    }
  }

  bool clouds_fit() const { return count_fits("readl2()", "numCloud", r.numCloud, L2_CLOUD_LAYERS); }
  bool lists_fit() const {
    return count_fits("readl2()", "integer list count", r.nfinret, L2_LIST) &&
           count_fits("readl2()", "real list count", r.ndiag, L2_LIST);
  }

  // Reads the fixed lines first, which end with numCloud, and then the parts whose lengths depend
  // on the counts. The end of the file inside a profile is returned as L2IO_END, just as before
  // its first line.
  int32_t read_text() {
    fortio::text_reader& in = fortio::text_unit(unit);
    int32_t* ymdhm = r.utc_ymdhm;
    io_stat s;
    switch (lay) {
      case layout::V1C:
      case layout::V1D:
        s = in.read_record("(a8,f9.3,f9.3,2x,i4,4i3,f7.3)", text(r.prof_id), r.Latitude, r.Longitude, ymdhm[0],
                           ymdhm[1], ymdhm[2], ymdhm[3], ymdhm[4], r.utc_sec);
        if (s == fortio::IO_OK)
          s = in.read_record("(f10.5,f10.2,f10.2,f10.5,f10.2,i3)", r.landFrac, r.PSurfStd, r.TSurfStd, r.emismwpar,
                             r.topog, r.numCloud);
        break;
      // Covers V2A, V2B and V2C, as readl2() lets no NONE through. V2A still carries a calendar
      // date; the other two carry a single Time, from which readl2() derives the date.
      default:
        if (lay == layout::V2A)
          s = in.read_record("(a8,1x,f9.3,1x,f9.3,2x,i4,1x,i2,1x,i2,1x,i2,1x,i2,1x,f7.3)", text(r.prof_id),
                             r.Latitude, r.Longitude, ymdhm[0], ymdhm[1], ymdhm[2], ymdhm[3], ymdhm[4], r.utc_sec);
        else
          s = in.read_record("(a8,1x,f9.3,1x,f9.3,2x,f18.5)", text(r.prof_id), r.Latitude, r.Longitude, r.Time);
        if (s == fortio::IO_OK)
          s = in.read_record("(1x,f11.6,1x,f11.6,1x,f11.6,1x,f11.6,2x,f11.6)", r.satzen, r.satazi, r.solzen, r.solazi,
                             r.sat_height);
        if (s == fortio::IO_OK)
          s = in.read_record("(f12.6,1x,f11.6,1x,f9.3,1x,f9.3)", r.topog, r.topog_err, r.landFrac, r.landFrac_err);
        if (s != fortio::IO_OK) break;
        // The three versions differ in what stands between emismwpar and numCloud: a value that is
        // dropped in V2A, nothing in V2B, CO2ppmv in V2C. This is the one place where CO2ppmv is
        // set; for other layouts it keeps what the caller had in it.
        if (lay == layout::V2A)
          s = in.read_record("(f10.2,1x,f10.2,1x,f10.5,1x,f10.2,1x,i3)", r.PSurfStd, r.TSurfStd, r.emismwpar,
                             discarded, r.numCloud);
        else if (lay == layout::V2B)
          s = in.read_record("(f10.2,1x,f10.2,1x,f10.5,1x,i3)", r.PSurfStd, r.TSurfStd, r.emismwpar, r.numCloud);
        else
          s = in.read_record("(f10.2,1x,f10.2,1x,f10.5,f10.5,1x,i3)", r.PSurfStd, r.TSurfStd, r.emismwpar, r.CO2ppmv,
                             r.numCloud);
        break;
    }
    if (s != fortio::IO_OK) return status_of(s);
    if (!clouds_fit()) return L2IO_FAILED;

    // The number of data descriptors equals the number of values add_level() queues, so each level
    // takes one line. Changing one without the other would shift every later value.
    const char* level_format = lay == layout::V1C   ? "(f9.3,3e15.5,i2)"
                               : lay == layout::V2C ? "(f9.3,3e15.5,i2,2e15.5)"
                                                    : "(f9.3,3e15.5,i2,3e15.5)";
    struct part {
      int index;
      const char* format;
      bool present;
    };
    // Rows are in file order. Layer parts have no line at all when there are no layers, whereas
    // levels, surface hinge points and counts always take at least one, which has to be consumed
    // to stay in step.
    const part parts[] = {{0, "(f10.2,f10.5)", r.numCloud > 0},
                          {1, level_format, true},              // a record even without levels
                          {2, "(f10.3,2f10.5)", true},          // and without hinge points
                          {3, "(f11.3,2f10.5)", r.numCloud > 0 && ncld > 0},
                          {4, "(2i3)", true}};
    for (const part& p : parts) {
      if (!p.present) continue;
      add_part(p.index);
      if ((s = in.read_items(fortio::format(p.format), items)) != fortio::IO_OK) return status_of(s);
    }
    // Part 4 has just delivered both list counts; they are checked here before they serve as index
    // limits.
    if (!lists_fit()) return L2IO_FAILED;
    // An empty list has no line in the file. Ten integers take two lines, eight and two.
    if (r.nfinret > 0) {
      add_part(5);
      if ((s = in.read_items(fortio::format("(8i8)"), items)) != fortio::IO_OK) return status_of(s);
    }
    if (r.ndiag > 0) {
      add_part(6);
      if ((s = in.read_items(fortio::format("(4e15.5)"), items)) != fortio::IO_OK) return status_of(s);
    }
    return L2IO_OK;
  }

  // V2B and V2C hold a whole profile in one record; V1C and V1D begin a new record for each part.
  // V2A does not come here, because readl2() refuses it in unformatted form.
  int32_t read_unformatted() {
    fortio::binary_reader& in = fortio::binary_unit(unit);
    io_stat s = in.next_record();
    if (s != fortio::IO_OK) return status_of(s);
    const bool one_record = lay == layout::V2B || lay == layout::V2C;
    items.clear();
    items.push_back(fortio::to_item(text(r.prof_id)));
    items.push_back(fortio::to_item(r.Latitude));
    items.push_back(fortio::to_item(r.Longitude));
    if (one_record) {
      items.push_back(fortio::to_item(r.Time));
      for (float* v : {&r.satzen, &r.satazi, &r.solzen, &r.solazi, &r.sat_height, &r.topog, &r.topog_err,
                       &r.landFrac, &r.landFrac_err, &r.PSurfStd, &r.TSurfStd, &r.emismwpar})
        add(*v);
    } else {
      // The older layouts put topog after the surface values, while the newer ones put it before
      // them, so the two lists cannot be merged.
      for (int32_t& v : r.utc_ymdhm) add(v);
      for (float* v : {&r.utc_sec, &r.landFrac, &r.PSurfStd, &r.TSurfStd, &r.emismwpar, &r.topog}) add(*v);
    }
    add(r.numCloud);
    for (const item& it : items)
      if ((s = in.get_item(it)) != fortio::IO_OK) return status_of(s);
    // numCloud was the last item of the list, and parts 0 and 3 index by it.
    if (!clouds_fit()) return L2IO_FAILED;

    // Parts 0-6, each present only when its count is positive; a record of its own in the
    // older versions.
    for (int p = 0; p <= 6; ++p) {
      // Has to stand between part 4, which reads the two counts, and part 5, which uses the first
      // of them.
      if (p == 5 && !lists_fit()) return L2IO_FAILED;
      // Unlike the text form, no levels or no hinge points means no record here, so nothing may be
      // skipped for them.
      const bool present = p == 0   ? r.numCloud > 0
                           : p == 1 ? nlev > 0
                           : p == 2 ? nemis > 0
                           : p == 3 ? ncld > 0 && r.numCloud > 0
                           : p == 4 ? true
                           : p == 5 ? r.nfinret > 0
                                    : r.ndiag > 0;
      if (!present) continue;
      // Older versions move to the next record for each part that is present; the newer ones go on
      // taking items from the current record.
      if (!one_record && (s = in.next_record()) != fortio::IO_OK) return status_of(s);
      add_part(p);
      for (const item& it : items)
        if ((s = in.get_item(it)) != fortio::IO_OK) return status_of(s);
    }
    return L2IO_OK;
  }
};

// The record in information messages.
void echo_record(const level2_data& r, int32_t nlev, int32_t nemis, int32_t ncld) {
  const char* M = "readl2()";
  char id[9];
  std::memcpy(id, r.prof_id, 8);
  // prof_id has eight characters and no terminator of its own.
  id[8] = 0;
  const int32_t* c = r.utc_ymdhm;
  vesk_msgf(L2IO_ECHO_HEAD, M, id, r2s(static_cast<float>(r.Latitude), "g12.4"),
            r2s(static_cast<float>(r.Longitude), "g12.5"), i2s(c[0]), i2s(c[1]), i2s(c[2]), i2s(c[3]), i2s(c[4]),
            r2s(r.utc_sec, "g12.5"));
  vesk_msgf(L2IO_ECHO_SURFACE, M, r2s(r.landFrac, "f10.5"), r2s(r.PSurfStd, "f10.5"), r2s(r.TSurfStd, "f10.2"),
            r2s(r.emismwpar, "f10.5"), r2s(r.topog, "f10.2"), i2s(r.numCloud));
  // Clamped because the record is also shown after a failed read, when numCloud may be the very
  // count that was refused.
  const int32_t layers = std::clamp(r.numCloud, 0, L2_CLOUD_LAYERS);
  auto cloud = [&](int32_t j) { vesk_msgf(L2IO_INFO, M, r2s(r.PCldTopStd[j], "f10.2"), r2s(r.cldfrc_mean[j], "f10.5")); };
  // The first entry is shown even when there are none, then the last: three layers show 0 and 2,
  // one layer shows 0 twice. Levels and surface hinge points below follow the same pattern.
  cloud(0);
  if (layers >= 1) cloud(layers - 1);
  auto level = [&](int32_t k) {
    vesk_msgf(L2IO_ECHO_LEVEL, M, r2s(r.TAirSup[k], "f9.3"), r2s(r.H2OCDSup[k], "e15.5"), r2s(r.O3CDSup[k], "e15.5"),
              r2s(r.lwCDSup[k], "e15.5"), i2s(r.cIWSup[k]));
  };
  level(0);
  if (nlev >= 1) level(std::min(nlev, L2_LEVELS) - 1);
  auto hinge = [&](int32_t i) {
    vesk_msgf(L2IO_ECHO_HINGE, M, r2s(r.freqEmis[i], "f10.3"), r2s(r.emisIRStd[i], "f10.5"), r2s(r.rhoIRStd[i], "f10.5"));
  };
  hinge(0);
  if (nemis >= 1) hinge(std::min(nemis, L2_HINGE_SURF) - 1);
  for (int32_t j = 0; j < layers; ++j)
    for (int32_t i = 0; i < std::clamp(ncld, 0, L2_HINGE_CLOUD); ++i)
      vesk_msgf(L2IO_ECHO_HINGE, M, r2s(r.cldFreq[j][i], "f11.3"), r2s(r.CldEmis[j][i], "f10.5"),
                r2s(r.CldRho[j][i], "f10.5"));
  vesk_msgf(L2IO_ECHO_LISTS, M, i2s(r.ndiag), i2s(r.nfinret));
}

}  // namespace

// Reads one profile and completes it: whichever of Time and the calendar date the layout lacks is
// derived from the other. The counts must be those of the file's header, as they set how many
// values are consumed. L2IO_END means that no further profile could be read.
int32_t readl2(const int32_t& verbosity, const int32_t& unit, const int32_t& form, const char version[5],
               const int32_t& nlev, const int32_t& nemis, const int32_t& ncld, level2_data& record) {
  const char* M = "readl2()";
  const layout lay = layout_of(version);
  if (lay == layout::NONE || (form != 0 && lay == layout::V2A)) {
    const std::string v = version_text(version) + (lay == layout::V2A ? " (unformatted)" : "");
    vesk_msgf(L2IO_BAD_VERSION, M, v.c_str());
    return L2IO_FAILED;
  }
  if (!count_fits(M, "nlev", nlev, L2_LEVELS) || !count_fits(M, "nemis", nemis, L2_HINGE_SURF) ||
      !count_fits(M, "ncld", ncld, L2_HINGE_CLOUD))
    return L2IO_FAILED;

  level2_data& r = record;
  // Not every layout carries these fields, V1C for instance having no satzen. The fill keeps
  // values of an earlier profile from surviving in a record that is used again.
  for (float* v : {&r.satzen, &r.satazi, &r.solzen, &r.solazi, &r.sat_height, &r.topog, &r.topog_err, &r.landFrac,
                   &r.landFrac_err, &r.utc_sec})
    *v = L2_FILL;
  r.Time = L2_FILL_D;
  std::fill(std::begin(r.utc_ymdhm), std::end(r.utc_ymdhm), L2_FILL_INT);

  record_reader reader{lay, unit, nlev, nemis, ncld, r, 0.0f, {}};
  const int32_t status = form == 0 ? reader.read_text() : reader.read_unformatted();
  if (status == L2IO_END) return L2IO_END;
  if (status != L2IO_OK) {
    // Shown whatever the verbosity, so the log tells how far the fields had been filled.
    echo_record(r, nlev, nemis, ncld);
    return L2IO_FAILED;
  }

  int32_t* c = r.utc_ymdhm;
  if (lay == layout::V2B || lay == layout::V2C) {
    int32_t second = 0;
    double fraction = 0.0;   // not used: the seconds take the fraction of Time itself
    tai_to_date(r.Time, c[0], c[1], c[2], c[3], c[4], second, fraction);
    // Time supplies the fraction: second 17 with a Time ending in .25 gives 17.25.
    r.utc_sec = static_cast<float>(second + (r.Time - std::trunc(r.Time)));
  } else {
    c[0] = yearfix(c[0]);
    const double seconds = r.utc_sec;
    // Only seconds within a minute make a time (a fill of 2.55e38, NaN or a negative value
    // would not even convert to an integer).
    if (seconds >= 0.0 && seconds < 61.0) {
      const auto whole = static_cast<int32_t>(std::trunc(seconds));
      r.Time = date_to_tai(c[0], c[1], c[2], c[3], c[4], whole, seconds - whole);
    } else {
      // Bad seconds do not fail the profile; it is returned as L2IO_OK with Time set to the fill
      // value.
      vesk_msgf(L2IO_BAD_SECONDS, "readl2()", r2s(r.utc_sec, "g14.6"));
      r.Time = L2_FILL_D;
    }
  }
  const bool unformatted_v2 = form != 0 && (lay == layout::V2B || lay == layout::V2C);
  // Brings longitudes above 180 into the western half, 270 becoming -90 while 180 stays.
  // Unformatted V2B and V2C records keep the value as read.
  if (!unformatted_v2 && r.Longitude > 180.0) r.Longitude -= 360.0;

  if (verbosity > 2) echo_record(r, nlev, nemis, ncld);
  return L2IO_OK;
}

// Expects control and header as open_l2() left them, and reads the next profile on each call.
void read_l2(const int32_t& verbosity, const l2io_record& control, const level2_header& header, level2_data& record,
             int32_t& status) {
  const char* M = "read_l2()";
  if (layout_of(control.io_version) == layout::NONE) {
    vesk_msgf(L2IO_BAD_VERSION, M, version_text(control.io_version).c_str());
    status = L2IO_FAILED;
  } else {
    status = readl2(verbosity, control.io_unit, control.io_form, control.io_version, header.nlev, header.nemis,
                    header.ncld, record);
  }
  // Set whether or not the read succeeded. The range test comes before the narrowing to 16 bits.
  if (header.nemis >= 0 && header.nemis <= L2_HINGE_SURF) record.numHingeSurf = static_cast<int16_t>(header.nemis);
  const std::string name = name_text(control.io_name, sizeof control.io_name);
  if (status == L2IO_FAILED) vesk_msgf(L2IO_READ_FAILED, M, name.c_str());
  else if (status == L2IO_END) vesk_msgf(L2IO_END_OF_FILE, M, name.c_str());
}
