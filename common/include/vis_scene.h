// VIS scene analysis, shared by the level-1B VIS program (per scan line, caller 0) and the
// level-2 program (per scan set, caller 1): every one of the 72 VIS pixels (9 detectors
// along track by 8 samples across track) of the nine VIS spots inside an AMSU-A footprint
// is classified clear or cloudy, the spots get cloud and clear fractions, and each pixel
// gets the reference vegetation index (NDVI) of the ground it sees from a 1-km global map;
// level 2 adds reflectances, variability indices, low-cloud maps and the glint flag.
//
//   vis_processing   entry of both programs; chooses the vegetation map
//   ret_driver_vis   one AMSU-A footprint (nine spots)
//   lookupndvi       NDVI grid of one spot: corner interpolation, projection, map read
//   vis_cloudwrapper, main_cld, cloud_det_1, neighbor, cld_rh_det, popcorncld
//                    the cloud tests (thresholds from vis_cloud_tables.h)
//   vis_reflectivity, vis_variability, sunglint, erfmod
//
// Spot s (0-based here, 0..8) = 3 (line - 1) + position - 1; spot 4 is the centre. Pixel p
// (0..71) = 8 (detector row - 1) + sample column - 1. The lookup grids are 9 rows (along
// track) by 8 columns (across track) with the row index varying fastest: grid point (i, j),
// 1-based, is element (i - 1) + 9 (j - 1). Row 1 is the trailing (aft) edge of the spot,
// row 9 the leading (fore) edge; column 1 the first-scanned (port) side.
//
// Single-threaded; every routine works on module state and none is re-entrant.
#pragma once
#include <cstdint>
#include <cstdio>

#include "instrument_dims.h"
#include "level2_records.h"
#include "pgs_types.h"

inline constexpr int VIS_SPOTS = 9;
inline constexpr int VIS_PIXELS = VIS_DETECTORS * VIS_SAMPLES;   // 72
inline constexpr int VIS_GRID_ROWS = VIS_DETECTORS;               // along track
inline constexpr int VIS_GRID_COLS = VIS_SAMPLES;                 // across track
inline constexpr int VIS_IMAGE_ROWS = 3 * VIS_GRID_ROWS;          // 27, along track
inline constexpr int VIS_IMAGE_COLS = 3 * VIS_GRID_COLS;          // 24, across track
inline constexpr float VIS_NDVI_MISSING = -999.9f;
inline constexpr float VIS_FILL = -9999.0f;

// Vegetation-index map: a headerless raster of 17347 lines by 40031 one-byte samples in
// the interrupted Goode homolosine projection (sphere of radius 6370997 m, 1000 m pixels,
// upper-left corner x -20015000 m, y 8673000 m, lines growing southward). Pixel (line L,
// sample S), 1-based, is byte (L - 1) x 40031 + S - 1. Byte 2 and 3: no vegetation index
// (statuses 3 and 4); any other byte v: NDVI (v - 100) x 0.01.
inline constexpr int32_t VIS_MAP_LINES = 17347;
inline constexpr int32_t VIS_MAP_SAMPLES = 40031;
inline constexpr double VIS_MAP_RADIUS = 6370997.0;
inline constexpr double VIS_MAP_PIXEL = 1000.0;
inline constexpr double VIS_MAP_TOLERANCE = 1.0e-6;
inline constexpr int32_t VIS_MAP_LID_MONTH = 2300;   // + month 1..12
inline constexpr int32_t VIS_MAP_LID_ALT = 2068;     // the level-2 alternative map
inline constexpr int32_t VIS_RUN_MODE_PARAM = 1007;  // level-2 run mode (map mode)

