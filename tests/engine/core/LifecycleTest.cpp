#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/FieldCodec.h"
#include "tests/engine/core/CoreFixture.h"

namespace engine::test {
namespace {

// Global because the engine creates probes from scene files, which leaves no way to hand them the
// fixture's list. While it is null, Note drops the event.
std::vector<std::string>* g_events = nullptr;

// Writes "name.Hook" for every hook the engine calls.
class Probe : public Component {
  public:
    std::string label;
    // Binds the JSON key "label" to the field. Loaded probes have it before their first hook,
    // which is why "P.Awake" already carries the name.
    static void Reflect(TypeBuilder<Probe>& t) { t.Field("label", &Probe::label); }

  protected:
    void Note(const char* hook) {
        if (g_events)
            g_events->push_back(label + "." + hook);
    }
    void OnCreated() override { Note("OnCreated"); }
    void OnShown() override { Note("OnShown"); }
    void Start() override { Note("Start"); }
    void Update() override { Note("Update"); }
    void OnHidden() override { Note("OnHidden"); }
    void OnDestroyed() override { Note("OnDestroyed"); }
    void OnFocusChanged(bool hasFocus) override { Note(hasFocus ? "Focus" : "Unfocus"); }
};

class LifecycleTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        TypeRegistry::Global().Add<Probe>("Probe");
        g_events = &events;
    }
    void TearDown() override {
        // The engine must end while g_events still points at the list, because its teardown calls
        // OnDisable and OnDestroy on live probes. The pointer is cleared afterwards, before the
        // list dies with the fixture.
        CoreFixture::TearDown();
        g_events = nullptr;
    }
    std::vector<std::string> events;
};

// Hidden starts inactive, so H shows up in the events only in tests that activate it.
const char* kTree = R"({
  "objects": [
    { "name": "Parent", "components": [ { "type": "Probe", "label": "P" } ],
      "children": [
        { "name": "Child", "components": [ { "type": "Probe", "label": "C" } ] },
        { "name": "Hidden", "active": false, "components": [ { "type": "Probe", "label": "H" } ] }
      ] }
  ]
})";

TEST_F(LifecycleTest, CreationParentFirstStartChildFirstBeforeFirstUpdate) {
    WriteScene("First", kTree);
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
    EXPECT_EQ(events, (std::vector<std::string>{"P.OnCreated", "P.OnShown", "C.OnCreated", "C.OnShown"}));
    events.clear();
    Step();
    EXPECT_EQ(events, (std::vector<std::string>{"C.Start", "P.Start", "P.Update", "C.Update"}));
    events.clear();
    Step();
    EXPECT_EQ(events, (std::vector<std::string>{"P.Update", "C.Update"}));
}

TEST_F(LifecycleTest, InactiveObjectsWakeWhenActivated) {
    WriteScene("First", kTree);
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
    Step();
    events.clear();
    scenes().Find("Parent")->Find("Hidden")->SetActive(true);
    EXPECT_EQ(events, (std::vector<std::string>{"H.OnCreated", "H.OnShown"}));
    events.clear();
    Step();
    EXPECT_EQ(events, (std::vector<std::string>{"H.Start", "P.Update", "C.Update", "H.Update"}));
}

TEST_F(LifecycleTest, DeactivationDisablesTheSubtreeAndReactivationEnablesWithoutRestart) {
    WriteScene("First", kTree);
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
    Step();
    events.clear();
    SceneObject* parent = scenes().Find("Parent");
    parent->SetActive(false);
    EXPECT_EQ(events, (std::vector<std::string>{"P.OnHidden", "C.OnHidden"}));
    events.clear();
    Step();
    EXPECT_TRUE(events.empty());
    parent->SetActive(true);
    Step();
    EXPECT_EQ(events,
              (std::vector<std::string>{"P.OnShown", "C.OnShown", "P.Update", "C.Update"}));
}

TEST_F(LifecycleTest, DisablingAComponentStopsItsUpdatesOnly) {
    WriteScene("First", kTree);
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
    Step();
    events.clear();
    scenes().Find("Parent")->FindComponent<Probe>()->SetEnabled(false);
    Step();
    EXPECT_EQ(events, (std::vector<std::string>{"P.OnHidden", "C.Update"}));
}

TEST_F(LifecycleTest, DestructionWaitsForTheEndOfTheFrameAndRunsInReverse) {
    WriteScene("First", kTree);
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
    Step();
    SceneObject* parent = scenes().Find("Parent");
    Ref<SceneObject> parentRef(parent);
    Ref<Probe> childProbe(parent->Find("Child")->FindComponent<Probe>());
    events.clear();
    scenes().Destroy(parent);
    EXPECT_TRUE(parentRef);  // still there until the end of the frame
    EXPECT_TRUE(events.empty());
    Step();
    EXPECT_EQ(events, (std::vector<std::string>{"P.Update", "C.Update", "C.OnHidden",
                                                "C.OnDestroyed", "P.OnHidden", "P.OnDestroyed"}));
    EXPECT_FALSE(parentRef);
    EXPECT_FALSE(childProbe);
    EXPECT_EQ(scenes().Find("Parent"), nullptr);
}

