// Whole-process CPU of the intro's window under Xvfb, start-up included, side
// by side with DOSBox running the DOS build of the same intro (a busy program:
// it polls the display status all the time): each is started on an Xvfb server
// of its own and killed 10 s later; its CPU time (user and system, all its
// threads, those that ended too) is what the kernel counted for it by then.
//
//   BM_WindowScrollCpu/PATH/SCREEN  the intro alone. PATH: 0 the default (the X
//       server's own copy, where Xvfb has no direct rendering), 1 the window's
//       surface, 2 SDL's software renderer, 3 SDL's OpenGL renderer on Mesa's
//       llvmpipe. SCREEN: 0 1280 x 1024 (a 640 x 480 window), 1 1920 x 1080
//       (a 1280 x 960 window).
//   BM_XrayViewCpu  the intro (default path, 640 x 480 window) with the x-ray
//       view off and on (Ctrl+F7 sent by xdotool once the window is up), each
//       alone on a server of its own, one after the other in the same run;
//       xray_over_plain is the second's CPU over the first's.
//   BM_SideBySideCpu  the intro (default path) and DOSBox at the same time, on
//       a 1280 x 1024 screen each, so that both meet the same load.
// Counters: cpu_s (seconds of CPU in the 10 s), xvfb_s (its X server's), and for
// the side by side run dosbox_s and dosbox_over_intro. Repeated three times.
//
//   build/host/intro_bench --benchmark_filter='WindowScroll|SideBySide'
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr auto Span = std::chrono::seconds(10);

// CPU time of a process's live threads, in s (for the X server, which lives on).
double ThreadsCpu(pid_t pid) {
  uint64_t total = 0;
  std::error_code ignored;
  for (const auto& task :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
    std::ifstream in(task.path() / "schedstat");
    uint64_t running = 0;
    if (in >> running) total += running;
  }
  return static_cast<double>(total) / 1e9;
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int keepFd,
            const std::string& cwd = "") {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int devNull = open("/dev/null", O_RDWR);
  dup2(devNull, 0);
  dup2(devNull, 1);
  dup2(devNull, 2);
  for (int fd = 3; fd < 256; ++fd)
    if (fd != keepFd) close(fd);
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
  for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// An Xvfb server of its own; empty display name if it did not start.
struct Server {
  pid_t Pid = -1;
  std::string Display;
  explicit Server(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) return;
    Pid = Spawn(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp"},
        {}, fds[1]);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) Display = ":" + number;
  }
  ~Server() { Stop(Pid); }
};

// A program started on its own server and killed after the span.
struct Measured {
  double Cpu = 0;   // the program's, s
  double Xvfb = 0;  // its server's over the same span, s
  bool Ran = false;
};

