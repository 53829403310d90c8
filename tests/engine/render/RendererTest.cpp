#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/System.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"
#include "engine/render/SdlHandles.h"
#include "engine/render/SurfaceBlend.h"
#include "engine/render/WorldPicture.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutBox.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiSystem.h"
#include "tests/harness/TestEngine.h"

namespace {

// The planes of a `width` x `height` I420 picture whose luma, U and V
// samples follow one another from the start of `data`.
engine::Texture::Planes I420Planes(const std::vector<uint8_t>& data, int width, int height) {
    const size_t luma = size_t(width) * height, chroma = luma / 4;
    engine::Texture::Planes planes;
    planes.data[0] = data.data();
    planes.data[1] = data.data() + luma;
    planes.data[2] = data.data() + luma + chroma;
    planes.pitch[0] = width;
    planes.pitch[1] = planes.pitch[2] = width / 2;
    return planes;
}

// Mid grey samples as a new frame of a 4 x 4 video picture in I420.
void SetGreyPixels(engine::Texture& texture) {
    auto data = std::make_shared<std::vector<uint8_t>>(24, 128);
    texture.SetPixels(data, I420Planes(*data, 4, 4));
}

std::shared_ptr<engine::Texture> GreyVideoPicture() {
    auto texture = std::make_shared<engine::Texture>(4, 4, engine::TextureFormat::I420);
    SetGreyPixels(*texture);
    return texture;
}

using engine::Pixel;

constexpr Pixel kBlack{0, 0, 0, 255};
constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kGreen{0, 255, 0, 255};

class RendererTest : public ::testing::Test {
  protected:
    engine::Renderer& renderer() { return e_.engine().Require<engine::Renderer>(); }
    engine::FrameImage Capture() { return renderer().CaptureFrame().value(); }

    engine::Camera* AddCamera(engine::Rect viewport, engine::Color background) {
        auto* c = e_.scenes().CreateObject("Camera")->AddComponent<engine::Camera>();
        c->rect = viewport;
        c->backgroundColor = background;
        return c;
    }
    // A control of `size` canvas units centred on the canvas.
    engine::SceneObject* AddControl(const std::string& name, engine::Vec2 size) {
        if (!canvas_)
            canvas_ = e_.scenes().CreateObject("Canvas");
        if (!canvas_->FindComponent<engine::Canvas>())
            canvas_->AddComponent<engine::Canvas>();
        auto* o = canvas_->AddChild(std::make_unique<engine::SceneObject>(name));
        o->AddComponent<engine::LayoutBox>()->size = size;
        return o;
    }
    // Pixels in the rectangle that differ from `background`.
    static int Ink(const engine::FrameImage& f, engine::Rect r, Pixel background) {
        int n = 0;
        for (int y = int(r.y); y < int(r.y + r.height); ++y) {
            for (int x = int(r.x); x < int(r.x + r.width); ++x)
                n += f.At(x, y) == background ? 0 : 1;
        }
        return n;
    }

