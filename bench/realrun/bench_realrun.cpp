// The real program, as a user waits for it: the built kestrane started under tmux (80x25)
// on a home with one large simulated medium in A:, a catalog made through its menus, the
// files tagged with Space, F3, and the time from the Enter on the first disk prompt to the
// completion notice; then every file restored with F3 -> Original, timed from the Enter
// on the restore plan (the medium is in the drive: no disk prompt) to its notice. Beside it,
// in the same run and on the same disk, the shell doing the same work:
//  (a) 200 MB mixed (4 x 40 MB and about 800 small files), delete N: cp -r + sync and
//      tar -cf + sync to migrate, cp -r + sync and tar -xf + sync to bring back, into a
//      new folder and, as the program does, into the folders the originals were just
//      deleted from ("in place");
//  (b) 1,000 x 4 KB, delete Y: cp + sync + rm of the originals, and cp -r + sync back;
// each with read-after-write off and on. Ratios are peer time / Kestrane time (1.0: as fast
// as the shell), min and median of three trials. Every restored file is compared with its
// original. Also: start-up to the main screen and resident memory with 100,000 files.
// usage: bench_realrun [trials [a|b|startup]]: by default three trials of everything
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_files.h"
#include "catalog/schema.h"
#include "engine/dbtalk.h"
#include "shell/config.h"

namespace fs = std::filesystem;

namespace {

const std::string kBuild = KESTRANE_BUILD_DIR;
std::string g_scratch;

using Clock = std::chrono::steady_clock;

// The tmux servers running now (by process id), ended by give_up too: a failed run leaves
// no program behind.
std::vector<pid_t> g_servers;

[[noreturn]] void give_up(const std::string& why, const std::string& screen) {
  std::fprintf(stderr, "bench_realrun: %s\n%s\n", why.c_str(), screen.c_str());
  for (pid_t server : g_servers) kill(server, SIGTERM);
  std::exit(1);
}

void sh(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) give_up("failed: " + cmd, "");
}

double timed_sh(const std::string& cmd) {
  sh("sync");  // what came before is not the peer's to write
  auto t = Clock::now();
  sh(cmd);
  return seconds_since(t);
}

// A program under a tmux server of its own at 80x25, talked to through one control-mode
// client: a key or a look at the pane costs a line on a pipe, not a tmux process, so a
// thousand keys take a moment and the end of a run is seen within a few milliseconds.
// Now and then (a few runs in a hundred here) the client stops answering: after 10 s
// without a reply it is replaced by a new one, and a look at the pane is asked again (a
// key is not sent twice: the callers send again what did not show).
class Pane {
 public:
  Pane(const std::string& name, const std::string& command)
      : socket_("kestrane-bench-" + name + "-" + std::to_string(getpid())) {
    sh(tmux() + " -f /dev/null new-session -d -s main -x 80 -y 25 \"" + command + "\" && " + tmux() +
       " set-option -g window-size manual >/dev/null");
    attach();
    server_ = static_cast<pid_t>(std::atol(query("#{pid}").c_str()));
    if (server_ > 0) g_servers.push_back(server_);
  }
  ~Pane() {
    detach();
    sh(tmux() + " kill-server >/dev/null 2>&1 || true");
    std::erase(g_servers, server_);
  }
  std::string capture() { return command_("capture-pane -p -t main", true); }
  // tmux key names ("F3", "Escape"), or text with -l.
  void send(const std::string& keys) { command_("send-keys -t main " + keys, false); }
  std::string query(const std::string& format) {
    std::string v = command_("display-message -p -t main '" + format + "'", true);
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  }

 private:
  std::string tmux() const { return "LC_ALL=C.UTF-8 tmux -u -L " + socket_; }

