# External libraries: HDF4 (the "alt" build that coexists with netCDF), HDF-EOS2, GCTP, ERFA, zlib.
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

find_path(HDFEOS_INCLUDE_DIR HdfEosDef.h PATHS /usr/include/x86_64-linux-gnu/hdf /usr/include/hdf REQUIRED)
find_path(HDF4_INCLUDE_DIR mfhdf.h PATHS /usr/include/hdf /usr/include/x86_64-linux-gnu/hdf REQUIRED)
find_library(HDFEOS_LIB hdfeos REQUIRED)
find_library(GCTP_LIB gctp REQUIRED)
find_library(MFHDF_LIB mfhdfalt PATHS /usr/lib REQUIRED)
find_library(DF_LIB dfalt PATHS /usr/lib REQUIRED)
find_library(JPEG_LIB jpeg REQUIRED)
find_library(Z_LIB z REQUIRED)
find_library(ERFA_LIB erfa REQUIRED)

add_library(hdf_deps INTERFACE)
target_include_directories(hdf_deps SYSTEM INTERFACE ${HDF4_INCLUDE_DIR} ${HDFEOS_INCLUDE_DIR})
target_link_libraries(hdf_deps INTERFACE ${HDFEOS_LIB} ${GCTP_LIB} ${MFHDF_LIB} ${DF_LIB} ${JPEG_LIB} ${Z_LIB} m)

add_library(erfa_dep INTERFACE)
target_link_libraries(erfa_dep INTERFACE ${ERFA_LIB} m)

find_program(PYTHON3_SYSTEM /usr/bin/python3 REQUIRED)
