// The window back end on SDL's dummy video driver: no display needed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "engine/core/Engine.h"
#include "engine/platform/Input.h"
#include "engine/platform/Screen.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"
#include "engine/render/WindowBackend.h"

namespace {

class WindowTest : public ::testing::Test {
  protected:
    // The dummy driver opens windows without a display and without a GPU.
    static engine::EngineConfig DummyVideo() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        return {};
    }
    WindowTest() : engine_(DummyVideo()) {
        engine::RendererSettings s;
        s.target = engine::RenderTarget::Window;
        s.width = 640;
        s.height = 360;
        renderer_ = engine_.AddService(engine::Renderer::Create(s).value());
        engine_.AddService(std::make_unique<engine::Input>());
        screen_ = engine_.AddService(std::make_unique<engine::Screen>(640, 360));
    }
    engine::Engine engine_;
    engine::Renderer* renderer_;
    engine::Screen* screen_;
};

TEST_F(WindowTest, TheScreenFollowsTheWindowAndTheWindowTheScreen) {
    ASSERT_NE(renderer_->window(), nullptr);
    engine_.RunFrame();
    EXPECT_EQ(screen_->width(), renderer_->width());
    EXPECT_EQ(screen_->height(), renderer_->height());

    // The user turns the device: the window becomes tall, the screen follows.
    SDL_SetWindowSize(renderer_->window(), 360, 640);
    engine_.RunFrame();
    EXPECT_EQ(screen_->width(), 360);
    EXPECT_EQ(screen_->height(), 640);
    EXPECT_EQ(screen_->orientation(), engine::ScreenOrientation::Portrait);

    // The engine sets a size: the window follows.
    screen_->SetSize(800, 450);
    engine_.RunFrame();
    int w = 0, h = 0;
    SDL_GetWindowSize(renderer_->window(), &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 450);

    // A size without area is not given to the window; nothing is drawn meanwhile.
    screen_->SetSize(0, 0);
    engine_.RunFrame();
    EXPECT_TRUE(renderer_->CaptureFrame().value().empty());
    SDL_GetWindowSize(renderer_->window(), &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 450);
    screen_->SetSize(800, 450);
    engine_.RunFrame();
    EXPECT_EQ(renderer_->CaptureFrame().value().width(), renderer_->width());
}

TEST_F(WindowTest, AFrameCanBeCapturedBeforeItIsShown) {
    auto* camera = engine_.scenes().CreateObject("Camera")->AddComponent<engine::Camera>();
    camera->rect = {0.5f, 0, 0.5f, 1};
    camera->backgroundColor = {0, 0, 1, 1};
    engine_.RunFrame();
    const engine::FrameImage f = renderer_->CaptureFrame().value();
    ASSERT_EQ(f.width(), renderer_->width());
    EXPECT_EQ(f.At(f.width() / 4, f.height() / 2), (engine::Pixel{0, 0, 0, 255}));
    EXPECT_EQ(f.At(f.width() * 3 / 4, f.height() / 2), (engine::Pixel{0, 0, 255, 255}));
}

}  // namespace