  void attach() {
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) give_up("no pipes", "");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to[0], 0);
      dup2(from[1], 1);
      close(to[0]);
      close(to[1]);
      close(from[0]);
      close(from[1]);
      execl("/bin/sh", "sh", "-c", (tmux() + " -C attach -t main 2>/dev/null").c_str(), nullptr);
      _exit(127);
    }
    close(to[0]);
    close(from[1]);
    in_ = to[1];
    out_ = from[0];
    pending_.clear();
    std::string body;
    if (!block(&body)) give_up("tmux never took the control client", body);  // the attach itself
    for (const char* c : {"refresh-client -f no-output", "refresh-client -C 80x25"}) {
      if (!put(c) || !block(&body)) give_up(std::string("tmux never answered ") + c, body);
    }
  }
  void detach() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    in_ = out_ = -1;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  bool put(const std::string& c) {
    std::string line = c + "\n";
    size_t done = 0;
    while (done < line.size()) {
      ssize_t n = ::write(in_, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  std::string command_(const std::string& c, bool ask_again) {
    std::string body;
    for (int attempt = 0; attempt < 4; ++attempt) {
      if (put(c) && block(&body)) return body;
      std::fprintf(stderr, "bench_realrun: tmux gave no reply to \"%s\" in 10 s; attaching again\n", c.c_str());
      detach();
      attach();
      if (!ask_again) return body;  // a key: sent once; what it should show is looked for by the caller
    }
    give_up("tmux gave no reply to " + c, body);
  }
  // The next line from the client, waiting up to the deadline: false when none came.
  bool line(std::string* out, Clock::time_point deadline) {
    for (;;) {
      size_t nl = pending_.find('\n');
      if (nl != std::string::npos) {
        *out = pending_.substr(0, nl + 1);
        pending_.erase(0, nl + 1);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      char buf[8192];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) give_up("tmux went away", pending_);
      pending_.append(buf, static_cast<size_t>(n));
    }
  }
  // The reply of one command: the lines between %begin and %end (or %error), within 10 s.
  bool block(std::string* body) {
    body->clear();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    bool inside = false;
    std::string l;
    while (line(&l, deadline)) {
      if (!inside) {
        inside = l.compare(0, 6, "%begin") == 0;
        continue;
      }
      if (l.compare(0, 4, "%end") == 0 || l.compare(0, 6, "%error") == 0) return true;
      *body += l;
    }
    return false;
  }
  std::string socket_;
  pid_t pid_ = -1;
  pid_t server_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;  // read from the client, not yet taken as lines
};

// Polls the pane until it shows text (up to limit_s seconds).
std::string await(Pane& k, const std::string& text, double limit_s = 60) {
  auto t = Clock::now();
  std::string screen;
  for (;;) {
    screen = k.capture();
    if (screen.find(text) != std::string::npos) return screen;
    if (seconds_since(t) > limit_s) give_up("never shown: " + text, screen);
    usleep(2000);
  }
}

// Polls the pane until it no longer shows text.
void await_gone(Pane& k, const std::string& text) {
  auto t = Clock::now();
  while (k.capture().find(text) != std::string::npos)
    if (seconds_since(t) > 20) give_up("still shown: " + text, k.capture());
}

// Sends keys until the pane shows text: screens drop keys typed while they draw.
void press_until(Pane& k, const std::string& keys, const std::string& text) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    k.send(keys);
    auto t = Clock::now();
    while (seconds_since(t) < 0.5)
      if (k.capture().find(text) != std::string::npos) return;
  }
  give_up(keys + " never showed " + text, k.capture());
}

long tagged_count(const std::string& screen) {
  size_t at = screen.find("Files tagged:");
  return at == std::string::npos ? -1 : std::atol(screen.c_str() + at + 13);
}

