// The encoding half of video_file.h, with Debian's FFmpeg libraries: built as a
// module of its own (libsilkscroll_video.so), which video_file.cpp loads the first
// time a recording is asked for (video_module.h).
#include "platform/host/record/mp4_duration.h"
#include "platform/host/record/video_module.h"
#include "platform/host/record/yuv.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

// FFmpeg 7 (libavformat 61) hands the write callback const bytes; a frame's
// duration is AVFrame::duration from libavutil 57.30 (pkt_duration is gone in 7).
#if LIBAVFORMAT_VERSION_MAJOR >= 61
#define SILKSCROLL_AVIO_WRITE_CONST const
#else
#define SILKSCROLL_AVIO_WRITE_CONST
#endif
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
#define SILKSCROLL_FRAME_DURATION duration
#else
#define SILKSCROLL_FRAME_DURATION pkt_duration
#endif

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <vector>

namespace record {

namespace {

// FFmpeg's own log lines stay off the terminal; the last error among them
// explains a failure in our message instead.
std::mutex LogMutex;
std::string LastLibraryError;

void OnLibraryLog(void*, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::lock_guard<std::mutex> lock(LogMutex);
  LastLibraryError = text;
}

void QuietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(OnLibraryLog); });
}

std::string TakeLibraryError() {
  std::lock_guard<std::mutex> lock(LogMutex);
  std::string text;
  text.swap(LastLibraryError);
  return text;
}

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The GIF's palette: colour -> index, first come first served (see the header).
class GifPalette {
 public:
  void Reset(const std::vector<uint32_t>& reserved) {
    count_ = 0;
    table_.assign(1024, Empty);
    used_ = 0;
    for (size_t i = 0; i < reserved.size() && count_ < 256; ++i) Add(reserved[i] & 0xFFFFFF);
  }
  uint8_t Index(uint32_t colour) {
    size_t slot = Slot(colour);
    if (table_[slot] != Empty) return static_cast<uint8_t>(table_[slot] >> 24);
    uint8_t index;
    if (count_ < 256) {
      index = static_cast<uint8_t>(count_);
      colours_[count_++] = colour;
    } else {
      index = Nearest(colour);
    }
    Insert(colour, index);
    return index;
  }
  const uint32_t* Colours() const { return colours_; }
  int Count() const { return count_; }

 private:
  static constexpr uint64_t Empty = ~0ull;
  size_t Slot(uint32_t colour) const {
    const size_t mask = table_.size() - 1;
    size_t slot = (colour * 2654435761u >> 8) & mask;
    while (table_[slot] != Empty && (table_[slot] & 0xFFFFFF) != colour) slot = (slot + 1) & mask;
    return slot;
  }
  void Insert(uint32_t colour, uint8_t index) {
    if (2 * (used_ + 1) > table_.size()) {
      std::vector<uint64_t> old(table_.size() * 2, Empty);
      old.swap(table_);
      for (uint64_t entry : old)
        if (entry != Empty) table_[Slot(static_cast<uint32_t>(entry & 0xFFFFFF))] = entry;
    }
    table_[Slot(colour)] = static_cast<uint64_t>(index) << 24 | colour;
    ++used_;
  }
  void Add(uint32_t colour) {
    if (table_[Slot(colour)] != Empty) return;
    Insert(colour, static_cast<uint8_t>(count_));
    colours_[count_++] = colour;
  }
  uint8_t Nearest(uint32_t colour) const {
    int best = 0;
    int64_t bestDistance = INT64_MAX;
    for (int i = 0; i < count_; ++i) {
      int64_t d = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const int64_t delta = static_cast<int64_t>(colour >> shift & 0xFF) -
                              static_cast<int64_t>(colours_[i] >> shift & 0xFF);
        d += delta * delta;
      }
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    return static_cast<uint8_t>(best);
  }

  uint32_t colours_[256] = {};
  int count_ = 0;
  std::vector<uint64_t> table_;  // index << 24 | colour
  size_t used_ = 0;
};

// The stand-in palette the GIF encoder sees: entry i holds i, opaque.
struct StandInPalette {
  uint32_t Entries[256];
  StandInPalette() {
    for (uint32_t i = 0; i < 256; ++i) Entries[i] = 0xFF000000u | i;
  }
};

