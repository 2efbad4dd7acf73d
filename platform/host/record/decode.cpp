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
  static_assert(sizeof(Enum) == sizeof(int));
  int value;
  std::memcpy(&value, &field, sizeof value);
  return value;
}

// A recording's bytes, read through a custom AVIOContext.
struct Memory {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  size_t At = 0;
};

int ReadMemory(void* opaque, uint8_t* buffer, int size) {
  Memory& m = *static_cast<Memory*>(opaque);
  const size_t n = std::min(static_cast<size_t>(size), m.Size - m.At);
  if (n == 0) return AVERROR_EOF;
  std::memcpy(buffer, m.Data + m.At, n);
  m.At += n;
  return static_cast<int>(n);
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
  Memory& m = *static_cast<Memory*>(opaque);
  if (whence & AVSEEK_SIZE) return static_cast<int64_t>(m.Size);
  int64_t base = 0;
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
  if (offset < -base || offset > static_cast<int64_t>(m.Size) - base) return AVERROR(EINVAL);
  m.At = static_cast<size_t>(base + offset);
  return static_cast<int64_t>(m.At);
}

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
      av_freep(&Io->buffer);
      avio_context_free(&Io);
    }
  }
};

// Opens the container at `url` (or in r.Io) to the whitelists.
bool OpenContainer(Resources& r, const std::string& url, const std::string& name,
                   std::string& error) {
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
  const int code = avformat_open_input(&r.Container, url.c_str(), nullptr, &settings);
  av_dict_free(&settings);
  if (code < 0) {
    error = name + ": " + ErrorText(code);
    return false;
  }
  return true;
}

// The streams looked into, by decoders held to the same size as the frames.
bool FindStreams(Resources& r, const std::string& path, int64_t maxPixels, std::string& error) {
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
  stream.Codec = r.Decoder->codec->name;
  stream.Width = st->codecpar->width;
  stream.Height = st->codecpar->height;
  stream.TimeBase = {st->time_base.num, st->time_base.den};
  stream.FrameRate = {st->avg_frame_rate.num, st->avg_frame_rate.den};
  stream.Duration = st->duration == AV_NOPTS_VALUE ? 0 : st->duration;
  stream.ContainerDuration = r.Container->duration == AV_NOPTS_VALUE ? 0 : r.Container->duration;
  const int streamFormat = st->codecpar->format;
  const char* format = streamFormat >= 0 && streamFormat < AV_PIX_FMT_NB
                           ? av_get_pix_fmt_name(static_cast<AVPixelFormat>(streamFormat))
                           : nullptr;
  stream.PixelFormat = format ? format : "";
  const int range = AsInt(st->codecpar->color_range);
  const int space = AsInt(st->codecpar->color_space);
  stream.Bt601LimitedRange =
      range == AVCOL_RANGE_MPEG && (space == AVCOL_SPC_SMPTE170M || space == AVCOL_SPC_BT470BG);
}

// The decoded frame in r.Frame as RGB (and its planes, for 4:2:0); false with
// a message for a frame that is not read.
bool Convert(Resources& r, const std::string& path, int64_t maxPixels, DecodedFrame& out,
             std::string& error) {
  const int w = r.Frame->width, h = r.Frame->height;
  const int frameFormat = r.Frame->format;
  if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > maxPixels || frameFormat < 0 ||
      frameFormat >= AV_PIX_FMT_NB) {
    error = path + ": a frame of " + std::to_string(w) + " x " + std::to_string(h) +
            " pixels in pixel format " + std::to_string(frameFormat) + " is not read";
    return false;
  }
  const auto pixelFormat = static_cast<AVPixelFormat>(frameFormat);
  out.Width = w;
  out.Height = h;
  out.Time = r.Frame->best_effort_timestamp;
  out.Duration = r.Frame->SILKSCROLL_FRAME_DURATION;
  out.Rgb.assign(static_cast<size_t>(w) * h, 0);
  out.Y.clear();
  out.Cb.clear();
  out.Cr.clear();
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
            int64_t maxPixels) {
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
      if (!Convert(r, path, maxPixels, out, error)) return false;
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

}  // namespace

bool DecodeFile(const std::string& path, DecodedStream& stream,
                const std::function<bool(const DecodedFrame&)>& each, std::string& error,
                int64_t maxPixels) {
  Resources r;
  // "file:" before the path: FFmpeg takes a name with a colon in it as a URL
  // (http://..., concat:a|b) unless it is told the protocol.
  return OpenContainer(r, "file:" + path, path, error) &&
         Decode(r, path, stream, each, error, maxPixels);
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
  return OpenContainer(r, "", name, error) && Decode(r, name, stream, each, error, maxPixels);
}

}  // namespace record
