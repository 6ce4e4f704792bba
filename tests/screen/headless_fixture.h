// GoogleTest fixture for screen tests on the headless backend: every test starts on a
// blank screen with the text-window library fresh and the virtual clock set, and fails
// (with a dump of the screen) if the program was left waiting for a key the script never
// gave. Include as "screen/headless_fixture.h".
#pragma once

#include <gtest/gtest.h>

#include "platform/term/headless.h"
#include "shell/textwin/textwin.h"

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::start();
    textwin_reset();
    videoinit();
  }
  void TearDown() override {
    EXPECT_FALSE(headless::failed()) << headless::failure();
    EXPECT_EQ(headless::steps_left(), 0u) << "script steps never ran\n" << headless::dump();
    textwin_reset();
    headless::stop();
  }
};
