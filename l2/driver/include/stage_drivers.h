// The per-footprint stage drivers of the retrieval chain that the stage control calls (the
// microwave-only driver is declared in mw_retrieval.h). Every argument is by reference;
// `codes` arrays hold one return code per footprint (index footprint - 1): a driver sets its
// footprint's element to 0 on entry and to a failure code when the stage fails.
#pragma once
#include <cstdint>

// Initial cloud clearing; `modis` is the switch of run option "MODIS-emis-ICC".
void ret_driver_ccc(const int32_t& footprint, const int32_t& scan, const int32_t& modis, int32_t* ret_initial);
// Regression first guess.
void ret_driver_ifg(const int32_t& footprint, const int32_t& scan, int32_t* ret_initial);
// Initial physical retrieval.
void ret_driver_il2(const int32_t& footprint, const int32_t& scan, int32_t* ret_initial);
// Final cloud clearing; `modis` is the switch of run option "MODIS-emis-FCC".
void ret_driver_fcc(const int32_t& footprint, const int32_t& scan, const int32_t& modis, int32_t* ret_final,
                    int32_t* ret_initial);
// Final retrieval.
void ret_driver_fl2(const int32_t& footprint, int32_t* ret_final, int32_t* ret_initial);
