#include <gtest/gtest.h>

#include "engine/core/ControlEvent.h"
#include "engine/core/FieldCodec.h"
#include "tests/engine/core/CoreFixture.h"

namespace engine::test {
namespace {

enum class Mood { Calm, Angry };

// A component with a field of every kind scene files can set.
class Fields : public Component {
public:
    int count = 0;
    float ratio = 0;
    double precise = 0;
    bool flag = false;
    std::string text;
    Mood mood = Mood::Calm;
    Vec3 where{};
    Color tint{};
    Ref<SceneObject> other;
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
    static inline int starts = 0;
    void Start() override { ++starts; }
};

class SceneManagerTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        auto& reg = TypeRegistry::Global();
        reg.AddEnum<Mood>({{"Calm", Mood::Calm}, {"Angry", Mood::Angry}});
        reg.Add<Fields>("Fields");
        reg.Add<Starter>("Starter");
        Starter::starts = 0;
    }
};

TEST_F(SceneManagerTest, FieldsOfEveryKindAreSetFromTheFile) {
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
    auto* f = a->GetComponent<Fields>();
    EXPECT_EQ(f->count, 5);
    EXPECT_FLOAT_EQ(f->ratio, 0.5f);
    EXPECT_TRUE(f->flag);
    EXPECT_EQ(f->text, "안녕");
    EXPECT_EQ(f->mood, Mood::Angry);
    EXPECT_EQ(f->where, (Vec3{1, 2, 3}));
    EXPECT_FLOAT_EQ(f->tint.r, 1.0f);
    EXPECT_NEAR(f->tint.a, 128 / 255.0f, 1e-6);
    EXPECT_EQ(f->other.Get(), b->Find("Inner"));
    EXPECT_EQ(f->peer.Get(), b->GetComponent<Fields>());
    ASSERT_EQ(f->list.size(), 2u);
    EXPECT_EQ(f->list[1].Get(), b->Find("Inner"));
    EXPECT_EQ(f->numbers, (std::vector<int>{1, -2}));
    EXPECT_EQ(a->localScale(), (Vec3{2, 2, 2}));

    f->onPress.Invoke();
    EXPECT_EQ(b->GetComponent<Fields>()->pressed, 2);
    EXPECT_EQ(b->GetComponent<Fields>()->lastArgument, a);
}

struct BadScene {
    const char* label;
    const char* json;
    std::vector<std::string> mustMention;
};

class SceneFileErrors : public SceneManagerTest, public ::testing::WithParamInterface<BadScene> {};

TEST_P(SceneFileErrors, NameTheFileTheObjectPathAndTheName) {
    WriteScene("First", GetParam().json);
    EXPECT_FALSE(scenes().LoadSceneNow("First"));
    EXPECT_EQ(engine_->FailureCount(), 1u);
    auto lines = sink_->Lines();
    ASSERT_FALSE(lines.empty());
    const std::string& message = lines.back().text;
    EXPECT_NE(message.find("First.json"), std::string::npos) << message;
    for (auto& part : GetParam().mustMention) EXPECT_NE(message.find(part), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SceneFileErrors,
    ::testing::Values(
        BadScene{"UnknownComponent",
                 R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Nope"}]}]}]})",
                 {"A/B", "Nope"}},
        BadScene{"UnknownField", R"({"objects": [{"name": "A", "components": [{"type": "Fields", "cuont": 1}]}]})",
                 {"A:", "cuont"}},
        BadScene{"UnknownPath", R"({"objects": [{"name": "A", "components": [{"type": "Fields", "other": "X/Y"}]}]})",
                 {"A:", "other", "X/Y"}},
        BadScene{"UnknownOperation",
                 R"({"objects": [{"name": "A", "components": [{"type": "Fields", "onPress":
                    [{"target": "A", "component": "Fields", "operation": "Fly"}]}]}]})",
                 {"A:", "Fly"}},
        BadScene{"UnknownEnumValue",
                 R"({"objects": [{"name": "A", "components": [{"type": "Fields", "mood": "Sleepy"}]}]})",
                 {"A:", "Sleepy"}},
        BadScene{"WrongValueType", R"({"objects": [{"name": "A", "components": [{"type": "Fields", "count": "5"}]}]})",
                 {"A:", "count"}},
        BadScene{"UnknownObjectKey", R"({"objects": [{"name": "A", "colour": 1}]})", {"A:", "colour"}},
        BadScene{"NotJson", R"({"objects": [)", {"not valid JSON"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SceneManagerTest, AFailedLoadKeepsTheOpenScene) {
    WriteScene("First", R"({"objects": [{"name": "Keep"}]})");
    WriteScene("Second", R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})");
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
    scenes().LoadScene("Second");
    Step();
    EXPECT_NE(scenes().Find("Keep"), nullptr);
    EXPECT_EQ(engine_->FailureCount(), 1u);
}