// The file's index given its length (mp4_duration.h), the stream flushed first.
bool FlushedMp4Duration(std::FILE* file, int64_t end, AVRational timeBase, std::string& error) {
  if (std::fflush(file) != 0) {
    error = "write failed: " + std::string(std::strerror(errno));
    return false;
  }
  return WriteMp4Duration(fileno(file), end, timeBase.num, timeBase.den, error);
}

// The colour tables of the GIF being written, kept holding the real colours:
// the encoder writes the stand-in values (StandInPalette) into them, and each
// time the palette grows, what the file has gained since the last time is
// scanned for tables (the global one, and the local ones the encoder writes, as
// for the first frame), and every table found is written again with each
// stand-in value v as colours[v]. So a temporary file left by a kill that
// nothing can catch (SIGKILL) shows the colours of the frames it holds, and the
// finished file (scanned to its trailer) all of them. Reads and writes go
// through the descriptor (the stream flushed first), leaving the stream's
// position as it stands.
class GifTables {
 public:
  // `complete`: the file is finished, and must scan to its trailer.
  bool Update(std::FILE* file, const uint32_t* colours, int count, bool complete,
              std::string& error) {
    if (std::fflush(file) != 0) {
      error = "write failed: " + std::string(std::strerror(errno));
      return false;
    }
    fd_ = fileno(file);
    struct stat info {};
    if (fstat(fd_, &info) != 0) {
      error = "cannot finish the GIF's colours: " + std::string(std::strerror(errno));
      return false;
    }
    size_ = info.st_size;
    windowAt_ = -1;
    const bool ended = Scan();
    if (complete && !ended) {
      error = "cannot finish the GIF's colours: the file ends before its trailer";
      return false;
    }
    for (const Table& t : tables_) {
      std::vector<uint8_t> real(t.StandIn.size());
      for (size_t i = 0; i + 2 < t.StandIn.size(); i += 3) {
        const uint32_t value = static_cast<uint32_t>(t.StandIn[i]) << 16 |
                               static_cast<uint32_t>(t.StandIn[i + 1]) << 8 | t.StandIn[i + 2];
        const uint32_t colour = value < static_cast<uint32_t>(count) ? colours[value] : 0;
        real[i] = static_cast<uint8_t>(colour >> 16);
        real[i + 1] = static_cast<uint8_t>(colour >> 8);
        real[i + 2] = static_cast<uint8_t>(colour);
      }
      if (pwrite(fd_, real.data(), real.size(), t.At) != static_cast<ssize_t>(real.size())) {
        error = "write failed: " + std::string(std::strerror(errno != 0 ? errno : EIO));
        return false;
      }
    }
    return true;
  }

  // Whether an image block has been scanned (the first frame is in the file).
  bool SeenImage() const { return seenImage_; }

 private:
  struct Table {
    off_t At;
    std::vector<uint8_t> StandIn;
  };

  // The byte at `at`, through a window read ahead; false past the end.
  bool Byte(off_t at, uint8_t& b) {
    if (at >= size_) return false;
    if (windowAt_ < 0 || at < windowAt_ || at >= windowAt_ + static_cast<off_t>(windowSize_)) {
      const ssize_t got = pread(fd_, window_, sizeof window_, at);
      if (got <= 0) return false;
      windowAt_ = at;
      windowSize_ = static_cast<size_t>(got);
    }
    b = window_[at - windowAt_];
    return true;
  }
  bool Bytes(off_t at, size_t count, std::vector<uint8_t>& out) {
    out.resize(count);
    for (size_t i = 0; i < count; ++i)
      if (!Byte(at + static_cast<off_t>(i), out[i])) return false;
    return true;
  }
  // Past a run of sub-blocks from `at`; false where the file ends first.
  bool SubBlocks(off_t& at) {
    for (;;) {
      uint8_t size;
      if (!Byte(at, size)) return false;
      at += 1 + size;
      if (size == 0) return at <= size_;
    }
  }
  // From where the last scan stopped, every whole block; true at the trailer.
  bool Scan() {
    std::vector<uint8_t> bytes;
    if (next_ == 0) {
      if (!Bytes(0, 13, bytes) || std::memcmp(bytes.data(), "GIF89a", 6) != 0) return false;
      off_t at = 13;
      if (bytes[10] & 0x80) {
        const size_t length = 3u * (2u << (bytes[10] & 7));
        if (!Bytes(at, length, bytes)) return false;
        tables_.push_back({at, bytes});
        at += static_cast<off_t>(length);
      }
      next_ = at;
    }
    for (;;) {
      off_t at = next_;
      uint8_t block;
      if (!Byte(at, block)) return false;
      if (block == 0x3B) return true;  // the trailer
      ++at;
      if (block == 0x21) {  // an extension: its label, sub-blocks
        ++at;
        if (!SubBlocks(at)) return false;
      } else if (block == 0x2C) {  // an image: descriptor, colour table, LZW data
        if (!Bytes(at, 9, bytes)) return false;
        const uint8_t flags = bytes[8];
        at += 9;
        std::vector<uint8_t> local;
        if (flags & 0x80) {
          const size_t length = 3u * (2u << (flags & 7));
          if (!Bytes(at, length, local)) return false;
          at += static_cast<off_t>(length);
        }
        const off_t tableAt = at - static_cast<off_t>(local.size());
        ++at;  // the LZW minimum code size
        if (!SubBlocks(at)) return false;
        if (!local.empty()) tables_.push_back({tableAt, local});
        seenImage_ = true;
      } else {
        return false;  // not a GIF block: nothing more is taken as one
      }
      next_ = at;
    }
  }

