// Runs a program as a child process for a test, always within a time limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace test {

// The intro built beside the tests.
inline std::string IntroPath() { return std::string(INTRO_BINARY_DIR) + "/intro"; }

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

class Child {
 public:
  // Starts `args` in `cwd` with standard input from /dev/null, standard output
  // to `out` (or a file of its own when empty) and standard error to a file.
  Child(const std::vector<std::string>& args, const std::filesystem::path& cwd,
        const std::string& out = "") {
    char dir[] = "/tmp/intro-child-XXXXXX";
    files_ = mkdtemp(dir);
    outPath_ = out.empty() ? (files_ / "out").string() : out;
    const std::string errPath = (files_ / "err").string();
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ != 0) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // nothing outlives the test
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    dup2(open("/dev/null", O_RDONLY), 0);
    dup2(open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    // The default actions, whatever the test runner set.
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(argv[0], argv.data());
    _exit(127);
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
  std::string Err() const { return ReadWhole(files_ / "err"); }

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
    f.Out = ReadWhole(outPath_);
    f.Err = Err();
    return f;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::filesystem::path files_;
  std::string outPath_;
};

// Runs the intro with `args` in `cwd` to its end (at most a minute).
inline Finished RunIntro(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                         const std::string& out = "") {
  std::vector<std::string> all = {IntroPath()};
  all.insert(all.end(), args.begin(), args.end());
  Child child(all, cwd, out);
  return child.Wait();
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
