/*
 * Opens a media file in a playback session and empties its picture and sound queues in one loop,
 * counting and timing what comes out without showing or sounding it. The loop ends when both
 * queues have run dry, when the session fails or when nothing has come for too long. What the
 * session then reports is turned into texts in `errors`, and an empty list is the verdict that the
 * file plays.
 */
#include "tools/content-pack/PlayCheck.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "engine/audio/AudioStream.h"
#include "engine/video/PlaybackSession.h"

namespace tools::pack {

namespace {

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

}  // namespace

PlayResult PlayThrough(const std::string& path, int64_t expectedFrames) {
    using namespace std::chrono_literals;
    PlayResult r;
    // As the player opens it: a few decoder threads, not one per core.
    engine::video::PlaybackSession session(
        path, true, engine::video::DecoderThreadCount(engine::video::DecoderThreads::Capped));
    session.WaitOpened(60s);
    if (session.state() == engine::video::SessionState::Opening) {
        r.errors.push_back("it did not open within a minute");
        return r;
    }
    if (session.state() == engine::video::SessionState::Failed) {
        const std::optional<engine::Error> error = session.TakeError();
        r.errors.push_back(error ? error->Text() : "it cannot be played");
        return r;
    }
    // Both returns above come before this, so a file that did not open keeps a length of 0.
    r.length = session.info().length;
    auto& video = session.videoFrames();
    auto& audio = session.audioFrames();
    const bool sound = session.hasAudio();
    // A file that stops handing out pictures for this long is stuck.
    constexpr auto kStuck = 30s;
    auto lastProgress = std::chrono::steady_clock::now();
    for (;;) {
        bool moved = false;
        // Sound is drained whole on each turn while pictures come one at a time, so sound does not
        // pile up behind them.
        while (engine::video::AudioFrame* a = audio.Front()) {
            r.soundSeconds += static_cast<double>(a->FrameCount()) / engine::kMixerRate;
            audio.Pop();
            moved = true;
        }
        if (engine::video::VideoFrame* v = video.Front()) {
            ++r.frames;
            // The furthest end wins: a picture that ends before an earlier one does not pull `end`
            // back.
            r.end = std::max(r.end, v->pts + v->duration);
            video.Pop();
            moved = true;
        }
        // Ended alone is not enough, since frames may still be queued. A file without sound is
        // done on that side from the start.
        const bool videoDone = video.Ended(0) && video.Size() == 0;
        const bool audioDone = !sound || (audio.Ended(0) && audio.Size() == 0);
        if (videoDone && audioDone)
            break;
        // No text is added here, because TakeError after the loop fetches the reason.
        if (session.state() == engine::video::SessionState::Failed)
            break;
        if (moved) {
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        // Sound counts as progress too, so this takes 30 s with neither a picture nor sound.
        if (std::chrono::steady_clock::now() - lastProgress > kStuck) {
            r.errors.push_back("it stopped handing out pictures at " + Seconds(r.end));
            break;
        }
        if (!videoDone)
            video.WaitFor(1, 0, 20ms);
        else
            audio.WaitFor(1, 0, 20ms);
    }
    if (auto error = session.TakeError())
        r.errors.push_back(error->Text());
    // Notes count as errors: a single one makes Played() false.
    for (auto& note : session.TakeNotes())
        r.errors.push_back(std::move(note));
    if (session.truncated())
        r.errors.push_back("the file is cut short: its data ends at " + Seconds(r.end) + " of " +
                           Seconds(r.length));
    if (expectedFrames > 0 && r.frames < expectedFrames)
        r.errors.push_back("only " + std::to_string(r.frames) + " of its " +
                           std::to_string(expectedFrames) + " pictures decode");
    // Half a second of slack: sound and picture lines end a little apart.
    if (r.errors.empty() && r.length > 0 && r.end < r.length - 0.5)
        r.errors.push_back("its pictures end at " + Seconds(r.end) + " of " + Seconds(r.length));
    // Still without a text here when the length is unknown or at most half a second, for instance
    // length 0.4 and end 0.
    if (r.frames == 0 && r.errors.empty())
        r.errors.push_back("no picture decodes");
    return r;
}

}  // namespace tools::pack
