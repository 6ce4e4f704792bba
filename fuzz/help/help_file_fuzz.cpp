// Fuzz target for the compiled help file reader: any bytes are either refused with a
// reason or decode into topics that stay inside the layout's limits.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/textwin/whelpfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  whelpfile::File f;
  std::string err;
  if (whelpfile::parse(std::vector<uint8_t>(data, data + size), f, err) != 0) return 0;
  for (size_t i = 0; i < f.index.size(); ++i) {
    whelpfile::Topic t;
    if (whelpfile::topic(f, i, t, err) != 0) continue;
    for (const auto& line : t.lines) {
      if (line.text.size() > size_t{whelpfile::kMaxLineWidth}) std::abort();
      for (const auto& r : line.refs)
        if (r.length < 1 || size_t(r.column + r.length) > line.text.size()) std::abort();
    }
    (void)whelpfile::find(f, t.category);
  }
  return 0;
}
