# The fuzz build (SOUNDER_FUZZ=ON, a build tree of its own): clang, every library instrumented
# for libFuzzer's coverage and built with AddressSanitizer and UndefinedBehaviorSanitizer (an
# undefined operation stops the target as a finding). Only the libraries of the readers, the
# synthesisers that make the seeds and the fuzz targets (tests/fuzz) are built.
option(SOUNDER_FUZZ "Build the libFuzzer targets instead of the programs and tests (clang)" OFF)
if(SOUNDER_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SOUNDER_FUZZ needs clang for libFuzzer: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
