#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/Result.h"
#include "engine/video/FFmpegHandles.h"
#include "engine/video/PacketQueue.h"

namespace engine::video {

// How many threads a decoder may use. Capped keeps the time to the first
// frame short (frame threads each hold back a frame); Uncapped lets FFmpeg
// take one per core.
enum class DecoderThreads { Capped, Uncapped };

// The thread count that a decoder is opened with: Capped counts the CPUs
// that the process may run on (its affinity), at most 4.
int DecoderThreadCount(DecoderThreads threads);
// The CPUs that the calling thread may run on.
int UsableCpuCount();

// One stream's decoder on a thread of its own: takes packets from its queue,
// hands decoded frames on with the serial of the packet they came from, and
// reports when it has drained the stream of a serial.
class Decoder {
  public:
    // Called on the decoder thread; false stops the decoder.
    using FrameSink = std::function<bool(AVFrame& frame, int serial)>;
    using EndSink = std::function<void(int serial)>;
    // Whether a packet's picture lies before a seek's target, so that the
    // codec may skip decoding it where no later picture refers to it.
    using SkipTest = std::function<bool(const AVPacket& packet, int serial)>;

    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // A decoder for `stream` on `threadCount` threads (0: one per core), or
    // why there cannot be one.
    static Result<std::unique_ptr<Decoder>> Open(const AVStream& stream, int threadCount);

    AVCodecContext& context() { return *context_; }

    // Starts the thread. The queue must outlive Stop.
    void Start(PacketQueue& packets, FrameSink onFrame, EndSink onEnd, SkipTest skip = nullptr);
    // Ends the thread: the queue (and whatever FrameSink waits on) must be
    // aborted first, so the thread can see it.
    void Stop();

  private:
    explicit Decoder(CodecContextPtr context) : context_(std::move(context)) {}
    void Run(PacketQueue& packets, const FrameSink& onFrame, const EndSink& onEnd,
             const SkipTest& skip);

    CodecContextPtr context_;
    std::thread thread_;
};

}  // namespace engine::video