// Space tags the line and moves down, and a dropped Space leaves the bar where it was:
// the tagged files are always the first ones, so sending what is missing never overshoots.
void tag_all(Pane& k, long n) {
  for (int round = 0; round < 200; ++round) {
    long have = -1, last = -2;
    for (int i = 0; i < 50 && have != last; ++i) {  // until the count stands
      last = have;
      usleep(20000);
      have = tagged_count(k.capture());
    }
    if (have == n) return;
    if (have < 0 || have > n) give_up("tag count " + std::to_string(have), k.capture());
    for (long i = have; i < n; ++i) {
      k.send("Space");
      if (round > 0) usleep(static_cast<useconds_t>(std::min(round, 20) * 500));  // a slow program drops keys
    }
  }
  give_up("could not tag every file", k.capture());
}

struct File {
  std::string name;
  long size;
  unsigned long crc;
};

std::vector<File> list_set(const std::string& dir) {
  std::vector<File> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string name = e.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    files.push_back({name, static_cast<long>(data.size()),
                     crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()))});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.name < b.name; });
  return files;
}

struct Set {
  const char* label;
  bool mixed;
  char del;  // the delete answer of the run
};

// The file list shows 500 entries at most: the set lies in folders of this many files.
constexpr size_t kPerFolder = 400;

// A home: C: and A: with the medium BIG inserted, the settings written (no descriptions,
// the run's delete answer, read-after-write as asked), the set in C:\SET1, C:\SET2...
std::string make_home(const Set& set, bool raw, int trial) {
  std::string home = g_scratch + "/home-" + std::to_string(trial) + "/";
  fs::remove_all(home);
  fs::create_directories(home + "C");
  std::ofstream(home + "kestrane.drv") << "C: C\nA: A floppy\n";
  fs::copy_file(kBuild + "/kestrane.dbd", home + "kestrane.dbd");
  fs::copy_file(kBuild + "/KESTRANE.HLP", home + "KESTRANE.HLP");
  SetConfigDefaults();
  fReadAfterWrite = raw ? 1 : 0;
  std::strcpy(sGDesc, "N");
  sGDelete[0] = set.del;
  std::vector<uint8_t> cfg = EncodeConfig();
  std::ofstream(home + "kestrane.cfg", std::ios::binary).write(reinterpret_cast<const char*>(cfg.data()),
                                                                  static_cast<std::streamsize>(cfg.size()));
  const std::string floppy = "KESTRANE_HOME=" + home + " " + kBuild + "/floppy ";
  sh(floppy + "new BIG --size 1.9G >/dev/null && " + floppy + "insert BIG A: >/dev/null");
  const std::string staging = home + "staging";
  fs::create_directories(staging);
  if (set.mixed) {
    long total = 0;
    write_mixed_set(staging, 1000u + static_cast<unsigned>(trial), 40L << 20, &total);
  } else {
    std::mt19937_64 rng(7u + static_cast<unsigned>(trial));
    for (int i = 0; i < 1000; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "F%05d.DAT", i);
      write_random(staging + "/" + name, 4096, rng);
    }
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(staging)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i < names.size(); ++i) {
    std::string dir = home + "C/set" + std::to_string(i / kPerFolder + 1);
    fs::create_directories(dir);
    fs::rename(staging + "/" + names[i], dir + "/" + names[i]);
  }
  fs::remove(staging);
  return home;
}

// The set's folders in order.
std::vector<std::string> set_folders(const std::string& home) {
  std::vector<std::string> dirs;
  for (int i = 1; fs::exists(home + "C/set" + std::to_string(i)); ++i) dirs.push_back(home + "C/set" + std::to_string(i));
  return dirs;
}

std::vector<File> list_all(const std::string& home) {
  std::vector<File> all;
  for (const std::string& d : set_folders(home)) {
    std::vector<File> f = list_set(d);
    all.insert(all.end(), f.begin(), f.end());
  }
  return all;
}