    engine::test::TestEngine e_;
    engine::SceneObject* canvas_ = nullptr;
};

TEST_F(RendererTest, OutsideTheCameraViewportIsBlack) {
    struct Case {
        engine::Rect viewport;
        int insideX, insideY, outsideX, outsideY;
    };
    // In pixels, a viewport from 0.25 with width 0.5 covers columns 480 to 1439, so 100 and 1820
    // lie in the bars. One from 0.125 with height 0.75 covers rows 135 to 944, so 60 and 1020 do.
    // The last viewport is the upper half, rows 0 to 539.
    const Case cases[] = {
        {{0.25f, 0, 0.5f, 1}, 960, 540, 100, 540},  // bars left and right
        {{0.25f, 0, 0.5f, 1}, 960, 540, 1820, 540},
        {{0, 0.125f, 1, 0.75f}, 960, 540, 960, 60},  // bars above and below
        {{0, 0.125f, 1, 0.75f}, 960, 540, 960, 1020},
        {{0, 0.5f, 1, 0.5f}, 960, 200, 960, 800},  // y counts from the bottom
    };
    // One camera serves all the cases; its empty viewport is replaced before the first capture.
    auto* camera = AddCamera({}, {1, 0, 0, 1});
    for (const Case& c : cases) {
        camera->rect = c.viewport;
        const engine::FrameImage f = Capture();
        EXPECT_EQ(f.At(c.insideX, c.insideY), kRed) << c.insideX << "," << c.insideY;
        EXPECT_EQ(f.At(c.outsideX, c.outsideY), kBlack) << c.outsideX << "," << c.outsideY;
    }
}

TEST_F(RendererTest, WorldPicturesAreDrawnThroughTheCamera) {
    auto* camera = AddCamera({0, 0, 1, 1}, {0, 0, 0, 1});
    camera->orthographicSize = 5;  // 1080 pixels for 10 units: 108 per unit
    auto* o = e_.scenes().CreateObject("Square");
    o->SetLocalPosition({2, 1, 0});
    auto* p = o->AddComponent<engine::WorldPicture>();
    p->color = {0, 1, 0, 1};
    const engine::FrameImage f = Capture();
    // The position (2, 1) lies 216 pixels right of the centre and 108 above it. The square is one
    // unit wide, 54 pixels to either side, so an offset of 50 is still inside and one of 60 is
    // outside.
    EXPECT_EQ(f.At(960 + 216, 540 - 108), kGreen);
    EXPECT_EQ(f.At(960 + 216 - 50, 540 - 108 + 50), kGreen);
    EXPECT_EQ(f.At(960 + 216 + 60, 540 - 108), kBlack);
    // The camera's own position moves the view.
    camera->object().SetLocalPosition({2, 1, -10});
    EXPECT_EQ(Capture().At(960, 540), kGreen);
    // Disabled, it is not drawn.
    p->SetEnabled(false);
    EXPECT_EQ(Capture().At(960, 540), kBlack);
}

TEST_F(RendererTest, ImagesAreColouredAndTinted) {
    auto* plain = AddControl("Plain", {200, 100});
    plain->FindComponent<engine::LayoutBox>();
    plain->AddComponent<engine::Image>()->color = {1, 0, 0, 1};
    auto* half = AddControl("Half", {200, 100});
    half->SetLocalPosition({400, 0, 0});
    half->AddComponent<engine::Image>()->color = {0, 0, 1, 0.5f};
    const engine::FrameImage f = Capture();
    EXPECT_EQ(f.At(960, 540), kRed);
    // Half-transparent blue over the black screen.
    const Pixel p = f.At(1360, 540);
    EXPECT_EQ(p.r, 0);
    EXPECT_EQ(p.g, 0);
    EXPECT_NEAR(p.b, 128, 1);
}

TEST_F(RendererTest, RawImagesUploadTheirTextureOnlyWhenItsVersionChanges) {
    auto* o = AddControl("Video", {64, 64});
    auto* raw = o->AddComponent<engine::RawImage>();
    raw->texture = std::make_shared<engine::Texture>(2, 2, engine::TextureFormat::RGBA32);
    // Four pixels of four bytes each, which is why a row below has a pitch of 8.
    auto pixels = std::make_shared<std::vector<uint8_t>>(16, 0);
    // Writes into the buffer that the texture was given, without telling the texture. That lets
    // the test change the pixels and the version separately.
    auto fill = [&](uint8_t r, uint8_t g, uint8_t b) {
        for (int i = 0; i < 4; ++i)
            (*pixels)[i * 4 + 0] = r, (*pixels)[i * 4 + 1] = g, (*pixels)[i * 4 + 2] = b,
                              (*pixels)[i * 4 + 3] = 255;
    };
    fill(10, 200, 30);
    engine::Texture::Planes planes;
    planes.data[0] = pixels->data();
    planes.pitch[0] = 8;
    raw->texture->SetPixels(pixels, planes);
    EXPECT_EQ(Capture().At(960, 540), (Pixel{10, 200, 30, 255}));

    // Changed in place without a new version: the uploaded copy stays.
    fill(200, 10, 30);
    EXPECT_EQ(Capture().At(960, 540), (Pixel{10, 200, 30, 255}));
    // The same buffer and the same planes again: the call itself makes the new version, and with
    // it the upload.
    raw->texture->SetPixels(pixels, planes);
    EXPECT_EQ(Capture().At(960, 540), (Pixel{200, 10, 30, 255}));

    // The colour tints; a disabled raw image draws nothing.
    raw->color = {0.5f, 1, 1, 1};
    // A red of 200 times 0.5 is 100, with room for rounding.
    EXPECT_NEAR(Capture().At(960, 540).r, 100, 1);
    raw->SetEnabled(false);
    EXPECT_EQ(Capture().At(960, 540), kBlack);
}

TEST_F(RendererTest, RawImagesShowPlanarVideoFrames) {
    // Small pictures go through SDL's conversion, video-sized ones straight
    // into an RGB texture: both show the same colours.
    for (const int width : {4, 64, 1920}) {
        const int height = width == 1920 ? 1080 : 4;
        auto* o = AddControl("Video", {64, 64});
        auto* raw = o->AddComponent<engine::RawImage>();
        // Pure red in limited range: Y 81, U 90, V 240 in the colours of
        // standard definition, Y 63, U 102, V 240 in those of HD (over 576 lines).
        const bool hd = height > 576;
        raw->texture =
            std::make_shared<engine::Texture>(width, height, engine::TextureFormat::I420);
        const size_t luma = size_t(width) * height;
        const size_t chroma = luma / 4;
        auto data = std::make_shared<std::vector<uint8_t>>(luma + 2 * chroma + 64);
        std::fill(data->begin(), data->begin() + luma, hd ? 63 : 81);
        std::fill(data->begin() + luma, data->begin() + luma + chroma, hd ? 102 : 90);
        std::fill(data->begin() + luma + chroma, data->end(), 240);
        raw->texture->SetPixels(data, I420Planes(*data, width, height),
                                {hd ? engine::ColourMatrix::BT709 : engine::ColourMatrix::BT601,
                                 engine::ColourRange::Limited});
        const Pixel p = Capture().At(960, 540);
        EXPECT_GT(p.r, 235) << width;
        EXPECT_LT(p.g, 20) << width;
        EXPECT_LT(p.b, 20) << width;
        e_.scenes().Destroy(o);
        e_.Step();
    }
}

// The start's time is read from the log: the first present that shows a
// video picture says so, once; an invisible video image does not count.
TEST_F(RendererTest, TheFirstPresentOfAVideoPictureIsLoggedOnce) {
    const std::string line = "first video picture presented";
    auto* o = AddControl("Video", {64, 64});
    auto* raw = o->AddComponent<engine::RawImage>();
    raw->texture = GreyVideoPicture();
    raw->color = {1, 1, 1, 0};
    e_.Step(3);
    EXPECT_EQ(e_.log().Count(line), 0u) << "the picture is not seen yet";
    raw->color = {1, 1, 1, 1};
    e_.Step();
    EXPECT_EQ(e_.log().Count(line), 1u);
    SetGreyPixels(*raw->texture);  // the next video frame
    e_.Step(3);
    EXPECT_EQ(e_.log().Count(line), 1u);
}

TEST_F(RendererTest, KoreanTextIsDrawnInsideItsRectangleAndBoldHasMoreInk) {
    auto* o = AddControl("Label", {800, 100});
    auto* text = o->AddComponent<engine::Text>();
    text->text = "안녕하세요 한국어";
    text->color = {1, 1, 1, 1};
    text->fontSize = 48;
    text->alignment = engine::TextAlignment::MiddleCenter;
    // A control of 800 by 100 around the centre covers columns 560 to 1359 and rows 490 to 589.
    // The two checks for stray ink leave about ten rows free above and below it.
    const engine::Rect inside{560, 490, 800, 100};
    const engine::FrameImage regular = Capture();
    const int ink = Ink(regular, inside, kBlack);
    EXPECT_GT(ink, 500);
    EXPECT_EQ(Ink(regular, {0, 0, 1920, 480}, kBlack), 0);
    EXPECT_EQ(Ink(regular, {0, 600, 1920, 480}, kBlack), 0);

    text->text = "<b>안녕하세요 한국어</b>";
    // Bold has to add more than a tenth to the ink, so that a few pixels of difference do not pass
    // for it.
    EXPECT_GT(Ink(Capture(), inside, kBlack), ink * 11 / 10);

    // Left alignment moves the ink to the left edge.
    text->alignment = engine::TextAlignment::MiddleLeft;
    const engine::FrameImage left = Capture();
    // The first hundred columns of the rectangle must have ink and the last hundred none, which
    // centred or right-aligned text of this length would not give.
    EXPECT_GT(Ink(left, {560, 490, 100, 100}, kBlack), 0);
    EXPECT_EQ(Ink(left, {1260, 490, 100, 100}, kBlack), 0);
}

TEST_F(RendererTest, LongTextWrapsAtWordsWithinTheWidth) {
    auto* o = AddControl("Label", {300, 400});
    auto* text = o->AddComponent<engine::Text>();
    text->text = "하나 둘 셋 넷 다섯 여섯 일곱 여덟 아홉 열";
    text->color = {1, 1, 1, 1};
    text->fontSize = 40;
    const engine::FrameImage f = Capture();
    // Rectangle: x 810..1110, y 340..740.
    EXPECT_EQ(Ink(f, {1110, 340, 810, 400}, kBlack), 0);
    // These rows start 100 pixels below the top of the rectangle, too far down for the first line
    // of 40 pixel text.
    EXPECT_GT(Ink(f, {810, 440, 300, 100}, kBlack), 0) << "a second line";
    text->wrap = engine::TextWrap::None;
    EXPECT_GT(Ink(Capture(), {1110, 340, 810, 100}, kBlack), 0) << "one long line";
}

TEST_F(RendererTest, ALineBreaksOnlyBetweenWordsAlsoWhereTheStyleChangesInAWord) {
    auto* o = AddControl("Label", {1600, 300});
    auto* text = o->AddComponent<engine::Text>();
    text->color = {1, 1, 1, 1};
    text->fontSize = 40;
    text->wrap = engine::TextWrap::None;
    // The width that "가나다 저장공간" needs: its ink's right end.
    text->text = "가나다 <b>저장공간</b>";
    const engine::FrameImage one = Capture();
    int right = 0;
    for (int x = 160; x < 1760; ++x) {
        if (Ink(one, {float(x), 390, 1, 300}, kBlack) > 0)
            right = x - 160;
    }
    ASSERT_GT(right, 200);
    // Wide enough for that, too narrow for the word "저장공간을" after it.
    o->FindComponent<engine::LayoutBox>()->size = {float(right + 8), 300};
    text->text = "가나다 \n<b>저장공간</b>을";
    const engine::FrameImage broken = Capture();
    text->wrap = engine::TextWrap::Words;
    text->text = "가나다 <b>저장공간</b>을";
    const engine::FrameImage wrapped = Capture();
    ASSERT_EQ(wrapped.width(), broken.width());
    ASSERT_EQ(wrapped.height(), broken.height());
    const size_t bytes = size_t(wrapped.pitch()) * wrapped.height();
    EXPECT_EQ(std::memcmp(wrapped.data(), broken.data(), bytes), 0)
        << "the word breaks where its style changes";
    EXPECT_GT(Ink(wrapped, {160, 390, 1600, 300}, kBlack), 0);
}

// The ink of a label drawn alone, cut to its bounding box: a grey level per pixel.
struct InkImage {
    int width = 0;
    int height = 0;
    std::vector<int> level;
    int At(int x, int y) const { return level[size_t(y) * width + x]; }
};

InkImage CutToInk(const engine::FrameImage& f) {
    int left = f.width(), right = -1, top = f.height(), bottom = -1;
    for (int y = 0; y < f.height(); ++y) {
        for (int x = 0; x < f.width(); ++x) {
            if (f.At(x, y) != kBlack) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    InkImage out;
    if (right < 0)
        return out;
    out.width = right - left + 1;
    out.height = bottom - top + 1;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x)
            out.level.push_back(f.At(x, y).g);
    }
    return out;
}

// How far apart the part of `word` from column `from` is from `glyph`, lined
// up at their bottoms; smaller is more alike.
int64_t Distance(const InkImage& word, int from, const InkImage& glyph) {
    int64_t d = 0;
    for (int y = 0; y < glyph.height; ++y) {
        const int wy = word.height - glyph.height + y;
        for (int x = 0; x < glyph.width; ++x) {
            const int wx = from + x;
            const int w = wy >= 0 && wx >= 0 && wx < word.width ? word.At(wx, wy) : 0;
            d += std::abs(w - glyph.At(x, y));
        }
    }
    return d;
}

class TextScriptsTest : public RendererTest {
  protected:
    engine::Text* Label(engine::Vec2 size) {
        auto* o = AddControl("Label", size);
        auto* text = o->AddComponent<engine::Text>();
        text->color = {1, 1, 1, 1};
        text->fontSize = 60;
        text->alignment = engine::TextAlignment::MiddleCenter;
        return text;
    }
    InkImage Drawn(engine::Text* text, const std::string& value) {
        text->text = value;
        return CutToInk(Capture());
    }
};

TEST_F(TextScriptsTest, ALongKoreanWordInANarrowBoxStaysInsideIt) {
    // The box: x 860..1060, y 240..840.
    engine::Text* text = Label({200, 600});
    text->fontSize = 40;
    text->text = "아주아주긴단원이름입니다정말로";
    const engine::FrameImage f = Capture();
    EXPECT_EQ(Ink(f, {0, 0, 860, 1080}, kBlack), 0) << "spills to the left";
    EXPECT_EQ(Ink(f, {1060, 0, 860, 1080}, kBlack), 0) << "spills to the right";
    const InkImage ink = CutToInk(f);
    EXPECT_GT(ink.height, 3 * 40) << "broken over several lines";
}

TEST_F(TextScriptsTest, ALabelThatShrinksToFitStaysInsideItsBoxOnEverySide) {
    // A tile's one-line label box, 220 x 46 at x 850..1070, y 517..563,
    // given a name that breaks over three lines at its size.
    engine::Text* text = Label({220, 46});
    text->fontSize = 32;
    text->text = "아주아주긴단원이름입니다정말로";
    const engine::Rect box{850, 517, 220, 46};
    const auto outside = [&](const engine::FrameImage& f) {
        return Ink(f, {0, 0, 1920, box.y}, kBlack) +
               Ink(f, {0, box.y + box.height, 1920, 1080 - box.y - box.height}, kBlack) +
               Ink(f, {0, 0, box.x, 1080}, kBlack) +
               Ink(f, {box.x + box.width, 0, 1920 - box.x - box.width, 1080}, kBlack);
    };
    ASSERT_GT(outside(Capture()), 0) << "the name spills above and below its box";

    text->fit = engine::TextFit::Shrink;
    const engine::FrameImage f = Capture();
    EXPECT_EQ(outside(f), 0);
    EXPECT_GT(Ink(f, box, kBlack), 200) << "and is still drawn";

    // A text that fits keeps its size.
    text->text = "3단원";
    const InkImage fitting = CutToInk(Capture());
    text->fit = engine::TextFit::Overflow;
    const InkImage asGiven = CutToInk(Capture());
    EXPECT_EQ(fitting.height, asGiven.height);
    EXPECT_EQ(fitting.width, asGiven.width);
}

TEST_F(TextScriptsTest, CharactersTheMainFontLacksAreNotBoxes) {
    engine::Text* text = Label({1600, 200});
    // No font has this private character: it is drawn as the missing-glyph box.
    const InkImage box = Drawn(text, "\U000F0000");
    ASSERT_GT(box.width, 0);
    for (const char* drawn : {"😀", "ภาษาไทย", "हिन्दी"}) {
        const InkImage ink = Drawn(text, drawn);
        ASSERT_GT(ink.width, 0) << drawn;
        const bool sameAsBox =
            ink.width == box.width && ink.height == box.height && ink.level == box.level;
        EXPECT_FALSE(sameAsBox) << drawn << " is drawn as a box";
    }
    // Repeated boxes would make a Thai word a row of equal boxes: its letters differ.
    const InkImage thai = Drawn(text, "ภา");
    const InkImage boxes = Drawn(text, "\U000F0000\U000F0000");
    EXPECT_NE(thai.level, boxes.level);
}

TEST_F(TextScriptsTest, AHebrewWordIsDrawnRightToLeft) {
    engine::Text* text = Label({1600, 200});
    // "שלום": shin first in reading order, final mem last.
    const InkImage shin = Drawn(text, "ש");
    const InkImage mem = Drawn(text, "ם");
    const InkImage word = Drawn(text, "שלום");
    ASSERT_GT(word.width, shin.width + mem.width);
    // Read right to left, shin is at the right end and final mem at the left.
    const int rightEnd = word.width - shin.width;
    EXPECT_LT(Distance(word, rightEnd, shin), Distance(word, 0, shin));
    EXPECT_LT(Distance(word, 0, mem), Distance(word, word.width - mem.width, mem));
}

TEST_F(RendererTest, AScreenshotIsAPngOfTheFrame) {
    AddCamera({0.25f, 0, 0.5f, 1}, {1, 0, 0, 1});
    const std::string dir = engine::test::MakeTempDir("pomlaro-shot");
    const std::string path = dir + "/frame.png";
    ASSERT_TRUE(Capture().SavePng(path));
    const engine::sdl::SurfacePtr surface(IMG_Load(path.c_str()));
    ASSERT_NE(surface, nullptr) << IMG_GetError();
    SDL_Surface* s = surface.get();
    EXPECT_EQ(s->w, 1920);
    EXPECT_EQ(s->h, 1080);
    Uint8 r, g, b;
    SDL_LockSurface(s);
    auto pixel = [&](int x, int y) {
        const auto* p =
            static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
        Uint32 v = 0;
        std::memcpy(&v, p, s->format->BytesPerPixel);
        SDL_GetRGB(v, s->format, &r, &g, &b);
        return Pixel{r, g, b, 255};
    };
    EXPECT_EQ(pixel(960, 540), kRed);
    EXPECT_EQ(pixel(10, 540), kBlack);
    SDL_UnlockSurface(s);
    std::filesystem::remove_all(dir);
    const engine::Result<void> refused = Capture().SavePng("/nonexistent-folder/frame.png");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, engine::ErrorKind::Io);
    EXPECT_NE(refused.error().Text().find("/nonexistent-folder/frame.png"), std::string::npos);
}

