// Sequential unformatted records with big-endian byte counts (see fortran_io.h).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "fortran_internal.h"

namespace fortio {

using namespace detail;

namespace {

// Counts from 2^31 up would be negative as signed 32-bit integers; the reader and the writer both
// refuse them.
constexpr uint32_t k_count_limit = 0x80000000u;
// Bytes of a record read at a time from a stream whose size is not known.
constexpr size_t k_stream_chunk = size_t{1} << 20;

// Gives the bytes per element in the record, not in memory: a BOOL takes 4 in the file. A STRING
// gives 0 because each string has its own length, which item_bytes adds up.
size_t elem_size(const item& it) {
  switch (it.kind) {
    case item::I8: return 1;
    case item::I16: return 2;
    case item::I32:
    case item::F32:
    case item::LOG32:
    case item::BOOL: return 4;
    case item::I64:
    case item::F64: return 8;
    case item::CHARS:
    case item::CSTRING: return it.len;
    case item::STRING: return 0;
  }
  return 0;
}

// Bytes of an item in a record (STRING: its length; only writers use it).
size_t item_bytes(const item& it) {
  // Strings are laid end to end with no terminator or padding: "ab" and "cde" take 5 bytes.
  if (it.kind == item::STRING) {
    size_t n = 0;
    for (size_t k = 0; k < it.n; ++k) n += static_cast<const std::string*>(it.p)[k].size();
    return n;
  }
  return elem_size(it) * it.n;
}

// Does no bounds check; get_item makes sure that item_bytes(it) bytes are there before it calls
// this. Logical values are normalized, so a stored -1 reads as 1 or true.
void decode(const item& it, const unsigned char* b) {
  for (size_t k = 0; k < it.n; ++k) {
    switch (it.kind) {
      case item::I8: static_cast<int8_t*>(it.p)[k] = static_cast<int8_t>(b[k]); break;
      case item::I16: static_cast<int16_t*>(it.p)[k] = be_i16(b + 2 * k); break;
      case item::I32: static_cast<int32_t*>(it.p)[k] = be_i32(b + 4 * k); break;
      case item::LOG32: static_cast<int32_t*>(it.p)[k] = be_i32(b + 4 * k) != 0 ? 1 : 0; break;
      case item::BOOL: static_cast<bool*>(it.p)[k] = be_i32(b + 4 * k) != 0; break;
      case item::I64: static_cast<int64_t*>(it.p)[k] = be_i64(b + 8 * k); break;
      case item::F32: static_cast<float*>(it.p)[k] = be_f32(b + 4 * k); break;
      case item::F64: static_cast<double*>(it.p)[k] = be_f64(b + 8 * k); break;
      case item::CHARS: std::memcpy(static_cast<char*>(it.p) + k * it.len, b + k * it.len, it.len); break;
      default: break;
    }
  }
}

// Fills exactly item_bytes(it) bytes from b, so the caller must have sized the buffer with that
// same function.
void encode(const item& it, unsigned char* b) {
  for (size_t k = 0; k < it.n; ++k) {
    switch (it.kind) {
      case item::I8: b[k] = static_cast<unsigned char>(static_cast<const int8_t*>(it.p)[k]); break;
      case item::I16: put_be_i16(b + 2 * k, static_cast<const int16_t*>(it.p)[k]); break;
      case item::I32: put_be_i32(b + 4 * k, static_cast<const int32_t*>(it.p)[k]); break;
      case item::LOG32: put_be_i32(b + 4 * k, static_cast<const int32_t*>(it.p)[k] != 0 ? 1 : 0); break;
      case item::BOOL: put_be_i32(b + 4 * k, static_cast<const bool*>(it.p)[k] ? 1 : 0); break;
      case item::I64: put_be_i64(b + 8 * k, static_cast<const int64_t*>(it.p)[k]); break;
      case item::F32: put_be_f32(b + 4 * k, static_cast<const float*>(it.p)[k]); break;
      case item::F64: put_be_f64(b + 8 * k, static_cast<const double*>(it.p)[k]); break;
      case item::CHARS:
      case item::CSTRING: std::memcpy(b + k * it.len, static_cast<const char*>(it.p) + k * it.len, it.len); break;
      case item::STRING: {
        const std::string& s = static_cast<const std::string*>(it.p)[k];
        std::memcpy(b, s.data(), s.size());
        // String lengths differ, so the target itself moves on; the other kinds find their place
        // from k.
        b += s.size();
        break;
      }
    }
  }
}

}  // namespace

// ------------------------------------------------------------------------------------------
// Reader.

void binary_reader::attach(FILE* fp, std::string name) {
  fp_ = fp;
  name_ = std::move(name);
  size_ = at_ = 0;
  error_.clear();
  recno_ = 0;
  file_size_ = -1;
  if (!fp_) {
    error_ = "no stream";
    return;
  }
  struct stat st {};
  // The size is taken once, here, and load checks byte counts against it. It stays -1 for anything
  // but a regular file, which sends load to its chunked path.
  if (fstat(fileno(fp_), &st) == 0 && S_ISREG(st.st_mode)) file_size_ = static_cast<long>(st.st_size);
}

void binary_reader::detach(std::string why) {
  fp_ = nullptr;
  name_.clear();
  size_ = at_ = 0;
  // The reason outlives the stream: load and get_item return IO_ERROR_SYSTEM without a stream and
  // leave this text in place.
  error_ = std::move(why);
  recno_ = 0;
}

io_stat binary_reader::fail(io_stat s, std::string what) {
  const std::string where = name_.empty() ? std::string() : name_ + ": ";
  // At the end of the file the number is that of the last record, since load has not counted a new
  // one; other messages name the current record.
  if (s == IO_END)
    error_ = where + "end of file after record " + std::to_string(recno_);
  else
    error_ = where + "record " + std::to_string(recno_) + ": " + what;
  return s;
}

// Reads one whole record: leading count, data, trailing count. With keep false the data is passed
// over by a seek and no bytes are left for get_item.
io_stat binary_reader::load(bool keep) {
  if (!fp_) return IO_ERROR_SYSTEM;
  // Cleared before anything can fail, so a failed load leaves an empty record and not the items of
  // the previous one.
  size_ = at_ = 0;
  unsigned char head[4];
  const size_t got = std::fread(head, 1, 4, fp_);
  // No byte at all, without a stream error, is the regular end of the file. One to three bytes are
  // a cut record and are reported as a frame error below.
  if (got == 0 && !std::ferror(fp_)) return fail(IO_END, "");
  ++recno_;
  if (got < 4) {
    if (std::ferror(fp_)) return fail(IO_ERROR_SYSTEM, std::string("read failed: ") + std::strerror(errno));
    return fail(IO_ERROR_FRAME, "the file ends inside the leading byte count");
  }
  const uint32_t count = be_u32(head);
  if (count >= k_count_limit) return fail(IO_ERROR_FRAME, "byte count " + std::to_string(count) + " is not a record length");
  if (count > FORTRAN_IO_MAX_RECORD)
    return fail(IO_ERROR_FRAME, "record of " + std::to_string(count) + " bytes is larger than the reader takes");
  // A count beyond the end of the file is a cut record; found before any allocation.
  if (file_size_ >= 0) {
    const long here = std::ftell(fp_);
    // The 4 is the trailing count. With 96 bytes left after the leading count, a record of 92
    // passes and one of 93 is refused.
    if (here >= 0 && static_cast<uint64_t>(file_size_ - here) < uint64_t{count} + 4)
      return fail(IO_ERROR_FRAME, "byte count " + std::to_string(count) + " runs past the end of the file (" +
                                      std::to_string(file_size_ - here) + " bytes left)");
  }
  if (keep && file_size_ >= 0) {
    // The buffer only grows and is reused between records, so size_, not buf_.size(), tells how
    // much of it is valid.
    if (buf_.size() < count) buf_.resize(count);
    if (std::fread(buf_.data(), 1, count, fp_) != count) return fail(IO_ERROR_FRAME, "the file ends inside the record");
  } else if (keep) {
    // A stream whose size is not known (a pipe): the buffer grows only as the record's bytes
    // arrive, so a declared count alone never takes its memory.
    for (size_t have = 0; have < count;) {
      // A record of 2500000 bytes arrives as two chunks of 1048576 and one of 402848.
      const size_t chunk = std::min<size_t>(count - have, k_stream_chunk);
      if (buf_.size() < have + chunk) buf_.resize(have + chunk);
      if (std::fread(buf_.data() + have, 1, chunk, fp_) != chunk)
        return fail(IO_ERROR_FRAME, "the file ends inside the record");
      have += chunk;
    }
  } else if (std::fseek(fp_, static_cast<long>(count), SEEK_CUR) != 0) {
    return fail(IO_ERROR_SYSTEM, "cannot skip the record");
  }
  unsigned char tail[4];
  // Also catches a skip that went past the end, because fseek itself may succeed there.
  if (std::fread(tail, 1, 4, fp_) != 4) return fail(IO_ERROR_FRAME, "the file ends inside the trailing byte count");
  if (be_u32(tail) != count)
    return fail(IO_ERROR_FRAME, "leading byte count " + std::to_string(count) + " and trailing byte count " +
                                    std::to_string(be_u32(tail)) + " differ");
  // Set only after both counts agree, so get_item cannot hand out bytes of a record that failed
  // the check.
  size_ = keep ? count : 0;
  return IO_OK;
}

io_stat binary_reader::next_record() { return load(true); }

// Takes the next bytes of the loaded record and moves at_ past them; a failure leaves at_ where it
// was. In a record of 12 bytes, two I32 values bring at_ to 8, and an F64 is then refused because
// only 4 bytes remain.
io_stat binary_reader::get_item(const item& it) {
  if (!fp_) return IO_ERROR_SYSTEM;
  if (!it.writable && it.n > 0) return fail(IO_ERROR_DATA, "a read into a constant item");
  if (it.kind == item::STRING || it.kind == item::CSTRING)
    return fail(IO_ERROR_DATA, "a text destination without a length (use text(buffer, length))");
  const size_t need = item_bytes(it);
  // at_ never exceeds size_, so the difference cannot wrap, whereas at_ + need could overflow for
  // a huge item.
  if (need > size_ - at_)
    return fail(IO_ERROR_RECORD, "the items need " + std::to_string(at_ + need) + " bytes; the record holds " +
                                     std::to_string(size_));
  decode(it, buf_.data() + at_);
  at_ += need;
  return IO_OK;
}

io_stat binary_reader::skip_bytes(size_t n) {
  if (n > size_ - at_)
    return fail(IO_ERROR_RECORD, "skipping " + std::to_string(n) + " bytes past the record's " + std::to_string(size_));
  at_ += n;
  return IO_OK;
}

// The stream is already past the record when an item fails, and items decoded before the failure
// keep their new values. With exact false, leftover bytes are ignored.
io_stat binary_reader::read_items(std::span<const item> items, bool exact) {
  const io_stat s = load(true);
  if (s != IO_OK) return s;
  for (const item& it : items) {
    const io_stat g = get_item(it);
    if (g != IO_OK) return g;
  }
  if (exact && at_ != size_)
    return fail(IO_ERROR_RECORD, "the record holds " + std::to_string(size_) + " bytes; the items take " +
                                     std::to_string(at_));
  return IO_OK;
}

io_stat binary_reader::read_raw(void* buf, size_t cap, size_t* len) {
  if (len) *len = 0;
  const io_stat s = load(true);
  if (s != IO_OK) return s;
  // Set before the capacity check, so after IO_ERROR_TOO_LONG the caller knows the size it needs;
  // the stream has moved on, and backspace goes back for another try.
  if (len) *len = size_;
  if (size_ > cap)
    return fail(IO_ERROR_TOO_LONG, "record of " + std::to_string(size_) + " bytes for a buffer of " + std::to_string(cap));
  if (size_ > 0) std::memcpy(buf, buf_.data(), size_);
  return IO_OK;
}

// Each record passed over still has its two counts compared. Stops at the first failure, including
// IO_END; n of zero or less does nothing.
io_stat binary_reader::skip_records(long n) {
  for (long k = 0; k < n; ++k) {
    const io_stat s = load(false);
    if (s != IO_OK) return s;
  }
  return IO_OK;
}

io_stat binary_reader::rewind() {
  if (!fp_) return IO_ERROR_SYSTEM;
  if (std::fseek(fp_, 0, SEEK_SET) != 0) return fail(IO_ERROR_SYSTEM, "cannot rewind");
  recno_ = 0;
  size_ = at_ = 0;
  return IO_OK;
}

// Finds the start of the previous record from its trailing count. With the position at 128 and a
// count of 20, the record takes 28 bytes and starts at 128 - 8 - 20 = 100.
io_stat binary_reader::backspace() {
  if (!fp_) return IO_ERROR_SYSTEM;
  const long p = std::ftell(fp_);
  if (p < 0) return fail(IO_ERROR_SYSTEM, "cannot tell the position");
  // At the start of the file there is nothing to step over, and that is not an error.
  if (p == 0) return IO_OK;
  unsigned char tail[4], head[4];
  if (p < 8 || std::fseek(fp_, p - 4, SEEK_SET) != 0 || std::fread(tail, 1, 4, fp_) != 4)
    return fail(IO_ERROR_FRAME, "no trailing byte count before the position");
  const uint32_t count = be_u32(tail);
  const long start = p - 8 - static_cast<long>(count);
  // The order matters: the count and the start are checked before the seek uses them, and the
  // leading count must match before the new position is accepted.
  if (count >= k_count_limit || start < 0 || std::fseek(fp_, start, SEEK_SET) != 0 || std::fread(head, 1, 4, fp_) != 4 ||
      be_u32(head) != count) {
    // Puts the stream back where it was, since the probe has moved it.
    std::fseek(fp_, p, SEEK_SET);
    return fail(IO_ERROR_FRAME, "the record before the position has inconsistent byte counts");
  }
  // Reading the leading count moved the stream 4 bytes on; the next load must begin at that count.
  std::fseek(fp_, start, SEEK_SET);
  // load counts the record again when it is reread. The test keeps the number from going negative
  // when the stream was attached past its start.
  if (recno_ > 0) --recno_;
  size_ = at_ = 0;
  return IO_OK;
}

// ------------------------------------------------------------------------------------------
// Writer.

io_stat binary_writer::fail(io_stat s, std::string what) {
  // recno_ counts finished records, so the one that failed is the next.
  error_ = (name_.empty() ? std::string() : name_ + ": ") + "record " + std::to_string(recno_ + 1) + ": " + what;
  return s;
}

// Writes the same count before and after the data. A length of 0 gives a valid record of 8 bytes
// and data is not touched. recno_ moves only once all three parts are written.
io_stat binary_writer::write_raw(const void* data, size_t len) {
  if (!fp_) return fail(IO_ERROR_SYSTEM, "no stream");
  if (len >= k_count_limit) return fail(IO_ERROR_TOO_LONG, "record of " + std::to_string(len) + " bytes");
  unsigned char c[4];
  put_be_u32(c, static_cast<uint32_t>(len));
  if (std::fwrite(c, 1, 4, fp_) != 4 || (len > 0 && std::fwrite(data, 1, len, fp_) != len) ||
      std::fwrite(c, 1, 4, fp_) != 4)
    return fail(IO_ERROR_SYSTEM, std::string("write failed: ") + std::strerror(errno));
  ++recno_;
  return IO_OK;
}

io_stat binary_writer::write_items(std::span<const item> items) {
  size_t total = 0;
  // The leading count comes before the data, so the total must be known first. Three I32 values
  // and the string "abcd" make 16 bytes, 24 in the file with both counts.
  for (const item& it : items) total += item_bytes(it);
  if (total >= k_count_limit) return fail(IO_ERROR_TOO_LONG, "record of " + std::to_string(total) + " bytes");
  if (buf_.size() < total) buf_.resize(total);
  size_t at = 0;
  for (const item& it : items) {
    encode(it, buf_.data() + at);
    // Advances by the same sizes that made up total, so the last item ends exactly at the end of
    // the record.
    at += item_bytes(it);
  }
  return write_raw(buf_.data(), total);
}

}  // namespace fortio
