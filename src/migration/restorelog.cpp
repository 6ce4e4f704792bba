// The record of restores in progress (see restorelog.h). It is replaced whole through
// hostio::replace_file, so a crash leaves the old record or the new one, never a mix; it
// is read without following a link and as no more than kMaxRestoreLog bytes.
#include "migration/restorelog.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/dos/dos.h"
#include "platform/hostio.h"
#include "shell/globals.h"
#include "shell/prompts.h"

namespace {

constexpr std::string_view kFirstLine = "kestrane restores 1";
constexpr const char* kLogName = "kestrane.rst";
// What fits a confirmation notice: the lines of a few leftovers and no line too wide.
constexpr size_t kShownLeftovers = 5;
constexpr size_t kShownWidth = 70;

RestoreLog g_log;
bool g_written = false;       // this restore has a record on the disk
bool g_told_failure = false;  // its failure to write one was shown

std::string log_path() { return std::string(acKestranePath) + kLogName; }

// A canonical DOS path, as the record holds them.
bool dos_path(std::string_view s) {
  std::string full;
  return !s.empty() && s.size() <= static_cast<size_t>(dos::kMaxPath) && dos::canonicalize(s, &full) == 0 &&
         full == s;
}

char write_log() {
  if (acKestranePath[0] == '\0') return 1;  // no home: nothing to record beside
  errno = 0;
  if (hostio::replace_file(log_path().c_str(), FormatRestoreLog(g_log)) == 0) {
    g_written = true;
    return 1;
  }
  int e = errno != 0 ? errno : EIO;
  if (!g_told_failure) {
    g_told_failure = true;
    DOS_errno = e;
    ReportDOSError();
    VerifyCR(("The record of this restore, " + log_path().substr(log_path().rfind('/') + 1) +
              ",\ncould not be written: should the restore be cut short,\nits leftovers will not be named.")
                 .c_str());
  }
  return 0;
}

void remove_log() {
  std::string path = log_path();
  if (hostio::unlink(path.c_str()) == 0) hostio::sync_parent_dir(path.c_str());
}

// A path cut from the left to fit a line of the notice.
std::string shown(const std::string& path) {
  return path.size() <= kShownWidth ? path : "..." + path.substr(path.size() - (kShownWidth - 3));
}

// Looks at the hard disk without raising the critical error: a drive that is not there
// now simply shows nothing.
int answer_ignore(int, int) { return dos::kIgnore; }

}  // namespace

char ParseRestoreLog(std::string_view text, RestoreLog* out) {
  *out = RestoreLog{};
  size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    if (first) {
      if (line != kFirstLine) return 0;
      first = false;
      continue;
    }
    if (line.size() < 3 || line[1] != ' ') return 0;
    std::string_view rest = line.substr(2);
    if (line[0] == 'F') {
      if (!dos_path(rest)) return 0;
      out->folders.emplace_back(rest);
    } else if (line[0] == 'B') {
      size_t blank = rest.find(' ');
      if (blank == std::string_view::npos) return 0;
      std::string_view backup = rest.substr(0, blank), target = rest.substr(blank + 1);
      if (!dos_path(backup) || !dos_path(target)) return 0;
      out->backups.emplace_back(backup, target);
    } else {
      return 0;
    }
  }
  return first ? 0 : 1;
}

std::string FormatRestoreLog(const RestoreLog& log) {
  std::string out(kFirstLine);
  out += '\n';
  for (const auto& f : log.folders) out += "F " + f + "\n";
  for (const auto& [backup, target] : log.backups) out += "B " + backup + " " + target + "\n";
  return out;
}

char RestoreLogFolder(const std::string& folder) {
  if (std::find(g_log.folders.begin(), g_log.folders.end(), folder) != g_log.folders.end()) return 1;
  g_log.folders.push_back(folder);
  return write_log();
}

char RestoreLogBackups(const std::vector<std::pair<std::string, std::string>>& backups) {
  if (backups.empty() && g_log.backups.empty()) return 1;
  g_log.backups = backups;
  return write_log();
}

void RestoreLogDone() {
  if (g_written && acKestranePath[0] != '\0') remove_log();
  g_log = RestoreLog{};
  g_written = false;
  g_told_failure = false;
}

std::vector<RestoreLeftover> FindRestoreLeftovers(bool* damaged) {
  *damaged = false;
  std::vector<RestoreLeftover> out;
  std::string text;
  errno = 0;
  if (acKestranePath[0] == '\0' || hostio::read_file(log_path().c_str(), kMaxRestoreLog, &text, false) != 0) {
    *damaged = errno != ENOENT && acKestranePath[0] != '\0';
    return out;
  }
  RestoreLog log;
  *damaged = !ParseRestoreLog(text, &log);
  dos::CriticalHandler previous = dos::set_critical_handler(answer_ignore);
  for (const std::string& folder : log.folders) {
    std::string pattern = folder + (folder.back() == '\\' ? "" : "\\") + kScratchPattern;
    dos::ffblk ff{};
    for (int r = dos::findfirst(pattern.c_str(), &ff, dos::FA_RDONLY | dos::FA_ARCH); r == 0; r = dos::findnext(&ff)) {
      std::string path = folder + (folder.back() == '\\' ? "" : "\\") + ff.ff_name;
      out.push_back({path, "an unfinished copy of a restore: it may go"});
    }
  }
  for (const auto& [backup, target] : log.backups) {
    dos::FileStat st{};
    if (dos::stat(backup.c_str(), &st) != 0) continue;
    bool target_there = dos::stat(target.c_str(), &st) == 0;
    out.push_back({backup, "the earlier " + target + (target_there ? "" : ": rename it back")});
  }
  dos::set_critical_handler(previous);
  errno = 0;
  return out;
}

void ReportRestoreLeftovers() {
  bool damaged = false;
  std::vector<RestoreLeftover> left = FindRestoreLeftovers(&damaged);
  std::string msg;
  if (!left.empty()) {
    msg = "A restore was cut short. It left on the hard disk:\n";
    for (size_t i = 0; i < left.size() && i < kShownLeftovers; ++i)
      msg += shown(left[i].path) + "\n" + shown("  " + left[i].what) + "\n";
    if (left.size() > kShownLeftovers) msg += "and " + std::to_string(left.size() - kShownLeftovers) + " more.\n";
  }
  if (damaged)
    msg += std::string("The record of interrupted restores ") + kLogName + " is damaged;\nwhat it named is not listed.";
  if (!msg.empty()) {
    if (msg.back() == '\n') msg.pop_back();
    AttentionBeep();
    VerifyCR(msg.c_str());
  }
  // Told once: the record goes, and with it the notice.
  if (acKestranePath[0] != '\0') {
    struct ::stat st{};
    if (hostio::lstat(log_path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) remove_log();
  }
  g_log = RestoreLog{};
  g_written = false;
}