TEST_F(RendererTest, TheFrameFollowsTheScreenSize) {
    AddCamera({0, 0, 1, 1}, {1, 0, 0, 1});
    e_.SetScreen(800, 1280);
    e_.Step();
    const engine::FrameImage f = Capture();
    EXPECT_EQ(f.width(), 800);
    EXPECT_EQ(f.height(), 1280);
    EXPECT_EQ(renderer().width(), 800);
    // The last pixel of the new size, which shows that the camera's background fills the whole
    // frame and not only the part that fitted the old one.
    EXPECT_EQ(f.At(799, 1279), kRed);
}

// A size the surface cannot take (a row longer than SDL allows) is reported
// once and the frame keeps the size it had; the next size is taken.
TEST_F(RendererTest, ASizeTheSurfaceCannotTakeIsReportedOnceAndTheFrameKeepsItsSize) {
    AddCamera({0, 0, 1, 1}, {1, 0, 0, 1});
    e_.SetScreen(800, 600);
    e_.Step();
    e_.SetScreen(600000000, 1);
    e_.Step(3);
    EXPECT_EQ(e_.engine().FailureCount(), 1u);
    EXPECT_TRUE(
        e_.log().Contains("the screen cannot take its new size: "
                          "cannot make the offscreen surface"));
    const engine::FrameImage kept = Capture();
    EXPECT_EQ(kept.width(), 800);
    EXPECT_EQ(kept.At(799, 599), kRed);
    e_.SetScreen(640, 480);
    e_.Step();
    const engine::FrameImage f = Capture();
    EXPECT_EQ(f.width(), 640);
    EXPECT_EQ(f.At(639, 479), kRed);
}

