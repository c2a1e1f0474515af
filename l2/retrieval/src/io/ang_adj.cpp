// Scan-angle adjustment: the coefficient file, the HDF4 data-set readers and the adjustment
// of one infrared footprint.
#include "ang_adj.h"

#include <mfhdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "hdf_input_check.h"
#include "l2_file_util.h"
#include "status_codes.h"

// Corrects one footprint's infrared radiances for scan angle, using coefficient tables that an
// HDF4 file supplies to the shared ang_adj. read_ang_adj_coef must run first: it opens the file,
// and an ang_adj_file object reads and checks the data sets, with lay_out copying the
// multi-dimensional ones into the tables. apply_ang_adj then picks the day or night set and a scan
// position, reduces the noise-scaled radiances to component scores and subtracts the correction
// they predict. A data set of the wrong shape ends the run during reading. The work arrays are
// shared between calls, so two adjustments must not overlap.
ang_adj_table ang_adj;

// ---------------------------------------------------------------------------------------
// Data-set readers.

namespace {

// Returns 0 only when the values are in buffer and access was ended without error. After a wrong
// type or too large a data set, name, rank and sizes are still filled, so the caller can report
// what it found, but buffer is untouched. name must have room for 256 characters and sizes for 5
// entries.
template <class T>
int32_t read_sd(const char* module, int32 want_type, const char* want_name, const int32_t& sd_id,
                const int32_t& sds_index, T* buffer, const int32_t& capacity, int32_t& rank, int32_t* sizes,
                char* name) {
  name[0] = '\0';
  rank = 0;
  std::fill(sizes, sizes + 5, 0);
  const int32 sds = SDselect(sd_id, sds_index);
  if (sds == FAIL) {
    vesk_msgf(SD_NO_SELECT, module, i2s(sds_index), i2s(sd_id), i2s(sds));
    return -1;
  }
  char sd_name[H4_MAX_NC_NAME + 1] = "";
  int32 r = 0, dims[H4_MAX_VAR_DIMS] = {0}, type = 0, attrs = 0;
  const intn info = SDgetinfo(sds, sd_name, &r, dims, &type, &attrs);
  if (info == FAIL) {
    vesk_msgf(SD_NO_INFO, module, i2s(sds_index), i2s(sd_id), i2s(info));
    SDendaccess(sds);
    return info;
  }
  std::snprintf(name, 256, "%s", sd_name);
  rank = r;
  // Counted in 64 bits so that a large product of sizes still compares correctly with the 32-bit
  // capacity.
  int64_t count = 1;
  for (int32 k = 0; k < r; ++k) {
    // HDF lists the slowest dimension first and sizes wants the fastest first, so the order is
    // reversed: dims {2, 3} give sizes {3, 2}. Ranks above 5 still count in full, but just five
    // sizes are reported.
    if (k < 5) sizes[k] = dims[r - 1 - k];
    count *= dims[k];
  }
  int32_t status = 0;
  if (type != want_type) {
    vesk_msgf(SD_WRONG_TYPE, module, i2s(sds_index), name, i2s(type), want_name);
    status = SD_WRONG_TYPE_STATUS;
  } else if (count > capacity) {
    const std::string n = std::to_string(count);
    vesk_msgf(SD_TOO_LARGE, module, i2s(sds_index), name, n.c_str(), i2s(capacity));
    status = SD_TOO_LARGE_STATUS;
  } else {
    int32 start[H4_MAX_VAR_DIMS] = {0};
    // A zero start, no stride and dims as the edge lengths read the whole data set in one call,
    // which is why the capacity test has to come before it.
    const intn s = SDreaddata(sds, start, nullptr, dims, buffer);
    if (s == FAIL) {
      vesk_msgf(SD_READ_VALUES, module, i2s(sds_index), i2s(s));
      status = s;
    }
  }
  const intn end = SDendaccess(sds);
  if (end == FAIL) {
    vesk_msgf(SD_END_ACCESS, module, i2s(sds_index), i2s(end));
    // An earlier error is kept, since it says more about the data set than the failed release
    // does.
    if (status == 0) status = end;
  }
  return status;
}

}  // namespace

int32_t read_sd_real(const int32_t& sd_id, const int32_t& sds_index, float* buffer, const int32_t& capacity,
                     int32_t& rank, int32_t* sizes, char* name) {
  return read_sd("read_sd_real()", DFNT_FLOAT32, "5 (32-bit float)", sd_id, sds_index, buffer, capacity, rank, sizes,
                 name);
}

