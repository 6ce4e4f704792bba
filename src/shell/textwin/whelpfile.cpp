// Reading and writing the compiled help file (layout in whelpfile.h). The reader trusts
// nothing: every length is checked against what is left before it is used, so a damaged
// file gives a clear reason and never a read past the loaded bytes.
#include "shell/textwin/whelpfile.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/bytes.h"
#include "platform/hostio.h"

namespace whelpfile {

namespace {

using bytes::Reader;

// Every CP437 byte but NUL is a glyph in video memory; NUL would end a C string early.
bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

}  // namespace

// Checks the header and the whole index but does not decode the topics; topic does that when one
// is opened. The bytes come by value so that they can be moved into out at the end. Until then out
// stays empty, so a failure leaves no half-filled file behind.
int parse(std::vector<uint8_t> bytes, File& out, std::string& err) {
  out = File{};
  Reader r{bytes};
  // The size is tested first, because comparing the magic would otherwise read past the end of a
  // shorter file.
  if (bytes.size() < kHeaderSize ||
      !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
    err = "not a help file";
    return 1;
  }
  r.pos = kMagic.size();
  uint16_t version = r.u16();
  uint16_t count = r.u16();
  uint32_t length = r.u32();
  if (version != kVersion) {
    err = "help file version " + std::to_string(version) + " is not supported";
    return 1;
  }
  // The lengths must be equal, so bytes added at the end are refused as well as a cut file.
  if (length != bytes.size()) {
    err = "help file is truncated or damaged (length)";
    return 1;
  }
  // Categories run from 0 to kMaxCategory without repeats, which limits the count. Testing the
  // room for the index here keeps a false count from reaching the reserve and the loop below.
  if (count > kMaxCategory + 1 || !r.has(size_t{count} * kIndexEntrySize)) {
    err = "help file is damaged (index)";
    return 1;
  }
  std::vector<IndexEntry> index;
  index.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    IndexEntry e{};
    e.category = r.u16();
    uint16_t reserved = r.u16();
    e.offset = r.u32();
    e.length = r.u32();
    // The offset is compared with the size before it is subtracted, so the unsigned difference
    // cannot wrap. In a 100-byte file, an entry at offset 90 may be at most 10 bytes long.
    bool in_file = e.offset >= kHeaderSize && e.offset <= bytes.size() &&
                   e.length <= bytes.size() - e.offset;
    // Strictly rising categories rule out duplicates and are what the binary search in find
    // depends on.
    bool ordered = index.empty() || index.back().category < e.category;
    if (e.category > kMaxCategory || reserved != 0 || !in_file || !ordered) {
      err = "help file is damaged (index entry " + std::to_string(i) + ")";
      return 1;
    }
    index.push_back(e);
  }
  out.bytes = std::move(bytes);
  out.index = std::move(index);
  return 0;
}

// Returns a position in the index, to be passed to topic, or -1 when the category has no entry.
int find(const File& f, int category) {
  auto it = std::lower_bound(f.index.begin(), f.index.end(), category,
                             [](const IndexEntry& e, int c) { return e.category < c; });
  // The search stops at the first category not below the one wanted: with 2, 5 and 9 in the index,
  // 6 lands on 9 and gives -1.
  if (it == f.index.end() || it->category != category) return -1;
  return static_cast<int>(it - f.index.begin());
}

// Decodes one topic from an index position. f must have come through parse, since the entry's
// offset and length are used here without another check.
int topic(const File& f, size_t i, Topic& out, std::string& err) {
  out = Topic{};
  if (i >= f.index.size()) {
    err = "no such topic";
    return 1;
  }
  const IndexEntry& e = f.index[i];
  // The reader sees this topic's bytes alone, so a wrong length inside it cannot run on into the
  // next topic.
  Reader r{std::span<const uint8_t>(f.bytes).subspan(e.offset, e.length)};
  // Clears out, so that the caller never gets a partly decoded topic, and returns 1 for the caller
  // to pass on.
  auto damaged = [&](const char* what) {
    err = "help topic " + std::to_string(e.category) + " is damaged (" + what + ")";
    out = Topic{};
    return 1;
  };
  out.category = e.category;
  uint8_t tlen = r.u8();
  if (tlen > kMaxTitle) return damaged("title");
  out.title = r.text(tlen);
  uint16_t nlines = r.u16();
  if (!r.ok || has_nul(out.title)) return damaged("title");
  if (nlines > kMaxLines) return damaged("line count");
  out.lines.reserve(nlines);
  for (unsigned n = 0; n < nlines; ++n) {
    Line line;
    uint8_t len = r.u8();
    if (len > kMaxLineWidth) return damaged("line width");
    line.text = r.text(len);
    uint8_t nrefs = r.u8();
    if (!r.ok || has_nul(line.text) || nrefs > kMaxRefs) return damaged("line");
    // First column still free on this line. References must go from left to right without
    // overlapping, though they may touch: one at column 3 with length 4 lets the next start at 7,
    // not at 6. The help window indexes the text by these columns unchecked, so they must also end
    // within the line.
    int next_free = 0;
    for (unsigned k = 0; k < nrefs; ++k) {
      Ref ref{};
      ref.column = r.u8();
      ref.length = r.u8();
      ref.category = r.u16();
      if (!r.ok || ref.length < 1 || ref.column < next_free || ref.column + ref.length > len ||
          ref.category > kMaxCategory)
        return damaged("cross-reference");
      next_free = ref.column + ref.length;
      line.refs.push_back(ref);
    }
    out.lines.push_back(std::move(line));
  }
  if (!r.ok) return damaged("truncated");
  // A topic must use up its indexed length exactly; leftover bytes mean that its counts and the
  // index disagree.
  if (r.pos != r.b.size()) return damaged("trailing bytes");
  return 0;
}