  std::vector<Table> tables_;
  off_t next_ = 0;  // where the next block begins (0: the header is not read yet)
  bool seenImage_ = false;
  int fd_ = -1;
  off_t size_ = 0;
  uint8_t window_[1 << 16];
  off_t windowAt_ = -1;
  size_t windowSize_ = 0;
};

// Adds the wall time of its scope to a count of nanoseconds.
class LibraryTime {
 public:
  explicit LibraryTime(int64_t& total) : total_(total), start_(Clock::now()) {}
  ~LibraryTime() {
    total_ += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count();
  }
  LibraryTime(const LibraryTime&) = delete;
  LibraryTime& operator=(const LibraryTime&) = delete;

 private:
  using Clock = std::chrono::steady_clock;
  int64_t& total_;
  Clock::time_point start_;
};

struct FileState {
  VideoSettings Settings;
  std::FILE* Out = nullptr;
  int WriteErrno = 0;
  AVIOContext* Io = nullptr;
  AVFormatContext* Container = nullptr;
  AVStream* Stream = nullptr;
  AVCodecContext* Encoder = nullptr;
  AVFrame* Frame = nullptr;
  AVPacket* Packet = nullptr;
  int64_t Frames = 0;
  int64_t LastTime = -1;
  int64_t LastDuration = 0;
  GifPalette Palette;
  bool PaletteReady = false;
  GifTables Tables;
  int ColoursInFile = -1;  // the palette's size when its tables were last written
  int64_t LibraryNs = 0;   // in the encoder's and the container's calls
  bool Finished = false;

  ~FileState() {
    av_frame_free(&Frame);
    av_packet_free(&Packet);
    avcodec_free_context(&Encoder);
    if (Container) avformat_free_context(Container);
    if (Io) {
      av_freep(&Io->buffer);
      avio_context_free(&Io);
    }
  }

  static int Write(void* opaque, SILKSCROLL_AVIO_WRITE_CONST uint8_t* data, int size) {
    auto* self = static_cast<FileState*>(opaque);
    if (std::fwrite(data, 1, static_cast<size_t>(size), self->Out) != static_cast<size_t>(size)) {
      self->WriteErrno = errno != 0 ? errno : EIO;
      return AVERROR(self->WriteErrno);
    }
    return size;
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FileState*>(opaque);
    if (whence & AVSEEK_SIZE) {
      const off_t here = ftello(self->Out);
      if (here < 0 || fseeko(self->Out, 0, SEEK_END) != 0) return AVERROR(errno);
      const off_t size = ftello(self->Out);
      fseeko(self->Out, here, SEEK_SET);
      return size;
    }
    if (fseeko(self->Out, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE) != 0)
      return AVERROR(errno);
    return ftello(self->Out);
  }

  std::string Failure(const std::string& what, int code) {
    if (WriteErrno != 0) return "write failed: " + std::string(std::strerror(WriteErrno));
    std::string text = what + ": " + ErrorText(code);
    const std::string library = TakeLibraryError();
    if (!library.empty()) text += " (" + library + ")";
    return text;
  }

