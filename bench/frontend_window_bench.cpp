// The whole intro process's CPU while its window scrolls, under Xvfb (where
// every renderer runs in software): the intro binary beside this one is run
// with --display=window; from 2 s in (the drift has started at frame 60) its CPU
// time, all threads, is taken over 10 s. Counters: cpu_percent (of one core)
// and, for information, xvfb_percent (the X server's).
//
// Arguments: the presentation path (0: the default, which is the window's own
// surface under Xvfb; 1: SDL's software renderer; 2: SDL's OpenGL renderer on
// Mesa's llvmpipe) and the screen (0: 1280 x 1024, a 640 x 480 window;
// 1: 1920 x 1080, a 1280 x 960 window).
//
//   build/host/intro_bench --benchmark_filter=WindowScroll
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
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

// CPU time of a process, all its threads, in ns.
uint64_t ProcessCpu(pid_t pid) {
  uint64_t total = 0;
  std::error_code ignored;
  for (const auto& task :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
    std::ifstream in(task.path() / "schedstat");
    uint64_t running = 0;
    if (in >> running) total += running;
  }
  return total;
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int keepFd) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int devNull = open("/dev/null", O_RDWR);
  dup2(devNull, 0);
  dup2(devNull, 1);
  dup2(devNull, 2);
  for (int fd = 3; fd < 256; ++fd)
    if (fd != keepFd) close(fd);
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

void BM_WindowScrollCpu(benchmark::State& state) {
  const char* const Paths[] = {"", "software", "opengl"};
  const char* const Screens[] = {"1280x1024x24", "1920x1080x24"};
  const fs::path intro = fs::read_symlink("/proc/self/exe").parent_path() / "intro";
  if (!fs::exists(intro)) {
    state.SkipWithError("the intro binary is not beside this one");
    return;
  }
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const pid_t xvfb = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                              Screens[state.range(1)], "-nolisten", "tcp"},
                             {}, fds[1]);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      Stop(xvfb);
      state.SkipWithError("Xvfb did not start (apt-get install xvfb)");
      return;
    }
    std::vector<std::string> env = {"DISPLAY=:" + number};
    if (*Paths[state.range(0)] != 0)
      env.push_back(std::string("SDL_RENDER_DRIVER=") + Paths[state.range(0)]);
    const pid_t run = Spawn({intro.string(), "--display=window", "--frames=1000"}, env, -1);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto start = std::chrono::steady_clock::now();
    const uint64_t cpu0 = ProcessCpu(run), xcpu0 = ProcessCpu(xvfb);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const uint64_t cpu1 = ProcessCpu(run), xcpu1 = ProcessCpu(xvfb);
    const double wall =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    int status = 0;
    waitpid(run, &status, 0);
    Stop(xvfb);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 3) {
      state.SkipWithError("the intro did not run its 1000 frames");
      return;
    }
    state.SetIterationTime(wall / 1e9);
    state.counters["cpu_percent"] = 100.0 * static_cast<double>(cpu1 - cpu0) / wall;
    state.counters["xvfb_percent"] = 100.0 * static_cast<double>(xcpu1 - xcpu0) / wall;
  }
  state.SetLabel(std::string(*Paths[state.range(0)] ? Paths[state.range(0)] : "default (surface)") +
                 ", screen " + Screens[state.range(1)]);
}
BENCHMARK(BM_WindowScrollCpu)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
