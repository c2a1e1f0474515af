// Files of the level-2 data kit: the process-control file of a kit program, the level-2
// profile file that carries truth atmospheres (version "L2V2C", text, read by the
// project's open_l2 and read_l2), and NumPy arrays read back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "level2_records.h"

namespace l2kit {

// Logical identifiers of the kit's files in its process-control files. The truth profile
// file has an identifier of its own (it is no file of the level-2 program).
inline constexpr int32_t LID_TRCOEF = 2001, LID_AMSU = 2002, LID_HSB = 2003, LID_SOLAR = 2009, LID_CHANPROP = 2014,
                         LID_SEA_EMIS = 2016, LID_TRUTH = 2900;

// File names of the coefficient and property files in a kit directory.
inline constexpr const char* TRCOEF_FILE = "trcoef_2001.bin";
inline constexpr const char* AMSU_FILE = "amsu_trcoef_2002.txt";
inline constexpr const char* HSB_FILE = "hsb_trcoef_2003.txt";
inline constexpr const char* SOLAR_FILE = "solar_2009.txt";
inline constexpr const char* CHANPROP_FILE = "chanprop_2014.txt";
inline constexpr const char* CHANPROP_MET = "chanprop_2014.met";
inline constexpr const char* SEA_EMIS_FILE = "sea_emis_2016.txt";
// The truth of a scene set in its directory.
inline constexpr const char* TRUTH_FILE = "truth_l2v2c.txt";
inline constexpr const char* SPOT_FILE = "spot_fractions.npy";

// Writes the process-control file `path` that lists the coefficient and property files of
// the kit directory coef_dir (with the encoding run parameters), the truth profile file
// truth_path when it is not empty, and the status logs in log_dir; makes it the current one
// (PGS_PC_INFO_FILE) and sets PGSMSG to msg_dir when it is unset. False when it cannot be
// written.
bool install_pcf(const std::string& path, const std::string& coef_dir, const std::string& truth_path,
                 const std::string& log_dir, const std::string& msg_dir);

// A program that ends through exit() before it calls finished_normally() (a fatal message
// of a level-2 reader ends the run that way) names its status log on the standard error:
// "PROGRAM: the run ended early; its status log is LOG".
void name_status_log_on_early_exit(const std::string& program, const std::string& log_path);
void finished_normally();

// Writes records as a level-2 profile file of version "L2V2C" in text: the header with the
// 100 support pressures, the surface hinge count and cloud hinge count of the first record
// (every record must have the same), the description lines; per record the geometry, the
// surface, the CO2, the clouds (top pressure and mean fraction), the 100 levels
// (temperature, water, ozone, liquid water, ice flag, CO, CH4), the hinge points and the
// cloud hinge points. False (and *error) when it cannot be written.
bool write_profile_file(const std::string& path, const std::vector<const level2_data*>& recs, const float* plev,
                        const std::vector<std::string>& description, std::string* error);

// Reads every record of the profile file listed as `lid` in the current process-control
// file through open_l2 and read_l2. False (and *error) when it cannot be read.
bool read_profile_file(int32_t lid, std::vector<level2_data>& recs, std::string* error);

// A NumPy array of 32-bit floats ("<f4", C order) read whole: its shape and values. False
// (and *error) for another layout or a short file.
bool read_npy_f4(const std::string& path, std::vector<size_t>& shape, std::vector<float>& values, std::string* error);

}  // namespace l2kit