// $REALRUN_WRAP goes in front of the program ("strace -c -f -o FILE", "perf record -o FILE").
std::unique_ptr<Pane> start(const std::string& home, const std::string& name) {
  const char* wrap = std::getenv("REALRUN_WRAP");
  return std::make_unique<Pane>(name, "sh -c 'KESTRANE_HOME=" + home + " TERM=tmux-256color " +
                                          std::string(wrap != nullptr ? wrap : "") + " " + kBuild +
                                          "/kestrane; echo EXIT=\\$?; sleep 30'");
}

struct Times {
  double migrate, restore;
  double restore_in_place = 0;  // the peers: back into the emptied folders the set came from
};

// $REALRUN_TRACE=PREFIX: the timed part of each run is traced by `strace -c -w -f`,
// attached to the program just before the Enter and stopped at the completion notice;
// the summaries go to PREFIX.migrate and PREFIX.restore ($REALRUN_TRACE_ALL: every call).
// $REALRUN_PERF=PREFIX: the same with `perf record -g` (with $REALRUN_PERF_TRACE, `perf trace -s`;
// with $REALRUN_PERF_STAT, `perf stat`; with $REALRUN_PERF_WAITS, every switch off the processor).
struct Trace {
  pid_t tracer = -1;
  Trace(Pane& k, const char* what) {
    const char* prefix = std::getenv("REALRUN_TRACE");
    const char* perf = std::getenv("REALRUN_PERF");
    if (prefix == nullptr && perf == nullptr) return;
    std::string shell = k.query("#{pane_pid}"), program;
    std::ifstream("/proc/" + shell + "/task/" + shell + "/children") >> program;
    std::string out = std::string(prefix != nullptr ? prefix : perf) + "." + what;
    tracer = fork();
    if (tracer == 0 && perf != nullptr && std::getenv("REALRUN_PERF_TRACE") != nullptr)  // system calls, timed
      execlp("perf", "perf", "trace", "-s", "-o", out.c_str(), "-p", program.c_str(), nullptr);
    if (tracer == 0 && perf != nullptr && std::getenv("REALRUN_PERF_STAT") != nullptr)  // time on the processor
      execlp("perf", "perf", "stat", "-o", out.c_str(), "-p", program.c_str(), nullptr);
    if (tracer == 0 && perf != nullptr && std::getenv("REALRUN_PERF_WAITS") != nullptr)  // where it waits
      execlp("perf", "perf", "record", "-q", "-g", "-e", "sched:sched_switch", "-o", out.c_str(), "-p",
             program.c_str(), nullptr);
    if (tracer == 0 && perf != nullptr)
      execlp("perf", "perf", "record", "-q", "-g", "-o", out.c_str(), "-p", program.c_str(), nullptr);
    if (tracer == 0) {
      if (std::getenv("REALRUN_TRACE_ALL") != nullptr)  // every call, not the summary
        execlp("strace", "strace", "-f", "-ttt", "-T", "-o", out.c_str(), "-p", program.c_str(), nullptr);
      else
        execlp("strace", "strace", "-c", "-w", "-f", "-o", out.c_str(), "-p", program.c_str(), nullptr);
      _exit(127);
    }
    usleep(500000);  // attached
  }
  ~Trace() {
    if (tracer < 0) return;
    kill(tracer, SIGINT);
    waitpid(tracer, nullptr, 0);
  }
};