TEST_F(RendererTest, AMemoryCollectionDropsCachesThatAreMadeAgain) {
    auto* label = AddControl("Label", {800, 100});
    auto* text = label->AddComponent<engine::Text>();
    text->text = "<b>다시</b> 그려요";
    text->color = {1, 1, 1, 1};
    auto* picture = AddControl("Picture", {64, 64});
    picture->SetLocalPosition({0, 300, 0});
    picture->AddComponent<engine::Image>()->picture = "gallery_white";
    // The frame is drawn before the collection, so that there is something in the caches to drop:
    // glyphs of two styles and a picture.
    e_.Step();
    const engine::FrameImage before = Capture();
    e_.engine().Require<engine::System>().CollectMemory();
    const engine::FrameImage after = Capture();
    ASSERT_EQ(before.width(), after.width());
    EXPECT_EQ(std::memcmp(before.data(), after.data(), size_t(before.pitch()) * before.height()),
              0);
    // The picture sits 300 above the centre, at row 240. Its white shows that it was really drawn,
    // since two frames that both lack it would compare equal.
    EXPECT_EQ(after.At(960, 240), (Pixel{255, 255, 255, 255}));
}

// A label larger than a texture may be (a font size or a text of a
// downloaded scene) is reported and left out, before its pixels are made:
// three letters at 20,000 pixels took 10 GB.
TEST_F(RendererTest, ATextLargerThanATextureIsReportedOnceAndNotDrawn) {
    auto* o = AddControl("Huge", {800, 100});
    auto* text = o->AddComponent<engine::Text>();
    text->text = "가나다";
    text->color = {1, 1, 1, 1};
    text->fontSize = 20000;
    // Three frames meet the same oversized label, and the failure count must still be 1.
    e_.Step(3);
    EXPECT_EQ(Ink(Capture(), {0, 0, 1920, 1080}, kBlack), 0);
    EXPECT_EQ(e_.engine().FailureCount(), 1u);
    EXPECT_TRUE(e_.log().Contains("larger than a texture may be"));
    // A label of an ordinary size next to it is still drawn.
    text->fontSize = 48;
    EXPECT_GT(Ink(Capture(), {560, 490, 800, 100}, kBlack), 0);
}

