// The message registry: every status code used in the sources has exactly one entry.
// The check itself is msg_registry_check.py next to this file.
#include <gtest/gtest.h>

#include <string>

#include "test_python.h"

namespace {

struct run_result {
  int status;
  std::string output;
};

run_result run(const std::string& args) {
  run_result r{-1, ""};
  r.output = run_command("/usr/bin/python3 " SOURCE_DIR "/toolkit/tests/msg_registry_check.py " + args + " 2>&1", &r.status);
  return r;
}

// The checker finds planted unregistered codes (and only those) in a tree of its own, and
// the generator refuses a code defined twice.
TEST(MessageRegistry, CheckerFindsPlantedFaults) {
  const run_result r = run("--self-test --msggen " SOURCE_DIR "/tools/msggen.py");
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST(MessageRegistry, EveryCodeUsedHasAnEntry) {
  const run_result r = run("--root " SOURCE_DIR);
  EXPECT_EQ(r.status, 0) << "status codes without a registry entry:\n" << r.output;
}

}  // namespace
