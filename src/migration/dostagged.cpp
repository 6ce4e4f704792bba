// The DOS tag list after a run has handled its files, and F7's deletion. Files are deleted
// only through the DOS layer, so a read-only file is refused as DOS refuses it and nothing
// outside a drive is ever reached.
#include "migration/dostagged.h"

#include <cerrno>
#include <cstring>

#include "dosfiles/dosstats.h"
#include "dosfiles/dostags.h"
#include "picklist/wpickstr.h"
#include "platform/dos/dos.h"
#include "shell/globals.h"
#include "shell/hotkeys.h"
#include "shell/prompts.h"
#include "shell/scope.h"
#include "shell/textwin/textwin.h"

namespace {

// AddDosFileToList's arguments for a path: the directory with its backslash, and the name
// behind one tag-column character. False when the path has no directory.
bool SplitForToggle(const char* path, char (&dir)[sizeof rDosFilesList::acPathFilename],
                    char (&line)[sizeof rDosFilesList::acPathFilename + 1]) {
  const char* slash = std::strrchr(path, '\\');
  size_t n = std::strlen(path);
  if (slash == nullptr || n >= sizeof dir) return false;
  size_t dirlen = static_cast<size_t>(slash - path) + 1;
  std::memcpy(dir, path, dirlen);
  dir[dirlen] = '\0';
  line[0] = ' ';
  std::memcpy(line + 1, slash + 1, n - dirlen + 1);
  return true;
}

int Toggle(const char* path) {
  char dir[sizeof rDosFilesList::acPathFilename];
  char line[sizeof rDosFilesList::acPathFilename + 1];
  if (!SplitForToggle(path, dir, line)) return kTagRefused;
  return AddDosFileToList(dir, line);
}

}  // namespace

void UntagDosFile(const char* pPathFilename) {
  if (DosFileInTagList(pPathFilename)) Toggle(pPathFilename);
}

int TagDosFile(const char* pPathFilename) {
  if (DosFileInTagList(pPathFilename)) return kTagDone;
  return Toggle(pPathFilename);
}

void QueueFileListRefresh() {
  if (winPickStr != 0 && whandle() == winPickStr) kbput(key::Refresh);
}

void DeleteDosTaggedFiles() {
  if (!fFilesTagged) {
    VerifyCR("No files tagged");
    return;
  }
  // Only F1 while the run waits: F2 or F7 again would free the entries being walked.
  chgonkey(HelpKey);
  ScopeExit keys([] { chgonkey(DosFileKeys); });
  AttentionBeep();
  if (VerifyYN(0, "Please verify.\nYou wish to delete all the tagged files?")) {
    for (rDosFilesList* e = pBeginDosFiles; e != nullptr;) {
      char path[sizeof e->acPathFilename];
      std::memcpy(path, e->acPathFilename, sizeof path);
      e = e->pNxtFilename;
      // An entry is never a path cut short, which would name another file.
      bool whole = std::memchr(path, '\0', sizeof path) != nullptr;
      if (whole) UntagDosFile(path);
      errno = whole ? 0 : ENAMETOOLONG;
      if (!whole || dos::remove(path) != 0) {
        DOS_errno = errno;
        ReportDOSError(whole ? path : nullptr);  // which file it was
        // After the last file there is nothing to go on with.
        if (e != nullptr && !VerifyYN(0, "Do you wish to continue deleting files?")) break;
      }
    }
    DisplayDOSStats();
  }
  QueueFileListRefresh();
}
