// Calls that a program makes from several threads at once, by feature, and what this toolkit
// promises of them.
//
// A program feature that calls the toolkit from several threads needs the toolkit's promise
// that those calls may come from several threads at once; the program reads the promise (its
// toolkit_extensions.h) and keeps the feature's work on its own thread where a toolkit makes
// none. The production toolkit makes none.
//
// Footprint threads (PGS_THREADS_FOOTPRINTS): the level-1A geolocation works out the
// footprints of a scan on several threads at once while the program's thread waits. Each of
// them calls
//   PGS_TD_TAItoUTC, PGS_CSC_GetFOV_Pixel, PGS_CSC_Earthpt_FixedFOV, PGS_CSC_ZenithAzimuth,
//   PGS_DEM_GetSize, PGS_DEM_GetRegion, PGS_DEM_GetPoint, PGS_DEM_Open and PGS_DEM_Close (of
//   layers that stay open meanwhile), PGS_SMF_TestErrorLevel, PGS_SMF_TestWarningLevel and
//   PGS_SMF_TestFatalLevel,
// and PGS_SMF_SetDynamicMsg while the thread holds its lines (pgs_smf_hold_lines). This
// toolkit promises them: every table they read (the process-control file, leap seconds,
// ephemeris and attitude, UT1 and polar motion) is read once, by the first call that needs
// it, under a lock, and only read after that; their caches are kept per thread; layers of the
// elevation model are opened and closed under a lock. A table read on first use logs its
// messages on the thread that reads it: a program that wants its status log to read the same
// whatever its threads makes the calls on its own thread first.
#pragma once

#define PGS_THREADS_FOOTPRINTS 1
