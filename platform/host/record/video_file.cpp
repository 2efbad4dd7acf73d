// The program's half of video_file.h: the formats by name here, the encoding in
// the module (video_module.h), loaded at the first use from beside the
// executable, or from where the package installs it.
#include "platform/host/record/video_file.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/record/video_module.h"

#ifndef INTRO_VIDEO_MODULE_DIR
#error \
    "INTRO_VIDEO_MODULE_DIR (where the package installs the module, from bin/) is set by the build"
#endif

namespace record {

namespace {

// The module's table, or null with the reason (found once, for the process).
const VideoModule* Module(std::string& error) {
  // These statics keep the one outcome, failure included: a later call gets the same table or the
  // same reason, and the search is not run again.
  static std::once_flag once;
  static const VideoModule* module = nullptr;
  static std::string why;
  std::call_once(once, [] {
    std::error_code ignored;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
    // Tried in order, so a module beside the executable wins over the installed one.
    const std::vector<std::filesystem::path> places = {
        self.parent_path() / VideoModuleFile,
        self.parent_path() / INTRO_VIDEO_MODULE_DIR / VideoModuleFile};
    std::string tried;
    for (const std::filesystem::path& place : places) {
      // Only an unreadable place moves the search on. A module that can be read but does not load,
      // or has the wrong version, ends it with its own reason.
      if (access(place.c_str(), R_OK) != 0) {
        tried += (tried.empty() ? "" : ", ") + place.lexically_normal().string();
        continue;
      }
      // RTLD_NOW resolves the functions the module needs here, so a missing one is reported as a
      // load error and not met in the middle of a recording.
      void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        why = std::string("the video encoder module does not load: ") + dlerror();
        return;
      }
      using Get = const VideoModule* (*)();
      const auto get = reinterpret_cast<Get>(dlsym(handle, VideoModuleSymbol));
      const VideoModule* table = get ? get() : nullptr;
      // TableVersion is the table's first member, so it is read before relying on the layout of
      // the rest.
      if (!table || table->TableVersion != VideoModule::Version) {
        why = "the video encoder module " + place.string() + " is from another build";
        return;
      }
      module = table;  // loaded for good: recordings may run to the process's end
      return;
    }
    why = std::string("the video encoder module ") + VideoModuleFile + " is missing (looked for " +
          tried + ")";
  });
  if (!module) error = why;
  return module;
}

}  // namespace

bool FormatOf(const std::string& path, Format& format) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: "/a.b/clip" has its dot at 2 and its slash
  // at 4, so it has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string extension = path.substr(dot);
  // tolower needs a value in unsigned char's range; a plain char may be negative.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (size_t i = 0; i < std::size(Formats); ++i) {
    if (extension == Formats[i].Extension) {
      // The index is the enum value, so Formats must keep the order of Format: "clip.MP4" gives
      // ".mp4", entry 0, Format::Mp4.
      format = static_cast<Format>(i);
      return true;
    }
  }
  return false;
}

const char* Describe(Format format) { return Info(format).Description; }

int MinimumSide(Format format) { return Info(format).MinimumSide; }

bool TakesQuality(Format format) { return Info(format).DefaultQuality >= 0; }
int DefaultQuality(Format format) { return Info(format).DefaultQuality; }
int MaximumQuality(Format format) { return Info(format).MaximumQuality; }

bool CheckEncoder(const VideoSettings& settings, std::string& error) {
  const VideoModule* module = Module(error);
  return module && module->CheckEncoder(settings, error);
}

VideoFile::VideoFile() = default;
VideoFile::~VideoFile() { Abandon(); }

bool VideoFile::Open(std::FILE* out, const VideoSettings& settings, std::string& error) {
  // Comes before module_ is set again, since the old file is freed through the table that made it.
  Abandon();
  module_ = Module(error);
  if (!module_) return false;
  file_ = module_->Open(out, settings, error);
  return file_ != nullptr;
}

Rational VideoFile::TimeBase() const { return file_ ? module_->TimeBase(file_) : Rational{}; }

bool VideoFile::Add(const uint32_t* pixels, int64_t time, int64_t duration, std::string& error) {
  if (!file_) {
    error = "the file is not open";
    return false;
  }
  return module_->Add(file_, pixels, time, duration, error);
}

bool VideoFile::Close(std::string& error) {
  if (!file_) {
    error = "the file is not open";
    return false;
  }
  // file_ stays set, so Frames and LibrarySeconds can still be asked after this; Abandon, the next
  // Open or the destructor frees it.
  return module_->Close(file_, error);
}

void VideoFile::Abandon() {
  // A set file_ implies a set module_, as only Open fills it; clearing it makes a second call
  // harmless.
  if (file_) module_->Free(file_);
  file_ = nullptr;
}

int64_t VideoFile::Frames() const { return file_ ? module_->Frames(file_) : 0; }

double VideoFile::LibrarySeconds() const {
  return file_ ? static_cast<double>(module_->LibraryNanoseconds(file_)) / 1e9 : 0;
}

}  // namespace record