TEST_F(LifecycleTest, ComponentAddedInCodeStartsBeforeItsFirstUpdate) {
    SceneObject* o = scenes().CreateObject("Made");
    auto* p = o->AddComponent<Probe>();
    p->label = "M";
    // OnCreated and OnShown ran inside AddComponent, before the label was set.
    EXPECT_EQ(events, (std::vector<std::string>{".OnCreated", ".OnShown"}));
    events.clear();
    Step();
    EXPECT_EQ(events, (std::vector<std::string>{"M.Start", "M.Update"}));
}

TEST_F(LifecycleTest, FocusLossAndReturnReachLiveComponentsOnly) {
    WriteScene("First", kTree);
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
    Step();
    scenes().Find("Parent")->Find("Child")->FindComponent<Probe>()->SetEnabled(false);
    events.clear();
    engine_->SetFocus(false);
    engine_->SetFocus(true);
    EXPECT_EQ(events, (std::vector<std::string>{"P.Unfocus", "P.Focus"}));
}

TEST_F(LifecycleTest, AStartThatIsARoutineRunsItsFirstStepsBeforeTheFirstUpdate) {
    struct RoutineStart : Component {
        std::vector<std::string> notes;
        // Begin runs up to its first co_await inside this call, so "first step" is noted during
        // Start.
        void Start() override { StartRoutine("Begin", Begin()); }
        void Update() override { notes.push_back("Update"); }
        Routine Begin() {
            notes.push_back("first step");
            co_await WaitNextFrame{};
            notes.push_back("second step");
        }
    };
    auto* c = scenes().CreateObject("R")->AddComponent<RoutineStart>();
    Step();
    EXPECT_EQ(c->notes, (std::vector<std::string>{"first step", "Update"}));
    Step();
    // In the second frame Update comes before the waiting routine resumes, hence "Update" ahead of
    // "second step".
    EXPECT_EQ(c->notes,
              (std::vector<std::string>{"first step", "Update", "Update", "second step"}));
}

TEST_F(LifecycleTest, TeardownHooksMayStillUseTheSceneManager) {
    static bool asked;
    asked = false;
    struct Leaver : Component {
        void OnHidden() override {
            // Objects on their way out are not found any more.
            asked = Engine::Current().scenes().Find("Leaver") == nullptr;
        }
        void OnDestroyed() override {
            Engine::Current().scenes().Destroy(&object());
            Engine::Current().scenes().LoadScene("First");
        }
    };
    scenes().CreateObject("Leaver")->AddComponent<Leaver>();
    scenes().CreateObject("Other");
    Step();
    engine_.reset();  // the engine's end tears every object down
    EXPECT_TRUE(asked);
}

// Changes a hook makes to the tree wait until the walk that called it is
// over: parents still come before children, and no object joins a tree that
// is on its way out.
TEST_F(LifecycleTest, TreeChangesFromHooksWaitForTheEndOfTheWalk) {
    // OnCreated of the first object shows a hidden object further down the walk
    // and hides one the walk has not reached yet.
    struct Switcher : Probe {
        Switcher() { label = "S"; }
        void OnCreated() override {
            Probe::OnCreated();
            SceneObject* root = object().parent();
            root->Find("Later/Hidden")->SetActive(true);
            root->Find("Gone")->SetActive(false);
            // The walk is not over: the flags change with it.
            if (g_events) {
                g_events->push_back(std::string("Hidden is ") +
                                    (root->Find("Later/Hidden")->isActive() ? "on" : "off"));
            }
        }
    };
    TypeRegistry::Global().Add<Switcher>("Switcher");
    WriteScene("First", R"({
      "objects": [
        { "name": "Root", "children": [
          { "name": "First", "components": [ { "type": "Switcher" } ] },
          { "name": "Later", "components": [ { "type": "Probe", "label": "L" } ],
            "children": [ { "name": "Hidden", "active": false,
                            "components": [ { "type": "Probe", "label": "H" } ] } ] },
          { "name": "Gone", "components": [ { "type": "Probe", "label": "G" } ] }
        ] }
      ]
    })");
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
    EXPECT_EQ(events, (std::vector<std::string>{"S.OnCreated", "Hidden is off", "S.OnShown", "L.OnCreated",
                                                "L.OnShown", "G.OnCreated", "G.OnShown", "H.OnCreated",
                                                "H.OnShown", "G.OnHidden"}));
    EXPECT_TRUE(scenes().Find("Root/Later/Hidden")->isActive());
    EXPECT_EQ(scenes().Find("Root/Gone"), nullptr);
}

