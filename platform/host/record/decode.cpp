#include "platform/host/record/decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

// A frame's duration is AVFrame::duration from libavutil 57.30 (pkt_duration is
// gone in FFmpeg 7).
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
#define SILKSCROLL_FRAME_DURATION duration
#else
#define SILKSCROLL_FRAME_DURATION pkt_duration
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace record {

namespace {

// The containers intro writes (libavformat's names of their demuxers).
constexpr const char* Containers = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,gif";

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// An int field of FFmpeg's that is declared as an enum, read as the int it
// holds: a file can put any value there, and reading one outside the enum's
// range as the enum would be undefined.
template <typename Enum>
int AsInt(const Enum& field) {
  // The copy below takes sizeof(int) bytes from the field; an enum of another size would be
  // overread or leave part of the value out, so it is refused at compile time.
  static_assert(sizeof(Enum) == sizeof(int));
  int value;
  std::memcpy(&value, &field, sizeof value);
  return value;
}

// A recording's bytes, read through a custom AVIOContext.
struct Memory {
  // Borrowed from the caller, not owned. ReadMemory and SeekMemory both keep At between 0 and
  // Size, which lets the read subtract one from the other without wrapping.
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  size_t At = 0;
};

// Hands over what is left when less than `size` remains: with 10,000 bytes, At 8,192 and a request
// for 4,096, it copies 1,808 and the next call finds the end.
int ReadMemory(void* opaque, uint8_t* buffer, int size) {
  Memory& m = *static_cast<Memory*>(opaque);
  const size_t n = std::min(static_cast<size_t>(size), m.Size - m.At);
  // The end has to be reported as AVERROR_EOF; FFmpeg does not take a return of 0 from a read
  // callback as the end of the data.
  if (n == 0) return AVERROR_EOF;
  std::memcpy(buffer, m.Data + m.At, n);
  m.At += n;
  return static_cast<int>(n);
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
  Memory& m = *static_cast<Memory*>(opaque);
  // A question about the total size, not a move: At must stay where it is.
  if (whence & AVSEEK_SIZE) return static_cast<int64_t>(m.Size);
  int64_t base = 0;
  // AVSEEK_FORCE is a flag that may be combined with the origin, so it is masked off before the
  // comparison.
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      base = static_cast<int64_t>(m.At);
      break;
    case SEEK_END:
      base = static_cast<int64_t>(m.Size);
      break;
    default:
      return AVERROR(EINVAL);
  }
  // Compared against the room on each side of the base, so that base + offset is only added once
  // it is known to fit. With Size 1,000 and At 300, SEEK_CUR takes offsets from -300 to 700.
  // Landing exactly on Size is allowed; the next read then reports the end.
  if (offset < -base || offset > static_cast<int64_t>(m.Size) - base) return AVERROR(EINVAL);
  m.At = static_cast<size_t>(base + offset);
  return static_cast<int64_t>(m.At);
}

// Reads up to `n` bytes at `offset` into `to`; returns how many were read.
using ReadAt = std::function<size_t(uint64_t offset, size_t n, uint8_t* to)>;

// An EBML number at `at` (an element's ID with its length marker kept, or a
// size without it); false past the end. `unknown`: a size of all ones.
bool ReadVint(const ReadAt& read, uint64_t at, bool keepMarker, uint64_t& value, size_t& length,
              bool& unknown) {
  uint8_t bytes[8];
  if (read(at, 1, bytes) != 1 || bytes[0] == 0) return false;
  length = 1;
  while (!(bytes[0] & (0x80 >> (length - 1)))) ++length;
  if (length > 8 || read(at, length, bytes) != length) return false;
  value = keepMarker ? bytes[0] : bytes[0] & (0xFF >> length);
  bool ones = (bytes[0] & (0xFF >> length)) == (0xFF >> length);
  for (size_t i = 1; i < length; ++i) {
    value = value << 8 | bytes[i];
    ones = ones && bytes[i] == 0xFF;
  }
  unknown = !keepMarker && ones;
  return true;
}

// Where a Matroska or WebM file of `size` bytes ends inside an element (cut
// short), or "". Elements of known size are skipped whole; a segment or
// cluster of unknown size (a live stream's, or one a kill left unfinished)
// is read into, so that its last block is seen to be whole or not.
std::string MatroskaCut(const ReadAt& read, uint64_t size) {
  constexpr uint64_t Segment = 0x18538067, Cluster = 0x1F43B675;
  for (uint64_t at = 0; at < size;) {
    uint64_t id = 0, length = 0;
    size_t idBytes = 0, sizeBytes = 0;
    bool unknown = false, ignored = false;
    if (!ReadVint(read, at, true, id, idBytes, ignored) ||
        !ReadVint(read, at + idBytes, false, length, sizeBytes, unknown))
      return "the file ends inside an element's header at byte " + std::to_string(at);
    const uint64_t data = at + idBytes + sizeBytes;
    if (unknown) {
      if (id != Segment && id != Cluster)
        return "an element of unknown size at byte " + std::to_string(at);
      at = data;
      continue;
    }
    if (length > size - std::min(size, data))
      return "an element at byte " + std::to_string(at) + " is " + std::to_string(length) +
             " bytes long, past the file's end at " + std::to_string(size);
    // A segment of known size holds the rest: it is whole.
    at = id == Segment ? size : data + length;
  }
  return {};
}

// Where an MP4 file of `size` bytes ends inside a box, or "".
std::string Mp4Cut(const ReadAt& read, uint64_t size) {
  for (uint64_t at = 0; at < size;) {
    uint8_t head[16];
    if (read(at, 8, head) != 8)
      return "the file ends inside a box's header at byte " + std::to_string(at);
    uint64_t length = static_cast<uint64_t>(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
    if (length == 1) {
      if (read(at, 16, head) != 16)
        return "the file ends inside a box's header at byte " + std::to_string(at);
      length = 0;
      for (int i = 8; i < 16; ++i) length = length << 8 | head[i];
    } else if (length == 0) {
      return {};  // to the end of the file
    }
    if (length < 8 || length > size - at)
      return "a box at byte " + std::to_string(at) + " is " + std::to_string(length) +
             " bytes long, past the file's end at " + std::to_string(size);
    at += length;
  }
  return {};
}

// Where a GIF of `size` bytes ends before its trailer (3Bh), or "": its
// blocks are followed from the header on (extensions and images, each a
// chain of sub-blocks).
std::string GifCut(const ReadAt& read, uint64_t size) {
  const std::string cut = "it ends before its trailer (3Bh), which ends a GIF";
  uint8_t b[10];
  if (read(10, 1, b) != 1) return cut;
  // The header and the logical screen descriptor, then its colour table.
  uint64_t at = 13 + ((b[0] & 0x80) ? 3u << ((b[0] & 7) + 1) : 0);
  const auto subBlocks = [&](uint64_t& from) {
    for (;;) {
      uint8_t n = 0;
      if (read(from, 1, &n) != 1) return false;
      from += 1 + n;
      if (n == 0) return true;
    }
  };
  for (;;) {
    uint8_t kind = 0;
    if (read(at, 1, &kind) != 1) return cut;
    if (kind == 0x3B) return {};
    if (kind == 0x21) {
      at += 2;  // the introducer and the label
    } else if (kind == 0x2C) {
      if (read(at, 10, b) != 10) return cut;
      at += 10 + ((b[9] & 0x80) ? 3u << ((b[9] & 7) + 1) : 0) + 1;  // and the LZW code size
    } else {
      return "a block of kind " + std::to_string(kind) + " at byte " + std::to_string(at) +
             ", which a GIF has none of";
    }
    if (!subBlocks(at) || at > size) return cut;
  }
}

// Why a recording of `size` bytes is cut short (its container ends before its
// last element does: a file truncated, or the temporary a kill left), or ""
// when it is whole or not one of the containers read.
std::string CutShort(const ReadAt& read, uint64_t size) {
  uint8_t head[8] = {};
  const size_t got = read(0, sizeof head, head);
  if (got >= 4 && head[0] == 0x1A && head[1] == 0x45 && head[2] == 0xDF && head[3] == 0xA3)
    return MatroskaCut(read, size);
  if (got >= 8 && std::memcmp(head + 4, "ftyp", 4) == 0) return Mp4Cut(read, size);
  if (got >= 4 && std::memcmp(head, "GIF8", 4) == 0) return GifCut(read, size);
  return {};
}

// Owns what one decoding run allocates; members still null are skipped by the free functions. The
// container is closed before Io is freed because its pb points there, and closing a container
// leaves a caller-supplied Io alone.
struct Resources {
  AVFormatContext* Container = nullptr;
  AVIOContext* Io = nullptr;  // for bytes in memory
  AVCodecContext* Decoder = nullptr;
  AVPacket* Packet = nullptr;
  AVFrame* Frame = nullptr;
  SwsContext* ToRgb = nullptr;
  ~Resources() {
    sws_freeContext(ToRgb);
    av_frame_free(&Frame);
    av_packet_free(&Packet);
    avcodec_free_context(&Decoder);
    avformat_close_input(&Container);
    if (Io) {
      // avio_context_free does not free the buffer. It is reached through Io because libavformat
      // may have replaced the one passed in at allocation.
      av_freep(&Io->buffer);
      avio_context_free(&Io);
    }
  }
};

// Opens the container at `url` (or in r.Io) to the whitelists.
bool OpenContainer(Resources& r, const std::string& url, const std::string& name,
                   std::string& error) {
  // Bytes in memory need the context made beforehand, so that pb is in place when the container is
  // opened. For a file, avformat_open_input allocates the context itself.
  if (r.Io) {
    r.Container = avformat_alloc_context();
    if (!r.Container) {
      error = name + ": " + ErrorText(AVERROR(ENOMEM));
      return false;
    }
    r.Container->pb = r.Io;
  }
  AVDictionary* settings = nullptr;
  av_dict_set(&settings, "protocol_whitelist", "file", 0);
  av_dict_set(&settings, "format_whitelist", Containers, 0);
  // On failure this frees the context and sets r.Container to null, so the destructor does not
  // free it twice. It also swaps the dictionary for the options it did not use, which is why the
  // dictionary is freed on both outcomes.
  const int code = avformat_open_input(&r.Container, url.c_str(), nullptr, &settings);
  av_dict_free(&settings);
  if (code < 0) {
    error = name + ": " + ErrorText(code);
    return false;
  }
  return true;
}

// The streams looked into, by decoders held to the same size as the frames.
std::string TooLarge(int width, int height, int64_t maxPixels);

bool FindStreams(Resources& r, const std::string& path, int64_t maxPixels, std::string& error) {
  // A size the container states (a GIF's screen) is held to the limit before
  // anything is decoded, and said as it is.
  for (unsigned i = 0; i < r.Container->nb_streams; ++i) {
    const AVCodecParameters* p = r.Container->streams[i]->codecpar;
    if (p->codec_type == AVMEDIA_TYPE_VIDEO &&
        static_cast<int64_t>(p->width) * p->height > maxPixels) {
      error = path + ": " + TooLarge(p->width, p->height, maxPixels);
      return false;
    }
  }
  const std::string limit = std::to_string(maxPixels);
  std::vector<AVDictionary*> perStream(r.Container->nb_streams, nullptr);
  for (AVDictionary*& d : perStream) av_dict_set(&d, "max_pixels", limit.c_str(), 0);
  const int code = avformat_find_stream_info(r.Container, perStream.data());
  for (AVDictionary*& d : perStream) av_dict_free(&d);
  if (code < 0) {
    error = path + ": " + ErrorText(code);
    return false;
  }
  return true;
}

std::string TooLarge(int width, int height, int64_t maxPixels) {
  const std::string size = "its frames are " + std::to_string(width) + " x " +
                           std::to_string(height) + " (" +
                           std::to_string(static_cast<int64_t>(width) * height) + " pixels), ";
  return size + (maxPixels == MaxFramePixels
                     ? "larger than any recording's (at most 3840 x 2160, 8294400 pixels)"
                     : "more than the " + std::to_string(maxPixels) + " read");
}

// The best video stream's decoder, opened single-threaded and held to
// `maxPixels`; its stream index, or -1 with a message.
int OpenDecoder(Resources& r, const std::string& path, int64_t maxPixels, std::string& error) {
  const int index = av_find_best_stream(r.Container, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) {
    error = path + ": no video stream";
    return -1;
  }
  const AVCodec* codec = avcodec_find_decoder(r.Container->streams[index]->codecpar->codec_id);
  if (!codec) {
    error = path + ": no decoder for its codec";
    return -1;
  }
  r.Decoder = avcodec_alloc_context3(codec);
  if (!r.Decoder) {
    error = path + ": " + ErrorText(AVERROR(ENOMEM));
    return -1;
  }
  int code = avcodec_parameters_to_context(r.Decoder, r.Container->streams[index]->codecpar);
  if (code < 0) {
    error = path + ": " + ErrorText(code);
    return -1;
  }
  if (static_cast<int64_t>(r.Decoder->width) * r.Decoder->height > maxPixels) {
    error = path + ": " + TooLarge(r.Decoder->width, r.Decoder->height, maxPixels);
    return -1;
  }
  r.Decoder->thread_count = 1;
  r.Decoder->max_pixels = maxPixels;
  code = avcodec_open2(r.Decoder, codec, nullptr);
  if (code < 0) {
    error = path + ": " + ErrorText(code);
    return -1;
  }
  return index;
}

// What the container says of the stream.
void Describe(const Resources& r, const AVStream* st, DecodedStream& stream) {
  // Needs the decoder from OpenDecoder. Times the container does not state arrive as
  // AV_NOPTS_VALUE and are passed on as 0.
  stream.Codec = r.Decoder->codec->name;
  stream.Width = st->codecpar->width;
  stream.Height = st->codecpar->height;
  stream.TimeBase = {st->time_base.num, st->time_base.den};
  stream.FrameRate = {st->avg_frame_rate.num, st->avg_frame_rate.den};
  stream.Duration = st->duration == AV_NOPTS_VALUE ? 0 : st->duration;
  stream.ContainerDuration = r.Container->duration == AV_NOPTS_VALUE ? 0 : r.Container->duration;
  const int streamFormat = st->codecpar->format;
  // The format number comes from the file, so it is checked against the known range before it is
  // treated as an AVPixelFormat; outside it the name stays empty.
  const char* format = streamFormat >= 0 && streamFormat < AV_PIX_FMT_NB
                           ? av_get_pix_fmt_name(static_cast<AVPixelFormat>(streamFormat))
                           : nullptr;
  stream.PixelFormat = format ? format : "";
  const int range = AsInt(st->codecpar->color_range);
  const int space = AsInt(st->codecpar->color_space);
  // The two matrix tags are the 525-line and 625-line forms of BT.601, with the same coefficients,
  // so either one counts.
  stream.Bt601LimitedRange =
      range == AVCOL_RANGE_MPEG && (space == AVCOL_SPC_SMPTE170M || space == AVCOL_SPC_BT470BG);
}

// The decoded frame in r.Frame as RGB (and its planes, for 4:2:0); false with
// a message for a frame that is not read.
bool Convert(Resources& r, const std::string& path, int64_t maxPixels, bool pixels,
             DecodedFrame& out, std::string& error) {
  const int w = r.Frame->width, h = r.Frame->height;
  const int frameFormat = r.Frame->format;
  if (w > 0 && h > 0 && static_cast<int64_t>(w) * h > maxPixels) {
    error = path + ": " + TooLarge(w, h, maxPixels);
    return false;
  }
  if (w <= 0 || h <= 0 || frameFormat < 0 || frameFormat >= AV_PIX_FMT_NB) {
    error = path + ": a frame of " + std::to_string(w) + " x " + std::to_string(h) +
            " pixels in pixel format " + std::to_string(frameFormat) + " is not read";
    return false;
  }
  const auto pixelFormat = static_cast<AVPixelFormat>(frameFormat);
  out.Width = w;
  out.Height = h;
  out.Time = r.Frame->best_effort_timestamp;
  out.Duration = r.Frame->SILKSCROLL_FRAME_DURATION;
  out.Y.clear();
  out.Cb.clear();
  out.Cr.clear();
  if (!pixels) {
    out.Rgb.clear();
    return true;
  }
  out.Rgb.assign(static_cast<size_t>(w) * h, 0);
  const bool full = pixelFormat == AV_PIX_FMT_YUV444P;
  if (pixelFormat == AV_PIX_FMT_YUV420P || full) {
    // At 4:2:0 the chroma planes are half the size, rounded up (a 1-pixel-wide
    // frame has 1-pixel-wide chroma); at 4:4:4 the whole size.
    for (int plane = 0; plane < 3; ++plane) {
      const int pw = plane && !full ? (w + 1) / 2 : w, ph = plane && !full ? (h + 1) / 2 : h;
      std::vector<uint8_t>& into = plane == 0 ? out.Y : plane == 1 ? out.Cb : out.Cr;
      into.resize(static_cast<size_t>(pw) * ph);
      for (int y = 0; y < ph; ++y)
        std::memcpy(into.data() + static_cast<size_t>(y) * pw,
                    r.Frame->data[plane] + static_cast<ptrdiff_t>(y) * r.Frame->linesize[plane],
                    static_cast<size_t>(pw));
    }
  }
  r.ToRgb = sws_getCachedContext(r.ToRgb, w, h, pixelFormat, w, h, AV_PIX_FMT_BGR0,
                                 SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND, nullptr,
                                 nullptr, nullptr);
  if (!r.ToRgb) {
    error = path + ": no conversion from its pixel format";
    return false;
  }
  if (pixelFormat == AV_PIX_FMT_YUV420P || full) {
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(r.ToRgb, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
  }
  uint8_t* target[1] = {reinterpret_cast<uint8_t*>(out.Rgb.data())};
  const int pitch[1] = {w * 4};
  sws_scale(r.ToRgb, r.Frame->data, r.Frame->linesize, 0, h, target, pitch);
  for (uint32_t& p : out.Rgb) p &= 0xFFFFFF;
  return true;
}

// Everything after the container is open.
bool Decode(Resources& r, const std::string& path, DecodedStream& stream,
            const std::function<bool(const DecodedFrame&)>& each, std::string& error,
            int64_t maxPixels, const WantPixels& pixels) {
  uint64_t number = 0;
  if (!FindStreams(r, path, maxPixels, error)) return false;
  const int index = OpenDecoder(r, path, maxPixels, error);
  if (index < 0) return false;
  Describe(r, r.Container->streams[index], stream);
  r.Packet = av_packet_alloc();
  r.Frame = av_frame_alloc();
  if (!r.Packet || !r.Frame) {
    error = path + ": " + ErrorText(AVERROR(ENOMEM));
    return false;
  }
  DecodedFrame out;
  bool going = true;
  // Every frame the decoder has ready goes to `each`, until it says stop.
  const auto take = [&]() -> bool {
    for (;;) {
      const int code = avcodec_receive_frame(r.Decoder, r.Frame);
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
      if (code < 0) {
        error = path + ": " + ErrorText(code);
        return false;
      }
      ++number;
      if (!Convert(r, path, maxPixels, !pixels || pixels(number), out, error)) return false;
      if (!each(out)) {
        going = false;
        return true;
      }
    }
  };
  while (going) {
    int code = av_read_frame(r.Container, r.Packet);
    if (code == AVERROR_EOF) break;
    if (code < 0) {
      error = path + ": " + ErrorText(code);
      return false;
    }
    if (r.Packet->stream_index != index) {
      av_packet_unref(r.Packet);
      continue;
    }
    code = avcodec_send_packet(r.Decoder, r.Packet);
    av_packet_unref(r.Packet);
    if (code < 0) {
      error = path + ": " + ErrorText(code);
      return false;
    }
    if (!take()) return false;
  }
  if (going) {
    avcodec_send_packet(r.Decoder, nullptr);
    if (!take()) return false;
  }
  return true;
}

// A file cut short is damaged input whether or not its frames decoded up to
// there: it fails, saying so (over the decoder's own complaint about it).
bool Finish(bool decoded, const std::string& name, const std::string& cut, std::string& error) {
  if (cut.empty()) return decoded;
  error = name + ": cut short: " + cut;
  return false;
}

}  // namespace

bool DecodeFile(const std::string& path, DecodedStream& stream,
                const std::function<bool(const DecodedFrame&)>& each, std::string& error,
                int64_t maxPixels, const WantPixels& pixels) {
  Resources r;
  // "file:" before the path: FFmpeg takes a name with a colon in it as a URL
  // (http://..., concat:a|b) unless it is told the protocol.
  if (!OpenContainer(r, "file:" + path, path, error)) return false;
  std::string cut;
  if (const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      cut = CutShort(
          [fd](uint64_t offset, size_t n, uint8_t* to) {
            const ssize_t got = pread(fd, to, n, static_cast<off_t>(offset));
            return got > 0 ? static_cast<size_t>(got) : size_t{0};
          },
          static_cast<uint64_t>(info.st_size));
    }
    close(fd);
  }
  return Finish(Decode(r, path, stream, each, error, maxPixels, pixels), path, cut, error);
}

bool DecodeBytes(const uint8_t* data, size_t size, const std::string& name, DecodedStream& stream,
                 const std::function<bool(const DecodedFrame&)>& each, std::string& error,
                 int64_t maxPixels) {
  Memory memory{data, size, 0};  // outlives what reads it
  Resources r;
  constexpr int BufferBytes = 4096;
  auto* buffer = static_cast<uint8_t*>(av_malloc(BufferBytes));
  if (buffer)
    r.Io = avio_alloc_context(buffer, BufferBytes, 0, &memory, ReadMemory, nullptr, SeekMemory);
  if (!r.Io) {
    av_free(buffer);
    error = name + ": " + ErrorText(AVERROR(ENOMEM));
    return false;
  }
  if (!OpenContainer(r, "", name, error)) return false;
  const std::string cut = CutShort(
      [data, size](uint64_t offset, size_t n, uint8_t* to) {
        if (offset >= size) return size_t{0};
        const size_t got = std::min<uint64_t>(n, size - offset);
        std::memcpy(to, data + offset, got);
        return got;
      },
      size);
  return Finish(Decode(r, name, stream, each, error, maxPixels, nullptr), name, cut, error);
}

}  // namespace record
