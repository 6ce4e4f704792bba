// Migration disks in the catalog's floppy drive: recognising one, clearing and preparing a
// new diskette, asking for a diskette by number, and skipping a tracking header. The byte
// layout is in layout.h. Operations that change the current DOS drive make the previous
// one current again before they return.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Disk key of the diskette taken to be in the drive ("" when none is known).
extern char acDiskKeyLoaded[8];

// 1 if the root of the catalog's floppy holds no file or directory (a label may be there).
char IsMigDiskBlank();
// The "This diskette contains data." menu: 1 when the user chose Delete.
char VerifyDeleteFloppy();
// The diskette's root in the file pick list; the choice is ignored.
void ViewDisk();
// Removes every file and directory on the floppy, deepest first: 1 when all are gone.
char MakeMigDiskBlank();
// Removes every file (not directories) of the current directory: 0, or -1 at the first
// removal that fails.
int DeleteAllFilesInCurDir();
// 1 when the current directory of the current drive is its root.
char InRootDir();
// Free bytes of drive iMigDrive (0 = A:), or -1 with errno when they cannot be had.
long GetMigDiskBytesFree(int iMigDrive);
// Creates the migration disk file of disk uDiskNum in the floppy's root, filling the
// diskette. 0, with rCatDisk.lDiskSize and rSpaceMap {30, size - 30} set; else (after the
// report) 5 create, 6 seek, 7 size, 8 reopen / key / length / close, 9 too small. A file
// made before a failure is removed again.
int CreateMigCatFile(unsigned uDiskNum);
// Adds the diskette in the drive to the current catalog as disk uNumOfDisks + 1: clears it
// if the user agrees, creates its file, records it. 1 when it has joined (rCatDisk,
// rSpaceMap and the rSpaceMap currency on it); 0 with nothing recorded.
char InitializeNewDisk();
// Disk iNum of the current catalog in the floppy drive: 1 at once when its file is already
// in the floppy's root (an empty drive raises no critical error here), else AskForDisk.
char PromptForDisk(int iNum);
// Asks for disk iNum until its file is in the floppy's root: 1, or 0 when the user gave up
// with Esc. For a caller that found the diskette in the drive wanting.
char AskForDisk(int iNum);
// 1 if the DOS path names an existing file or directory.
char FileExists(const char* pFilePath);
// Reads the tracking header of the extent at the file's position: its size H with the file
// left at the extent's end position field, and the name in acFName[13]. 0 when the header
// cannot be read whole or is not a header (an unterminated name or path).
int ReadMigFileDiskHeader(int iFHIn, char fFirstTime, char* acFName);

// The catalog's diskettes are numbered 1 .. 999: 1 when disk uNumOfDisks + 1 can be made,
// else 0 after saying so.
char CatalogHasRoomForDisk();
// "The catalog name" of catalog number acCatNum, read without moving any currency; "" when
// there is none.
std::string CatalogNameOf(const char* acCatNum);

// The copy buffer of the writer and the restore: 1 MB, else 32768 bytes and 1024 less on
// each failure; null when not even 1024 bytes can be had. size gets the buffer's length;
// kCopyHeadroom more bytes follow it, so that a chunk can go out in one write with an
// extent's head (tracking header and end position) before it and a trailer after it.
inline constexpr unsigned kCopyHeadroom = 160;
std::unique_ptr<uint8_t[]> NewCopyBuffer(unsigned* size);
// The bytes one transfer moves with a buffer of that length on a medium of medium_size
// bytes: the whole buffer on a medium larger than 32 MB, else at most 32768. The chunk
// size changes no stored or restored byte.
unsigned CopyChunk(int64_t medium_size, unsigned buffer);
