// Formatted, list-directed and namelist writing (see fortran_io.h).
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "fortran_edit.h"
#include "fortran_internal.h"

namespace fortio {

using namespace detail;

namespace {

// Turns items into text records, under a format or by list or namelist rules, and writes each
// record to a stdio stream as one line. The calls that take items or variables build all their
// records in memory first and pass them to emit only when the last one is complete. A value that
// does not fit its field therefore leaves nothing of that call in the stream, while a failing
// stream can still leave the earlier records behind. emit counts the lines written in recno_, and
// fail uses that count to say where an error arose.
constexpr size_t k_list_width = 72;   // list and namelist records are broken after this

// Pads with blanks only when text is really placed, so a move to the right at the end of a format
// adds no trailing blanks. After a move back the new text overwrites the old: "AB" with "X" at 4
// gives "AB  X", and then "Y" at 0 gives "YB  X".
void put_at(std::string& rec, size_t pos, std::string_view text) {
  if (rec.size() < pos) rec.resize(pos, ' ');
  if (rec.size() < pos + text.size()) rec.resize(pos + text.size(), ' ');
  rec.replace(pos, text.size(), text);
}

// The value of element k as a list or namelist value.
std::string list_value(const item& it, size_t k) {
  if (is_int_kind(it.kind)) return std::to_string(load_int(it, k));
  if (is_real_kind(it.kind)) return shortest_real(it, k);
  if (is_logical_kind(it.kind)) return load_logical(it, k) ? "T" : "F";
  std::string_view v = load_text(it, k);
  // Only fixed-length text loses its trailing blanks, which are padding there; a STRING keeps its
  // own. An all-blank element comes out as ''.
  if (it.kind == item::CHARS)
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  std::string s = "'";
  // An apostrophe inside the text is doubled so that it does not end the value: DON'T becomes
  // 'DON''T'.
  for (char c : v) {
    s += c;
    if (c == '\'') s += '\'';
  }
  s += '\'';
  return s;
}

}  // namespace

io_stat text_writer::fail(io_stat s, std::string what) {
  // recno_ counts finished records, so the number is that of the next one to be written. While
  // write_items is still building, this is the first record of the call, even if the bad value
  // belongs to a later one.
  error_ = (name_.empty() ? std::string() : name_ + ": ") + "record " + std::to_string(recno_ + 1) + ": " + what;
  return s;
}

io_stat text_writer::emit(const std::string& rec) {
  if (!fp_) return fail(IO_ERROR_SYSTEM, "no stream");
  if ((!rec.empty() && std::fwrite(rec.data(), 1, rec.size(), fp_) != rec.size()) || std::fputc('\n', fp_) == EOF)
    return fail(IO_ERROR_SYSTEM, std::string("write failed: ") + std::strerror(errno));
  ++recno_;
  return IO_OK;
}

io_stat text_writer::write_line(std::string_view line) { return emit(std::string(line)); }

io_stat text_writer::write_items(const format& f, std::span<const item> items) {
  if (!fp_) return fail(IO_ERROR_SYSTEM, "no stream");
  if (!f.ok()) return fail(IO_ERROR_FORMAT, f.error());
  std::vector<std::string> records;
  std::string rec;
  size_t pos = 0;
  elem_cursor cur(items);
  fmt_walk walk(f);
  char field[512];
  // The loop ends at a data descriptor or a colon once the items are used up, or at the end of the
  // format with no items left.
  for (;;) {
    const fmt_op* op = walk.next();
    if (!op) {
      if (cur.done()) break;
      // Without this test a format of literals alone would revert for ever, as no pass would
      // consume an item.
      if (!f.has_data()) return fail(IO_ERROR_FORMAT, "format \"" + f.text() + "\" has no data descriptor for the list");
      records.push_back(std::move(rec));
      // The string was moved from and its content is unspecified, so it must be cleared before
      // reuse.
      rec.clear();
      pos = 0;
      walk.revert();
      continue;
    }
    if (op->is_data()) {
      // Literals ahead of this descriptor are already in the record: (I3,' km',I3) with the single
      // item 5 gives "  5 km".
      if (cur.done()) break;
      const item& it = cur.cur();
      const size_t k = cur.k;
      fmt_op::code_t code = op->code;
      // G takes its meaning from the item; a real stays G and is edited below.
      if (code == fmt_op::G) {
        if (is_int_kind(it.kind)) code = fmt_op::I;
        else if (is_logical_kind(it.kind)) code = fmt_op::L;
        else if (is_text_kind(it.kind)) code = fmt_op::A;
      }
      auto bad_kind = [&] { return desc_name(*op) + " for a " + kind_name(it.kind) + " item"; };
      std::string text;
      const size_t w = static_cast<size_t>(op->w);
      switch (code) {
        case fmt_op::I: {
          if (!is_int_kind(it.kind)) return fail(IO_ERROR_DATA, bad_kind());
          const int64_t v = load_int(it, k);
          // Negating the lowest 64-bit value directly would overflow. Adding one first avoids
          // that: -5 gives 4 + 1 = 5, and the lowest value gives 2^63 as unsigned.
          std::string digits = std::to_string(v < 0 ? -(v + 1) + uint64_t{1} : static_cast<uint64_t>(v));
          if (op->d_given && digits.size() < static_cast<size_t>(op->d)) digits.insert(0, op->d - digits.size(), '0');
          // Zero with a digit count of 0 has no digits at all, so I5.0 gives five blanks. By
          // contrast I5.3 turns 7 into "  007".
          if (op->d_given && op->d == 0 && v == 0) digits.clear();
          text = (v < 0 ? "-" : "") + digits;
          if (w > 0) {
            // A number too wide for its field is an error here, not a field of asterisks. A width
            // of 0 skips the test and takes just the room needed.
            if (text.size() > w) return fail(IO_ERROR_DATA, std::to_string(v) + " does not fit " + desc_name(*op));
            text.insert(0, w - text.size(), ' ');
          }
          break;
        }
        case fmt_op::F:
        case fmt_op::E:
        case fmt_op::D:
        case fmt_op::ES:
        case fmt_op::G: {
          if (!is_real_kind(it.kind)) return fail(IO_ERROR_DATA, bad_kind());
          fortran_edit_desc d;
          d.kind = code == fmt_op::F ? fortran_edit_kind::F
                   : code == fmt_op::E ? fortran_edit_kind::E
                   : code == fmt_op::D ? fortran_edit_kind::D
                   : code == fmt_op::ES ? fortran_edit_kind::ES
                                        : fortran_edit_kind::G;
          d.w = op->w;
          d.d = op->d;
          d.e = op->e;
          const double x = load_real(it, k);
          const int len = fortran_edit_real(x, it.kind == item::F32, d, field, sizeof field);
          if (len < 0) return fail(IO_ERROR_FORMAT, desc_name(*op) + " is beyond the writer's limits");
          // The field has been edited by now; an overflowed one is reported with the value itself
          // and is not written.
          if (fortran_edit_overflow(field, len))
            return fail(IO_ERROR_DATA, shortest_real(it, k) + " does not fit " + desc_name(*op));
          text.assign(field, static_cast<size_t>(len));
          break;
        }
        case fmt_op::A: {
          if (!is_text_kind(it.kind)) return fail(IO_ERROR_DATA, bad_kind());
          const std::string_view v = load_text(it, k);
          // Wider fields put the text at the right. Narrower ones keep the leftmost w characters,
          // but only if the rest is blank: A3 takes "AB   " as "AB " and refuses "ABCD".
          if (!op->w_given || w == v.size()) {
            text.assign(v);
          } else if (w > v.size()) {
            text.assign(w - v.size(), ' ');
            text.append(v);
          } else {
            if (v.find_first_not_of(' ', w) != std::string_view::npos)
              return fail(IO_ERROR_DATA, "text \"" + std::string(v) + "\" does not fit " + desc_name(*op));
            text.assign(v.substr(0, w));
          }
          break;
        }
        case fmt_op::L: {
          if (!is_logical_kind(it.kind)) return fail(IO_ERROR_DATA, bad_kind());
          text.assign(w > 0 ? w - 1 : 0, ' ');
          text += load_logical(it, k) ? 'T' : 'F';
          break;
        }
        default: break;
      }
      put_at(rec, pos, text);
      pos += text.size();
      cur.next();
      continue;
    }
    switch (op->code) {
      case fmt_op::SLASH:
        records.push_back(std::move(rec));
        rec.clear();
        pos = 0;
        break;
      case fmt_op::X:
      case fmt_op::TR:
      case fmt_op::T:
      case fmt_op::TL: move_position(*op, pos); break;
      case fmt_op::LIT: {
        const std::string_view lit = std::string_view(f.literals()).substr(op->lit_off, op->lit_len);
        put_at(rec, pos, lit);
        pos += lit.size();
        break;
      }
      default: break;
    }
    if (op->code == fmt_op::COLON && cur.done()) break;
  }
  // The last record is written even when empty, so a format ending in a slash gives a blank line
  // after the data, and an empty list still gives one record.
  records.push_back(std::move(rec));
  for (const std::string& r : records) {
    const io_stat s = emit(r);
    if (s != IO_OK) return s;
  }
  return IO_OK;
}

io_stat text_writer::write_list_items(std::span<const item> items) {
  if (!fp_) return fail(IO_ERROR_SYSTEM, "no stream");
  std::string rec;
  std::vector<std::string> records;
  for (elem_cursor cur(items); !cur.done(); cur.next()) {
    const std::string v = list_value(cur.cur(), cur.k);
    // A value is never split. One longer than the width gets a record of its own, since an empty
    // record is not broken first. With 70 characters present, "7" still fits (72) but "12" does
    // not (73).
    if (!rec.empty() && rec.size() + 1 + v.size() > k_list_width) {
      records.push_back(std::move(rec));
      rec.clear();
    }
    rec += ' ';
    rec += v;
  }
  records.push_back(std::move(rec));
  for (const std::string& r : records) {
    const io_stat s = emit(r);
    if (s != IO_OK) return s;
  }
  return IO_OK;
}

io_stat text_writer::write_namelist(std::string_view group, std::span<const nl_var> vars) {
  if (!fp_) return fail(IO_ERROR_SYSTEM, "no stream");
  std::vector<std::string> records;
  records.push_back(std::string(1, '&').append(group));
  for (const nl_var& v : vars) {
    if (!v.name) continue;
    std::string rec = std::string(" ") + v.name + " =";
    for (size_t k = 0; k < v.target.n; ++k) {
      const std::string val = list_value(v.target, k) + (k + 1 < v.target.n ? "," : "");
      // The comma is part of val and counts towards the width. The size test keeps a continuation
      // record that holds just its three blanks from being pushed without a value.
      if (rec.size() + 1 + val.size() > k_list_width && rec.size() > 4) {
        records.push_back(std::move(rec));
        rec = "   ";
      }
      rec += ' ';
      rec += val;
    }
    records.push_back(std::move(rec));
  }
  records.push_back("/");
  for (const std::string& r : records) {
    const io_stat s = emit(r);
    if (s != IO_OK) return s;
  }
  return IO_OK;
}

}  // namespace fortio
