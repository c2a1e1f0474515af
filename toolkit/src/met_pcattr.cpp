// Reading back the stored inventory metadata of a file listed in the process-control file:
// from its ".met" attribute file, or from the HDF4 global attribute block of the file.
#include <mfhdf.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "met_internal.h"
#include "pgs_pc.h"

namespace {

constexpr const char* kModule = "PGS_MET_GetPCAttr";
constexpr int kMaxParts = 100000;

// A few parsed documents, so that reading many attributes of one input parses it once.
struct cache_entry {
  std::string key;   // path and block
  // Signature from the stat call made before the text was read. A later call whose file differs in
  // it does not use this tree.
  struct stat sig {};
  std::shared_ptr<metodl::node> root;
  // Clock value of the last hit or store. 0 marks a slot never filled, and since the clock hands
  // out values from 1, remember picks such a slot first.
  unsigned long used = 0;
};
std::array<cache_entry, 4> cache;
unsigned long use_clock = 0;

// Device and inode reveal a file replaced under the same path; size and modification time, down to
// the nanosecond, reveal one rewritten in place.
bool same_sig(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::shared_ptr<metodl::node> cached(const std::string& key, const struct stat& sig) {
  for (cache_entry& e : cache)
    if (e.root && e.key == key && same_sig(e.sig, sig)) {
      e.used = ++use_clock;
      return e.root;
    }
  return nullptr;
}

// Overwrites the slot with the lowest clock value: with used at 5, 3, 8 and 4 the second slot
// goes. The key is not searched for, so an outdated entry of the same file may stay until it ages
// out; same_sig keeps cached from returning it.
void remember(const std::string& key, const struct stat& sig, std::shared_ptr<metodl::node> root) {
  cache_entry* slot = &cache[0];
  for (cache_entry& e : cache)
    if (e.used < slot->used) slot = &e;
  slot->key = key;
  slot->sig = sig;
  slot->root = std::move(root);
  slot->used = ++use_clock;
}

// One HDF4 character attribute; false when absent or not text.
bool read_attr(int32 sd, const std::string& name, std::string& out) {
  const int32 idx = SDfindattr(sd, name.c_str());
  if (idx == FAIL) return false;
  char aname[H4_MAX_NC_NAME + 1] = {};
  int32 nt = 0, count = 0;
  if (SDattrinfo(sd, idx, aname, &nt, &count) == FAIL) return false;
  if ((nt != DFNT_CHAR8 && nt != DFNT_UCHAR8) || count < 0) return false;
  std::string buf(static_cast<size_t>(count), '\0');
  if (count > 0 && SDreadattr(sd, idx, buf.data()) == FAIL) return false;
  // Appending lets read_split gather its parts in one string. Every failure returns before this
  // line, so out is then unchanged.
  out += buf;
  return true;
}

// Base name and whether the split form is asked first: "x.0" -> ("x", true), "x" -> ("x", false).
void block_base(const std::string& block, std::string& base, bool& split_first) {
  std::string b;
  long inst = 0;
  metodl::split_instance(block, b, inst);
  const size_t dot = block.rfind('.');
  // True when split_instance cut the name exactly at its last dot: for "x.0" the dot is at 1 and b
  // is "x", of size 1.
  split_first = dot != std::string::npos && b.size() == dot;
  base = split_first ? block.substr(0, dot) : block;
}

// Joins base.0, base.1 and so on up to the first number that is missing: with parts 0, 1 and 3
// present, only 0 and 1 are joined. out is set only when part 0 exists, so read_block can fall
// back to the other form.
bool read_split(int32 sd, const std::string& base, std::string& out) {
  std::string text;
  int part = 0;
  while (part < kMaxParts && read_attr(sd, base + "." + std::to_string(part), text)) ++part;
  if (part == 0) return false;
  out = std::move(text);
  return true;
}

// opened lets the caller tell a file that HDF4 cannot open from one that lacks the block; the two
// get different status codes.
bool read_block(const std::string& path, const std::string& block, std::string& out, bool& opened) {
  const int32 sd = SDstart(path.c_str(), DFACC_READ);
  opened = sd != FAIL;
  if (!opened) return false;
  std::string base;
  bool split_first = false;
  block_base(block, base, split_first);
  bool ok;
  if (split_first) {
    ok = read_split(sd, base, out) || read_attr(sd, base, out);
  } else {
    ok = read_attr(sd, base, out) || read_split(sd, base, out);
  }
  SDend(sd);
  return ok;
}

bool ends_with_met(const char* attr) {
  const char* dot = std::strrchr(attr, '.');
  return dot && std::strcmp(dot, ".met") == 0;
}

}  // namespace

pgs_status PGS_MET_GetPCAttr(int32_t file_id, int32_t version, const char* block, const char* name,
                             PGSt_MET_Out* value) {
  if (!name || !*name || !block || !*block) {
    met_log(PGSMET_E_ARGS, kModule, "Invalid argument for attribute %s", name ? name : "(null)");
    return PGSMET_E_ARGS;
  }
  char path[PGS_PC_PATH_MAX] = {};
  int32_t v = version;
  if (PGS_PC_GetReference(file_id, &v, path) != PGS_S_SUCCESS) {
    met_log(PGSMET_E_NO_FILE, kModule, "No readable file for logical identifier %d version %d: %s",
            static_cast<int>(file_id), static_cast<int>(version), "not listed");
    return PGSMET_E_NO_FILE;
  }
  // The version's attribute file, when it is a ".met" file, holds the metadata.
  std::string source = path;
  bool from_met = false;
  char attr[PGS_PC_ATTR_MAX] = {};
  if (PGS_PC_GetFileAttr(file_id, version, 1, PGS_PC_ATTR_MAX, attr) == PGS_S_SUCCESS && attr[0] && ends_with_met(attr)) {
    from_met = true;
    if (attr[0] == '/') {
      source = attr;
    } else {
      // A relative attribute file is looked for beside the data file: path "/data/a.hdf" with
      // attribute "a.met" gives "/data/a.met".
      const char* slash = std::strrchr(path, '/');
      source = slash ? std::string(path, slash + 1 - path) + attr : std::string(attr);
    }
  }
  struct stat sig {};
  if (stat(source.c_str(), &sig) != 0 || (from_met && sig.st_size > metodl::k_max_text_file)) {
    met_log(PGSMET_E_NO_FILE, kModule, "No readable file for logical identifier %d version %d: %s",
            static_cast<int>(file_id), static_cast<int>(version), source.c_str());
    return PGSMET_E_NO_FILE;
  }
  // A .met file is parsed whole whatever block is asked for, so all blocks share one entry; for an
  // HDF4 file each block has its own.
  const std::string key = source + '\n' + (from_met ? std::string(".met") : std::string(block));
  std::shared_ptr<metodl::node> root = cached(key, sig);
  if (!root) {
    std::string text;
    bool ok;
    bool opened = true;
    if (from_met) {
      ok = metodl::read_text_file(source, text, nullptr);
      opened = ok;
    } else {
      ok = read_block(source, block, text, opened);
    }
    if (!opened) {
      met_log(PGSMET_E_NO_FILE, kModule, "No readable file for logical identifier %d version %d: %s",
              static_cast<int>(file_id), static_cast<int>(version), source.c_str());
      return PGSMET_E_NO_FILE;
    }
    if (!ok) {
      met_log(PGSMET_E_NO_BLOCK, kModule, "File %s holds no metadata attribute %s", source.c_str(), block);
      return PGSMET_E_NO_BLOCK;
    }
    root = std::make_shared<metodl::node>();
    int line = 0;
    std::string err;
    if (!metodl::parse(text, *root, line, err)) {
      met_log(PGSMET_E_ODL_SYNTAX, kModule, "Syntax error in metadata text %s at line %d: %s", source.c_str(), line,
              err.c_str());
      return PGSMET_E_ODL_SYNTAX;
    }
    // Stored only after a successful parse, so a failed read or parse is tried afresh on the next
    // call.
    remember(key, sig, root);
  }
  // The local root keeps the tree alive until deliver returns, even if its cache slot is reused
  // meanwhile.
  const metodl::value_list* values = metodl::find_stored(*root, name);
  if (!values) {
    met_log(PGSMET_E_NOT_STORED, kModule, "Attribute %s is not in the stored metadata of %s", name, source.c_str());
    return PGSMET_E_NOT_STORED;
  }
  return metodl::deliver(*values, value, name, kModule);
}

void pgs_met_reset() {
  for (cache_entry& e : cache) e = cache_entry{};
  use_clock = 0;
}