// ---------------------------------------------------------------------------------------
// Scene work record of one AMSU-A footprint, rebuilt for every footprint.
struct vis_scene_work {
  float r1f[VIS_SPOTS][VIS_PIXELS];           // channel 1, 2, 3 radiances
  float r2f[VIS_SPOTS][VIS_PIXELS];
  float r3f[VIS_SPOTS][VIS_PIXELS];
  float l1brad[VIS_SPOTS][VIS_PIXELS][VIS_CHANNELS];
  float l1braderr[VIS_DETECTORS][VIS_CHANNELS];   // NeN of the line-2 VIS extended header
  float andviof[VIS_SPOTS][VIS_PIXELS];       // reference NDVI from the map
  float ndvi[VIS_PIXELS];                     // lookup grids of the current spot
  float lat[VIS_PIXELS];
  float lon[VIS_PIXELS];
  float sza[VIS_SPOTS];
  float vza[VIS_SPOTS];
  float phi[VIS_SPOTS];                       // relative azimuth, -180..180 (fill -9999)
  float wv;                                   // total precipitable water; 0 in level 1B
  double tai;                                 // centre-spot time
  float dsun;                                 // Earth-Sun distance, AU
  float slon;                                 // solar longitude
  int32_t clouddet[VIS_SPOTS][VIS_PIXELS];    // 1 cloudy, 0 clear, -1 unknown
  int32_t lowclouddet[VIS_SPOTS][VIS_PIXELS]; // 1 low cloud, 0 not, -1 unknown, -2 undecided
  float cldfrc[VIS_SPOTS];                    // negative when unknown
  float clrfrc[VIS_SPOTS];
  int32_t clddetqa[VIS_SPOTS];
  int32_t lowcldqa[VIS_SPOTS];
  int32_t cldflag[VIS_SPOTS];
  int32_t lowcldflag[VIS_SPOTS];
  int32_t clrflag[VIS_SPOTS];
  int32_t l2ref[VIS_SPOTS][VIS_PIXELS][VIS_CHANNELS];   // reflectance, integer percent
  int32_t l2referr[VIS_DETECTORS][VIS_CHANNELS];
  int32_t visrefqa[VIS_SPOTS];
  int32_t visvarqa[VIS_SPOTS];
  int32_t varindxallvis[VIS_SPOTS];
  int32_t varindxclrvis[VIS_SPOTS];
  float glintfactor;                          // glint factor of the centre spot
  float defwindspeed;                         // 5.0 m/s
};
extern vis_scene_work vis_work;

// ---------------------------------------------------------------------------------------
// Entry and scene driver.

// Lifecycle: 1 first call of the run, 2 last call, 4 first and last, 0 any other. Footprints
// first..last are AMSU-A footprints 1..30. Caller 0 (level 1B): the line in
// radiance_data_vis is analysed and updated in place (its preliminary scene fields), the
// map is the monthly map of granhdr_vis's start month; scan set and scan label messages.
// Caller 1 (level 2): scan_set_data holds the nine VIS spots of every AMSU-A footprint and
// scan_set_hdr.month the scan set's start month; results go to l2d_best, l2d_zorb_err and
// the level-2 granule header (vis_scene_set_level2). Returns 1, or 0 when a map file could
// not be closed. Only a run parameter 1007 that cannot be read (caller 1) ends the run.
int32_t vis_processing(int32_t lifecycle, int32_t first_fp, int32_t last_fp, int32_t caller, int32_t scan_set,
                       int32_t scan);

// One AMSU-A footprint fp (1..30) of scan_set_data. Run mode 0 writes the level-1B fields of
// its nine spots, 1 and 2 the level-2 fields (2: rhoVisErr holds the last footprint's errors
// instead of the largest). Sets lifecycle to 0 before it returns.
void ret_driver_vis(const int32_t& fp, int32_t& lifecycle, const int32_t& run_mode, const int32_t& print_level);

// Relative azimuth of a satellite and a solar azimuth (degrees): |satazi - solazi|, less 360
// above 180, so in -180..180; -9999 when either is the fill value.
float vis_relative_azimuth(float satazi, float solazi);

// Level-2 inputs that live with the level-2 program: the level-2 section of the granule
// header (rhoVisErr, VegMapFileName, num_fpe) and the 16 reflectance coefficients
// (vis_data: radiance scales, solar irradiances and their errors). Until set, the scene
// analysis uses a header of its own (level 1B copies its VegMapFileName into granhdr_vis)
// and zero coefficients (every reflectance 0, every reflectance error the marker 127).
void vis_scene_set_level2(level2_granhdr* granule, const float* coefficients);
level2_granhdr& vis_scene_level2_header();

