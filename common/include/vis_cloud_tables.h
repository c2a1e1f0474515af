// Geometry and ratio tables of the VIS cloud tests. Their contents are stand-ins generated
// by tools/gen_tables/gen_vis_cloud_tables.py (which documents how) at build time, into the
// build tree's generated/src/vis_cloud_tables.cpp.
//
// Geometry tables, 728 values: index (vza node x 13 + azimuth node) x 7 + solar-zenith node,
//   satellite zenith nodes 0 15 25 30 35 45 50 55, relative azimuth 0..180 by 15, solar
//   zenith 0 15 30 45 60 72 85 degrees. NDVI limits (largest and smallest NDVI of water,
//   soil, vegetation) and, for channels 1-3 and water (w), soil (s), vegetation (v), the
//   clear maximum (r<k>cr<c>_max), the cloud minimum (r<k>cd<c>_min) and the thick-cloud
//   radiance (r<k>cd<c>_thk).
// Ratio tables, 672 values: index (vapour node x 8 + vza node) x 7 + solar-zenith slot,
//   water vapour 0.5..6.0 by 0.5, satellite zenith nodes 0 15 20 25 30 35 45 50, solar
//   zenith slots 0 15 30 45 60 (72 85 unused): offset (c0) and slope (c1) of the high (h) and
//   low (l) low-cloud ratio thresholds of water, soil and vegetation.
#pragma once

inline constexpr int VIS_GEOM_VZA = 8;
inline constexpr int VIS_GEOM_PHI = 13;
inline constexpr int VIS_GEOM_SZA = 7;
inline constexpr int VIS_GEOM_TABLE = VIS_GEOM_VZA * VIS_GEOM_PHI * VIS_GEOM_SZA;   // 728
inline constexpr int VIS_RATIO_WV = 12;
inline constexpr int VIS_RATIO_VZA = 8;
inline constexpr int VIS_RATIO_SZA = 7;
inline constexpr int VIS_RATIO_SZA_USED = 5;
inline constexpr int VIS_RATIO_TABLE = VIS_RATIO_WV * VIS_RATIO_VZA * VIS_RATIO_SZA;   // 672

inline constexpr float vis_geom_vza_nodes[VIS_GEOM_VZA] = {0, 15, 25, 30, 35, 45, 50, 55};
inline constexpr float vis_geom_phi_nodes[VIS_GEOM_PHI] = {0, 15, 30, 45, 60, 75, 90, 105, 120, 135, 150, 165, 180};
inline constexpr float vis_geom_sza_nodes[VIS_GEOM_SZA] = {0, 15, 30, 45, 60, 72, 85};
inline constexpr float vis_ratio_wv_nodes[VIS_RATIO_WV] = {0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 5.5, 6.0};
inline constexpr float vis_ratio_vza_nodes[VIS_RATIO_VZA] = {0, 15, 20, 25, 30, 35, 45, 50};
inline constexpr float vis_ratio_sza_nodes[VIS_RATIO_SZA_USED] = {0, 15, 30, 45, 60};

// NDVI limits.
extern const float andwmx[VIS_GEOM_TABLE], andsmx[VIS_GEOM_TABLE], andvmx[VIS_GEOM_TABLE];
extern const float andwmn[VIS_GEOM_TABLE], andsmn[VIS_GEOM_TABLE], andvmn[VIS_GEOM_TABLE];
// Radiance thresholds.
extern const float r1crw_max[VIS_GEOM_TABLE], r1crs_max[VIS_GEOM_TABLE], r1crv_max[VIS_GEOM_TABLE];
extern const float r1cdw_min[VIS_GEOM_TABLE], r1cds_min[VIS_GEOM_TABLE], r1cdv_min[VIS_GEOM_TABLE];
extern const float r1cdw_thk[VIS_GEOM_TABLE], r1cds_thk[VIS_GEOM_TABLE], r1cdv_thk[VIS_GEOM_TABLE];
extern const float r2crw_max[VIS_GEOM_TABLE], r2crs_max[VIS_GEOM_TABLE], r2crv_max[VIS_GEOM_TABLE];
extern const float r2cdw_min[VIS_GEOM_TABLE], r2cds_min[VIS_GEOM_TABLE], r2cdv_min[VIS_GEOM_TABLE];
extern const float r2cdw_thk[VIS_GEOM_TABLE], r2cds_thk[VIS_GEOM_TABLE], r2cdv_thk[VIS_GEOM_TABLE];
extern const float r3crw_max[VIS_GEOM_TABLE], r3crs_max[VIS_GEOM_TABLE], r3crv_max[VIS_GEOM_TABLE];
extern const float r3cdw_min[VIS_GEOM_TABLE], r3cds_min[VIS_GEOM_TABLE], r3cdv_min[VIS_GEOM_TABLE];
extern const float r3cdw_thk[VIS_GEOM_TABLE], r3cds_thk[VIS_GEOM_TABLE], r3cdv_thk[VIS_GEOM_TABLE];
// Low-cloud ratio thresholds.
extern const float c0wh[VIS_RATIO_TABLE], c1wh[VIS_RATIO_TABLE], c0wl[VIS_RATIO_TABLE], c1wl[VIS_RATIO_TABLE];
extern const float c0sh[VIS_RATIO_TABLE], c1sh[VIS_RATIO_TABLE], c0sl[VIS_RATIO_TABLE], c1sl[VIS_RATIO_TABLE];
extern const float c0vh[VIS_RATIO_TABLE], c1vh[VIS_RATIO_TABLE], c0vl[VIS_RATIO_TABLE], c1vl[VIS_RATIO_TABLE];
