// Matchup files: the layout rules, the writer's collocation and blocks, and files written by
// the writer, read back by the reader and checked independently through pyhdf.
#include <gtest/gtest.h>
#include <mfhdf.h>
#include <HdfEosDef.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "l1b_tables.h"
#include "l1bmw_tables.h"
#include "matchup.h"
#include "pge.h"
#include "swath_io.h"
#include "test_python.h"

namespace {

// Memory from calloc must go back through free; the default deleter of unique_ptr would call
// delete.
template <class T>
struct c_free {
  void operator()(T* p) const { std::free(p); }
};
template <class T>
using c_ptr = std::unique_ptr<T, c_free<T>>;
// Holds n zeroed objects without running constructors, so it suits plain data only. The pointer is
// to a single T, which is why later elements are reached through get()[i].
template <class T>
c_ptr<T> zeroed(size_t n = 1) {
  return c_ptr<T>(static_cast<T*>(std::calloc(n, sizeof(T))));
}

std::string temp_path(const std::string& name) {
  // The process id keeps test runs going on at the same time from overwriting each other's files.
  return "/tmp/matchup_" + std::to_string(getpid()) + "_" + name + ".hdf";
}

// A working state for a file of our own name.
c_ptr<golf_io> new_state(int32_t lid, const std::string& path, int32_t absent, truth_buffer* raobs) {
  // The state starts zeroed, and so does its slot table. The writer takes only negative entries as
  // free, so tests that expect merging fill the slots with -1 themselves.
  c_ptr<golf_io> io = zeroed<golf_io>();
  io->lid = lid;
  io->file_id = -1;
  io->version = 1;
  io->name_given = 1;
  std::snprintf(io->file_name, sizeof io->file_name, "%s", path.c_str());
  io->absent = absent;
  io->mcf_lid = io->mcf_lid2 = lid + 10000;
  // The state only borrows the truth buffer, which must stay alive until the file is closed.
  io->raobs = raobs;
  return io;
}

// Stores v at a byte offset whatever the alignment. The type of the argument decides how many
// bytes are written, so an int expression writes four and a double eight.
template <class T>
void put(void* base, size_t offset, T v) {
  std::memcpy(static_cast<unsigned char*>(base) + offset, &v, sizeof v);
}

// Golfball g: every byte from a generator of its own, then the words the writer and reader
// rely on: the AMSU-A identity, footprint numbers, finite geolocation, line numbers.
void fill_record(matchup_record* r, int32_t g, double lat, double lon, double time, bool pattern = true) {
  auto* b = reinterpret_cast<unsigned char*>(r);
  // The multiplier is odd, so the seed differs between golfballs and is not zero; a zero state
  // would stay zero through the shifts below.
  uint64_t x = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(g + 1);
  // Without the pattern, bytes not set below keep their old contents, which lets a lean run use
  // one record again and again.
  for (size_t i = 0; pattern && i + 8 <= sizeof *r; i += 8) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    std::memcpy(b + i, &x, 8);
  }
  // These words must follow the pattern, or it would overwrite them.
  put(&r->amsu, 0, time);
  put(&r->amsu, 8, lat);
  put(&r->amsu, 16, lon);
  put(&r->amsu, FOOTPRINT_NUMBER_BYTE, 1 + g % 30);
  r->amsu_gran.head.granule_number = 7;
  r->l2_line = r->amsu_line = r->cc_line = r->vesk_line = r->hsb_line = r->vis_line = 100 + g;
  // Chosen to differ from the AMSU-A footprint for many golfballs: g = 4 gives footprint 5 there
  // but 29 here. A mix-up of the two numbers would then move the per-footprint values to the wrong
  // place.
  put(&r->cc, FOOTPRINT_NUMBER_BYTE, 1 + (g * 7) % 30);
  for (void* head : {static_cast<void*>(&r->l2), static_cast<void*>(&r->cc)}) {
    put(head, 0, time), put(head, 8, lat), put(head, 16, lon);
  }
  // Each of the nine footprints gets its own time and position, so reading with a wrong stride or
  // order shows up in the comparison.
  for (int i = 0; i < 9; ++i) {
    for (void* head : {static_cast<void*>(&r->vesk[i]), static_cast<void*>(&r->hsb[i]), static_cast<void*>(&r->vis[i])}) {
      put(head, 0, time + i), put(head, 8, lat + 0.01 * i), put(head, 16, lon + 0.01 * i);
    }
    r->gcm_l2[i].Latitude = lat + 0.02 * i;
    r->gcm_l2[i].Longitude = lon + 0.02 * i;
    r->gcm_l2[i].Time = time + 2 * i;
    r->gcm_l2[i].P_surf = static_cast<float>(1000 + g + 0.5 * i);
  }
  // One name has a directory and the other has none, which takes the writer through both ways of
  // cutting a name.
  std::snprintf(r->l2_gran.VegMapFileName, sizeof r->l2_gran.VegMapFileName, "/maps/veg_%d.dat", g);
  std::snprintf(r->vis_gran.VegMapFileName, sizeof r->vis_gran.VegMapFileName, "veg_%d.dat", g);
}

// Truth observation t near golfball g.
void fill_truth(truth_buffer* t, int32_t index, int32_t g, double lat, double lon, double time) {
  // The offsets repeat every five observations, one pattern per golfball. The second observation
  // lies 30.3 seconds before the golfball, so the time difference in the file must lose its
  // fraction.
  t->lat[index] = lat + 0.05 * (index % 5);
  t->lon[index] = lon - 0.03 * (index % 5);
  t->time[index] = time - 30.7 * (index % 5) + 0.4;
  // expect_round_trip takes a non-empty id as the sign that a truth slot was filled.
  std::snprintf(t->Profile_Id[index], 80, "sonde-%d", index);
  t->Profile_Index[index] = 3 * index + g;
  std::snprintf(t->Truth_Type[index], 80, "%s", index % 2 ? "raob" : "dropsonde");
  std::snprintf(t->Quality_Indicator[index], 80, "q%d", index % 3);
}

