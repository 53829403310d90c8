#include "engine/video/VideoPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "engine/audio/AudioOutput.h"
#include "engine/core/Engine.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/Log.h"
#include "engine/video/PlaybackSession.h"
#include "engine/video/VideoService.h"

namespace engine {

namespace {

// A frame whose time is within this of the clock counts as due: engine time
// adds up frame steps in floating point.
constexpr double kDueSlack = 1e-3;
// How long the virtual clock waits for the worker threads before it gives
// up on a frame or a preparation (real time).
constexpr auto kFrameWait = std::chrono::milliseconds(2000);
constexpr auto kOpenWait = std::chrono::milliseconds(10000);
// On the virtual clock, sound further behind the clock than this is dropped
// instead of holding up the decoders.
constexpr double kLateAudio = 0.25;

std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

bool FixedClock() {
    return Engine::Current().clock().Mode() == ClockMode::Virtual;
}
double EngineNow() {
    return Engine::Current().time().time;
}

}  // namespace

using video::VideoFrame;

VideoPlayer::VideoPlayer() = default;

VideoPlayer::~VideoPlayer() {
    if (service_)
        service_->Remove(this);
    StopSession();
}

void VideoPlayer::Reflect(TypeBuilder<VideoPlayer>& t) {
    t.Property("url", &VideoPlayer::SetUrl)
        .Field("isLooping", &VideoPlayer::isLooping)
        .Operation("Prepare", &VideoPlayer::Prepare)
        .Operation("Play", &VideoPlayer::Play)
        .Operation("Pause", &VideoPlayer::Pause);
}

void VideoPlayer::OnShown() {
    if (Engine* e = Engine::TryCurrent()) {
        service_ = e->Get<VideoService>();
        if (service_)
            service_->Add(this);
    }
    if (!url_.empty() && !session_) {
        StartSession();
        if (session_)
            state_ = PlayState::OpeningToPlay;
    }
}

void VideoPlayer::OnHidden() {
    if (service_)
        service_->Remove(this);
    service_ = nullptr;
    StopSession();
}

void VideoPlayer::OnDestroyed() {
    StopSession();
}

void VideoPlayer::Update() {
    if (!service_)
        Tick();
}

bool VideoPlayer::NeedsTicks() const {
    if (!pending_.empty())
        return true;
    if (!session_)
        return false;
    return state_ == PlayState::Opening || state_ == PlayState::OpeningToPlay ||
           state_ == PlayState::Playing || seek_.Landing() || seek_.Previewing() ||
           seek_.previewWanted.has_value();
}

void VideoPlayer::SetUrl(std::string url) {
    url_ = std::move(url);
    if (IsEnabledAndShown()) {
        StartSession();
        if (session_)
            state_ = PlayState::OpeningToPlay;
    }
}

void VideoPlayer::StartSession() {
    StopSession();
    if (url_.empty()) {
        Fail("the video player has no URL");
        return;
    }
    const bool wantAudio = Engine::Current().Get<AudioOutput>() != nullptr;
    // The first picture is the next step of whoever waits for the video:
    // its frame need not wait for its paced time.
    std::function<void()> settled = [wake = Engine::Current().wakeSignal()] {
        wake->Raise(WakeUrgency::Urgent);
    };
    session_ = std::make_unique<video::PlaybackSession>(
        url_, wantAudio, video::DecoderThreadCount(threads_), std::move(settled));
    state_ = PlayState::Opening;
    seek_ = {};
    frame_ = 0;
}

void VideoPlayer::StopSession() {
    LogNotes();
    session_.reset();
    stream_.reset();
    state_ = PlayState::Idle;
    seek_ = {};
    // A prepared event asked of the old source means nothing now.
    std::erase_if(pending_, [](const PendingEvent& e) { return e.kind == EventKind::Prepared; });
    audioStarted_ = false;
    clock_ = {};
}

void VideoPlayer::Fail(const std::string& why) {
    log::Error("the video cannot be played: " + why);
    pending_.push_back({EventKind::Error, why});
}

void VideoPlayer::ForgetPreviews() {
    seek_.previewWanted.reset();
    seek_.previewStarted.reset();
    if (seek_.Previewing())
        seek_.awaiting = SeekRecord::Awaiting::Nothing;
}

void VideoPlayer::LogNotes() {
    if (!session_)
        return;
    for (const std::string& note : session_->TakeNotes())
        log::Error(note);
}

bool VideoPlayer::SoundClock() const {
    return clockSource_ == ClockSource::Sound || !FixedClock();
}

int VideoPlayer::width() const {
    return isPrepared() && session_ ? session_->info().width : 0;
}

int VideoPlayer::height() const {
    return isPrepared() && session_ ? session_->info().height : 0;
}

void VideoPlayer::Prepare() {
    if (!IsEnabledAndShown())
        return;
    if (!session_) {
        StartSession();
    } else if (isPrepared()) {
        pending_.push_back({EventKind::Prepared, {}});
    }
}

void VideoPlayer::Play() {
    if (!IsEnabledAndShown())
        return;
    if (!session_) {
        StartSession();
        if (session_)
            state_ = PlayState::OpeningToPlay;
        return;
    }
    if (state_ == PlayState::Opening || state_ == PlayState::OpeningToPlay) {
        state_ = PlayState::OpeningToPlay;
        return;
    }
    const double now = EngineNow();
    if (state_ == PlayState::Ended) {
        StartSeek(0, SeekBy::Player, now);
    } else if (seek_.previewStarted) {
        // The decoders show a preview: back to the play position.
        StartSeek(ClockNow(now), SeekBy::Player, now);
    }
    if (state_ != PlayState::Playing) {
        state_ = PlayState::Playing;
        SetClockPaused(false, now);
        HurryFirstPicture();
    }
}

void VideoPlayer::HurryFirstPicture() {
    // The next tick shows the session's first picture: a step that need
    // not wait for the next frame's paced time.
    if (frame_ == 0)
        Engine::Current().wakeSignal()->Raise(WakeUrgency::Urgent);
}

void VideoPlayer::Pause() {
    if (state_ == PlayState::OpeningToPlay)
        state_ = PlayState::Opening;
    if (state_ != PlayState::Playing)
        return;
    state_ = PlayState::Paused;
    SetClockPaused(true, EngineNow());
}

void VideoPlayer::SetClockPaused(bool paused, double now) {
    clock_.SetPaused(paused || seek_.Landing(), now);
    if (stream_)
        stream_->SetPaused(paused);
}

double VideoPlayer::time() const {
    if (!isPrepared())
        return 0;
    if (seek_.Landing())
        return seek_.target;
    // While it plays, the position is that of the picture on screen, so
    // what shows it (a slider, a time label) changes with the picture and
    // is drawn with it, not in every frame between two pictures.
    const double t =
        state_ == PlayState::Playing && frame_ >= 1 ? shownPts_ : ClockNow(EngineNow());
    const double len = length();
    return std::clamp(t, 0.0, len > 0 ? len : std::max(t, 0.0));
}

double VideoPlayer::WithinLength(double seconds) const {
    const double len = length();
    if (!(seconds >= 0))
        return 0;
    return len > 0 && seconds > len ? len : seconds;
}

void VideoPlayer::SetTime(double seconds) {
    if (!isPrepared() || !session_)
        return;
    StartSeek(WithinLength(seconds), SeekBy::User, EngineNow());
}

double VideoPlayer::displayAspect() const {
    return isPrepared() && session_ ? session_->info().displayAspect : 0.0;
}

double VideoPlayer::length() const {
    return isPrepared() && session_ ? session_->info().length : 0.0;
}

void VideoPlayer::SetDirectAudioVolume(uint16_t track, float volume) {
    volumes_[track] = std::clamp(volume, 0.0f, 1.0f);
    ApplyTrackSettings();
}

float VideoPlayer::GetDirectAudioVolume(uint16_t track) const {
    auto it = volumes_.find(track);
    return it == volumes_.end() ? 1.0f : it->second;
}

void VideoPlayer::SetDirectAudioMute(uint16_t track, bool mute) {
    mutes_[track] = mute;
    ApplyTrackSettings();
}

bool VideoPlayer::GetDirectAudioMute(uint16_t track) const {
    auto it = mutes_.find(track);
    return it != mutes_.end() && it->second;
}

void VideoPlayer::ApplyTrackSettings() {
    if (!stream_)
        return;
    stream_->SetVolume(GetDirectAudioVolume(0));
    stream_->SetMute(GetDirectAudioMute(0));
}

void VideoPlayer::Preview(double seconds) {
    if (!isPrepared() || !session_ || state_ == PlayState::Playing || seek_.Landing())
        return;
    const double target = WithinLength(seconds);
    // A finger resting on the slider asks for the same place every frame:
    // its key frame is decoded and drawn once.
    if (target == (seek_.previewWanted ? seek_.previewWanted : seek_.previewStarted))
        return;
    seek_.previewWanted = target;
    if (!seek_.Previewing())
        StartPreview();
}

void VideoPlayer::StartPreview() {
    const double target = *seek_.previewWanted;
    seek_.previewWanted.reset();
    seek_.previewStarted = target;
    session_->Seek(target, video::SeekMode::KeyFrame);
    seek_.awaiting = SeekRecord::Awaiting::Preview;
    if (stream_)
        stream_->Flush();
    audioStarted_ = false;
}

void VideoPlayer::ShowPreview() {
    if (VideoFrame* f = NextFrame(FixedClock() ? Wait::Bounded : Wait::No)) {
        Show(*f);
        session_->videoFrames().Pop();
        seek_.awaiting = SeekRecord::Awaiting::Nothing;
        ++previews_;
    } else if (session_->videoFrames().Ended(session_->serial())) {
        seek_.awaiting = SeekRecord::Awaiting::Nothing;  // nothing to show there
    }
    if (!seek_.Previewing() && seek_.previewWanted)
        StartPreview();
}

void VideoPlayer::StartSeek(double seconds, SeekBy by, double now) {
    session_->Seek(seconds);
    ForgetPreviews();
    // A seek by the user that a later one replaces still completes.
    const bool byUser = (seek_.Landing() && seek_.byUser) || by == SeekBy::User;
    seek_.awaiting = SeekRecord::Awaiting::Exact;
    seek_.byUser = byUser;
    seek_.target = seconds;
    seek_.fallback.reset();
    if (state_ == PlayState::Ended)
        state_ = PlayState::Paused;
    clock_.Set(seconds, now);
    clock_.SetPaused(true, now);
    audioStarted_ = false;
    if (stream_)
        stream_->Flush();
}

double VideoPlayer::ClockNow(double now) const {
    if (!audioStarted_ || !stream_ || !SoundClock())
        return clock_.Get(now);
    return audioBase_ + static_cast<double>(stream_->FramesPlayed()) / kMixerRate;
}

void VideoPlayer::Tick() {
    if (!session_) {
        RaisePending();
        return;
    }
    const double now = EngineNow();
    if (session_->state() == video::SessionState::Opening) {
        if (FixedClock())
            session_->WaitOpened(kOpenWait);
        if (session_->state() == video::SessionState::Opening)
            return RaisePending();
    }
    LogNotes();
    if (auto error = session_->TakeError()) {
        StopSession();
        Fail(error->Text());
        return RaisePending();
    }
    if (!isPrepared()) {
        // Frames are shown from the next tick on, after the listeners of
        // `prepared` have had their say.
        OnReady(now);
        return RaisePending();
    }
    Present(now);
    RaisePending();
}

void VideoPlayer::OnReady(double now) {
    const video::MediaInfo& info = session_->info();
    if (!texture_) {
        texture_ =
            std::make_shared<Texture>(info.codedWidth, info.codedHeight, TextureFormat::I420);
    } else if (texture_->width() != info.codedWidth || texture_->height() != info.codedHeight ||
               texture_->format() != TextureFormat::I420) {
        texture_->Reset(info.codedWidth, info.codedHeight, TextureFormat::I420);
    }
    texture_->SetRotation(info.rotation);
    texture_->SetDisplayAspect(static_cast<float>(info.displayAspect));
    if (session_->hasAudio()) {
        if (auto* output = Engine::Current().Get<AudioOutput>()) {
            auto stream = output->CreateStream();
            if (stream) {
                stream_ = std::move(stream).value();
                stream_->SetPaused(true);
                ApplyTrackSettings();
            } else {
                // Without a track the picture keeps time by the engine clock.
                Engine::ReportFailure("the video plays without sound: " + stream.error().Text());
            }
        }
    }
    clock_.Set(0, now);
    pending_.push_back({EventKind::Prepared, {}});
    if (state_ == PlayState::OpeningToPlay) {
        state_ = PlayState::Playing;
        SetClockPaused(false, now);
        HurryFirstPicture();
    } else {
        state_ = PlayState::Paused;
    }
}

VideoFrame* VideoPlayer::NextFrame(Wait wait) {
    auto& queue = session_->videoFrames();
    const int serial = session_->serial();
    while (true) {
        VideoFrame* f = queue.Front();
        if (!f) {
            if (wait == Wait::Bounded && !queue.Ended(serial)) {
                if (!queue.WaitFor(1, serial, kFrameWait))
                    return nullptr;
                continue;
            }
            // The decoder queues the last frames before it marks the end, so
            // they may have come since the queue was read.
            f = queue.Front();
            if (!f)
                return nullptr;
        }
        if (f->serial != serial) {
            queue.Pop();
            continue;
        }
        return f;
    }
}

VideoFrame* VideoPlayer::SecondFrame(Wait wait) {
    auto& queue = session_->videoFrames();
    const int serial = session_->serial();
    VideoFrame* n = queue.At(1);
    if (!n && wait == Wait::Bounded && !queue.Ended(serial))
        queue.WaitFor(2, serial, kFrameWait);
    // Read again also when the end is marked: the last frame may have come
    // since the queue was read.
    if (!n)
        n = queue.At(1);
    return n && n->serial == serial ? n : nullptr;
}

void VideoPlayer::Show(VideoFrame& frame) {
    const AVFrame& pic = *frame.picture;
    Texture::Planes planes;
    for (int i = 0; i < 3; ++i) {
        planes.data[i] = pic.data[i];
        planes.pitch[i] = pic.linesize[i];
    }
    if (texture_->width() != pic.width || texture_->height() != pic.height) {
        texture_->Reset(pic.width, pic.height, TextureFormat::I420);
    }
    texture_->SetPixels(frame.picture, planes, frame.colours);
    const double rate = session_->info().frameRate;
    frame_ = 1 + std::max<int64_t>(0, std::llround(frame.pts * rate));
    shownPts_ = frame.pts;
    shownEnd_ = frame.pts + frame.duration;
    shownAt_ = EngineNow();
    ++presented_;
}

void VideoPlayer::FinishSeek(double now) {
    auto& queue = session_->videoFrames();
    const int serial = session_->serial();
    bool landed = false;
    while (VideoFrame* f = NextFrame(FixedClock() ? Wait::Bounded : Wait::No)) {
        if (f->pts + f->duration * 0.5 < seek_.target) {
            // Decoded from the key frame before the target: not shown, but
            // kept in case the target lies past the last frame.
            seek_.fallback = std::move(*f);
            queue.Pop();
            continue;
        }
        Show(*f);
        queue.Pop();
        landed = true;
        break;
    }
    if (!landed && queue.Ended(serial) && !queue.Front()) {
        if (seek_.fallback)
            Show(*seek_.fallback);
        landed = true;
    }
    if (!landed)
        return;
    const bool byUser = seek_.byUser;
    seek_.awaiting = SeekRecord::Awaiting::Nothing;
    seek_.byUser = false;
    seek_.fallback.reset();
    clock_.Set(seek_.target, now);
    clock_.SetPaused(state_ != PlayState::Playing, now);
    if (byUser)
        pending_.push_back({EventKind::SeekCompleted, {}});
}

void VideoPlayer::Present(double now) {
    if (seek_.Landing()) {
        FinishSeek(now);
        if (seek_.Landing())
            return;
    }
    if (seek_.Previewing()) {
        ShowPreview();
        return;
    }
    if (state_ != PlayState::Playing)
        return;
    const bool fixed = FixedClock();

    auto& queue = session_->videoFrames();
    const int serial = session_->serial();
    double position = ClockNow(now);
    const bool soundClock = SoundClock();
    if (audioStarted_ && stream_ && soundClock) {
        // Sound is the master: the engine clock follows it, so that it can
        // take over when the sound ends before the picture.
        const bool soundLeft = !session_->audioFrames().Ended(serial) ||
                               session_->audioFrames().Size() > 0 || stream_->BufferedFrames() > 0;
        if (soundLeft) {
            clock_.Set(position, now);
        } else {
            position = clock_.Get(now);
        }
    }
    if (seek_.awaiting == SeekRecord::Awaiting::FirstPicture) {
        // The clock starts with the first picture.
        if (VideoFrame* f = NextFrame(fixed ? Wait::Bounded : Wait::No)) {
            Show(*f);
            queue.Pop();
            seek_.awaiting = SeekRecord::Awaiting::Nothing;
            clock_.Set(shownPts_, now);
        }
        return;
    }
    PumpAudio(position);

    // On the virtual clock a frame that is due is waited for.
    const auto waitIfDue = [&](double end) {
        return fixed && end <= position + kDueSlack ? Wait::Bounded : Wait::No;
    };
    while (true) {
        VideoFrame* f = NextFrame(waitIfDue(shownEnd_));
        if (!f)
            break;
        if (f->pts > position + kDueSlack)
            break;  // early: held for a later frame
        // Due. When the next one is due as well, this one is late.
        VideoFrame* next = SecondFrame(waitIfDue(f->pts + f->duration));
        if (next && next->pts <= position + kDueSlack) {
            queue.Pop();
            ++dropped_;
            continue;
        }
        Show(*f);
        queue.Pop();
        break;
    }
    if (audioStarted_ && stream_ && soundClock) {
        // As players count it: the master clock against the video clock,
        // which runs on from the shown frame's time since it was shown.
        avDrift_ = position - (shownPts_ + (now - shownAt_));
    }

    if (queue.Ended(serial) && !NextFrame(Wait::No) && position + kDueSlack >= shownEnd_)
        ReachEnd(now);
}

void VideoPlayer::ReachEnd(double now) {
    if (session_->truncated()) {
        // The end of what could be read, not of the video: it ends there,
        // so that whoever waits for the end goes on, and the log says why.
        log::Error(session_->TruncatedMessage() + "; it ends after its last whole frame, at " +
                   SecondsText(shownEnd_) + " of " + SecondsText(length()) + " s");
    }
    pending_.push_back({EventKind::LoopPoint, {}});
    if (isLooping) {
        StartSeek(0, SeekBy::Player, now);
    } else {
        state_ = PlayState::Ended;
        // A cut file stays where its pictures ended.
        clock_.Set(session_->truncated() ? shownEnd_ : std::max(shownEnd_, length()), now);
        SetClockPaused(true, now);
    }
}

void VideoPlayer::PumpAudio(double position) {
    if (!stream_ || !session_->hasAudio())
        return;
    const bool fixed = FixedClock();
    auto& queue = session_->audioFrames();
    const int serial = session_->serial();
    while (stream_->FreeFrames() > 0) {
        // The virtual clock waits for sound as it waits for pictures and
        // fills the track, so that every run hands it the same samples
        // whatever pace the sound decoder keeps.
        if (fixed && queue.Size() == 0 && !queue.Ended(serial))
            queue.WaitFor(1, serial, kFrameWait);
        video::AudioFrame* a = queue.Front();
        if (!a)
            break;
        if (a->serial != serial) {
            queue.Pop();
            continue;
        }
        const size_t count = a->FrameCount();
        const double end = a->pts + static_cast<double>(count) / kMixerRate;
        if (!audioStarted_) {
            // The sound starts at the picture's position.
            if (end <= position) {
                queue.Pop();
                continue;
            }
            // Sound that begins after the picture waits for the clock to
            // reach it; started at once, its played frames would move the
            // clock to its first sample and the pictures before it would
            // be dropped.
            if (a->pts > position + kDueSlack)
                break;
            if (a->pts < position)
                a->offset = std::min(count, static_cast<size_t>((position - a->pts) * kMixerRate));
            stream_->Flush();
            audioBase_ = a->pts + static_cast<double>(a->offset) / kMixerRate;
            audioStarted_ = true;
        } else if (fixed && end < position - kLateAudio) {
            queue.Pop();
            continue;
        }
        const size_t written =
            stream_->Write(a->samples.data() + a->offset * kMixerChannels, count - a->offset);
        a->offset += written;
        if (a->offset < count)
            break;  // the track is full
        queue.Pop();
    }
}

void VideoPlayer::RaisePending() {
    if (pending_.empty())
        return;
    std::vector<PendingEvent> events;
    events.swap(pending_);
    const std::weak_ptr<void> alive = LifeWatch();
    for (auto& e : events) {
        if (alive.expired())
            return;
        switch (e.kind) {
            case EventKind::Prepared:
                prepared.Raise(this);
                break;
            case EventKind::LoopPoint:
                loopPointReached.Raise(this);
                break;
            case EventKind::Error:
                errorReceived.Raise(this, e.message);
                break;
            case EventKind::SeekCompleted:
                seekCompleted.Raise(this);
                break;
        }
    }
}

}  // namespace engine