int32_t read_sd_int(const int32_t& sd_id, const int32_t& sds_index, int32_t* buffer, const int32_t& capacity,
                    int32_t& rank, int32_t* sizes, char* name) {
  return read_sd("read_sd_int()", DFNT_INT32, "24 (32-bit integer)", sd_id, sds_index, buffer, capacity, rank, sizes,
                 name);
}

// ---------------------------------------------------------------------------------------
// The coefficient file.

namespace {

constexpr const char* READ_MODULE = "read_ang_adj_coef()";
constexpr size_t VERSION_BUFFER = 256;

// The data sets of one open file, checked as they are read; any failure ends the run.
class ang_adj_file {
 public:
  ang_adj_file(int32_t sd, std::string name) : sd_(sd), name_(std::move(name)) {}

  // Data set idx into ang_adj.ic2igood or .nedn (rank 1).
  template <class T>
  void vector(int32_t idx, T* dest) {
    // The element type of dest picks the reader, and with it the HDF type the data set must have.
    // dest needs room for ANGADJ_CHANNELS values, the capacity passed on.
    if constexpr (std::is_same_v<T, int32_t>)
      check_read(idx, read_sd_int(sd_, idx, dest, ANGADJ_CHANNELS, rank_, sizes_, sd_name_));
    else
      check_read(idx, read_sd_real(sd_, idx, dest, ANGADJ_CHANNELS, rank_, sizes_, sd_name_));
    expect_rank(idx, 1);
  }
  // Data set idx of rank `rank` (position fastest in the sizes) into the scratch buffer.
  void table(int32_t idx, int32_t rank) {
    // Each call overwrites the scratch buffer and the sizes, so values() and size() describe the
    // latest data set and must be used before the next read.
    check_read(idx, read_sd_real(sd_, idx, scratch_.get(), SCRATCH_VALUES, rank_, sizes_, sd_name_));
    expect_rank(idx, rank);
    expect(idx, sizes_[0] == ANGADJ_POSITIONS, "its first size is " + std::to_string(sizes_[0]) + ", not 30");
  }
  int32_t size(int k) const { return sizes_[k]; }
  const float* values() const { return scratch_.get(); }

  // Ends the run for data set idx with the reason.
  [[noreturn]] void refuse(int32_t idx, const std::string& why) const {
    // sd_name_ holds the name from the latest read, so idx should be the data set read last for
    // number and name to agree.
    const std::string what = "data set " + std::to_string(idx) + " \"" + sd_name_ + "\": " + why;
    l2_fatal(ANGADJ_NOT_READ, READ_MODULE, what.c_str(), name_.c_str());
  }
  void expect(int32_t idx, bool ok, const std::string& why) const {
    if (!ok) refuse(idx, why);
  }
  // The size k (fastest first) must be `want`.
  void expect_size(int32_t idx, int k, int32_t want) const {
    expect(idx, sizes_[k] == want,
           "size " + std::to_string(k + 1) + " is " + std::to_string(sizes_[k]) + ", not " + std::to_string(want));
  }