TEST_F(SceneManagerTest, ASynchronousLoadTakesEffectAtTheEndOfTheFrame) {
    // The component goes with the old scene, so what it saw is kept outside it.
    static bool oldStillThere;
    oldStillThere = false;
    struct Switcher : Component {
        void Update() override {
            if (done) return;
            done = true;
            Engine::Current().scenes().LoadScene(1);
            oldStillThere = Engine::Current().scenes().Find("Old") != nullptr;
        }
        bool done = false;
    };
    WriteScene("First", R"({"objects": [{"name": "Old"}]})");
    WriteScene("Second", R"({"objects": [{"name": "New", "components": [{"type": "Starter"}]}]})");
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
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
    EXPECT_FALSE(op->isDone());
    EXPECT_NE(scenes().Find("Old"), nullptr);
    Step();
    EXPECT_TRUE(op->isDone());
    EXPECT_TRUE(op->succeeded());
    EXPECT_NE(scenes().Find("New"), nullptr);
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
    scenes().DontDestroyOnLoad(keeper);
    auto* loader = keeper->AddComponent<Loader>();
    Step();  // frame 1
    loader->StartRoutine(loader->Run());
    Step(3);
    // Requested in frame 1, activated at the end of frame 2, seen in frame 3.
    EXPECT_EQ(loader->resumedAt, 3u);
}

TEST_F(SceneManagerTest, KeptObjectsSurviveLoadsAndOthersGo) {
    WriteScene("First", R"({"objects": [{"name": "Keep", "children": [{"name": "Popup"}]}, {"name": "Go"}]})");
    WriteScene("Second", R"({"objects": [{"name": "New"}]})");
    ASSERT_TRUE(scenes().LoadSceneNow("First"));
    Ref<SceneObject> go(scenes().Find("Go"));
    scenes().DontDestroyOnLoad(scenes().Find("Keep"));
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
    EXPECT_EQ(scenes().Find("Under"), nullptr);
    auto all = scenes().FindObjectsOfType<Fields>();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->count, 1);
    scenes().Find("On")->SetActive(false);
    EXPECT_EQ(scenes().FindObjectOfType<Fields>(), nullptr);
}

TEST_F(SceneManagerTest, ALiveReferenceTestsEmptyOnceItsObjectIsDestroyed) {
    SceneObject* o = scenes().CreateObject("Doomed");
    auto* f = o->AddComponent<Fields>();
    Ref<SceneObject> ro(o);
    Ref<Fields> rf(f);
    Ref<Component> rc(rf);
    scenes().Destroy(o);
    EXPECT_TRUE(ro && rf && rc);
    Step();
    EXPECT_FALSE(ro);
    EXPECT_FALSE(rf);
    EXPECT_FALSE(rc);
    EXPECT_EQ(rf.Get(), nullptr);
}

TEST_F(SceneManagerTest, WorldPositionFollowsTheParentsScale) {
    SceneObject* parent = scenes().CreateObject("P");
    parent->SetLocalPosition({10, 0, 0});
    parent->SetLocalScale({2, 2, 1});
    auto child = std::make_unique<SceneObject>("C");
    SceneObject* c = parent->AddChild(std::move(child));
    c->SetLocalPosition({1, 1, 5});
    EXPECT_EQ(c->position(), (Vec3{12, 2, 5}));
    c->SetPosition({14, 4, 5});
    EXPECT_EQ(c->localPosition(), (Vec3{2, 2, 5}));
}

}  // namespace
}  // namespace engine::test
