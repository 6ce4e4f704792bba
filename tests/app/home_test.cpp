// Seeding a home: what it lacks is copied in from the first place holding it, whatever
// already holds a name (a file, a link, even a dangling one, a folder) is left as it is.
#include "app/home.h"
#include "platform/hostio.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SeedTest : public ::testing::Test {
 protected:
  fs::path dir;
  std::string home, first, second;
  void SetUp() override {
    char tmpl[] = "/tmp/kseedXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    home = (dir / "home").string() + "/";
    first = (dir / "first").string() + "/";
    second = (dir / "second").string() + "/";
    for (const std::string& d : {home, first, second}) fs::create_directory(d);
    // The first place has only the help file; the dictionary comes from the second.
    std::ofstream(first + "KESTRANE.HLP") << "help one";
    std::ofstream(second + "KESTRANE.HLP") << "help two";
    std::ofstream(second + "kestrane.dbd") << "dictionary two";
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(SeedTest, WhatIsMissingComesFromTheFirstPlaceHoldingIt) {
  SeedReport r = SeedHome(home, {first, second});
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(slurp(home + "KESTRANE.HLP"), "help one");
  EXPECT_EQ(slurp(home + "kestrane.dbd"), "dictionary two");
  EXPECT_NE(slurp(home + "kestrane.drv").find("\nC:  ~\nA:  A    floppy\nB:  B    floppy\n"), std::string::npos);
  EXPECT_EQ(r.notice, "Kestrane's home " + home + " now holds kestrane.dbd and KESTRANE.HLP (copied from " +
                          second + " and " + first + ") and the default drive table kestrane.drv.");
  EXPECT_EQ(r.looked, home + "\n" + first + "\n" + second);
  // A second start finds nothing to add and says nothing.
  EXPECT_EQ(SeedHome(home, {first, second}).notice, "");
}

TEST_F(SeedTest, NothingThatHoldsANameIsReplaced) {
  struct Case {
    const char* what;
    void (*plant)(const std::string& path);
  };
  const Case cases[] = {
      {"a file", [](const std::string& p) { std::ofstream(p) << "mine"; }},
      {"a dangling link", [](const std::string& p) { ASSERT_EQ(::symlink("/nonexistent/x", p.c_str()), 0); }},
      {"a link to a file", [](const std::string& p) { ASSERT_EQ(::symlink("/etc/hostname", p.c_str()), 0); }},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"kestrane.dbd", "KESTRANE.HLP", "kestrane.drv"}) c.plant(home + name);
    auto before = [&](const char* name) {
      fs::path p = home + name;
      return fs::is_symlink(p) ? "link:" + fs::read_symlink(p).string()
             : fs::is_directory(p) ? std::string("folder")
                                   : slurp(p);
    };
    std::string was[3] = {before("kestrane.dbd"), before("KESTRANE.HLP"), before("kestrane.drv")};
    SeedReport r = SeedHome(home, {first, second});
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.notice, "");
    EXPECT_EQ(before("kestrane.dbd"), was[0]);
    EXPECT_EQ(before("KESTRANE.HLP"), was[1]);
    EXPECT_EQ(before("kestrane.drv"), was[2]);
    for (const auto& e : fs::directory_iterator(home)) fs::remove_all(e.path());
  }
}

TEST_F(SeedTest, FoundNowhereNothingIsCopiedAndEveryPlaceIsNamed) {
  SeedReport r = SeedHome(home, {first});
  EXPECT_FALSE(fs::exists(home + "kestrane.dbd"));
  EXPECT_EQ(r.looked, home + "\n" + first);
  // A home that cannot take the copy fails the seeding, and says where.
  fs::remove(home + "KESTRANE.HLP");
  fs::remove(home + "kestrane.drv");
  hostio::fail_call(hostio::kWrite, 1, ENOSPC, true);
  r = SeedHome(home, {first});
  hostio::reset();
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.notice, "Could not copy " + first + "KESTRANE.HLP into " + home + ": " + std::strerror(ENOSPC));
  EXPECT_FALSE(fs::exists(home + "KESTRANE.HLP"));
}

}  // namespace
