// Internals shared by the readers and writers of fortran_io.h: walking the elements of an
// item list, turning number and logical texts into values of an item's element type, and
// taking values out of items for the writers.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fortran_io.h"

namespace fortio::detail {

inline bool is_int_kind(item::kind_t k) { return k == item::I8 || k == item::I16 || k == item::I32 || k == item::I64; }
inline bool is_real_kind(item::kind_t k) { return k == item::F32 || k == item::F64; }
inline bool is_logical_kind(item::kind_t k) { return k == item::BOOL || k == item::LOG32; }
inline bool is_text_kind(item::kind_t k) { return k == item::CHARS || k == item::STRING || k == item::CSTRING; }
const char* kind_name(item::kind_t k);

// The elements of an item list, one after the other.
struct elem_cursor {
  std::span<const item> items;
  size_t i = 0;   // item
  size_t k = 0;   // element of items[i]
  explicit elem_cursor(std::span<const item> list) : items(list) { settle(); }
  void settle() {
    while (i < items.size() && k >= items[i].n) {
      ++i;
      k = 0;
    }
  }
  bool done() const { return i >= items.size(); }
  const item& cur() const { return items[i]; }
  void next() {
    ++k;
    settle();
  }
  // Elements left in the whole list.
  size_t left() const {
    size_t n = 0;
    for (size_t j = i; j < items.size(); ++j) n += items[j].n - (j == i ? k : 0);
    return n;
  }
};

// Integer text: [sign] digits (no blanks). IO_OK or IO_ERROR_DATA with `why`.
io_stat parse_int_text(std::string_view s, int64_t& out, std::string& why);
// Real text (no blanks): [sign] mantissa [exponent], NaN, Inf, Infinity. Without a decimal
// point the mantissa has `implied` implied decimals. `canon` receives a text that
// std::from_chars reads (or "nan", "inf", "-inf").
io_stat parse_real_text(std::string_view s, int implied, std::string& canon, std::string& why);
// Logical text: [.]T... or [.]F..., either case.
bool parse_logical_text(std::string_view s, bool& v);

// Element k of the item receives a value; IO_ERROR_DATA (with why) when it does not fit.
io_stat store_int(const item& it, size_t k, int64_t v, std::string& why);
io_stat store_real(const item& it, size_t k, const std::string& canon, std::string& why);
void store_logical(const item& it, size_t k, bool v);
// Text: CHARS is blank-padded (IO_ERROR_TOO_LONG when v is longer than it), STRING assigned.
io_stat store_text(const item& it, size_t k, std::string_view v, std::string& why);

// Element k of the item as a value, for the writers.
int64_t load_int(const item& it, size_t k);
double load_real(const item& it, size_t k);
bool load_logical(const item& it, size_t k);
std::string_view load_text(const item& it, size_t k);

// Walks the operations of a format in execution order, expanding repeat counts and groups.
struct fmt_walk {
  const format& f;
  size_t pc = 0;
  int32_t reps_left = 0;   // repetitions left of the data or slash op at pc
  struct frame {
    size_t group;
    int32_t left;
  };
  frame stack[40];
  int depth = 0;

  explicit fmt_walk(const format& fm) : f(fm) {}
  // The next operation; nullptr at the end of the format.
  const fmt_op* next();
  // Back to the reversion point, for the next record of a list longer than the format.
  void revert() {
    pc = f.revert_index();
    reps_left = 0;
    depth = 0;
  }
};

// The column after an X, TR, T or TL operation (0-based; TL stops at the record start).
inline void move_position(const fmt_op& op, size_t& pos) {
  const size_t n = static_cast<size_t>(op.w);
  if (op.code == fmt_op::T) pos = n - 1;
  else if (op.code == fmt_op::TL) pos = pos > n ? pos - n : 0;
  else pos += n;
}

// "F10.3", "I5", "A" ... for messages.
std::string desc_name(const fmt_op& op);

// Shortest text that reads back to the same value (float or double by the item's kind).
std::string shortest_real(const item& it, size_t k);

}  // namespace fortio::detail