// Test support: closes and unmaps the map, forgets every module state of the entry, the
// driver and the map reader.
void vis_scene_reset();

// ---------------------------------------------------------------------------------------
// Vegetation-index map lookup.

// Logical identifier and version of the map to open, and its open stream (null when none).
extern int32_t vis_lid;
extern int32_t vis_version;
extern FILE* vis_ndvi_file;

// Reader modes: 0 and 1 open and map the map when it is not open, then read; 2 reads, then
// closes the stream and removes the mapping; 3 first forgets the map it holds (closing its
// stream when still open, removing its mapping), then acts as 1.
inline constexpr int32_t VIS_MAP_READ = 0;
inline constexpr int32_t VIS_MAP_FIRST = 1;
inline constexpr int32_t VIS_MAP_RELEASE = 2;
inline constexpr int32_t VIS_MAP_SWITCH = 3;

// NDVI grid (9 x 8, row fastest) of one spot from its corners. Status, a bit sum: 1 the
// corners could not be interpolated (nothing else done), 2 a point could not be projected
// cleanly, 4 the map read reported a status, 8 the grid is not 9 x 8 (nothing done). Points
// without a value hold -999.9. The three grids hold 72 elements each.
void lookupndvi(const int32_t& mode, const float& fore_port_lon, const float& fore_star_lon,
                const float& aft_port_lon, const float& aft_star_lon, const float& fore_port_lat,
                const float& fore_star_lat, const float& aft_port_lat, const float& aft_star_lat,
                const int32_t& rows, const int32_t& cols, float* lon, float* lat, float* ndvi, int32_t& status,
                const int32_t& print_level);

// Pixel-centre grids of rows x cols points (rows, cols >= 2; row fastest) from the four
// corners: fore-port at (rows, 1), fore-starboard at (rows, cols), aft-port at (1, 1),
// aft-starboard at (1, cols). Status 1 for a missing or out-of-range corner (grids left at
// -999.9 with the corners in place), plus 2 for every interpolated point out of range.
void interpolatelonlat(const float& fore_port_lon, const float& fore_star_lon, const float& aft_port_lon,
                       const float& aft_star_lon, const float& fore_port_lat, const float& fore_star_lat,
                       const float& aft_port_lat, const float& aft_star_lat, const int32_t& rows,
                       const int32_t& cols, float* lon, float* lat, int32_t& status);

// Forward interrupted Goode homolosine: real and rounded sample and line (1-based) of a
// point on a map of `lines` x `samples` pixels of `pixel` metres on a sphere of `radius`.
// Status: 0; 1 longitude, latitude or pixel size out of range (computed all the same); 2
// the Mollweide angle did not converge; 3 the point lies outside the map and was clamped;
// 4 a Newton step met a zero denominator (the largest applies); negated above 89 degrees
// of latitude.
void lonlat_to_igh(const double& lon, const double& lat, const double& radius, const double& pixel,
                   const int32_t& lines, const int32_t& samples, const double& tolerance, int32_t& status,
                   double& sample, double& line, int32_t& isample, int32_t& iline);

// The rounded sample and line and the status of lonlat_to_igh on the 1-km map
// (VIS_MAP_*), for the lookup: the same values, the Mollweide angle of most points taken from
// a table instead of iterated.
void lonlat_to_igh_pixel(double lon, double lat, int32_t& status, int32_t& isample, int32_t& iline);
// The table's Mollweide angle u (sin(u) - u + J = 0) of J; false outside the table.
bool igh_tabulated_u(double J, double* u);

// Reads the map pixels of a rows x cols grid (integer samples and lines, row fastest) into
// ndvi in the given mode. Status: the largest of the points' (1 outside lines 1..17346 or
// samples 1..40030 or beyond the end of the file, 3 byte 2, 4 byte 3), or 2 the map did not
// open, 4 the map is not open, 10 no mapping, 11 mapping failed, 12 unmapping failed.
// The map is checked when it is opened: a file of another size than the map's format, or one
// whose every byte holds the same value, is refused like a mapping failure (11). A map that
// did not open or was refused is reported once; later calls for it give its status and the
// fill without a message.
void read1kmavhrr(const int32_t& mode, const int32_t* isample, const int32_t* iline, const int32_t& rows,
                  const int32_t& cols, float* ndvi, int32_t& status);

