# One library per subsystem folder: every .cpp under the given source folders.
function(sounder_library name)
  cmake_parse_arguments(A "" "" "SOURCES_DIRS;INCLUDE_DIRS;LINK" ${ARGN})
  set(srcs)
  foreach(d ${A_SOURCES_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${A_INCLUDE_DIRS})
  target_link_libraries(${name} PUBLIC ${A_LINK})
endfunction()

# One test program per folder: every *_test.cpp in it, run through CTest.
include(GoogleTest)
function(sounder_tests name dir)
  cmake_parse_arguments(A "" "" "LINK" ${ARGN})
  file(GLOB s CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT s)
    return()
  endif()
  file(GLOB extra CONFIGURE_DEPENDS ${dir}/test_support*.cpp)
  add_executable(${name} ${s} ${extra})
  target_link_libraries(${name} PRIVATE ${A_LINK} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE
    SOURCE_DIR="${CMAKE_SOURCE_DIR}" BINARY_DIR="${CMAKE_BINARY_DIR}"
    MSG_DIR="${CMAKE_BINARY_DIR}/msg")
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "PGSMSG=${CMAKE_BINARY_DIR}/msg" DISCOVERY_TIMEOUT 60)
endfunction()
