// An independent reader of migration disks, written from the layout table alone (not from
// the writer's encoders): it takes a file's catalog records, reads every extent straight
// from the diskettes' host files and checks every header and trailer field and the CRC.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "catalog/schema.h"

namespace migtest {

// Checks a migrated file by rebuilding it. For each extent in turn, read_back loads the whole
// diskette file, checks the 30-byte disk header, walks the extent's header with a running offset,
// then appends the bytes between header and trailer to data. The first mismatch ends the read with
// an error naming the extent and field. Length and CRC of the joined data are checked last, so
// extents must come in file order.
struct ReadBack {
  std::string error;  // empty when every field checked out
  std::string data;   // the file's bytes, extent after extent
};

// Assembles n bytes, low byte first, by shifting in from the highest address down: bytes 2C 01
// give 0x012C, 300.
inline uint32_t le(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

// host_file(disk key) gives the host path of that diskette's migration disk file.
inline ReadBack read_back(const rCatFileType& f, const std::vector<rDiskMapType>& extents,
                          const std::function<std::string(const std::string&)>& host_file) {
  ReadBack out;
  // Returns a copy of out, so a failed read still carries the data of the extents before it.
  auto fail = [&](const std::string& why) {
    out.error = why;
    return out;
  };
  std::string name(f.acFileName, strnlen(f.acFileName, 13));
  std::string path(f.acOrgPath, strnlen(f.acOrgPath, 80));
  for (size_t i = 0; i < extents.size(); ++i) {
    const rDiskMapType& e = extents[i];
    std::string key(e.acDiskKey, strnlen(e.acDiskKey, 8));
    std::ifstream in(host_file(key), std::ios::binary);
    std::string disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string where = "extent " + std::to_string(i) + " on " + key + ": ";
    // A host file that can't be opened reads as empty and is reported here too.
    if (disk.size() < 30 || disk.compare(0, 7, key) != 0) return fail(where + "disk key at offset 0");
    if (disk.substr(7, 23) != std::string(23, '\0')) return fail(where + "reserved bytes not zero");
    // lEndPos is the last byte of the extent, not one past it, so it must lie below the file size.
    if (e.lStartPos < 30 || e.lEndPos < e.lStartPos || static_cast<size_t>(e.lEndPos) >= disk.size())
      return fail(where + "extent outside the file");
    std::string x = disk.substr(static_cast<size_t>(e.lStartPos), static_cast<size_t>(e.lEndPos - e.lStartPos + 1));
    size_t at = 0;
    // The terminating zero is compared as well, so a longer name with the same beginning fails.
    if (x.compare(0, name.size() + 1, std::string(name.c_str(), name.size() + 1)) != 0)
      return fail(where + "file name");
    at += name.size() + 1;
    // Only the first extent carries path, size, times and description; later ones have just the
    // name and end position.
    if (i == 0) {
      if (x.compare(at, path.size() + 1, std::string(path.c_str(), path.size() + 1)) != 0)
        return fail(where + "path");
      at += path.size() + 1;
      if (le(x, at, 4) != static_cast<uint32_t>(f.lFileSize)) return fail(where + "size");
      if (le(x, at + 4, 2) != f.iFileTime) return fail(where + "file time");
      if (le(x, at + 6, 2) != f.iFileDate) return fail(where + "file date");
      if (le(x, at + 8, 2) != f.iFileArchTime) return fail(where + "migration time");
      if (le(x, at + 10, 2) != f.iFileArchDate) return fail(where + "migration date");
      if (le(x, at + 12, 2) != static_cast<uint16_t>(f.iStartingDisk)) return fail(where + "starting disk");
      if (x.compare(at + 14, 41, std::string(f.acFileDescription, 41)) != 0) return fail(where + "description");
      // 4 for the size, five 2-byte fields and 41 for the description.
      at += 55;
    }
    if (le(x, at, 4) != static_cast<uint32_t>(e.lEndPos)) return fail(where + "end position");
    at += 4;
    if (x.size() < at + 6) return fail(where + "too short for its trailer");
    // For C:\DOCS\REPORT.TXT the first header is 11 + 9 + 55 + 4 = 79 bytes, so 100000 data bytes
    // and the 6-byte trailer fill 30 to 100114.
    out.data += x.substr(at, x.size() - at - 6);
    bool last = i + 1 == extents.size();
    uint32_t crc = le(x, x.size() - 6, 4);
    unsigned next = le(x, x.size() - 2, 2);
    // Every extent but the last has zero here; the last holds the CRC of the whole file.
    if (crc != (last ? f.CRC32 : 0u)) return fail(where + "trailer CRC");
    // Skips "001-", so "001-003" gives 3; zero marks the end of the file.
    unsigned want = last ? 0 : static_cast<unsigned>(std::atoi(extents[i + 1].acDiskKey + 4));
    if (next != want) return fail(where + "next disk " + std::to_string(next) + ", not " + std::to_string(want));
  }
  // A file without extents skips the loop and passes only with size 0 and CRC 0.
  if (out.data.size() != static_cast<size_t>(f.lFileSize)) return fail("data length");
  uLong z = crc32(0L, reinterpret_cast<const Bytef*>(out.data.data()), static_cast<uInt>(out.data.size()));
  if (static_cast<uint32_t>(z) != f.CRC32) return fail("CRC of the data");
  return out;
}

}  // namespace migtest