TEST_F(RendererTest, AMissingPictureIsReportedOnceByName) {
    auto* o = AddControl("Broken", {100, 100});
    o->AddComponent<engine::Image>()->picture = "no_such_picture";
    e_.Step(3);
    size_t reports = 0;
    // Only error lines that quote the name are counted. Three frames ran, so a report for each
    // frame would give 3.
    for (const auto& line : e_.log().Lines()) {
        if (line.level == engine::LogLevel::Error &&
            line.text.find("'no_such_picture'") != std::string::npos) {
            ++reports;
        }
    }
    EXPECT_EQ(reports, 1u);
    EXPECT_EQ(e_.engine().FailureCount(), 1u);
}

// Draw on change: frames run on time, but a frame is drawn and presented
// only when what it shows differs from the screen, and then at once.
TEST_F(RendererTest, AFrameIsDrawnOnlyWhenSomethingVisibleChangesAndThenAtOnce) {
    auto* label = AddControl("Label", {400, 100});
    auto* text = label->AddComponent<engine::Text>();
    text->text = "하나";
    text->color = {1, 1, 1, 1};
    auto* box = AddControl("Box", {100, 100});
    box->SetLocalPosition({0, 300, 0});
    auto* image = box->AddComponent<engine::Image>();
    image->color = {1, 0, 0, 1};
    auto* video = AddControl("Video", {64, 64});
    video->SetLocalPosition({-400, 0, 0});
    auto* raw = video->AddComponent<engine::RawImage>();
    raw->texture = std::make_shared<engine::Texture>(2, 2, engine::TextureFormat::RGBA32);
    auto pixels = std::make_shared<std::vector<uint8_t>>(16, 255);
    engine::Texture::Planes planes;
    planes.data[0] = pixels->data();
    planes.pitch[0] = 8;
    raw->texture->SetPixels(pixels, planes);

    struct Case {
        const char* change;
        std::function<void()> apply;
    };
    // The cases run in this order on one scene and build on each other: the box is shown again
    // only because the case before hid it. The new video frame hands over the same pixels, so the
    // new version alone counts as a change, and the last case changes nothing that can be seen.
    const Case cases[] = {
        {"a new text", [&] { text->text = "둘"; }},
        {"a new colour",
         [&] {
             image->color = {0, 1, 0, 1};
         }},
        {"a new picture", [&] { image->picture = "gallery_white"; }},
        {"an object moved",
         [&] {
             box->SetLocalPosition({10, 300, 0});
         }},
        {"an object scaled",
         [&] {
             box->SetLocalScale({2, 2, 1});
         }},
        {"an object hidden", [&] { box->SetActive(false); }},
        {"an object shown", [&] { box->SetActive(true); }},
        {"a component disabled", [&] { text->SetEnabled(false); }},
        {"a new video frame", [&] { raw->texture->SetPixels(pixels, planes); }},
        {"a new screen size", [&] { e_.SetScreen(1280, 720); }},
        {"a redraw asked for", [&] { renderer().RequestRedraw(); }},
    };
    // The first draw of the scene has to be over before presents are counted.
    e_.Step(2);
    for (const Case& c : cases) {
        const uint64_t before = renderer().presentCount();
        // Three idle frames may not present anything; after the change a single step has to
        // present exactly once, so a change drawn one frame late fails too.
        e_.Step(3);
        EXPECT_EQ(renderer().presentCount(), before) << "unchanged, before " << c.change;
        c.apply();
        e_.Step();
        EXPECT_EQ(renderer().presentCount(), before + 1) << c.change;
    }
}

