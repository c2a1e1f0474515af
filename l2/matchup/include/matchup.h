// Matchup files: one row of every swath is one golfball (an AMSU-A footprint with the 3 x 3
// infrared, HSB and VIS footprints inside it, the level-1B and level-2 data of that footprint,
// forecast-model values at its footprints and up to five collocated truth observations).
// A golfball travels between the files and the program as one matchup_record, whose members
// are copies of the program's own product buffers; the product tables are reused by moving
// their field addresses into those members (matchup_prepare_swath).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "granhdr.h"
#include "l1b_footprints.h"
#include "l1b_records.h"
#include "l2_driver_spine.h"
#include "level2_records.h"
#include "met_bounds.h"
#include "scanline_header.h"
#include "swath_tables.h"
#include "xheader.h"

inline constexpr int32_t GCM_T_NLEV = 26;
inline constexpr int32_t GCM_H2O_NLEV = 21;
inline constexpr int32_t GCM_LW_NLEV = 21;
inline constexpr int32_t GCM_OZO_NLEV = 6;
inline constexpr int32_t GCM_CLD_NLEV = 3;
inline constexpr int32_t GCM_NFILE_MAX = 100;

inline constexpr int32_t MATCH_MAX_GOLFBALLS = 15000;
inline constexpr int32_t MATCH_MAX_SLOTS = 5;
inline constexpr int32_t MATCH_MAX_TRUTH = MATCH_MAX_GOLFBALLS * MATCH_MAX_SLOTS;
inline constexpr int32_t MATCH_STRING_LEN = 60;
inline constexpr int32_t MATCH_TRANSFER_BYTES = 6000000;
inline constexpr int32_t MATCH_MAX_CAPACITY = 32;

inline constexpr int32_t MATCH_LID_OUT = 7350;
inline constexpr int32_t MATCH_LID_IN = 7401;

// Forecast-model values at one location (Longitude before Latitude, unlike a footprint head).
struct gcm_record {
  double Longitude;
  double Latitude;
  double Time;                 // TAI93
  int16_t Location_Source;     // GCML2: 1 infrared, 2 VIS, 3 HSB, 4 AMSU-A, -1 none
  float P_surf, P_sealvl, Ice_Cover, Land_Flag, T_surf, H_surf, Albedo_surf, T_surf_air, Soil_water,
      h2o_surf_mmr, Total_Ozone, Water_burden, U_10, V_10;
  float T_AIR[GCM_T_NLEV];
  float H2O_mmr[GCM_H2O_NLEV];
  float Cloud_water[GCM_LW_NLEV];
  float Ozo_vmr[GCM_OZO_NLEV];
  float CldFrac[GCM_CLD_NLEV];
  float Pcldtop[GCM_CLD_NLEV];
  float Pcldbot[GCM_CLD_NLEV];
};

// File-level values of the two forecast-model swaths.
struct gcm_granhdr {
  granhdr_common head;
  int32_t GCM_Number_File;
  char GCM_File_Name[GCM_NFILE_MAX][MATCH_STRING_LEN];
  int32_t GCM_Year[GCM_NFILE_MAX];
  int32_t GCM_Month[GCM_NFILE_MAX];
  int32_t GCM_Day[GCM_NFILE_MAX];
  int16_t GCM_RunTime[GCM_NFILE_MAX];
  int16_t GCM_Forecast_Time[GCM_NFILE_MAX];
  double GCM_Forecast_TAI[GCM_NFILE_MAX];
  float P_Temp[GCM_T_NLEV];
  float P_H2O[GCM_H2O_NLEV];
  float P_Ozone[GCM_OZO_NLEV];
  float P_CloudH2O[GCM_LW_NLEV];
  char GCM_Center[80];
  int16_t GCM_SubCenter;
  int16_t GCM_Process;
  int16_t GCM_GridType;
};
extern gcm_granhdr ggcm_l2;
extern gcm_granhdr ggcm_truth;

