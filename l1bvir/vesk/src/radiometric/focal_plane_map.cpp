// The focal plane map: where the detector arrays of the infrared spectrometer sit, read
// from its text file into heap arrays owned by the map.
#include "focal_plane_map.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "instrument_dims.h"
#include "param_file.h"
#include "pgs_pc.h"
#include "status_codes.h"
#include "vesk_msg.h"

focal_plane_map_rec focal_plane_map{};

namespace {

constexpr const char* k_module = "read_ascii_focal_plane_map";
// The skipped array number is written %*2i: suppressed, "%*2hi" reads the same.
constexpr const char* k_array_format = "%*2i %4hi %4hi %3hi %2hi %12lf %5lf %2hi %lg %lf";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The next line that holds more than white space, without its line end; false at the end.
bool next_line(FILE* fp, char** line, size_t* capacity) {
  for (;;) {
    ssize_t n = getline(line, capacity, fp);
    if (n < 0) return false;
    while (n > 0 && ((*line)[n - 1] == '\n' || (*line)[n - 1] == '\r')) (*line)[--n] = 0;
    for (const char* p = *line; *p; ++p)
      if (!is_space(*p)) return true;
  }
}

// Where the text after `label` begins in line, white space before and after the label
// skipped; a blank of the label matches any white space (none too), its other characters
// themselves. -1 when the line does not begin with the label.
int after_label(const char* line, const char* label) {
  const char* p = line;
  auto skip = [&p] {
    while (*p && is_space(*p)) ++p;
  };
  skip();
  for (const char* l = label; *l; ++l) {
    if (is_space(*l)) {
      skip();
    } else if (*p == *l) {
      ++p;
    } else {
      return -1;
    }
  }
  skip();
  return static_cast<int>(p - line);
}

// A line "<label> <word>" (label words separated by any white space): the word into `out`
// (max characters). False when the label differs, the word is missing, longer than max, or
// followed by more text.
bool labelled_word(const char* line, const char* label, char* out, int max) {
  const int pos = after_label(line, label);
  if (pos < 0) return false;
  const char* p = line + pos;
  const char* end = p;
  while (*end && !is_space(*end)) ++end;
  const char* rest = end;
  while (*rest && is_space(*rest)) ++rest;
  const int len = static_cast<int>(end - p);
  if (len == 0 || len > max || *rest) return false;
  std::memcpy(out, p, static_cast<size_t>(len));
  out[len] = 0;
  return true;
}

char* new_text(int max) { return static_cast<char*>(std::calloc(static_cast<size_t>(max) + 1, 1)); }

template <class T>
T* new_array(int n) {
  return static_cast<T*>(std::calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(T)));
}

// What is wrong with the values of array i, or null: channels 0-based within the channels,
// first not after last, one detector per channel of the range, an order the grating
// equation can divide by, grating 1 (or 0 or 2: the second), finite positions and coefficients and a pitch
// that moves from one detector to the next.
const char* array_problem(const focal_plane_map_rec& m, int i, char* why, size_t why_size) {
  const int first = m.first_channel[i], last = m.last_channel[i];
  if (first < 0 || last < first || last >= VESK_CHANNELS)
    std::snprintf(why, why_size, "channels %d to %d do not lie within 0 to %d in order", first, last,
                  VESK_CHANNELS - 1);
  else if (m.num_detectors[i] != last - first + 1)
    std::snprintf(why, why_size, "%d detectors for the %d channels %d to %d", m.num_detectors[i], last - first + 1,
                  first, last);
  else if (m.diffraction_order[i] < 1 || m.diffraction_order[i] > 99)
    std::snprintf(why, why_size, "diffraction order %d is not 1 to 99", m.diffraction_order[i]);
  else if (m.grating_index[i] < 0 || m.grating_index[i] > 2)
    std::snprintf(why, why_size, "grating index %d is not 0 to 2 (1 the first grating, 0 or 2 the second)",
                  m.grating_index[i]);
  else if (!(std::fabs(m.first_detector_position[i]) < 1e7) || !(std::fabs(m.detector_pitch[i]) < 1e6) ||
           m.detector_pitch[i] == 0.0)
    std::snprintf(why, why_size, "first position %g and pitch %g place no detectors", m.first_detector_position[i],
                  m.detector_pitch[i]);
  else if (!std::isfinite(m.quad_coef[i]) || !std::isfinite(m.quad_ref_freq[i]))
    std::snprintf(why, why_size, "frequency correction %g at %g is not finite", m.quad_coef[i], m.quad_ref_freq[i]);
  else
    return nullptr;
  return why;
}

[[noreturn]] void header_failure(int32_t lid, const char* what) {
  char file[64];
  std::snprintf(file, sizeof file, "Focal plane map (logical identifier %d)", lid);
  vesk_msg(L1BVIR_FILE_HEADER, k_module, file, what);
  vesk_fatal_exit();
}

}  // namespace

