// Compression with an external archiver, F4 of the DOS files screen: compress tagging on
// and off, and the run that packs the compression list into one archive. The archiver is
// a host program started with an argument vector (never through a shell) made from a
// command template, where "*" stands for the archive and "~" for a list file naming every
// file to pack; its console output shows in the DOS Output Window. A run counts as done
// only when the archiver exits with 0 and the archive is there: only then do the packed
// files leave the tag list and the archive may join it.
#pragma once

#include <string>
#include <vector>

// Where the next character of archiver output goes: 1-based screen column and row inside
// the DOS Output Window, carried from one run to the next.
extern unsigned curX, curY;

void PerformCompress();
// The "Compressers List": the chosen slot (0-4), also stored in bCmd; -1 after Esc;
// bCmd itself when the window cannot be opened.
int PromptForCompressCmd();

// One character of archiver output into the DOS Output Window: carriage return, line feed
// and backspace move; a tab moves to the next eighth column; other control characters are
// dropped; printable ones are written up to column 69, the rest of the line is cut. The
// text area scrolls once the row passes 17.
void myPutch(unsigned char ch);
// Scrolls the text area (rows 6-17, columns 10-70) up one row.
void delLine();

// Results of BuildArchiverArgs.
enum : int {
  kCmdOk = 0,
  kCmdNoPlaceholder,  // no "*" or no "~" after the program name
  kCmdNoProgram,      // nothing before the parameters
  kCmdNameTooLong,    // a program name of more than 12 characters
  kCmdTooManyWords,   // more than 10 words after the program name
};
inline constexpr size_t kMaxArchiverName = 12;
inline constexpr size_t kMaxArchiverWords = 10;

// The argument vector of a command: the program name (up to the first blank), then the
// words of the rest, where the first "*" of the rest becomes archive and its first "~"
// becomes listfile. Both are found in the command as typed, so neither name can be taken
// for a placeholder, and each lands inside its own word whatever it holds (blanks too).
// argv is left empty unless kCmdOk.
int BuildArchiverArgs(const char* aParams, const std::string& archive, const std::string& listfile,
                      std::vector<std::string>* argv);
// The message that tells the user why a command was refused.
const char* ArchiverCmdError(int code);

// The DOS path of the archive a run makes of the name as typed: canonical (drive and
// directory from the current ones where the name has none), with "." and the slot's
// extension added when the name's last component has no point. 0, or -1 with errno.
int ArchiveDosPath(const char* pArchFileName, const char* pExt, std::string* out);
