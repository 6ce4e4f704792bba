// khelpc SOURCE OUTPUT: compiles a help source (format at the top of helpc.cpp) into the
// help file the help window reads. The output is replaced only by a complete file: it is
// written beside the target and renamed over it, so a failed run leaves the old one.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/khelpc/helpc.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: khelpc SOURCE OUTPUT\n");
    return 2;
  }
  const char* src_path = argv[1];
  const std::string out_path = argv[2];
  std::ifstream in(src_path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "khelpc: cannot open %s: %s\n", src_path, std::strerror(errno));
    return 1;
  }
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "khelpc: cannot read %s\n", src_path);
    return 1;
  }
  std::vector<uint8_t> bytes;
  std::vector<std::string> errors;
  int n = khelpc::compile(source, src_path, bytes, errors);
  for (const auto& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
  if (n != 0) {
    std::fprintf(stderr, "khelpc: %d error%s; %s not written\n", n, n == 1 ? "" : "s",
                 out_path.c_str());
    return 1;
  }
  std::string tmp = out_path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f) ok = (std::fflush(f) == 0) && (fsync(fileno(f)) == 0) && ok;
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok || std::rename(tmp.c_str(), out_path.c_str()) != 0) {
    std::fprintf(stderr, "khelpc: cannot write %s: %s\n", out_path.c_str(), std::strerror(errno));
    std::remove(tmp.c_str());
    return 1;
  }
  return 0;
}