namespace {

TEST(WindowFitTest, ALargerSizeIsScaledDownWithItsRatio) {
    using engine::FitInside;
    using engine::WindowSize;
    const std::pair<std::pair<WindowSize, WindowSize>, WindowSize> cases[] = {
        {{{1920, 1080}, {1920, 1080}}, {1920, 1080}},  // fits exactly
        {{{800, 600}, {1920, 1080}}, {800, 600}},      // smaller stays
        {{{3840, 2160}, {1920, 1080}}, {1920, 1080}},  // same ratio, twice as large
        {{{2340, 1080}, {1024, 768}}, {1024, 473}},    // too wide
        {{{1080, 2340}, {1920, 1032}}, {476, 1032}},   // too tall
        {{{3000, 1500}, {2000, 600}}, {1200, 600}},    // both; the height decides
        {{{100, 5000}, {1024, 768}}, {15, 768}},
        {{{5000, 1}, {1024, 768}}, {1024, 1}},   // never below one pixel
        {{{1920, 1080}, {0, 0}}, {1920, 1080}},  // no bounds known: as asked
    };
    for (const auto& [in, out] : cases) {
        const auto [asked, bounds] = in;
        const WindowSize got = FitInside(asked, bounds);
        EXPECT_EQ(got, out) << asked.width << "x" << asked.height << " in " << bounds.width << "x"
                            << bounds.height << " gave " << got.width << "x" << got.height;
    }
}

// The dummy driver's display is 1024x768.
TEST(WindowFitTest, AWindowLargerThanTheDisplayOpensScaledDownAndTheScreenFollows) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    engine::Engine engine{engine::EngineConfig{}};
    auto sink = std::make_shared<engine::MemoryLogSink>();
    engine.log().AddSink(sink);
    engine::RendererSettings s;
    s.target = engine::RenderTarget::Window;
    s.width = 3000;
    s.height = 1500;
    auto* renderer = engine.AddService(engine::Renderer::Create(s).value());
    engine.AddService(std::make_unique<engine::Input>());
    auto* screen = engine.AddService(std::make_unique<engine::Screen>(3000, 1500));
    SDL_Rect usable{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
    ASSERT_EQ(usable.w, 1024);
    ASSERT_EQ(usable.h, 768);

    int w = 0, h = 0;
    SDL_GetWindowSize(renderer->window(), &w, &h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 512);
    EXPECT_TRUE(sink->Contains("a window of 3000x1500 does not fit the display's 1024x768"));
    engine.RunFrame();
    EXPECT_EQ(screen->width(), 1024);
    EXPECT_EQ(screen->height(), 512);

    // A larger size asked for later fits too.
    screen->SetSize(2000, 2000);
    engine.RunFrame();
    engine.RunFrame();
    SDL_GetWindowSize(renderer->window(), &w, &h);
    EXPECT_EQ(w, 768);
    EXPECT_EQ(h, 768);
    EXPECT_EQ(screen->width(), 768);
    EXPECT_EQ(screen->height(), 768);
}

}  // namespace

namespace {

// The window takes the app's icon from the packaged assets; without it the
// window still opens, and the log says why it has none.
TEST(WindowIconTest, TheWindowGetsThePackagedIconOrSaysWhyNot) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    struct Case {
        const char* icon;
        bool warned;
    };
    for (const Case c : {Case{"named/app_icon.png", false}, Case{"named/no_such_icon.png", true}}) {
        SCOPED_TRACE(c.icon);
        engine::Engine engine{engine::EngineConfig{}};
        auto sink = std::make_shared<engine::MemoryLogSink>();
        engine.log().AddSink(sink);
        engine::RendererSettings s;
        s.target = engine::RenderTarget::Window;
        s.width = 320;
        s.height = 180;
        s.assets = engine::AssetSource::Open(POMLARO_ASSETS_DIR).value();
        s.windowIcon = c.icon;
        auto* renderer = engine.AddService(engine::Renderer::Create(s).value());
        EXPECT_NE(renderer->window(), nullptr);
        EXPECT_EQ(sink->Contains("the window has no icon"), c.warned);
        if (c.warned) {
            EXPECT_TRUE(sink->Contains(c.icon));
        }
    }
}

}  // namespace

namespace {

// A renderer that cannot be made says why, with the back end's text, and
// leaves nothing started behind: a window opens afterwards.
TEST(RendererStartTest, ARendererThatCannotBeMadeIsAnErrorNamingWhy) {
    struct Case {
        const char* driver;
        engine::RenderTarget target;
        int width;
        engine::ErrorKind kind;
        const char* text;
    };
    for (const Case c : {
             Case{"no-such-driver", engine::RenderTarget::Window, 320,
                  engine::ErrorKind::Unsupported, "cannot start the video subsystem: "},
             Case{"dummy", engine::RenderTarget::Offscreen, 0, engine::ErrorKind::Usage,
                  "offscreen frame size must be positive, got 0x180"},
         }) {
        SCOPED_TRACE(c.text);
        setenv("SDL_VIDEODRIVER", c.driver, 1);
        engine::Engine engine{engine::EngineConfig{}};
        engine::RendererSettings s;
        s.target = c.target;
        s.width = c.width;
        s.height = 180;
        const engine::Result<std::unique_ptr<engine::Renderer>> made = engine::Renderer::Create(s);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().kind, c.kind);
        EXPECT_EQ(made.error().Text().rfind(c.text, 0), 0u) << made.error().Text();
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    engine::Engine engine{engine::EngineConfig{}};
    engine::RendererSettings s;
    s.target = engine::RenderTarget::Window;
    s.width = 320;
    s.height = 180;
    const engine::Result<std::unique_ptr<engine::Renderer>> made = engine::Renderer::Create(s);
    ASSERT_TRUE(made) << made.error().Text();
    EXPECT_NE((*made)->window(), nullptr);
}

}  // namespace
