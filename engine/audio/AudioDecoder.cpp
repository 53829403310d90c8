#include "engine/audio/AudioDecoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "engine/audio/AudioStream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace engine {

namespace {

// The FFmpeg free functions take the address of a pointer and null it; here that is the deleter's
// own parameter.
struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct ResamplerFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
// The buffer is freed through io->buffer because FFmpeg may have replaced the one first handed
// over, and avio_context_free does not free it.
struct IoFreer {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

// Sound held in memory, read by FFmpeg through callbacks.
struct MemoryInput {
    // Borrowed, not copied: the caller's bytes must stay in place until decoding ends.
    std::span<const uint8_t> bytes;
    size_t at = 0;

    static int Read(void* self, uint8_t* out, int size) {
        auto& in = *static_cast<MemoryInput*>(self);
        // Seek keeps `at` within the size, so the subtraction cannot wrap. With 10 bytes and `at`
        // 8, a request for 4 gives 2, and the next one reports the end.
        const size_t n = std::min(static_cast<size_t>(size), in.bytes.size() - in.at);
        // FFmpeg expects AVERROR_EOF at the end of the data, not a count of 0.
        if (n == 0)
            return AVERROR_EOF;
        std::memcpy(out, in.bytes.data() + in.at, n);
        in.at += n;
        return static_cast<int>(n);
    }
    static int64_t Seek(void* self, int64_t offset, int whence) {
        auto& in = *static_cast<MemoryInput*>(self);
        const int64_t size = static_cast<int64_t>(in.bytes.size());
        int64_t to = 0;
        // AVSEEK_FORCE is a flag that may be combined with the mode, so it is masked off before
        // the comparison.
        switch (whence & ~AVSEEK_FORCE) {
            // A question about the size; the position does not move.
            case AVSEEK_SIZE:
                return size;
            case SEEK_SET:
                to = offset;
                break;
            case SEEK_CUR:
                to = static_cast<int64_t>(in.at) + offset;
                break;
            case SEEK_END:
                to = size + offset;
                break;
            default:
                return AVERROR(EINVAL);
        }
        // A position equal to the size is allowed: the next Read then reports the end.
        if (to < 0 || to > size)
            return AVERROR(EINVAL);
        in.at = static_cast<size_t>(to);
        return to;
    }
};

std::string AvReason(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

class Decoder {
  public:
    // A file, or with `memory` the sound held there (`path` then names it).
    explicit Decoder(const std::string& path, std::optional<std::span<const uint8_t>> memory = {},
                     uint64_t maxBytes = UINT64_MAX)
        : path_(path), maxValues_(maxBytes / sizeof(float)) {
        if (memory)
            input_ = MemoryInput{*memory};
    }

    Result<std::vector<float>> Run() {
        if (auto opened = Open(); !opened)
            return opened.error();
        std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
        std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
        if (!packet || !frame)
            return OutOfMemory();
        while (true) {
            int rc = av_read_frame(format_.get(), packet.get());
            if (rc == AVERROR_EOF)
                break;
            if (rc < 0)
                return Fail("reading a packet", rc);
            if (packet->stream_index == stream_) {
                rc = avcodec_send_packet(codec_.get(), packet.get());
                if (rc < 0 && rc != AVERROR(EAGAIN))
                    return Fail("decoding a packet", rc);
                if (auto drained = Drain(frame.get()); !drained)
                    return drained.error();
            }
            av_packet_unref(packet.get());
        }
        avcodec_send_packet(codec_.get(), nullptr);
        if (auto drained = Drain(frame.get()); !drained)
            return drained.error();
        // What the resampler still holds.
        if (auto converted = Convert(nullptr); !converted)
            return converted.error();
        TrimToStreamLength();
        if (out_.empty()) {
            return Error{ErrorKind::BadData,
                         "cannot decode audio file " + path_ + ": it holds no samples"};
        }
        return std::move(out_);
    }

  private:
    Error Fail(const std::string& what, int code) const {
        // A file that is not there or cannot be read is told apart from one
        // that is not sound; sound held in memory can only be broken.
        ErrorKind kind = ErrorKind::BadData;
        if (code == AVERROR(ENOMEM))
            kind = ErrorKind::Io;
        else if (!input_ && code == AVERROR(ENOENT))
            kind = ErrorKind::NotFound;
        else if (!input_ && (code == AVERROR(EIO) || code == AVERROR(EACCES)))
            kind = ErrorKind::Io;
        return Error{
            kind, "cannot decode audio file " + path_ + ": " + what + " (" + AvReason(code) + ")"};
    }

    Error OutOfMemory() const { return Error{ErrorKind::Io, "out of memory decoding " + path_}; }

    Result<void> Open() {
        AVFormatContext* raw = nullptr;
        if (input_) {
            constexpr int kBufferSize = 1 << 16;
            auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
            if (buffer) {
                io_.reset(avio_alloc_context(buffer, kBufferSize, 0, &*input_, &MemoryInput::Read,
                                             nullptr, &MemoryInput::Seek));
                if (!io_)
                    av_free(buffer);
            }
            raw = avformat_alloc_context();
            if (!io_ || !raw) {
                avformat_free_context(raw);
                return OutOfMemory();
            }
            raw->pb = io_.get();
            raw->flags |= AVFMT_FLAG_CUSTOM_IO;
        }
        int rc = avformat_open_input(&raw, input_ ? nullptr : path_.c_str(), nullptr, nullptr);
        if (rc < 0)
            return Fail("opening", rc);
        format_.reset(raw);
        rc = avformat_find_stream_info(raw, nullptr);
        if (rc < 0)
            return Fail("reading the stream info", rc);
        const AVCodec* codec = nullptr;
        rc = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (rc < 0)
            return Fail("finding an audio stream", rc);
        stream_ = rc;
        codec_.reset(avcodec_alloc_context3(codec));
        if (!codec_)
            return OutOfMemory();
        rc = avcodec_parameters_to_context(codec_.get(), raw->streams[stream_]->codecpar);
        if (rc < 0)
            return Fail("reading the codec parameters", rc);
        rc = avcodec_open2(codec_.get(), codec, nullptr);
        if (rc < 0)
            return Fail("opening the decoder", rc);
        return Ok();
    }

    Result<void> Drain(AVFrame* frame) {
        while (true) {
            int rc = avcodec_receive_frame(codec_.get(), frame);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return Ok();
            if (rc < 0)
                return Fail("decoding a frame", rc);
            auto converted = Convert(frame);
            av_frame_unref(frame);
            if (!converted)
                return converted;
        }
    }

    Result<void> Convert(const AVFrame* frame) {
        if (!resampler_) {
            if (!frame)
                return Ok();
            if (auto opened = OpenResampler(*frame); !opened)
                return opened;
        }
        const int inFrames = frame ? frame->nb_samples : 0;
        const int room = swr_get_out_samples(resampler_.get(), inFrames);
        if (room < 0)
            return Fail("sizing the conversion", room);
        const size_t at = out_.size();
        if (room > 0 && static_cast<uint64_t>(room) * kMixerChannels > maxValues_ - at) {
            // `room` is the most this conversion may give; it must fit whole.
            return Error{ErrorKind::TooLarge,
                         "cannot decode audio file " + path_ + ": it decodes to more than " +
                             std::to_string(maxValues_ * sizeof(float)) + " bytes"};
        }
        out_.resize(at + static_cast<size_t>(room) * kMixerChannels);
        uint8_t* dst = reinterpret_cast<uint8_t*>(out_.data() + at);
        const int got = swr_convert(
            resampler_.get(), &dst, room,
            frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inFrames);
        if (got < 0)
            return Fail("converting samples", got);
        out_.resize(at + static_cast<size_t>(got) * kMixerChannels);
        return Ok();
    }

    // Some encoders pad the last packet (Vorbis in Ogg does); the container's
    // length is the real one.
    void TrimToStreamLength() {
        const AVStream* st = format_->streams[stream_];
        if (st->duration == AV_NOPTS_VALUE || st->duration <= 0)
            return;
        // Converts from the stream's time base to mixer frames: 88200 ticks of 1/44100 s are 2 s,
        // so 96000 frames or 192000 values at 48 kHz. The result only ever shortens out_.
        const int64_t frames = av_rescale_q(st->duration, st->time_base, AVRational{1, kMixerRate});
        const size_t values = static_cast<size_t>(frames) * kMixerChannels;
        if (frames > 0 && values < out_.size())
            out_.resize(values);
    }

    Result<void> OpenResampler(const AVFrame& frame) {
        AVChannelLayout inLayout;
        if (frame.ch_layout.nb_channels > 0 && frame.ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_copy(&inLayout, &frame.ch_layout);
        } else {
            av_channel_layout_default(&inLayout, frame.ch_layout.nb_channels > 0
                                                     ? frame.ch_layout.nb_channels
                                                     : codec_->ch_layout.nb_channels);
        }
        AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
        SwrContext* raw = nullptr;
        int rc = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLT, kMixerRate, &inLayout,
                                     static_cast<AVSampleFormat>(frame.format), frame.sample_rate,
                                     0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (rc < 0)
            return Fail("setting up the conversion", rc);
        resampler_.reset(raw);
        // Mono goes to both channels at full level, not at the centre
        // speaker's usual -3 dB.
        if (frame.ch_layout.nb_channels == 1) {
            const double both[2] = {1.0, 1.0};
            rc = swr_set_matrix(raw, both, 1);
            if (rc < 0)
                return Fail("setting up the mono conversion", rc);
        }
        rc = swr_init(raw);
        if (rc < 0)
            return Fail("starting the conversion", rc);
        return Ok();
    }

    std::string path_;
    std::optional<MemoryInput> input_;
    // Declared before the format: the format goes first, then its input.
    std::unique_ptr<AVIOContext, IoFreer> io_;
    // Members are destroyed in reverse order, so the resampler and codec go before the format.
    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    std::unique_ptr<AVCodecContext, CodecFreer> codec_;
    std::unique_ptr<SwrContext, ResamplerFreer> resampler_;
    int stream_ = -1;
    // The byte limit in whole floats: 10 bytes allow 2 values.
    uint64_t maxValues_;
    std::vector<float> out_;
};

}  // namespace

namespace {
// The log level is shared by the whole process; the static makes this run once, even with several
// threads decoding.
void QuietFFmpeg() {
    // FFmpeg's own warnings (format guesses, padding notes) would go to
    // standard error; failures reach callers as Error values instead.
    static const bool quiet = [] {
        // Only ever lowers the level, so a quieter setting made elsewhere stays.
        if (av_log_get_level() > AV_LOG_ERROR)
            av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)quiet;
}
}  // namespace

Result<std::vector<float>> DecodeAudioFile(const std::string& path) {
    QuietFFmpeg();
    return Decoder(path).Run();
}

Result<std::vector<float>> DecodeAudioBytes(std::span<const uint8_t> bytes,
                                            const std::string& label, uint64_t maxDecodedBytes) {
    QuietFFmpeg();
    return Decoder(label, bytes, maxDecodedBytes).Run();
}

}  // namespace engine