class Run {
 public:
  Run(const std::string& screen, std::vector<std::string> args, std::vector<std::string> env,
      std::string cwd = "")
      : server_(screen) {
    if (server_.Display.empty()) return;
    env.push_back("DISPLAY=" + server_.Display);
    xvfbStart_ = ThreadsCpu(server_.Pid);
    pid_ = Spawn(args, env, -1, cwd);
  }
  bool Started() const { return pid_ > 0; }
  // Runs `args` (xdotool) on this run's server, to its end.
  void Send(const std::vector<std::string>& args) {
    if (server_.Display.empty()) return;
    const pid_t pid = Spawn(args, {"DISPLAY=" + server_.Display}, -1);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
  Measured Finish() {
    Measured m;
    if (pid_ <= 0) return m;
    m.Ran = waitpid(pid_, nullptr, WNOHANG) == 0;  // still running after the span
    m.Xvfb = ThreadsCpu(server_.Pid) - xvfbStart_;
    kill(pid_, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4(pid_, &status, 0, &usage);
    m.Cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    pid_ = -1;
    return m;
  }
  ~Run() {
    if (pid_ > 0) Finish();
  }

 private:
  Server server_;
  pid_t pid_ = -1;
  double xvfbStart_ = 0;
};

fs::path Here() { return fs::read_symlink("/proc/self/exe").parent_path(); }

std::vector<std::string> IntroArgs() {
  return {(Here() / "silkscroll").string(), "--display=window"};
}

// DOSBox with its own settings (a fresh home), running the DOS build's
// INTRO.COM from a directory of its own.
struct DosBox {
  fs::path Dir;
  DosBox() {
    char name[] = "/tmp/intro-bench-XXXXXX";
    Dir = mkdtemp(name);
    fs::create_directories(Dir / "c");
    fs::create_directories(Dir / "home");
    std::error_code error;
    fs::copy_file(Here() / "dos" / "INTRO.COM", Dir / "c" / "INTRO.COM", error);
  }
  ~DosBox() {
    std::error_code ignored;
    fs::remove_all(Dir, ignored);
  }
  bool Ready() const { return fs::exists(Dir / "c" / "INTRO.COM"); }
  std::vector<std::string> Args() const {
    return {"dosbox", "-c", "mount c " + (Dir / "c").string(), "-c", "c:", "-c", "intro"};
  }
  std::vector<std::string> Env() const { return {"HOME=" + (Dir / "home").string()}; }
};

bool Have(const char* tool) {
  const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

void BM_WindowScrollCpu(benchmark::State& state) {
  const char* const Paths[] = {"", "surface", "software", "opengl"};
  const char* const Screens[] = {"1280x1024x24", "1920x1080x24"};
  if (!fs::exists(Here() / "silkscroll")) {
    state.SkipWithError("the intro binary is not beside this one");
    return;
  }
  if (!Have("Xvfb")) {
    state.SkipWithError("Xvfb is not installed (apt-get install xvfb)");
    return;
  }
  const char* path = Paths[state.range(0)];
  for (auto _ : state) {
    std::vector<std::string> env;
    if (*path != 0) env.push_back(std::string("SDL_RENDER_DRIVER=") + path);
    Run run(Screens[state.range(1)], IntroArgs(), env);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(Span);
    const Measured m = run.Finish();
    if (!m.Ran) {
      state.SkipWithError("the intro did not run for the 10 s");
      return;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["cpu_s"] = m.Cpu;
    state.counters["xvfb_s"] = m.Xvfb;
  }
  state.SetLabel(std::string(*path ? path : "default") + ", screen " + Screens[state.range(1)]);
}
BENCHMARK(BM_WindowScrollCpu)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The window's CPU over the span; with `view`, the x-ray view shown from a
// second in on.
Measured WindowCpu(bool view) {
  Run run("1280x1024x24", IntroArgs(), {});
  if (view) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    run.Send({"xdotool", "search", "--sync", "--name", "silkscroll", "windowfocus", "--sync"});
    run.Send({"xdotool", "key", "ctrl+F7"});
    std::this_thread::sleep_for(Span - std::chrono::seconds(1));
  } else {
    std::this_thread::sleep_for(Span);
  }
  return run.Finish();
}

void BM_XrayViewCpu(benchmark::State& state) {
  if (!fs::exists(Here() / "silkscroll") || !Have("Xvfb") || !Have("xdotool")) {
    state.SkipWithError("the intro beside this binary, Xvfb and xdotool are needed");
    return;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const Measured plain = WindowCpu(false);
    const Measured xray = WindowCpu(true);
    if (!plain.Ran || !xray.Ran) {
      state.SkipWithError("the intro did not run for the 10 s");
      return;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["plain_cpu_s"] = plain.Cpu;
    state.counters["xray_cpu_s"] = xray.Cpu;
    state.counters["plain_xvfb_s"] = plain.Xvfb;
    state.counters["xray_xvfb_s"] = xray.Xvfb;
    state.counters["xray_over_plain"] = xray.Cpu / plain.Cpu;
  }
}
BENCHMARK(BM_XrayViewCpu)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kSecond);

void BM_SideBySideCpu(benchmark::State& state) {
  DosBox dosbox;
  if (!fs::exists(Here() / "silkscroll") || !dosbox.Ready()) {
    state.SkipWithError("the intro and dos/INTRO.COM are not beside this binary");
    return;
  }
  if (!Have("Xvfb") || !Have("dosbox")) {
    state.SkipWithError("Xvfb or DOSBox is not installed (apt-get install xvfb dosbox)");
    return;
  }
  for (auto _ : state) {
    Run intro("1280x1024x24", IntroArgs(), {});
    Run box("1280x1024x24", dosbox.Args(), dosbox.Env(), dosbox.Dir.string());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(Span);
    const Measured ours = intro.Finish();
    const Measured theirs = box.Finish();
    if (!ours.Ran || !theirs.Ran) {
      state.SkipWithError("the intro or DOSBox did not run for the 10 s");
      return;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["cpu_s"] = ours.Cpu;
    state.counters["xvfb_s"] = ours.Xvfb;
    state.counters["dosbox_s"] = theirs.Cpu;
    state.counters["dosbox_xvfb_s"] = theirs.Xvfb;
    state.counters["dosbox_over_intro"] = theirs.Cpu / ours.Cpu;
  }
}
BENCHMARK(BM_SideBySideCpu)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
