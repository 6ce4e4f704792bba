// kestrane.drv with any contents: start-up reads it, keeps what it can, names the first
// bad line, and the drives it defined can be used.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos/dos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string home = [] {
    char tmpl[] = "/tmp/kfuzzdrvXXXXXX";
    return std::string(mkdtemp(tmpl)) + "/";
  }();
  std::string file = home + "kestrane.drv";
  FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  dos::init(home);
  (void)dos::init_message();
  for (int d = 0; d < 26; ++d) {
    if (!dos::drive_defined(d)) continue;
    std::string full;
    std::string path = std::string(1, static_cast<char>('A' + d)) + ":\\X.TXT";
    dos::canonicalize(path, &full);
  }
  return 0;
}
