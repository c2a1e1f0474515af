// The level-2 coefficient and property files as contents and their writers: the infrared
// transmittance coefficients (2001, big-endian unformatted records), the microwave
// transmittance coefficients (2002 AMSU-A, 2003 HSB, fixed columns), the solar table (2009),
// the infrared channel properties (2014, fixed columns, with the ".met" file that carries
// LOCALVERSIONID) and the sea-emissivity table (2016, free-format numbers).
//
// A content holds every record as it is written, counts included, so that a test can write
// a file that breaks a rule of its reader (a wrong count, a record of the wrong length).
// The writers write what they are given and fail only when the file cannot be written.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fortran_io.h"

namespace l2coef {

// ---------------------------------------------------------------------------------------
// 2001: infrared transmittance coefficients.

struct ir_channel {
  int32_t number = 0;
  float freq = 0;            // cm-1
  int32_t set = 1;           // as written (a value above 22 stands for value - 22)
  int32_t spare = 0;         // written and ignored
  int32_t co2 = 0;           // > 0: a CO2 record follows
  int32_t optran = 0;        // > 0: an OPTRAN record follows
  int32_t down = 0;          // > 0: a downwelling record follows
  int32_t sun = 0;
  std::vector<float> down_coef;   // 5 values when down > 0
  std::vector<float> coef;        // layers x coefficients of the set, layer by layer
  std::vector<float> co2_coef;    // (101 - ltop) x 4 when co2 > 0
  std::vector<float> optran_coef; // 300 x 9 when optran > 0
};

struct ir_set_header {
  int32_t index = 0;         // as written
  int32_t ncoef = 0;
  int32_t nchan = 0;
};

struct ir_trcoef {
  std::string version = "tavu_7.1";   // 8 characters
  std::string itype = "VESK";         // 10 characters
  int32_t nchan = 0;                  // as written in the header (normally channels.size())
  int32_t nlay = 100;
  int32_t nopt_lev = 300;
  int32_t nopt_avg = 4;
  float top_pressure = 0;             // record 2
  int32_t ltop = 1;
  int32_t down_mode = 0;
  std::vector<ir_set_header> sets;    // records 5.. (normally 7)
  int32_t nset = 7;                   // as written in record 4
  int32_t nband = 1;
  std::array<int32_t, 8> band = {};   // record 13, ignored by the reader
  std::vector<std::string> description;   // 80 characters each
  std::array<float, 3> level = {};    // top level pressure, co2ref, h2o_coef
  std::vector<std::array<float, 10>> layers;   // 100 layer records
  std::vector<float> optran_amount;   // 300 values
  std::array<std::vector<float>, 4> optran_avg;   // 4 x 300 values
  std::vector<ir_channel> channels;
};

// Writes the file; false (and *error) when it cannot be written.
bool write_ir_trcoef(const std::string& path, const ir_trcoef& c, std::string* error);

// ---------------------------------------------------------------------------------------
// 2002, 2003: microwave transmittance coefficients.

struct mw_channel {
  float freq = 0;            // GHz
  int32_t number = 0;
  int32_t nlev = 0;          // as written (equal to the header's for a good file)
  int32_t ncof = 0;
  std::vector<std::vector<float>> coef;   // one line of values per level
};

struct mw_trcoef {
  std::string version = "V1.00";   // 5 characters
  std::string itype = "AMSU";      // 4 characters
  int32_t nchan = 0, nlev = 0, ncof = 0, ndesc = 0;   // line 1 as written
  std::vector<std::string> description;
  std::vector<std::array<float, 7>> levels;   // columns 1..7 of each level line
  std::vector<mw_channel> channels;
};

bool write_mw_trcoef(const std::string& path, const mw_trcoef& c, std::string* error);

// ---------------------------------------------------------------------------------------
// 2009: solar table.

struct solar_line {
  int32_t channel = 0;
  float freq = 0;            // cm-1
  float radiance = 0;        // W/(m2 sr cm-1)
};
struct solar_table {
  std::vector<std::string> comments;   // written first, each behind "!"
  std::vector<solar_line> lines;
};

bool write_solar_table(const std::string& path, const solar_table& t, std::string* error);

// ---------------------------------------------------------------------------------------
// 2014: infrared channel properties.

struct chanprop_line {
  int32_t channel = 0;
  float freq = 0;
  std::string module = "M-01";   // 5 characters
  int32_t detector = 0;          // the integer after the module name
  float nedt = 0;                // K
  float r1 = 0, r2 = 0, r3 = 0, r4 = 0, r5 = 0;
  int32_t state = 0;             // written only in the three-flag layout
  int32_t flag1 = 0, flag2 = 0;
  std::string comment;           // 8 characters
};
struct chanprop_file {
  std::string local_version = "v6.0.0";   // LOCALVERSIONID; its second character picks the layout
  std::vector<std::string> comments;      // whole lines, each beginning "!" or "<"
  std::vector<chanprop_line> lines;
};

// Layout of a LOCALVERSIONID: true for the three-flag layout (second character 6 or more).
bool chanprop_three_flags(const std::string& local_version);
// The file and, when met_path is not empty, its ".met" file (LOCALVERSIONID and the start of
// validity date and time).
bool write_chanprop(const std::string& path, const std::string& met_path, const chanprop_file& c,
                    const std::string& valid_date, const std::string& valid_time, std::string* error);

// Inventory metadata: the group INVENTORYMETADATA with one text object per (name, value).
std::string inventory_met_text(const std::vector<std::pair<std::string, std::string>>& objects);
// The inventory metadata of a coefficient file: LOCALVERSIONID, CalendarDate, TimeofDay.
std::string met_text(const std::string& local_version, const std::string& date, const std::string& time);

// ---------------------------------------------------------------------------------------
// 2016: sea-surface emissivity table.

struct sea_emis_table {
  std::string title = "sea surface emissivity coefficients";
  std::vector<std::array<float, 10>> rows;   // wavenumber, a1..a3, b1..b6
};

bool write_sea_emis(const std::string& path, const sea_emis_table& t, std::string* error);

}  // namespace l2coef

#include "l2coef_files_impl.h"
