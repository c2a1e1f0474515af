// The infrared truth scenes' files (truth_scene.h).
#include "truth_scene.h"

#include <mfhdf.h>
#include <HdfEosDef.h>

#include <cmath>

#include "npy.h"

namespace synthmodel {

namespace {

// Footprints in one scan line. Three lines hold 30 fields of view, each a block of 3 by 3
// footprints, so 90 is also 30 fields times 3.
constexpr size_t FP = 90;
// Footprints of one field, numbered row by row: spot s lies in line s / 3 and column s % 3 of its
// block.
constexpr int SPOTS = 9;

// Returns false in every case, so a caller can store the reason and leave in one statement; a null
// `error` just drops the text.
bool failed(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// One field of the swath, `count` values whatever its number type, as doubles; its rank
// and dimensions must be `dims`.
bool read_field(int32 sw, const char* name, const std::vector<int32>& dims, std::vector<double>* out,
                std::string* error) {
  int32 rank = 0, d[8] = {}, type = 0;
  char names[512] = {};
  // The swath API takes non-const char pointers, hence the casts here and below. `names` only
  // receives the dimension list, which is not looked at afterwards.
  if (SWfieldinfo(sw, const_cast<char*>(name), &rank, d, &type, names) == -1)
    return failed(error, std::string("no field ") + name);
  // The rank is compared first because the loop below indexes `dims` by the file's rank.
  if (rank != static_cast<int32>(dims.size())) return failed(error, std::string(name) + ": another rank");
  size_t n = 1;
  for (int32 k = 0; k < rank; ++k) {
    if (d[k] != dims[static_cast<size_t>(k)]) return failed(error, std::string(name) + ": other dimensions");
    n *= static_cast<size_t>(d[k]);
  }
  // Start 0 and edges equal to the dimensions select the whole field; the null stride passed below
  // means every element.
  std::vector<int32> start(dims.size(), 0), edge(dims.begin(), dims.end());
  out->assign(n, 0.0);
  // The argument's value is ignored; its type picks the buffer's element type. The library copies
  // values in the field's own number type, so the buffer must match it before the values are
  // widened to double.
  auto read_as = [&](auto zero) {
    std::vector<decltype(zero)> v(n);
    if (SWreadfield(sw, const_cast<char*>(name), start.data(), nullptr, edge.data(), v.data()) == -1) return false;
    for (size_t i = 0; i < n; ++i) (*out)[i] = static_cast<double>(v[i]);
    return true;
  };
  bool ok = false;
  // All four accepted types fit into a double without rounding. Any other type is refused rather
  // than read into a buffer of the wrong element size.
  switch (type) {
    case DFNT_FLOAT64: ok = read_as(0.0); break;
    case DFNT_FLOAT32: ok = read_as(0.0f); break;
    case DFNT_INT16: ok = read_as(int16{0}); break;
    case DFNT_INT32: ok = read_as(int32{0}); break;
    default: return failed(error, std::string(name) + ": an unexpected number type");
  }
  return ok || failed(error, std::string("cannot read ") + name);
}

// Narrows to single precision, about seven significant digits, which is why time, latitude and
// longitude are not passed through it.
std::vector<float> as_float(const std::vector<double>& v) { return std::vector<float>(v.begin(), v.end()); }

}  // namespace

namespace {

// Fields `names` of swath `swath` of the HDF-EOS file `path`, field k with the dimensions
// dims[k], as doubles.
bool read_swath_fields(const std::string& path, const char* swath, const std::vector<const char*>& names,
                       const std::vector<std::vector<int32>>& dims, std::vector<std::vector<double>>* v,
                       std::string* error) {
  const int32 fid = SWopen(const_cast<char*>(path.c_str()), DFACC_READ);
  if (fid == -1) return failed(error, "cannot open " + path);
  const int32 sw = SWattach(fid, const_cast<char*>(swath));
  if (sw == -1) {
    // The file is already open here, so it has to be closed before leaving.
    SWclose(fid);
    return failed(error, path + ": no swath " + swath);
  }
  v->assign(names.size(), {});
  bool ok = true;
  // Stops at the first field that fails, so its message is the one kept, while the detach and
  // close below still run on either outcome.
  for (size_t k = 0; k < names.size() && ok; ++k) ok = read_field(sw, names[k], dims[k], &(*v)[k], error);
  SWdetach(sw);
  SWclose(fid);
  // read_field knows only the field's name; the path is put in front here.
  if (!ok && error) *error = path + ": " + *error;
  return ok;
}

}  // namespace

bool read_ir_geolocation(const std::string& path, size_t lines, ir_geolocation* g, std::string* error) {
  const std::vector<int32> fp = {static_cast<int32>(lines), static_cast<int32>(FP)}, line = {static_cast<int32>(lines)};
  std::vector<std::vector<double>> v;
  // The order is a contract with the assignments below, which pick the fields by position: v[0] is
  // Time, v[10] is satheight. satheight has to stay last because dims.back() gives it the per-line
  // shape.
  const std::vector<const char*> names = {"Time",    "Latitude", "Longitude", "landFrac", "topog",    "scanang",
                                          "satzen",  "satazi",   "solzen",    "solazi",   "satheight"};
  std::vector<std::vector<int32>> dims(names.size(), fp);
  dims.back() = line;
  // Everything is read into `v` first, so `g` keeps its old contents when a field fails.
  if (!read_swath_fields(path, "L1A_VESK_Science", names, dims, &v, error)) return false;
  g->lines = lines;
  g->time = v[0], g->lat = v[1], g->lon = v[2];
  g->land = as_float(v[3]), g->topog = as_float(v[4]), g->view = as_float(v[5]), g->satzen = as_float(v[6]);
  g->satazi = as_float(v[7]), g->solzen = as_float(v[8]), g->solazi = as_float(v[9]), g->sat_height = as_float(v[10]);
  return true;
}

bool read_mw_geolocation(const std::string& path, bool hsb, size_t lines, mw_geolocation* g, std::string* error) {
  const size_t footprints = hsb ? 90 : 30;
  const std::vector<int32> fp = {static_cast<int32>(lines), static_cast<int32>(footprints)};
  std::vector<std::vector<double>> v;
  if (!read_swath_fields(path, hsb ? "L1A_HSB" : "L1A_AMSU", {"scanang", "satzen"}, {fp, fp}, &v, error)) return false;
  g->hsb = hsb;
  g->lines = lines;
  g->view = as_float(v[0]), g->satzen = as_float(v[1]);
  return true;
}

bool write_mw_geolocation(const std::string& dir, const mw_geolocation& g, std::string* error) {
  const std::vector<size_t> s = {g.lines, static_cast<size_t>(g.hsb ? 90 : 30)};
  const std::string d = dir + "/" + (g.hsb ? "hsb" : "amsu");
  // The first failed write ends the chain; files written before it stay in the folder.
  const bool ok = npy::write(d + "_fp_view_angle.npy", s, g.view) && npy::write(d + "_fp_satzen.npy", s, g.satzen);
  return ok || failed(error, "cannot write the microwave geolocation into " + dir);
}

bool write_ir_geolocation(const std::string& dir, const ir_geolocation& g, std::string* error) {
  const std::vector<size_t> s = {g.lines, FP};
  const std::string d = dir + "/";
  const bool ok = npy::write(d + "ir_fp_time.npy", s, g.time) && npy::write(d + "ir_fp_lat.npy", s, g.lat) &&
                  npy::write(d + "ir_fp_lon.npy", s, g.lon) && npy::write(d + "ir_fp_land_frac.npy", s, g.land) &&
                  npy::write(d + "ir_fp_topog.npy", s, g.topog) && npy::write(d + "ir_fp_view_angle.npy", s, g.view) &&
                  npy::write(d + "ir_fp_satzen.npy", s, g.satzen) && npy::write(d + "ir_fp_satazi.npy", s, g.satazi) &&
                  npy::write(d + "ir_fp_solzen.npy", s, g.solzen) && npy::write(d + "ir_fp_solazi.npy", s, g.solazi) &&
                  npy::write(d + "ir_line_sat_height.npy", {g.lines}, g.sat_height);
  return ok || failed(error, "cannot write the geolocation into " + dir);
}

namespace {

// An array of the truth folder with the given shape.
template <class T>
bool read_shaped(const std::string& path, const std::vector<size_t>& want, std::vector<T>* v, std::string* error) {
  std::vector<size_t> shape;
  // The array is loaded before its shape is compared, so `v` may hold data of another shape when
  // this returns false.
  if (!npy::read(path, shape, *v, error)) return false;
  return shape == want || failed(error, path + ": not the shape of the granule's truth");
}

}  // namespace

bool read_given_scene(const std::string& dir, size_t lines, given_ir_scene* scene, std::string* error) {
  // The division comes first and is whole: 135 lines give 45 * 30 = 1350 fields. `lines` is
  // expected to be a multiple of 3.
  const size_t fields = lines / 3 * 30;
  std::vector<float> spots;
  if (!read_shaped(dir + "/ir_scene_radiance.npy", {lines, FP, static_cast<size_t>(IR_CH)}, &scene->radiance, error) ||
      !read_shaped(dir + "/ir_fp_land_frac.npy", {lines, FP}, &scene->land, error) ||
      !read_shaped(dir + "/spot_fractions.npy", {fields, 2, static_cast<size_t>(SPOTS)}, &spots, error))
    return false;
  scene->cloud.assign(lines * FP, 0.0f);
  for (size_t i = 0; i < fields; ++i)
    for (int s = 0; s < SPOTS; ++s) {
      const size_t line = 3 * (i / 30) + static_cast<size_t>(s / 3), fp = 3 * (i % 30) + static_cast<size_t>(s % 3);
      // The two cloud layers of a field follow each other, nine spots each: for field 31, spot 5
      // they are elements 62 * 9 + 5 = 563 and 63 * 9 + 5 = 572.
      scene->cloud[line * FP + fp] = spots[(i * 2) * SPOTS + s] + spots[(i * 2 + 1) * SPOTS + s];
    }
  return true;
}

bool read_given_mw_scene(const std::string& dir, size_t scansets, given_mw_scene* scene, std::string* error) {
  std::vector<float> hsb;
  const size_t lines = 3 * scansets;
  if (!read_shaped(dir + "/amsu_scene_tb.npy", {scansets, 30, 15}, &scene->amsu, error) ||
      !read_shaped(dir + "/hsb_scene_tb.npy", {lines, FP, 5}, &hsb, error))
    return false;
  scene->hsb.assign(lines * FP * 4, 0.0f);   // slots 2-5: the count slots 1-4
  // Drops the first of the five values of each footprint and packs the other four. Footprint 2
  // copies elements 11 to 14 to 8 to 11.
  for (size_t i = 0; i < lines * FP; ++i) std::copy(&hsb[i * 5 + 1], &hsb[i * 5 + 5], &scene->hsb[i * 4]);
  return true;
}

bool read_truth_nadir(const std::vector<std::string>& dirs, size_t lines, truth_nadir* t, std::string* error) {
  const size_t fields = lines / 3 * 30, nc = static_cast<size_t>(IR_CH);
  // Sums and counts run over all granules, so the class means and the overall mean weight each
  // spectrum equally, not each granule.
  std::vector<std::vector<double>> sum(4, std::vector<double>(nc, 0.0));
  std::vector<long> count(4, 0);
  t->granules.clear();
  for (const std::string& dir : dirs) {
    std::vector<float> rad, land, solzen, nedn;
    std::vector<double> lat;
    if (!read_shaped(dir + "/spot_radiance.npy", {fields, static_cast<size_t>(SPOTS), nc}, &rad, error) ||
        !read_shaped(dir + "/ir_fp_land_frac.npy", {lines, FP}, &land, error) ||
        !read_shaped(dir + "/ir_fp_solzen.npy", {lines, FP}, &solzen, error) ||
        !read_shaped(dir + "/ir_fp_lat.npy", {lines, FP}, &lat, error) ||
        !read_shaped(dir + "/channel_nedn.npy", {nc}, &nedn, error))
      return false;
    // Replaced for each folder, so the noise of the last one listed remains.
    t->nedn.assign(nedn.begin(), nedn.end());
    truth_nadir::granule g;
    g.mean.assign(nc, 0.0);
    long n = 0;
    double land_sum = 0, day_sum = 0;
    for (size_t line = 0; line < lines; ++line) {
      // Column 44 counts from 0 and is footprint 45; likewise 47 below is footprint 48, and 43 to
      // 46 are footprints 44 to 47.
      land_sum += land[line * FP + 44];
      day_sum += solzen[line * FP + 47] < 90.25f ? 1.0 : 0.0;
      for (size_t fp = 43; fp <= 46; ++fp) {
        const size_t field = line / 3 * 30 + fp / 3, s = line % 3 * 3 + fp % 3;
        const float* r = &rad[(field * SPOTS + s) * nc];
        bool fill = false;
        // One missing channel is enough to reject the spectrum, and with it the whole call, since
        // a fill value would spoil every mean it enters.
        for (size_t c = 0; c < nc; ++c) fill = fill || !std::isfinite(r[c]) || r[c] == -9999.0f;
        if (fill) return failed(error, dir + "/spot_radiance.npy: a nadir spectrum holds fill values");
        // Land adds 1 and day adds 2, giving 0 sea night, 1 land night, 2 sea day, 3 land day. The
        // tables in scene_climatologies repeat this order and must change with it.
        const int k = (land[line * FP + fp] > 0.5f ? 1 : 0) + (solzen[line * FP + fp] < 90.25f ? 2 : 0);
        for (size_t c = 0; c < nc; ++c) sum[static_cast<size_t>(k)][c] += r[c], g.mean[c] += r[c];
        ++count[static_cast<size_t>(k)];
        ++n;
      }
    }
    for (double& x : g.mean) x /= static_cast<double>(n);
    g.land = land_sum / static_cast<double>(lines) > 0.5 ? 1 : 0;
    g.day = day_sum / static_cast<double>(lines) > 0.5 ? 1 : 0;
    g.lat = lat[(lines - 1) * FP + 44];
    t->granules.push_back(std::move(g));
  }
  // Zero when no folder was listed; stopping here keeps the means below from dividing by zero.
  const long total = count[0] + count[1] + count[2] + count[3];
  if (total == 0) return failed(error, "no nadir spectrum in the truth");
  t->all.assign(nc, 0.0);
  for (size_t c = 0; c < nc; ++c) {
    for (int k = 0; k < 4; ++k) t->all[c] += sum[static_cast<size_t>(k)][c];
    t->all[c] /= static_cast<double>(total);
  }
  // Each class starts as the overall mean and is overwritten only if it has spectra, so an empty
  // class is never divided by its zero count.
  t->classes.assign(4, t->all);
  for (int k = 0; k < 4; ++k)
    if (count[static_cast<size_t>(k)] > 0)
      for (size_t c = 0; c < nc; ++c)
        t->classes[static_cast<size_t>(k)][c] = sum[static_cast<size_t>(k)][c] / static_cast<double>(count[static_cast<size_t>(k)]);
  return true;
}

std::vector<scene_climatology> scene_climatologies(const ir_instrument& ir, const truth_nadir& t) {
  // Cuts one window per feature, in the order of ir.upwelling, with FEATURE_MARGIN channels on
  // both sides. With a margin of 2, channels 100 to 102 give 98 to 104, seven values. Each widened
  // window has to lie inside the spectrum.
  auto windows = [&](const std::vector<double>& spectrum) {
    std::vector<std::vector<double>> w;
    for (const spectral_line& l : ir.upwelling)
      w.emplace_back(spectrum.begin() + (l.first - FEATURE_MARGIN), spectrum.begin() + (l.last + FEATURE_MARGIN + 1));
    return w;
  };
  std::vector<scene_climatology> out;
  // Granules beyond the limit get no entry of their own; their spectra still count in the four
  // class means.
  for (size_t k = 0; k < t.granules.size() && k < static_cast<size_t>(MAX_GRANULE_CLIMATOLOGIES); ++k) {
    const truth_nadir::granule& g = t.granules[k];
    out.push_back({g.land, g.day, g.lat - 0.01, g.lat + 0.01, windows(g.mean)});
  }
  // Switches of classes 0 to 3, matching the index k formed in read_truth_nadir.
  const int land[4] = {0, 1, 0, 1}, day[4] = {0, 0, 1, 1};
  for (int c = 0; c < 4; ++c) out.push_back({land[c], day[c], -90.0, 90.0, windows(t.classes[static_cast<size_t>(c)])});
  return out;
}

}  // namespace synthmodel