// One trial of the program: migrate the set, take the originals away (delete N) and
// restore everything to where it came from.
Times program_trial(const Set& set, bool raw, int trial) {
  std::string home = make_home(set, raw, trial);
  std::vector<File> want = list_all(home);
  auto k = start(home, "realrun");
  await(*k, "Catalogs                Migrated Files");
  k->send("c");
  press_until(*k, "a", "Create Catalog");
  k->send("-l Bench");
  k->send("Enter");
  k->send("-l 'Bench set'");
  k->send("Enter");
  k->send("Enter");
  await(*k, "Catalog: Bench");
  k->send("d");
  press_until(*k, "s", "Please enter valid harddrive id");
  press_until(*k, "Enter", "SET1");
  long tagged = 0;
  std::vector<std::string> dirs = set_folders(home);
  for (size_t i = 0; i < dirs.size(); ++i) {
    std::vector<File> files = list_set(dirs[i]);
    std::string name = "SET" + std::to_string(i + 1);
    // Typed once: a letter typed again would join the match text.
    k->send("-l " + name);
    for (auto t = Clock::now(); ; ) {
      std::string screen = k->capture();
      if (screen.find("Match:" + name) != std::string::npos || screen.find("Match: " + name) != std::string::npos)
        break;
      if (seconds_since(t) > 20) give_up("the match never showed " + name, screen);
    }
    std::string first = files.front().name;
    for (char& c : first) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    press_until(*k, "Enter", first);
    tagged += static_cast<long>(files.size());
    tag_all(*k, tagged);
    k->send("Escape");
    await_gone(*k, "C:\\" + name + "\\");
  }
  press_until(*k, "F3", "Pre-Migration Options");
  press_until(*k, "Enter", "The new disk number is: 1");
  sh("sync");
  Times times{};
  {
    Trace trace(*k, "migrate");
    auto t = Clock::now();
    k->send("Enter");
    await(*k, "File migration complete", 600);
    times.migrate = seconds_since(t);
  }
  press_until(*k, "Escape", "Catalogs                Migrated Files");
  // Restored files go back to empty folders, as the peers' copies do.
  for (const std::string& d : dirs)
    for (const auto& e : fs::directory_iterator(d)) {
      if (set.del == 'Y') give_up("an original is left: " + e.path().string(), k->capture());
      fs::remove(e.path());
    }
  k->send("m");
  press_until(*k, "v", "FILE STATISTICS");
  tag_all(*k, static_cast<long>(want.size()));
  press_until(*k, "F3", "Specify target directory");
  k->send("o");
  await(*k, "Enter to restore");  // the restore plan: the diskettes it will ask for
  sh("sync");
  {
    // The medium is in the drive, so the Enter on the plan starts the run; a disk prompt,
    // should one come, is answered at once.
    Trace trace(*k, "restore");
    auto t = Clock::now();
    k->send("Enter");
    for (bool answered = false;;) {
      std::string screen = k->capture();
      if (screen.find("File restoration complete") != std::string::npos) break;
      if (!answered && screen.find("archive disk #1") != std::string::npos) {
        k->send("Enter");
        answered = true;
      }
      if (seconds_since(t) > 600) give_up("the restore never completed", screen);
    }
    times.restore = seconds_since(t);
  }
  press_until(*k, "Escape", "Catalogs                Migrated Files");
  press_until(*k, "Escape", "Do you wish to exit?");
  k->send("y");
  std::string screen = await(*k, "EXIT=");
  if (screen.find("EXIT=0") == std::string::npos) give_up("the program did not end well", screen);
  k.reset();
  std::vector<File> got = list_all(home);
  if (got.size() != want.size()) give_up("restored " + std::to_string(got.size()) + " files", "");
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i].name != want[i].name || got[i].size != want[i].size || got[i].crc != want[i].crc)
      give_up(want[i].name + " came back different", "");
  fs::remove_all(home);
  return times;
}