  bool Drain(std::string& error) {
    for (;;) {
      const int got = avcodec_receive_packet(Encoder, Packet);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) {
        error = Failure("encoding failed", got);
        return false;
      }
      av_packet_rescale_ts(Packet, Encoder->time_base, Stream->time_base);
      Packet->stream_index = Stream->index;
      const int written = av_interleaved_write_frame(Container, Packet);
      if (written < 0 || Container->pb->error < 0) {
        error = Failure("writing failed", written < 0 ? written : Container->pb->error);
        return false;
      }
    }
  }
};

int64_t Frames(const void* file) { return static_cast<const FileState*>(file)->Frames; }

int64_t LibraryNanoseconds(const void* file) {
  return static_cast<const FileState*>(file)->LibraryNs;
}

Rational TimeBase(const void* file) {
  const auto* state = static_cast<const FileState*>(file);
  if (state->Settings.Kind == Format::Gif) return {1, 100};
  return {state->Settings.FrameRate.Den, state->Settings.FrameRate.Num};
}

// Sets an integer option of the encoder's own past the top of FFmpeg's range
// for it, where the library behind takes more: the value goes into the option's
// field, which the wrapper hands to the library when the encoder opens.
bool SetPastRange(void* own, const char* name, int value) {
  const AVOption* option = av_opt_find(own, name, nullptr, 0, 0);
  if (!option || option->type != AV_OPT_TYPE_INT) return false;
  if (value <= option->max) return av_opt_set_int(own, name, value, 0) >= 0;
  std::memcpy(static_cast<uint8_t*>(own) + option->offset, &value, sizeof value);
  return true;
}

// Sets up `encoder` for `settings`; false with the failing option's name.
bool Configure(AVCodecContext* encoder, const VideoSettings& settings, std::string& failed) {
  encoder->width = settings.Width;
  encoder->height = settings.Height;
  encoder->sample_aspect_ratio = {1, 1};
  encoder->thread_count = settings.Threads;
  const Rational rate = settings.FrameRate;
  encoder->framerate = {static_cast<int>(rate.Num), static_cast<int>(rate.Den)};
  encoder->time_base = settings.Kind == Format::Gif
                           ? AVRational{1, 100}
                           : AVRational{static_cast<int>(rate.Den), static_cast<int>(rate.Num)};
  void* own = encoder->priv_data;
  const auto set = [&](const char* name, const char* value) {
    if (av_opt_set(own, name, value, 0) >= 0 || av_opt_set(encoder, name, value, 0) >= 0)
      return true;
    failed = name;
    return false;
  };
  const std::string quality =
      std::to_string(settings.Quality >= 0 ? settings.Quality : Info(settings.Kind).DefaultQuality);
  const AVPixelFormat yuv = settings.Chroma444 ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
  switch (settings.Kind) {
    case Format::Mp4:
      encoder->pix_fmt = yuv;
      // A key frame (and so a fragment of the MP4) every two seconds at most.
      encoder->gop_size = static_cast<int>(std::max<int64_t>(1, 2 * rate.Num / rate.Den));
      // The fastest preset; by default a quality that keeps the text crisp.
      return set("preset", "ultrafast") && set("crf", quality.c_str());
    case Format::WebM:
      encoder->pix_fmt = yuv;
      encoder->bit_rate = 0;  // constant quality
      // libvpx gains little from more than two threads at these sizes, and
      // loses with many.
      if (settings.Threads == 0) encoder->thread_count = 2;
      // Its fastest real-time speed, 9: FFmpeg 5.1's table stops cpu-used at 8,
      // libvpx 1.12 takes 9 (and clamps what is past its own range). A block
      // whose prediction leaves only a small residual is coded as a skip
      // (static-thresh, the encode breakout): most of a scrolled text screen.
      if (!SetPastRange(own, "cpu-used", 9)) {
        failed = "cpu-used";
        return false;
      }
      return set("deadline", "realtime") && set("crf", quality.c_str()) &&
             set("static-thresh", "1000") && set("lag-in-frames", "0") && set("aq-mode", "0") &&
             set("row-mt", settings.Threads == 1 ? "0" : "1") &&
             set("tile-columns", settings.Threads == 1 ? "0" : "1");
    case Format::Mkv:
      // H.264 on the RGB planes themselves (GBR), every frame exact (QP 0),
      // fed 0xRRGGBB as it is in memory (bgr0: no conversion of ours or the
      // library's). Of the lossless encoders here the fastest by far on these
      // pictures, and the smallest but the slow ones (bench/record_bench.cpp).
      // On one thread without look-ahead (zero latency), which is faster there
      // (a third at 1280 x 960); on more, frame threads, which spread far
      // better than zero latency's slices.
      encoder->pix_fmt = AV_PIX_FMT_BGR0;
      encoder->gop_size = static_cast<int>(std::max<int64_t>(1, 2 * rate.Num / rate.Den));
      return set("preset", "ultrafast") && set("qp", "0") &&
             (settings.Threads != 1 || set("tune", "zerolatency"));
    case Format::Gif:
      encoder->pix_fmt = AV_PIX_FMT_PAL8;
      // Each frame cropped to what changed since the last, without the
      // transparent-pixel difference: with the palette full, that takes longer
      // and makes larger files of these pictures.
      return set("gifflags", "offsetting");
  }
  return true;
}

