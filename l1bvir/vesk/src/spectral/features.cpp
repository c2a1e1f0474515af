// The feature and climatology file of the spectral calibration (logical identifier 3010):
// the grating the features were placed with, the channels' frequency uncertainties, the
// climatology table and, per feature kind, the features of each climatology with their
// trial shifts and climatological spectra.
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "l1b_records.h"
#include "param_file.h"
#include "pge.h"
#include "pgs_pc.h"
#include "pgs_smf.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"
#include "vesk_spectral.h"

// Loads the feature and climatology file into the global tables that the spectral calibration
// works from, and presets the header fields of the fit. init_spectral resets the state, opens the
// file and has read_values parse it strictly in file order, with read_block and read_feature
// handling the nested feature blocks. prepare_kind then sizes the observation tables to match the
// features and computes where each feature should fall on the focal plane. Unacceptable feature
// contents end the run through refuse, while a file that cannot be opened, a bad header, an
// oversized detector map or an exhausted heap gives a nonzero status.
grating_coefs grating_coefs_static;
// Second copy of the coefficients as read, set together with grating_coefs_static.
grating_coefs grating_coefs_static_0;
// Focal length correction for each detector array, indexed by detector_array.
float delta_focal_length[SPEC_ARRAYS];
double freq_unc[VESK_CHANNELS];
std::vector<climatology_entry> climatology;
// Counts the climatologies of the upwelling feature block, which may differ from the size of the
// climatology table.
int32_t num_of_climatologies_upwelling = 0;
int32_t num_of_climatologies_parylene = 0;
std::vector<int32_t> num_features_upwelling;
std::vector<int32_t> num_features_parylene;
// Indexed by climatology, then feature; the observed positions, frequencies and availability flags
// below are given the same shape by prepare_kind.
std::vector<std::vector<feature_record>> feature_data_upwelling;
std::vector<std::vector<feature_record>> feature_data_parylene;
std::vector<std::vector<double>> observed_positions_upwelling;
std::vector<std::vector<double>> observed_positions_parylene;
std::vector<std::vector<double>> observed_frequencies_upwelling;
std::vector<std::vector<double>> observed_frequencies_parylene;
std::vector<std::vector<int32_t>> position_available_upwelling;
std::vector<std::vector<int32_t>> position_available_parylene;
// Set once a complete block of the kind has been read. Accumulation relies on it before touching
// that kind's tables.
int32_t upwelling_feature_exist = 0;
int32_t parylene_feature_exist = 0;
int32_t climatology_index = 0;
int32_t feature_selection = 1;
// init_spectral only clears this; its own outcome is the status it returns.
int32_t spectral_init_ok = 0;

