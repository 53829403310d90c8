// What FFmpeg's libraries do for a seek when used directly, for bench_seek:
//
//   bench_seek_peer exact FILE THREADS ROUNDS T1 [T2 ...]
//       opens FILE once; each round seeks to the next target in turn with
//       avformat_seek_file to the key frame at or before it, and decodes up
//       to the frame at the target; prints each seek's milliseconds.
//   bench_seek_peer first FILE THREADS ROUNDS
//       ROUNDS times opens FILE and decodes its first picture; prints each
//       time in milliseconds.
//   bench_seek_peer preview FILE THREADS COUNT
//       opens FILE once; COUNT times, for targets spread over the file,
//       seeks to the key frame nearest the target and decodes its picture;
//       prints previews per second.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Source {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();

    Source(const char* file, int threads) {
        if (avformat_open_input(&format, file, nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0) {
            std::fprintf(stderr, "cannot open %s\n", file);
            std::exit(1);
        }
        const int v = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (v < 0) {
            std::fprintf(stderr, "%s has no video\n", file);
            std::exit(1);
        }
        stream = format->streams[v];
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            if (int(i) != v)
                format->streams[i]->discard = AVDISCARD_ALL;
        }
        const AVCodec* c = avcodec_find_decoder(stream->codecpar->codec_id);
        codec = avcodec_alloc_context3(c);
        avcodec_parameters_to_context(codec, stream->codecpar);
        codec->thread_count = threads;
        codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (avcodec_open2(codec, c, nullptr) < 0) {
            std::fprintf(stderr, "cannot open the decoder\n");
            std::exit(1);
        }
    }
    ~Source() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    double Seconds(int64_t ts) const {
        const double start =
            format->start_time != AV_NOPTS_VALUE ? double(format->start_time) / AV_TIME_BASE : 0.0;
        return double(ts) * av_q2d(stream->time_base) - start;
    }
    int64_t Stamp(double seconds) const {
        const double start =
            format->start_time != AV_NOPTS_VALUE ? double(format->start_time) / AV_TIME_BASE : 0.0;
        return int64_t(std::llround((seconds + start) / av_q2d(stream->time_base)));
    }

    // Decodes from the read position until a frame at or after `target`
    // (seconds); the frame's time.
    double DecodeTo(double target) {
        const double half = 0.5 / av_q2d(av_guess_frame_rate(format, stream, nullptr));
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index != stream->index) {
                av_packet_unref(packet);
                continue;
            }
            avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            while (avcodec_receive_frame(codec, frame) == 0) {
                const double t = Seconds(frame->best_effort_timestamp);
                av_frame_unref(frame);
                if (t + half >= target)
                    return t;
            }
        }
        avcodec_send_packet(codec, nullptr);
        while (avcodec_receive_frame(codec, frame) == 0) {
            const double t = Seconds(frame->best_effort_timestamp);
            av_frame_unref(frame);
            if (t + half >= target)
                return t;
        }
        return -1;
    }

    void SeekBefore(double seconds) {
        const int64_t ts = Stamp(seconds);
        avformat_seek_file(format, stream->index, INT64_MIN, ts, ts, 0);
        avcodec_flush_buffers(codec);
    }

    // The time stamp of the key frame nearest `seconds`, from the index.
    int64_t NearestKey(double seconds) const {
        const int64_t ts = Stamp(seconds);
        const AVIndexEntry* before =
            avformat_index_get_entry_from_timestamp(stream, ts, AVSEEK_FLAG_BACKWARD);
        const AVIndexEntry* after = avformat_index_get_entry_from_timestamp(stream, ts, 0);
        const AVIndexEntry* best = before ? before : after;
        if (before && after && after->timestamp - ts < ts - before->timestamp)
            best = after;
        return best ? best->timestamp : ts;
    }
    void SeekToKey(int64_t stamp) {
        avformat_seek_file(format, stream->index, stamp, stamp, stamp, 0);
        avcodec_flush_buffers(codec);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: bench_seek_peer exact FILE THREADS ROUNDS T1 [T2 ...]\n"
                     "       bench_seek_peer preview FILE THREADS COUNT\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int rounds = std::atoi(argv[4]);
    if (mode == "first") {
        for (int r = 0; r < rounds; ++r) {
            const auto t0 = Clock::now();
            Source fresh(argv[2], std::atoi(argv[3]));
            fresh.DecodeTo(-1e9);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            std::printf("first %.2f ms\n", ms);
        }
        return 0;
    }
    Source source(argv[2], std::atoi(argv[3]));
    // The first picture, as a player shows before a seek.
    source.DecodeTo(0);
    if (mode == "exact") {
        std::vector<double> targets;
        for (int i = 5; i < argc; ++i)
            targets.push_back(std::atof(argv[i]));
        if (targets.empty())
            return 2;
        for (int r = 0; r < rounds; ++r) {
            const double target = targets[size_t(r) % targets.size()];
            const auto t0 = Clock::now();
            source.SeekBefore(target);
            const double shown = source.DecodeTo(target);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            std::printf("seek %.3f -> %.3f %.2f ms\n", target, shown, ms);
        }
        return 0;
    }
    if (mode == "preview") {
        const double length = double(source.format->duration) / AV_TIME_BASE;
        const auto t0 = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            // The key frame's picture is the first that comes out.
            source.SeekToKey(source.NearestKey(length * (i + 0.5) / rounds));
            source.DecodeTo(-1e9);
        }
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        std::printf("previews %d in %.3f s: %.1f per second\n", rounds, s, rounds / s);
        return 0;
    }
    return 2;
}
