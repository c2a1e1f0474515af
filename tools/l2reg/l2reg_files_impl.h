// Writers of l2reg_files.h.
#pragma once
#include <cstdlib>

namespace l2reg {

namespace detail {

using l2coef::detail::fixed;
using l2coef::detail::out_file;

// A text file written line by line through the Fortran-style writer.
class text_out {
 public:
  // The writer is built on f_.fp(), so f_ has to be initialised first; members are initialised in
  // declaration order, which is why f_ stands before w_ below.
  text_out(const std::string& path, std::string* error) : f_(path, error), w_(f_.fp(), path) {}
  bool ok() const { return f_.ok(); }
  // The write has finished before put is entered, so error_text() is read after the operation that
  // s reports on.
  bool put(fortio::io_stat s) { return f_.check(s, w_.error_text()); }
  // The ok() test comes first, so nothing more is written to a file that is not ok. The writers
  // below therefore ignore the single results and ask ok() once at the end.
  bool line(const std::string& text) { return ok() && put(w_.write_line(text)); }
  template <class... T>
  bool list(const T&... items) {
    return ok() && put(w_.write_list(items...));
  }
  template <class... T>
  bool record(const fortio::format& fmt, const T&... items) {
    return ok() && put(w_.write_record(fmt, items...));
  }
  bool close() { return f_.close(); }