namespace {

constexpr const char* k_module = "read_vis_param";

// What is being allocated, for the message of an exhausted heap.
const char* g_allocating = "climatology";

// The file as messages name it.
std::string file_text() {
  char path[PGS_PC_PATH_MAX] = {};
  // The call takes the version by address and may change it, so it is set afresh each time.
  int32_t version = 1;
  if (PGS_PC_GetReference(LID_VESK_SPECTRAL_FEATURES, &version, path) == 0 && path[0])
    return std::string(path) + " (logical identifier 3010)";
  return "(logical identifier 3010)";
}

// Ends the run, so callers need no error path after it and may use the rejected values' limits as
// given from there on.
[[noreturn]] void refuse(const std::string& why) {
  vesk_msg(L1BVIR_SPEC_FILE_REFUSED, k_module, file_text(), why);
  vesk_fatal_exit();
}

template <class T>
void release(std::vector<T>& v) {
  // Swapping with an empty vector gives the memory back, which clear() would not.
  std::vector<T>().swap(v);
}

const char* kind_name(int32_t type) { return type == SPEC_TYPE_UPWELLING ? "upwelling" : "parylene"; }

int32_t read_count(FILE* fp, const char* item, unsigned long min, unsigned long max) {
  return static_cast<int32_t>(get_ul(fp, item, min, max));
}

// One feature record; numbers in messages are 1-based in file order.
feature_record read_feature(FILE* fp, int32_t type, int32_t clim, int32_t feature) {
  // The reads below follow the order of the items in the file, so they cannot be rearranged.
  feature_record f{};
  f.first_channel = read_count(fp, "first chan", 0, 3000);
  f.last_channel = read_count(fp, "last chan", 0, 3000);
  // The read limit of 3000 is wider than the channel range, so the real bound is tested here,
  // where the message can name the feature. Channels are 0-based and go straight into array
  // indexes later.
  if (f.first_channel > f.last_channel || f.last_channel > VESK_CHANNELS - 1) {
    char why[200];
    std::snprintf(why, sizeof why, "%s feature %d of climatology %d: channels %d to %d are not within 0 to %d in order",
                  kind_name(type), feature + 1, clim + 1, f.first_channel, f.last_channel, VESK_CHANNELS - 1);
    refuse(why);
  }
  // Both ends belong to the feature: channels 100 to 119 make 20.
  f.num_channels = f.last_channel - f.first_channel + 1;
  f.weight = static_cast<float>(get_double(fp, "weight", 0.0, 1.0));
  f.residual_limit = static_cast<float>(get_double(fp, "residual limit", 0.0, 100.0));
  f.ref_freq = static_cast<float>(get_double(fp, "ref freq", 0.0, 4000.0));
  f.contrast_type = read_count(fp, "contrast type", 0, 5);
  f.ratio_limit = static_cast<float>(get_double(fp, "ratio limit", 0.0, 2000.0));
  f.num_shifts = read_count(fp, "num of shifts", 0, 200);
  // g_allocating is set ahead of each group of allocations because the bad_alloc handler in
  // init_spectral has no other way to tell which one failed.
  g_allocating = "shift";
  f.shifts.resize(static_cast<size_t>(f.num_shifts));
  g_allocating = "Feature_data";
  // All trial spectra lie in one block, shift after shift. With 20 channels, channel 5 of shift 2
  // is element 2 * 20 + 5 = 45.
  f.spectra.resize(static_cast<size_t>(f.num_shifts) * static_cast<size_t>(f.num_channels));
  for (int32_t k = 0; k < f.num_shifts; ++k) {
    f.shifts[k] = static_cast<float>(get_double(fp, " shift", -100.0, 100.0));
    float* y = &f.spectra[static_cast<size_t>(k) * f.num_channels];
    for (int32_t i = 0; i < f.num_channels; ++i) y[i] = static_cast<float>(get_double(fp, "", 0.0, 5000.0));
  }
  return f;
}

// One block of features of one kind: its climatologies replace any earlier block's.
void read_block(FILE* fp, vesk_granhdr& g) {
  const int32_t type = read_count(fp, "feature type", 0, 5);
  if (type != SPEC_TYPE_PARYLENE && type != SPEC_TYPE_UPWELLING) {
    char why[120];
    std::snprintf(why, sizeof why, "feature type %d is not supported (0 parylene, 1 upwelling)", type);
    refuse(why);
  }
  const bool up = type == SPEC_TYPE_UPWELLING;
  const int32_t nclim = read_count(fp, "num of climatology", 1, 50);
  // Upwelling spectra are summed in arrays of this fixed size, so a larger file is refused rather
  // than cut short. Parylene has no such limit here.
  if (up && nclim > SPEC_MAX_UPWELLING_CLIMATOLOGIES) {
    char why[120];
    std::snprintf(why, sizeof why, "%d upwelling climatologies, more than the %d the spectral calibration holds", nclim,
                  SPEC_MAX_UPWELLING_CLIMATOLOGIES);
    refuse(why);
  }
  g_allocating = up ? "num_features_upwelling" : "num_features_parylene";
  // Counts and features are gathered in locals and moved to the globals only when the block is
  // complete, so a failure halfway does not leave the two out of step.
  std::vector<int32_t> counts(static_cast<size_t>(nclim));
  g_allocating = "feature_data";
  std::vector<std::vector<feature_record>> data(static_cast<size_t>(nclim));
  const unsigned long max_features = up ? SPEC_MAX_FEATURES_UPWELLING : SPEC_MAX_FEATURES_PARYLENE;
  for (int32_t c = 0; c < nclim; ++c) {
    // The header has one number per kind, so it ends up with the feature count of the last
    // climatology read.
    counts[c] = read_count(fp, "num of features", 1, max_features);
    (up ? g.SpectralFeaturesUpwell : g.SpectralFeaturesPary) = counts[c];
    g_allocating = "feature_data[kc]";
    data[c].reserve(static_cast<size_t>(counts[c]));
    for (int32_t f = 0; f < counts[c]; ++f) data[c].push_back(read_feature(fp, type, c, f));
  }
  if (up) {
    // At this point the field receives the number of upwelling climatologies, not the index of a
    // chosen one.
    g.spec_clim_select = static_cast<int16_t>(nclim);
    num_of_climatologies_upwelling = nclim;
    num_features_upwelling = std::move(counts);
    feature_data_upwelling = std::move(data);
    upwelling_feature_exist = 1;
  } else {
    num_of_climatologies_parylene = nclim;
    num_features_parylene = std::move(counts);
    feature_data_parylene = std::move(data);
    parylene_feature_exist = 1;
  }
}

void read_values(FILE* fp) {
  // The longest item asked for is 30 characters, which leaves room for the terminator.
  char word[32];
  get_string(fp, "file format version", word, 1, 10);
  get_string(fp, "feature_file_version", word, 1, 10);
  std::string date;   // month, day and year joined; not used further
  for (const char* item : {"feature file gen date month", "feature file gen date day", "feature file gen date year"}) {
    get_string(fp, item, word, 1, 30);
    if (!date.empty()) date += '/';
    date += word;
  }
  // The grating values are held as doubles and narrowed to float only when the coefficients are
  // set at the end.
  const double focal_length = get_double(fp, "focal length", 0.0, 500000.0);
  for (float& d : delta_focal_length) d = static_cast<float>(get_double(fp, " delta foc len", -1000.0, 1000.0));
  const double grating_constant = get_double(fp, "grating const", 0.0, 500.0);
  const double x_displacement = get_double(fp, "x displacement", 0.0, 500.0);
  const double alpha1 = get_double(fp, "alpha1", 0.0, 1.0);
  const double alpha2 = get_double(fp, "alpha2", 0.0, 1.0);
  get_double_array(fp, freq_unc, VESK_CHANNELS, "freq_unc", 0.0, 50.0);

  // This count is independent of the climatology counts in the feature blocks;
  // climatology_selection searches only as far as the smaller of the table and the upwelling
  // count.
  const int32_t n = read_count(fp, "num of climatologies", 1, 50);
  g_allocating = "climatology";
  climatology.resize(static_cast<size_t>(n));
  for (climatology_entry& e : climatology) {
    e.number = read_count(fp, "climatology number", 0, 50);
    e.land_sea = read_count(fp, "land sea", 0, 1);
    e.day_night = read_count(fp, "day night", 0, 1);
    e.lat_1 = get_double(fp, "lat_1", -90.0, 90.0);
    e.lat_2 = get_double(fp, "lat_2", -90.0, 90.0);
    e.day_1 = read_count(fp, "day_1", 0, 366);
    e.day_2 = read_count(fp, "day_2", 0, 366);
  }
  const int32_t blocks = read_count(fp, "num of types", 1, 5);
  for (int32_t b = 0; b < blocks; ++b) read_block(fp, granhdr_vesk);

  // The order here differs from the file: x displacement is read before the two alphas but stored
  // after them.
  grating_coefs_static = {static_cast<float>(focal_length), static_cast<float>(grating_constant),
                          static_cast<float>(alpha1), static_cast<float>(alpha2), static_cast<float>(x_displacement)};
  grating_coefs_static_0 = grating_coefs_static;
}

// Observed positions and frequencies of a kind, all 0 and not available; each feature's
// array, order and expected position.
void prepare_kind(int32_t type, std::vector<std::vector<feature_record>>& data,
                  std::vector<std::vector<double>>& positions, std::vector<std::vector<double>>& frequencies,
                  std::vector<std::vector<int32_t>>& available) {
  const bool up = type == SPEC_TYPE_UPWELLING;
  g_allocating = up ? "observed_positions_upwelling" : "observed_positions_parylene";
  // The tables are rebuilt from data, so an earlier shape or earlier observations do not survive.
  positions.assign(data.size(), {});
  frequencies.assign(data.size(), {});
  available.assign(data.size(), {});
  g_allocating = up ? "observed_positions_upwelling[]" : "observed_positions_parylene[]";
  for (size_t c = 0; c < data.size(); ++c) {
    positions[c].assign(data[c].size(), 0.0);
    frequencies[c].assign(data[c].size(), 0.0);
    available[c].assign(data[c].size(), 0);
    for (size_t f = 0; f < data[c].size(); ++f) {
      feature_record& r = data[c][f];
      // The last channel alone decides the array of the whole feature.
      r.detector_array = spectral_array_of_channel(r.last_channel);
      // A feature without an array stays in the tables, so that indexes keep matching the file,
      // but its expected position is fill and its observations remain unavailable. The continue
      // also keeps the negative number from being used as an index below.
      if (r.detector_array < 0) {
        r.diffraction_order = 0;
        r.expected_position = -9999.0f;
        vesk_msg(L1BVIR_SPEC_FEATURE_NO_ARRAY, k_module, kind_name(type), static_cast<int>(f) + 1,
                 static_cast<int>(c) + 1, r.first_channel, r.last_channel);
        continue;
      }
      const int32_t a = r.detector_array;
      r.diffraction_order = focal_plane_map.diffraction_order[a];
      // 10000 / ref_freq turns a wavenumber in cm-1 into a wavelength in micrometres: 1000 becomes
      // 10. The array's grating index and focal length correction go with it because the position
      // depends on the array.
      r.expected_position = static_cast<float>(grating_eq_wave_to_pos(
          10000.0 / r.ref_freq, static_cast<int16_t>(r.diffraction_order), grating_coefs_static,
          focal_plane_map.grating_index[a], delta_focal_length[a]));
    }
  }
}

// Header fields the grating fit writes: fill until a fit writes them, so that a run without
// spectral calibration carries no zero frequencies.
void fill_fit_fields(vesk_granhdr& g) {
  g.spectral_TAI = -9999.0;
  std::fill(std::begin(g.spectral_freq), std::end(g.spectral_freq), -9999.0f);
  std::fill(std::begin(g.spectral_freq_unc), std::end(g.spectral_freq_unc), -9999.0f);
  for (float* v : {&g.spec_shift_upwell, &g.spec_shift_unc_upwell, &g.spec_fl_upwell, &g.spec_fl_unc_upwell,
                   &g.spec_shift_pary, &g.spec_shift_unc_pary, &g.spec_fl_pary, &g.spec_fl_unc_pary})
    *v = -9999.0f;
  // These loops see only pointers, so the length must be given, and every array listed must have
  // the full number of features of its kind.
  for (float* a : {g.spec_feature_shifts_upwell, g.spec_feature_corr_upwell, g.spec_feature_sharp_upwell,
                   g.spec_feature_resid_upwell})
    std::fill(a, a + VESK_MAX_FEATURES_UPWELL, -9999.0f);
  for (float* a : {g.spec_feature_shifts_pary, g.spec_feature_corr_pary, g.spec_feature_sharp_pary,
                   g.spec_feature_resid_pary})
    std::fill(a, a + VESK_MAX_FEATURES_PARY, -9999.0f);
}

}  // namespace

