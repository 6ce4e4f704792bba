// A diskette descriptor with any contents: parsed or refused with a message, and a parsed
// one formats back to a descriptor that parses to the same figures.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/dos/diskette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  dos::Diskette d;
  std::string message;
  if (dos::parse_diskette(text, &d, &message) != 0) return 0;
  dos::Diskette again;
  if (dos::parse_diskette(dos::format_diskette(d), &again, &message) != 0) std::abort();
  if (again.clusters != d.clusters || again.cluster != d.cluster) std::abort();
  return 0;
}
