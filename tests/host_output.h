// What a host command prints (standard output and standard error together), for tests that
// look at a host program's view of what Kestrane made.
#pragma once

#include <cstdio>
#include <string>

inline std::string host_output(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}
