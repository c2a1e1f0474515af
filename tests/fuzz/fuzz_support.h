// Support of the fuzz targets: a scratch directory for the files a target reads by logical
// identifier, the process-control file that lists them (with the toolkit's logs going to
// /dev/null), memory streams, and the fatal end of the programs turned into an exception that
// the target catches, so that a reader refusing its input is an ordinary outcome.
//
// Every target links this file and calls fuzz_setup() from LLVMFuzzerInitialize (or its
// first input). The companion files of a target (the synthetic tables, orbit files, element
// list) lie in the data folder the seed script fills (fuzz_data()).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Thrown in place of the exit of a fatal end (vesk_fatal_exit).
struct fuzz_fatal {};

// Once per process: the scratch directory, the message files (PGSMSG), the fatal hook.
void fuzz_setup();

// Calls Setup on the first call of the process only.
template <auto Setup>
void fuzz_once() {
  static const bool ready = (Setup(), true);
  (void)ready;
}

// Calls read; a fatal end inside it (a reader refusing its input) returns as usual.
template <class F>
void fuzz_guarded(F&& read) {
  try {
    read();
  } catch (const fuzz_fatal&) {
  }
}

// The scratch directory of the process (under /dev/shm when it exists).
const std::string& fuzz_dir();
// A companion file of the data folder.
std::string fuzz_data(const std::string& name);

// Writes the bytes to a file of the scratch directory; returns its path.
std::string fuzz_write(const std::string& name, const uint8_t* data, size_t size);

// One file entry of a process-control file: logical identifier, full path, version and the
// full path of its attribute (".met") file, if any.
struct fuzz_file {
  int32_t lid;
  std::string path;
  int32_t version = 1;
  std::string attributes = {};
};
struct fuzz_param {
  int32_t lid;
  std::string value;
};
// Writes a process-control file of the files and parameters (and the three logs, to
// /dev/null) into the scratch directory under `name`, and returns its path.
std::string fuzz_pcf_text(const std::string& name, const std::vector<fuzz_file>& files,
                          const std::vector<fuzz_param>& params = {});
// Makes the process-control file at path current (PGS_PC_INFO_FILE) and forgets the one read
// before.
void fuzz_use_pcf(const std::string& path);

// A read stream of a copy of the bytes (an empty stream for none), valid until the next call;
// close with fclose.
FILE* fuzz_stream(const uint8_t* data, size_t size);

// Removes an HDF input file and closes what the HDF library still holds open of it. A failed
// open leaves the file open inside the library, which then takes the name for that file for
// good (a program ends there); a target writes each HDF input under a new name and lets go of
// the old one here, so that descriptors do not pile up over a run.
void fuzz_hdf_forget(const std::string& path);

// The input split at the first line "====" (the part after it empty when there is none).
void fuzz_split(const uint8_t* data, size_t size, std::string* first, std::string* second);