void fill_truth_header(truth_buffer* t) {
  std::snprintf(t->Truth_File_Type, 80, "%s", "radiosonde collection");
  std::snprintf(t->Truth_File_Name, 255, "%s", "truth_2026_03.txt");
  std::snprintf(t->Truth_File_UR, 255, "%s", "UR:truth:2026:03");
  std::snprintf(t->Truth_File_Version, 80, "%s", "v2");
  std::snprintf(t->Truth_Type_Criteria, 80, "%s", "within 100 km and 3 h");
  std::snprintf(t->Modification_History, 80, "%s", "first issue");
}

void fill_gcm_headers() {
  for (gcm_granhdr* h : {&ggcm_l2, &ggcm_truth}) {
    std::memset(h, 0, sizeof *h);
    // The file count and file names differ between the two headers, so swapping the level-2 and
    // the truth header would be noticed.
    h->GCM_Number_File = h == &ggcm_l2 ? 3 : 2;
    for (int i = 0; i < 3; ++i) {
      std::snprintf(h->GCM_File_Name[i], MATCH_STRING_LEN, "fcst_%d_%s.grb", i, h == &ggcm_l2 ? "l2" : "truth");
      h->GCM_Year[i] = 2026, h->GCM_Month[i] = 3, h->GCM_Day[i] = 10 + i;
      h->GCM_RunTime[i] = static_cast<int16_t>(6 * i), h->GCM_Forecast_Time[i] = static_cast<int16_t>(3 + i);
      h->GCM_Forecast_TAI[i] = 1.05e9 + 3600.0 * i;
    }
    for (int k = 0; k < GCM_T_NLEV; ++k) h->P_Temp[k] = 1000.0f - 35.0f * k;
    for (int k = 0; k < GCM_H2O_NLEV; ++k) h->P_H2O[k] = 1000.0f - 30.0f * k, h->P_CloudH2O[k] = 950.0f - 20.0f * k;
    for (int k = 0; k < GCM_OZO_NLEV; ++k) h->P_Ozone[k] = 100.0f - 15.0f * k;
    std::snprintf(h->GCM_Center, sizeof h->GCM_Center, "%s", "forecast centre 7");
    h->GCM_SubCenter = 2, h->GCM_Process = 81, h->GCM_GridType = 4;
  }
}

// Golfball g sits at a position and time of its own.
double g_lat(int32_t g) { return -60.0 + 0.9 * g; }
double g_lon(int32_t g) { return 120.0 - 1.3 * g; }
double g_time(int32_t g) { return 1.05e9 + 37.0 * g; }

// Bytes of the record a present swath covers (kept fields and geolocation).
std::vector<bool> covered_bytes(int32_t absent, const matchup_record& rec) {
  // One flag per byte of the record. The test demands equality where a flag is set and zero
  // elsewhere, so this walk has to follow the writer's own rules for offsets, strides and
  // footprints.
  std::vector<bool> mask(sizeof(matchup_record), false);
  c_ptr<golf_io> state = zeroed<golf_io>();
  golf_io* io = state.get();
  io->absent = absent;
  auto mark = [&](int64_t at, int64_t n) {
    for (int64_t i = 0; i < n; ++i) mask[static_cast<size_t>(at + i)] = true;
  };
  matchup_copy_descriptors(io);
  // Stops before the truth forecast swath, which takes its values from gcm_avn and not from the
  // record.
  for (int32_t s = 0; s < MS_GCMTRUTH; ++s) {
    if (io->absent & match_swath_bit(s)) continue;
    for (int k = 0; k < 3; ++k) mark(golfball_geo(s, k, io->sw[s].name), 8);
    std::unique_ptr<match_swath_tables> t(matchup_prepare_swath(io, s));
    for (const match_field& f : t->fields) {
      // The same fields that the writer passes over when it gathers a block.
      if (f.roff < 0 || (s == MS_GCML2 && f.cls == FC_GRANULE)) continue;
      int64_t roff = f.roff;
      if (f.cc_scatter) {
        int32_t fp = 0;
        std::memcpy(&fp, reinterpret_cast<const unsigned char*>(&rec.cc) + FOOTPRINT_NUMBER_BYTE, 4);
        // The writer places nothing for a footprint number outside the line, so no byte counts as
        // covered. Otherwise footprint 8 covers the item seven places past the start.
        if (fp < 1 || fp > 30) continue;
        roff += (fp - 1) * f.item_bytes;
      }
      for (int32_t z = 0; z < f.items; ++z) {
        const int64_t at = roff + z * f.item_stride;
        if (f.parent_type) {
          // Within a parent structure only the leading bytes of the field's own type travel
          // through the file; the rest of the structure must read back as zero.
          for (int64_t j = 0; j < f.elems; ++j) mark(at + j * type_size(f.parent_type), type_size(f.type));
        } else {
          // A text whose area in the record is shorter than the item covers just that area, since
          // the bytes behind it belong to something else.
          mark(at, f.text60 && f.text_area > 0 && f.text_area < f.item_bytes ? f.text_area : f.item_bytes);
        }
      }
    }
  }
  return mask;
}

// The product field lists the file's swaths come from, for the pyhdf check.
std::string dump_product_tables() {
  l2_product_tables();
  // Swaps the last four characters, ".hdf", for ".tsv".
  const std::string path = temp_path("tables").replace(temp_path("tables").size() - 4, 4, ".tsv");
  std::ofstream out(path);
  // One line per field with swath, name, class and type between tabs. The forecast swaths are not
  // listed, as their fields do not come from these tables.
  for (const swath_descriptor* d : {&sw2, &sw2sup, &swcc, &sw1bvesk, &sw1bvis, &sw1bamsu, &sw1bhsb})
    for (const swath_field_entry* f = d->fields; f->name; ++f)
      out << d->name << '\t' << f->name << '\t' << f->field_class << '\t' << f->type << '\n';
  return path;
}

// Runs the Python check on a finished file. On success the first line of its output, the summary,
// is returned; on failure the whole output, with the error stream joined in, so that the failing
// assertion prints the reason.
std::string pyhdf_check(const std::string& file, int32_t absent, int32_t golfballs) {
  const std::string tables = dump_product_tables();
  int status = -1;
  const std::string out = run_command("/usr/bin/python3 " SOURCE_DIR "/l2/matchup/tests/matchup_check.py '" + file +
                                          "' '" + tables + "' " + std::to_string(absent) + " " +
                                          std::to_string(golfballs) + " 2>&1",
                                      &status);
  std::remove(tables.c_str());
  return status == 0 ? out.substr(0, out.find('\n')) : out;
}

