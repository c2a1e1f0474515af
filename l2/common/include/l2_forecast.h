// Forecast surface fields of level 2: the reader of GRIB edition 1 fields (simple grid-point
// packing) and the table of the fifteen forecast files around a granule's day, whose surface
// pressure, 30-0 hPa layer temperature, surface temperature and surface height are read
// from GRIB edition 1 files or from HDF-EOS grid files.
//
// The reader keeps its message buffer in static storage: it is not re-entrant.
#pragma once
#include <cstdint>
#include <cstdio>

// Limits of the GRIB reader: one whole message in the message buffer, the points of one
// field, and the chunked search for a message start (chunks overlap by 36 bytes, at most
// 100 chunks per search).
inline constexpr int32_t GRIB_MESSAGE_MAX = 159744;
inline constexpr int32_t GRIB_FIELD_POINTS_MAX = 260640;
inline constexpr int32_t GRIB_SEEK_BUFFER = 1024;
inline constexpr int32_t GRIB_SEEK_OVERLAP = 36;
inline constexpr int32_t GRIB_SEEK_CHUNKS = 100;
// The shortest message that can hold the indicator (8), a product definition (28), a
// binary data section (11) and the end marker (4).
inline constexpr int32_t GRIB_MESSAGE_MIN = 51;
// Value of a point that the bit map marks missing.
inline constexpr float GRIB_MISSING = 9.999e20f;

// The caller's forecast grids: at most 360 columns by 181 rows (a global one-degree grid),
// stored row after row.
inline constexpr int32_t FORECAST_COLUMNS_MAX = 360;
inline constexpr int32_t FORECAST_ROWS_MAX = 181;
inline constexpr int32_t FORECAST_GRID_POINTS = FORECAST_COLUMNS_MAX * FORECAST_ROWS_MAX;

// Outcome of get_avn_grib_data.
inline constexpr int32_t GRIB_FIELD_READ = 0;
inline constexpr int32_t GRIB_FIELD_NOT_FOUND = 1;   // no message with the three keys
inline constexpr int32_t GRIB_FIELD_REFUSED = 2;     // the message was found but cannot be decoded

// Finds the message of one field in the stream and unpacks it into grid. The keys are the
// product definition's indicator of parameter, indicator of type of level and 16-bit level
// value. The search starts at byte 0 and takes the first message whose three keys match;
// messages whose keys differ are passed over whole without being read. On success rows
// and columns receive Nj and Ni and grid the Nj rows of Ni values in the message's order
// (points the bit map marks missing hold GRIB_MISSING). Nothing is written to rows, columns
// or grid unless the field is read.
//   GRIB_FIELD_NOT_FOUND: no such message (logged, and "get_avn_grib_data: No Data \n" on
//     standard output).
//   GRIB_FIELD_REFUSED (logged with the reason): a message longer than GRIB_MESSAGE_MAX, cut
//     short by the end of the file, with sections that do not fit it, without a grid
//     description, with a bit map that is not in the message, with a packing other than
//     simple grid-point packing, more than 32 bits per value, more than 360 x 181 points,
//     or fewer packed bits than its points need.
// grid must hold FORECAST_GRID_POINTS values.
int32_t get_avn_grib_data(FILE* stream, int32_t parameter, int32_t level_type, int32_t level, int32_t& rows,
                          int32_t& columns, float* grid);

// Finds the next edition-1 message at or after position: chunks of buffer_length bytes are
// read from position onward, each overlapping the previous one by 36 bytes, and in each the
// offsets j < bytes read - 36 are examined for "GRIB" followed, at j + 7, by the edition
// number 1 (a "GRIB" of another edition is passed over). Found: position is moved to the
// message start, length receives the 24-bit message length and the result points at the
// message start in buffer (at least 36 bytes of the message are in the buffer). Not found
// within 100 chunks, at the end of the file, or a failed seek: length 0, null.
// buffer_length must exceed 36.
unsigned char* seek_grib(FILE* stream, long& position, long& length, unsigned char* buffer, int32_t buffer_length);

// Reads length bytes from position into buffer; 1 when all were read, else 0.
int32_t read_grib(FILE* stream, long position, long length, unsigned char* buffer);

// Unpacks npoints values: values[k] = reference + scale * (packed value), the packed values
// being unsigned big-endian bit fields of nbits (0..32) bits, most significant bit first,
// without gaps. With a bit map (most significant bit first) a point whose bit is 0 gets
// GRIB_MISSING and takes no packed value. nbits 0 gives the reference at every point. The
// caller guarantees that packed holds the bits of every point the bit map marks present.
void BDS_unpack(float* values, const unsigned char* packed, const unsigned char* bitmap, int32_t nbits,
                int32_t npoints, float reference, float scale);

// Value of the IBM single-precision hexadecimal float in four bytes (sign bit, excess-64
// exponent of 16, 24-bit fraction): 0x41100000 is 1.0, 0xC276A000 is -118.625.
double ibm2flt(const unsigned char* bytes);

// x to the integer power n by repeated squaring; a negative n gives the reciprocal.
double int_power(double x, int32_t n);

// ---------------------------------------------------------------------------------------
// The forecast files: fifteen files, numbered 0..14, each a 3, 6 or 9 hour forecast valid
// at an offset from 00:00 UTC of the granule's day (-3 h for file 0 up to +27 h for file 14).
inline constexpr int32_t FORECAST_FILES = 15;
struct forecast_file {
  int32_t lid;          // logical identifier; its last digit is the forecast hour
  double offset;        // valid time, seconds after 00:00 UTC of the day
};
extern const forecast_file forecast_files[FORECAST_FILES];

// Field request bits of avn_get_fields.
inline constexpr uint8_t AVN_SURFACE_PRESSURE = 0x1;      // Pa
inline constexpr uint8_t AVN_LAYER_TEMPERATURE = 0x2;     // K, the 30-0 hPa layer above ground
inline constexpr uint8_t AVN_SURFACE_HEIGHT = 0x4;        // m
inline constexpr uint8_t AVN_SURFACE_TEMPERATURE = 0x8;   // K

// Valid time (TAI93) of forecast file `file` for the day of `time` (TAI93): 00:00 UTC of
// that day plus the file's offset. A file number outside 0..14 gives -9999.0.
double avn_get_tai(const int32_t& file, const double& time);

// Reads the requested fields of forecast file `file` into the four grids (each
// FORECAST_GRID_POINTS values; rows x columns values, row after row) and sets columns and
// rows to the size of the last field read. The fields are read in the order surface
// pressure, layer temperature, surface temperature, surface height; the grids of fields not
// requested or not read are not touched. gribflag non-zero: the file is GRIB edition 1,
// otherwise an HDF-EOS grid file (grids "PRES_3", "TMP_3", "HGT_3"). Result: 0 when every
// requested field was read, -1 when the file did not open (or the file number is outside
// 0..14), otherwise the request bits of the fields that were not read. Every failure is
// logged; none ends the run.
int32_t avn_get_fields(const int32_t& file, int32_t& columns, int32_t& rows, float* pressure, float* layer_temperature,
                       float* surface_temperature, float* height, const uint8_t& request, int32_t gribflag);
