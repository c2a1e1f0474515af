// carrysynth: writes a synthetic spacecraft carry-out file (and its continuation) for a
// time span, with every parameter the level-1A program expects (see carryout_synth.h for
// the parameters and the value model).
//
//   carrysynth FILE --start TAI93 [--duration S] [--step S] [--state-step S] [--state WORD]
//              [--state-gap FROM:TO]... [--split S --continuation FILE2] [--no-blank]
//              [--omit NAME]... [--extra NAME]...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tool_args.h"
#include "carryout_synth.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: carrysynth FILE --start TAI93 [--duration S] [--step S] [--state-step S] [--state WORD]\n"
               "                  [--state-gap FROM:TO]... [--split S --continuation FILE2] [--no-blank]\n"
               "                  [--omit NAME]... [--extra NAME]...\n"
               "Writes a spacecraft carry-out file starting at TAI93 seconds START (a whole millisecond).\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  carrysynth_options o;
  std::string path = argv[1], continuation;
  bool have_start = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    const char* v = has_value ? argv[i + 1] : "";
    if (a == "--no-blank") {
      o.blank_before_hour = false;
      continue;
    }
    if (!has_value) return usage();
    ++i;
    if (a == "--start") {
      if (!tool_number(v, &o.start)) return usage();
      have_start = true;
    } else if (a == "--duration") {
      if (!tool_number(v, &o.duration)) return usage();
    } else if (a == "--step") {
      if (!tool_number(v, &o.step)) return usage();
    } else if (a == "--state-step") {
      if (!tool_number(v, &o.state_step)) return usage();
    } else if (a == "--state") {
      o.state_word = v;
    } else if (a == "--state-gap") {
      const char* colon = std::strchr(v, ':');
      double from = 0, to = 0;
      if (!colon || !tool_number(std::string(v, colon).c_str(), &from) || !tool_number(colon + 1, &to)) return usage();
      o.state_gaps.emplace_back(from, to);
    } else if (a == "--split") {
      if (!tool_number(v, &o.split)) return usage();
    } else if (a == "--continuation") {
      continuation = v;
    } else if (a == "--omit") {
      o.omit.push_back(v);
    } else if (a == "--extra") {
      o.extra.push_back(v);
    } else {
      return usage();
    }
  }
  if (!have_start || (o.split >= 0.0 && continuation.empty())) return usage();
  const std::string error = carrysynth_write(o, path, continuation);
  if (!error.empty()) {
    std::fprintf(stderr, "carrysynth: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