// A file of `golfballs` golfballs, each with `slots` truth observations; returns the records
// handed to the writer.
struct written_file {
  std::string path;
  std::vector<c_ptr<matchup_record>> records;
  // Kept with the records because the comparison after reading needs the original observations.
  c_ptr<truth_buffer> raobs = zeroed<truth_buffer>();
  c_ptr<gcm_record> gcm_avn;
  int32_t absent = 0;
};

// Records are kept for the comparison unless `lean` (then only their identity words are set:
// a record holds two infrared granule headers of 3.8 MB each).
void write_file(written_file* w, int32_t golfballs, int32_t slots, int32_t absent, int32_t capacity,
                bool lean = false) {
  matchup_set_block_capacity(capacity);
  fill_gcm_headers();
  fill_truth_header(w->raobs.get());
  w->absent = absent;
  w->gcm_avn = zeroed<gcm_record>(static_cast<size_t>(golfballs) * MATCH_MAX_SLOTS);
  // Five forecast records per golfball: i = 13 is golfball 2, slot 3, at latitude -57.9. The level
  // values grow or fall with i, so each record can be recognised after reading.
  for (int32_t i = 0; i < golfballs * MATCH_MAX_SLOTS; ++i) {
    gcm_record& r = w->gcm_avn.get()[i];
    r.Latitude = g_lat(i / 5) + 0.1 * (i % 5), r.Longitude = g_lon(i / 5), r.Time = g_time(i / 5) - i % 5;
    r.P_surf = 990.0f + i, r.T_AIR[25] = 200.0f + 0.25f * i, r.Pcldbot[2] = 800.0f - i;
  }
  c_ptr<golf_io> io = new_state(MATCH_LID_OUT, w->path, absent, w->raobs.get());
  io->gcm_avn = w->gcm_avn.get();
  // Marks all slots free; otherwise each observation would become a golfball of its own.
  for (auto& row : io->slots)
    for (int32_t& v : row) v = -1;
  int32_t call = 0;
  for (int32_t g = 0; g < golfballs; ++g) {
    // A lean run keeps a single record and refills it for each golfball, which works because the
    // writer copies it into the block.
    if (!lean || w->records.empty()) w->records.push_back(zeroed<matchup_record>());
    matchup_record* r = w->records.back().get();
    fill_record(r, g, g_lat(g), g_lon(g), g_time(g), !lean);
    // The tenth golfball's cloud-cleared record names no footprint of its line: its
    // per-footprint values of the cloud-cleared line are placed nowhere.
    if (g == 9) put(&r->cc, FOOTPRINT_NUMBER_BYTE, 0);
    for (int32_t j = 0; j < slots; ++j) {
      // Truth indexes follow golfball and slot, so golfball 2, slot 1 is observation 11. The
      // position in the writer's buffer is then the same as in the reader's, and expect_round_trip
      // can compare them index by index.
      const int32_t truth = 5 * g + j;
      fill_truth(w->raobs.get(), truth, g, g_lat(g), g_lon(g), g_time(g));
      // A failed ASSERT leaves only this function; the calling test goes on with whatever was
      // written.
      ASSERT_EQ(write_swath_matchup(++call, truth, io.get(), r), 0);
    }
  }
  ASSERT_EQ(close_write_swath_matchup(io.get()), 0);
  EXPECT_EQ(io->file_id, -1);
  // Zero brings back the default capacity, 32 golfballs, for later tests.
  matchup_set_block_capacity(0);
}

// Tests get their file names from path(), which also notes them for removal. The clean-up runs
// even after a failed assertion, so neither files nor a changed block capacity reach the next
// test.
class MatchupFile : public ::testing::Test {
 protected:
  void TearDown() override {
    matchup_set_block_capacity(0);
    for (const std::string& p : paths) std::remove(p.c_str());
  }
  std::vector<std::string> paths;
  std::string path(const std::string& name) {
    paths.push_back(temp_path(name));
    return paths.back();
  }
};

// ---------------------------------------------------------------------------------------

TEST(MatchupLayout, SkipRuleMatchesWholeNamesAndStarredPrefixes) {
  struct skip_case {
    const char* name;
    bool skipped;
  };
  // The pairs probe where a rule ends: "gain" and "gain_fit_dev" are dropped but "gainX" is kept,
  // "DCRCount" shows a prefix that needs no underscore, and "cal_coef" is kept although
  // "cal_coef_a0" is dropped.
  for (const skip_case c : {skip_case{"num_scanlines", true}, {"numCloud", false}, {"QA_NeDT", true},
                            {"QA", false}, {"gain", true}, {"gain_fit_dev", true}, {"gainX", false},
                            {"offset", true}, {"offset_stats", true}, {"offsets", false}, {"DCR_scan", true},
                            {"DCRCount", true}, {"cal_coef_a0", true}, {"cal_coef", false},
                            {"DayNightFlag", false}, {"nadirTAI", true}, {"nadirTAIx", false}}) {
    EXPECT_EQ(skip_field(c.name), c.skipped) << c.name;
  }
}

TEST(MatchupLayout, DimensionTablesDropCrossTrackAndAddGolfballDimensions) {
  std::vector<std::string> names;
  std::vector<int32_t> sizes;
  golfball_dims(sw1bvesk.dims, sw1bvesk.xtrack, &names, &sizes);
  ASSERT_EQ(names.size(), sizes.size());
  // Gives -99 for a name that is not there, which cannot be confused with the size 0 expected for
  // GeoTrack. It refers to the vectors, so it sees the second table after they are filled again.
  auto size_of = [&](const char* n) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == n) return sizes[i];
    return -99;
  };
  EXPECT_EQ(size_of("GeoXTrack"), -99);
  EXPECT_EQ(size_of("GeoTrack"), 0);
  EXPECT_EQ(size_of("StringLen"), 60);
  EXPECT_EQ(size_of("SubTrack3x3"), 3);
  EXPECT_EQ(size_of("SubXTrack3x3"), 3);
  EXPECT_EQ(size_of("Channel"), VESK_CHANNELS);
  l2_product_tables();
  // The same vectors are passed again: SubTrack3x3 from the first table must be gone, so
  // golfball_dims has to replace their contents and not add to them.
  golfball_dims(sw2.dims, sw2.xtrack, &names, &sizes);
  EXPECT_EQ(size_of("SubTrack3x3"), -99);
  EXPECT_EQ(size_of("StdPressureLev"), 28);
  EXPECT_EQ(names.back(), "StringLen");
}

