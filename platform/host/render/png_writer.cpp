#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/render/renderer.h"

namespace render {

namespace {

std::string TemporaryName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

bool Fail(std::string& error, const std::string& path, const std::string& reason) {
  error = "cannot write " + path + ": " + reason;
  return false;
}

}  // namespace

bool WritePng(const Image& image, const std::string& path, std::string& error) {
  if (image.Width <= 0 || image.Height <= 0 ||
      image.Pixels.size() != static_cast<size_t>(image.Width) * image.Height)
    return Fail(error, path,
                "the image is " + std::to_string(image.Width) + " x " +
                    std::to_string(image.Height) + " with " + std::to_string(image.Pixels.size()) +
                    " pixels");

  std::vector<uint8_t> rgb(image.Pixels.size() * 3);
  for (size_t i = 0; i < image.Pixels.size(); ++i) {
    const uint32_t pixel = image.Pixels[i];
    rgb[3 * i] = static_cast<uint8_t>(pixel >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(pixel >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(pixel);
  }

  // O_EXCL: a name nobody else is writing; mode 0666 less the umask, as for any
  // file the user makes.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = TemporaryName(path);
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Fail(error, path, std::strerror(errno));
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    const int code = errno;
    close(fd);
    unlink(temporary.c_str());
    return Fail(error, path, std::strerror(code));
  }

  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.Width);
  png.height = static_cast<png_uint_32>(image.Height);
  png.format = PNG_FORMAT_RGB;
  errno = 0;
  const bool written =
      png_image_write_to_stdio(&png, file, 0, rgb.data(), image.Width * 3, nullptr) != 0;
  std::string reason;
  if (!written) {
    reason = png.message;
    if (errno != 0) reason += std::string(" (") + std::strerror(errno) + ")";
  }
  png_image_free(&png);
  if (std::fflush(file) != 0 && reason.empty()) reason = std::strerror(errno);
  if (std::fclose(file) != 0 && reason.empty()) reason = std::strerror(errno);
  if (reason.empty() && std::rename(temporary.c_str(), path.c_str()) != 0)
    reason = std::strerror(errno);
  if (!reason.empty()) {
    unlink(temporary.c_str());
    return Fail(error, path, reason);
  }
  return true;
}

}  // namespace render
