// kddl: compiles a schema (language described in ddl.h) into the engine's dictionary file.
// The output appears whole or not at all: it is written beside the target, made durable,
// then renamed over it, so a refused schema or a failed write leaves the old file alone.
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
  if (hostio::read_file(path, kMaxSource, &text) == 0) return 0;
  if (errno == EFBIG) std::fprintf(stderr, "kddl: %s: larger than %zu bytes\n", path, kMaxSource);
  else std::fprintf(stderr, "kddl: %s: %s\n", path, std::strerror(errno));
  return 1;
}

int write_output(const char* path, const std::vector<uint8_t>& bytes) {
  std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (hostio::replace_file(path, data) == 0) return 0;
  std::fprintf(stderr, "kddl: %s: %s\n", path, std::strerror(errno));
  return 1;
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