TEST(MatchupLayout, AddressesMoveIntoTheirMembers) {
  // The addresses tested point into the global input buffers; the expected result is the byte
  // offset of the same value inside a matchup_record.
  const auto* vesk = reinterpret_cast<const unsigned char*>(radiance_data_vesk);
  const int64_t first = static_cast<int64_t>(offsetof(matchup_record, vesk));
  EXPECT_EQ(matchup_move_address(vesk + 136, MS_VESK), first + 136);
  // One footprint stride on reaches the second footprint of the record.
  EXPECT_EQ(matchup_move_address(vesk + sizeof(vesk_l1b_footprint) + 136, MS_VESK),
            first + static_cast<int64_t>(sizeof(vesk_l1b_footprint)) + 136);
  // The level-2 granule values land in different members for the standard and the
  // cloud-cleared swath.
  const auto* l2g = reinterpret_cast<const unsigned char*>(&granule_header.l2) + 40;
  EXPECT_EQ(matchup_move_address(l2g, MS_STD), static_cast<int64_t>(offsetof(matchup_record, l2_gran)) + 40);
  EXPECT_EQ(matchup_move_address(l2g, MS_CC), static_cast<int64_t>(offsetof(matchup_record, cc_gran)) + 40);
  EXPECT_EQ(matchup_move_address(&scan_set_hdr.xvesk_cc, MS_CC),
            static_cast<int64_t>(offsetof(matchup_record, vesk_x)));
  // Two different negative answers are expected: -2 for a granule value of the forecast and -1 for
  // addresses that belong to no member. The writer finds no record offset in either case.
  EXPECT_EQ(matchup_move_address(&ggcm_l2.P_Temp[3], MS_GCML2), -2);
  EXPECT_EQ(matchup_move_address(&l2h_ret, MS_STD), -1);
  EXPECT_EQ(matchup_move_address(&scan_set_data[1].vesk_cc, MS_CC), -1);
}

TEST(MatchupLayout, PreparedTablesPlaceItemsByClassAndSwath) {
  c_ptr<golf_io> io = zeroed<golf_io>();
  matchup_copy_descriptors(io.get());
  struct item_case {
    int32_t swath;
    const char* field;
    int32_t items;
    int64_t stride;
    const char* dims;
  };
  // Nine items are the 3 by 3 footprints, three are values per scan line, five are the truth
  // slots, and a single item has stride 0. GCM_File_Name has no GeoTrack, because it holds for the
  // whole granule.
  for (const item_case c :
       {item_case{MS_VESK, "radiances", 9, sizeof(vesk_l1b_footprint), "GeoTrack,SubTrack3x3,SubXTrack3x3,Channel"},
        {MS_VESK, "satheight", 3, sizeof(scanline_header), "GeoTrack,SubTrack3x3"},
        {MS_HSB, "brightness_temp", 9, sizeof(hsb_l1b_footprint), "GeoTrack,SubTrack3x3,SubXTrack3x3,Channel"},
        {MS_AMSU, "brightness_temp", 1, 0, "GeoTrack,Channel"},
        {MS_STD, "DayNightFlag", 1, 0, "GeoTrack,StringLen"},
        {MS_CC, "RetQAFlag", 1, 0, "GeoTrack"},
        {MS_GCML2, "T_AIR", 9, sizeof(gcm_record), "GeoTrack,SubTrack3x3,SubXTrack3x3,GCM_T_NLEV"},
        {MS_GCML2, "footprint_taitime", 9, sizeof(gcm_record), "GeoTrack,SubTrack3x3,SubXTrack3x3"},
        {MS_GCMTRUTH, "Pcldbot", 5, sizeof(gcm_record), "GeoTrack,MaxMatch,GCM_CLD_NLEV"},
        {MS_GCML2, "GCM_File_Name", 1, 0, "GCM_NFileMax,StringLen"}}) {
    std::unique_ptr<match_swath_tables> t(matchup_prepare_swath(io.get(), c.swath));
    const match_field* found = nullptr;
    for (const match_field& f : t->fields)
      if (f.name == c.field) found = &f;
    ASSERT_NE(found, nullptr) << c.field;
    EXPECT_EQ(found->items, c.items) << c.field;
    EXPECT_EQ(found->item_stride, c.stride) << c.field;
    EXPECT_EQ(match_dimlist(*t, *found, c.swath), c.dims) << c.field;
    // The offset is that of the array over the line; the writer adds the golfball's footprint only
    // while gathering.
    if (c.swath == MS_CC) {
      EXPECT_TRUE(found->cc_scatter);
      EXPECT_EQ(found->roff, static_cast<int64_t>(offsetof(matchup_record, cc_perline.RetQAFlag)));
    }
  }
}

TEST(MatchupLayoutDeath, FieldOutsideTheRecordEndsTheRun) {
  c_ptr<golf_io> io = zeroed<golf_io>();
  matchup_copy_descriptors(io.get());
  // The second entry stays zeroed and its null name ends the field list.
  static swath_field_entry stray[2] = {};
  stray[0].name = "stray_value";
  stray[0].field_class = FC_FULL_SWATH;
  stray[0].type = NT_FLOAT32;
  stray[0].base = &l2h_ret;
  io->sw[MS_STD].fields = stray;
  // The exit happens in a child process, so this test can go on and prepare the same swath again.
  EXPECT_EXIT(matchup_prepare_swath(io.get(), MS_STD), ::testing::ExitedWithCode(1), "");
  // num_scanlines at an address outside the record is dropped, not fatal.
  stray[0].name = "num_scanlines";
  io->sw[MS_STD].fields = stray;
  std::unique_ptr<match_swath_tables> t(matchup_prepare_swath(io.get(), MS_STD));
  // With the one listed field dropped, only fields that the preparation adds by itself may be
  // left.
  for (const match_field& f : t->fields) EXPECT_TRUE(f.added) << f.name;
}

