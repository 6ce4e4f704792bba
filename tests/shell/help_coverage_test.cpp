// The built KESTRANE.HLP has a readable topic for every help category the program makes
// current: the menu items, the prompts, every screen and form field.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "shell/helpcat.h"
#include "shell/textwin/whelpfile.h"

TEST(HelpFile, EveryCategoryTheProgramUsesHasATopic) {
  std::string path = std::string(KESTRANE_BUILD_DIR) + "/KESTRANE.HLP";
  whelpfile::File file;
  std::string err;
  ASSERT_EQ(whelpfile::load(path.c_str(), file, err), 0) << err;
  for (int cat : help::kHelpCategories) {
    int i = whelpfile::find(file, cat);
    ASSERT_GE(i, 0) << "no topic for help category " << cat;
    whelpfile::Topic topic;
    ASSERT_EQ(whelpfile::topic(file, static_cast<size_t>(i), topic, err), 0) << cat << ": " << err;
    EXPECT_FALSE(topic.title.empty()) << cat;
    EXPECT_GE(topic.lines.size(), 3u) << "help category " << cat << " says almost nothing";
  }
}
