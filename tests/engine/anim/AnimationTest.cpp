/*
 * Plays keyed animations on scene objects and compares the resulting pose with values worked out
 * by hand. Most tests put an object into a running engine, from JSON text or built in code,
 * activate it, advance the engine in fixed steps and read back position, scale or alpha. The
 * expected numbers come from linear interpolation between the two keys around the elapsed time.
 * The last two tests need no stepping: one samples a track directly, the other checks the loader's
 * errors for bad keys.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/anim/Animation.h"
#include "engine/core/SceneLoader.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutBox.h"
#include "engine/ui/Text.h"
#include "tests/harness/TestEngine.h"

namespace engine {
namespace {

// A logo-like object from scene text: an image and a label on one object,
// and the animation with its keys.
const char* kLogo = R"({"objects": [{
  "name": "Logo", "active": false, "position": [5, 5, 0],
  "components": [
    {"type": "Image", "color": "#FF0000"},
    {"type": "Text", "text": "Pomlaro"},
    {"type": "Animation",
     "position": [{"time": 0, "value": [0, -40, 0]}, {"time": 0.5, "value": [0, 0, 0]}],
     "scale": [{"time": 0, "value": [0.5, 0.5, 1]}, {"time": 0.4, "value": [1.1, 1.1, 1]},
               {"time": 0.6, "value": [1, 1, 1]}],
     "alpha": [{"time": 0.1, "value": 0}, {"time": 0.3, "value": 1}]}
  ]}]})";

class AnimationTest : public ::testing::Test {
  protected:
    // Fixed steps turn a step count into animation time: Step(4) is 0.2 s. The function is static
    // because it runs while e_ is still being initialised.
    static test::TestEngineOptions Step() {
        test::TestEngineOptions o;
        o.step = 0.05;
        return o;
    }
    // Builds the scene text's first root under a fresh object of the running scene.
    SceneObject* Place(const std::string& json) {
        auto scene =
            SceneLoader::LoadText(json, "test", "Test", -1, TypeRegistry::Global()).value();
        SceneObject* holder = e_.scenes().CreateObject("Holder");
        // The loaded scene is a local that ends with this function, so its root is moved out and
        // given to the holder, which lives in the running scene. The returned pointer stays usable
        // for the test.
        return holder->AddChild(scene->TakeRoot(scene->Roots().front()));
    }
    test::TestEngine e_{Step()};
};

TEST_F(AnimationTest, PlaysItsKeysFromTheFrameItsObjectIsActivated) {
    // The engine has already run for 0.15 s when the object is activated, so key times must count
    // from the activation and not from the engine's start.
    e_.Step(3);
    SceneObject* logo = Place(kLogo);
    auto* anim = logo->FindComponent<Animation>();
    ASSERT_NE(anim, nullptr);
    EXPECT_FALSE(anim->isPlaying());
    EXPECT_EQ(logo->localPosition(), (Vec3{5, 5, 0})) << "nothing moves before activation";
    // The length is the latest key of the three tracks: position ends at 0.5 s, scale at 0.6 s,
    // alpha at 0.3 s.
    EXPECT_FLOAT_EQ(anim->Length(), 0.6f);

    logo->SetActive(true);
    // The first pose is set at once, before anything is drawn.
    EXPECT_TRUE(anim->isPlaying());
    // Key values are absolute: they replace the scene's (5, 5, 0) and are not added to it.
    EXPECT_EQ(logo->localPosition(), (Vec3{0, -40, 0}));
    EXPECT_EQ(logo->localScale(), (Vec3{0.5f, 0.5f, 1}));
    // Time 0 lies before the first alpha key at 0.1 s, so that key's value is used.
    EXPECT_EQ(logo->FindComponent<Image>()->color.a, 0.0f);

    e_.Step(4);  // 0.2 s
    // 0.2 s of 0.5 s is 0.4 of the way from -40 to 0, which gives -24. Scale is half-way from 0.5
    // to 1.1, and alpha half-way between its keys at 0.1 s and 0.3 s.
    EXPECT_NEAR(logo->localPosition().y, -24.0f, 1e-4);
    EXPECT_NEAR(logo->localScale().x, 0.8f, 1e-4);
    EXPECT_NEAR(logo->FindComponent<Image>()->color.a, 0.5f, 1e-4);
    EXPECT_NEAR(logo->FindComponent<Text>()->color.a, 0.5f, 1e-4);
    // Alpha only: the colour itself stays.
    EXPECT_EQ(logo->FindComponent<Image>()->color.r, 1.0f);
    EXPECT_EQ(logo->FindComponent<Image>()->color.g, 0.0f);

    e_.Step(3);  // 0.35 s: alpha has held at its last key since 0.3 s
    EXPECT_EQ(logo->FindComponent<Image>()->color.a, 1.0f);
    // 0.35 / 0.4 = 0.875 of the way from 0.5 to 1.1: 0.5 + 0.525 = 1.025.
    EXPECT_NEAR(logo->localScale().x, 1.025f, 1e-4);

    e_.Step(2);  // 0.45 s: past the scale's peak, on its way back
    // A quarter of the way from 1.1 at 0.4 s to 1 at 0.6 s.
    EXPECT_NEAR(logo->localScale().x, 1.075f, 1e-4);

    e_.Step(4);  // 0.65 s: past the last key, the last pose stands
    EXPECT_FALSE(anim->isPlaying());
    EXPECT_EQ(logo->localPosition(), (Vec3{0, 0, 0}));
    EXPECT_EQ(logo->localScale(), (Vec3{1, 1, 1}));
    e_.Step(10);
    EXPECT_EQ(logo->localScale(), (Vec3{1, 1, 1}));
}

// The screen is drawn only when it changes: every step of a fade is a change.
TEST_F(AnimationTest, EveryStepOfAFadeIsDrawnAndNothingAfterIt) {
    SceneObject* canvas = e_.scenes().CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    auto* fade = canvas->AddChild(std::make_unique<SceneObject>("Fade"));
    // Inactive before the animation is added, so that playing starts with the SetActive below,
    // when the keys are in place.
    fade->SetActive(false);
    fade->AddComponent<LayoutBox>()->size = {200, 200};
    fade->AddComponent<Image>()->color = {1, 1, 1, 0};
    auto* anim = fade->AddComponent<Animation>();
    anim->alpha.keys = {{0, 0}, {0.3f, 1}};
    auto& renderer = e_.engine().Require<Renderer>();
    // Lets the new canvas be drawn before the count is taken, so that the difference below belongs
    // to the fade.
    e_.Step(2);
    uint64_t before = renderer.presentCount();
    fade->SetActive(true);
    e_.Step(6);  // 0.3 s in steps of 0.05 s: a new alpha in each
    EXPECT_EQ(renderer.presentCount(), before + 6);
    // Six steps of 0.05 s reach 0.3 s only within rounding, so the end is waited for and not
    // assumed.
    ASSERT_TRUE(e_.StepUntil([&] { return !anim->isPlaying(); }, 3));
    EXPECT_EQ(fade->FindComponent<Image>()->color.a, 1.0f);
    before = renderer.presentCount();
    e_.Step(5);
    EXPECT_EQ(renderer.presentCount(), before);
}

TEST_F(AnimationTest, PlaysAgainEachTimeItsObjectIsActivatedAndWaitsWhileHidden) {
    SceneObject* logo = Place(kLogo);
    logo->SetActive(true);
    // One second, well past the 0.6 s length, so the next activation meets a finished animation.
    e_.Step(20);
    ASSERT_EQ(logo->localPosition().y, 0.0f);
    logo->SetActive(false);
    e_.Step(5);
    logo->SetActive(true);
    EXPECT_EQ(logo->localPosition().y, -40.0f);
    e_.Step(5);  // 0.25 s after the second activation
    EXPECT_NEAR(logo->localPosition().y, -20.0f, 1e-4);

    // Hidden half-way, it does not run on while nobody sees it.
    logo->SetActive(false);
    const Vec3 held = logo->localPosition();
    // Another second would have carried it to y = 0 had its time kept running.
    e_.Step(20);
    EXPECT_EQ(logo->localPosition(), held);
}

TEST_F(AnimationTest, ATrackWithoutKeysLeavesItsPropertyAlone) {
    // Position and scale differ from the usual 0 and 1, so a track without keys that wrote a
    // default would show.
    SceneObject* o = Place(R"({"objects": [{"name": "Fade", "active": false,
        "position": [3, 4, 0], "scale": [2, 2, 1],
        "components": [{"type": "Image"},
                       {"type": "Animation", "alpha": [{"time": 0, "value": 1}, {"time": 1, "value": 0}]}]}]})");
    e_.Step();
    o->SetActive(true);
    e_.Step(10);
    EXPECT_EQ(o->localPosition(), (Vec3{3, 4, 0}));
    EXPECT_EQ(o->localScale(), (Vec3{2, 2, 1}));
    EXPECT_NEAR(o->FindComponent<Image>()->color.a, 0.5f, 1e-4);
}

TEST_F(AnimationTest, StartedByCallItWaitsForPlay) {
    SceneObject* o = Place(R"({"objects": [{"name": "Pop", "active": false,
        "components": [{"type": "Animation", "start": "ByCall",
                        "scale": [{"time": 0, "value": [0, 0, 1]}, {"time": 0.2, "value": [1, 1, 1]}]}]}]})");
    o->SetActive(true);
    e_.Step(2);
    auto* anim = o->FindComponent<Animation>();
    EXPECT_FALSE(anim->isPlaying());
    EXPECT_EQ(o->localScale(), (Vec3{1, 1, 1}));
    // Play is called by name through the type's operations, which also checks that it is
    // registered. The first key is applied at once, without a step.
    anim->Type()->Operation("Play")->invoke(*anim, Value());
    EXPECT_EQ(o->localScale(), (Vec3{0, 0, 1}));
    e_.Step(2);
    EXPECT_NEAR(o->localScale().x, 0.5f, 1e-4);
    anim->Stop();
    // Another 0.25 s would have finished the 0.2 s track. Stop keeps the pose it reached and jumps
    // neither to the last key nor back.
    e_.Step(5);
    EXPECT_NEAR(o->localScale().x, 0.5f, 1e-4);
}

TEST_F(AnimationTest, KeysAtOneTimeJump) {
    AnimationTrack<float> track;
    // Two keys share time 1: just before it the value nears 10, and at exactly 1 the later key
    // wins with 20. Outside the keys the nearest end value holds.
    track.keys = {{0, 0}, {1, 10}, {1, 20}, {2, 20}};
    EXPECT_FLOAT_EQ(track.Sample(-1), 0);
    EXPECT_FLOAT_EQ(track.Sample(0.5), 5);
    EXPECT_FLOAT_EQ(track.Sample(0.999), 9.99f);
    EXPECT_FLOAT_EQ(track.Sample(1), 20);
    EXPECT_FLOAT_EQ(track.Sample(3), 20);
    AnimationTrack<float> one;
    one.keys = {{0.5f, 7}};
    EXPECT_FLOAT_EQ(one.Sample(0), 7);
    EXPECT_FLOAT_EQ(one.Sample(9), 7);
}

TEST_F(AnimationTest, BadKeysFailTheLoadNamingTheField) {
    const struct {
        const char* alpha;
        // A fragment the error text must contain, next to the field name "alpha".
        const char* says;
    } cases[] = {
        {R"([{"time": 0.5, "value": 1}, {"time": 0.2, "value": 0}])", "rising time"},
        {R"([{"time": -1, "value": 1}])", "negative"},
        {R"([{"value": 1}])", "\"time\" and \"value\""},
        {R"([{"time": 0, "value": "opaque"}])", "number"},
        {R"({"time": 0, "value": 1})", "list of keys"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        const std::string json =
            std::string(
                R"({"objects": [{"name": "Bad", "components": [{"type": "Animation", "alpha": )") +
            c.alpha + "}]}]}";
        const auto refused =
            SceneLoader::LoadText(json, "bad.json", "Bad", -1, TypeRegistry::Global());
        ASSERT_FALSE(refused) << "loaded";
        const std::string what = refused.error().Text();
        EXPECT_NE(what.find("alpha"), std::string::npos) << what;
        EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
}

}  // namespace
}  // namespace engine
