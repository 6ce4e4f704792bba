// Whether, and at what alignment, the host reads a file in a test's folder directly, past
// the page cache: a probe file is made there, asked and removed.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/hostio.h"

// The direct-read alignment of a file in dir (which ends with '/'); mem and offset are 0
// where the host reads none there directly.
inline hostio::DirectAlign direct_probe(const std::string& dir) {
  const std::string probe = dir + "direct.probe";
  int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  hostio::DirectAlign a;
  if (fd < 0 || hostio::direct_align(fd, &a) != 0) a = {};
  if (fd >= 0) ::close(fd);
  ::unlink(probe.c_str());
  return a;
}
