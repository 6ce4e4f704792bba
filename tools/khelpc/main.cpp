// khelpc SOURCE OUTPUT: compiles a help source (format at the top of helpc.cpp) into the
// help file the help window reads. The output is replaced only by a complete file
// (hostio::replace_file), so a failed run leaves the old one.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hostio.h"
#include "tools/khelpc/helpc.h"

namespace {
constexpr std::size_t kMaxSource = 16 << 20;  // a help text is some hundred kilobytes
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: khelpc SOURCE OUTPUT\n");
    return 2;
  }
  const char* src_path = argv[1];
  const std::string out_path = argv[2];
  std::string source;
  if (hostio::read_file(src_path, kMaxSource, &source) != 0) {
    std::fprintf(stderr, "khelpc: cannot read %s: %s\n", src_path, std::strerror(errno));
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
  std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (hostio::replace_file(out_path.c_str(), data) != 0) {
    std::fprintf(stderr, "khelpc: cannot write %s: %s\n", out_path.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}
