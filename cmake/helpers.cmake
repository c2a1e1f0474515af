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

# A program of the system (unpacka, infraca, lumica, micraca, humica, profila): its executable
# from SOURCES, linked with LINK, compiled with DEFINITIONS, the version banner with the others.
# Every program is listed in the global property SOUNDER_PROGRAMS.
function(sounder_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LINK;DEFINITIONS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LINK})
  if(A_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${A_DEFINITIONS})
  endif()
  set_property(GLOBAL APPEND PROPERTY SOUNDER_PROGRAMS ${name})
endfunction()

# One test program per folder: every *_test.cpp in it, run through CTest. PROGRAMS: the
# programs and tools the tests run, built before the test program.
include(GoogleTest)
function(sounder_tests name dir)
  if(SOUNDER_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "LINK;PROGRAMS" ${ARGN})
  file(GLOB s CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT s)
    return()
  endif()
  file(GLOB extra CONFIGURE_DEPENDS ${dir}/test_support*.cpp)
  add_executable(${name} ${s} ${extra})
  target_link_libraries(${name} PRIVATE ${A_LINK} test_support GTest::gtest GTest::gtest_main)
  if(A_PROGRAMS)
    add_dependencies(${name} ${A_PROGRAMS})
  endif()
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "PGSMSG=${CMAKE_BINARY_DIR}/msg" DISCOVERY_TIMEOUT 60)
endfunction()

# A source made at build time by a generator of tools/gen_tables from its row files (nothing
# generated is committed): OUTPUT, a file name in the build tree's generated/src/, written by
# the Python script SCRIPT with ARGS and the output's path last, made again when the script
# or DEPENDS (its row files, the headers it reads) change. It is compiled into TARGET (a .cpp)
# or included by TARGET's sources (any other name), whose include folders get generated/src/.
function(sounder_generated target output)
  cmake_parse_arguments(A "" "SCRIPT" "ARGS;DEPENDS" ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/generated/src)
  add_custom_command(
    OUTPUT ${dir}/${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${PYTHON3_SYSTEM} ${A_SCRIPT} ${A_ARGS} ${dir}/${output}
    DEPENDS ${A_SCRIPT} ${A_DEPENDS}
    COMMENT "Generating ${output}")
  target_sources(${target} PRIVATE ${dir}/${output})
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
