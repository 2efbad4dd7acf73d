// Runs a program as a child process for a test, always within a time limit.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch.h"

#if defined(__SANITIZE_ADDRESS__)
#define INTRO_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INTRO_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define INTRO_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define INTRO_TEST_UNDER_TSAN 1
#endif
#endif

namespace test {

// The intro built beside the tests.
inline std::string IntroPath() { return std::string(INTRO_BINARY_DIR) + "/silkscroll"; }

inline std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Finished {
  int Code = -1;   // the exit code, or -1
  int Signal = 0;  // the signal that ended it, or 0
  bool TimedOut = false;
  std::string Out, Err;
};

// How a child starts, beyond its arguments and folder.
struct Launch {
  std::string Out;                 // standard output to this file (Child: one of its own)
  int OutFd = -1;                  // ... or to this descriptor of the test's (a pipe's end)
  std::string Err;                 // standard error to this file (Child: one of its own)
  int ErrFd = -1;                  // ... or to this descriptor of the test's
  bool NullInput = true;           // standard input from /dev/null (else the test's)
  int KeepFd = -1;                 // a descriptor of the test's it keeps beside 0, 1 and 2
  std::vector<std::string> Env;    // NAME=VALUE set in its environment
  std::vector<std::string> Unset;  // names taken out of its environment
  std::vector<int> Closed;         // standard descriptors it starts without (0, 1, 2)
  std::vector<int> Ignored;        // signals it starts with ignored
  long long FileSizeLimit = -1;    // RLIMIT_FSIZE, bytes (-1: none)
  // A bound on its memory, in MiB (0: none): its address space, or under
  // AddressSanitizer (whose shadow memory an address space limit would not
  // leave room for) its resident memory.
  long long MemoryLimitMiB = 0;
  bool AsOtherUser = false;  // runs as `User`:`Group` (the test must be root)
  uid_t User = 65534;
  gid_t Group = 65534;
};

inline Launch OutTo(const std::string& out) {
  Launch launch;
  launch.Out = out;
  return launch;
}

// Starts `args` (a program, found on PATH where it has no slash, and its
// arguments) in `cwd` (empty: the test's own), as `launch` says, with the
// default action of every signal, no core files, and nothing that outlives
// the test; returns its process id (-1: it could not be started). Standard
// output and error stay the test's where `launch` names neither a file nor a
// descriptor.
inline pid_t Spawn(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   const Launch& launch) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // nothing outlives the test
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
  if (launch.NullInput) dup2(open("/dev/null", O_RDONLY), 0);
  const auto redirect = [](int fd, const std::string& path, int to) {
    if (fd >= 0) {
      dup2(fd, to);
    } else if (!path.empty()) {
      dup2(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), to);
    }
  };
  redirect(launch.OutFd, launch.Out, 1);
  redirect(launch.ErrFd, launch.Err, 2);
  for (int fd = 3; fd < 256; ++fd)
    if (fd != launch.KeepFd) close(fd);
  for (int fd : launch.Closed) close(fd);
  // The default actions, whatever the test runner set.
  for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
  for (int s : launch.Ignored) signal(s, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const std::string& e : launch.Env) putenv(const_cast<char*>(e.c_str()));
  for (const std::string& name : launch.Unset) unsetenv(name.c_str());
  if (launch.FileSizeLimit >= 0) {
    const rlimit size{static_cast<rlim_t>(launch.FileSizeLimit),
                      static_cast<rlim_t>(launch.FileSizeLimit)};
    setrlimit(RLIMIT_FSIZE, &size);
  }
  if (launch.MemoryLimitMiB > 0) {
#ifdef INTRO_TEST_UNDER_ASAN
    const char* given = getenv("ASAN_OPTIONS");
    const std::string options = std::string(given ? given : "") + (given ? ":" : "") +
                                "hard_rss_limit_mb=" + std::to_string(launch.MemoryLimitMiB);
    setenv("ASAN_OPTIONS", options.c_str(), 1);
#elif defined(INTRO_TEST_UNDER_TSAN)
    // ThreadSanitizer maps its shadow beyond any such limit: the bound is the
    // plain and the AddressSanitizer builds' to check.
#else
    const rlim_t bytes = static_cast<rlim_t>(launch.MemoryLimitMiB) << 20;
    const rlimit memory{bytes, bytes};
    setrlimit(RLIMIT_AS, &memory);
#endif
  }
  if (launch.AsOtherUser &&
      (setgroups(0, nullptr) != 0 || setgid(launch.Group) != 0 || setuid(launch.User) != 0))
    _exit(126);
  execvp(argv[0], argv.data());
  _exit(127);
}