TEST_F(RendererTest, ARunningTweenAndAPressedButtonAreDrawnEveryFrameTheyChange) {
    auto* bar = AddControl("Bar", {200, 50});
    bar->AddComponent<engine::Image>()->color = {1, 1, 1, 1};
    auto* button = bar->AddComponent<engine::Button>();
    e_.Step(2);
    uint64_t before = renderer().presentCount();
    e_.engine().Require<engine::Tween>().MoveLocalY(*bar, 150, 0.5);
    e_.AdvanceTime(0.5);
    // One frame for each step of the move (30 at 60 a second, give or take the last).
    EXPECT_GE(renderer().presentCount() - before, 29u);
    // Once the move has ended, the frames that follow show nothing new and the count stands still.
    before = renderer().presentCount();
    e_.Step(5);
    EXPECT_EQ(renderer().presentCount(), before);

    // The pressed look is drawn with the press, the normal one with the release.
    const engine::Rect r = *e_.engine().Require<engine::UiSystem>().ScreenRect(*bar);
    e_.PointerDown(r.x + 10, r.y + 10);
    e_.Step();
    EXPECT_TRUE(button->IsPressed());
    EXPECT_EQ(renderer().presentCount(), before + 1);
    e_.PointerUp(r.x + 10, r.y + 10);
    e_.Step();
    EXPECT_EQ(renderer().presentCount(), before + 2);
}

