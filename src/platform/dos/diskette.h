// Simulated diskettes: the media descriptor `.diskette` in a diskette's folder, the
// formats, and the space its files take. Shared by the DOS services and the floppy tool, so
// both count a diskette's space the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

// The descriptor is a small text file, one "key value" pair a line, '#' starts a comment:
//
//   | key       | value                                  |
//   |-----------|----------------------------------------|
//   | format    | 1.44M, 1.2M, 720K or 360K              |
//   | clusters  | total clusters (1-65535)               |
//   | cluster   | bytes per cluster (512, 1024, ... 32768)|
//   | protected | yes or no                              |
//
// format alone is enough (it gives clusters and cluster size); clusters and cluster, when
// present, override it.
inline constexpr const char* kDescriptorName = ".diskette";

struct Diskette {
  std::string format;     // "1.44M" ...
  uint32_t clusters = 0;  // total clusters
  uint32_t cluster = 0;   // bytes per cluster
  bool write_protected = false;
};

// The known formats: 0 when the name is not one of them.
int diskette_format(std::string_view name, Diskette* out);
// Parses descriptor text: 1 when valid, 0 (with a message naming the line) when not.
int parse_diskette(std::string_view text, Diskette* out, std::string* message);
std::string format_diskette(const Diskette& d);

// Reads <folder>/.diskette: 1 read and valid, 0 no descriptor, -1 unreadable or invalid
// (message says why).
int read_diskette(const std::string& folder, Diskette* out, std::string* message);
// Writes the descriptor durably (temporary file, fsync, rename). 0, or -1 with errno.
int write_diskette(const std::string& folder, const Diskette& d);

// Clusters taken by what DOS sees on the diskette: every visible file rounded up to whole
// clusters, every directory below the root one cluster. -1 with errno when it cannot be read.
long used_clusters(const std::string& folder, uint32_t cluster);

}  // namespace dos