void TagColours(AVCodecContext* encoder, Format kind) {
  encoder->color_primaries = AVCOL_PRI_BT709;
  encoder->color_trc = AVCOL_TRC_IEC61966_2_1;
  if (kind == Format::Mkv) {
    // The planes are G, B and R themselves, full range.
    encoder->color_range = AVCOL_RANGE_JPEG;
    encoder->colorspace = AVCOL_SPC_RGB;
    return;
  }
  if (kind != Format::Mp4 && kind != Format::WebM) return;
  encoder->color_range = AVCOL_RANGE_MPEG;
  encoder->colorspace = AVCOL_SPC_SMPTE170M;
  if (encoder->pix_fmt == AV_PIX_FMT_YUV420P) encoder->chroma_sample_location = AVCHROMA_LOC_CENTER;
}

bool GoodSize(const VideoSettings& settings, std::string& error) {
  if (settings.Width >= 2 && settings.Height >= 2 && settings.Width <= 16384 &&
      settings.Height <= 16384 && settings.Width % 2 == 0 && settings.Height % 2 == 0)
    return true;
  error = "the frame size " + std::to_string(settings.Width) + "x" +
          std::to_string(settings.Height) + " is not two even numbers from 2 to 16384";
  return false;
}

bool GoodFrame(const VideoSettings& settings, std::string& error) {
  if (!GoodSize(settings, error)) return false;
  if (static_cast<int64_t>(settings.Width) * settings.Height <= MaxFramePixels) return true;
  error = "the frame size " + std::to_string(settings.Width) + "x" +
          std::to_string(settings.Height) + " is more than " + std::to_string(MaxFramePixels) +
          " pixels";
  return false;
}

bool CheckEncoder(const VideoSettings& settings, std::string& error) {
  QuietLibraries();
  if (!GoodFrame(settings, error)) return false;
  const FormatInfo& info = Info(settings.Kind);
  if (!av_guess_format(info.Muxer, nullptr, nullptr)) {
    error = std::string("this build of libavformat has no ") + info.Muxer + " muxer";
    return false;
  }
  const AVCodec* codec = avcodec_find_encoder_by_name(info.Encoder);
  if (!codec) {
    error = std::string("this build of libavcodec has no ") + info.Encoder + " encoder (for " +
            info.Description + ")";
    return false;
  }
  AVCodecContext* encoder = avcodec_alloc_context3(codec);
  std::string failed;
  bool ok = encoder && Configure(encoder, settings, failed);
  if (!ok) {
    error = std::string("the ") + info.Encoder + " encoder does not take the option " + failed;
  } else {
    const int opened = avcodec_open2(encoder, codec, nullptr);
    ok = opened >= 0;
    if (!ok) {
      error = std::string("the ") + info.Encoder + " encoder does not open: " + ErrorText(opened);
      const std::string library = TakeLibraryError();
      if (!library.empty()) error += " (" + library + ")";
    }
  }
  avcodec_free_context(&encoder);
  return ok;
}

