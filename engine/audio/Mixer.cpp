/*
 * Mixes voices and streamed tracks into the device's buffer without locking against the thread
 * that controls them. Control calls become numbered commands in `queue_`, or in `overflow_` when
 * it is full; Render applies them, mixes, and publishes each voice's status and the last applied
 * number. Commands carry raw pointers, so the control side holds the owning references and moves
 * replaced ones to `retired_`. Pump must run regularly to move the overflow on and free what
 * Render has finished with.
 */
#include "engine/audio/Mixer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioStream.h"
#include "engine/audio/RingAudioStream.h"

namespace engine {

Mixer::Mixer()
    : queue_(8192),
      voiceClips_(kMaxVoices),
      voices_(std::make_unique<Voice[]>(kMaxVoices)),
      status_(std::make_unique<VoiceStatus[]>(kMaxVoices)) {
    freeVoices_.reserve(kMaxVoices);
    // Lowest slots first, so the render thread's scan stays short.
    for (uint32_t i = kMaxVoices; i > 0; --i)
        freeVoices_.push_back(i - 1);
    // AddStream caps the tracks at this number and a removal is queued ahead of any later
    // addition, so the push in Apply does not allocate while rendering.
    liveStreams_.reserve(kMaxStreams);
}

Mixer::~Mixer() = default;

// Numbers rise by one per command, in the order Render will apply them; Render takes 0 to mean
// that it popped nothing.
uint64_t Mixer::Send(Command command) {
    command.seq = ++sentSeq_;
    // Order matters: nothing may overtake what is already waiting.
    if (!overflow_.empty() || !queue_.TryPush(command))
        overflow_.push_back(command);
    return command.seq;
}

void Mixer::Pump() {
    // A track nobody else holds any more is done.
    for (size_t i = streams_.size(); i > 0; --i) {
        // A count of 1 means only `streams_` holds the track. Going backwards keeps the erase
        // harmless: if index 1 of three goes, the last one moves into its place but has already
        // been checked.
        if (streams_[i - 1].use_count() == 1)
            RemoveStream(streams_[i - 1]);
    }
    while (!overflow_.empty() && queue_.TryPush(overflow_.front()))
        overflow_.pop_front();
    // Entries are in rising order, so the first one not yet applied ends the loop. With 40, 55 and
    // 90 retired and 60 applied, the first two go. Memory is thus released here and not in Render.
    const uint64_t applied = AppliedSeq();
    while (!retired_.empty() && retired_.front().seq <= applied)
        retired_.pop_front();
}

Result<uint32_t> Mixer::AcquireVoice() {
    if (freeVoices_.empty()) {
        return Error{ErrorKind::TooLarge,
                     "the mixer has no free voice: " + std::to_string(kMaxVoices) +
                         " audio sources exist at once"};
    }
    const uint32_t v = freeVoices_.back();
    freeVoices_.pop_back();
    return v;
}

void Mixer::ReleaseVoice(uint32_t voice) {
    Command c;
    c.op = Op::Release;
    c.voice = voice;
    const uint64_t seq = Send(c);
    if (voiceClips_[voice])
        retired_.push_back({seq, std::move(voiceClips_[voice])});
    voiceClips_[voice].reset();
    // Safe to hand out at once: the next owner's commands queue behind the
    // release, and its reads wait for their own sequence numbers.
    freeVoices_.push_back(voice);
}

// The command holds a bare pointer that `voiceClips_` keeps alive. The old samples are retired
// under this command's number, because Render may read them until it has applied it. The length is
// sent in frames: 96000 floats are 48000 frames, one second.
void Mixer::SetClip(uint32_t voice, std::shared_ptr<const std::vector<float>> samples) {
    Command c;
    c.op = Op::SetClip;
    c.voice = voice;
    c.data = samples ? samples->data() : nullptr;
    c.value = samples ? samples->size() / kMixerChannels : 0;
    const uint64_t seq = Send(c);
    if (voiceClips_[voice])
        retired_.push_back({seq, std::move(voiceClips_[voice])});
    voiceClips_[voice] = std::move(samples);
}

void Mixer::Play(uint32_t voice) {
    Send({Op::Play, voice});
}
void Mixer::Pause(uint32_t voice) {
    Send({Op::Pause, voice});
}
void Mixer::Stop(uint32_t voice) {
    Send({Op::Stop, voice});
}

void Mixer::SetPosition(uint32_t voice, uint64_t frame) {
    Command c{Op::SetPosition, voice};
    c.value = frame;
    Send(c);
}

void Mixer::SetLoop(uint32_t voice, bool loop) {
    Command c{Op::SetLoop, voice};
    c.value = loop ? 1 : 0;
    Send(c);
}

void Mixer::SetVolume(uint32_t voice, float volume) {
    Command c{Op::SetVolume, voice};
    c.gain = volume;
    Send(c);
}

void Mixer::SetMute(uint32_t voice, bool mute) {
    Command c{Op::SetMute, voice};
    c.value = mute ? 1 : 0;
    Send(c);
}

Result<void> Mixer::AddStream(std::shared_ptr<RingAudioStream> stream) {
    if (streams_.size() >= kMaxStreams) {
        return Error{ErrorKind::TooLarge,
                     "the mixer takes at most " + std::to_string(kMaxStreams) + " streamed tracks"};
    }
    Command c{Op::AddStream};
    c.stream = stream.get();
    Send(c);
    streams_.push_back(std::move(stream));
    return Ok();
}

void Mixer::RemoveStream(const std::shared_ptr<RingAudioStream>& stream) {
    auto it = std::find(streams_.begin(), streams_.end(), stream);
    if (it == streams_.end())
        return;
    Command c{Op::RemoveStream};
    // `stream` may be the very element of `streams_` that is moved from below, as it is when Pump
    // calls, so its pointer is read first.
    c.stream = stream.get();
    const uint64_t seq = Send(c);
    retired_.push_back({seq, std::move(*it)});
    streams_.erase(it);
}

// Runs inside Render, so the voices and `liveStreams_` need no lock. Stream commands return early
// because their `voice` field names no slot.
void Mixer::Apply(const Command& c) {
    if (c.op == Op::AddStream) {
        liveStreams_.push_back(c.stream);
        return;
    }
    if (c.op == Op::RemoveStream) {
        liveStreams_.erase(std::remove(liveStreams_.begin(), liveStreams_.end(), c.stream),
                           liveStreams_.end());
        return;
    }
    Voice& v = voices_[c.voice];
    // Bounds the scan in Render and does not shrink: once voice 5 has had a command, slots 0 to 5
    // are looked at.
    voiceHighWater_ = std::max(voiceHighWater_, c.voice + 1);
    v.used = true;
    switch (c.op) {
        case Op::SetClip:
            v.data = c.data;
            v.frames = c.value;
            v.position = 0;
            v.playing = false;
            break;
        case Op::Play:
            if (v.position >= v.frames)
                v.position = 0;
            // MixVoice depends on a playing voice having frames; a looping empty clip would keep
            // it going round forever.
            v.playing = v.frames > 0;
            break;
        case Op::Pause:
            v.playing = false;
            break;
        case Op::Stop:
            v.playing = false;
            v.position = 0;
            break;
        case Op::SetPosition:
            // The end itself is allowed. A playing voice put there wraps or stops at the next mix,
            // and a stopped one restarts at 0 on Play.
            v.position = std::min(c.value, v.frames);
            break;
        case Op::SetLoop:
            v.loop = c.value != 0;
            break;
        case Op::SetVolume:
            v.volume = c.gain;
            break;
        case Op::SetMute:
            v.mute = c.value != 0;
            break;
        case Op::Release:
            // This clears `used`, so Render skips the slot and would leave its last status
            // standing; hence the two stores.
            v = Voice{};
            status_[c.voice].position.store(0, std::memory_order_relaxed);
            status_[c.voice].playing.store(false, std::memory_order_relaxed);
            break;
        case Op::AddStream:
        case Op::RemoveStream:
            break;
    }
}

void Mixer::MixVoice(Voice& v, float* out, size_t frames, float listener) {
    const float g = v.mute ? 0.0f : v.volume * listener;
    size_t done = 0;
    while (done < frames && v.playing) {
        // Takes the shorter of what the buffer still needs and what the clip has left. For 512
        // frames from a looping 300-frame clip at position 200, the passes are 100, 300 and 112
        // frames, and the position ends at 112.
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>(frames - done, v.frames - v.position));
        // A silent voice still advances, so unmuting picks up where the sound would have been.
        if (g != 0.0f) {
            const float* src = v.data + v.position * kMixerChannels;
            float* dst = out + done * kMixerChannels;
            for (size_t i = 0; i < n * kMixerChannels; ++i)
                dst[i] += src[i] * g;
        }
        v.position += n;
        done += n;
        if (v.position >= v.frames) {
            if (v.loop) {
                v.position = 0;
            } else {
                // A finished clip stands at its end, so its progress reads 1.
                v.playing = false;
                v.position = v.frames;
            }
        }
    }
}