// The peers on a copy of the same set, in a home of their own.
Times peer_trial(const Set& set, int trial, bool tar) {
  std::string home = make_home(set, false, 100 + trial);
  const std::string src = home + "C", dst = home + "copy", back = home + "back";
  Times t{};
  // The program restores into the folders its originals were just deleted from (the file
  // system then allocates around the freed inodes); the peers do both: into a new folder,
  // and back into the emptied folders.
  if (!tar) {
    std::string rm = set.del == 'Y' ? " && rm " + src + "/set*/*" : "";
    t.migrate = timed_sh("cp -r " + src + " " + dst + " && sync" + rm);
    t.restore = timed_sh("cp -r " + dst + " " + back + " && sync");
    sh("rm -f " + src + "/set*/* && sync");
    t.restore_in_place = timed_sh("cp -r " + dst + "/. " + src + " && sync");
  } else {
    t.migrate = timed_sh("tar -cf " + dst + ".tar -C " + src + " . && sync");
    sh("mkdir " + back);
    t.restore = timed_sh("tar -xf " + dst + ".tar -C " + back + " && sync");
    sh("rm -f " + src + "/set*/* && sync");
    t.restore_in_place = timed_sh("tar -xf " + dst + ".tar -C " + src + " && sync");
  }
  fs::remove_all(home);
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void report(const char* what, const std::vector<double>& kestrane, const std::vector<double>& peer,
            const char* peer_name) {
  std::vector<double> ratios;
  for (size_t i = 0; i < kestrane.size(); ++i) ratios.push_back(peer[i] / kestrane[i]);
  std::printf("  %-8s kestrane %7.3f s   %-22s %7.3f s   ratio min %.3f median %.3f\n", what,
              median(kestrane), peer_name, median(peer), *std::min_element(ratios.begin(), ratios.end()),
              median(ratios));
}

// Starts argv on an 80x25 pseudo-terminal of our own and returns the seconds until its
// output holds "Kb free" (the main screen's corner); *rss_kb gets the resident memory then.
// The program is ended by its process id.
double pty_start(const std::vector<std::string>& argv, long* rss_kb) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  auto t = Clock::now();
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  std::string seen;
  double took = -1;
  char buf[65536];
  while (took < 0) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) give_up("no main screen", seen);
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) give_up("no main screen", seen);
    seen.append(buf, static_cast<size_t>(n));
    if (seen.find("Kb free") != std::string::npos) took = seconds_since(t);
  }
  if (rss_kb != nullptr) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string l; std::getline(status, l);)
      if (l.rfind("VmRSS:", 0) == 0) *rss_kb = std::atol(l.c_str() + 6);
  }
  kill(pid, SIGTERM);
  while (::read(master, buf, sizeof buf) > 0) {
  }
  waitpid(pid, nullptr, 0);
  close(master);
  return took;
}

// Start-up to the main screen and the resident memory there, with a catalog of n files in
// the home; beside it a shell that prints a line on the same kind of terminal.
void startup_figures(int n) {
  std::string home = g_scratch + "/big-catalog/";
  fs::create_directories(home);
  fs::copy_file(kBuild + "/kestrane.dbd", home + "kestrane.dbd", fs::copy_options::overwrite_existing);
  fs::copy_file(kBuild + "/KESTRANE.HLP", home + "KESTRANE.HLP", fs::copy_options::overwrite_existing);
  std::ofstream(home + "kestrane.drv") << "C: C\nA: A floppy\n";
  fs::create_directories(home + "C");
  SetConfigDefaults();
  std::vector<uint8_t> cfg = EncodeConfig();
  std::ofstream(home + "kestrane.cfg", std::ios::binary).write(reinterpret_cast<const char*>(cfg.data()),
                                                                  static_cast<std::streamsize>(cfg.size()));
  if (DbOpen(home.c_str(), "kestrane.dbd") != 0) give_up("the big catalog", "");
  rCatalogType c{};
  std::snprintf(c.acCatName, sizeof c.acCatName, "Bench");
  std::snprintf(c.acCatNum, sizeof c.acCatNum, "001");
  c.uNumOfFiles = 65535;
  c.cMigFloppyId = 'A';
  if (DbRecordAdd("rCatalog", &c) != 0) give_up("the big catalog", "");
  for (int i = n; i >= 1; --i) {
    rCatFileType f{};
    std::snprintf(f.acFileName, sizeof f.acFileName, "F%07d.DAT", i);
    std::snprintf(f.acOrgPath, sizeof f.acOrgPath, "C:\\BENCH\\");
    f.lFileSize = 4096;
    if (DbRecordAdd("rCatFile", &f) != 0 || DbSetAdd("rCatalog", "rCatFile") != 0) give_up("the big catalog", "");
  }
  DbClose();
  std::vector<double> up, peer;
  std::vector<long> rss;
  for (int trial = 0; trial < 5; ++trial) {
    long kb = -1;
    up.push_back(pty_start({"env", "KESTRANE_HOME=" + home, "TERM=xterm-256color", kBuild + "/kestrane"}, &kb));
    rss.push_back(kb);
    peer.push_back(pty_start({"sh", "-c", "printf 'Kb free'; sleep 1"}, nullptr));
  }
  double kestrane = median(up), floor = median(peer);
  uintmax_t db = 0;
  for (const auto& e : fs::directory_iterator(home))
    if (e.is_regular_file() && e.path().extension() != ".dbd" && e.path().extension() != ".HLP") db += e.file_size();
  std::printf("start-up, %d-file catalog (%.1f MB of database): to the main screen on a pseudo-terminal "
              "%.1f ms (a shell printing a line: %.1f ms); resident memory there %ld KB\n",
              n, static_cast<double>(db) / 1e6, kestrane * 1000, floor * 1000,
              *std::max_element(rss.begin(), rss.end()));
  fs::remove_all(home);
}

}  // namespace