// ---------------------------------------------------------------------------------------
// Writer.

TEST_F(MatchupFile, CollocationMergesCloseObservationsIntoOneGolfball) {
  struct coll_case {
    double dt, dkm;
    int32_t golfballs;
  };
  c_ptr<truth_buffer> raobs = zeroed<truth_buffer>();
  // Exactly 1 second or 1 km is already too far, while 0.9 of both together still merges: each
  // limit is tested by itself, and a negative time difference counts by its size.
  for (const coll_case c : {coll_case{0.5, 0.3, 1}, {1.0, 0.0, 2}, {0.0, 1.0, 2}, {-0.9, 0.9, 1}}) {
    c_ptr<golf_io> io = new_state(MATCH_LID_OUT, path("coll"), 0, raobs.get());
    for (auto& row : io->slots)
      for (int32_t& v : row) v = -1;
    c_ptr<matchup_record> a = zeroed<matchup_record>(), b = zeroed<matchup_record>();
    fill_record(a.get(), 0, 30.0, 40.0, 1.0e9);
    // 1 km along a meridian is 1/111.12 degree on this Earth radius.
    const double dlat = c.dkm / (6366.7070194932885 * M_PI / 180.0);
    // Filled as golfball 0 again, so granule, line and footprint agree and only time or distance
    // can keep the two apart.
    fill_record(b.get(), 0, 30.0 + dlat, 40.0, 1.0e9 + c.dt);
    ASSERT_EQ(write_swath_matchup(1, 11, io.get(), a.get()), 0);
    ASSERT_EQ(write_swath_matchup(2, 12, io.get(), b.get()), 0);
    EXPECT_EQ(io->in_block, c.golfballs) << c.dt << " s " << c.dkm << " km";
    EXPECT_EQ(io->slots[0][0], 11);
    EXPECT_EQ(io->slots[0][1], c.golfballs == 1 ? 12 : -1);
    if (c.golfballs == 2) {
      EXPECT_EQ(io->slots[1][0], 12);
    }
    ASSERT_EQ(close_write_swath_matchup(io.get()), 0);
  }
}

TEST_F(MatchupFile, SixthMatchAndFullSlotTablesStartNewGolfballs) {
  c_ptr<truth_buffer> raobs = zeroed<truth_buffer>();
  c_ptr<matchup_record> r = zeroed<matchup_record>();
  fill_record(r.get(), 3, 10.0, 20.0, 1.0e9);
  c_ptr<golf_io> io = new_state(MATCH_LID_OUT, path("sixth"), 0, raobs.get());
  for (auto& row : io->slots)
    for (int32_t& v : row) v = -1;
  // The same record six times: five observations fill the slots of the first golfball, and the
  // sixth finds none free and starts the second.
  for (int32_t call = 1; call <= 6; ++call) ASSERT_EQ(write_swath_matchup(call, 100 + call, io.get(), r.get()), 0);
  EXPECT_EQ(io->in_block, 2);
  for (int32_t j = 0; j < 5; ++j) EXPECT_EQ(io->slots[0][j], 101 + j);
  EXPECT_EQ(io->slots[1][0], 106);
  ASSERT_EQ(close_write_swath_matchup(io.get()), 0);
  // A slot table without negative values: every observation is a golfball of its own.
  c_ptr<golf_io> full = new_state(MATCH_LID_OUT, path("full"), 0, raobs.get());
  for (int32_t call = 1; call <= 3; ++call) ASSERT_EQ(write_swath_matchup(call, call, full.get(), r.get()), 0);
  EXPECT_EQ(full->in_block, 3);
  ASSERT_EQ(close_write_swath_matchup(full.get()), 0);
}

TEST_F(MatchupFile, ThirtySecondNewGolfballWritesTheBlock) {
  c_ptr<truth_buffer> raobs = zeroed<truth_buffer>();
  c_ptr<golf_io> io = new_state(MATCH_LID_OUT, path("block"), MASK_VESK | MASK_HSB | MASK_VIS | MASK_SUP | MASK_CC,
                                raobs.get());
  for (auto& row : io->slots)
    for (int32_t& v : row) v = -1;
  c_ptr<matchup_record> r = zeroed<matchup_record>();
  int32_t call = 0;
  // The first 31 golfballs are handed in twice and the last once, so 63 calls make 32 golfballs.
  // The block must be written by the last call and not by the thirty-second.
  for (int32_t g = 0; g < 32; ++g) {
    fill_record(r.get(), g, g_lat(g), g_lon(g), g_time(g));
    ASSERT_EQ(write_swath_matchup(++call, 5 * g, io.get(), r.get()), 0);
    if (g < 31) {
      // A merged observation does not count toward the block.
      ASSERT_EQ(write_swath_matchup(++call, 5 * g + 1, io.get(), r.get()), 0);
      EXPECT_EQ(io->blocks_done, 0) << g;
      EXPECT_EQ(io->in_block, g + 1);
    }
  }
  EXPECT_EQ(io->capacity, 32);
  EXPECT_EQ(io->blocks_done, 1);
  EXPECT_EQ(io->in_block, 0);
  // The whole run went without a granule header, which the writer must accept.
  EXPECT_EQ(io->granhdr, nullptr);
  ASSERT_EQ(close_write_swath_matchup(io.get()), 0);
}

TEST_F(MatchupFile, VegetationMapNameBecomesItsBaseNameOfAtMost59Characters) {
  c_ptr<truth_buffer> raobs = zeroed<truth_buffer>();
  c_ptr<golf_io> io = new_state(MATCH_LID_OUT, path("veg"), 0, raobs.get());
  c_ptr<matchup_record> r = zeroed<matchup_record>();
  fill_record(r.get(), 0, 1.0, 2.0, 1.0e9);
  // No slash and 70 characters, so only the length limit applies here.
  const std::string seventy(70, 'v');
  std::snprintf(r->l2_gran.VegMapFileName, sizeof r->l2_gran.VegMapFileName, "%s", "/data/maps/2026/veg_map.hdf");
  std::snprintf(r->vis_gran.VegMapFileName, sizeof r->vis_gran.VegMapFileName, "%s", seventy.c_str());
  auto matchup_granule = zeroed<matchup_granhdr>();
  io->granhdr = matchup_granule.get();
  ASSERT_EQ(write_swath_matchup(1, 0, io.get(), r.get()), 0);
  EXPECT_STREQ(r->l2_gran.VegMapFileName, "veg_map.hdf");
  EXPECT_EQ(std::string(r->vis_gran.VegMapFileName), seventy.substr(0, 59));
  // Checks that the rest of the longer old name was cleared and not merely cut off by a
  // terminator.
  EXPECT_EQ(r->vis_gran.VegMapFileName[60], '\0');
  EXPECT_EQ(matchup_granule->golfballs_handed, 1);
  // No block has been written yet, so the change still applies to the whole file, and close copies
  // it into the header.
  io->absent = MASK_GCMTRUTH;
  ASSERT_EQ(close_write_swath_matchup(io.get()), 0);
  EXPECT_EQ(matchup_granule->absent_swaths, MASK_GCMTRUTH);
}

