// Disk keys: built from catalog and disk numbers, and read back.
#include <gtest/gtest.h>

#include "catalog/schema.h"
#include "platform/term/headless.h"
#include "shell/textwin/textwin.h"

TEST(DiskKeys, BuildAndParse) {
  struct { const char* cat; unsigned disk; const char* key; } cases[] = {
      {"001", 7, "001-007"}, {"001", 12, "001-012"}, {"001", 345, "001-345"},
      {"042", 0, "042-000"}, {"999", 999, "999-999"},
  };
  for (const auto& c : cases) {
    char key[8];
    MakeCatKey(c.cat, c.disk, key);
    EXPECT_STREQ(key, c.key);
    EXPECT_EQ(ParseDiskNum(key), static_cast<int>(c.disk)) << c.key;
  }
  EXPECT_EQ(ParseDiskNum("001-00"), -1);
  EXPECT_EQ(ParseDiskNum("001-0000"), -1);
  EXPECT_EQ(ParseDiskNum(""), -1);
}

TEST(DiskKeys, MalformedKeyShowsTheErrorWindow) {
  headless::start();
  textwin_reset();
  videoinit();
  EXPECT_EQ(ExtractDiskNum("001-000"), 0u);  // the null key: no message
  EXPECT_EQ(headless::waits(), 0);
  for (const char* bad : {"001-00", "001-0000"}) {
    headless::then([] {
      EXPECT_NE(headless::find("Invalid disk key!").first, -1) << headless::dump();
      headless::key(key::Enter);
    });
    EXPECT_EQ(ExtractDiskNum(bad), 0u) << bad;
  }
  EXPECT_EQ(headless::find("Invalid disk key!").first, -1);
  EXPECT_FALSE(headless::failed()) << headless::failure();
  textwin_reset();
  headless::stop();
}
