// kestrane.rst with any contents: a record taken whole formats back to a record that reads
// the same; whatever is refused never leaves an entry that is no canonical DOS path.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "migration/restorelog.h"
#include "platform/dos/dos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  RestoreLog log;
  char ok = ParseRestoreLog(text, &log);
  auto canonical = [](const std::string& p) {
    std::string full;
    return dos::canonicalize(p, &full) == 0 && full == p;
  };
  for (const auto& f : log.folders)
    if (!canonical(f)) std::abort();
  for (const auto& [b, t] : log.backups)
    if (!canonical(b) || !canonical(t)) std::abort();
  if (ok) {
    RestoreLog again;
    if (!ParseRestoreLog(FormatRestoreLog(log), &again) || again.folders != log.folders ||
        again.backups != log.backups)
      std::abort();
  }
  return 0;
}
