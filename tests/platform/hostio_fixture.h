// A scratch folder for a host I/O test, with the fault seam cleared before and after.
#pragma once

#include <stdlib.h>

#include <filesystem>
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
