// The one place the vector code's path is chosen: the renderer, the scaler and
// the recordings' colour conversion each have their loops twice, in plain
// vectors and compiled for AVX2, and ask here which to run: AVX2 where the
// processor has it, else the plain vectors. A test can force either, so that
// the plain path runs (and is compared) on an AVX2 machine too.
//
// Header only: the recordings' encoder module has its own copy of the choice.
#pragma once

#include <atomic>
#include <cstdint>

namespace render::simd {

enum class Path : uint8_t { Plain, Avx2 };

inline bool HasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;  // the page's WebAssembly: the plain vectors
#endif
}

namespace internal {
inline std::atomic<int>& Forced() {
  static std::atomic<int> forced{-1};  // -1: none
  return forced;
}
}  // namespace internal

// The path to run now.
inline Path Chosen() {
  const int forced = internal::Forced().load(std::memory_order_relaxed);
  if (forced >= 0) return static_cast<Path>(forced);
  return HasAvx2() ? Path::Avx2 : Path::Plain;
}

// While it lives, every choice takes `path` (AVX2 only where the processor has
// it: Forced() says whether it took).
class ForcePath {
 public:
  explicit ForcePath(Path path) : before_(internal::Forced().load()) {
    taken_ = path == Path::Plain || HasAvx2();
    if (taken_) internal::Forced().store(static_cast<int>(path));
  }
  ~ForcePath() { internal::Forced().store(before_); }
  ForcePath(const ForcePath&) = delete;
  ForcePath& operator=(const ForcePath&) = delete;
  bool Forced() const { return taken_; }

 private:
  int before_;
  bool taken_ = false;
};

}  // namespace render::simd
