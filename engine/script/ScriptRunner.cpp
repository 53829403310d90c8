/*
 * Drives the running app through a script's steps, queueing input for it and judging how it
 * responds. EndFrame begins the current step when needed and performs it; a step that takes
 * several frames keeps its stage in state_ and stays pending. BeginFrame must come before EndFrame
 * in each frame, since the scene checks compare the load count with the one it stored. Fail and
 * Pass settle the outcome once and ask the engine to quit, while RunEnded and ProcessEnding settle
 * it when the app ends first.
 */
#include "engine/script/ScriptRunner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "engine/bundle/BundleService.h"
#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/net/HttpClient.h"
#include "engine/platform/Screen.h"
#include "engine/render/Renderer.h"
#include "engine/ui/PressableControl.h"
#include "engine/ui/Slider.h"
#include "engine/ui/UiSystem.h"

namespace engine {

namespace {
// Set while the runner writes its own lines, which "waitLog" must not find.
thread_local bool t_runnerWriting = false;
// How long a drag rests at its place before the release.
constexpr double kDragHoldSeconds = 0.1;
}  // namespace

namespace {

// Whether `line` holds `text` before its first escaped line break. What
// follows a break that the log escaped came from a value (a reply, a file
// name) and only looks like a line of its own: it must not pass a wait.
bool FoundBeforeABreak(std::string_view line, std::string_view text) {
    // Looking at the first match is enough: a later one ends further right, so it cannot lie
    // before the break if the first does not.
    const size_t at = line.find(text);
    if (at == std::string_view::npos)
        return false;
    // Here npos is the largest size_t, so min picks whichever break exists, or the earlier of two.
    // In "got ok\nready", with the break escaped, the break is at 6: "got ok" ends at 6 and is
    // found, "ready" starts at 8 and is not.
    const size_t brk = std::min(line.find("\\n"), line.find("\\r"));
    return brk == std::string_view::npos || at + text.size() <= brk;
}

}  // namespace

// The log's lines, kept for "waitLog"; written from any thread.
class ScriptLogSink : public LogSink {
  public:
    void Write(const LogLine& line) override {
        // The flag is per thread, so lines that other threads log while the runner writes are
        // still kept. This relies on the log calling its sinks on the writing thread, before its
        // Write returns.
        if (t_runnerWriting)
            return;
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    // The index of the first line from `from` on that contains `text`.
    std::optional<size_t> Find(std::string_view text, size_t from) const {
        // Held for the whole search, because a push_back on another thread may move the lines in
        // memory.
        std::lock_guard lock(mutex_);
        for (size_t i = from; i < lines_.size(); ++i) {
            if (FoundBeforeABreak(lines_[i].text, text))
                return i;
        }
        return std::nullopt;
    }
    // The last error line from `from` on, or empty.
    std::string LastError(size_t from) const {
        std::lock_guard lock(mutex_);
        // Counts down with i one above the index, so that the unsigned counter stops at `from` and
        // never wraps below 0. A `from` at or past the end gives the empty string.
        for (size_t i = lines_.size(); i > from; --i) {
            if (lines_[i - 1].level == LogLevel::Error)
                return lines_[i - 1].text;
        }
        return {};
    }
    size_t Count() const {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }

  private:
    mutable std::mutex mutex_;
    // Lines are added at the end and never removed, so an index stays good for the whole run;
    // logCursor_ depends on that.
    std::vector<LogLine> lines_;
};

namespace {

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

std::string Seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", s);
    return buf;
}

std::string Point(Vec2 p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "(%.0f, %.0f)", double(p.x), double(p.y));
    return buf;
}

// An object of this path in an open scene: a shown one if there is one,
// else a hidden one.
struct Lookup {
    SceneObject* shown = nullptr;
    SceneObject* hidden = nullptr;
};

// Scenes are tried in the order OpenScenes gives them, and the first shown object wins at once. A
// hidden one is merely remembered, so it cannot mask a shown object of the same path in a later
// scene.
Lookup FindObject(SceneManager& scenes, const std::string& path) {
    Lookup found;
    for (Scene* scene : scenes.OpenScenes()) {
        SceneObject* o = scene->Find(path);
        // An object queued for destruction counts as gone already: it can't be tapped, and
        // "waitInactive" is done with it.
        if (!o || o->DestroyQueued())
            continue;
        if (o->isShown()) {
            found.shown = o;
            return found;
        }
        if (!found.hidden)
            found.hidden = o;
    }
    return found;
}

std::string OpenSceneNames(SceneManager& scenes) {
    std::string out;
    for (Scene* scene : scenes.OpenScenes())
        out += (out.empty() ? "" : ", ") + Quoted(scene->name());
    return out;
}

// Why a hidden object is hidden: the nearest inactive object on its path.
std::string HiddenBecause(SceneObject& object) {
    // Walks from the object up to the root. With "Canvas/Panel" inactive and "Canvas/Panel/Ok"
    // active in itself, the answer for the latter is that "Canvas/Panel" above it is inactive.
    for (SceneObject* o = &object; o; o = o->parent()) {
        if (!o->isActive())
            return o == &object ? "it is inactive" : Quoted(o->Path()) + " above it is inactive";
    }
    return "it is being destroyed";
}

// The left and top edges belong to the rectangle, the right and bottom ones do not: at x 0 and
// width 800, 799.5 is inside and 800 is not. A rectangle of no size holds no point.
bool Inside(const Rect& r, Vec2 p) {
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

}  // namespace

// Needs a current engine, which must outlive the runner: the destructor still reaches for its log.
// The sink is added here, so "waitLog" can find what the app logs from construction on, even
// before the first step.
ScriptRunner::ScriptRunner(Script script, ScriptSettings settings)
    : engine_(Engine::Current()),
      script_(std::move(script)),
      settings_(std::move(settings)),
      logSink_(std::make_shared<ScriptLogSink>()) {
    engine_.log().AddSink(logSink_);
    Say(LogLevel::Info,
        "script: " + script_.source + ", " + std::to_string(script_.steps.size()) + " steps");
}

ScriptRunner::~ScriptRunner() {
    engine_.log().RemoveSink(logSink_);
}

// Every line of the runner goes through here. A step's own announcement quotes the text it waits
// for, so "waitLog" would find itself if the sink kept these lines.
void ScriptRunner::Say(LogLevel level, const std::string& text) {
    t_runnerWriting = true;
    engine_.log().Write(level, text);
    t_runnerWriting = false;
}

// --- the frame ---

void ScriptRunner::BeginFrame() {
    ObserveScenes();
    // A load during this frame makes the count differ from this one, which is how SceneHasRun
    // tells a scene that is merely loaded from one that has had a frame.
    loadCountAtFrameStart_ = engine_.scenes().LoadCount();
}

void ScriptRunner::EndFrame() {
    if (outcome_ != Outcome::Running)
        return;
    // Catches loads made during the frame before any step looks at loads_.
    ObserveScenes();
    // Steps that need no frame follow each other at once.
    while (outcome_ == Outcome::Running && current_ < script_.steps.size()) {
        if (!begun_)
            BeginStep();
        // A handler that calls Fail or Pass returns Pending as well, so the step is not counted as
        // finished and a failure message names the right one. A pending step keeps begun_ set and
        // is performed again next frame without a new BeginStep.
        if (Perform(Step()) == Progress::Pending || outcome_ != Outcome::Running)
            break;
        FinishStep();
    }
    // Checked in the same frame as the last step, so a script whose steps are all done passes
    // without waiting for another one.
    if (outcome_ == Outcome::Running && !PassIfAllStepsDone())
        PaceTransfers();
}

void ScriptRunner::ObserveScenes() {
    const size_t count = engine_.scenes().LoadCount();
    // Compares counts and not names, so that loading the active scene again is noticed too. A call
    // that sees a change adds one entry, named after the scene active at that moment.
    if (count != observedLoadCount_) {
        observedLoadCount_ = count;
        loads_.push_back(engine_.scenes().ActiveScene().name());
    }
}

void ScriptRunner::PaceTransfers() {
    // On the virtual clock frames run as fast as they can, while transfers
    // take real time: give a transfer in flight a moment before the next
    // frame, so that engine time does not race past the replies.
    if (engine_.clock().Mode() != ClockMode::Virtual)
        return;
    // Either service may be absent from the engine, in which case there is nothing to wait for.
    if (auto* http = engine_.Get<HttpClient>(); http && http->HasTransfersInFlight())
        http->WaitForActivity(std::chrono::milliseconds(50));
    if (auto* bundles = engine_.Get<BundleService>(); bundles && bundles->Busy())
        bundles->WaitForActivity(std::chrono::milliseconds(50));
}

// --- steps ---

void ScriptRunner::BeginStep() {
    begun_ = true;
    // The state has to match the step's kind: the handlers fetch it with std::get, which throws on
    // another alternative.
    state_ = FreshState(Step().kind);
    stepStart_ = engine_.time().time;
    // Copied before the next line overwrites it. Say a tap begins with 1 entry in loads_ and opens
    // "Game", the second: a "waitScene" after it begins at 2, but searches from 1 and so still
    // finds "Game".
    loadsSeenAtLastStepStart_ = loadsSeenAtStepStart_;
    loadsSeenAtStepStart_ = loads_.size();
    const ScriptStep& step = Step();
    Say(LogLevel::Info, "script: step " + std::to_string(current_ + 1) + " of " +
                            std::to_string(script_.steps.size()) + ": " + DescribeStep(step) +
                            (step.note.empty() ? "" : " (" + step.note + ")"));
}

void ScriptRunner::FinishStep() {
    // state_ keeps the finished step's stage until the next BeginStep, so begun_ is what tells
    // whether it still means anything.
    begun_ = false;
    ++current_;
}

ScriptRunner::Progress ScriptRunner::Perform(const ScriptStep& step) {
    // When the app quits, the frame loop ends after this frame: the step
    // that is still pending then fails, unless it expects the end.
    switch (step.kind) {
        case StepKind::WaitScene:
            return WaitForScene(step);
        case StepKind::Wait:
            // The small slack absorbs rounding in summed frame times: ten frames of 0.1 s add up
            // to 0.9999999999999999, which must count as 1 s and not cost another frame.
            return Elapsed() >= step.seconds - 1e-9 ? Progress::Done : Progress::Pending;
        case StepKind::Tap:
            return Tap(step);
        case StepKind::Hold:
            return Hold(step);
        case StepKind::PressKey:
            return PressKey(step);
        case StepKind::Drag:
            return Drag(step);
        case StepKind::Screenshot:
            return Screenshot(step);
        case StepKind::LoadScene:
            return LoadNamedScene(step);
        case StepKind::WaitActive:
            return WaitForObject(step, true);
        case StepKind::WaitInactive:
            return WaitForObject(step, false);
        case StepKind::WaitLog:
            return WaitForLogLine(step);
        case StepKind::ExpectEnd:
            return WaitForEnd(step);
    }
    return Progress::Done;
}

double ScriptRunner::Elapsed() const {
    return engine_.time().time - stepStart_;
}

// Callers test their condition first, so one that comes true in the very frame of the limit still
// counts. With a limit of 0 the step fails at its first check unless the condition already holds.
void ScriptRunner::FailIfTimedOut(const std::string& waitingFor) {
    if (Elapsed() >= Step().seconds - 1e-9)
        Fail("timed out after " + Seconds(Step().seconds) + ": " + waitingFor);
}

bool ScriptRunner::SceneHasRun(const std::string& name) const {
    // Loaded before this frame began, so its objects have started and updated.
    return engine_.scenes().ActiveScene().name() == name &&
           engine_.scenes().LoadCount() == loadCountAtFrameStart_;
}

bool ScriptRunner::SceneLoadedDuringStep(const std::string& name) const {
    // Starts at the beginning of the step before this one, because that step, a tap for example,
    // is often what caused the load.
    for (size_t i = loadsSeenAtLastStepStart_; i < loads_.size(); ++i) {
        if (loads_[i] == name)
            return true;
    }
    return false;
}

ScriptRunner::Progress ScriptRunner::WaitForScene(const ScriptStep& step) {
    if (SceneHasRun(step.subject))
        return Progress::Done;
    const std::string active = engine_.scenes().ActiveScene().name();
    // The name has to differ from the active scene's: if the wanted scene is active but was loaded
    // in this frame, the step goes on waiting until it has run.
    if (active != step.subject && SceneLoadedDuringStep(step.subject)) {
        // A scene that moves on by itself may be gone before a frame's end.
        Say(LogLevel::Info, "script: " + Quoted(step.subject) +
                                " was loaded and has given way to " + Quoted(active));
        return Progress::Done;
    }
    FailIfTimedOut("the active scene is " + Quoted(active));
    return Progress::Pending;
}

// Gives the kinds that spread over several frames a state at its first stage. The others decide
// afresh each frame and keep nothing. A new kind with stages needs a case here as well as in
// Perform.
ScriptRunner::StepState ScriptRunner::FreshState(StepKind kind) {
    switch (kind) {
        case StepKind::LoadScene:
            return LoadState{};
        case StepKind::Tap:
            return TapState{};
        case StepKind::Hold:
            return HoldState{};
        case StepKind::PressKey:
            return KeyState{};
        case StepKind::Drag:
            return DragState{};
        default:
            return std::monostate{};
    }
}

ScriptRunner::Progress ScriptRunner::LoadNamedScene(const ScriptStep& step) {
    LoadState& s = std::get<LoadState>(state_);
    if (s.stage == LoadStage::Ask) {
        // Asked before loading, so that a misspelt name fails at once with the asset that was
        // looked for, rather than at the time limit.
        if (!engine_.scenes().HasScene(step.subject)) {
            Fail("there is no scene " + Quoted(step.subject) + " (no " +
                 SceneManager::SceneAsset(step.subject) + " among the packaged assets)");
            return Progress::Pending;
        }
        s.load = engine_.scenes().LoadSceneAsync(step.subject);
        s.stage = LoadStage::Loading;
        return Progress::Pending;
    }
    // A failed load is reported before the time limit is looked at, with the last error in the
    // kept log as the likely reason. That search covers the whole log, not just this step.
    if (s.load->isDone() && !s.load->succeeded()) {
        const std::string error = logSink_->LastError(0);
        Fail("the scene " + Quoted(step.subject) + " could not be loaded" +
             (error.empty() ? "" : ": " + error));
        return Progress::Pending;
    }
    // Both conditions count. When a script loads the scene that is already active, SceneHasRun is
    // true for the old one while the load is in progress; isDone keeps the step from finishing on
    // it.
    if (s.load->isDone() && SceneHasRun(step.subject))
        return Progress::Done;
    FailIfTimedOut("the active scene is " + Quoted(engine_.scenes().ActiveScene().name()));
    return Progress::Pending;
}

// Turns a path into a point to press and the control that should take the press. Nothing here
// waits: whatever stands in the way fails the script at once, so an object that appears late needs
// a "waitActive" before it. The checks go from the object to its control, its rectangle, the
// screen and what covers it, and the first that fails gives the message.
std::optional<ScriptRunner::Aim> ScriptRunner::AimAt(const std::string& path, bool handle) {
    const Lookup found = FindObject(engine_.scenes(), path);
    if (!found.shown) {
        if (found.hidden) {
            Fail(Quoted(path) + " is hidden: " + HiddenBecause(*found.hidden));
        } else {
            Fail("there is no object " + Quoted(path) + " in the open scenes (" +
                 OpenSceneNames(engine_.scenes()) + ")");
        }
        return std::nullopt;
    }
    SceneObject& object = *found.shown;
    PressableControl* control = nullptr;
    if (handle) {
        auto* slider = object.FindComponent<Slider>();
        if (!slider || !slider->enabled()) {
            Fail(Quoted(path) + " has no enabled slider");
            return std::nullopt;
        }
        control = slider;
    } else {
        // A tap may name a label inside a button: the control can belong to an object above, while
        // the point is still the middle of the named object.
        control = UiSystem::ControlFor(object);
        if (!control) {
            Fail(Quoted(path) + " has no control that takes a press (no button or other control " +
                 "on it or above it)");
            return std::nullopt;
        }
    }
    if (!control->TakesPresses()) {
        Fail(Quoted(path) + "'s control " + Quoted(control->object().Path()) + " is not pressable");
        return std::nullopt;
    }
    auto* ui = engine_.Get<UiSystem>();
    if (!ui) {
        Fail("the engine has no UI system to press through");
        return std::nullopt;
    }
    const std::optional<Rect> rect = ui->ScreenRect(object);
    if (!rect) {
        Fail(Quoted(path) + " has no rectangle on the screen (it is not on a shown canvas)");
        return std::nullopt;
    }
    // Written as a negation so that a NaN size is refused too.
    if (!(rect->width > 0) || !(rect->height > 0)) {
        Fail(Quoted(path) + " has an empty rectangle on the screen");
        return std::nullopt;
    }
    Vec2 point{rect->x + rect->width * 0.5f, rect->y + rect->height * 0.5f};
    if (handle) {
        // The handle sits at the value along the track; a press just inside
        // the right end stands for the value 1.
        const float value = static_cast<Slider*>(control)->value();
        // With x 100 and width 200, the value 0.25 gives 150. The value 1 would give 300, which is
        // already outside the rectangle, so it becomes 299.5.
        point.x = std::min(rect->x + rect->width * value, rect->x + rect->width - 0.5f);
    }
    // Without a Screen this stays empty, holds no point, and the step fails as off the screen.
    Rect screen{0, 0, 0, 0};
    if (auto* s = engine_.Get<Screen>())
        screen = Rect{0, 0, float(s->width()), float(s->height())};
    if (!Inside(screen, point)) {
        Fail("the point " + Point(point) + " of " + Quoted(path) + " is off the screen");
        return std::nullopt;
    }
    // Asks the UI what a real press at this point would reach. A dialog in front of the button
    // therefore fails the step instead of swallowing the press unnoticed.
    if (ui->ControlAt(point) != control) {
        SceneObject* top = ui->TargetAt(point);
        Fail("the point " + Point(point) + " of " + Quoted(path) + " is covered by " +
             (top ? Quoted(top->Path()) : std::string("something outside its canvas")) +
             ", so a press there would not reach it");
        return std::nullopt;
    }
    // Held as a Ref because the control is looked at again in later frames, and the app may have
    // destroyed it by then.
    return Aim{point, Ref<PressableControl>(control)};
}

void ScriptRunner::QueuePointer(PointerPhase phase, Vec2 point) {
    engine_.Require<Input>().QueuePointer({phase, point.x, point.y, 0});
}

// Called in the frame after the press was queued, when the app has had its chance to take it. A
// control that is gone or not pressed means that the input did not arrive as intended.
bool ScriptRunner::PressHeld(const Aim& aim) {
    PressableControl* control = aim.control.Get();
    if (control && control->IsPressed())
        return true;
    Fail("the press at " + Point(aim.point) + " did not hold " +
         (control ? Quoted(control->object().Path()) : std::string("the control, which is gone")));
    return false;
}

// Takes three frames: the press is queued in the first, checked and followed by the release in the
// second, and the third reports Done. Without the third, the next step would begin before the app
// had seen the release.
ScriptRunner::Progress ScriptRunner::Tap(const ScriptStep& step) {
    TapState& s = std::get<TapState>(state_);
    switch (s.stage) {
        case TapStage::Aim:
            if (auto aim = AimAt(step.subject, false)) {
                s.aim = *aim;
                QueuePointer(PointerPhase::Down, s.aim.point);
                s.stage = TapStage::Pressed;
            }
            return Progress::Pending;
        case TapStage::Pressed:
            if (PressHeld(s.aim)) {
                QueuePointer(PointerPhase::Up, s.aim.point);
                s.stage = TapStage::Released;
            }
            return Progress::Pending;
        case TapStage::Released:
            break;
    }
    return Progress::Done;
}

ScriptRunner::Progress ScriptRunner::Hold(const ScriptStep& step) {
    HoldState& s = std::get<HoldState>(state_);
    switch (s.stage) {
        case HoldStage::Aim:
            if (auto aim = AimAt(step.subject, false)) {
                s.aim = *aim;
                QueuePointer(PointerPhase::Down, s.aim.point);
                s.stage = HoldStage::Pressed;
            }
            return Progress::Pending;
        case HoldStage::Pressed:
            // Held from the frame that took the press, as a finger rests.
            if (PressHeld(s.aim)) {
                // The time starts here and not when the press was queued. For a hold of 0.5 s
                // queued at 1.0 and taken at 1.1, the release is queued in the first frame at or
                // after 1.6.
                s.since = engine_.time().time;
                s.stage = HoldStage::Holding;
            }
            return Progress::Pending;
        case HoldStage::Holding:
            // The press is not checked again while it lasts, so a control that acts on the hold
            // and disappears does not fail the step.
            if (engine_.time().time - s.since >= step.seconds - 1e-9) {
                QueuePointer(PointerPhase::Up, s.aim.point);
                s.stage = HoldStage::Released;
            }
            return Progress::Pending;
        case HoldStage::Released:
            break;
    }
    return Progress::Done;
}

ScriptRunner::Progress ScriptRunner::PressKey(const ScriptStep& step) {
    KeyState& s = std::get<KeyState>(state_);
    // The key is queued in one frame and the step is done in the next, once the app has had a
    // frame to read it.
    if (s.stage == KeyStage::Queue) {
        engine_.Require<Input>().QueueKeyDown(step.key);
        s.stage = KeyStage::Pressed;
        return Progress::Pending;
    }
    return Progress::Done;
}

ScriptRunner::Progress ScriptRunner::Drag(const ScriptStep& step) {
    DragState& s = std::get<DragState>(state_);
    switch (s.stage) {
        case DragStage::Aim:
            if (auto aim = AimAt(step.subject, true)) {
                s.aim = *aim;
                auto* ui = engine_.Get<UiSystem>();
                const Rect rect = *ui->ScreenRect(s.aim.control->object());
                // The target keeps the handle's height and uses the same scale as AimAt: on a
                // track at x 100 with width 200, a fraction of 0.75 is 250.
                s.to = Vec2{rect.x + rect.width * step.fraction, s.aim.point.y};
                QueuePointer(PointerPhase::Down, s.aim.point);
                s.stage = DragStage::Pressed;
            }
            return Progress::Pending;
        case DragStage::Pressed:
            if (PressHeld(s.aim)) {
                s.since = engine_.time().time;
                s.stage = DragStage::Moving;
            }
            return Progress::Pending;
        case DragStage::Moving: {
            // As a finger moves: a step each frame, so that the app sees the
            // slider pass through the places between (and shows them).
            const double elapsed = engine_.time().time - s.since;
            // A drag of no duration goes to its place in a single move, which also avoids dividing
            // by 0. The min keeps a long frame from carrying the finger past the target.
            const float part =
                step.seconds > 0 ? static_cast<float>(std::min(1.0, elapsed / step.seconds)) : 1.0f;
            const Vec2 from = s.aim.point;
            // Each place is reckoned from the start, so rounding does not add up. From 150 to 250
            // in 0.3 s, the finger is at 200 after 0.15 s.
            QueuePointer(PointerPhase::Move, Vec2{from.x + (s.to.x - from.x) * part, from.y});
            if (part >= 1.0f) {
                s.since = engine_.time().time;
                s.restFrames = 0;
                s.stage = DragStage::Resting;
            }
            return Progress::Pending;
        }
        case DragStage::Resting:
            // Held at its place a moment before the release, as a finger is:
            // what the app shows for that place (a frame later) is drawn.
            if (++s.restFrames >= 2 && engine_.time().time - s.since >= kDragHoldSeconds) {
                QueuePointer(PointerPhase::Up, s.to);
                s.stage = DragStage::Released;
            }
            return Progress::Pending;
        case DragStage::Released:
            // The release may have made the app destroy the slider. The cast then gives null, the
            // value goes unlogged and the step is still done.
            if (auto* slider = dynamic_cast<Slider*>(s.aim.control.Get())) {
                char value[32];
                std::snprintf(value, sizeof value, "%.3f", double(slider->value()));
                Say(LogLevel::Info, "script: " + Quoted(step.subject) + " released at " + value);
            }
            break;
    }
    return Progress::Done;
}

ScriptRunner::Progress ScriptRunner::Screenshot(const ScriptStep& step) {
    auto* renderer = engine_.Get<Renderer>();
    if (!renderer) {
        Fail("the engine has no renderer");
        return Progress::Pending;
    }
    // The scene is part of the name, so one tag can serve in several scenes: "Menu-a.png" and
    // "Game-a.png" do not clash.
    const std::string name = engine_.scenes().ActiveScene().name() + "-" + step.subject + ".png";
    const std::filesystem::path dir = settings_.screenshotDir.empty()
                                          ? std::filesystem::path(".")
                                          : std::filesystem::path(settings_.screenshotDir);
    const std::string file = (dir / name).string();
    // Refuses a name used earlier in this run, where the second picture would replace the first.
    // Files left by other runs are not looked for here.
    if (screenshots_.count(file)) {
        Fail("a screenshot " + file +
             " was already taken by this script; give the step another tag");
        return Progress::Pending;
    }
    // The filesystem calls report trouble by throwing, the renderer and image by a Result; both
    // end as a failed step, so no exception leaves the frame.
    try {
        std::filesystem::create_directories(dir);
        // Drawn now, whatever the frame loop drew last.
        const Result<FrameImage> captured = renderer->CaptureFrame();
        if (!captured) {
            Fail("cannot save the screenshot: " + captured.error().Text());
            return Progress::Pending;
        }
        const FrameImage& image = *captured;
        if (image.empty()) {
            Fail("the screen has no area to capture");
            return Progress::Pending;
        }
        if (const Result<void> saved = image.SavePng(file); !saved) {
            Fail("cannot save the screenshot: " + saved.error().Text());
            return Progress::Pending;
        }
    } catch (const std::exception& e) {
        Fail(std::string("cannot save the screenshot: ") + e.what());
        return Progress::Pending;
    }
    // Noted after the save succeeded, so the set holds files that were really written.
    screenshots_.insert(file);
    Say(LogLevel::Info, "script: screenshot saved to " + file);
    return Progress::Done;
}

ScriptRunner::Progress ScriptRunner::WaitForObject(const ScriptStep& step, bool active) {
    const Lookup found = FindObject(engine_.scenes(), step.subject);
    // One test serves both kinds: "waitActive" needs a shown object, "waitInactive" needs none,
    // whether the object is hidden or does not exist.
    if ((found.shown != nullptr) == active)
        return Progress::Done;
    if (active) {
        FailIfTimedOut(found.hidden
                           ? Quoted(step.subject) + " is hidden: " + HiddenBecause(*found.hidden)
                           : "there is no object " + Quoted(step.subject));
    } else {
        FailIfTimedOut(Quoted(step.subject) + " is still shown");
    }
    return Progress::Pending;
}

ScriptRunner::Progress ScriptRunner::WaitForLogLine(const ScriptStep& step) {
    if (auto at = logSink_->Find(step.subject, logCursor_)) {
        // The next wait for a line looks after this one.
        logCursor_ = *at + 1;
        return Progress::Done;
    }
    FailIfTimedOut("no log line contains " + Quoted(step.subject));
    return Progress::Pending;
}

ScriptRunner::Progress ScriptRunner::WaitForEnd(const ScriptStep& step) {
    // quitting_ is set when the runner itself asked for the quit, which must not be taken for the
    // app's own.
    if (engine_.QuitRequested() && !quitting_) {
        // A plain quit suits a step that expects code 0; any other code has to arrive through
        // ProcessEnding.
        if (step.exitCode != 0) {
            Fail("the app quit, but the step expects it to end the process with code " +
                 std::to_string(step.exitCode));
        } else {
            Pass("the app quit, as the last step expects");
        }
        return Progress::Pending;
    }
    FailIfTimedOut("the app is still running");
    return Progress::Pending;
}

// --- the outcome ---

void ScriptRunner::Fail(const std::string& why) {
    // The first verdict stands. What goes wrong while the app shuts down afterwards changes
    // neither the outcome nor the message.
    if (outcome_ != Outcome::Running)
        return;
    outcome_ = Outcome::Failed;
    const size_t shown = std::min(current_, script_.steps.size() - 1);
    failure_ = "script " + script_.source + ": step " + std::to_string(shown + 1) + " of " +
               std::to_string(script_.steps.size()) + " (" + DescribeStep(script_.steps[shown]) +
               ") failed: " + why;
    Say(LogLevel::Error, failure_);
    quitting_ = true;
    engine_.Quit();
}

void ScriptRunner::Pass(const std::string& how) {
    if (outcome_ != Outcome::Running)
        return;
    outcome_ = Outcome::Passed;
    Say(LogLevel::Info, "script: passed: " + how);
    quitting_ = true;
    engine_.Quit();
}

// Tells whether the current step has queued all its input and was merely waiting one more frame to
// be done. begun_ is checked because state_ may still be that of the step before.
bool ScriptRunner::LastInputDelivered() const {
    if (!begun_ || current_ >= script_.steps.size())
        return false;
    if (const auto* tap = std::get_if<TapState>(&state_))
        return tap->stage == TapStage::Released;
    if (const auto* hold = std::get_if<HoldState>(&state_))
        return hold->stage == HoldStage::Released;
    if (const auto* key = std::get_if<KeyState>(&state_))
        return key->stage == KeyStage::Pressed;
    if (const auto* drag = std::get_if<DragState>(&state_))
        return drag->stage == DragStage::Released;
    return false;
}

// For a tap followed by "expectEnd", a quit caused by the release arrives while the tap is
// current. Finishing it here makes "expectEnd" the current step, which the caller then judges. If
// the tap was the last step, the script passes and this returns true.
bool ScriptRunner::SettleInputStep() {
    // A press whose release ended the app did its work: the end belongs to
    // the step after it.
    if (LastInputDelivered())
        FinishStep();
    return PassIfAllStepsDone();
}

bool ScriptRunner::PassIfAllStepsDone() {
    if (current_ < script_.steps.size())
        return false;
    Pass("all " + std::to_string(script_.steps.size()) + " steps done");
    return true;
}

void ScriptRunner::RunEnded(RunEnd how) {
    if (outcome_ != Outcome::Running)
        return;
    // Done before the "expectEnd" check below, which would otherwise see the input step. A run
    // stopped by the frame limit gets no such allowance.
    if (how == RunEnd::Quit && SettleInputStep())
        return;
    if (how == RunEnd::FrameLimit) {
        Fail("the run's frame limit (--frames) was reached before the script ended");
        return;
    }
    if (current_ < script_.steps.size() && Step().kind == StepKind::ExpectEnd) {
        WaitForEnd(Step());
        if (outcome_ == Outcome::Running)
            Pass("the app quit, as the last step expects");
        return;
    }
    Fail("the app quit before the step was done");
}

// Returns the code the process should end with: the runner's failure code after a failed script,
// the app's own after a passed one.
int ScriptRunner::ProcessEnding(int code) {
    if (outcome_ == Outcome::Failed)
        return kStepFailedExitCode;
    if (outcome_ == Outcome::Passed || SettleInputStep())
        return code;  // after the script: the app's own code
    if (current_ < script_.steps.size() && Step().kind == StepKind::ExpectEnd) {
        // An expected code becomes 0, so whoever started the process sees success. If the step
        // expects 3, ending with 3 returns 0, while ending with 0 fails the script.
        if (code == Step().exitCode) {
            Pass("the app ended the process with code " + std::to_string(code) +
                 ", as the last step expects");
            return 0;
        }
        Fail("the app ended the process with code " + std::to_string(code) + ", not the expected " +
             std::to_string(Step().exitCode));
        return kStepFailedExitCode;
    }
    Fail("the app ended the process (code " + std::to_string(code) + ") before the step was done");
    return kStepFailedExitCode;
}

}  // namespace engine