void free_focal_plane_map(focal_plane_map_rec* map) {
  std::free(map->instrument_name);
  std::free(map->file_format_id);
  std::free(map->data_version_id);
  std::free(map->first_channel);
  std::free(map->last_channel);
  std::free(map->num_detectors);
  std::free(map->diffraction_order);
  std::free(map->first_detector_position);
  std::free(map->detector_pitch);
  std::free(map->grating_index);
  std::free(map->quad_coef);
  std::free(map->quad_ref_freq);
  *map = focal_plane_map_rec{};
}

void free_focal_plane_map() { free_focal_plane_map(&focal_plane_map); }

pgs_status read_ascii_focal_plane_map(int32_t lid, focal_plane_map_rec* map) {
  free_focal_plane_map(map);
  FILE* fp = nullptr;
  if (PGS_IO_Gen_Open(lid, PGSd_IO_Gen_Read, &fp, 1) != 0 || fp == nullptr) {
    char file[64];
    std::snprintf(file, sizeof file, "Focal plane map (logical identifier %d)", lid);
    vesk_msg(L1BVIR_FILE_OPEN, k_module, file);
    vesk_fatal_exit();
  }
  if (file_header_read(fp) != 0) header_failure(lid, "its fixed header of 7 lines is short or has a line too long");

  char* line = nullptr;
  size_t capacity = 0;
  char file_text[64];
  std::snprintf(file_text, sizeof file_text, "(logical identifier %d)", lid);

  // The three named words: a line that does not match is reported and its field stays empty.
  map->instrument_name = new_text(FPMAP_NAME_LEN);
  map->file_format_id = new_text(FPMAP_ID_LEN);
  map->data_version_id = new_text(FPMAP_ID_LEN);
  struct named {
    const char* label;
    char* field;
    int max;
  } const words[] = {{"Instrument Name:", map->instrument_name, FPMAP_NAME_LEN},
                     {"File Format ID:", map->file_format_id, FPMAP_ID_LEN},
                     {"Data Version ID:", map->data_version_id, FPMAP_ID_LEN}};
  int header_line = 0;
  for (const named& w : words) {
    ++header_line;
    if (!next_line(fp, &line, &capacity)) header_failure(lid, "the file ends before its four header lines");
    if (!labelled_word(line, w.label, w.field, w.max))
      vesk_msg(L1BVIR_FPMAP_HEADER_LINE, k_module, file_text, header_line, w.label, w.max, line);
  }

  // The number of arrays sizes everything that follows: it must read, and fit the 17 slots.
  if (!next_line(fp, &line, &capacity)) header_failure(lid, "the file ends before the number of detector arrays");
  short count = -1;
  int pos = -1;
  if (std::sscanf(line, " Number of detector arrays: %hi%n", &count, &pos) != 1 || line[pos + std::strspn(line + pos, " \t\r")] != 0) {
    char what[320];
    std::snprintf(what, sizeof what, "the line \"%.240s\" does not give the number of detector arrays", line);
    header_failure(lid, what);
  }
  if (count < 0 || count > FPMAP_MAX_ARRAYS) {
    char what[128];
    std::snprintf(what, sizeof what, "%d detector arrays: 0 to %d are accepted", count, FPMAP_MAX_ARRAYS);
    header_failure(lid, what);
  }

  const int n = count;
  map->num_arrays = count;
  map->first_channel = new_array<int16_t>(n);
  map->last_channel = new_array<int16_t>(n);
  map->num_detectors = new_array<int16_t>(n);
  map->diffraction_order = new_array<int16_t>(n);
  map->first_detector_position = new_array<double>(n);
  map->detector_pitch = new_array<double>(n);
  map->grating_index = new_array<int16_t>(n);
  map->quad_coef = new_array<double>(n);
  map->quad_ref_freq = new_array<double>(n);
  for (int i = 0; i < n; ++i) {
    const char* problem = nullptr;
    char why[200];
    if (!next_line(fp, &line, &capacity))
      problem = "the file ends before it";
    else if (std::sscanf(line, k_array_format, &map->first_channel[i], &map->last_channel[i], &map->num_detectors[i],
                         &map->diffraction_order[i], &map->first_detector_position[i], &map->detector_pitch[i],
                         &map->grating_index[i], &map->quad_coef[i], &map->quad_ref_freq[i]) != 9)
      problem = line;
    else
      problem = array_problem(*map, i, why, sizeof why);
    if (problem) {
      vesk_msg(L1BVIR_FPMAP_ARRAY_LINE, k_module, lid, i + 1, n, problem);
      vesk_fatal_exit();
    }
  }
  std::free(line);
  if (PGS_IO_Gen_Close(fp) != 0) vesk_msg(L1BVIR_FPMAP_CLOSE, k_module, lid);
  return 0;
}