// True while the reader holds a mapping of the map (test support).
bool vis_ndvi_map_mapped();
// Closes the map stream and removes the mapping, if any, and forgets the map found unusable
// (end of run, tests).
void vis_ndvi_map_forget();

// ---------------------------------------------------------------------------------------
// Reflectance, variability and sun glint.

// Reflectances (integer percent, 127 above 127, 126 negative; visrefqa 1 above 100, 2
// negative) and their errors per detector and channel. c, dc, E, dE: per channel radiance
// scale, its error, solar irradiance, its error.
void vis_reflectivity(const float (&l1brad)[VIS_SPOTS][VIS_PIXELS][VIS_CHANNELS],
                      const float (&l1braderr)[VIS_DETECTORS][VIS_CHANNELS], const float (&sza)[VIS_SPOTS],
                      const float (&c)[VIS_CHANNELS], const float (&dc)[VIS_CHANNELS], const float (&E)[VIS_CHANNELS],
                      const float (&dE)[VIS_CHANNELS], const float& dsun,
                      int32_t (&l2ref)[VIS_SPOTS][VIS_PIXELS][VIS_CHANNELS],
                      int32_t (&l2referr)[VIS_DETECTORS][VIS_CHANNELS], int32_t (&visrefqa)[VIS_SPOTS]);

// Variability of the vegetation index (channels 3 and 2) of all pixels and of the clear
// pixels of each spot: nint(100 x sample deviation), at most 250; 255 with 10 or fewer
// pixels. visvarqa = clear QA + 2 x all QA.
void vis_variability(const int32_t (&l2ref)[VIS_SPOTS][VIS_PIXELS][VIS_CHANNELS],
                     const int32_t (&clouddet)[VIS_SPOTS][VIS_PIXELS], int32_t (&varindxallvis)[VIS_SPOTS],
                     int32_t (&varindxclrvis)[VIS_SPOTS], int32_t (&visvarqa)[VIS_SPOTS]);

// Glint factor of a rough water surface (single precision; angles in degrees, wind m/s).
void sunglint(const float& vza, const float& sza, const float& phi, const float& wind, float& glint);
// Fresnel reflectance of water (refractive index 1.334) for the cosine m of the angle of
// incidence on the facet, as sunglint uses it.
float sunglint_fresnel(float m);
// Error function by the Chebyshev fit of the complementary error function.
float erfmod(const float& x);

// ---------------------------------------------------------------------------------------
// Cloud tests.

// Images of an AMSU-A footprint: 27 rows (3 lines x 9 detectors, along track) by 24
// columns (3 positions x 8 samples), row fastest: element [column][row].
using vis_image_f = float[VIS_IMAGE_COLS][VIS_IMAGE_ROWS];
using vis_image_i = int32_t[VIS_IMAGE_COLS][VIS_IMAGE_ROWS];

// Surface classes and pixel cloud codes of the tests.
inline constexpr int32_t VIS_SURF_NONE = 0;
inline constexpr int32_t VIS_SURF_WATER = 1;
inline constexpr int32_t VIS_SURF_SOIL = 2;
inline constexpr int32_t VIS_SURF_VEG = 3;
inline constexpr int32_t VIS_CLD_UNDECIDED = -1;
inline constexpr int32_t VIS_CLD_CLEAR = 0;
inline constexpr int32_t VIS_CLD_ONE_CHANNEL = 1;
inline constexpr int32_t VIS_CLD_MIXED = 2;
inline constexpr int32_t VIS_CLD_CLOUDY = 3;
inline constexpr int32_t VIS_CLD_BRIGHT_SOIL = 4;