TEST_F(MatchupFile, WriterRefusesTheGolfballBeyondTheFileLimit) {
  c_ptr<truth_buffer> raobs = zeroed<truth_buffer>();
  c_ptr<golf_io> io = new_state(MATCH_LID_OUT, path("limit"), 0, raobs.get());
  c_ptr<matchup_record> r = zeroed<matchup_record>();
  fill_record(r.get(), 0, 1.0, 2.0, 1.0e9);
  ASSERT_EQ(write_swath_matchup(1, 0, io.get(), r.get()), 0);
  // As if 15000 golfballs had been written.
  io->blocks_done = MATCH_MAX_GOLFBALLS / io->capacity;
  io->in_block = MATCH_MAX_GOLFBALLS % io->capacity;
  const int32_t held = io->in_block;
  // A new line, time and position keep the record from merging, which would be accepted even at
  // the limit.
  fill_record(r.get(), 1, 50.0, 60.0, 1.1e9);
  EXPECT_EQ(write_swath_matchup(2, 1, io.get(), r.get()), -1);
  EXPECT_EQ(io->in_block, held);
  // Closed and freed by hand, because close_write_swath_matchup would believe the altered counters
  // and write rows far beyond the one real golfball.
  SWclose(io->file_id);
  std::free(io->block);
  std::free(io->transfer);
}

// ---------------------------------------------------------------------------------------
// Files written and read back.

void expect_round_trip(written_file& w, int32_t golfballs, int32_t capacity) {
  matchup_set_block_capacity(capacity);
  c_ptr<truth_buffer> raobs = zeroed<truth_buffer>();
  // The state claims that no swath is absent; the reader has to find out from the file which ones
  // are, as checked below.
  c_ptr<golf_io> io = new_state(MATCH_LID_IN, w.path, 0, raobs.get());
  int32_t n = -1;
  ASSERT_EQ(open_read_swath_matchup(&n, io.get()), 0);
  ASSERT_EQ(n, golfballs);
  EXPECT_EQ(io->absent, w.absent);
  c_ptr<matchup_record> got = zeroed<matchup_record>();
  int32_t mismatched = 0, nonzero = 0;
  std::vector<bool> mask;
  for (int32_t g = 1; g <= n; ++g) {
    ASSERT_EQ(read_swath_matchup(g, n, io.get(), got.get()), 0) << g;
    const matchup_record& want = *w.records[static_cast<size_t>(g - 1)];
    // Worked out anew for each golfball, since the bytes covered depend on its cloud-cleared
    // footprint number.
    mask = covered_bytes(w.absent, want);
    const auto* a = reinterpret_cast<const unsigned char*>(&want);
    const auto* b = reinterpret_cast<const unsigned char*>(got.get());
    // Covered bytes must match what was written, and all others must be zero, so a value read into
    // the wrong place fails twice. Counting first gives one result per file instead of a message
    // per byte.
    for (size_t i = 0; i < sizeof(matchup_record); ++i) {
      if (mask[i] && a[i] != b[i]) ++mismatched;
      if (!mask[i] && b[i] != 0) ++nonzero;
    }
  }
  EXPECT_EQ(mismatched, 0);
  EXPECT_EQ(nonzero, 0);
  // Truth descriptions.
  EXPECT_STREQ(raobs->Truth_File_Name, w.raobs->Truth_File_Name);
  EXPECT_STREQ(raobs->Truth_Type_Criteria, w.raobs->Truth_Type_Criteria);
  EXPECT_STREQ(raobs->Modification_History, w.raobs->Modification_History);
  // Slots without an observation must read back as fill values: -9999 for numbers and empty text.
  for (int32_t i = 0; i < golfballs * MATCH_MAX_SLOTS; ++i) {
    if (w.raobs->Profile_Id[i][0] == 0) {
      EXPECT_EQ(raobs->lat[i], -9999.0) << i;
      EXPECT_EQ(raobs->Profile_Index[i], -9999) << i;
      EXPECT_EQ(raobs->Truth_Type[i][0], 0) << i;
      continue;
    }
    EXPECT_EQ(raobs->lat[i], w.raobs->lat[i]) << i;
    EXPECT_EQ(raobs->time[i], w.raobs->time[i]) << i;
    EXPECT_EQ(raobs->Profile_Index[i], w.raobs->Profile_Index[i]) << i;
    EXPECT_STREQ(raobs->Profile_Id[i], w.raobs->Profile_Id[i]) << i;
    EXPECT_STREQ(raobs->Quality_Indicator[i], w.raobs->Quality_Indicator[i]) << i;
  }
  ASSERT_EQ(close_read_swath_matchup(io.get()), 0);
  matchup_set_block_capacity(0);
}

TEST_F(MatchupFile, AllSwathsWrittenReadBackAndCheckedThroughPyhdf) {
  written_file w;
  w.path = path("all");
  // Ten golfballs in blocks of four make two full blocks and a last one of two, written at close.
  // The tenth is the one without a valid cloud-cleared footprint.
  write_file(&w, 10, 3, 0, 4);
  expect_round_trip(w, 10, 4);
  // Ten swaths; the skip rule keeps the product fields it should; 30 truth slots recomputed.
  const std::string summary = pyhdf_check(w.path, 0, 10);
  EXPECT_EQ(summary.substr(0, summary.find(" valued=")), "swaths=10 kept=111,318,62,54,49,53,42") << summary;
  EXPECT_NE(summary.find(" recomputed=30"), std::string::npos) << summary;
}

