// Mapped files: see hostmap.h.
#include "platform/hostmap.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace hostio::mapped {
namespace {

// Address space set aside per file: the file may grow into it without a new mapping.
// A file that outgrows it goes back to system calls, so a larger file still works.
constexpr size_t kReserve = size_t{1} << 30;

struct Mapping {
  uint8_t* base = nullptr;
  off_t size = 0;                // the file's length as this process made it
  std::map<off_t, off_t> holes;  // start -> end of ranges never written
};

// By descriptor. Never destroyed: descriptors are still closed by other objects' destructors
// at exit, after this file's statics would be gone.
std::vector<std::unique_ptr<Mapping>>& g_maps = *new std::vector<std::unique_ptr<Mapping>>;

Mapping* find(int fd) {
  if (fd < 0 || static_cast<size_t>(fd) >= g_maps.size()) return nullptr;
  return g_maps[static_cast<size_t>(fd)].get();
}

// ---- The bus-error guard ----
// A copy runs with t_guard set; a SIGBUS inside it jumps back and the copy reports failure.
// The handler is installed with SA_NODEFER, so leaving it by a jump that restores no signal
// mask leaves SIGBUS unblocked. A SIGBUS outside a copy goes to the previous handler.
// volatile, with signal fences around the copy: the handler reads it at any instruction.
thread_local sigjmp_buf* volatile t_guard = nullptr;
struct sigaction g_previous;
bool g_installed = false;

void on_sigbus(int sig, siginfo_t* info, void* context) {
  if (t_guard != nullptr) siglongjmp(*t_guard, 1);
  // Not ours: give the signal back to whoever had it; the faulting access runs again.
  sigaction(SIGBUS, &g_previous, nullptr);
  if (!(g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_handler == SIG_IGN) signal(SIGBUS, SIG_DFL);
  g_installed = false;
  (void)sig;
  (void)info;
  (void)context;
}

bool install_guard() {
  if (g_installed) return true;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_sigbus;
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGBUS, &sa, &g_previous) != 0) return false;
  g_installed = true;
  return true;
}

// memcpy that reports a bus error instead of dying of it.
bool guarded_copy(void* dst, const void* src, size_t n) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) {
    t_guard = nullptr;
    return false;
  }
  t_guard = &jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(dst, src, n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_guard = nullptr;
  return true;
}

bool overlaps_hole(const Mapping& m, off_t from, off_t to) {
  auto it = m.holes.lower_bound(to);  // first hole starting at or after the end
  if (it == m.holes.begin()) return false;
  --it;  // the last hole starting before the end
  return it->second > from;
}

// Bytes [from, to) were written: no longer a hole.
void fill(Mapping& m, off_t from, off_t to) {
  auto it = m.holes.lower_bound(from);
  if (it != m.holes.begin()) {
    auto prev = std::prev(it);
    if (prev->second > from) it = prev;
  }
  while (it != m.holes.end() && it->first < to) {
    const off_t hs = it->first, he = it->second;
    it = m.holes.erase(it);
    if (hs < from) m.holes.emplace(hs, from);
    if (he > to) m.holes.emplace(to, he);
  }
}

// The holes of an existing file, as the file system reports them.
void scan_holes(int fd, Mapping& m) {
  off_t at = 0;
  while (at < m.size) {
    off_t hole = ::lseek(fd, at, SEEK_HOLE);
    if (hole < 0 || hole >= m.size) return;
    off_t data = ::lseek(fd, hole, SEEK_DATA);
    if (data < 0 || data > m.size) data = m.size;
    if (data <= hole) return;  // a file system that contradicts itself: no further holes known
    m.holes.emplace(hole, data);
    at = data;
  }
}

// fd's mapping when [offset, offset + n) lies wholly inside the known length, else null.
Mapping* inside(int fd, size_t n, off_t offset) {
  Mapping* m = find(fd);
  if (m == nullptr || offset < 0 || n > kReserve || offset > m->size - static_cast<off_t>(n)) return nullptr;
  return m;
}

// The copy of a served call: n, or after a bus error -1 with EIO and fd back on system calls.
ssize_t serve(int fd, void* dst, const void* src, size_t n) {
  if (guarded_copy(dst, src, n)) return static_cast<ssize_t>(n);
  forget(fd);
  errno = EIO;
  return -1;
}

}  // namespace

bool map(int fd) {
  struct ::stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kReserve) {
    errno = S_ISREG(st.st_mode) ? EFBIG : ENODEV;
    return false;
  }
  if (!install_guard()) return false;
  void* base = ::mmap(nullptr, kReserve, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) return false;
  auto m = std::make_unique<Mapping>();
  m->base = static_cast<uint8_t*>(base);
  m->size = st.st_size;
  scan_holes(fd, *m);
  if (static_cast<size_t>(fd) >= g_maps.size()) g_maps.resize(static_cast<size_t>(fd) + 1);
  g_maps[static_cast<size_t>(fd)] = std::move(m);
  return true;
}

void forget(int fd) {
  Mapping* m = find(fd);
  if (m == nullptr) return;
  ::munmap(m->base, kReserve);
  g_maps[static_cast<size_t>(fd)].reset();
}

bool is_mapped(int fd) { return find(fd) != nullptr; }

bool read(int fd, void* buf, size_t n, off_t offset, ssize_t* result) {
  Mapping* m = inside(fd, n, offset);
  if (m == nullptr) return false;
  *result = serve(fd, buf, m->base + offset, n);
  return true;
}

bool write(int fd, const void* buf, size_t n, off_t offset, ssize_t* result) {
  Mapping* m = inside(fd, n, offset);
  if (m == nullptr || overlaps_hole(*m, offset, offset + static_cast<off_t>(n))) return false;
  *result = serve(fd, m->base + offset, buf, n);
  return true;
}

void wrote(int fd, off_t offset, ssize_t r) {
  Mapping* m = find(fd);
  if (m == nullptr || r <= 0 || offset < 0) return;
  const off_t end = offset + r;
  if (offset > m->size) m->holes.emplace(m->size, offset);
  fill(*m, offset, end);
  if (end > m->size) m->size = end;
  if (static_cast<uint64_t>(m->size) > kReserve) forget(fd);
}

}  // namespace hostio::mapped
