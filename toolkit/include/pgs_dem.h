// Elevation model: terrain layers on global latitude/longitude grids, read by resolution tag
// and layer.
//
// Layers: PGSd_DEM_ELEV (1), elevation in metres, signed 16-bit; PGSd_DEM_WATER_LAND
// (10000000), land/water type 0-7, signed 8-bit. Resolution tags 2 and 4 name two sets of
// grids; each set has its own cell size, read from its files (the synthesiser writes tag 2 at
// 90 and tag 4 at 30 arc-seconds unless told otherwise). The cell sizes of the two layers of
// one tag should agree: the terrain step compares their grids.
//
// Files (format in toolkit/README.md): every (tag, layer) is a set of tiles listed as the
// versions of one logical identifier, pgs_dem_lid(tag, layer) = 10700 + 10 * tag + (0 for
// elevation, 1 for land/water): 10720, 10721, 10740, 10741. A tile is a raw raster "name.bil"
// (rows north to south, columns west to east, no padding) with an ESRI-style text header
// "name.hdr" beside it (and a "name.prj" that only other readers use). The process-control
// file lists the .bil.
//
// Grid: the cells of a set tile the globe from 90N and 180W; row r covers latitudes
// 90 - (r+1) d .. 90 - r d and its pixel centre lies at 90 - (r + 0.5) d; column c covers
// -180 + c d .. -180 + (c+1) d. A point belongs to the cell that holds it (a point on a cell
// boundary to the cell south or east of it; latitude -90 to the last row; longitude 180 is
// -180). A tile must lie on that lattice and must not cross 180 degrees; where tiles overlap
// the one listed first holds. Cells that no tile covers, and cells whose value is the file's
// NODATA value, are fill: PGSd_DEM_FILL_ELEV or PGSd_DEM_FILL_WATER_LAND.
//
// Open and close are counted per (tag, layer): a set opened again while open needs as many
// closes as opens before it is released, so a caller that opens and closes a set for one
// read never takes it away from a caller that holds it open for the run. Only open sets are
// read. The files are mapped into memory at the first open; a region or point read costs in
// proportion to the pixels it returns.
//
// Status codes (msg/toolkit_dem.msgdef): 0; PGSDEM_M_FILLVALUE_INCLUDED (a value returned is
// fill); PGSDEM_M_MULTIPLE_RESOLUTIONS (some values came from a later tag of the list, none
// is fill); PGSDEM_E_IMPROPER_TAG (a tag or layer that is not one of the above);
// PGSDEM_E_CANNOT_ACCESS_DATA (the set is not open, or its files are not listed, unreadable
// or malformed: the reason goes to the status log); PGSDEM_E_BAD_ARGUMENT (a null pointer, a
// count below 1, a position code other than PGSd_DEM_DEGREE, an interpolation other than
// PGSd_DEM_NEAREST_NEIGHBOR, a limit that is not finite or out of range, north below south).
#pragma once
#include <cstdint>

#include "pgs_types.h"
#include "status_codes.h"

// Layers.
inline constexpr int32_t PGSd_DEM_ELEV = 1;
inline constexpr int32_t PGSd_DEM_WATER_LAND = 10000000;
// Resolution tags served.
inline constexpr int32_t PGSd_DEM_TAG2 = 2;
inline constexpr int32_t PGSd_DEM_TAG4 = 4;
// Position code: latitudes and longitudes in degrees.
inline constexpr int32_t PGSd_DEM_DEGREE = 22;
// Interpolation: the value of the cell that holds the point (the only one served).
inline constexpr int32_t PGSd_DEM_NEAREST_NEIGHBOR = 1;
// Fill values of the layers.
inline constexpr int16_t PGSd_DEM_FILL_ELEV = -32768;
inline constexpr int8_t PGSd_DEM_FILL_WATER_LAND = -128;

// Status codes: status_codes.h (msg/toolkit_dem.msgdef).

// Logical identifier of the tiles of a (tag, layer); 0 for a pair that is not served.
int32_t pgs_dem_lid(int32_t resolution, int32_t layer);
// Bytes per value of a layer (2 elevation, 1 land/water); 0 for an unknown layer.
int32_t pgs_dem_bytes(int32_t layer);

// Opens every (tag, layer) of the lists (counted). All or nothing: on a failure the sets
// this call opened are closed again and the status of the first failure is returned.
pgs_status PGS_DEM_Open(const int32_t resolutions[], int32_t num_resolutions, const int32_t layers[],
                        int32_t num_layers);
// Closes every (tag, layer) of the lists once. A pair that is not open gives
// PGSDEM_E_CANNOT_ACCESS_DATA (the others are still closed).
pgs_status PGS_DEM_Close(const int32_t resolutions[], int32_t num_resolutions, const int32_t layers[],
                         int32_t num_layers);

// Rows and columns of the region of the grid of `resolution` that holds the box
// latitude = {north, south}, longitude = {west, east} (degrees; west > east: the box crosses
// 180 degrees), and the bytes per value of the layer. The region is every cell that holds a
// point of the box: from the cell of (north, west) to the cell of (south, east).
pgs_status PGS_DEM_GetSize(int32_t resolution, int32_t layer, int32_t position_code, const double latitude[2],
                           const double longitude[2], int32_t* num_rows, int32_t* num_cols,
                           int32_t* bytes_per_value);

// The region of the box (as PGS_DEM_GetSize with the first tag of the list) into `region`,
// row by row from the north, columns from the west, wrapping at 180 degrees: exactly the
// rows x columns that GetSize gives for the first tag. Cells without a value at the first
// tag take the value of the cell holding their centre at the next tags, in list order.
// extremes (nullable) = {smallest, largest} value that is not fill (both -9999 when all is
// fill); first_pixel = {latitude, longitude} of the centre of the first cell (longitude in
// -180..180); pixel_size = {latitude step, longitude step}: row i lies at
// first_pixel[0] - i * pixel_size[0], column j at first_pixel[1] + j * pixel_size[1].
pgs_status PGS_DEM_GetRegion(const int32_t resolutions[], int32_t num_resolutions, int32_t layer,
                             int32_t position_code, int32_t interpolation, const double latitude[2],
                             const double longitude[2], void* region, double extremes[2], double first_pixel[2],
                             double pixel_size[2]);

// Values of the cells that hold the points (latitude[i], longitude[i]) in degrees, into
// `values` (num_points values of the layer's type); the first tag of the list with a value
// there gives it.
pgs_status PGS_DEM_GetPoint(const int32_t resolutions[], int32_t num_resolutions, int32_t layer,
                            int32_t position_code, const double latitude[], const double longitude[],
                            int32_t num_points, int32_t interpolation, void* values);

// Test support: releases every set whatever its count (after a test changed the
// process-control file).
void pgs_dem_reset();
