#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Math.h"
#include "engine/core/PendingSceneLoad.h"
#include "engine/core/Ref.h"
#include "engine/core/Service.h"
#include "engine/platform/Input.h"
#include "engine/script/Script.h"

namespace engine {

class Engine;
class ScriptLogSink;
class SceneObject;
class PressableControl;

// Where a script's screenshots go.
struct ScriptSettings {
    std::string screenshotDir;  // empty: the current folder
};

// How a frame loop under a script ended, when the script did not end it.
enum class RunEnd { Quit, FrameLimit };

// Performs a script's steps on the running engine, one after another, at
// the end of each frame: what it presses goes through the input as the
// window's events do, so the UI system hit-tests it like a person's press.
// When the last step is done (or one fails) it asks the engine to quit.
// Headless, waits run on the virtual clock; between frames it gives
// transfers in flight a moment of real time, so that loopback replies keep
// pace with the frames.
class ScriptRunner : public Service {
  public:
    // The process's exit code when a step failed.
    static constexpr int kStepFailedExitCode = 3;

    enum class Outcome { Running, Passed, Failed };

    // Needs the current engine; adds a sink to its log for "waitLog".
    ScriptRunner(Script script, ScriptSettings settings);
    ~ScriptRunner() override;

    Outcome outcome() const { return outcome_; }
    // The failure as logged: the step, its number and why.
    const std::string& failure() const { return failure_; }
    // The step being performed, from 0; the step count once all are done.
    size_t currentStep() const { return current_; }

    // The frame loop ended without the script asking: settles the outcome.
    void RunEnded(RunEnd how);
    // The app ends the process with `code`: returns the exit code the
    // process ends with under the script (0 for an expected end).
    int ProcessEnding(int code);

    void BeginFrame() override;
    void EndFrame() override;
    // A script counts frames: they run until it ends.
    double SecondsUntilDue() const override {
        return outcome_ == Outcome::Running ? 0.0 : kNothingDue;
    }

  private:
    enum class Progress { Pending, Done };
    struct Aim {
        Vec2 point{};
        Ref<PressableControl> control;
    };

    // Where a step that takes several frames stands, one state per kind of
    // step; the other kinds are done or waiting in the frame they look.
    enum class LoadStage { Ask, Loading };
    struct LoadState {
        LoadStage stage = LoadStage::Ask;
        std::shared_ptr<PendingSceneLoad> load;
    };
    enum class TapStage { Aim, Pressed, Released };
    struct TapState {
        TapStage stage = TapStage::Aim;
        Aim aim;
    };
    enum class HoldStage { Aim, Pressed, Holding, Released };
    struct HoldState {
        HoldStage stage = HoldStage::Aim;
        Aim aim;
        double since = 0;  // engine time at which the press was taken
    };
    enum class KeyStage { Queue, Pressed };
    struct KeyState {
        KeyStage stage = KeyStage::Queue;
    };
    enum class DragStage { Aim, Pressed, Moving, Resting, Released };
    struct DragState {
        DragStage stage = DragStage::Aim;
        Aim aim;
        Vec2 to{};
        double since = 0;    // engine time at which the finger began to move, then to rest
        int restFrames = 0;  // frames the finger has rested at its place
    };
    using StepState =
        std::variant<std::monostate, LoadState, TapState, HoldState, KeyState, DragState>;
    static StepState FreshState(StepKind kind);

    // Logs a line of the runner's own.
    void Say(LogLevel level, const std::string& text);
    const ScriptStep& Step() const { return script_.steps[current_]; }
    void ObserveScenes();
    void BeginStep();
    Progress Perform(const ScriptStep& step);
    void FinishStep();
    void Fail(const std::string& why);
    void Pass(const std::string& how);
    double Elapsed() const;
    void FailIfTimedOut(const std::string& waitingFor);
    void PaceTransfers();
    // Whether the current step has handed the input its last event.
    bool LastInputDelivered() const;
    // At the app's end: finishes a step whose input is all delivered;
    // true when that was the last step (the script then passed).
    bool SettleInputStep();
    // Passes the script once every step is done; true then.
    bool PassIfAllStepsDone();

    Progress WaitForScene(const ScriptStep& step);
    Progress LoadNamedScene(const ScriptStep& step);
    Progress Tap(const ScriptStep& step);
    Progress Hold(const ScriptStep& step);
    Progress PressKey(const ScriptStep& step);
    Progress Drag(const ScriptStep& step);
    Progress Screenshot(const ScriptStep& step);
    Progress WaitForObject(const ScriptStep& step, bool active);
    Progress WaitForLogLine(const ScriptStep& step);
    Progress WaitForEnd(const ScriptStep& step);

    bool SceneHasRun(const std::string& name) const;
    bool SceneLoadedDuringStep(const std::string& name) const;
    // The control that a press at the object's point reaches; fails the
    // step (and returns nothing) when the press could not reach it.
    std::optional<Aim> AimAt(const std::string& path, bool handle);
    bool PressHeld(const Aim& aim);
    void QueuePointer(PointerPhase phase, Vec2 point);

    Engine& engine_;
    Script script_;
    ScriptSettings settings_;
    std::shared_ptr<ScriptLogSink> logSink_;
    Outcome outcome_ = Outcome::Running;
    std::string failure_;
    bool quitting_ = false;  // the runner itself asked the engine to quit

    size_t current_ = 0;
    bool begun_ = false;
    StepState state_;
    double stepStart_ = 0;

    // Every scene load seen, in order; a step looks at those since the
    // step before it began.
    std::vector<std::string> loads_;
    size_t loadsSeenAtLastStepStart_ = 0;
    size_t loadsSeenAtStepStart_ = 0;
    size_t observedLoadCount_ = 0;
    size_t loadCountAtFrameStart_ = 0;
    std::set<std::string> screenshots_;  // files written by this run
    size_t logCursor_ = 0;               // "waitLog" looks from this line on
};

}  // namespace engine
