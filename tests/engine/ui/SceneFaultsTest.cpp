// Controls with bad scene data and a screen without area: clear errors,
// the rest of the frame still drawn, nothing thrown out of a frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/render/Renderer.h"
#include "engine/ui/UiSystem.h"
#include "tests/harness/TestEngine.h"

namespace {

// Faulty controls first, a plain red square drawn last on top of them.
constexpr const char* kScene = R"({"objects": [
  {"name": "Camera", "components": [{"type": "Camera", "orthographicSize": 4}]},
  {"name": "Canvas", "components": [{"type": "Canvas", "camera": "Camera"}], "children": [
    {"name": "Negative", "components": [
      {"type": "LayoutBox", "size": [-300, -200]},
      {"type": "Image", "picture": "no_such_picture"},
      {"type": "Button"}]},
    {"name": "Inset", "components": [
      {"type": "LayoutBox", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [-4000, -40]},
      {"type": "Button"}]},
    {"name": "Outside", "components": [
      {"type": "LayoutBox", "size": [50, 50]}, {"type": "Image", "picture": "../settings/app.json"}]},
    {"name": "Empty", "components": [
      {"type": "LayoutBox", "size": [400, 100]}, {"type": "Text", "text": ""}]},
    {"name": "Huge", "components": [
      {"type": "LayoutBox", "size": [400, 100]},
      {"type": "Text", "text": "너무 큰 글자", "fontSize": 100000}]},
    {"name": "Tiny", "components": [
      {"type": "LayoutBox", "size": [400, 100]}, {"type": "Text", "text": "작은", "fontSize": -5}]},
    {"name": "Red", "components": [
      {"type": "LayoutBox", "size": [100, 100]}, {"type": "Image", "color": "#FF0000"}]}
  ]},
  {"name": "Flat", "components": [{"type": "Canvas", "referenceHeight": 0, "sortOrder": 1}], "children": [
    {"name": "Cover", "components": [{"type": "Image", "color": "#00FF00"}]}
  ]}
]})";

// Compared exactly with captured pixels, so anything blended over the square's centre would make
// the tests fail.
constexpr engine::Pixel kRed{255, 0, 0, 255};

// Each test gets its own assets directory and an engine that has already run three frames of the
// faulty scene. The errors are therefore in the log before a test body starts.
class SceneFaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        assets_ = engine::test::MakeTempDir("pomlaro-ui-faults");
        std::filesystem::create_directories(assets_ + "/scenes");
        // The packaged settings and fonts, which the start-up and the labels read.
        for (const char* folder : {"/settings", "/fonts"}) {
            std::filesystem::copy(std::string(POMLARO_ASSETS_DIR) + folder, assets_ + folder,
                                  std::filesystem::copy_options::recursive);
        }
        // The unnamed stream is destroyed at the end of this statement, which closes the file
        // before LoadScene reads it.
        std::ofstream(assets_ + "/scenes/Faults.json") << kScene;
        engine::test::TestEngineOptions options;
        options.assetsRoot = assets_;
        e_ = std::make_unique<engine::test::TestEngine>(options);
        // A fatal failure here skips the test body, but TearDown still runs and removes the
        // directory.
        ASSERT_TRUE(e_->LoadScene("Faults"));
        e_->Step(3);
    }
    void TearDown() override {
        // The engine goes first because the directory removed next is its assets root.
        e_.reset();
        std::filesystem::remove_all(assets_);
    }
    engine::FrameImage Capture() {
        return e_->engine().Require<engine::Renderer>().CaptureFrame().value();
    }
    engine::UiSystem& ui() { return e_->engine().Require<engine::UiSystem>(); }
    // Counts error lines holding the text anywhere in them, over the whole log, so the frames run
    // in SetUp count too.
    size_t ErrorsWith(const std::string& text) {
        size_t n = 0;
        for (const auto& line : e_->log().Lines()) {
            if (line.level == engine::LogLevel::Error && line.text.find(text) != std::string::npos)
                ++n;
        }
        return n;
    }

    std::string assets_;
    std::unique_ptr<engine::test::TestEngine> e_;
};

TEST_F(SceneFaultsTest, EachFaultIsReportedOnceByNameAndTheFrameIsStillDrawn) {
    // With the three frames of SetUp this makes six. A fault logged anew in each frame would be
    // counted more than once below.
    e_->Step(3);
    EXPECT_EQ(Capture().At(960, 540), kRed);
    EXPECT_EQ(ErrorsWith("the rectangle of Canvas/Negative has a negative size (-300, -200)"), 1u);
    EXPECT_EQ(ErrorsWith("cannot load the picture 'no_such_picture'"), 1u);
    EXPECT_EQ(ErrorsWith("'../settings/app.json' is not the name of a picture in the resources"),
              1u);
    EXPECT_EQ(ErrorsWith("a label is not drawn"), 1u);
    EXPECT_EQ(ErrorsWith("at 100000 pixels"), 1u);
    EXPECT_EQ(ErrorsWith("the canvas Flat has no reference size (1920x0): it is not shown"), 1u);
    // An inset larger than the parent is no fault of its own.
    EXPECT_EQ(ErrorsWith("Canvas/Inset"), 0u);
    // The total catches a failure whose message none of the texts above would match.
    EXPECT_EQ(e_->engine().FailureCount(), 5u);
}

// A size below zero must come out as a rectangle with no width or no height, yet still as a value.
// Inset gets there through its parent: stretched over a width of 1920, a size of -4000 leaves 1920
// - 4000 = -2080.
TEST_F(SceneFaultsTest, ARectangleWithoutAreaIsEmptyAndTakesNoPointer) {
    for (const char* name : {"Canvas/Negative", "Canvas/Inset"}) {
        SCOPED_TRACE(name);
        const auto rect = ui().ScreenRect(*e_->scenes().Find(name));
        ASSERT_TRUE(rect.has_value());
        EXPECT_TRUE(rect->width == 0 || rect->height == 0);
    }
    // Under the red square's centre only the square lies, and it is no control.
    EXPECT_EQ(ui().ControlAt({960, 540}), nullptr);
    // This point lies 40 to the right of the centre and 20 below it. If Negative lost its minus
    // signs, its button would reach 150 and 100 units from the centre and take the pointer here.
    EXPECT_EQ(ui().ControlAt({1000, 560}), nullptr);
}

TEST_F(SceneFaultsTest, AScreenWithoutAreaDrawsNothingUntilItHasASize) {
    // No area at all, then no height, then no width. The first element names the pair type, which
    // the bare braces after it rely on.
    for (auto [w, h] : {std::pair{0, 0}, {1280, 0}, {0, 720}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        e_->SetScreen(w, h);
        e_->Step(2);
        EXPECT_TRUE(Capture().empty());
    }
    // Three sizes without area at two frames each make six blank frames, and they share one
    // message.
    EXPECT_EQ(ErrorsWith("nothing is drawn until it has a size"), 1u);
    // Back to the size it had, and then to another.
    e_->SetScreen(1920, 1080);
    e_->Step();
    EXPECT_EQ(Capture().At(960, 540), kRed);
    e_->SetScreen(1280, 720);
    e_->Step();
    const engine::FrameImage f = Capture();
    EXPECT_EQ(f.width(), 1280);
    // The centre moves from (960, 540) to (640, 360) with the new size, so the canvas must have
    // been laid out again.
    EXPECT_EQ(f.At(640, 360), kRed);
}

}  // namespace