int main(int argc, char** argv) {
  int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
    std::printf("bench_realrun: tmux is not installed\n");
    return 0;
  }
  g_scratch = kBuild + "/realrun-scratch";
  fs::remove_all(g_scratch);
  fs::create_directories(g_scratch);
  const Set sets[] = {{"(a) 200 MB mixed, delete N", true, 'N'}, {"(b) 1,000 x 4 KB, delete Y", false, 'Y'}};
  const std::string only = argc > 2 ? argv[2] : "";
  for (const Set& set : sets) {
    if (only == "startup" || (only == "b" && set.mixed) || (only == "a" && !set.mixed)) continue;
    // Each trial runs the peers and the program one after the other, so that each ratio
    // compares runs made under the same load of the machine.
    std::vector<double> cp_m, cp_r, tar_m, tar_r, cp_ri, tar_ri;
    std::vector<double> km[2], kr[2];
    for (int i = 0; i < trials; ++i) {
      Times c = peer_trial(set, i, false), t = peer_trial(set, i, true);
      cp_m.push_back(c.migrate);
      cp_r.push_back(c.restore);
      cp_ri.push_back(c.restore_in_place);
      tar_ri.push_back(t.restore_in_place);
      tar_m.push_back(t.migrate);
      tar_r.push_back(t.restore);
      for (bool raw : {false, true}) {
        // $REALRUN_RAW=off or on runs only that setting (for a profile of one run).
        if (const char* only_raw = std::getenv("REALRUN_RAW"); only_raw != nullptr && (std::strcmp(only_raw, "on") == 0) != raw)
          continue;
        Times k = program_trial(set, raw, i);
        km[raw].push_back(k.migrate);
        kr[raw].push_back(k.restore);
      }
    }
    for (bool raw : {false, true}) {
      if (km[raw].empty()) continue;
      std::printf("%s, read-after-write %s (%d trials)\n", set.label, raw ? "on" : "off", trials);
      report("migrate", km[raw], cp_m, set.del == 'Y' ? "cp + sync + rm" : "cp -r + sync");
      report("migrate", km[raw], tar_m, "tar -cf + sync");
      report("restore", kr[raw], cp_r, "cp -r back + sync");
      report("restore", kr[raw], cp_ri, "cp -r back in place + sync");
      report("restore", kr[raw], tar_r, "tar -xf + sync");
      report("restore", kr[raw], tar_ri, "tar -xf in place + sync");
      std::fflush(stdout);
    }
  }
  startup_figures(100000);
  fs::remove_all(g_scratch);
  return 0;
}