void vis_cloudwrapper(const float (&sza)[VIS_SPOTS], const float (&phi)[VIS_SPOTS], const float (&vza)[VIS_SPOTS],
                      const float (&r1f)[VIS_SPOTS][VIS_PIXELS], const float (&r2f)[VIS_SPOTS][VIS_PIXELS],
                      const float (&r3f)[VIS_SPOTS][VIS_PIXELS], const float (&andviof)[VIS_SPOTS][VIS_PIXELS],
                      const float& wv, int32_t (&clouddet)[VIS_SPOTS][VIS_PIXELS],
                      int32_t (&lowclouddet)[VIS_SPOTS][VIS_PIXELS], float (&cldfrc)[VIS_SPOTS],
                      float (&clrfrc)[VIS_SPOTS], int32_t (&clddetqa)[VIS_SPOTS], int32_t (&lowcldqa)[VIS_SPOTS],
                      int32_t (&cldflag)[VIS_SPOTS], int32_t (&lowcldflag)[VIS_SPOTS], int32_t (&clrflag)[VIS_SPOTS],
                      const int32_t& fp, const int32_t& run_mode);

void main_cld(const int32_t& print_level, const float (&sza)[VIS_SPOTS], const float (&phi)[VIS_SPOTS],
              const float (&vza)[VIS_SPOTS], const float (&wv)[VIS_SPOTS], vis_image_f& r1, vis_image_f& r2,
              vis_image_f& r3, const vis_image_f& ndvi, const float (&rthrm)[VIS_SPOTS], const float& tsurf,
              const float (&topog)[VIS_SPOTS], const double (&lat)[VIS_SPOTS], const int32_t& fp, vis_image_i& cloud,
              vis_image_i& lowcloud, vis_image_i& error, const int32_t& run_mode);

// One spot, pixels in pixel order. land_inh, water_inh: the infrared inhomogeneity flags of
// the spot (0, 1, 2). Fills surface class, cloud code, low-cloud code, thick flag; raises
// failure flags.
void cloud_det_1(const int32_t& print_level, const float& sza, const float& vza, const float& phi, const float& wv,
                 const float& topog, int32_t (&surface)[VIS_PIXELS], const float (&r1)[VIS_PIXELS],
                 const float (&r2)[VIS_PIXELS], const float (&r3)[VIS_PIXELS], const float (&ndvi)[VIS_PIXELS],
                 int32_t (&cloud)[VIS_PIXELS], int32_t (&lowcloud)[VIS_PIXELS], int32_t (&thick)[VIS_PIXELS],
                 int32_t (&error)[VIS_PIXELS], const int32_t& land_inh, const int32_t& water_inh,
                 const int32_t& run_mode);

void neighbor(const int32_t& print_level, const int32_t (&surface)[VIS_PIXELS], int32_t (&cloud)[VIS_PIXELS],
              const float (&r1)[VIS_PIXELS], const float (&r2)[VIS_PIXELS], const float (&r3)[VIS_PIXELS]);

void cld_rh_det(const int32_t& print_level, const float& r1, const float& r2, const float& r3, const float& sza,
                const float& vza, const float& phi, float& wv, const int32_t& surface, int32_t& lowcloud);

// kind 1 high, 2 low threshold; wv is clamped to 0.5..6.0 in place.
void ratio_thrd_1(const int32_t& print_level, const int32_t& kind, const int32_t& surface, float& wv, const float& sza,
                  const float& vza, const float& scat_cos, float& threshold);

// NDVI limits (index 0 water, 1 soil, 2 vegetation) and radiance thresholds at a geometry.
void ndvi_intp(const int32_t& print_level, const float& sza, const float& vza, const float& phi, float (&mins)[3],
               float (&maxs)[3]);
struct vis_rad_thresholds {
  float crmx[3][3];   // [channel 1..3][class]: clear maximum
  float cdmn[3][3];   // cloud minimum
  float cdtk[3][3];   // thick cloud
};
void rad_intp(const int32_t& print_level, const float& sza, const float& vza, const float& phi,
              vis_rad_thresholds& out);
// Trilinear interpolation of a water, soil and vegetation geometry table.
void intp3(const int32_t& print_level, const float& sza, const float& phi, const float& vza, const float* water,
           const float* soil, const float* veg, float& rw, float& rs, float& rv);

void popcorncld(const vis_image_f& r1, const vis_image_i& surface, vis_image_i& cloud);