 private:
  out_file f_;
  fortio::text_writer w_;
};

// Called last, after the data file has been closed without error, so a failed data file gets no
// new ".met" beside it. If this step fails, the data file already exists although the caller gets
// false.
inline bool write_met(const std::string& met_path, const std::string& local_version, const validity& v,
                      std::string* error) {
  if (met_path.empty()) return true;
  out_file m(met_path, error);
  if (!m.ok()) return false;
  const std::string met = l2coef::met_text(local_version, v.date, v.time);
  if (std::fputs(met.c_str(), m.fp()) < 0) m.fail("cannot write");
  return m.close();
}

// No record count is written: a reader finds the end from jj or from a known number, so the caller
// supplies the order and the closing row. ncr is not compared with coef; with 8 scores, 2 AMSU-A
// and 1 HSB channels, make_startup_files gives ncr = 8 + 2 + 1 + 2 = 13 and 14 coefficients.
inline bool coef_records(text_out& o, const std::vector<coef_record>& records) {
  for (const coef_record& r : records) {
    o.line("! jj ncr, then the coefficients");
    o.list(r.jj, r.ncr);
    o.list(r.coef);
  }
  return o.ok();
}

inline bool header_lines(text_out& o, const std::vector<std::string>& header) {
  // This count is taken from the vector, so it agrees with the lines that follow; an empty header
  // gives 0 and no lines.
  o.list(static_cast<int32_t>(header.size()));
  for (const std::string& h : header) o.line(h);
  return o.ok();
}

}  // namespace detail

inline bool write_lookup(const std::string& path, const lookup_file& c, std::string* error) {
  detail::text_out o(path, error);
  // F10.3 keeps three decimals, so a frequency of 1231.3284 is written as 1231.328 and need not
  // read back to the same value.
  const fortio::format line("(I6,F10.3,4I6)");
  for (const lookup_line& l : c.lines) o.record(line, l.channel, l.freq, l.peak, l.dpt, l.dpq, l.col6);
  return o.ok() && o.close();
}

inline bool write_cov(const std::string& path, const cov_file& c, bool binary, std::string* error) {
  if (binary) {
    detail::out_file f(path, error);
    if (!f.ok()) return false;
    fortio::binary_writer w(f.fp(), path);
    auto put = [&](fortio::io_stat s) { return f.check(s, w.error_text()); };
    bool ok = put(w.write_record(c.n)) && put(w.write_record(c.mean));
    // Once ok is false the && skips the remaining writes. For order 201 the file has 2 + 201 = 203
    // records and no comment records.
    for (const auto& r : c.rows) ok = ok && put(w.write_record(r));
    return ok && f.close();
  }
  detail::text_out o(path, error);
  o.list(c.n);
  o.list(c.mean);
  for (size_t i = 0; i < c.rows.size(); ++i) {
    o.line("! row " + std::to_string(i + 1));
    o.list(c.rows[i]);
  }
  return o.ok() && o.close();
}

inline bool write_freq_list(const std::string& path, const std::string& met_path, const freq_list& c,
                            const validity& v, std::string* error) {
  detail::text_out o(path, error);
  // The number of header lines is not written, so a header of other than seven lines shifts the
  // count and the frequencies for the reader.
  for (const std::string& h : c.header) o.line(h);
  o.list(c.count);
  o.list(c.freq);
  return o.ok() && o.close() && detail::write_met(met_path, "synthetic", v, error);
}

inline bool write_angle(const std::string& path, const angle_file& c, std::string* error) {
  detail::text_out o(path, error);
  const fortio::format label("(A40,1X,I4)"), title("(A40)"), rows("(6E13.5)");
  for (const angle_block& b : c.blocks) {
    // A Fortran A40 field sets a shorter string to the right, so the text goes through fixed at
    // the full field width first.
    o.record(label, detail::fixed(b.label, 40), b.n);
    o.record(title, detail::fixed(b.title, 40));
    // Each row is a record of its own and starts on a new line: with N = 9 a row takes two lines,
    // of six and three values.
    for (const auto& r : b.rows) o.record(rows, r);
  }
  return o.ok() && o.close();
}

inline bool write_pass(const std::string& path, const pass_file& c, std::string* error) {
  detail::text_out o(path, error);
  // A comment line, then the item.
  const auto commented = [&](const char* comment, const auto& item) {
    o.line(std::string("! ") + comment);
    o.list(item);
  };
  commented("number of passes", c.npass);
  commented("levels of the training mean", c.mean_nlev);
  commented("hinge points of the training mean", c.mean_nemis);
  commented("a further count", c.mean_nextra);
  commented("pressure grid (hPa)", c.pres_reg);
  commented("hinge points (cm-1)", c.hinges);
  commented("training mean: temperatures, water, ozone, a spare block, emissivities, reflectivities, skin and two",
            c.train_mean);
  int k = 0;
  for (const pass& p : c.passes) {
    ++k;
    commented(("pass " + std::to_string(k) + ": number of scores").c_str(), p.npc);
    // Derived from elements, whereas soln_mean is written as given; the caller keeps the two the
    // same length.
    commented("number of solution elements", static_cast<int32_t>(p.elements.size()));
    commented("solution mean", p.soln_mean);
    o.line("! per element: code, level, coefficients");
    for (const pass_element& e : p.elements) {
      o.line(detail::fixed(e.code, 3));
      o.list(e.level);
      o.list(e.coef);
    }
    // Written whenever it is set, whatever the first element's code; the caller sets it exactly
    // when that code is "h2o", by which the reader decides.
    if (p.soln_h2o) commented("water values", *p.soln_h2o);
  }
  return o.ok() && o.close();
}

inline bool write_class(const std::string& path, const std::string& met_path, const class_file& c, const validity& v,
                        std::string* error) {
  detail::text_out o(path, error);
  detail::header_lines(o, c.header);
  // Not tied to local_version: the caller changes both together, as make_startup_files does by
  // clearing the dimensions for "7.0".
  if (c.dimensions) o.list(std::span<const int32_t>(*c.dimensions));
  o.list(c.nagle);
  o.list(c.npc_reg);
  o.list(c.namsu_reg);
  o.list(c.nhsb_reg);
  o.list(c.nclass_extra);
  o.list(c.amsu_ch);
  o.list(c.hsb_ch);
  for (const auto& records : c.classes) detail::coef_records(o, records);
  return o.ok() && o.close() && detail::write_met(met_path, c.local_version, v, error);
}

inline bool write_surface(const std::string& path, const std::string& met_path, const surface_file& c,
                          const validity& v, std::string* error) {
  detail::text_out o(path, error);
  detail::header_lines(o, c.header);
  o.list(c.nsfc_type);
  o.list(c.nsfc_ch);
  o.list(c.nsfc_extra);
  o.list(c.channels);
  o.list(c.freq);
  for (const auto& records : c.types) detail::coef_records(o, records);
  return o.ok() && o.close() && detail::write_met(met_path, "synthetic", v, error);
}

inline bool write_eigen(const std::string& path, const std::string& met_path, const eigen_file& c, const validity& v,
                        std::string* error) {
  detail::text_out o(path, error);
  o.list(c.nchan);
  o.list(c.npc);
  o.list(c.use_rad);
  o.list(c.sub_mean);
  o.line(c.description);
  o.list(c.avg);
  for (const auto& vec : c.vectors) o.list(vec);
  o.list(c.eigval);
  o.list(c.norm);
  return o.ok() && o.close() && detail::write_met(met_path, "synthetic", v, error);
}

}  // namespace l2reg