void* Open(std::FILE* out, const VideoSettings& settings, std::string& error) {
  QuietLibraries();
  auto state = std::make_unique<FileState>();
  FileState& s = *state;
  s.Settings = settings;
  s.Out = out;
  const auto fail = [&](const std::string& why) -> void* {
    error = why;
    return nullptr;
  };
  if (!GoodFrame(settings, error)) return fail(error);
  const FormatInfo& info = Info(settings.Kind);

  const AVCodec* codec = avcodec_find_encoder_by_name(info.Encoder);
  if (!codec) return fail(std::string("this build of libavcodec has no ") + info.Encoder);
  if (avformat_alloc_output_context2(&s.Container, nullptr, info.Muxer, nullptr) < 0)
    return fail(std::string("this build of libavformat has no ") + info.Muxer + " muxer");
  constexpr int BufferSize = 1 << 16;
  auto* buffer = static_cast<uint8_t*>(av_malloc(BufferSize));
  s.Io = buffer ? avio_alloc_context(buffer, BufferSize, 1, &s, nullptr, &FileState::Write,
                                     &FileState::Seek)
                : nullptr;
  if (!s.Io) {
    av_free(buffer);
    return fail("out of memory");
  }
  s.Container->pb = s.Io;
  s.Container->flags |= AVFMT_FLAG_CUSTOM_IO;

  s.Encoder = avcodec_alloc_context3(codec);
  if (!s.Encoder) return fail("out of memory");
  std::string failed;
  if (!Configure(s.Encoder, settings, failed))
    return fail(std::string("the ") + info.Encoder + " encoder does not take the option " + failed);
  TagColours(s.Encoder, settings.Kind);
  if (s.Container->oformat->flags & AVFMT_GLOBALHEADER)
    s.Encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int code = avcodec_open2(s.Encoder, codec, nullptr);
  if (code < 0)
    return fail(s.Failure(std::string("the ") + info.Encoder + " encoder does not open", code));

  s.Stream = avformat_new_stream(s.Container, nullptr);
  if (!s.Stream) return fail("out of memory");
  s.Stream->time_base = s.Encoder->time_base;
  s.Stream->avg_frame_rate = s.Encoder->framerate;
  s.Stream->r_frame_rate = s.Encoder->framerate;
  s.Stream->sample_aspect_ratio = s.Encoder->sample_aspect_ratio;
  code = avcodec_parameters_from_context(s.Stream->codecpar, s.Encoder);
  if (code < 0) return fail(s.Failure("the stream cannot be set up", code));

  AVDictionary* muxerOptions = nullptr;
  if (settings.Kind == Format::Mp4) {
    // Fragmented: the (empty) index first, then a fragment from each key
    // frame, its own index ahead of its data; the fragments' random-access
    // table at the end. No second pass over the file, as +faststart makes.
    av_dict_set(&muxerOptions, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
  }
  if (settings.Kind == Format::Gif) {
    av_dict_set(&muxerOptions, "loop", "0", 0);
    // The last frame's delay, which the muxer would otherwise take from the
    // one before it (none in a one-frame GIF: 0, which browsers show as a
    // tenth of a second): every frame lasts two hundredths.
    av_dict_set(&muxerOptions, "final_delay", "2", 0);
  }
  code = avformat_write_header(s.Container, &muxerOptions);
  av_dict_free(&muxerOptions);
  if (code < 0 || s.Io->error < 0)
    return fail(s.Failure("the container cannot be started", code < 0 ? code : s.Io->error));

  s.Frame = av_frame_alloc();
  s.Packet = av_packet_alloc();
  if (!s.Frame || !s.Packet) return fail("out of memory");
  s.Frame->format = s.Encoder->pix_fmt;
  s.Frame->width = settings.Width;
  s.Frame->height = settings.Height;
  if (av_frame_get_buffer(s.Frame, 0) < 0) return fail("out of memory");
  return state.release();
}

bool Add(void* file, const uint32_t* pixels, int64_t time, int64_t duration, std::string& error) {
  FileState& s = *static_cast<FileState*>(file);
  if (s.Finished) {
    error = "the file is not open";
    return false;
  }
  if (time <= s.LastTime) time = s.LastTime + 1;
  s.LastTime = time;
  s.LastDuration = duration;
  int code = av_frame_make_writable(s.Frame);
  if (code < 0) {
    error = s.Failure("no frame buffer", code);
    return false;
  }
  AVFrame* f = s.Frame;
  const int width = s.Settings.Width, height = s.Settings.Height;
  switch (s.Settings.Kind) {
    case Format::Mp4:
    case Format::WebM: {
      const YuvPlanes planes{{f->data[0], f->data[1], f->data[2]},
                             {f->linesize[0], f->linesize[1], f->linesize[2]}};
      if (s.Settings.Chroma444) {
        RgbToYuv444(pixels, width, height, planes);
      } else {
        RgbToYuv420(pixels, width, height, planes, render::simd::Chosen());
      }
      break;
    }
    case Format::Mkv:
      for (int y = 0; y < height; ++y)
        std::memcpy(f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0],
                    pixels + static_cast<size_t>(y) * width, static_cast<size_t>(width) * 4);
      break;
    case Format::Gif: {
      if (!s.PaletteReady) {
        s.Palette.Reset(s.Settings.Reserved);
        s.PaletteReady = true;
      }
      static const StandInPalette standIn;
      std::memcpy(f->data[1], standIn.Entries, sizeof standIn.Entries);
      // The last two colours seen (shaded glyphs alternate two colours).
      uint32_t last = ~0u, other = ~0u;
      uint8_t lastIndex = 0, otherIndex = 0;
      for (int y = 0; y < height; ++y) {
        const uint32_t* row = pixels + static_cast<size_t>(y) * width;
        uint8_t* out = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
        // Scaled frames repeat rows and hold long runs of one colour.
        if (y > 0 && std::memcmp(row, row - width, static_cast<size_t>(width) * 4) == 0) {
          std::memcpy(out, out - f->linesize[0], static_cast<size_t>(width));
          continue;
        }
        int x = 0;
        while (x < width) {
          if (row[x] == last) {
            int end = x + 1;
            while (end < width && row[end] == last) ++end;
            std::memset(out + x, lastIndex, static_cast<size_t>(end - x));
            x = end;
          } else {
            std::swap(last, other);
            std::swap(lastIndex, otherIndex);
            if (row[x] != last) {
              last = row[x];
              lastIndex = s.Palette.Index(last & 0xFFFFFF);
            }
            out[x++] = lastIndex;
          }
        }
      }
      break;
    }
  }
  f->pts = time;
  f->SILKSCROLL_FRAME_DURATION = duration;
  const LibraryTime timed(s.LibraryNs);
  code = avcodec_send_frame(s.Encoder, f);
  if (code < 0) {
    error = s.Failure("encoding failed", code);
    return false;
  }
  ++s.Frames;
  if (!s.Drain(error)) return false;
  if (s.Settings.Kind == Format::Gif && s.Palette.Count() != s.ColoursInFile) {
    avio_flush(s.Io);
    if (s.Io->error < 0) {
      error = s.Failure("writing failed", s.Io->error);
      return false;
    }
    if (!s.Tables.Update(s.Out, s.Palette.Colours(), s.Palette.Count(), false, error)) return false;
    // Until the muxer has written the first frame, again at the next.
    if (s.Tables.SeenImage()) s.ColoursInFile = s.Palette.Count();
  }
  return true;
}

