// Writes the element list of the infrared engineering summary (logical identifier 4011): a
// header line, then one line per element name, the name and a tab and a description.
//
//   eltsynth OUTFILE [--max N] [--every K] [--extra NAME]...
//
// The names are those the level-1A program gives the elements of the synthetic packet
// layouts (dmap_synth.h) and of the synthetic carry-out file (carryout_synth.h): each
// mnemonic without its seven-character prefix, the secondary-header items left out except
// the coarse and fine time words, the side-B alias of a doubled mnemonic left out and the
// side-A one without its "Z"; each name once, in the order the infrared engineering records
// (414, 415, then the flexible formats of 416 and 417) and the carry-out header list them.
// --every K keeps every K-th name (default 1), --max N stops after N names (the list holds
// at most 1000), --extra adds a name after them (a name the packets never carry has "num" 0
// in the statistics).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tool_args.h"
#include "carryout_synth.h"
#include "dmap_synth.h"
#include "eng_archive.h"

namespace {

const char* kind_text(synth_kind k) {
  switch (k) {
    case SYNTH_HEADER: return "time word";
    case SYNTH_ID: return "identifier";
    case SYNTH_VALUE: return "value";
    case SYNTH_STATUS: return "status word";
    default: return "count";
  }
}

int usage(const char* prog) {
  std::fprintf(stderr, "usage: %s OUTFILE [--max N] [--every K] [--extra NAME]...\n", prog);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = nullptr;
  long max = ENG_MAX_LIST_ENTRIES;
  long every = 1;
  std::vector<std::string> extra;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--max" || a == "--every" || a == "--extra") && i + 1 < argc) {
      const char* v = argv[++i];
      if (a == "--extra") {
        // One word that fits the list's name slot.
        if (!*v || std::strlen(v) > static_cast<size_t>(ENG_LIST_NAME_SIZE - 1) || std::strpbrk(v, " \t\r\n"))
          return usage(argv[0]);
        extra.emplace_back(v);
        continue;
      }
      char* end = nullptr;
      const long n = std::strtol(v, &end, 10);
      if (*end || n < 1) return usage(argv[0]);
      (a == "--max" ? max : every) = n;
    } else if (a[0] == '-' || out) {
      return usage(argv[0]);
    } else {
      out = argv[i];
    }
  }
  if (!out) return usage(argv[0]);

  synth_tables tables;
  tablesynth_build(&tables, tablesynth_options{});
  struct item {
    std::string name, text;
  };
  std::vector<item> names;
  std::set<std::string> seen;
  auto add = [&](const std::string& name, const std::string& text) {
    if (name.empty() || name.size() > static_cast<size_t>(ENG_LIST_NAME_SIZE - 1) || !seen.insert(name).second) return;
    names.push_back({name, text});
  };
  for (int32_t apid : {414, 415, 416, 417})
    for (const synth_record& r : tables.records) {
      if (r.apid != apid) continue;
      for (const synth_field& f : r.fields) {
        if (f.kind == SYNTH_CHECKSUM || f.kind == SYNTH_SPARE || f.kind == SYNTH_ALIAS) continue;
        if (f.name.size() <= static_cast<size_t>(ENG_PREFIX_LEN)) continue;
        std::string name = f.name.substr(ENG_PREFIX_LEN);
        if (name.rfind("SH_", 0) == 0 && name != "SH_TIMECOARSE" && name != "SH_TIMEFINE") continue;
        if (name.back() == 'Z') name.pop_back();
        char text[64];
        std::snprintf(text, sizeof text, "APID %d, %s", apid, kind_text(f.kind));
        add(name, text);
      }
    }
  const std::vector<std::string> carry = carrysynth_names(carrysynth_options{});
  for (const std::string& n : carry)
    if (n.rfind("VQZ_VP_", 0) == 0) add(n.substr(ENG_PREFIX_LEN), "APID 511, carry-out value");

  std::vector<item> kept;
  for (size_t i = 0; i < names.size() && static_cast<long>(kept.size()) < max; i += static_cast<size_t>(every))
    kept.push_back(names[i]);
  for (const std::string& n : extra) kept.push_back({n, "extra name"});
  if (kept.size() > static_cast<size_t>(ENG_MAX_LIST_ENTRIES)) {
    std::fprintf(stderr, "eltsynth: %zu names, the list holds at most %d\n", kept.size(), ENG_MAX_LIST_ENTRIES);
    return 1;
  }

  std::string text = "Mnemonic\tDescription (infrared engineering summary element list)\n";
  for (const item& it : kept) text += it.name + "\t" + it.text + "\n";
  if (!tool_write_text(out, text)) {
    std::fprintf(stderr, "eltsynth: cannot write %s\n", out);
    return 1;
  }
  std::printf("eltsynth: %zu elements in %s\n", kept.size(), out);
  return 0;
}
