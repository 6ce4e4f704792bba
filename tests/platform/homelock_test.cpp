// The home's lock against another program's: exclusive refuses every other holder, shared
// admits readers but not a writer, and a planted link or FIFO is never used.
#include "platform/homelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "hostio_fixture.h"

namespace {

// Another program's hold on the lock file: its own open file description.
struct OtherHolder {
  // Stays or becomes -1 when the file could not be opened or the lock was refused, so fd >= 0
  // means the lock is held.
  int fd = -1;
  OtherHolder(const std::string& file, int op) {
    fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
    // LOCK_NB makes a conflict fail at once instead of waiting for a holder that, in these tests,
    // is the same thread.
    if (fd >= 0 && ::flock(fd, op | LOCK_NB) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~OtherHolder() {
    if (fd >= 0) ::close(fd);
  }
};

struct HomeLockTest : HostIoTest {
  std::string home;
  void SetUp() override {
    HostIoTest::SetUp();
    home = dir + "/";
  }
  void TearDown() override {
    // Also runs when an assertion ends a test early, so no hold is carried into the next one.
    homelock::release();
    HostIoTest::TearDown();
  }
};

TEST_F(HomeLockTest, ModesAgainstAnotherHolder) {
  struct Case {
    int other;  // 0 none, else the other program's flock operation
    homelock::Mode mode;
    // 1 when taken, 0 when another holder is in the way.
    int expect;
  };
  const Case cases[] = {
      {0, homelock::Mode::kExclusive, 1},       {0, homelock::Mode::kShared, 1},
      {LOCK_SH, homelock::Mode::kShared, 1},    {LOCK_SH, homelock::Mode::kExclusive, 0},
      {LOCK_EX, homelock::Mode::kShared, 0},    {LOCK_EX, homelock::Mode::kExclusive, 0},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so the other program's lock is dropped before the next case.
    std::unique_ptr<OtherHolder> other;
    if (c.other != 0) {
      other = std::make_unique<OtherHolder>(homelock::lock_path(home), c.other);
      ASSERT_GE(other->fd, 0);
    }
    EXPECT_EQ(homelock::take(home, c.mode), c.expect) << "other " << c.other;
    homelock::release();
  }
}

TEST_F(HomeLockTest, HeldUntilReleased) {
  ASSERT_EQ(homelock::take(home, homelock::Mode::kExclusive), 1);
  // The temporary lives only to the end of this statement. A shared request is the weakest, so its
  // refusal shows the hold is exclusive.
  EXPECT_LT(OtherHolder(homelock::lock_path(home), LOCK_SH).fd, 0);
  homelock::release();
  // An exclusive request succeeds only if no lock of either kind is left.
  EXPECT_GE(OtherHolder(homelock::lock_path(home), LOCK_EX).fd, 0);
}

TEST_F(HomeLockTest, ALinkOrFifoAsTheLockFileIsRefused) {
  std::string elsewhere = path("elsewhere");
  // The target does not exist, so an open that followed the link with O_CREAT would make it.
  ASSERT_EQ(::symlink(elsewhere.c_str(), homelock::lock_path(home).c_str()), 0);
  EXPECT_EQ(homelock::take(home, homelock::Mode::kExclusive), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_NE(::access(elsewhere.c_str(), F_OK), 0) << "nothing created through the link";

  ::unlink(homelock::lock_path(home).c_str());
  ASSERT_EQ(::mkfifo(homelock::lock_path(home).c_str(), 0600), 0);
  EXPECT_EQ(homelock::take(home, homelock::Mode::kExclusive), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(HomeLockTest, AFailedFlockIsAnErrorNotARefusal) {
  // Fails the first flock with an error other than "held by another", which must give -1, not the
  // 0 of a refusal.
  hostio::fail_call(hostio::kFlock, 1, ENOLCK);
  EXPECT_EQ(homelock::take(home, homelock::Mode::kExclusive), -1);
  EXPECT_EQ(errno, ENOLCK);
}

}  // namespace
