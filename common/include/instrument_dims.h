// Counts that size the records of every level: footprints, calibration views, channels and
// detectors of the four instruments, scans per scan set and the scan-set slots of the
// three-granule calibration arrays.
#pragma once

inline constexpr int AMSU_FOOTPRINTS = 30;
inline constexpr int AMSU_CAL_FOOTPRINTS = 4;      // 1-2 space views, 3-4 blackbody
inline constexpr int AMSU_CHANNELS = 15;
inline constexpr int AMSU_ANGLES = 2;              // antenna angle readings per footprint
inline constexpr int HSB_FOOTPRINTS = 90;
inline constexpr int HSB_CAL_FOOTPRINTS = 8;       // 1-4 space views, 5-8 blackbody
inline constexpr int HSB_CHANNELS = 5;             // slot 1 is the deleted channel
// Calibration views of each target (space, blackbody) and warm-load PRTs per receiver device
// of the microwave level-1B products.
inline constexpr int AMSU_TARGET_VIEWS = 2;
inline constexpr int HSB_TARGET_VIEWS = 4;
inline constexpr int AMSU_A1_WARM_PRTS = 5;        // A1-1 and A1-2 each: centre, 1-4
inline constexpr int AMSU_A2_WARM_PRTS = 7;        // centre, 1-6
inline constexpr int HSB_WARM_PRTS = 7;
inline constexpr int VESK_FOOTPRINTS = 90;
inline constexpr int VESK_CAL_FOOTPRINTS = 6;      // 1-4 space views, 5 blackbody, 6 spectral
inline constexpr int VESK_SPACE_VIEWS = 4;
inline constexpr int VESK_CHANNELS = 2378;
inline constexpr int VIS_CHANNELS = 4;
inline constexpr int VIS_DETECTORS = 9;            // along track
inline constexpr int VIS_SAMPLES = 8;              // across track
inline constexpr int VIS_CORNERS = 4;
inline constexpr int MOON_ANGLES = 4;              // one per space view
inline constexpr int SCANS_PER_SCANSET = 3;
// Scan-set slots of the calibration-view arrays: three granules of up to 45 scan sets, so the
// level-1B programs can hold the previous, current and next granule.
inline constexpr int MAX_GRANULE_SCANSETS = 45;
inline constexpr int CAL_SCANSET_SLOTS = 3 * MAX_GRANULE_SCANSETS;
