// Child programs: found along PATH without regard to case, run in the current DOS
// directory with DOS paths handed over as host paths, their output captured through the
// pseudo-terminal and their exit code returned.
#include <cerrno>
#include <string>

#include "platform/brk.h"
#include "platform/dos/dos_fixture.h"

namespace {

std::string g_output;
void collect(unsigned char c) { g_output += static_cast<char>(c); }

struct ExecTest : DosTest {
  void SetUp() override {
    DosTest::SetUp();
    g_output.clear();
  }
};

TEST_F(ExecTest, OutputCapturedAndExitCodeReturned) {
  const char* argv[] = {"SH", "-c", "printf 'one\\ntwo'; printf 'err' >&2; exit 3", nullptr};
  EXPECT_EQ(dos::spawn("SH", argv, collect), 3);
  EXPECT_EQ(g_output, "one\r\ntwoerr") << "a terminal turns LF into CR LF, as DOS output has";
}

TEST_F(ExecTest, RunsInTheCurrentDirectoryWithHostPaths) {
  std::filesystem::create_directories(home + "C/Work");
  write_host("C/Work/Notes.txt", "n");
  ASSERT_EQ(dos::chdir("C:\\WORK"), 0);
  const char* argv[] = {"sh", "-c", "pwd; printf '%s|%s|%s' \"$1\" \"$2\" \"$3\"", "sh",
                        "C:\\WORK\\NOTES.TXT", "@TMP1.$$$", "a:/new.txt", nullptr};
  EXPECT_EQ(dos::spawn("Sh.EXE", argv, collect), 0);
  EXPECT_EQ(g_output, home + "C/Work\r\n" + home + "C/Work/Notes.txt|@TMP1.$$$|" + home + "A/new.txt");
}

TEST_F(ExecTest, ProgramsThatCannotStart) {
  const char* argv[] = {"NOSUCHPROG", nullptr};
  EXPECT_EQ(dos::spawn("NOSUCHPROG", argv, collect), -1);
  EXPECT_EQ(errno, ENOENT);
  write_host("C/tool.sh", "#!/bin/sh\necho hi\n");  // not executable
  EXPECT_EQ(dos::spawn("C:\\TOOL.SH", argv, collect), -1);
  EXPECT_EQ(errno, EACCES);
  std::filesystem::permissions(home + "C/tool.sh", std::filesystem::perms::owner_all);
  EXPECT_EQ(dos::spawn("C:\\TOOL.SH", argv, collect), 0);
  EXPECT_EQ(g_output, "hi\r\n");
}

TEST_F(ExecTest, ShellRunsInTheCurrentDirectory) {
  std::filesystem::create_directories(home + "C/sub");
  write_host("C/where.sh", "#!/bin/sh\npwd > " + home + "pwd.out\nexit 5\n");
  std::filesystem::permissions(home + "C/where.sh", std::filesystem::perms::owner_all);
  ASSERT_EQ(dos::chdir("C:\\SUB"), 0);
  setenv("SHELL", (home + "C/where.sh").c_str(), 1);
  EXPECT_EQ(dos::shell(), 5);
  EXPECT_EQ(read_host("pwd.out"), home + "C/sub\n");
  setenv("SHELL", "/bin/false", 1);
  EXPECT_EQ(dos::shell(), 1);
  setenv("SHELL", "/no/such/shell", 1);
  EXPECT_EQ(dos::shell(), -1);
  EXPECT_EQ(errno, ENOENT);
  unsetenv("SHELL");
}

int g_breaks = 0;
int g_break_answer = 1;
int on_break() {
  ++g_breaks;
  return g_break_answer;
}

[[noreturn]] void abort_a_stuck_child() {
  g_break_answer = 0;
  const char* stuck[] = {"sh", "-c", "trap '' TERM; kill -INT $PPID; read x < /dev/tty; sleep 30", nullptr};
  int r = dos::spawn("SH", stuck, collect);
  if (r != -1 || errno != EINTR || g_breaks != 2) _exit(1);
  kbreak::poll();  // the abort owed ends the program here
  _exit(2);
}

TEST_F(ExecTest, CtrlBreakReachesTheHandlerWhileAChildRuns) {
  kbreak::install_signal();
  kbreak::Handler old = kbreak::set_handler(on_break);
  // Answered "go on": the child runs to its end.
  g_breaks = 0;
  g_break_answer = 1;
  const char* go_on[] = {"sh", "-c", "kill -INT $PPID; sleep 0.3; echo done", nullptr};
  EXPECT_EQ(dos::spawn("SH", go_on, collect), 0);
  EXPECT_EQ(g_output, "done\r\n");
  EXPECT_EQ(g_breaks, 1);
  // Answered "abort": a child that ignores SIGTERM and waits on the terminal is killed, the
  // call ends as an interrupted one, and the program ends at the next poll point.
  EXPECT_EXIT(abort_a_stuck_child(), ::testing::ExitedWithCode(kbreak::kAbortStatus), "");
  kbreak::set_handler(old);
}

}  // namespace