void Mixer::Render(float* out, size_t frames) {
    Command c;
    uint64_t last = 0;
    while (queue_.TryPop(c)) {
        Apply(c);
        last = c.seq;
    }
    std::fill(out, out + frames * kMixerChannels, 0.0f);
    const float listener = AudioListener::Volume();
    for (uint32_t i = 0; i < voiceHighWater_; ++i) {
        Voice& v = voices_[i];
        if (!v.used)
            continue;
        if (v.playing)
            MixVoice(v, out, frames, listener);
        status_[i].position.store(v.position, std::memory_order_relaxed);
        status_[i].playing.store(v.playing, std::memory_order_relaxed);
    }
    for (RingAudioStream* s : liveStreams_)
        s->MixInto(out, frames, listener);
    // Limits the finished sum, not each input: two samples of 0.8 and 0.7 add up to 1.5 and come
    // out as 1.
    for (size_t i = 0; i < frames * kMixerChannels; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
    rendered_.fetch_add(frames, std::memory_order_relaxed);
    // Stored last, with release order, so a thread that acquires this number also sees the status
    // written above. By now the mixing is done too, so samples retired under it or an earlier
    // number are no longer read.
    if (last != 0)
        appliedSeq_.store(last, std::memory_order_release);
}

}  // namespace engine