// One golfball. The 3 x 3 footprint arrays go line by line (along-track index slowest); the
// centre footprint is index 4. Footprint heads hold at byte 88 the 1-based footprint number.
struct matchup_record {
  int32_t l2_line;                  // 1-based scan set in the original granule
  level2_data l2;                   // copy of l2d_io
  level2_data l2_err;               // copy of l2d_io_err
  scanline_header l2_hdr;           // standard and support line header
  level2_granhdr l2_gran;           // standard and support granule values
  int32_t amsu_line;
  amsu_l1b_footprint amsu;
  scanline_header amsu_hdr;
  amsu_xheader amsu_x;
  amsu_granhdr amsu_gran;
  int32_t cc_line;
  vesk_l1b_footprint cc;
  vesk_l1b_footprint cc_err;
  scanline_header cc_hdr;
  vesk_xheader cc_x;                // filled by the main loop; no product field lands here
  cc_xheader cc_perline;            // copy of xheader_cc
  level2_granhdr cc_gran;           // granule values of the cloud-cleared swath
  vesk_granhdr vesk_gran_l2;        // infrared section of the level-2 granule header
  int32_t vesk_line;
  vesk_l1b_footprint vesk[9];
  scanline_header vesk_hdr[3];
  vesk_xheader vesk_x[3];
  vesk_granhdr vesk_gran;
  int32_t hsb_line;
  hsb_l1b_footprint hsb[9];
  scanline_header hsb_hdr[3];
  hsb_xheader hsb_x[3];
  hsb_granhdr hsb_gran;
  int32_t vis_line;
  vis_l1b_footprint vis[9];
  scanline_header vis_hdr[3];
  vis_xheader vis_x[3];
  vis_granhdr vis_gran;
  gcm_record gcm_l2[9];
  gcm_record gcm_truth[5];
};
// The record whose GCM blocks the forecast-model tables point into.
extern matchup_record matchup;

// Byte of a footprint head holding the footprint number.
inline constexpr int32_t FOOTPRINT_NUMBER_BYTE = 88;

// Truth observations, shared by the input and output files.
struct truth_buffer {
  char Truth_File_Type[80];
  char Truth_File_Name[255];
  char Truth_File_UR[255];
  char Truth_File_Version[80];
  char Truth_Type_Criteria[80];
  char Modification_History[80];
  double lon[MATCH_MAX_TRUTH];
  double lat[MATCH_MAX_TRUTH];
  double time[MATCH_MAX_TRUTH];
  char Profile_Id[MATCH_MAX_TRUTH][80];
  int32_t Profile_Index[MATCH_MAX_TRUTH];
  char Truth_Type[MATCH_MAX_TRUTH][80];
  char Quality_Indicator[MATCH_MAX_TRUTH][80];
};

// Granule header of a matchup product.
struct matchup_granhdr {
  granhdr_common head;
  int32_t golfballs_handed;   // number of the writer's current call
  int32_t absent_swaths;      // the writer's absent-swath mask, set at close
};

// Swaths of a matchup file, in the order of golf_io::sw.
enum match_swath : int32_t {
  MS_STD = 0, MS_SUP, MS_CC, MS_VESK, MS_VIS, MS_AMSU, MS_HSB, MS_GCML2, MS_GCMTRUTH, MS_COUNT
};
// Absent-swath mask bits.
inline constexpr int32_t MASK_VESK = 0x1;
inline constexpr int32_t MASK_AMSU = 0x2;
inline constexpr int32_t MASK_HSB = 0x4;
inline constexpr int32_t MASK_VIS = 0x8;
inline constexpr int32_t MASK_SUP = 0x10;
inline constexpr int32_t MASK_STD = 0x20;
inline constexpr int32_t MASK_CC = 0x40;
inline constexpr int32_t MASK_GCML2 = 0x100;
inline constexpr int32_t MASK_GCMTRUTH = 0x200;
int32_t match_swath_bit(int32_t s);

// One field of a swath as a matchup file holds it (custom types already expanded).
struct match_field {
  std::string name;
  int32_t cls = 0;                  // 0, 1, 2
  int32_t type = 0;                 // plain number type
  int32_t parent_type = 0;          // custom type code of a member, else 0
  std::vector<std::string> dim_names;   // own extra dimensions
  std::vector<int32_t> dim_sizes;
  int64_t elems = 1;                // product of the own dimensions
  int64_t roff = -1;                // byte of the first element in matchup_record; -1 none
  void* global = nullptr;           // file-level forecast-model field: its address
  int32_t items = 1;                // items per golfball
  int64_t item_stride = 0;          // bytes between items in the record
  int64_t item_bytes = 0;           // bytes of one item in the file
  bool cc_scatter = false;          // per-footprint entry of the cloud-cleared per-line record
  bool text60 = false;              // class-0 text: 60 characters per golfball
  int32_t text_area = 0;            // bytes of the text area of a class-0 text (0: unknown)
  bool added = false;               // one of the fields the matchup file adds
  int32_t in_file = 0;              // reader: 1 the file's field fits, -1 it does not, 0 not yet known
};