TEST_F(MatchupFile, WithoutForecastAndHsbSwaths) {
  written_file w;
  w.path = path("nogcm");
  const int32_t absent = MASK_GCML2 | MASK_GCMTRUTH | MASK_HSB;
  // Five golfballs in blocks of two leave a single one for close. Three of the ten swaths are
  // absent, hence the seven expected.
  write_file(&w, 5, 1, absent, 2);
  expect_round_trip(w, 5, 2);
  const std::string summary = pyhdf_check(w.path, absent, 5);
  EXPECT_EQ(summary.substr(0, summary.find(" kept=")), "swaths=7") << summary;
  EXPECT_NE(summary.find(" recomputed=5"), std::string::npos) << summary;
}

TEST_F(MatchupFile, ForecastValuesTravelThroughTheirOwnSwaths) {
  written_file w;
  w.path = path("gcm");
  write_file(&w, 4, 2, MASK_VESK | MASK_VIS | MASK_SUP | MASK_CC, 4);
  // The headers are global, so they are copied and cleared here; otherwise the comparison would
  // succeed even if the reader filled in nothing.
  const gcm_granhdr want_l2 = ggcm_l2, want_truth = ggcm_truth;
  std::memset(&ggcm_l2, 0, sizeof ggcm_l2);
  std::memset(&ggcm_truth, 0, sizeof ggcm_truth);
  c_ptr<truth_buffer> raobs = zeroed<truth_buffer>();
  c_ptr<golf_io> io = new_state(MATCH_LID_IN, w.path, 0, raobs.get());
  int32_t n = 0;
  ASSERT_EQ(open_read_swath_matchup(&n, io.get()), 0);
  ASSERT_EQ(n, 4);
  for (const auto& [got, want] : {std::pair{&ggcm_l2, &want_l2}, std::pair{&ggcm_truth, &want_truth}}) {
    EXPECT_EQ(got->GCM_Number_File, want->GCM_Number_File);
    EXPECT_STREQ(got->GCM_Center, want->GCM_Center);
    EXPECT_EQ(got->GCM_Process, want->GCM_Process);
    EXPECT_EQ(got->GCM_GridType, want->GCM_GridType);
    EXPECT_EQ(std::memcmp(got->GCM_File_Name, want->GCM_File_Name, sizeof got->GCM_File_Name), 0);
    EXPECT_EQ(std::memcmp(got->GCM_Forecast_TAI, want->GCM_Forecast_TAI, sizeof got->GCM_Forecast_TAI), 0);
    EXPECT_EQ(std::memcmp(got->P_Temp, want->P_Temp, sizeof got->P_Temp), 0);
    EXPECT_EQ(std::memcmp(got->P_CloudH2O, want->P_CloudH2O, sizeof got->P_CloudH2O), 0);
  }
  ASSERT_NE(io->gcm_avn, nullptr);
  for (int32_t i = 0; i < n * MATCH_MAX_SLOTS; ++i) {
    const gcm_record& got = io->gcm_avn[i];
    const gcm_record& want = w.gcm_avn.get()[i];
    EXPECT_EQ(got.Latitude, want.Latitude);
    EXPECT_EQ(got.Time, want.Time);
    EXPECT_EQ(got.P_surf, want.P_surf);
    EXPECT_EQ(got.T_AIR[25], want.T_AIR[25]);
    EXPECT_EQ(got.Pcldbot[2], want.Pcldbot[2]);
    // write_file does not set this member, so zero is expected.
    EXPECT_EQ(got.Location_Source, 0);
  }
  ASSERT_EQ(close_read_swath_matchup(io.get()), 0);
  // Closing must also release the forecast records and clear the pointer.
  EXPECT_EQ(io->gcm_avn, nullptr);
}

TEST_F(MatchupFile, ReaderReadsBlocksOfTheCapacityInOrder) {
  written_file w;
  w.path = path("seventy");
  const int32_t absent = MASK_VESK | MASK_HSB | MASK_VIS | MASK_SUP | MASK_CC | MASK_GCML2 | MASK_GCMTRUTH;
  // Lean, with the default capacity: 70 golfballs are written as blocks of 32, 32 and 6.
  write_file(&w, 70, 1, absent, 0, true);
  c_ptr<truth_buffer> raobs = zeroed<truth_buffer>();
  c_ptr<golf_io> io = new_state(MATCH_LID_IN, w.path, 0, raobs.get());
  int32_t n = 0;
  ASSERT_EQ(open_read_swath_matchup(&n, io.get()), 0);
  ASSERT_EQ(n, 70);
  EXPECT_EQ(io->capacity, 32);
  c_ptr<matchup_record> got = zeroed<matchup_record>();
  std::vector<int32_t> blocks;
  for (int32_t g = 1; g <= n; ++g) {
    const int32_t before = io->blocks_done;
    ASSERT_EQ(read_swath_matchup(g, n, io.get(), got.get()), 0);
    // blocks_done moves when the reader loads another block, and in_block then holds the number of
    // golfballs loaded.
    if (io->blocks_done != before) blocks.push_back(io->in_block);
    // Lines were numbered from 100, so this shows that golfballs arrive in order across the block
    // borders.
    EXPECT_EQ(got->amsu_line, 100 + g - 1);
  }
  EXPECT_EQ(blocks, (std::vector<int32_t>{32, 32, 6}));
  ASSERT_EQ(close_read_swath_matchup(io.get()), 0);
}

