#include "platform/host/record/decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace record {

namespace {

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct Resources {
  AVFormatContext* Container = nullptr;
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
  }
};

}  // namespace

bool DecodeFile(const std::string& path, DecodedStream& stream,
                const std::function<bool(const DecodedFrame&)>& each, std::string& error) {
  Resources r;
  int code = avformat_open_input(&r.Container, path.c_str(), nullptr, nullptr);
  if (code < 0) {
    error = path + ": " + ErrorText(code);
    return false;
  }
  code = avformat_find_stream_info(r.Container, nullptr);
  if (code < 0) {
    error = path + ": " + ErrorText(code);
    return false;
  }
  const int index = av_find_best_stream(r.Container, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) {
    error = path + ": no video stream";
    return false;
  }
  AVStream* st = r.Container->streams[index];
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) {
    error = path + ": no decoder for its codec";
    return false;
  }
  r.Decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(r.Decoder, st->codecpar);
  r.Decoder->thread_count = 1;
  code = avcodec_open2(r.Decoder, codec, nullptr);
  if (code < 0) {
    error = path + ": " + ErrorText(code);
    return false;
  }
  stream.Codec = codec->name;
  stream.Width = st->codecpar->width;
  stream.Height = st->codecpar->height;
  stream.TimeBase = {st->time_base.num, st->time_base.den};
  stream.FrameRate = {st->avg_frame_rate.num, st->avg_frame_rate.den};
  stream.Duration = st->duration == AV_NOPTS_VALUE ? 0 : st->duration;
  stream.ContainerDuration = r.Container->duration == AV_NOPTS_VALUE ? 0 : r.Container->duration;
  const char* format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(st->codecpar->format));
  stream.PixelFormat = format ? format : "";
  stream.Bt601LimitedRange = st->codecpar->color_range == AVCOL_RANGE_MPEG &&
                             (st->codecpar->color_space == AVCOL_SPC_SMPTE170M ||
                              st->codecpar->color_space == AVCOL_SPC_BT470BG);

  r.Packet = av_packet_alloc();
  r.Frame = av_frame_alloc();
  DecodedFrame out;
  bool going = true;
  const auto take = [&]() -> bool {
    for (;;) {
      code = avcodec_receive_frame(r.Decoder, r.Frame);
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
      if (code < 0) {
        error = path + ": " + ErrorText(code);
        return false;
      }
      const int w = r.Frame->width, h = r.Frame->height;
      const auto pixelFormat = static_cast<AVPixelFormat>(r.Frame->format);
      out.Time = r.Frame->best_effort_timestamp;
      out.Duration = r.Frame->pkt_duration;
      out.Rgb.assign(static_cast<size_t>(w) * h, 0);
      out.Y.clear();
      out.Cb.clear();
      out.Cr.clear();
      if (pixelFormat == AV_PIX_FMT_YUV420P) {
        for (int plane = 0; plane < 3; ++plane) {
          const int pw = plane ? w / 2 : w, ph = plane ? h / 2 : h;
          std::vector<uint8_t>& into = plane == 0 ? out.Y : plane == 1 ? out.Cb : out.Cr;
          into.resize(static_cast<size_t>(pw) * ph);
          for (int y = 0; y < ph; ++y)
            std::memcpy(&into[static_cast<size_t>(y) * pw],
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
      if (pixelFormat == AV_PIX_FMT_YUV420P) {
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(r.ToRgb, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
      }
      uint8_t* target[1] = {reinterpret_cast<uint8_t*>(out.Rgb.data())};
      const int pitch[1] = {w * 4};
      sws_scale(r.ToRgb, r.Frame->data, r.Frame->linesize, 0, h, target, pitch);
      for (uint32_t& p : out.Rgb) p &= 0xFFFFFF;
      if (!each(out)) {
        going = false;
        return true;
      }
    }
  };
  while (going) {
    code = av_read_frame(r.Container, r.Packet);
    if (code == AVERROR_EOF) break;
    if (code < 0) {
      error = path + ": " + ErrorText(code);
      return false;
    }
    if (r.Packet->stream_index == index) {
      code = avcodec_send_packet(r.Decoder, r.Packet);
      av_packet_unref(r.Packet);
      if (code < 0) {
        error = path + ": " + ErrorText(code);
        return false;
      }
      if (!take()) return false;
    } else {
      av_packet_unref(r.Packet);
    }
  }
  if (going) {
    avcodec_send_packet(r.Decoder, nullptr);
    if (!take()) return false;
  }
  return true;
}

}  // namespace record