 private:
  void check_read(int32_t idx, int32_t status) const {
    if (status != 0) refuse(idx, "not read (status " + std::to_string(status) + ")");
  }
  void expect_rank(int32_t idx, int32_t rank) const {
    expect(idx, rank_ == rank, "rank " + std::to_string(rank_) + ", not " + std::to_string(rank));
  }
  int32_t sd_;
  std::string name_;
  int32_t rank_ = 0;
  int32_t sizes_[5] = {};
  char sd_name_[256] = "";
  // Room for the largest data set the tables take: cc, 30 x 46 x 2378 values (left
  // uninitialised: a read fills what it uses).
  static constexpr int32_t SCRATCH_VALUES = ANGADJ_POSITIONS * ANGADJ_TERMS * ANGADJ_CHANNELS;
  std::unique_ptr<float[]> scratch_{new float[SCRATCH_VALUES]};
};

// The extent of the tables filled by an earlier read in this run (none in production: the
// file is read once): what a smaller file must clear.
struct extent {
  int32_t terms = 0;   // npc + 1
  int32_t good = 0;    // ngood
};

// Rows of `n` values from `src` (position-major, `rows` rows per position) into a table of
// row length `stride` and `table_rows` rows per position; what an earlier read left beyond
// them (up to `old_rows` rows of `old_n` values) is cleared, the rest of the table is zero
// from the start.
void lay_out(const float* src, int32_t rows, int32_t n, float* table, int32_t table_rows, int32_t stride,
             int32_t old_rows, int32_t old_n) {
  // Rows sit stride values apart in the table however short they are in the file. If an earlier
  // read left 46 rows of 1270 values and this one brings 40 rows of 1200, values 1200 to 1269 of
  // the first 40 rows are cleared, then 1270 values in each of rows 40 to 45.
  for (int32_t p = 0; p < ANGADJ_POSITIONS; ++p) {
    float* row0 = table + static_cast<size_t>(p) * table_rows * stride;
    for (int32_t r = 0; r < rows; ++r) {
      std::memcpy(row0 + static_cast<size_t>(r) * stride, src + (static_cast<size_t>(p) * rows + r) * n,
                  sizeof(float) * static_cast<size_t>(n));
      if (old_n > n) std::fill(row0 + static_cast<size_t>(r) * stride + n, row0 + static_cast<size_t>(r) * stride + old_n, 0.0f);
    }
    for (int32_t r = rows; r < old_rows; ++r)
      std::fill(row0 + static_cast<size_t>(r) * stride, row0 + static_cast<size_t>(r) * stride + old_n, 0.0f);
  }
}

// Data sets 0 and 1 are per-channel vectors. From 2 on they come in pairs, the even index for set
// 0 (day) and the odd one for set 1 (night). The order matters: nchan, npc and ngood are taken
// from the early data sets and the later ones are checked against them.
void read_tables(ang_adj_file& f, const extent& old) {
  ang_adj_table& a = ang_adj;
  f.vector(0, a.ic2igood);
  a.nchan = f.size(0);
  f.expect_size(0, 0, ANGADJ_CHANNELS);
  f.vector(1, a.nedn);
  f.expect_size(1, 0, a.nchan);
  for (int32_t l = 0; l < a.nchan; ++l)
    if (a.ic2igood[l] != 0 && !(a.nedn[l] > 0.0f))
      f.refuse(1, "channel " + std::to_string(l + 1) + " takes part in the components but its noise is " +
                      std::to_string(a.nedn[l]));
  for (int s = 0; s < 2; ++s) {
    const int32_t idx = 2 + s;
    f.table(idx, 2);
    if (s == 0) {
      f.expect(idx, f.size(1) >= 1 && f.size(1) <= ANGADJ_TERMS,
               "its second size is " + std::to_string(f.size(1)) + ", not 1..46");
      // The tables have one term more than there are components, and the day set uses it for the
      // solar zenith term. A second size of 46 therefore gives npc 45, and a size of 1 gives no
      // components at all.
      a.npc = f.size(1) - 1;
    }
    f.expect_size(idx, 1, a.npc + 1);
    lay_out(f.values(), 1, a.npc + 1, &a.set[s].Xmean[0][0], 1, ANGADJ_TERMS, 1, old.terms);
  }
  for (int s = 0; s < 2; ++s) {
    const int32_t idx = 4 + s;
    f.table(idx, 2);
    if (s == 0) {
      a.ngood = f.size(1);
      f.expect(idx, a.ngood <= ANGADJ_GOOD, "its second size is " + std::to_string(a.ngood) + ", above 1270");
      const auto used = std::count_if(a.ic2igood, a.ic2igood + a.nchan, [](int32_t v) { return v != 0; });
      // apply_ang_adj packs the flagged channels one after another, up to this count. Without the
      // match its index could run past the ngood columns of Xave and Z, or leave some of them
      // unused.
      f.expect(idx, used == a.ngood,
               std::to_string(used) + " channels take part in the components, not " + std::to_string(a.ngood));
    }
    f.expect_size(idx, 1, a.ngood);
    lay_out(f.values(), 1, a.ngood, &a.set[s].Xave[0][0], 1, ANGADJ_GOOD, 1, old.good);
  }
  for (int s = 0; s < 2; ++s) {
    const int32_t idx = 6 + s;
    f.table(idx, 2);
    f.expect_size(idx, 1, a.nchan);
    // These rows always fill the full channel width, so a repeated read leaves nothing to clear
    // and the old extent is passed as zero.
    lay_out(f.values(), 1, a.nchan, &a.set[s].mean[0][0], 1, ANGADJ_CHANNELS, 0, 0);
  }
  for (int s = 0; s < 2; ++s) {
    const int32_t idx = 8 + s;
    f.table(idx, 3);
    f.expect_size(idx, 1, a.npc + 1);
    f.expect_size(idx, 2, a.nchan);
    lay_out(f.values(), a.npc + 1, a.nchan, &a.set[s].cc[0][0][0], ANGADJ_TERMS, ANGADJ_CHANNELS, old.terms,
            ANGADJ_CHANNELS);
  }
  for (int s = 0; s < 2; ++s) {
    const int32_t idx = 10 + s;
    f.table(idx, 3);
    f.expect_size(idx, 1, a.npc);
    f.expect_size(idx, 2, a.ngood);
    // Z has a row per component, one fewer than the terms. On a first read old.terms is 0, and the
    // max keeps the row count from becoming -1.
    lay_out(f.values(), a.npc, a.ngood, &a.set[s].Z[0][0][0], ANGADJ_PCS, ANGADJ_GOOD, std::max(old.terms - 1, 0),
            old.good);
  }
}

}  // namespace

