// The window back end on SDL's dummy video driver: no display needed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/Engine.h"
#include "engine/platform/Input.h"
#include "engine/platform/Screen.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"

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
        renderer_ = engine_.AddService(std::make_unique<engine::Renderer>(s));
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
    EXPECT_TRUE(renderer_->CaptureFrame().empty());
    SDL_GetWindowSize(renderer_->window(), &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 450);
    screen_->SetSize(800, 450);
    engine_.RunFrame();
    EXPECT_EQ(renderer_->CaptureFrame().width(), renderer_->width());
}

TEST_F(WindowTest, AFrameCanBeCapturedBeforeItIsShown) {
    auto* camera = engine_.scenes().CreateObject("Camera")->AddComponent<engine::Camera>();
    camera->rect = {0.5f, 0, 0.5f, 1};
    camera->backgroundColor = {0, 0, 1, 1};
    engine_.RunFrame();
    const engine::FrameImage f = renderer_->CaptureFrame();
    ASSERT_EQ(f.width(), renderer_->width());
    EXPECT_EQ(f.At(f.width() / 4, f.height() / 2), (engine::Pixel{0, 0, 0, 255}));
    EXPECT_EQ(f.At(f.width() * 3 / 4, f.height() / 2), (engine::Pixel{0, 0, 255, 255}));
}

}  // namespace