namespace {

// The help file's path as it lies on the host: the name as given, or else the first
// spelling of it in another letter case (in name order, so the choice is repeatable).
// Empty with errno ENOENT when there is none.
std::string find_nocase(const char* path) {
  struct stat st{};
  // An error other than ENOENT also returns the path as given, so that reading it fails with the
  // real cause instead of a misleading "not found".
  if (hostio::stat(path, &st) == 0 || errno != ENOENT) return path;
  std::string p(path);
  size_t slash = p.rfind('/');
  // A slash at position 0 is itself the folder, so "/x" is split into "/" and "x".
  std::string dir = slash == std::string::npos ? "." : p.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  std::string found;
  if (DIR* d = name.empty() ? nullptr : hostio::opendir(dir.c_str())) {
    while (struct dirent* ent = hostio::readdir(d))
      if (strcasecmp(ent->d_name, name.c_str()) == 0 &&
          (found.empty() || std::strcmp(ent->d_name, found.c_str()) < 0))
        found = ent->d_name;
    hostio::closedir(d);
  }
  if (found.empty()) {
    // Set afresh because the directory calls may have changed errno, and load builds its message
    // from it.
    errno = ENOENT;
    return {};
  }
  // The root folder is dropped before the joining slash, which would otherwise be doubled.
  return (dir == "/" ? "" : dir) + "/" + found;
}

}  // namespace

// Returns 0, or 1 with a full sentence in err that the help window shows as its text.
int load(const char* path, File& out, std::string& err) {
  out = File{};
  if (!path || !*path) {
    err = "No help file has been defined.";
    return 1;
  }
  std::string host = find_nocase(path);
  std::string text;
  // An empty host skips the read, so errno is still the one find_nocase set.
  if (host.empty() || hostio::read_file(host.c_str(), kMaxFileSize, &text) != 0) {
    if (errno == EFBIG || errno == EINVAL)
      err = std::string("Help file ") + path + " is not a readable help file.";
    else
      err = std::string("Help file ") + path + " cannot be opened: " + std::strerror(errno);
    return 1;
  }
  std::string why;
  if (parse(std::vector<uint8_t>(text.begin(), text.end()), out, why) != 0) {
    err = std::string("Help file ") + path + ": " + why + ".";
    return 1;
  }
  return 0;
}

// Writes the layout that parse and topic read. Nothing is checked here: the caller must pass
// topics in strictly rising category order and within the reader's limits, as the casts cut larger
// values down to the field's width.
std::vector<uint8_t> build(std::span<const Topic> topics) {
  std::vector<uint8_t> body;
  std::vector<IndexEntry> index;
  // The index size depends on the number of topics alone, so the offset of the first topic is
  // known before any is written.
  size_t base = kHeaderSize + topics.size() * kIndexEntrySize;
  for (const Topic& t : topics) {
    IndexEntry e{t.category, static_cast<uint32_t>(base + body.size()), 0};
    body.push_back(static_cast<uint8_t>(t.title.size()));
    body.insert(body.end(), t.title.begin(), t.title.end());
    bytes::put16(body, static_cast<uint16_t>(t.lines.size()));
    for (const Line& l : t.lines) {
      body.push_back(static_cast<uint8_t>(l.text.size()));
      body.insert(body.end(), l.text.begin(), l.text.end());
      body.push_back(static_cast<uint8_t>(l.refs.size()));
      for (const Ref& ref : l.refs) {
        body.push_back(static_cast<uint8_t>(ref.column));
        body.push_back(static_cast<uint8_t>(ref.length));
        bytes::put16(body, static_cast<uint16_t>(ref.category));
      }
    }
    // With base 100 and a first topic of 30 bytes, that entry gets offset 100 and length 130 - 100
    // = 30, and the next one starts at 130.
    e.length = static_cast<uint32_t>(base + body.size() - e.offset);
    index.push_back(e);
  }
  std::vector<uint8_t> out(kMagic.begin(), kMagic.end());
  bytes::put16(out, kVersion);
  bytes::put16(out, static_cast<uint16_t>(topics.size()));
  bytes::put32(out, static_cast<uint32_t>(base + body.size()));
  for (const IndexEntry& e : index) {
    bytes::put16(out, static_cast<uint16_t>(e.category));
    // The reserved field; parse refuses an entry where it is not zero.
    bytes::put16(out, 0);
    bytes::put32(out, e.offset);
    bytes::put32(out, e.length);
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace whelpfile
