// Forecast files: their table of valid times and the reading of their surface fields from
// GRIB edition 1 files or HDF-EOS grid files.
#include <mfhdf.h>
// mfhdf.h first: the grid interface's header needs its types.
#include <HdfEosDef.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "file_lookup.h"
#include "file_unit_time.h"
#include "hdf_input_check.h"
#include "l2_forecast.h"
#include "pgs_pc.h"
#include "status_codes.h"
#include "vesk_msg.h"

const forecast_file forecast_files[FORECAST_FILES] = {
    {2203, -10800.0}, {2206, 0.0},     {2209, 10800.0}, {2213, 10800.0}, {2216, 21600.0},
    {2219, 32400.0},  {2223, 32400.0}, {2226, 43200.0}, {2229, 54000.0}, {2233, 54000.0},
    {2236, 64800.0},  {2239, 75600.0}, {2243, 75600.0}, {2246, 86400.0}, {2249, 97200.0}};

namespace {

constexpr char MODULE[] = "avn_get_fields";

// One requested field: its bit, its GRIB keys, its grid and field in a grid file, and the
// messages that report a failed field-information call in a grid file (0: the second one
// is the note "GDfieldinfo failed or wrong rank").
struct field_spec {
  uint8_t bit;
  int32_t parameter, level_type, level;
  const char* grid;
  const char* field;
  pgs_status info_failed, not_read;
};

// In reading order.
constexpr field_spec FIELDS[4] = {
    {AVN_SURFACE_PRESSURE, 1, 1, 0, "PRES_3", "GROUND OR WATER SURFACE", AVN_PRES_INFO_FAILED, AVN_PRES_NOT_READ},
    {AVN_LAYER_TEMPERATURE, 11, 116, 30 * 256 + 0, "TMP_3",
     "PRES DIFF FROM GROUND LAYER BETWEEN 30 (hPa) AND 0 (hPa)", AVN_TLAYER_INFO_FAILED, AVN_TLAYER_NOT_READ},
    {AVN_SURFACE_TEMPERATURE, 11, 1, 0, "TMP_3", "GROUND OR WATER SURFACE", 0, 0},
    {AVN_SURFACE_HEIGHT, 7, 1, 0, "HGT_3", "GROUND OR WATER SURFACE", AVN_HGT_INFO_FAILED, AVN_HGT_NOT_READ}};

uint8_t read_grib_fields(FILE* stream, int32_t& columns, int32_t& rows, float* const grids[4], uint8_t request) {
  uint8_t failed = 0;
  for (int i = 0; i < 4; ++i) {
    const field_spec& s = FIELDS[i];
    if (!(request & s.bit)) continue;
    if (get_avn_grib_data(stream, s.parameter, s.level_type, s.level, rows, columns, grids[i]) != GRIB_FIELD_READ)
      failed |= s.bit;
  }
  return failed;
}

// Reads one field of a grid file into grid; true when it was read.
bool read_grid_field(int32_t file_id, const field_spec& s, const char* name, int32_t& columns, int32_t& rows,
                     float* grid, const std::string& metadata) {
  // A grid whose vgroup is there but whose description is not would be attached, and its
  // description then followed to nothing.
  const int32_t grid_id =
      struct_metadata_names_grid(metadata, s.grid) ? GDattach(file_id, const_cast<char*>(s.grid)) : -1;
  int32_t rank = 0, dims[2] = {0, 0}, number_type = 0;
  const bool info_ok =
      grid_id != -1 && grid_field_info(grid_id, s.field, metadata, rank, dims, number_type) && rank == 2;
  bool read = false;
  if (!info_ok) {
    if (s.info_failed) {
      vesk_msg(s.info_failed, MODULE, s.field, s.grid);
      vesk_msg(s.not_read, MODULE, name);
    } else {
      vesk_msg(L2_NOTE, MODULE, "GDfieldinfo failed or wrong rank");
    }
  } else if (dims[1] < 1 || dims[0] < 1 || dims[1] > FORECAST_COLUMNS_MAX || dims[0] > FORECAST_ROWS_MAX) {
    const std::string why = std::to_string(dims[0]) + " rows by " + std::to_string(dims[1]) +
                            " columns do not fit the 181 x 360 forecast grid";
    vesk_msg(AVN_FIELD_REFUSED, MODULE, s.field, s.grid, name, why);
  } else if (number_type != DFNT_FLOAT32) {
    const std::string why = "its number type " + std::to_string(number_type) + " is not a 32-bit float";
    vesk_msg(AVN_FIELD_REFUSED, MODULE, s.field, s.grid, name, why);
  } else if (int32 start[2] = {0, 0}, edge[2] = {dims[0], dims[1]};  // only the box just checked
             GDreadfield(grid_id, const_cast<char*>(s.field), start, nullptr, edge, grid) != 0) {
    vesk_msg(AVN_FIELD_REFUSED, MODULE, s.field, s.grid, name, "GDreadfield failed");
  } else {
    columns = dims[1];
    rows = dims[0];
    read = true;
  }
  if (grid_id != -1) GDdetach(grid_id);
  return read;
}

}  // namespace

double avn_get_tai(const int32_t& file, const double& time) {
  if (file < 0 || file >= FORECAST_FILES) return -9999.0;
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  double fraction = 0.0;
  tai_to_date(time, year, month, day, hour, minute, second, fraction);
  const int32_t zero = 0;
  const double zero_fraction = 0.0;
  return date_to_tai(year, month, day, zero, zero, zero, zero_fraction) + forecast_files[file].offset;
}

int32_t avn_get_fields(const int32_t& file, int32_t& columns, int32_t& rows, float* pressure, float* layer_temperature,
                       float* surface_temperature, float* height, const uint8_t& request, int32_t gribflag) {
  if (file < 0 || file >= FORECAST_FILES) return -1;
  const int32_t lid = forecast_files[file].lid;
  char name[VESK_FILE_NAME_SIZE];
  vesk_file_name(uint32_t(lid), name);
  float* const grids[4] = {pressure, layer_temperature, surface_temperature, height};

  if (gribflag) {
    FILE* stream = nullptr;
    if (PGS_IO_Gen_Open(lid, PGSd_IO_Gen_Read, &stream, 1) != PGS_S_SUCCESS || !stream) {
      vesk_msg(L2_FILE_OPEN_FAILED, MODULE, name);
      return -1;
    }
    vesk_msg(L2_NOTE_FILE, MODULE, "Opened Grib forecast file:", name);
    const uint8_t failed = read_grib_fields(stream, columns, rows, grids, request);
    PGS_IO_Gen_Close(stream);
    return failed;
  }

  // A damaged file never reaches the HDF-EOS library, which would end the run with a signal.
  char why[256];
  if (hdf_input_check(name, why, sizeof why) == HDF_INPUT_DAMAGED) {
    vesk_msg(AVN_GRID_OPEN_FAILED, MODULE, std::string(name) + ": " + why);
    return -1;
  }
  const int32_t file_id = GDopen(name, DFACC_READ);
  if (file_id == -1) {
    vesk_msg(AVN_GRID_OPEN_FAILED, MODULE, name);
    return -1;
  }
  vesk_msg(L2_NOTE_FILE, MODULE, "Opened HDF AVN file:", name);
  const std::string metadata = hdfeos_struct_metadata(file_id);
  uint8_t failed = 0;
  for (int i = 0; i < 4; ++i) {
    if (!(request & FIELDS[i].bit)) continue;
    if (!read_grid_field(file_id, FIELDS[i], name, columns, rows, grids[i], metadata))
      failed |= FIELDS[i].bit;
  }
  GDclose(file_id);
  return failed;
}
