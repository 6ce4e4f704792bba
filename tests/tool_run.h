// Runs one of the build's tools as a user runs it, with a given home: its exit status and
// what it printed (standard output and standard error together).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

struct ToolRun {
  int status;
  std::string out;
};

// With timeout_s, a run still going after that many seconds is ended (status 124): one that
// waited on a FIFO would otherwise hang the test.
inline ToolRun run_tool(const std::string& home, const std::string& tool, const std::string& args,
                        int timeout_s = 0) {
  const char* build = std::getenv("KESTRANE_BUILD");
  const std::string limit = timeout_s > 0 ? "timeout " + std::to_string(timeout_s) + " " : "";
  std::string cmd = "KESTRANE_HOME='" + home + "' " + limit + "'" + (build != nullptr ? build : ".") + "/" + tool +
                    "' " + args + " 2>&1";
  ToolRun r{-1, ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}
