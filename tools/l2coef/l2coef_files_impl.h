// Writers of l2coef_files.h.
#pragma once
#include <span>
#include <sstream>

namespace l2coef {

namespace detail {

// A file opened for writing, closed (and checked) at the end.
class out_file {
 public:
  // Creates the file or empties an existing one, in binary mode so that record bytes and line ends
  // go out unchanged. A failure is kept in ok_ instead of thrown, and fp() is then null, so each
  // writer tests ok() before it builds a fortio writer on the handle.
  out_file(const std::string& path, std::string* error) : path_(path), error_(error) {
    fp_ = std::fopen(path.c_str(), "wb");
    if (!fp_) fail("cannot create");
  }
  // Closes the file only when close() was not reached, as after a failed record; the partly
  // written file stays on disk.
  ~out_file() {
    if (fp_) std::fclose(fp_);
  }
  // A copy would hold the same FILE pointer and close it a second time.
  out_file(const out_file&) = delete;
  out_file& operator=(const out_file&) = delete;
  FILE* fp() const { return fp_; }
  bool ok() const { return ok_; }
  // Only the first failure fills *error, so a later one cannot hide the cause; error may be null.
  // The constant false lets callers end an expression or a return with it.
  bool fail(const std::string& why) {
    if (ok_ && error_) *error_ = path_ + ": " + why;
    ok_ = false;
    return false;
  }
  bool check(fortio::io_stat s, const std::string& what_text) {
    return s == fortio::IO_OK || fail(what_text);
  }
  // Buffered data may reach the disk only in fclose, so a full disk can first show here and the
  // result has to be part of success. Clearing fp_ keeps the destructor from closing again; a
  // further call returns false.
  bool close() {
    if (!fp_) return false;
    const bool closed = std::fclose(fp_) == 0;
    fp_ = nullptr;
    return closed ? ok_ : fail("cannot close");
  }

