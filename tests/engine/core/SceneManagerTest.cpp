/*
 * Tests how scenes are read from JSON files, opened, replaced and searched. A test writes a file
 * under a scene's name, loads it, finds the objects by name or path and looks at their components,
 * while failures are read from the engine's failure count and its log. Component types must be in
 * the global registry before a file names them, so the fixture registers the shared ones first. An
 * immediate load takes effect inside the call; the other loads and the destruction of objects need
 * a frame to run, which is why steps stand between a request and its checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "engine/core/ControlEvent.h"
#include "engine/core/FieldCodec.h"
#include "tests/engine/core/CoreFixture.h"

namespace engine::test {
namespace {

enum class Mood { Calm, Angry };

// A component with a field of every kind scene files can set.
class Fields : public Component {
  public:
    // Count, flag and mood start at values other than those the first test's file gives them, so a
    // field the load passed over fails its check.
    int count = 0;
    float ratio = 0;
    double precise = 0;
    bool flag = false;
    std::string text;
    Mood mood = Mood::Calm;
    Vec3 where{};
    Color tint{};
    Ref<SceneObject> other;
    // The file gives an object's path here too; the load looks for the Fields component on that
    // object and fails if it has none.
    Ref<Fields> peer;
    std::vector<Ref<SceneObject>> list;
    std::vector<int> numbers;
    ControlEvent onPress;
    SceneObject* lastArgument = nullptr;
    int pressed = 0;

    void Press(SceneObject* g) {
        ++pressed;
        lastArgument = g;
    }
    void Poke() { ++pressed; }

    // These names are the keys and operation names that scene files use. A key that is not listed
    // makes the load fail, so a new field needs an entry here before a file can set it.
    static void Reflect(TypeBuilder<Fields>& t) {
        t.Field("count", &Fields::count)
            .Field("ratio", &Fields::ratio)
            .Field("precise", &Fields::precise)
            .Field("flag", &Fields::flag)
            .Field("text", &Fields::text)
            .Field("mood", &Fields::mood)
            .Field("where", &Fields::where)
            .Field("tint", &Fields::tint)
            .Field("other", &Fields::other)
            .Field("peer", &Fields::peer)
            .Field("list", &Fields::list)
            .Field("numbers", &Fields::numbers)
            .Field("onPress", &Fields::onPress)
            .Operation("Press", &Fields::Press)
            .Operation("Poke", &Fields::Poke);
    }
};

// Counts its starts, so tests see when a scene's objects begin.
class Starter : public Component {
  public:
    // Static, because the tests read the count without holding the component, which belongs to a
    // scene that is loaded later.
    static inline int starts = 0;
    void Start() override { ++starts; }
};

class SceneManagerTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        // The registry is global and outlives the engine of one test. When several tests run in
        // one process, the same names are added again each time.
        auto& reg = TypeRegistry::Global();
        reg.AddEnum<Mood>({{"Calm", Mood::Calm}, {"Angry", Mood::Angry}});
        reg.Add<Fields>("Fields");
        reg.Add<Starter>("Starter");
        // The count is shared by all tests in the process, so each begins from zero.
        Starter::starts = 0;
    }
};

TEST_F(SceneManagerTest, FieldsOfEveryKindAreSetFromTheFile) {
    // A refers to B and B/Inner, which come later in the file, so paths can be resolved only once
    // all objects exist. The peer path names the object B, and the reference ends up at B's Fields
    // component.
    WriteScene("First", R"({
      "objects": [
        { "name": "A", "position": [1, 2, 3], "scale": [2, 2, 2],
          "components": [ { "type": "Fields", "count": 5, "ratio": 0.5, "precise": 0.25, "flag": true,
              "text": "안녕", "mood": "Angry", "where": [1, 2, 3], "tint": "#FF000080",
              "other": "B/Inner", "peer": "B", "list": ["B", "B/Inner"], "numbers": [1, -2],
              "onPress": [ { "target": "B", "component": "Fields", "operation": "Press",
                             "argument": { "object": "A" } },
                           { "target": "B", "component": "Fields", "operation": "Poke" } ] } ] },
        { "name": "B", "components": [ { "type": "Fields" } ],
          "children": [ { "name": "Inner" } ] }
      ]
    })");
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
    SceneObject* a = scenes().Find("A");
    SceneObject* b = scenes().Find("B");
    auto* f = a->FindComponent<Fields>();
    EXPECT_EQ(f->count, 5);
    EXPECT_FLOAT_EQ(f->ratio, 0.5f);
    EXPECT_TRUE(f->flag);
    EXPECT_EQ(f->text, "안녕");
    EXPECT_EQ(f->mood, Mood::Angry);
    EXPECT_EQ(f->where, (Vec3{1, 2, 3}));
    EXPECT_FLOAT_EQ(f->tint.r, 1.0f);
    // The last two hex digits of the colour are its alpha: 80 is 128 of 255, about 0.502.
    EXPECT_NEAR(f->tint.a, 128 / 255.0f, 1e-6);
    EXPECT_EQ(f->other.Get(), b->Find("Inner"));
    EXPECT_EQ(f->peer.Get(), b->FindComponent<Fields>());
    ASSERT_EQ(f->list.size(), 2u);
    EXPECT_EQ(f->list[1].Get(), b->Find("Inner"));
    EXPECT_EQ(f->numbers, (std::vector<int>{1, -2}));
    EXPECT_EQ(a->localScale(), (Vec3{2, 2, 2}));

    // The event holds two calls on B, Press with A as its argument and then Poke. Both add to the
    // count, hence 2, and Poke leaves the argument noted by Press as it was.
    f->onPress.Invoke();
    EXPECT_EQ(b->FindComponent<Fields>()->pressed, 2);
    EXPECT_EQ(b->FindComponent<Fields>()->lastArgument, a);
}

struct BadScene {
    const char* label;
    std::string json;
    // Each of these must occur in the last line of the log. "A:" is the path of the object at
    // fault, followed by a colon.
    std::vector<std::string> mustMention;
};

// Test labels show the case by name, not its bytes.
void PrintTo(const BadScene& c, std::ostream* os) {
    *os << c.label;
}

// Objects named "N" nested `levels` deep, the innermost one carrying `inner`.
std::string NestedObjects(int levels, const std::string& inner = "") {
    // Opens all the levels first and then closes them from the inside out. For two levels the text
    // is {"objects": [{"name": "N", "children": [{"name": "N"}]}]}. The inner text follows the
    // name directly, so it has to start with a comma.
    std::string json = R"({"objects": [)";
    for (int i = 0; i < levels; ++i)
        json += R"({"name": "N")" + std::string(i + 1 < levels ? R"(, "children": [)" : inner);
    // The first round closes the innermost object, which has no list of children; each later round
    // closes a list and the object around it.
    for (int i = 0; i < levels; ++i)
        json += i == 0 ? "}" : "]}";
    return json + "]}";
}

// The fields follow the type and a comma, so they must be at least one member without a leading
// comma. The scene also offers targets for paths: A/Inner exists, and B exists but has no
// components.
std::string WithFields(const std::string& fields) {
    return R"({"objects": [{"name": "A", "components": [{"type": "Fields", )" + fields +
           R"(}], "children": [{"name": "Inner"}]}, {"name": "B"}]})";
}

class SceneFileErrors : public SceneManagerTest, public ::testing::WithParamInterface<BadScene> {};

TEST_P(SceneFileErrors, NameTheFileTheObjectPathAndTheName) {
    WriteScene("First", GetParam().json);
    EXPECT_FALSE(scenes().LoadSceneNow("First"));
    // One broken file counts as one failure, whatever the load had already read of it.
    EXPECT_EQ(engine_->FailureCount(), 1u);
    auto lines = sink_->Lines();
    ASSERT_FALSE(lines.empty());
    const std::string& message = lines.back().text;
    EXPECT_NE(message.find("First.json"), std::string::npos) << message;
    for (auto& part : GetParam().mustMention)
        EXPECT_NE(message.find(part), std::string::npos) << message;
    // Nothing of the broken file was opened.
    EXPECT_EQ(scenes().LoadCount(), 0u);
    EXPECT_EQ(scenes().Find("A"), nullptr);
}

// The label becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores. The out-of-range cases use 5000000000, beyond the 2147483647 that a 32-bit int
// can hold. The two cases with 100000 levels, one in a field's value and one in the objects
// themselves, demand an error message instead of an exhausted stack. PathWithoutTheComponent names
// an object that exists, so its error is about the component and not the path.
INSTANTIATE_TEST_SUITE_P(
    Cases, SceneFileErrors,
    ::testing::Values(
        BadScene{
            "UnknownComponent",
            R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Nope"}]}]}]})",
            {"A/B", "Nope"}},
        BadScene{"UnknownField", WithFields(R"("cuont": 1)"), {"A:", "cuont"}},
        BadScene{"UnknownPath", WithFields(R"("other": "X/Y")"), {"A:", "other", "X/Y"}},
        BadScene{"UnknownPathInAList",
                 WithFields(R"("list": ["B", "A/Gone"])"),
                 {"A:", "list", "A/Gone"}},
        BadScene{"PathWithoutTheComponent", WithFields(R"("peer": "B")"), {"A:", "peer", "'B'"}},
        BadScene{"UnknownOperation",
                 WithFields(
                     R"("onPress": [{"target": "A", "component": "Fields", "operation": "Fly"}])"),
                 {"A:", "Fly"}},
        BadScene{
            "UnknownEventTarget",
            WithFields(
                R"("onPress": [{"target": "Nowhere", "component": "Fields", "operation": "Poke"}])"),
            {"A:", "onPress", "Nowhere"}},
        BadScene{"UnknownEnumValue", WithFields(R"("mood": "Sleepy")"), {"A:", "Sleepy"}},
        BadScene{"TextForANumber", WithFields(R"("count": "5")"), {"A:", "count"}},
        BadScene{"FractionForAWholeNumber", WithFields(R"("count": 1.5)"), {"A:", "count"}},
        BadScene{"NumberOutOfRange",
                 WithFields(R"("count": 5000000000)"),
                 {"A:", "count", "out of range"}},
        BadScene{"NegativeOutOfRange",
                 WithFields(R"("count": -5000000000)"),
                 {"A:", "count", "out of range"}},
        BadScene{"NumberForAPath", WithFields(R"("other": 5)"), {"A:", "other"}},
        BadScene{"TextForAList", WithFields(R"("list": "B")"), {"A:", "list"}},
        BadScene{"ObjectForAText", WithFields(R"("text": {"k": 1})"), {"A:", "text"}},
        BadScene{"DeeplyNestedValue",
                 WithFields(R"("numbers": )" + std::string(100000, '[') + std::string(100000, ']')),
                 {"A:", "numbers"}},
        BadScene{
            "TextForEnabled",
            R"({"objects": [{"name": "A", "components": [{"type": "Fields", "enabled": "yes"}]}]})",
            {"A:", "enabled"}},
        BadScene{"NumberForAType",
                 R"({"objects": [{"name": "A", "components": [{"type": 3}]}]})",
                 {"A:", "type"}},
        BadScene{"TextForAPosition",
                 R"({"objects": [{"name": "A", "position": "here"}]})",
                 {"A:", "position"}},
        BadScene{
            "UnknownObjectKey", R"({"objects": [{"name": "A", "colour": 1}]})", {"A:", "colour"}},
        BadScene{"ObjectWithoutName",
                 R"({"objects": [{"name": "A", "children": [{"active": true}]}]})",
                 {"A:", "name"}},
        BadScene{"ChildrenNotAList",
                 R"({"objects": [{"name": "A", "children": {"name": "B"}}]})",
                 {"A:", "children"}},
        BadScene{"ObjectsNotAList", R"({"objects": {"name": "A"}})", {"objects"}},
        BadScene{"ArrayAtTheTop", R"([{"name": "A"}])", {"JSON object"}},
        BadScene{"UnknownTopKey", R"({"objects": [], "things": []})", {"things"}},
        BadScene{"NotJson", R"({"objects": [)", {"not valid JSON"}},
        BadScene{"EmptyFile", "", {"not valid JSON"}},
        BadScene{"NestedTooDeep", NestedObjects(100000), {"N/N/N", "nest deeper"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SceneManagerTest, ADeepButBoundedTreeLoads) {
    // Only the innermost object carries a Fields component, so finding it with its count of 64
    // shows that the path led all the way down.
    WriteScene("First", NestedObjects(64, R"(, "components": [{"type": "Fields", "count": 64}])"));
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
    // One name and 63 more make the 64 levels.
    std::string path = "N";
    for (int i = 1; i < 64; ++i)
        path += "/N";
    SceneObject* innermost = scenes().Find(path);
    ASSERT_NE(innermost, nullptr);
    EXPECT_EQ(innermost->FindComponent<Fields>()->count, 64);
}

TEST_F(SceneManagerTest, AMissingSceneFileIsNamed) {
    // No file was written for this scene, so the load fails at opening it.
    EXPECT_FALSE(scenes().LoadSceneNow("Second"));
    EXPECT_TRUE(sink_->Contains("Second.json"));
    EXPECT_TRUE(sink_->Contains("cannot open the scene file"));
}

TEST_F(SceneManagerTest, AComponentThatThrowsWhileBuiltFailsTheLoad) {
    struct Fragile : Component {
        // Throws while the load is building the component. The load has to turn this into a false
        // return and a report that names the file and keeps the exception's text.
        Fragile() { throw std::runtime_error("no memory for the pictures"); }
    };
    TypeRegistry::Global().Add<Fragile>("Fragile");
    WriteScene("First", R"({"objects": [{"name": "A", "components": [{"type": "Fragile"}]}]})");
    EXPECT_FALSE(scenes().LoadSceneNow("First"));
    EXPECT_EQ(engine_->FailureCount(), 1u);
    EXPECT_TRUE(sink_->Contains("First.json"));
    EXPECT_TRUE(sink_->Contains("no memory for the pictures"));
}

TEST_F(SceneManagerTest, AnOperationThatThrowsIsReportedAndTheNextCallsStillRun) {
    struct Grumpy : Component {
        int calls = 0;
        void Shout() {
            // Counted before the throw, so the test can tell that the operation was reached.
            ++calls;
            throw 7;  // not every throw is a std::exception
        }
        static void Reflect(TypeBuilder<Grumpy>& t) { t.Operation("Shout", &Grumpy::Shout); }
    };
    TypeRegistry::Global().Add<Grumpy>("Grumpy");
    WriteScene("First", R"({"objects": [{"name": "G", "components": [{"type": "Grumpy"},
        {"type": "Fields", "onPress": [{"target": "G", "component": "Grumpy", "operation": "Shout"},
                                       {"target": "G", "component": "Fields", "operation": "Poke"}]}]}]})");
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
    SceneObject* g = scenes().Find("G");
    // Shout comes first and throws, but the event still goes on to Poke, so both counts end at 1.
    // The report names the operation by its registered type and its own name.
    g->FindComponent<Fields>()->onPress.Invoke();
    EXPECT_EQ(g->FindComponent<Grumpy>()->calls, 1);
    EXPECT_EQ(g->FindComponent<Fields>()->pressed, 1);
    EXPECT_EQ(engine_->FailureCount(), 1u);
    EXPECT_TRUE(sink_->Contains("exception in Grumpy.Shout"));
}

TEST_F(SceneManagerTest, AFailedLoadKeepsTheOpenScene) {
    WriteScene("First", R"({"objects": [{"name": "Keep"}]})");
    WriteScene("Second", R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})");
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
    // This only asks for the load. The broken file is met during the step, and the open scene must
    // not be closed before the new one has been read without error.
    scenes().LoadScene("Second");
    Step();
    EXPECT_NE(scenes().Find("Keep"), nullptr);
    EXPECT_EQ(engine_->FailureCount(), 1u);
}

TEST_F(SceneManagerTest, ASynchronousLoadTakesEffectAtTheEndOfTheFrame) {
    // The component goes with the old scene, so what it saw is kept outside it.
    static bool oldStillThere;
    // A static keeps its value if the test is repeated in one process, so it is set again here. A
    // local class cannot use an automatic variable of the function around it, which also calls for
    // a static.
    oldStillThere = false;
    struct Switcher : Component {
        void Update() override {
            if (done)
                return;
            done = true;
            // The scene is given by its build index here; 1 is "Second", as the log line checked
            // below says.
            Engine::Current().scenes().LoadScene(1);
            // Looked up right after the request, within the same update: the old scene must still
            // be whole for the rest of the frame.
            oldStillThere = Engine::Current().scenes().Find("Old") != nullptr;
        }
        bool done = false;
    };
    WriteScene("First", R"({"objects": [{"name": "Old"}]})");
    WriteScene("Second", R"({"objects": [{"name": "New", "components": [{"type": "Starter"}]}]})");
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
    // Added by hand after the load, since this type is not in the registry and a scene file could
    // not name it.
    scenes().Find("Old")->AddComponent<Switcher>();
    Step();
    EXPECT_TRUE(oldStillThere);
    EXPECT_EQ(scenes().Find("Old"), nullptr);
    EXPECT_NE(scenes().Find("New"), nullptr);
    EXPECT_EQ(Starter::starts, 0);  // the new scene's objects start in the next frame
    Step();
    EXPECT_EQ(Starter::starts, 1);
    EXPECT_TRUE(sink_->Contains("Loaded scene \"Second\" (build index 1)"));
}

TEST_F(SceneManagerTest, AnAsynchronousLoadReportsDoneOnALaterFrame) {
    WriteScene("First", R"({"objects": [{"name": "Old"}]})");
    WriteScene("Second", R"({"objects": [{"name": "New"}]})");
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
    Step();
    auto op = scenes().LoadSceneAsync("Second");
    EXPECT_EQ(scenes().LoadSceneAsync("Second"), op);  // a pending request is joined
    // The request alone changes nothing: until a frame has run, the old scene stays open and the
    // operation is not done.
    EXPECT_FALSE(op->isDone());
    EXPECT_NE(scenes().Find("Old"), nullptr);
    Step();
    EXPECT_TRUE(op->isDone());
    EXPECT_TRUE(op->succeeded());
    EXPECT_NE(scenes().Find("New"), nullptr);
}

// A real-time run paces its frames; a load is a step that need not wait
// for the next frame's time (see FramePacer): asking for an asynchronous
// load and making a scene each raise the wake signal urgently.
TEST_F(SceneManagerTest, AsynchronousLoadsAndNewScenesDoNotWaitForThePace) {
    WriteScene("First", R"({"objects": [{"name": "Old"}]})");
    WriteScene("Second", R"({"objects": [{"name": "New"}]})");
    const auto urgent = [&] {
        // The deadline is the present moment, so this asks whether the signal is up without
        // waiting for it.
        return engine_->wakeSignal()->WaitUrgentUntil(std::chrono::steady_clock::now());
    };
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
    EXPECT_TRUE(urgent()) << "the new scene starts in the next frame";
    Step();
    // Takes away what the first load raised. Otherwise the later check could not tell whether the
    // asynchronous request had raised the signal itself.
    engine_->wakeSignal()->Take();
    EXPECT_FALSE(urgent());
    auto op = scenes().LoadSceneAsync("Second");
    EXPECT_TRUE(urgent()) << "the load is made at the end of the next frame";
    // Cleared once more, so that the last check can be met only by what the step raises when it
    // makes the new scene.
    engine_->wakeSignal()->Take();
    Step();
    EXPECT_TRUE(op->isDone());
    EXPECT_TRUE(urgent());
}

// A scene about to load: its file's texts go to the services, nothing is
// loaded, and a scene that cannot be read is left to its load to report.
TEST_F(SceneManagerTest, APrefetchTellsTheServicesTheScenesTexts) {
    struct Listener : Service {
        std::vector<std::vector<std::string>> told;
        void Prefetch(const std::vector<std::string>& texts) override { told.push_back(texts); }
    };
    // The engine takes over the service, and the pointer it returns is used to read what the
    // service was told.
    auto* listener = engine_->AddService(std::make_unique<Listener>());
    WriteScene("Second", R"({"objects": [{"name": "New", "components": [
        {"type": "Fields", "text": "clip_a", "count": 3}]}]})");
    scenes().Prefetch("Second");
    ASSERT_EQ(listener->told.size(), 1u);
    std::vector<std::string> texts = listener->told[0];
    // Sorted because the order of the texts is not part of what is tested.
    std::sort(texts.begin(), texts.end());
    // The texts are the string values in the file: a type, an object's name and a field. Keys such
    // as "count" and the number 3 are left out.
    EXPECT_EQ(texts, (std::vector<std::string>{"Fields", "New", "clip_a"}));
    EXPECT_EQ(scenes().Find("New"), nullptr) << "nothing is loaded";
    scenes().Prefetch("Missing");
    WriteScene("Broken", "{ not json");
    scenes().Prefetch("Broken");
    // Still the one call from before: neither the absent file nor the broken one led to a call
    // with an empty or partial list.
    EXPECT_EQ(listener->told.size(), 1u);
    EXPECT_FALSE(sink_->Contains("Missing")) << "its load reports it";
}

TEST_F(SceneManagerTest, ARoutineAwaitsAnAsynchronousLoad) {
    struct Loader : Component {
        uint64_t resumedAt = 0;
        Routine Run() {
            auto op = Engine::Current().scenes().LoadSceneAsync("Second");
            co_await op;
            resumedAt = Engine::Current().time().frameCount;
        }
    };
    WriteScene("Second", R"({"objects": [{"name": "New"}]})");
    SceneObject* keeper = scenes().CreateObject("Keeper");
    // A routine ends with its object, and loading "Second" would destroy this one. Unless it is
    // kept, the routine would be gone before it could resume.
    scenes().KeepAcrossLoads(keeper);
    auto* loader = keeper->AddComponent<Loader>();
    Step();  // frame 1
    loader->StartRoutine(loader->Run());
    Step(3);
    // Requested in frame 1, activated at the end of frame 2, seen in frame 3.
    EXPECT_EQ(loader->resumedAt, 3u);
}

TEST_F(SceneManagerTest, KeptObjectsSurviveLoadsAndOthersGo) {
    WriteScene(
        "First",
        R"({"objects": [{"name": "Keep", "children": [{"name": "Popup"}]}, {"name": "Go"}]})");
    WriteScene("Second", R"({"objects": [{"name": "New"}]})");
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
    // A live reference, because it can be tested after the object is gone; a plain pointer would
    // dangle after the second load.
    Ref<SceneObject> go(scenes().Find("Go"));
    // Keeping an object keeps its children too, so Popup needs no call of its own.
    scenes().KeepAcrossLoads(scenes().Find("Keep"));
    ASSERT_TRUE(scenes().LoadSceneNow("Second"));
    EXPECT_NE(scenes().Find("Keep"), nullptr);
    EXPECT_NE(scenes().Find("Keep/Popup"), nullptr);
    EXPECT_FALSE(go);
    EXPECT_EQ(scenes().ActiveScene().name(), "Second");
}

TEST_F(SceneManagerTest, FindByNameAndByTypeSkipInactiveObjects) {
    WriteScene("First", R"({"objects": [
        {"name": "On", "components": [{"type": "Fields", "count": 1}]},
        {"name": "Off", "active": false, "components": [{"type": "Fields", "count": 2}],
         "children": [{"name": "Under", "components": [{"type": "Fields", "count": 3}]}]}]})");
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
    EXPECT_NE(scenes().Find("On"), nullptr);
    EXPECT_EQ(scenes().Find("Off"), nullptr);
    // Under is not switched off itself; it is skipped because its parent is.
    EXPECT_EQ(scenes().Find("Under"), nullptr);
    auto all = scenes().FindAllWithComponent<Fields>();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->count, 1);
    // Takes effect at once: the search below finds nothing although no frame has run.
    scenes().Find("On")->SetActive(false);
    EXPECT_EQ(scenes().FindFirstWithComponent<Fields>(), nullptr);
}

TEST_F(SceneManagerTest, ALiveReferenceTestsEmptyOnceItsObjectIsDestroyed) {
    SceneObject* o = scenes().CreateObject("Doomed");
    auto* f = o->AddComponent<Fields>();
    Ref<SceneObject> ro(o);
    Ref<Fields> rf(f);
    // A reference to the base type made from one to the derived type has to empty together with
    // it.
    Ref<Component> rc(rf);
    scenes().Destroy(o);
    // Destroying only marks the object. It lives until the step below, so all three references
    // still hold.
    EXPECT_TRUE(ro && rf && rc);
    Step();
    EXPECT_FALSE(ro);
    EXPECT_FALSE(rf);
    EXPECT_FALSE(rc);
    EXPECT_EQ(rf.Get(), nullptr);

    // A component destroyed alone: its reference empties, its object's stays.
    SceneObject* keeper = scenes().CreateObject("Keeper");
    Ref<SceneObject> rk(keeper);
    Ref<Fields> gone(keeper->AddComponent<Fields>());
    // Given a component, this destroys that component alone and leaves its object in place.
    scenes().Destroy(gone.Get());
    EXPECT_TRUE(gone);
    Step();
    EXPECT_FALSE(gone);
    EXPECT_TRUE(rk);
    EXPECT_EQ(keeper->FindComponent<Fields>(), nullptr);
}

TEST_F(SceneManagerTest, ObjectsKnowTheirParentChildrenAndActiveFlags) {
    WriteScene("First", R"({"objects": [{"name": "Canvas", "children": [
        {"name": "Popup", "active": false, "children": [{"name": "YES"}, {"name": "NO"}]},
        {"name": "Bar"}]}]})");
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
    SceneObject* canvas = scenes().Find("Canvas");
    ASSERT_EQ(canvas->childCount(), 2u);
    SceneObject* popup = canvas->GetChild(0);
    EXPECT_EQ(popup->name(), "Popup");
    EXPECT_EQ(canvas->GetChild(1)->name(), "Bar");
    // An index past the last child gives null.
    EXPECT_EQ(canvas->GetChild(2), nullptr);
    // The path starts below the canvas, so it leaves out the canvas's own name. Unlike the scene
    // manager's search, this one also reaches hidden objects, as Popup is inactive here.
    SceneObject* no = canvas->Find("Popup/NO");
    ASSERT_NE(no, nullptr);
    EXPECT_EQ(no, popup->GetChild(1));
    EXPECT_EQ(no->parent(), popup);
    EXPECT_EQ(no->Path(), "Canvas/Popup/NO");
    EXPECT_EQ(canvas->parent(), nullptr);
    // Active of its own, but not in the hierarchy while the popup is hidden.
    EXPECT_TRUE(no->isActive());
    EXPECT_FALSE(no->isShown());
    EXPECT_EQ(scenes().Find("NO"), nullptr);
    // Showing the popup is enough to show its children again, because their own flags were never
    // switched off.
    popup->SetActive(true);
    EXPECT_TRUE(no->isShown());
    EXPECT_EQ(scenes().Find("NO"), no);
}

TEST_F(SceneManagerTest, WorldPositionFollowsTheParentsScale) {
    SceneObject* parent = scenes().CreateObject("P");
    parent->SetLocalPosition({10, 0, 0});
    parent->SetLocalScale({2, 2, 1});
    auto child = std::make_unique<SceneObject>("C");
    // The parent takes ownership, so the unique_ptr is empty afterwards and the child is reached
    // through the returned pointer.
    SceneObject* c = parent->AddChild(std::move(child));
    c->SetLocalPosition({1, 1, 5});
    // The parent's position plus its scale times the local position, axis by axis: 10 + 2 * 1 =
    // 12, 0 + 2 * 1 = 2 and 0 + 1 * 5 = 5.
    EXPECT_EQ(c->position(), (Vec3{12, 2, 5}));
    // Setting a world position runs the same sum backwards: (14 - 10) / 2 = 2, (4 - 0) / 2 = 2 and
    // (5 - 0) / 1 = 5.
    c->SetPosition({14, 4, 5});
    EXPECT_EQ(c->localPosition(), (Vec3{2, 2, 5}));
}

}  // namespace
}  // namespace engine::test
