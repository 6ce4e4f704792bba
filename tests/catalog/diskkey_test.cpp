// Disk keys: built from catalog and disk numbers, and read back.
#include <gtest/gtest.h>

#include "catalog/schema.h"

// Builds each key by joining a three-character catalog number to the disk number padded to three
// digits, then parses that number back; a suffix of two or four digits, or an empty key, gives -1.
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
