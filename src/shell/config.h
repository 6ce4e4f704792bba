// The user's settings: archiver command slots, the default slot, read-after-write, the
// overwrite prompt, what to do with a new archive, the pre-migration answers. Defaults are
// set at start-up; kestrane.cfg replaces them as a whole or not at all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct rCompressCmds {
  char asCompressName[31];  // template: "*" archive name, "~" list file; "" = no command
  char asCompressExt[4];    // archive extension without the dot
};

inline constexpr int kNumCompressCmds = 5;

extern std::array<rCompressCmds, kNumCompressCmds> arCompressCmds;
extern unsigned char bCmd;        // default slot 0-4 (shown as 1-5)
extern char fReadAfterWrite;      // verify data written to migration diskettes
extern char fPromptB4OverWrite;   // ask before a restore overwrites a file
extern int iNewArchiveFile;       // 0 never tag a new archive, 1 always, 2 ask
extern char sGDesc[2];            // "Y" / "N": initial "Enter file descriptions"
extern char sGDelete[2];          // "Y" / "N" / "P": initial "Delete file(s) after migration"

// The built-in defaults.
void SetConfigDefaults();

// kestrane.cfg, in the program's directory. Layout (little-endian, no header):
//   OFFSET  SIZE   DESCRIPTION
//   0       2      iNewArchiveFile, signed 16-bit, 0-2
//   2       1      bCmd, 0-4
//   3       1      fReadAfterWrite, 0/1
//   4       1      fPromptB4OverWrite, 0/1
//   5       1      sGDesc character, Y/N
//   6       1      sGDelete character, Y/N/P
//   7       ...    five slots, each: template (0-30 chars + NUL), extension (0-3 + NUL)
// 17 bytes at least (all strings empty), 182 at most.
inline constexpr const char* kConfigFileName = "kestrane.cfg";

// Encodes the settings as the file's bytes.
std::vector<uint8_t> EncodeConfig();
// Decodes bytes into the settings, all or nothing: 1 when every field is present and in
// range (the settings then hold the file's values), 0 otherwise (settings unchanged).
char DecodeConfig(std::span<const uint8_t> bytes);

// Reads acKestranePath + kestrane.cfg: 1 when it was read completely, 0 otherwise
// (missing, unreadable, short, over-long string or out-of-range value; settings unchanged).
char ReadKestraneConfigFile();
// Writes the settings to acKestranePath + kestrane.cfg: the bytes go to a scratch file
// that is synced and renamed over the old one, so a failure never leaves a half-written
// file. Returns 0 on success, else the errno of the failing step.
int WriteKestraneConfigFile();