TEST_F(RendererTest, AScreenshotDrawsAFrameThatDidNotChange) {
    AddControl("Box", {100, 100})->AddComponent<engine::Image>()->color = {0, 1, 0, 1};
    e_.Step(3);
    // A capture draws even when nothing has changed, but it does not present, so the count stays
    // the same after two of them.
    const uint64_t presents = renderer().presentCount();
    EXPECT_EQ(Capture().At(960, 540), kGreen);
    EXPECT_EQ(Capture().At(960, 540), kGreen);
    EXPECT_EQ(renderer().presentCount(), presents);
}

// Opaque sources are copied over what is beneath; what a full-screen
// opaque draw covers is not drawn at all.
TEST_F(RendererTest, OpaquePicturesAreDrawnWithoutBlending) {
    AddCamera({0, 0, 1, 1}, {0, 0, 1, 1});
    auto* video = AddControl("Video", {1920, 1080});
    auto* raw = video->AddComponent<engine::RawImage>();
    raw->color = {1, 1, 1, 1};
    raw->texture = GreyVideoPicture();
    auto add = [&](const char* name, const char* picture, float x) {
        auto* o = AddControl(name, {100, 100});
        o->SetLocalPosition({x, 0, 0});
        o->AddComponent<engine::Image>()->picture = picture;
        return o->FindComponent<engine::Image>();
    };
    add("Opaque", "gallery_pattern", -300);
    add("Rounded", "unit_tile", 0);
    auto* faded = add("Faded", "gallery_pattern", 300);
    faded->color = {1, 1, 1, 0.5f};
    e_.Step();

    using Kind = engine::DrawCommand::Kind;
    const auto& drawn = renderer().DrawnFrame();
    // The video covers the screen: the clear and the camera's background go.
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn[0].kind, Kind::Texture);
    EXPECT_TRUE(drawn[0].Replaces());
    EXPECT_EQ(drawn[1].kind, Kind::Picture);
    EXPECT_TRUE(drawn[1].Replaces()) << "a picture without transparent pixels";
    EXPECT_FALSE(drawn[2].Replaces()) << "a picture with transparent corners";
    EXPECT_FALSE(drawn[3].Replaces()) << "an opaque picture drawn half transparent";
    // And the frame looks as blending would have made it.
    const engine::FrameImage f = Capture();
    const Pixel pattern = f.At(660, 540);
    EXPECT_TRUE(pattern == (Pixel{40, 80, 160, 255}) || pattern == (Pixel{90, 140, 220, 255}) ||
                pattern == (Pixel{240, 160, 32, 255}));
    EXPECT_EQ(f.At(960 - 49, 540 - 49), f.At(100, 100)) << "the tile's corner shows the video";
}

// A full-screen video picture with a half-transparent bar over it: a new
// picture is converted straight into the frame, a picture already in its
// texture (a smaller copy of it drew it there) is copied from the texture;
// both frames are the same.
TEST_F(RendererTest, AVideoPictureConvertedIntoTheFrameLooksAsCopiedFromItsTexture) {
    const int width = 1920, height = 1080;
    auto* video = AddControl("Video", {float(width), float(height)});
    auto* raw = video->AddComponent<engine::RawImage>();
    raw->texture = std::make_shared<engine::Texture>(width, height, engine::TextureFormat::I420);
    const size_t luma = size_t(width) * height, chroma = luma / 4;
    auto data = std::make_shared<std::vector<uint8_t>>(luma + 2 * chroma);
    for (size_t i = 0; i < luma; ++i)
        (*data)[i] = static_cast<uint8_t>(16 + (i % width + i / width) % 220);
    for (size_t i = 0; i < chroma; ++i) {
        (*data)[luma + i] = static_cast<uint8_t>(i * 7);
        (*data)[luma + chroma + i] = static_cast<uint8_t>(255 - i % 251);
    }
    raw->texture->SetPixels(data, I420Planes(*data, width, height),
                            {engine::ColourMatrix::BT709, engine::ColourRange::Limited});
    auto* bar = AddControl("Bar", {float(width), 140});
    bar->SetLocalPosition({0, -470, 0});
    bar->AddComponent<engine::Image>()->color = {0, 0, 0, 160.0f / 255};
    const engine::FrameImage direct = Capture();

    auto* small = AddControl("Small", {64, 36});
    small->SetLocalPosition({-900, 500, 0});
    small->AddComponent<engine::RawImage>()->texture = raw->texture;
    Capture();  // the small copy converts the picture into its texture
    const engine::FrameImage copied = Capture();
    int differing = 0;
    for (int y = 100; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            differing += direct.At(x, y) == copied.At(x, y) ? 0 : 1;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_NE(direct.At(960, 1000), direct.At(960, 500)) << "the bar darkens the picture";
}

}  // namespace

