// kddl: compiles a schema (language described in ddl.h) into the engine's dictionary file.
// The output appears whole or not at all: it is written beside the target, made durable,
// then renamed over it, so a refused schema or a failed write leaves the old file alone.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/dbdict.h"
#include "kddl/ddl.h"
#include "platform/hostio.h"

namespace {

constexpr std::size_t kMaxSource = 1 << 20;  // a schema is a few kilobytes

int usage() {
  std::fprintf(stderr, "usage: kddl SCHEMA.ddl OUTPUT.dbd\n");
  return 2;
}

// Whole file into text; 0, or 1 with a message printed.
int read_source(const char* path, std::string& text) {
  int fd = hostio::open(path, O_RDONLY);
  if (fd < 0) {
    std::fprintf(stderr, "kddl: %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  text.resize(kMaxSource + 1);
  ssize_t n = hostio::read_full(fd, text.data(), text.size());
  int saved = errno;
  hostio::close(fd);
  if (n < 0) {
    std::fprintf(stderr, "kddl: %s: %s\n", path, std::strerror(saved));
    return 1;
  }
  if (static_cast<std::size_t>(n) > kMaxSource) {
    std::fprintf(stderr, "kddl: %s: larger than %zu bytes\n", path, kMaxSource);
    return 1;
  }
  text.resize(static_cast<std::size_t>(n));
  return 0;
}

int write_output(const char* path, const std::vector<uint8_t>& bytes) {
  const std::string tmp = std::string(path) + ".tmp";
  int fd = hostio::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "kddl: %s: %s\n", tmp.c_str(), std::strerror(errno));
    return 1;
  }
  bool ok = hostio::write_all(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
            hostio::fsync(fd) == 0;
  int saved = errno;
  if (hostio::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && hostio::rename(tmp.c_str(), path) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    hostio::unlink(tmp.c_str());
    std::fprintf(stderr, "kddl: %s: %s\n", path, std::strerror(saved));
    return 1;
  }
  hostio::sync_parent_dir(path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  std::string text;
  if (read_source(argv[1], text) != 0) return 1;
  kddl::Schema schema;
  std::vector<kddl::Diag> diags;
  kdb::Dictionary dict;
  if (kddl::parse(text, schema, diags) != 0 || kddl::compile(schema, dict, diags) != 0) {
    for (const auto& d : diags) std::fprintf(stderr, "%s\n", kddl::format_diag(argv[1], d).c_str());
    return 1;
  }
  return write_output(argv[2], kdb::dict_encode(dict));
}