void read_ang_adj_coef(const int32_t& print_level, const double& tai) {
  int32_t lid = ANGADJ_LID;
  double t = tai;
  const int32_t version = get_vers_by_tai_f(&lid, &t);
  if (version < 1) l2_fatal(ANGADJ_NO_VERSION, READ_MODULE, "unknown name for LID 2006");
  // The old extent has to be saved before the counts are zeroed, because lay_out needs it to clear
  // leftovers. A nonzero nchan marks an earlier read.
  extent old;
  if (ang_adj.nchan != 0) old = {ang_adj.npc + 1, ang_adj.ngood};
  ang_adj.nchan = ang_adj.ngood = ang_adj.npc = 0;
  std::memset(ang_adj.version, 0, sizeof ang_adj.version);
  const std::string name = l2_file_name(ANGADJ_LID, version);
  std::snprintf(ang_adj.file_name, sizeof ang_adj.file_name, "%s", name.c_str());
  if (print_level > 0) vesk_msgf(ANGADJ_FILE, READ_MODULE, name.c_str());

  // A damaged file never reaches the HDF library, which would end the run with a signal.
  char why[256];
  if (hdf_file_check(name.c_str(), why, sizeof why) == HDF_INPUT_DAMAGED)
    l2_fatal(ANGADJ_NOT_OPENED, READ_MODULE, (name + ": " + why).c_str());
  const int32 sd = SDstart(name.c_str(), DFACC_READ);
  if (sd == FAIL) l2_fatal(ANGADJ_NOT_OPENED, READ_MODULE, name.c_str());
  char attr_name[H4_MAX_NC_NAME + 1] = "";
  int32 attr_type = 0, attr_count = 0;
  char text[VERSION_BUFFER + 1] = "";
  // The tests run left to right, so type and length are known to fit before SDreadattr writes into
  // text. The buffer has one spare zeroed byte, which keeps a 256-character attribute terminated.
  if (SDattrinfo(sd, 0, attr_name, &attr_type, &attr_count) == FAIL ||
      (attr_type != DFNT_CHAR8 && attr_type != DFNT_UCHAR8) || attr_count < 0 ||
      attr_count > static_cast<int32>(VERSION_BUFFER) || SDreadattr(sd, 0, text) == FAIL)
    l2_fatal(ANGADJ_NOT_READ, READ_MODULE, "global attribute 0 \"versionId\"", name.c_str());
  std::memcpy(ang_adj.version, text, sizeof ang_adj.version);
  if (print_level > 0) vesk_msgf(ANGADJ_VERSION, READ_MODULE, l2_trim(std::string_view(text, 24)).c_str());

  ang_adj_file f(sd, name);
  read_tables(f, old);
  // The tables are already in memory by now, so a failed close is reported but does not end the
  // run.
  if (SDend(sd) == FAIL) vesk_msgf(ANGADJ_NOT_CLOSED, READ_MODULE, name.c_str());
}

// ---------------------------------------------------------------------------------------
// The adjustment.

int32_t ang_adj_scan_pos(int32_t ifov) {
  const int32_t o = ifov > 45 ? ifov - 45 : 46 - ifov;
  return 2 * (o / 3) + o % 3;
}

namespace {

constexpr const char* ADJ_MODULE = "apply_ang_adj()";
constexpr float DEG_TO_RAD = 0.017453292f;

// The test is relative: 1e-6 of 9999 accepts values within about 0.01 of -9999, so rounding does
// not hide a fill value.
bool is_fill(float x) { return std::fabs(x / -9999.0f - 1.0f) < 1e-6f; }

// Work arrays, kept between calls.
float rad_dev[ANGADJ_GOOD];
int32_t ibadch[ANGADJ_GOOD];
double pc[ANGADJ_TERMS];
double cor[ANGADJ_CHANNELS];

// Scores pc(1..npc) of the first k deviations.
void scores(const ang_adj_set& s, int32_t pos, int32_t k) {
  for (int32_t i = 0; i < ang_adj.npc; ++i) {
    const float* z = s.Z[pos][i];
    double sum = 0.0;
    for (int32_t j = 0; j < k; ++j) sum += static_cast<double>(z[j]) * rad_dev[j];
    pc[i] = sum;
  }
}

}  // namespace