namespace engine {
namespace {

// Every channel value under fills of several colours and alphas, on both
// formats that are blended here, against SDL's software renderer; a width
// of 32 runs of eight, a run of four and three single pixels takes every
// path.
TEST(SurfaceBlendTest, ABlendedFillComesOutAsSdlsOwnFillWould) {
    for (const uint32_t format : {SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_ARGB8888}) {
        for (const uint8_t alpha : {1, 100, 160, 254, 255}) {
            for (const auto [r, g, b] :
                 std::vector<std::array<uint8_t, 3>>{{0, 0, 0}, {91, 141, 239}, {255, 255, 255}}) {
                SCOPED_TRACE(std::string(SDL_GetPixelFormatName(format)) + " alpha " +
                             std::to_string(alpha) + " colour " + std::to_string(r) + "," +
                             std::to_string(g) + "," + std::to_string(b));
                sdl::SurfacePtr ours(SDL_CreateRGBSurfaceWithFormat(0, 270, 6, 32, format));
                ASSERT_TRUE(ours);
                for (int y = 0; y < ours->h; ++y) {
                    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(ours->pixels) +
                                                            y * ours->pitch);
                    for (int x = 0; x < ours->w; ++x) {
                        const uint32_t v = uint32_t(x & 255);
                        row[x] = (((v * 3 + y) & 255) << 24) | (v << 16) |
                                 (((v * 7 + uint32_t(y) * 31) & 255) << 8) | (255 - v);
                    }
                }
                sdl::SurfacePtr theirs(SDL_ConvertSurfaceFormat(ours.get(), format, 0));
                ASSERT_TRUE(theirs);
                const SDL_Rect rect{1, 1, 263, 4};
                {
                    sdl::RendererPtr sdlRenderer(SDL_CreateSoftwareRenderer(theirs.get()));
                    ASSERT_TRUE(sdlRenderer);
                    SDL_SetRenderDrawBlendMode(sdlRenderer.get(), SDL_BLENDMODE_BLEND);
                    SDL_SetRenderDrawColor(sdlRenderer.get(), r, g, b, alpha);
                    SDL_RenderFillRect(sdlRenderer.get(), &rect);
                    SDL_RenderFlush(sdlRenderer.get());
                }
                ASSERT_TRUE(BlendFillRect(ours.get(), rect, r, g, b, alpha));
                int differing = 0;
                for (int y = 0; y < ours->h; ++y) {
                    differing +=
                        std::memcmp(static_cast<uint8_t*>(ours->pixels) + y * ours->pitch,
                                    static_cast<uint8_t*>(theirs->pixels) + y * theirs->pitch,
                                    size_t(ours->w) * 4) != 0;
                }
                EXPECT_EQ(differing, 0) << "rows that differ";
            }
        }
    }
    sdl::SurfacePtr other(SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 16, SDL_PIXELFORMAT_RGB565));
    EXPECT_FALSE(BlendFillRect(other.get(), SDL_Rect{0, 0, 4, 4}, 0, 0, 0, 128))
        << "a format it does not blend is left to SDL";
}

TEST(TurnPlaneTest, EveryTurnPutsEachByteWhereTheTurnedPictureHasIt) {
    // Sizes below, at and past a strip of columns, odd ones included.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{3, 2}, {64, 8}, {150, 37}}) {
        const int stride = w + 5;
        std::vector<uint8_t> src(size_t(stride) * h);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<uint8_t>(i * 7 + i / 13);
        for (const int degrees : {90, 180, 270}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " by " +
                         std::to_string(degrees));
            const bool quarter = degrees != 180;
            const int tw = quarter ? h : w, th = quarter ? w : h, dstStride = tw + 3;
            std::vector<uint8_t> dst(size_t(dstStride) * th, 0);
            TurnPlane(src.data(), stride, w, h, dst.data(), dstStride, degrees);
            int wrong = 0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    // Clockwise: stored (x, y) shows at (tx, ty).
                    const int tx = degrees == 90 ? h - 1 - y : degrees == 180 ? w - 1 - x : y;
                    const int ty = degrees == 90 ? x : degrees == 180 ? h - 1 - y : w - 1 - x;
                    wrong += dst[size_t(ty) * dstStride + tx] != src[size_t(y) * stride + x];
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

}  // namespace
}  // namespace engine
