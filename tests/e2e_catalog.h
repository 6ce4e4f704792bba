// The catalog a run of the real program left on a demo home (e2e_home.h), for the test
// that reads it afterwards. Needs kdbcheck_core and kengine.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/dbtalk.h"
#include "kdbcheck/check.h"

namespace e2e {

// The checker finds the home's database sound, and it is opened (the caller closes it).
// Call through ASSERT_NO_FATAL_FAILURE: a database that does not open ends the test.
inline void open_checked_catalog(const std::filesystem::path& home) {
  const std::string dir = home.string() + "/";
  std::vector<kdbcheck::Violation> vs;
  std::string err;
  EXPECT_EQ(kdbcheck::check(dir, dir + "kestrane.dbd", vs, err), kdbcheck::kSound) << err;
  ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0);
}

}  // namespace e2e
