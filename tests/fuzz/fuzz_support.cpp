// Support of the fuzz targets (see fuzz_support.h).
#include "fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "pgs_pc.h"
#include "vesk_msg.h"

#ifndef FUZZ_DATA_DIR
#define FUZZ_DATA_DIR "."
#endif
#ifndef FUZZ_MSG_DIR
#define FUZZ_MSG_DIR "."
#endif

namespace {

std::string g_dir;

// Installed as the fatal hook, it leaves by exception, so the stack unwinds to the target's catch
// and the process lives on for the next input.
[[noreturn]] void throw_fatal() { throw fuzz_fatal{}; }

}  // namespace

void fuzz_setup() {
  // A filled g_dir doubles as the mark that setup is done, so a repeated call neither makes a
  // second directory nor registers a second exit handler.
  if (!g_dir.empty()) return;
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string tmpl = std::string(base) + "/sounder-fuzz.XXXXXX";
  // mkdtemp overwrites the six X characters in place, so it needs a writable, zero-terminated
  // copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    std::perror("fuzz_setup: mkdtemp");
    std::abort();
  }
  g_dir = buf.data();
  if (!std::getenv("PGSMSG")) setenv("PGSMSG", FUZZ_MSG_DIR, 1);
  vesk_set_fatal_hook(throw_fatal);
  // The scratch directory goes with the process.
  std::atexit([] {
    const std::string cmd = "rm -rf '" + g_dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "fuzz: cannot remove %s\n", g_dir.c_str());
  });
}

const std::string& fuzz_dir() { return g_dir; }

void fuzz_hdf_forget(const std::string& path) {
  // The name goes first, so on Linux a descriptor still open on the file then reads as the path
  // plus " (deleted)"; the plain path is compared too, for when the removal fails.
  std::remove(path.c_str());
  DIR* d = opendir("/proc/self/fd");
  if (!d) return;
  std::vector<int> stale;
  char target[4096];
  const std::string deleted = path + " (deleted)";
  while (const dirent* e = readdir(d)) {
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    // readlink adds no terminator, hence the byte held back here; entries that are not links, such
    // as "." and "..", fail and are skipped.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (path == target || deleted == target) stale.push_back(std::atoi(e->d_name));
  }
  closedir(d);
  // Closing waits until the walk is over, since each close would change the very directory being
  // listed.
  for (const int fd : stale) close(fd);
}

std::string fuzz_data(const std::string& name) {
  const char* dir = std::getenv("SOUNDER_FUZZ_DATA");
  return std::string(dir && *dir ? dir : FUZZ_DATA_DIR) + "/" + name;
}

std::string fuzz_write(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = g_dir + "/" + name;
  // O_TRUNC matters when a name is reused: a shorter input must not keep the tail of a longer one
  // before it.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::abort();
  }
  size_t done = 0;
  // write may take only part of the bytes, so the loop goes on from where it stopped; size 0
  // leaves an empty file.
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  close(fd);
  return path;
}

std::string fuzz_pcf_text(const std::string& name, const std::vector<fuzz_file>& files,
                          const std::vector<fuzz_param>& params) {
  std::ostringstream o;
  o << "?   SYSTEM RUNTIME PARAMETERS\n1\n1\n";
  o << "?   PRODUCT INPUT FILES\n";
  for (const fuzz_file& f : files) {
    // "/tmp/x/input" is listed as file "input" in directory "/tmp/x"; a path without a slash gets
    // an empty directory.
    const size_t slash = f.path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : f.path.substr(0, slash);
    const std::string file = slash == std::string::npos ? f.path : f.path.substr(slash + 1);
    // The attribute file lies in the file's directory.
    const size_t aslash = f.attributes.rfind('/');
    const std::string attr = aslash == std::string::npos ? f.attributes : f.attributes.substr(aslash + 1);
    o << f.lid << "|" << file << "|" << dir << "|||" << attr << "|" << f.version << "\n";
  }
  o << "?   SUPPORT OUTPUT FILES\n";
  for (int lid : {10100, 10101, 10102}) o << lid << "|null|/dev||||1\n";
  o << "?   USER DEFINED RUNTIME PARAMETERS\n";
  for (const fuzz_param& p : params) o << p.lid << "|param|" << p.value << "\n";
  o << "?   END\n";
  const std::string text = o.str();
  return fuzz_write(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void fuzz_use_pcf(const std::string& path) {
  setenv("PGS_PC_INFO_FILE", path.c_str(), 1);
  pgs_pc_reset();
}

FILE* fuzz_stream(const uint8_t* data, size_t size) {
  // The copy lives until the next call (one stream at a time).
  static std::vector<char> copy;
  FILE* f = nullptr;
  // fmemopen may refuse a zero size, so empty input reads from /dev/null instead.
  if (size == 0) {
    f = std::fopen("/dev/null", "r");
  } else {
    // fmemopen reads this buffer in place, and assign may move it, so the previous stream must be
    // finished with by now.
    copy.assign(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    f = fmemopen(copy.data(), size, "r");
  }
  if (!f) std::abort();
  return f;
}

void fuzz_split(const uint8_t* data, size_t size, std::string* first, std::string* second) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  // With the newlines in the mark, "a\n====\nb" gives "a\n" and "b": the first part keeps its line
  // end.
  const std::string mark = "\n====\n";
  const size_t p = all.find(mark);
  if (p == std::string::npos) {
    *first = all;
    second->clear();
    return;
  }
  *first = all.substr(0, p + 1);
  *second = all.substr(p + mark.size());
}