bool Close(void* file, std::string& error) {
  FileState& s = *static_cast<FileState*>(file);
  if (s.Finished) {
    error = "the file is not open";
    return false;
  }
  s.Finished = true;
  const LibraryTime timed(s.LibraryNs);
  int code = avcodec_send_frame(s.Encoder, nullptr);
  if (code < 0) {
    error = s.Failure("encoding failed", code);
    return false;
  }
  if (!s.Drain(error)) return false;
  code = av_write_trailer(s.Container);
  avio_flush(s.Io);
  if (code < 0 || s.Io->error < 0) {
    error = s.Failure("the container cannot be ended", code < 0 ? code : s.Io->error);
    return false;
  }
  if (std::fflush(s.Out) != 0) {
    error = "write failed: " + std::string(std::strerror(errno));
    return false;
  }
  if (s.Settings.Kind == Format::Gif &&
      !s.Tables.Update(s.Out, s.Palette.Colours(), s.Palette.Count(), true, error))
    return false;
  if (s.Settings.Kind == Format::Mp4 && s.Frames > 0 &&
      !FlushedMp4Duration(s.Out, s.LastTime + s.LastDuration, s.Encoder->time_base, error))
    return false;
  return true;
}

void Free(void* file) { delete static_cast<FileState*>(file); }

constexpr VideoModule Module = {
    VideoModule::Version, CheckEncoder, Open, TimeBase, Add, Close, Free, Frames,
    LibraryNanoseconds};

}  // namespace

}  // namespace record

extern "C" __attribute__((visibility("default"))) const record::VideoModule* intro_video_module() {
  return &record::Module;
}