// A child that the test waits for (Wait), killed if it is still running when
// the test is done with it. Its standard output and error go to files of its
// own unless `launch` says otherwise.
class Child {
 public:
  // Starts `args` in `cwd` with standard input from /dev/null, standard output
  // to `out` (or a file of its own when empty) and standard error to a file.
  Child(const std::vector<std::string>& args, const std::filesystem::path& cwd,
        const std::string& out = "")
      : Child(args, cwd, OutTo(out)) {}
  Child(const std::vector<std::string>& args, const std::filesystem::path& cwd,
        const Launch& launch) {
    char dir[] = "/tmp/intro-child-XXXXXX";
    files_ = mkdtemp(dir);
    Launch own = launch;
    if (own.Out.empty()) own.Out = (files_ / "out").string();
    if (own.Err.empty()) own.Err = (files_ / "err").string();
    outPath_ = own.Out;
    errPath_ = own.Err;
    pid_ = Spawn(args, cwd, own);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(files_, ignored);
  }

  pid_t Pid() const { return pid_; }
  std::string Err() const { return ReadWhole(errPath_); }

  // Waits for the end, at most `patience`; a child still running then is killed.
  Finished Wait(std::chrono::seconds patience = std::chrono::seconds(60)) {
    Finished f;
    const auto until = std::chrono::steady_clock::now() + patience;
    int status = 0;
    for (;;) {
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) break;
      if (std::chrono::steady_clock::now() > until) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        f.TimedOut = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reaped_ = true;
    if (WIFEXITED(status)) f.Code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) f.Signal = WTERMSIG(status);
    if (std::filesystem::is_regular_file(outPath_)) f.Out = ReadWhole(outPath_);
    f.Err = Err();
    return f;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::filesystem::path files_;
  std::string outPath_, errPath_;
};

// Runs the intro with `args` in `cwd` to its end (at most a minute).
inline Finished RunIntro(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                         const std::string& out = "") {
  std::vector<std::string> all = {IntroPath()};
  all.insert(all.end(), args.begin(), args.end());
  Child child(all, cwd, out);
  return child.Wait();
}

// Runs `args` (a program and its arguments) in `cwd` to its end.
inline Finished Run(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                    const Launch& launch = {},
                    std::chrono::seconds patience = std::chrono::seconds(60)) {
  Child child(args, cwd, launch);
  return child.Wait(patience);
}

// Whether the tests run as root (some make files of another user's).
inline bool Root() { return geteuid() == 0; }

// Whether root's tests can run `program` as the other user of Launch: not where
// a folder on its path is closed to others (a checkout under /root, mode 0700).
inline bool OtherUserCanRun(const std::string& program, std::string& why) {
  Launch other;
  other.AsOtherUser = true;
  const Finished f = Run({program, "--version"}, "/", other);
  if (f.Code == 0) return true;
  why = "user " + std::to_string(other.User) + " cannot run " + program + " (exit code " +
        std::to_string(f.Code) + "): a folder on its path is closed to other users";
  return false;
}

inline int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Waits until `condition` holds, at most `patience`.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::seconds patience = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

}  // namespace test
