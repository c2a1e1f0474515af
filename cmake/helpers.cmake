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
# from SOURCES (programs/<name>.cpp), linked with LINK. What a program does is chosen by the
# table its main hands the driver, never by a build definition. Every program is listed in
# the global property SOUNDER_PROGRAMS.
function(sounder_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LINK})
  set_property(GLOBAL APPEND PROPERTY SOUNDER_PROGRAMS ${name})
endfunction()

# One test program per folder: every *_test.cpp in it, run through CTest, each test on its
# own (or, with ONE_TEST NAME, the whole program as the one test NAME: tests that share an
# expensive set-up in one process). LINK: the libraries; PROGRAMS: the programs and tools the
# tests run, built before the test program; DEFINITIONS: compile definitions (paths of
# fixtures); PROPERTIES: further test properties (fixtures, timeout).
include(GoogleTest)
function(sounder_tests name dir)
  if(SOUNDER_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "ONE_TEST" "LINK;PROGRAMS;DEFINITIONS;PROPERTIES" ${ARGN})
  file(GLOB s CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT s)
    return()
  endif()
  file(GLOB extra CONFIGURE_DEPENDS ${dir}/test_support*.cpp)
  add_executable(${name} ${s} ${extra})
  target_link_libraries(${name} PRIVATE ${A_LINK} test_support GTest::gtest GTest::gtest_main)
  if(A_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${A_DEFINITIONS})
  endif()
  if(A_PROGRAMS)
    add_dependencies(${name} ${A_PROGRAMS})
  endif()
  if(A_ONE_TEST)
    add_test(NAME ${A_ONE_TEST} COMMAND ${name})
    set_tests_properties(${A_ONE_TEST} PROPERTIES ENVIRONMENT "PGSMSG=${CMAKE_BINARY_DIR}/msg" ${A_PROPERTIES})
  else()
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "PGSMSG=${CMAKE_BINARY_DIR}/msg" ${A_PROPERTIES} DISCOVERY_TIMEOUT 60)
  endif()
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
