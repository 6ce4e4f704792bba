// Mapped files, behind the host I/O table (hostio.cpp only). A file handed to
// hostio::map_file is mapped shared into memory once; from then on its pread and pwrite
// calls copy to and from the mapping instead of entering the kernel, wherever that gives
// exactly what the system call would:
// - a read wholly inside the file's length as this process knows it;
// - a write wholly inside that length and outside every range of the file no byte was
//   ever written to (a hole): rewriting bytes that have blocks on the disk needs no new
//   space, so it cannot meet a full disk, which only the system call can report.
// Everything else (a write that grows the file or fills a hole, a read past the known end)
// is the system call, whose result then updates the length and the holes. The mapping
// shares the page cache with every other reader and writer of the file, so the file's
// bytes are at every moment those the system calls would have left, and fsync commits
// what was written either way. A bus error while copying (the file cut short behind our
// back, a failing disk) turns into EIO for that call and the file goes back to system
// calls; it never ends the process.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace hostio::mapped {

// Maps fd, which holds no mapping; false with errno when it cannot be (the calls then stay
// system calls).
bool map(int fd);
// Forgets fd's mapping, if any (close, and every call that changes the file some other way).
void forget(int fd);
bool is_mapped(int fd);

// Serves the call from the mapping when it can: true with *result set (n, or -1 with errno
// EIO after a bus error); false when the system call must be made.
bool read(int fd, void* buf, size_t n, off_t offset, ssize_t* result);
bool write(int fd, const void* buf, size_t n, off_t offset, ssize_t* result);
// After a system-call pwrite of fd that wrote r bytes at offset: the length and the holes.
void wrote(int fd, off_t offset, ssize_t r);

}  // namespace hostio::mapped
