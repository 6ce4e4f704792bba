// Settings: defaults, the kestrane.cfg codec and its file I/O. The Setup dialog is in
// src/app/setup.cpp.
#include "shell/config.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/bytes.h"
#include "platform/hostio.h"
#include "shell/globals.h"
#include "shell/strtrunc.h"

std::array<rCompressCmds, kNumCompressCmds> arCompressCmds{};
unsigned char bCmd = 0;
char fReadAfterWrite = 0;
char fPromptB4OverWrite = 1;
int iNewArchiveFile = 1;
char sGDesc[2] = "Y";
char sGDelete[2] = "Y";

namespace {

constexpr std::size_t kMaxConfigBytes = 182;

// Copies at most cap-1 characters of s and a NUL.
void copy_bounded(char* out, std::size_t cap, const char* s) {
  std::size_t n = strnlen(s, cap - 1);
  std::memcpy(out, s, n);
  out[n] = '\0';
}

void set_slot(rCompressCmds& slot, const char* padded_name, const char* ext) {
  // Templates come from 30-character blank-padded strings and are trimmed; extensions are
  // copied as they stand (the empty slots keep three blanks until Setup is confirmed).
  copy_bounded(slot.asCompressName, sizeof slot.asCompressName, padded_name);
  strtrunc(slot.asCompressName);
  copy_bounded(slot.asCompressExt, sizeof slot.asCompressExt, ext);
}

// Reads a NUL-terminated string of at most cap-1 characters; false when no NUL comes
// within cap bytes or the bytes run out.
bool take_string(bytes::Reader& r, char* out, std::size_t cap) {
  for (std::size_t i = 0; i < cap; ++i) {
    char c = static_cast<char>(r.u8());
    if (!r.ok) return false;
    out[i] = c;
    if (c == '\0') return true;
  }
  return false;
}

void put_string(std::vector<uint8_t>& out, const char* s, std::size_t cap) {
  std::size_t n = strnlen(s, cap - 1);
  out.insert(out.end(), s, s + n);
  out.push_back(0);
}

}  // namespace

void SetConfigDefaults() {
  iNewArchiveFile = 1;
  bCmd = 0;
  fReadAfterWrite = 0;
  fPromptB4OverWrite = 1;
  std::strcpy(sGDesc, "Y");
  std::strcpy(sGDelete, "Y");
  set_slot(arCompressCmds[0], "PKZip * @~                    ", "ZIP");
  set_slot(arCompressCmds[1], "PKArc * @~                    ", "ARC");
  set_slot(arCompressCmds[2], "ARJ a * -!@ @~                ", "ARJ");
  set_slot(arCompressCmds[3], "                              ", "   ");
  set_slot(arCompressCmds[4], "                              ", "   ");
}

std::vector<uint8_t> EncodeConfig() {
  std::vector<uint8_t> out;
  bytes::put16(out, static_cast<uint16_t>(static_cast<int16_t>(iNewArchiveFile)));
  out.push_back(bCmd);
  out.push_back(static_cast<uint8_t>(fReadAfterWrite));
  out.push_back(static_cast<uint8_t>(fPromptB4OverWrite));
  out.push_back(static_cast<uint8_t>(sGDesc[0]));
  out.push_back(static_cast<uint8_t>(sGDelete[0]));
  for (const rCompressCmds& slot : arCompressCmds) {
    put_string(out, slot.asCompressName, sizeof slot.asCompressName);
    put_string(out, slot.asCompressExt, sizeof slot.asCompressExt);
  }
  return out;
}

char DecodeConfig(std::span<const uint8_t> data) {
  bytes::Reader r(data);
  int newArchive = static_cast<int16_t>(r.u16());
  unsigned char cmd = r.u8();
  char raw = static_cast<char>(r.u8());
  char prompt = static_cast<char>(r.u8());
  char desc = static_cast<char>(r.u8());
  char del = static_cast<char>(r.u8());
  if (!r.ok) return 0;
  // Values the rest of the program indexes or switches on must be in range: a damaged
  // file is refused as a whole, like a short one.
  if (newArchive < 0 || newArchive > 2 || cmd > 4 || (raw != 0 && raw != 1) ||
      (prompt != 0 && prompt != 1) || (desc != 'Y' && desc != 'N') ||
      (del != 'Y' && del != 'N' && del != 'P'))
    return 0;
  std::array<rCompressCmds, kNumCompressCmds> slots{};
  for (rCompressCmds& slot : slots) {
    if (!take_string(r, slot.asCompressName, sizeof slot.asCompressName)) return 0;
    if (!take_string(r, slot.asCompressExt, sizeof slot.asCompressExt)) return 0;
  }
  iNewArchiveFile = newArchive;
  bCmd = cmd;
  fReadAfterWrite = raw;
  fPromptB4OverWrite = prompt;
  sGDesc[0] = desc;
  sGDesc[1] = '\0';
  sGDelete[0] = del;
  sGDelete[1] = '\0';
  arCompressCmds = slots;
  return 1;
}

char ReadKestraneConfigFile() {
  std::string path = std::string(acKestranePath) + kConfigFileName;
  // The fields take at most kMaxConfigBytes; what follows them is never looked at, but a
  // file far larger is no settings file.
  std::string bytes;
  if (hostio::read_file(path.c_str(), 16 * kMaxConfigBytes, &bytes) != 0) return 0;
  return DecodeConfig(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                               std::min(bytes.size(), kMaxConfigBytes)));
}

int WriteKestraneConfigFile() {
  std::string path = std::string(acKestranePath) + kConfigFileName;
  std::vector<uint8_t> bytes = EncodeConfig();
  if (hostio::replace_file(path.c_str(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) != 0)
    return errno;
  return 0;
}