// A swath prepared for a matchup file: its dimensions and fields.
struct match_swath_tables {
  std::vector<std::string> dim_names;
  std::vector<int32_t> dim_sizes;
  std::vector<match_field> fields;
  bool three_by_three = false;
};

// Working state of one matchup file; zero-filled by the caller, then the documented words set.
struct golf_io {
  swath_descriptor sw[MS_COUNT];    // copies; run-time swath handle in write_swath_id / read_swath_id
  char file_name[1028];
  int32_t name_given;
  int32_t lid;
  int32_t file_id;
  int32_t version;
  int32_t absent;
  int32_t mcf_lid;
  int32_t mcf_lid2;
  matchup_record* block;
  int32_t in_block;
  int32_t capacity;
  int32_t blocks_done;
  met_bounds* bounds;
  matchup_granhdr* granhdr;
  int32_t slots[MATCH_MAX_GOLFBALLS][MATCH_MAX_SLOTS];
  double g_lat[MATCH_MAX_GOLFBALLS];
  double g_lon[MATCH_MAX_GOLFBALLS];
  double g_time[MATCH_MAX_GOLFBALLS];
  int32_t g_granule[MATCH_MAX_GOLFBALLS];
  int32_t g_line[MATCH_MAX_GOLFBALLS];
  int32_t g_footprint[MATCH_MAX_GOLFBALLS];
  truth_buffer* raobs;
  gcm_record* gcm_avn;
  match_swath_tables* tables[MS_COUNT];   // prepared at the first block, freed at close
  unsigned char* transfer;                // transfer buffer
  int32_t golfballs;                      // reader: golfballs in the file
};

// Forecast-model and Matchup_Info tables.
extern swath_descriptor swgcml2;
extern swath_descriptor swgcmtruth;
extern swath_descriptor swmatch;

// ---------------------------------------------------------------------------------------
// Layout helpers shared by the writer and the reader.

// Whether the skip list drops a field of that name.
bool skip_field(const char* name);
// The matchup dimension table of a product table (xtrack 30 or 90; another ends the run).
void golfball_dims(const swath_dim_entry* dims, int32_t xtrack, std::vector<std::string>* names,
                   std::vector<int32_t>* sizes);
// Copies the nine descriptors into the state, in golf_io order.
void matchup_copy_descriptors(golf_io* io);
// Builds the matchup tables of swath s (skip list, address move, added fields); table
// errors end the run.
match_swath_tables* matchup_prepare_swath(golf_io* io, int32_t s);
// Byte in matchup_record of Latitude, Longitude, Time (k = 0, 1, 2) of swath s.
int64_t golfball_geo(int32_t s, int32_t k, const char* swath_name);
// Dimension list of a field in a matchup file.
std::string match_dimlist(const match_swath_tables& t, const match_field& f, int32_t s);
// Reports a failed swath-library call and the library's error text; returns -1.
int32_t msg_gen(const char* text, const char* call, const char* object);
// Record offset of a target of the address move, -1 when the address is in no source range;
// -2 for the forecast-model globals (kept as they are). For tests.
int64_t matchup_move_address(const void* address, int32_t s);
// Sets the capacity of the record block the writer and reader allocate (0: 32). For tests.
void matchup_set_block_capacity(int32_t capacity);

// ---------------------------------------------------------------------------------------
// Writer.
int32_t write_swath_matchup(int32_t call, int32_t truth_index, golf_io* io, matchup_record* rec);
int32_t close_write_swath_matchup(golf_io* io);
// Reader.
int32_t open_read_swath_matchup(int32_t* golfballs, golf_io* io);
int32_t read_swath_matchup(int32_t n, int32_t golfballs, golf_io* io, matchup_record* rec);
int32_t close_read_swath_matchup(golf_io* io);
// Field reads of golfball swaths that failed so far in this run (field, swath). For tests.
int32_t matchup_failed_reads();
