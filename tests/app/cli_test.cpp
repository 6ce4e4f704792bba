// The command line's one parser: a table of argument lists and what each gives.
#include "app/cli.h"

#include <gtest/gtest.h>

namespace {

// The first flag says the option takes a value, the second that it may be given more than once:
// two --disk are accepted, while a second --catalog or a value on --no-prompt is a usage error.
constexpr CliOpt kOpts[] = {
    {"--catalog", true, false}, {"--disk", true, true}, {"--no-prompt", false, false}};

TEST(CliParse, ArgumentTable) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string catalog;      // value of --catalog, "-" when absent
    size_t disks;             // how many --disk values
    bool no_prompt;
    std::vector<std::string> words;
  };
  // Values come as the next argument or after "=", so "--disk 1 --disk=2 x" gives two disks and
  // the word x. After "--" even "--catalog" is a plain word, and so is the single-dash "-x".
  const Case cases[] = {
      {{}, 0, "-", 0, false, {}},
      {{"--catalog", "WORK"}, 0, "WORK", 0, false, {}},
      {{"--catalog=007"}, 0, "007", 0, false, {}},
      {{"--disk", "1", "--disk=2", "x"}, 0, "-", 2, false, {"x"}},
      {{"--no-prompt", "--", "--catalog"}, 0, "-", 0, true, {"--catalog"}},
      {{"-x", "y"}, 0, "-", 0, false, {"-x", "y"}},
      {{"--catalog"}, kExitUsage, "-", 0, false, {}},
      {{"--catalog", "A", "--catalog", "B"}, kExitUsage, "-", 0, false, {}},
      {{"--no-prompt=1"}, kExitUsage, "-", 0, false, {}},
      {{"--bogus"}, kExitUsage, "-", 0, false, {}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    CliParsed p;
    testing::internal::CaptureStderr();
    int status = CliParse(c.args, kOpts, &p);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(status, c.status) << shown;
    if (status != 0) {
      // rfind from position 0 matches only at the start, so this checks the message's prefix and
      // leaves its wording free.
      EXPECT_EQ(err.rfind("kestrane: ", 0), 0u) << shown << err;
      continue;
    }
    EXPECT_EQ(err, "") << shown;
    EXPECT_EQ(p.value("--catalog", "-"), c.catalog) << shown;
    // at() throws for an absent key, hence has() first.
    EXPECT_EQ(p.has("--disk") ? p.opts.at("--disk").size() : 0u, c.disks) << shown;
    EXPECT_EQ(p.has("--no-prompt"), c.no_prompt) << shown;
    EXPECT_EQ(p.words, c.words) << shown;
  }
}

}  // namespace
