// Simulated diskettes: reading and writing the `.diskette` descriptor, and counting the
// clusters that what DOS sees on a diskette takes. The descriptor is outside input: it is
// read with a size limit and every value is range-checked.
#include "platform/dos/diskette.h"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/dos/dosint.h"
#include "platform/hostio.h"

namespace dos {
namespace {

struct Format {
  std::string_view name;
  uint32_t clusters;
  uint32_t cluster;
};
// Clusters free on a blank diskette of each format.
constexpr std::array<Format, 4> kFormats = {{
    {"1.44M", 2847, 512},
    {"1.2M", 2371, 512},
    {"720K", 1423, 512},
    {"360K", 708, 512},
}};

// In bytes; read_diskette reports a longer file as too long instead of parsing part of it.
constexpr size_t kMaxDescriptor = 4096;
constexpr int kMaxDepth = 40;  // deeper than any 79-character DOS path can reach

// Strips a carriage return at the end only, so a descriptor with CR LF line ends parses like one
// with plain LF.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Takes decimal digits only, with no sign or blanks, and the whole string must be used up. "12x"
// fails but still leaves 12 in *out, so a caller must drop the value on failure.
bool parse_u32(std::string_view s, uint32_t* out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && p == s.data() + s.size();
}

// Adds up one folder and, by recursion, those below it. A result of -1 goes straight up through
// every level, so a partial total is never returned.
long count_clusters(int dirfd, uint32_t cluster, int depth) {
  std::vector<detail::Entry> entries;
  if (detail::list_dir(dirfd, &entries) != 0) return -1;
  long total = 0;
  for (const auto& e : entries) {
    if (S_ISDIR(e.st.st_mode)) {
      // The directory's own cluster is counted before it is opened, so it stays in the total even
      // if the folder is skipped below.
      total += 1;
      if (depth < kMaxDepth) {
        detail::Fd sub(hostio::openat(dirfd, e.host_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
        if (sub.fd < 0) {
          if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) continue;  // gone or swapped since the listing
          return -1;
        }
        long n = count_clusters(sub.fd, cluster, depth + 1);
        if (n < 0) return -1;
        total += n;
      }
    } else {
      unsigned long long size = static_cast<unsigned long long>(e.st.st_size);
      // Rounds up to whole clusters: with 512-byte clusters, 513 bytes give (513 + 511) / 512 = 2,
      // and an empty file takes 0.
      total += static_cast<long>((size + cluster - 1) / cluster);
    }
  }
  return total;
}

}  // namespace

// Fills in only the format and the two sizes, and only on a match; write_protected and, for an
// unknown name, all of *out stay as they were.
int diskette_format(std::string_view name, Diskette* out) {
  for (const auto& f : kFormats) {
    if (detail::upper(name) == f.name) {
      out->format = std::string(f.name);
      out->clusters = f.clusters;
      out->cluster = f.cluster;
      return 1;
    }
  }
  return 0;
}

int parse_diskette(std::string_view text, Diskette* out, std::string* message) {
  Diskette d;
  bool have_format = false, have_clusters = false, have_cluster = false;
  size_t start = 0;
  int lineno = 0;
  auto fail = [&](const std::string& why) {
    // A fault of the whole descriptor (lineno 0) has no line to name.
    if (message != nullptr) *message = (lineno > 0 ? "line " + std::to_string(lineno) + ": " : "") + why;
    return 0;
  };
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? text.size() : nl + 1;
    ++lineno;
    size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) continue;
    size_t sp = line.find_first_of(" \t");
    std::string_view key = line.substr(0, sp);
    std::string_view value = sp == std::string_view::npos ? std::string_view() : trim(line.substr(sp));
    if (key == "format") {
      Diskette f;
      if (!diskette_format(value, &f)) return fail("unknown format \"" + std::string(value) + "\"");
      d.format = f.format;
      if (!have_clusters) d.clusters = f.clusters;
      if (!have_cluster) d.cluster = f.cluster;
      have_format = true;
    } else if (key == "clusters") {
      if (!parse_u32(value, &d.clusters) || d.clusters == 0 || d.clusters > 65535)
        return fail("clusters must be 1-65535");
      have_clusters = true;
    } else if (key == "cluster") {
      if (!parse_u32(value, &d.cluster) || d.cluster < 512 || d.cluster > 32768 ||
          (d.cluster & (d.cluster - 1)) != 0)
        return fail("cluster must be a power of two from 512 to 32768");
      have_cluster = true;
    } else if (key == "protected") {
      if (value == "yes") d.write_protected = true;
      else if (value == "no") d.write_protected = false;
      else return fail("protected must be yes or no");
    } else {
      return fail("unknown key \"" + std::string(key) + "\"");
    }
  }
  if (!have_format && !(have_clusters && have_cluster)) {
    lineno = 0;
    return fail("no format given");
  }
  // A named format has its own figures: clusters or a cluster size that say otherwise
  // make a diskette of another size under its name.
  if (have_format) {
    Diskette f;
    diskette_format(d.format, &f);
    if (d.clusters != f.clusters || d.cluster != f.cluster) {
      lineno = 0;
      return fail("clusters and cluster size contradict the format " + d.format);
    }
  }
  *out = d;
  return 1;
}

// Both sizes are written out even beside a format name, so sizes that differ from the format's own
// survive being read back.
std::string format_diskette(const Diskette& d) {
  std::string s = "# Kestrane simulated diskette\n";
  if (!d.format.empty()) s += "format " + d.format + "\n";
  s += "clusters " + std::to_string(d.clusters) + "\n";
  s += "cluster " + std::to_string(d.cluster) + "\n";
  s += std::string("protected ") + (d.write_protected ? "yes" : "no") + "\n";
  return s;
}

int read_diskette(const std::string& folder, Diskette* out, std::string* message) {
  std::string file = folder + "/" + kDescriptorName;
  std::string text;
  // Never a link, never a FIFO or device: reading one would leave the shelf or hang.
  if (hostio::read_file(file.c_str(), kMaxDescriptor, &text, false) != 0) {
    if (errno == ENOENT) return 0;
    // Saved at once, because the string work below may change errno before it is set for the
    // caller.
    int e = errno;
    std::string why = e == EFBIG ? "too long" : e == ELOOP ? "a symbolic link, not a descriptor"
                      : e == EINVAL ? "not a regular file" : std::strerror(e);
    if (message != nullptr) *message = file + ": " + why;
    // Faults of the descriptor itself become EMEDIUMTYPE, the same error as text that does not
    // parse; other host errors pass through unchanged.
    errno = e == EFBIG || e == ELOOP || e == EINVAL ? EMEDIUMTYPE : e;
    return -1;
  }
  std::string why;
  if (parse_diskette(text, out, &why)) return 1;
  if (message != nullptr) *message = file + ": " + why;
  errno = EMEDIUMTYPE;
  return -1;
}

int write_diskette(const std::string& folder, const Diskette& d) {
  // The diskette's folder itself must be no link: the descriptor stays on the shelf.
  detail::Fd dir(hostio::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  if (dir.fd < 0) return -1;
  return hostio::replace_file_at(dir.fd, kDescriptorName, format_diskette(d));
}

long used_clusters(const std::string& folder, uint32_t cluster) {
  // Refused here because count_clusters divides by the cluster size.
  if (cluster == 0) { errno = EINVAL; return -1; }
  detail::Fd dir(hostio::open(folder.c_str(), O_RDONLY | O_DIRECTORY));
  if (dir.fd < 0) return -1;
  return count_clusters(dir.fd, cluster, 0);
}

}  // namespace dos