 private:
  std::string path_;
  std::string* error_;
  FILE* fp_ = nullptr;
  bool ok_ = true;
};

// A text blank-padded or cut to n characters.
inline std::string fixed(const std::string& s, size_t n) {
  // The cut comes first, so resize can only add blanks: with n = 5, "M-1" gains two blanks and
  // "V1.00b" loses its last letter.
  std::string t = s.substr(0, n);
  t.resize(n, ' ');
  return t;
}

}  // namespace detail

inline bool write_ir_trcoef(const std::string& path, const ir_trcoef& c, std::string* error) {
  detail::out_file f(path, error);
  if (!f.ok()) return false;
  fortio::binary_writer w(f.fp(), path);
  // The record is already written when this body runs, as s is its result, so error_text() is
  // asked for after the write it describes.
  auto put = [&](fortio::io_stat s) { return f.check(s, w.error_text()); };
  // fortio::text gets a pointer and a length, so the strings must really hold 8 and 10 characters,
  // whatever the caller supplied.
  const std::string version = detail::fixed(c.version, 8), itype = detail::fixed(c.itype, 10);
  // The description count is taken from the vector, while nchan, nlay and the other counts go out
  // as given, so a test can make them disagree with the data.
  bool ok = put(w.write_record(fortio::text(version.data(), 8), fortio::text(itype.data(), 10), c.nchan, c.nlay,
                               static_cast<int32_t>(c.description.size()), c.nopt_lev, c.nopt_avg)) &&
            put(w.write_record(c.top_pressure, c.ltop)) && put(w.write_record(c.down_mode)) &&
            put(w.write_record(c.nset));
  // After a failure ok stays false and && skips put, so the remaining loops run through without
  // writing.
  for (const ir_set_header& s : c.sets) ok = ok && put(w.write_record(s.index, s.ncoef, s.nchan));
  // With the usual 7 sets in records 5 to 11, nband is record 12 and band record 13.
  ok = ok && put(w.write_record(c.nband)) && put(w.write_record(std::span<const int32_t>(c.band)));
  for (const std::string& d : c.description) {
    const std::string line = detail::fixed(d, 80);
    ok = ok && put(w.write_record(fortio::text(line.data(), 80)));
  }
  ok = ok && put(w.write_record(std::span<const float>(c.level)));
  for (const auto& layer : c.layers) ok = ok && put(w.write_record(std::span<const float>(layer)));
  ok = ok && put(w.write_record(c.optran_amount));
  for (const auto& avg : c.optran_avg) ok = ok && put(w.write_record(avg));
  for (const ir_channel& ch : c.channels) {
    // The flags in this record announce which optional ones follow, so the tests on down, co2 and
    // optran below and their order belong to the file format: down, coef, co2, optran. The lengths
    // of the vectors are not checked.
    ok = ok && put(w.write_record(ch.number, ch.freq, ch.set, ch.spare, ch.co2, ch.optran, ch.down, ch.sun));
    if (ch.down > 0) ok = ok && put(w.write_record(ch.down_coef));
    ok = ok && put(w.write_record(ch.coef));
    if (ch.co2 > 0) ok = ok && put(w.write_record(ch.co2_coef));
    if (ch.optran > 0) ok = ok && put(w.write_record(ch.optran_coef));
  }
  return ok && f.close();
}

inline bool write_mw_trcoef(const std::string& path, const mw_trcoef& c, std::string* error) {
  detail::out_file f(path, error);
  if (!f.ok()) return false;
  fortio::text_writer w(f.fp(), path);
  auto put = [&](fortio::io_stat s) { return f.check(s, w.error_text()); };
  // The level format has 2 + 2 + 3 = 7 fields, one for each value of a level's array. The formats
  // are built once, ahead of the loops that use them.
  const fortio::format level_line("(2F10.3,2E15.5,3F10.3)"), channel_line("(F10.3,3I5)"), coef_line("(7E11.4)");
  bool ok = put(w.write_record("(A5,2X,A4,4I10)", detail::fixed(c.version, 5), detail::fixed(c.itype, 4), c.nchan,
                               c.nlev, c.ncof, c.ndesc));
  for (const std::string& d : c.description) ok = ok && put(w.write_record("(A)", d));
  for (const auto& l : c.levels) ok = ok && put(w.write_record(level_line, std::span<const float>(l)));
  for (const mw_channel& ch : c.channels) {
    // nlev and ncof come from the channel's own fields and not from the size of coef, so a file
    // can be written whose counts are wrong.
    ok = ok && put(w.write_record(channel_line, ch.freq, ch.number, ch.nlev, ch.ncof));
    for (const auto& row : ch.coef) ok = ok && put(w.write_record(coef_line, row));
  }
  return ok && f.close();
}

inline bool write_solar_table(const std::string& path, const solar_table& t, std::string* error) {
  detail::out_file f(path, error);
  if (!f.ok()) return false;
  fortio::text_writer w(f.fp(), path);
  auto put = [&](fortio::io_stat s) { return f.check(s, w.error_text()); };
  bool ok = true;
  for (const std::string& c : t.comments) ok = ok && put(w.write_line("!" + c));
  const fortio::format line("(I5,F12.4,F9.2)");
  for (const solar_line& l : t.lines) ok = ok && put(w.write_record(line, l.channel, l.freq, l.radiance));
  return ok && f.close();
}

inline bool chanprop_three_flags(const std::string& local_version) {
  // The size test keeps an empty or one-character text from being indexed and gives it the
  // two-flag layout. "v6.0.0" has '6' in second place and gets three flags, "v5.0.0" two.
  return local_version.size() > 1 && local_version[1] >= '6' && local_version[1] <= '9';
}

inline std::string inventory_met_text(const std::vector<std::pair<std::string, std::string>>& objects) {
  std::string text = "GROUP = INVENTORYMETADATA\n";
  for (const auto& [name, value] : objects)
    text += "  OBJECT = " + name + "\n    NUM_VAL = 1\n    VALUE = \"" + value + "\"\n  END_OBJECT = " + name + "\n";
  return text + "END_GROUP = INVENTORYMETADATA\nEND\n";
}

inline std::string met_text(const std::string& local_version, const std::string& date, const std::string& time) {
  // The layout of the property file depends on the same LOCALVERSIONID, so both must be given the
  // same text.
  return inventory_met_text({{"LOCALVERSIONID", local_version}, {"CalendarDate", date}, {"TimeofDay", time}});
}

inline bool write_chanprop(const std::string& path, const std::string& met_path, const chanprop_file& c,
                           const std::string& valid_date, const std::string& valid_time, std::string* error) {
  detail::out_file f(path, error);
  if (!f.ok()) return false;
  fortio::text_writer w(f.fp(), path);
  auto put = [&](fortio::io_stat s) { return f.check(s, w.error_text()); };
  bool ok = true;
  for (const std::string& line : c.comments) ok = ok && put(w.write_line(line));
  // Taken from the version that is also written to the \".met\" file below, so that lines and
  // metadata agree.
  const bool three = chanprop_three_flags(c.local_version);
  // Without state there are 13 fields, with it 14; each format must match its argument list below
  // in number and order. The a5 and a8 fields fit the texts cut by fixed().
  const fortio::format two_flag("(i5,f9.3,1x,a5,i5,f7.4,f6.3,f8.4,2f8.1,f6.3,i3,i3,1x,a8)");
  const fortio::format three_flag("(i5,f9.3,1x,a5,i5,f7.4,f6.3,f8.4,2f8.1,f6.3,i3,i3,i3,1x,a8)");
  for (const chanprop_line& l : c.lines) {
    const std::string module = detail::fixed(l.module, 5), comment = detail::fixed(l.comment, 8);
    if (three)
      ok = ok && put(w.write_record(three_flag, l.channel, l.freq, module, l.detector, l.nedt, l.r1, l.r2, l.r3, l.r4,
                                    l.r5, l.state, l.flag1, l.flag2, comment));
    else
      ok = ok && put(w.write_record(two_flag, l.channel, l.freq, module, l.detector, l.nedt, l.r1, l.r2, l.r3, l.r4,
                                    l.r5, l.flag1, l.flag2, comment));
  }
  // The property file is complete and closed before the metadata is begun. If the \".met\" file
  // then fails, the result is false although the property file exists.
  if (!(ok && f.close())) return false;
  if (met_path.empty()) return true;
  detail::out_file m(met_path, error);
  if (!m.ok()) return false;
  const std::string met = met_text(c.local_version, valid_date, valid_time);
  // No return is needed here: fail() has cleared ok_, so close() still releases the file and then
  // gives false with this reason kept.
  if (std::fputs(met.c_str(), m.fp()) < 0) m.fail("cannot write");
  return m.close();
}

inline bool write_sea_emis(const std::string& path, const sea_emis_table& t, std::string* error) {
  detail::out_file f(path, error);
  if (!f.ok()) return false;
  fortio::text_writer w(f.fp(), path);
  auto put = [&](fortio::io_stat s) { return f.check(s, w.error_text()); };
  // The apostrophes make the title one item for a free-format Fortran read, which would otherwise
  // end it at the first blank.
  bool ok = put(w.write_line("'" + t.title + "'"));
  // One wavenumber and nine coefficients, the 10 values of a row.
  const fortio::format row("(F9.2,9ES14.6)");
  for (const auto& r : t.rows) ok = ok && put(w.write_record(row, std::span<const float>(r)));
  return ok && f.close();
}

}  // namespace l2coef