// Changes rad in place. Footprints outside 1 to 90, and those with ifov % 3 == 2, are left as they
// are.
void apply_ang_adj(float* rad, const int32_t& ifov, const float& solzen_fov, const float& solzen_centre,
                   const int32_t& print_level) {
  if (ifov < 1 || ifov > 90 || ifov % 3 == 2) return;
  const ang_adj_table& a = ang_adj;
  int32_t bad_rad = 0, neg_rad = 0;
  // A solar angle of -9999 fails the lower bounds and selects the night set. The upper bound looks
  // at the centre angle alone, so a footprint at 91 degrees with its centre at 89 is still day.
  const bool day = solzen_centre >= -90.0f && solzen_fov >= -90.0f && solzen_centre <= 90.0f;
  const ang_adj_set& s = a.set[day ? 0 : 1];
  const int32_t num_terms = day ? a.npc + 1 : a.npc;
  // The extra day term is the difference of the two cosines: 0 when both angles are equal, and 0.5
  // - 1 = -0.5 for 60 and 0 degrees.
  if (day) pc[a.npc] = static_cast<double>(std::cos(solzen_fov * DEG_TO_RAD) - std::cos(solzen_centre * DEG_TO_RAD));
  const int32_t pos = ang_adj_scan_pos(ifov) - 1;

  int32_t k = 0, nbad = 0;
  for (int32_t l = 0; l < a.nchan; ++l) {
    if (a.ic2igood[l] == 0) continue;
    // Fill is tested before the negative limit because -9999 would normally pass that test too and
    // be counted as negative.
    if (is_fill(rad[l])) {
      rad_dev[k] = 0.0f;
      // ibadch keeps the packed index k, not the channel index l, since rad_dev and Z are
      // addressed by k.
      ibadch[nbad++] = k;
      ++bad_rad;
    } else if (rad[l] < -10.0f * a.nedn[l]) {
      rad_dev[k] = 0.0f;
      ibadch[nbad++] = k;
      ++neg_rad;
    } else {
      // A radiance of 50 with noise 0.5 and a mean of 98 gives a deviation of 100 - 98 = 2.
      rad_dev[k] = rad[l] / a.nedn[l] - s.Xave[pos][k];
    }
    ++k;
  }
  if (nbad > 0) {
    // Rejected channels enter as zero, the scores of the others are found, and each gap is then
    // rebuilt from those scores and its column of Z. The scores stay fixed during the loop, so the
    // order of the gaps does not matter.
    scores(s, pos, k);
    for (int32_t m = 0; m < nbad; ++m) {
      const int32_t b = ibadch[m];
      double sum = 0.0;
      for (int32_t i = 0; i < a.npc; ++i) sum += pc[i] * s.Z[pos][i][b];
      rad_dev[b] = static_cast<float>(sum);
    }
  }
  // Scores are computed again from the completed deviations. Xmean is taken off only afterwards,
  // because this call overwrites pc.
  scores(s, pos, k);
  for (int32_t i = 0; i < num_terms; ++i) pc[i] -= s.Xmean[pos][i];
  // The correction of every channel, the terms added in order (row by row of cc).
  for (int32_t l = 0; l < a.nchan; ++l) cor[l] = s.mean[pos][l];
  for (int32_t i = 0; i < num_terms; ++i) {
    const float* c = s.cc[pos][i];
    for (int32_t l = 0; l < a.nchan; ++l) cor[l] += pc[i] * c[l];
  }
  for (int32_t l = 0; l < a.nchan; ++l)
    if (!is_fill(rad[l])) rad[l] = static_cast<float>(rad[l] - cor[l]);
  // A single rejected channel is not reported, and fill values also need a print level above 1.
  if (neg_rad > 1) vesk_msgf(ANGADJ_NEGATIVE_RADIANCES, ADJ_MODULE, i2s(neg_rad), i2s(a.ngood));
  if (bad_rad > 1 && print_level > 1) vesk_msgf(ANGADJ_BAD_RADIANCES, ADJ_MODULE, i2s(bad_rad), i2s(a.ngood));
}
