// The gallery scene drawn offscreen and in a real window, checked by its pixels.
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/render/Renderer.h"
#include "engine/render/SdlHandles.h"
#include "engine/ui/ProgressBar.h"
#include "tests/app/ScreenOptions.h"
#include "tests/harness/Launcher.h"
#include "tests/harness/TestEngine.h"

namespace {

using engine::Pixel;

constexpr Pixel kBlack{0, 0, 0, 255};
constexpr Pixel kRed{224, 48, 48, 255};      // ColorImage, #E03030
constexpr Pixel kTinted{51, 204, 51, 255};   // white picture tinted (0.2, 0.8, 0.2)
constexpr Pixel kFill{51, 179, 77, 255};     // the progress bar's fill
constexpr Pixel kBackdrop{40, 56, 76, 255};  // the world backdrop, #28384C

bool Bright(Pixel p) {
    return p.r > 200 && p.g > 200 && p.b > 200;
}

int Count(const engine::FrameImage& f, int x0, int y0, int x1, int y1, bool (*test)(Pixel)) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x)
            n += test(f.At(x, y)) ? 1 : 0;
    }
    return n;
}

int FillWidth(const engine::FrameImage& f, int y) {
    int n = 0;
    for (int x = 0; x < f.width(); ++x)
        n += f.At(x, y) == kFill ? 1 : 0;
    return n;
}

class GalleryTest : public ::testing::Test {
  protected:
    void Open(int w, int h) {
        e_ = std::make_unique<engine::test::TestEngine>(app::test::ScreenOf(w, h));
        ASSERT_TRUE(e_->LoadScene("Gallery"));
        e_->Step(2);
    }
    engine::FrameImage Capture() {
        return e_->engine().Require<engine::Renderer>().CaptureFrame().value();
    }
    std::unique_ptr<engine::test::TestEngine> e_;
};

TEST_F(GalleryTest, ControlsAreDrawnWhereTheLayoutPutsThem) {
    Open(1920, 1080);
    const engine::FrameImage f = Capture();
    EXPECT_EQ(f.At(260, 290), kRed);
    EXPECT_EQ(f.At(510, 290), kTinted);
    EXPECT_EQ(f.At(30, 1050), kBackdrop);
    // The bar spans x 560 to 1360 at y 740 and stands at 60 of 100.
    EXPECT_EQ(FillWidth(f, 740), 480);
    EXPECT_EQ(f.At(1359, 740), (Pixel{51, 51, 51, 255}));
    // The title's white glyphs lie in its rectangle (y 40 to 140) and not below it.
    EXPECT_GT(Count(f, 260, 40, 1660, 140, Bright), 1000);
    EXPECT_EQ(Count(f, 260, 140, 1660, 160, Bright), 0);
    // So do the two lines of Korean text at the bottom (y 820 to 980).
    EXPECT_GT(Count(f, 260, 820, 1660, 900, Bright), 1000);
    EXPECT_GT(Count(f, 260, 900, 1660, 980, Bright), 1000);
    EXPECT_EQ(Count(f, 0, 1000, 1920, 1080, Bright), 0);
    EXPECT_EQ(e_->engine().FailureCount(), 0u);
}

TEST_F(GalleryTest, TheButtonFillsTheBarAndTheDisabledOneDoesNothing) {
    Open(1920, 1080);
    auto* bar = e_->scenes().Find("Canvas/ProgressBar")->FindComponent<engine::ProgressBar>();
    e_->Click(1410, 290);
    EXPECT_EQ(bar->currentValue(), 70);
    EXPECT_EQ(FillWidth(Capture(), 740), 560);
    e_->Click(1690, 290);
    EXPECT_EQ(bar->currentValue(), 70);
}

TEST_F(GalleryTest, ALongScreenGetsBlackBarsLeftAndRight) {
    Open(2340, 1080);
    const engine::FrameImage f = Capture();
    // The 16:9 viewport spans x 210 to 2130.
    for (int y : {10, 540, 1070}) {
        EXPECT_EQ(f.At(100, y), kBlack);
        EXPECT_EQ(f.At(205, y), kBlack);
        EXPECT_EQ(f.At(2135, y), kBlack);
        EXPECT_EQ(f.At(2300, y), kBlack);
    }
    EXPECT_EQ(f.At(215, 1070), kBackdrop);
    EXPECT_EQ(f.At(2125, 1070), kBackdrop);
    // The canvas sits in the viewport: the red image at 210 + 260, and the
    // button takes presses there too.
    EXPECT_EQ(f.At(470, 290), kRed);
    auto* bar = e_->scenes().Find("Canvas/ProgressBar")->FindComponent<engine::ProgressBar>();
    e_->Click(210 + 1410, 290);
    EXPECT_EQ(bar->currentValue(), 70);
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The same scene in a real window, on a virtual X display.
TEST(GalleryWindowTest, RunsInAWindowUnderXvfb) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    const std::string dir = engine::test::MakeTempDir("pomlaro-window");
    const std::string shot = dir + "/window.png";
    // The X and GL client libraries keep allocations to the end of the
    // process; leak checking stays on for every offscreen test.
    const std::string cmd =
        "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "
        "SDL_VIDEODRIVER=x11 xvfb-run -a -s '-screen 0 2048x1280x24' " +
        engine::test::ShellCommand(std::string(POMLARO_BINARY_DIR) + "/app/pomlaro") +
        " --scene Gallery --frames 30 --screenshot " + Quote(shot) + " --data-dir " +
        Quote(dir + "/data") + " >" + Quote(dir + "/out.txt") + " 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << cmd;
    const engine::sdl::SurfacePtr raw(IMG_Load(shot.c_str()));
    ASSERT_NE(raw, nullptr) << IMG_GetError();
    const engine::sdl::SurfacePtr s(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_RGBA32, 0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 1920);
    EXPECT_EQ(s->h, 1080);
    auto at = [&](int x, int y) {
        const auto* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * 4;
        return Pixel{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(260, 290), kRed);
    EXPECT_EQ(at(510, 290), kTinted);
    // The letterbox camera's backdrop reaches the frame's corner on a 16:9 window.
    EXPECT_EQ(at(30, 1050), kBackdrop);
    std::filesystem::remove_all(dir);
}

}  // namespace
