// A scratch folder for a host I/O test, with the fault seam cleared before and after.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/hostio.h"

struct HostIoTest : ::testing::Test {
  std::string dir;
  void SetUp() override {
    hostio::reset();
    char tmpl[] = "/tmp/khostioXXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override {
    hostio::reset();
    std::filesystem::remove_all(dir);
  }
  std::string path(const char* name) const { return dir + "/" + name; }
};

// A whole file's bytes ("" when it cannot be read).
inline std::string contents(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