// Enabling a component or adding one from a hook is a tree change too: the
// flag and the component's place change at once, but the hooks they run wait
// for the walk to end, so the walk's order is kept.
TEST_F(LifecycleTest, ComponentsEnabledOrAddedByHooksWakeAfterTheWalk) {
    struct Enabler : Probe {
        Enabler() { label = "E"; }
        void OnCreated() override {
            Probe::OnCreated();
            SceneObject* root = object().parent();
            auto* sleeper = root->Find("Later")->FindComponent<Probe>();
            sleeper->SetEnabled(true);
            auto* added = object().AddComponent<Probe>();
            added->label = "A";
            if (g_events) {
                g_events->push_back(std::string("sleeper is ") +
                                    (sleeper->enabled() ? "enabled" : "disabled"));
                g_events->push_back(std::string("added is ") +
                                    (object().componentCount() == 2 ? "attached" : "missing"));
            }
        }
    };
    TypeRegistry::Global().Add<Enabler>("Enabler");
    WriteScene("First", R"({
      "objects": [
        { "name": "Root", "children": [
          { "name": "First", "components": [ { "type": "Enabler" } ] },
          { "name": "Later", "components": [ { "type": "Probe", "label": "L", "enabled": false } ] },
          { "name": "Last", "components": [ { "type": "Probe", "label": "Z" } ] }
        ] }
      ]
    })");
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
    // The walk reaches the enabled sleeper in its place (its flag is on); the
    // component added in a hook wakes once the walk is over.
    EXPECT_EQ(events, (std::vector<std::string>{"E.OnCreated", "sleeper is enabled", "added is attached",
                                                "E.OnShown", "L.OnCreated", "L.OnShown", "Z.OnCreated",
                                                "Z.OnShown", "A.OnCreated", "A.OnShown"}));
    events.clear();
    Step();
    EXPECT_EQ(std::count(events.begin(), events.end(), "A.Start"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "L.Start"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "A.Update"), 1);
}

TEST_F(LifecycleTest, ObjectsMadeByTeardownHooksJoinTheNextSceneOrGoWithTheOld) {
    static int straysUpdated;
    straysUpdated = 0;
    struct Stray : Component {
        void Update() override { ++straysUpdated; }
    };
    // On its way out it leaves a note object for the next scene and tries to
    // give its own dying object a new child.
    struct Farewell : Component {
        void OnHidden() override {
            SceneObject* note = Engine::Current().scenes().CreateObject("Note");
            note->AddComponent<Probe>()->label = "N";
        }
        void OnDestroyed() override {
            object().AddChild(std::make_unique<SceneObject>("Late"))->AddComponent<Stray>();
        }
    };
    TypeRegistry::Global().Add<Farewell>("Farewell");
    WriteScene("First", R"({"objects": [{"name": "Old", "components": [{"type": "Farewell"}]}]})");
    WriteScene("Second", R"({"objects": [{"name": "New",
                                         "components": [{"type": "Probe", "label": "W"}]}]})");
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
    Step();
    events.clear();
    scenes().LoadScene("Second");
    Step();
    // The note joins once the old scene is gone and the new one has woken;
    // it wakes then, with the label its maker gave it.
    EXPECT_EQ(events, (std::vector<std::string>{"W.OnCreated", "W.OnShown", "N.OnCreated", "N.OnShown"}));
    SceneObject* note = scenes().Find("Note");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->scene()->name(), "Second");
    EXPECT_EQ(scenes().Find("Late"), nullptr);
    Step(2);
    EXPECT_EQ(straysUpdated, 0) << "the child of a destroyed object never went live";
}

TEST_F(LifecycleTest, ExceptionsInHooksAreReportedAndTheFrameGoesOn) {
    struct Thrower : Component {
        void Update() override { throw std::runtime_error("boom"); }
    };
    struct BadFocus : Component {
        void OnFocusChanged(bool) override { throw 42; }
    };
    struct BadStart : Component {
        int updates = 0;
        void Start() override { throw std::runtime_error("no start"); }
        void Update() override { ++updates; }
    };
    scenes().CreateObject("T")->AddComponent<Thrower>();
    auto* badStart = scenes().CreateObject("S")->AddComponent<BadStart>();
    auto* probe = scenes().CreateObject("P")->AddComponent<Probe>();
    probe->label = "P";
    Step(2);
    // Start failed once and is not tried again; the other components go on.
    EXPECT_EQ(engine_->FailureCount(), 3u);
    EXPECT_TRUE(sink_->Contains("exception in Thrower.Update: boom"));
    EXPECT_TRUE(sink_->Contains("exception in BadStart.Start: no start"));
    EXPECT_EQ(badStart->updates, 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "P.Update"), 2);

    // Not every throw is a std::exception.
    scenes().CreateObject("F")->AddComponent<BadFocus>();
    engine_->SetFocus(false);
    EXPECT_EQ(engine_->FailureCount(), 4u);
    EXPECT_TRUE(sink_->Contains("exception in BadFocus.OnFocusChanged"));
    EXPECT_EQ(events.back(), "P.Unfocus");
}

}  // namespace
}  // namespace engine::test