// Returns 0 when the tables are ready, the open status if that is nonzero, and otherwise -1. The
// resets come before the open so that a failed call does not leave the features of an earlier one
// in force.
pgs_status init_spectral() {
  PGS_SMF_Begin(k_module);
  climatology_index = 0;
  upwelling_feature_exist = parylene_feature_exist = 0;
  spectral_init_ok = 0;
  calculated_detector_orders = 0;
  // Accumulation only ever adds to these sums, so a second call has to start them from zero.
  std::fill(std::begin(accum_pary_radiance), std::end(accum_pary_radiance), 0.0f);
  std::fill(std::begin(num_pary_radiance), std::end(num_pary_radiance), 0);
  vesk_granhdr& g = granhdr_vesk;
  // Nominal frequencies come from the frequency table rather than the feature file, and are
  // therefore in the header even when the file cannot be used. freqs_ir_index is given a 1-based
  // channel.
  for (int c = 0; c < VESK_CHANNELS; ++c) g.nominal_freq[c] = freqs.freq[freqs_ir_index(c + 1)];
  fill_fit_fields(g);
  clean_up_feature();   // the tables of an earlier call

  FILE* fp = nullptr;
  const pgs_status open_status = param_pgs_open(LID_VESK_SPECTRAL_FEATURES, &fp);
  if (open_status != 0 || !fp) {
    // A configured file that cannot be used is reported at every print level.
    vesk_msg(L1BVIR_SPEC_FILE_OPEN, k_module, file_text(), open_status);
    PGS_SMF_End(k_module);
    // An open that reports success without a file pointer must still reach the caller as a
    // failure.
    return open_status != 0 ? open_status : -1;
  }
  pgs_status status = 0;
  // The header has to be consumed first, since read_values carries on from the current place in
  // the file.
  if (file_header_read(fp) != 0) {
    vesk_msg(L1BVIR_SPEC_FILE_HEADER, k_module, file_text());
    status = -1;
  } else {
    const int32_t detectors = spectral_map_detectors();
    // The detector map is checked before any value is read, so a refused map leaves the feature
    // tables empty.
    if (detectors > VESK_CHANNELS) {
      vesk_msg(L1BVIR_SPEC_MAP_REFUSED, k_module, detectors, VESK_CHANNELS,
               "the run goes on without spectral calibration");
      status = -1;
    }
  }
  if (status == 0) {
    // Only an exhausted heap is caught here; unsuitable contents end the run inside refuse.
    try {
      read_values(fp);
      if (upwelling_feature_exist)
        prepare_kind(SPEC_TYPE_UPWELLING, feature_data_upwelling, observed_positions_upwelling,
                     observed_frequencies_upwelling, position_available_upwelling);
      if (parylene_feature_exist)
        prepare_kind(SPEC_TYPE_PARYLENE, feature_data_parylene, observed_positions_parylene,
                     observed_frequencies_parylene, position_available_parylene);
    } catch (const std::bad_alloc&) {
      vesk_msg(L1BVIR_SPEC_ALLOC, k_module, g_allocating);
      // Tables may be partly filled when memory runs out. Releasing them also clears the exist
      // flags, so accumulation passes over both kinds.
      clean_up_feature();
      status = -1;
    }
  }
  // Reached by success and by each failure after the open, so the file is closed once in either
  // case.
  param_pgs_close(fp);
  if (status == 0 && print_Level1B > 0)
    vesk_msg(L1BVIR_SPEC_FILE_READ, k_module, static_cast<int>(climatology.size()), num_of_climatologies_upwelling,
             g.SpectralFeaturesUpwell, num_of_climatologies_parylene, g.SpectralFeaturesPary);
  PGS_SMF_End(k_module);
  return status;
}

// May be called on empty tables, as on the first init_spectral. Grating coefficients, frequency
// uncertainties and climatology_index keep their values.
void clean_up_feature() {
  release(num_features_upwelling);
  release(num_features_parylene);
  release(feature_data_upwelling);
  release(feature_data_parylene);
  release(observed_positions_upwelling);
  release(observed_positions_parylene);
  release(observed_frequencies_upwelling);
  release(observed_frequencies_parylene);
  release(position_available_upwelling);
  release(position_available_parylene);
  release(climatology);
  // Counts and flags must fall together with the vectors, because loops elsewhere use them as
  // bounds when indexing the released tables.
  num_of_climatologies_upwelling = num_of_climatologies_parylene = 0;
  upwelling_feature_exist = parylene_feature_exist = 0;
}
