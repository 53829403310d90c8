/*
 * Implements an audio output held in memory, whose sound moves on when a test asks for it. Write
 * appends interleaved samples up to the capacity, and Consume takes them from the front and
 * advances the played count, as a device would. One mutex guards the state of a stream, so a test
 * can read it while another thread writes. The output keeps the streams it hands out, which lets
 * tests inspect them.
 */
#include "tests/engine/video/TestAudioOutput.h"

#include <algorithm>

namespace engine::test {

// Takes what fits and returns that number of frames, so the caller has to offer the rest again.
// With a capacity of 4800 and 4000 frames buffered, a write of 1000 takes 800.
size_t TestAudioStream::Write(const float* frames, size_t count) {
    std::lock_guard lock(mutex_);
    const size_t room = capacity_ - samples_.size() / kMixerChannels;
    const size_t taken = std::min(room, count);
    samples_.insert(samples_.end(), frames, frames + taken * kMixerChannels);
    written_ += taken;
    return taken;
}

size_t TestAudioStream::FreeFrames() const {
    std::lock_guard lock(mutex_);
    return capacity_ - samples_.size() / kMixerChannels;
}

size_t TestAudioStream::BufferedFrames() const {
    std::lock_guard lock(mutex_);
    return samples_.size() / kMixerChannels;
}

// Restarts the played count along with the buffer, but leaves written_ as a running total.
void TestAudioStream::Flush() {
    std::lock_guard lock(mutex_);
    samples_.clear();
    played_ = 0;
    ++flushes_;
}

void TestAudioStream::SetVolume(float volume) {
    std::lock_guard lock(mutex_);
    volume_ = volume;
}

void TestAudioStream::SetMute(bool mute) {
    std::lock_guard lock(mutex_);
    mute_ = mute;
}

void TestAudioStream::SetPaused(bool paused) {
    std::lock_guard lock(mutex_);
    paused_ = paused;
}

uint64_t TestAudioStream::FramesPlayed() const {
    std::lock_guard lock(mutex_);
    return played_;
}

std::vector<float> TestAudioStream::Consume(size_t count) {
    std::lock_guard lock(mutex_);
    if (paused_)
        return {};
    // Limits the request to what is buffered, then converts frames to samples, so a frame is never
    // split between two calls. Asking for 500 frames with 300 buffered plays 300.
    const size_t n = std::min(count, samples_.size() / kMixerChannels) * kMixerChannels;
    std::vector<float> out(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(n));
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(n));
    played_ += n / kMixerChannels;
    return out;
}

float TestAudioStream::volume() const {
    std::lock_guard lock(mutex_);
    return volume_;
}
bool TestAudioStream::muted() const {
    std::lock_guard lock(mutex_);
    return mute_;
}
bool TestAudioStream::paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}
uint64_t TestAudioStream::framesWritten() const {
    std::lock_guard lock(mutex_);
    return written_;
}
int TestAudioStream::flushes() const {
    std::lock_guard lock(mutex_);
    return flushes_;
}

Result<std::shared_ptr<AudioStream>> TestAudioOutput::CreateStream() {
    auto s = std::make_shared<TestAudioStream>(capacity_);
    // Stored as the concrete type before the pointer is moved into the returned base type, so both
    // share one stream.
    streams_.push_back(s);
    return std::shared_ptr<AudioStream>(std::move(s));
}

}  // namespace engine::test