TEST_F(MatchupFile, FieldMissingFromTheFileIsReportedOnceAndReadsZero) {
  l2_product_tables();
  // Kept so that the real table can be put back before reading: only the file is to be different,
  // while the reader must still expect both fields in their normal form.
  swath_field_entry* own = sw2.fields;
  // The file lacks olr and holds TSurfAir as 64-bit values, which the reader's buffers are
  // not made for.
  std::vector<swath_field_entry> without;
  for (const swath_field_entry* f = own; f->name; ++f) {
    if (std::strcmp(f->name, "olr") == 0) continue;
    without.push_back(*f);
    if (std::strcmp(f->name, "TSurfAir") == 0) without.back().type = NT_FLOAT64;
  }
  // An empty entry ends the list, since walks over a field table stop at a null name.
  without.push_back(swath_field_entry{});
  sw2.fields = without.data();
  written_file w;
  w.path = path("missing");
  const int32_t absent = MASK_VESK | MASK_HSB | MASK_VIS | MASK_SUP | MASK_CC | MASK_GCML2 | MASK_GCMTRUTH;
  write_file(&w, 6, 1, absent, 2);
  sw2.fields = own;
  matchup_set_block_capacity(2);
  // The counter runs on across tests, so only its increase is compared.
  const int32_t before = matchup_failed_reads();
  c_ptr<truth_buffer> raobs = zeroed<truth_buffer>();
  c_ptr<golf_io> io = new_state(MATCH_LID_IN, w.path, 0, raobs.get());
  int32_t n = 0;
  ASSERT_EQ(open_read_swath_matchup(&n, io.get()), 0);
  c_ptr<matchup_record> got = zeroed<matchup_record>();
  for (int32_t g = 1; g <= n; ++g) {
    ASSERT_EQ(read_swath_matchup(g, n, io.get(), got.get()), 0);
    EXPECT_EQ(got->l2.olr, 0.0f) << g;
    EXPECT_EQ(got->l2.TSurfAir, 0.0f) << g;
    // A field left unchanged must still arrive intact beside the two that fail.
    EXPECT_EQ(std::memcmp(&got->l2.TAirStd, &w.records[g - 1]->l2.TAirStd, sizeof got->l2.TAirStd), 0);
  }
  EXPECT_EQ(io->blocks_done, 3);
  // Three blocks are read, yet the count rises by two: each failing field counts once and not once
  // per block.
  EXPECT_EQ(matchup_failed_reads(), before + 2);
  ASSERT_EQ(close_read_swath_matchup(io.get()), 0);
}

TEST_F(MatchupFile, OnlyTheFirstGolfballsTruthFileNameIsKept) {
  written_file w;
  w.path = path("truthname");
  const int32_t absent = MASK_VESK | MASK_HSB | MASK_VIS | MASK_SUP | MASK_CC | MASK_GCML2 | MASK_GCMTRUTH;
  write_file(&w, 3, 1, absent, 2);
  // Another name in the second row, through the HDF library of the oracle.
  bool ok = false;
  // The second row is cleared before the new name is put in, so that no letters of the old name
  // remain behind it.
  run_python("from pyhdf.SD import SD, SDC\nimport numpy as np\n"
             "sd = SD('" + w.path + "', SDC.WRITE)\n"
             "s = sd.select('Truth_File_Name')\n"
             "a = s.get()\n"
             "a[1, :] = b'\\0'\n"
             "a[1, :5] = np.frombuffer(b'other', dtype='S1')\n"
             "s[:] = a\ns.endaccess()\nsd.end()\n",
             &ok);
  ASSERT_TRUE(ok);
  c_ptr<truth_buffer> raobs = zeroed<truth_buffer>();
  c_ptr<golf_io> io = new_state(MATCH_LID_IN, w.path, 0, raobs.get());
  int32_t n = 0;
  ASSERT_EQ(open_read_swath_matchup(&n, io.get()), 0);
  EXPECT_STREQ(raobs->Truth_File_Name, "truth_2026_03.txt");
  ASSERT_EQ(close_read_swath_matchup(io.get()), 0);
}

TEST_F(MatchupFile, ReaderRefusesMoreGolfballsThanAFileHolds) {
  const std::string p = path("toomany");
  const int32_t fid = SWopen(const_cast<char*>(p.c_str()), DFACC_CREATE);
  ASSERT_GT(fid, 0);
  const int32_t sw = SWcreate(fid, const_cast<char*>("Matchup_Info"));
  ASSERT_GT(sw, 0);
  // The dimension alone states one golfball too many; no fields or data are needed, so the refusal
  // must come from its size.
  ASSERT_EQ(SWdefdim(sw, const_cast<char*>("GeoTrack"), MATCH_MAX_GOLFBALLS + 1), 0);
  SWdetach(sw);
  SWclose(fid);
  c_ptr<truth_buffer> raobs = zeroed<truth_buffer>();
  c_ptr<golf_io> io = new_state(MATCH_LID_IN, p, 0, raobs.get());
  int32_t n = 0;
  EXPECT_EQ(open_read_swath_matchup(&n, io.get()), -1);
  EXPECT_EQ(n, 0);
  close_read_swath_matchup(io.get());
}

}  // namespace

namespace {

// The debug messages of every step (values, attributes, field lists) at the highest print
// level: the run goes through them and the values still arrive.
TEST_F(MatchupFile, DebugMessagesAtHighPrintLevels) {
  const int32_t level = print_LevelEXEC;
  // Level 4 passes all the print thresholds in the writer, which lie between 2 and 4.
  print_LevelEXEC = 4;
  written_file w;
  w.path = path("debug");
  write_file(&w, 2, 2, MASK_VESK | MASK_HSB | MASK_SUP | MASK_CC, 2);
  c_ptr<truth_buffer> raobs = zeroed<truth_buffer>();
  c_ptr<golf_io> io = new_state(MATCH_LID_IN, w.path, 0, raobs.get());
  int32_t n = 0;
  ASSERT_EQ(open_read_swath_matchup(&n, io.get()), 0);
  c_ptr<matchup_record> got = zeroed<matchup_record>();
  for (int32_t g = 1; g <= n; ++g) {
    ASSERT_EQ(read_swath_matchup(g, n, io.get(), got.get()), 0);
    // Time, Latitude, Longitude and the brightness temperatures of the AMSU-A footprint.
    EXPECT_EQ(std::memcmp(&got->amsu, &w.records[g - 1]->amsu, 24), 0);
    EXPECT_EQ(std::memcmp(got->amsu.brightness_temp, w.records[g - 1]->amsu.brightness_temp,
                          sizeof got->amsu.brightness_temp), 0);
    // The last of the nine forecast footprints, which would be wrong first if the stride were off.
    EXPECT_EQ(got->gcm_l2[8].P_surf, w.records[g - 1]->gcm_l2[8].P_surf);
  }
  EXPECT_EQ(close_read_swath_matchup(io.get()), 0);
  // The level is global, so it is put back for the tests that follow.
  print_LevelEXEC = level;
}

}  // namespace
