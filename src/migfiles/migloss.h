// Tagging a diskette's files for a restore (F7 on the migrated files screen): asks for the
// disk number (the highlighted file's starting diskette offered), shows what the diskette
// holds and what its loss would cost, and Enter tags those files.
#pragma once

void TagDiskFiles();
