#include "engine/render/Renderer.h"

#include <SDL_image.h>
#include <libyuv/rotate.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/platform/Input.h"
#include "engine/platform/Screen.h"
#include "engine/platform/System.h"
#include "engine/render/Camera.h"
#include "engine/render/OffscreenBackend.h"
#include "engine/render/SdlInput.h"
#include "engine/render/SurfaceBlend.h"
#include "engine/render/WindowBackend.h"
#include "engine/render/WorldPicture.h"

namespace engine {

namespace {

// Clamps before scaling, so a value outside 0 to 1 cannot wrap around in the byte: 1.2 gives 255,
// -0.1 gives 0, and 0.5 gives 127.5, rounded to 128.
uint8_t Channel(float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

SDL_FRect ToSdl(const Rect& r) {
    return {r.x, r.y, r.width, r.height};
}

// SDL keeps these factors on the texture, so they are set before each copy: one cached texture may
// be drawn with several tints in a frame.
void Tint(SDL_Texture* t, Color c) {
    SDL_SetTextureColorMod(t, Channel(c.r), Channel(c.g), Channel(c.b));
    SDL_SetTextureAlphaMod(t, Channel(c.a));
}

bool SameRect(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Compares the floats exactly, so a change too small to alter an 8-bit channel still counts as a
// different frame.
bool SameColor(Color a, Color b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Whether every pixel of the surface is fully opaque.
bool Opaque(SDL_Surface* s) {
    if (!s->format->Amask)
        return true;
    // Some surfaces give access to their pixels only while locked. When the lock fails the answer
    // is false, which costs only needless blending.
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0)
        return false;
    bool opaque = true;
    const int bpp = s->format->BytesPerPixel;
    for (int y = 0; y < s->h && opaque; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(s->pixels) + y * s->pitch;
        for (int x = 0; x < s->w; ++x) {
            uint32_t pixel = 0;
            // Copies just this pixel's bytes into a zeroed value: the read needs no alignment and
            // does not run past the end of the last row.
            std::memcpy(&pixel, row + x * bpp, std::min(bpp, 4));
            // One pixel with any alpha bit unset settles the answer; the outer loop's condition
            // then ends the scan as well.
            if ((pixel & s->format->Amask) != s->format->Amask) {
                opaque = false;
                break;
            }
        }
    }
    if (SDL_MUSTLOCK(s))
        SDL_UnlockSurface(s);
    return opaque;
}

// FFmpeg's name for the byte order of an SDL RGB format, where there is one.
AVPixelFormat ConverterFormat(uint32_t sdl) {
    // SDL names these formats from the high bits of a 32-bit value down, FFmpeg by the order of
    // bytes in memory. On a little-endian machine ARGB8888 therefore lies in memory as B, G, R, A.
    // Formats without a pair here give NONE, which keeps Uploaded from converting.
    switch (sdl) {
        case SDL_PIXELFORMAT_ARGB8888:
            return AV_PIX_FMT_BGRA;
        case SDL_PIXELFORMAT_RGB888:
            return AV_PIX_FMT_BGR0;
        case SDL_PIXELFORMAT_ABGR8888:
            return AV_PIX_FMT_RGBA;
        case SDL_PIXELFORMAT_BGR888:
            return AV_PIX_FMT_RGB0;
        default:
            return AV_PIX_FMT_NONE;
    }
}

// SDL's own conversion of planar pixels, where one of its modes shows
// these colours: BT.601 and BT.709 in limited range, BT.601 in full range.
std::optional<SDL_YUV_CONVERSION_MODE> SdlMode(PlanarColours c) {
    if (c.range == ColourRange::Full)
        return c.matrix == ColourMatrix::BT601 ? std::optional(SDL_YUV_CONVERSION_JPEG)
                                               : std::nullopt;
    switch (c.matrix) {
        case ColourMatrix::BT601:
            return SDL_YUV_CONVERSION_BT601;
        case ColourMatrix::BT709:
            return SDL_YUV_CONVERSION_BT709;
        case ColourMatrix::BT2020:
            return std::nullopt;
    }
    return std::nullopt;
}

// The nearest of SDL's modes, for pixels that only SDL can convert.
SDL_YUV_CONVERSION_MODE NearestSdlMode(PlanarColours c) {
    if (auto mode = SdlMode(c))
        return *mode;
    return c.matrix == ColourMatrix::BT601 ? SDL_YUV_CONVERSION_JPEG : SDL_YUV_CONVERSION_BT709;
}

int SwsSpace(ColourMatrix m) {
    switch (m) {
        case ColourMatrix::BT601:
            return SWS_CS_ITU601;
        case ColourMatrix::BT709:
            return SWS_CS_ITU709;
        case ColourMatrix::BT2020:
            return SWS_CS_BT2020;
    }
    return SWS_CS_ITU601;
}

int RoundUp32(int n) {
    return (n + 31) & ~31;
}

// A renderer that cannot be queried counts as having no planar support.
bool TakesPlanar(SDL_Renderer* r) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(r, &info) != 0)
        return false;
    for (uint32_t i = 0; i < info.num_texture_formats; ++i) {
        if (info.texture_formats[i] == SDL_PIXELFORMAT_IYUV)
            return true;
    }
    return false;
}

// Covers the whole screen.
bool CoversScreen(const DrawCommand& c, int width, int height) {
    // The edges are compared, so a larger rectangle passes: on a screen 1920 wide, x -10 with
    // width 1940 ends at 1930 and covers it, while x 0 with width 1919.5 does not. A clip must
    // contain the whole screen too.
    if (c.rect.x > 0 || c.rect.y > 0 || c.rect.x + c.rect.width < float(width) ||
        c.rect.y + c.rect.height < float(height))
        return false;
    return !c.clipped || (c.clip.x <= 0 && c.clip.y <= 0 && c.clip.x + c.clip.w >= width &&
                          c.clip.y + c.clip.h >= height);
}

}  // namespace

void TurnPlane(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst,
               int dstStride, int degrees) {
    if (degrees == 180) {
        libyuv::RotatePlane180(src, srcStride, dst, dstStride, width, height);
        return;
    }
    // A quarter turn in strips of source columns: each strip's rows of the
    // turned plane stay in the cache while they are written eight bytes at
    // a time (whole, the plane's rows were written back and read again for
    // every eight).
    constexpr int kStrip = 64;
    for (int x = 0; x < width; x += kStrip) {
        const int n = std::min(kStrip, width - x);
        if (degrees == 90) {
            libyuv::RotatePlane90(src + x, srcStride, dst + static_cast<ptrdiff_t>(x) * dstStride,
                                  dstStride, n, height);
        } else {
            libyuv::RotatePlane270(src + x, srcStride,
                                   dst + static_cast<ptrdiff_t>(width - x - n) * dstStride,
                                   dstStride, n, height);
        }
    }
}

// The clip rectangle counts only when clipping is on, since Record stores one either way. The
// version makes a new video frame differ although its texture object is the same.
bool DrawCommand::operator==(const DrawCommand& o) const {
    return kind == o.kind && rect == o.rect && SameColor(color, o.color) && clipped == o.clipped &&
           (!clipped || SameRect(clip, o.clip)) && image == o.image && texture == o.texture &&
           version == o.version && opaque == o.opaque;
}

bool DrawCommand::Replaces() const {
    switch (kind) {
        case Kind::Clear:
            return true;
        case Kind::Fill:
            return color.a >= 1.0f;
        case Kind::Picture:
        case Kind::Texture:
            // Alpha is judged after rounding to 8 bits, as SDL will receive it: 0.999 becomes 255
            // and still replaces what is beneath.
            return opaque && Channel(color.a) == 255;
        case Kind::Text:
            // A label's texture is transparent around its glyphs, so it has to be blended.
            return false;
    }
    return false;
}

Result<std::unique_ptr<Renderer>> Renderer::Create(RendererSettings settings) {
    std::unique_ptr<Renderer> renderer(new Renderer(std::move(settings)));
    if (Result<void> started = renderer->Start(); !started)
        return started.error();
    return renderer;
}

Renderer::Renderer(RendererSettings settings) : settings_(std::move(settings)) {}

Result<void> Renderer::Start() {
    if (settings_.target == RenderTarget::Window) {
        Result<std::unique_ptr<WindowBackend>> window =
            WindowBackend::Open(settings_.title, settings_.width, settings_.height);
        if (!window)
            return window.error();
        window_ = window->get();
        backend_ = std::move(window).value();
        Log::Current().Info("window made; it is shown with its first picture");
        // The window's drawable size is told to the screen at the first frame.
        syncedWidth_ = -1;
        syncedHeight_ = -1;
    } else {
        Result<std::unique_ptr<OffscreenBackend>> offscreen =
            OffscreenBackend::Create(settings_.width, settings_.height);
        if (!offscreen)
            return offscreen.error();
        backend_ = std::move(offscreen).value();
        syncedWidth_ = backend_->width();
        syncedHeight_ = backend_->height();
    }
    if (window_) {
        // The app runs without its icon, but says why.
        if (const Result<void> icon = SetWindowIcon(); !icon)
            log::Warning("the window has no icon: " + icon.error().Text());
    }
    Result<std::unique_ptr<TextRenderer>> text = TextRenderer::Create(
        settings_.assets, settings_.regularFont, settings_.boldFont, settings_.fallbackFonts);
    if (!text)
        return text.error();
    text_ = std::move(text).value();
    planarTextures_ = TakesPlanar(backend_->renderer());
    nativeFormat_ = backend_->NativeFormat();
    log::Info(std::string("drawing with the ") + backend_->Name() + " renderer");
    if (window_) {
        if (Engine* engine = Engine::TryCurrent())
            WaitForWindowEvents(*engine);
    }
    return Ok();
}

void Renderer::DrawNow(const DrawCommand& c) {
    if (Result<void> drawn = DrawCommandNow(c); !drawn)
        ReportOnce("drawing the frame failed", drawn.error().Text());
}

void Renderer::ReportOnce(const std::string& what, const std::string& why) {
    if (reportedFailures_.insert(why).second)
        Engine::ReportFailure(what + ": " + why);
}

void Renderer::WaitForWindowEvents(Engine& engine) {
    // An idle frame loop waits for the window's events; a worker's wake
    // posts one of ours, which the next frame's pump throws away.
    const Uint32 wakeEvent = SDL_RegisterEvents(1);
    if (wakeEvent == static_cast<Uint32>(-1))
        return;  // the loop then sleeps on the wake signal alone, as headless
    engine.SetIdleWaiter([](double seconds) {
        const int ms = std::isinf(seconds) ? -1 : static_cast<int>(std::ceil(seconds * 1000.0));
        SDL_WaitEventTimeout(nullptr, ms);
    });
    engine.wakeSignal()->SetNotifier([wakeEvent] {
        SDL_Event e{};
        e.type = wakeEvent;
        SDL_PushEvent(&e);
    });
    waitingEngine_ = &engine;
}

namespace {

// A surface of an image file held in memory.
sdl::SurfacePtr DecodeImage(const std::vector<uint8_t>& bytes) {
    SDL_RWops* in = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    return sdl::SurfacePtr(in ? IMG_Load_RW(in, 1) : nullptr);
}

}  // namespace

Result<void> Renderer::SetWindowIcon() {
    if (!settings_.assets)
        return Error{ErrorKind::NotFound, "no packaged assets"};
    const Result<std::vector<uint8_t>> bytes = settings_.assets->Read(settings_.windowIcon);
    if (!bytes)
        return bytes.error();
    sdl::SurfacePtr icon(DecodeImage(*bytes));
    if (!icon) {
        return Error{ErrorKind::BadData, settings_.assets->Locate(settings_.windowIcon) +
                                             " is not a picture: " + IMG_GetError()};
    }
    SDL_SetWindowIcon(window_->window(), icon.get());
    return Ok();
}

Renderer::~Renderer() {
    if (waitingEngine_ && Engine::TryCurrent() == waitingEngine_) {
        waitingEngine_->wakeSignal()->SetNotifier(nullptr);
        waitingEngine_->SetIdleWaiter(nullptr);
    }
    // Textures belong to the SDL renderer: they go before it.
    text_.reset();
    pictures_.clear();
    uploads_.clear();
    frame_.clear();
    shown_.clear();
    drawn_.clear();
    backend_.reset();
}

SDL_Window* Renderer::window() const {
    return window_ ? window_->window() : nullptr;
}

// Adding a layer twice has no effect. Layers draw in the order they were added, later ones on top.
// The renderer does not own them, so a layer must be removed before it is destroyed.
void Renderer::AddLayer(RenderLayer* layer) {
    if (std::find(layers_.begin(), layers_.end(), layer) == layers_.end())
        layers_.push_back(layer);
}

void Renderer::RemoveLayer(RenderLayer* layer) {
    std::erase(layers_, layer);
}

void Renderer::SyncScreenSize() {
    Screen* screen = Engine::Current().Get<Screen>();
    const int bw = backend_->width();
    const int bh = backend_->height();
    if (window_ && (bw != syncedWidth_ || bh != syncedHeight_)) {
        // The window changed (the user resized or turned it): the screen follows.
        syncedWidth_ = bw;
        syncedHeight_ = bh;
        redraw_ = true;
        if (screen)
            screen->SetSize(bw, bh);
        return;
    }
    if (screen && (screen->width() <= 0 || screen->height() <= 0)) {
        // A surface cannot have no area: keep the last one and draw nothing
        // until the screen has a size again. A minimised window is no fault.
        if (!emptyScreen_ && !window_) {
            log::Error("the screen is " + std::to_string(screen->width()) + "x" +
                       std::to_string(screen->height()) + ": nothing is drawn until it has a size");
        }
        emptyScreen_ = true;
        redraw_ = true;
        return;
    }
    emptyScreen_ = false;
    if (screen && (screen->width() != syncedWidth_ || screen->height() != syncedHeight_)) {
        // The engine set a new screen size: the drawing surface follows.
        // When it cannot, frames go on at the size it had, and the size is
        // tried again when the screen's size changes.
        if (Result<void> resized = backend_->Resize(screen->width(), screen->height()); !resized)
            ReportOnce("the screen cannot take its new size", resized.error().Text());
        syncedWidth_ = screen->width();
        syncedHeight_ = screen->height();
        redraw_ = true;
    }
}

// Needs window_ to be set, which BeginFrame checks. The switch decides only whether a redraw is
// forced; each event is passed on to ApplySdlEvent either way.
void Renderer::PumpWindowEvents() {
    Engine& engine = Engine::Current();
    Input* input = engine.Get<Input>();
    const Vec2 scale{window_->PixelScaleX(), window_->PixelScaleY()};
    const Vec2 drawable{float(backend_->width()), float(backend_->height())};
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // Exposed, resized, shown again, or input that controls answer:
        // the next frame is drawn whatever the scenes hold.
        switch (e.type) {
            case SDL_WINDOWEVENT:
            case SDL_KEYDOWN:
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
            case SDL_FINGERDOWN:
            case SDL_FINGERUP:
            case SDL_FINGERMOTION:
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                redraw_ = true;
                break;
            // The state is the mask of held buttons: a drag forces a redraw, and moving the
            // pointer with no button down does not.
            case SDL_MOUSEMOTION:
                if (e.motion.state != 0)
                    redraw_ = true;
                break;
            default:
                break;
        }
        ApplySdlEvent(e, engine, input, scale, drawable);
    }
}

void Renderer::BeginFrame() {
    // Tried each frame until a System service exists, then hooked once; a second hook would repeat
    // the same work.
    if (!trimHooked_) {
        // A memory collection lets go of the cached pictures and labels; they
        // are made again when next drawn. The system service goes before us.
        if (System* system = Engine::Current().Get<System>()) {
            system->AddTrimHook([this] {
                // The frame on screen names textures that go now.
                shown_.clear();
                drawn_.clear();
                // A picture made again could land at the address of a freed texture and make two
                // different frames compare equal, so the redraw is forced.
                redraw_ = true;
                pictures_.clear();
                text_->Clear();
            });
            trimHooked_ = true;
        }
    }
    // Events go first, so the sizes are compared after this frame's resize events have been taken
    // in.
    if (window_)
        PumpWindowEvents();
    SyncScreenSize();
}

void Renderer::DrawCameras() {
    // The cameras and pictures are looked for only when the tree changed.
    SceneManager& scenes = Engine::Current().scenes();
    if (worldVersion_ != scenes.TreeVersion()) {
        worldVersion_ = scenes.TreeVersion();
        liveCameras_ = scenes.FindAllWithComponent<Camera>();
        std::erase_if(liveCameras_, [](Camera* c) { return !c->enabled(); });
        livePictures_ = scenes.FindAllWithComponent<WorldPicture>();
        std::erase_if(livePictures_, [](WorldPicture* p) { return !p->enabled(); });
    }
    if (liveCameras_.empty())
        return;
    auto cameras = liveCameras_;
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](Camera* a, Camera* b) { return a->depth < b->depth; });
    auto pictures = livePictures_;
    std::stable_sort(pictures.begin(), pictures.end(),
                     [](WorldPicture* a, WorldPicture* b) { return a->drawOrder < b->drawOrder; });

    for (Camera* camera : cameras) {
        const Rect view = camera->PixelRect(width(), height());
        if (view.width <= 0 || view.height <= 0 || camera->orthographicSize <= 0)
            continue;
        SetClip(&view);
        FillRect(view, camera->backgroundColor);
        const Vec3 eye = camera->object().position();
        const float pixelsPerUnit = view.height / (2.0f * camera->orthographicSize);
        const float cx = view.x + view.width * 0.5f;
        const float cy = view.y + view.height * 0.5f;
        for (WorldPicture* p : pictures) {
            const Vec3 at = p->object().position();
            const Vec3 scale = p->object().worldScale();
            const float w = p->size.x * scale.x * pixelsPerUnit;
            const float h = p->size.y * scale.y * pixelsPerUnit;
            const Rect r{cx + (at.x - eye.x) * pixelsPerUnit - w * 0.5f,
                         cy - (at.y - eye.y) * pixelsPerUnit - h * 0.5f, w, h};
            if (p->picture.empty()) {
                FillRect(r, p->color);
            } else {
                DrawPicture(p->picture, r, p->color);
            }
        }
        SetClip(nullptr);
    }
}

void Renderer::RecordFrame() {
    frame_.clear();
    recording_ = true;
    // A clip left on by the last recording, perhaps by a layer that threw, must not limit this
    // one.
    clipped_ = false;
    try {
        DrawCommand clear;
        clear.kind = DrawCommand::Kind::Clear;
        clear.rect = Rect{0, 0, float(width()), float(height())};
        clear.color = Color{0, 0, 0, 1};
        // This first command covers whatever no camera or layer draws on, and gives Replay a
        // full-screen command to start from at the latest.
        frame_.push_back(clear);
        DrawCameras();
        for (RenderLayer* layer : layers_)
            layer->Draw(*this);
    } catch (...) {
        // Left set, the flag would send later direct drawing calls into the list instead of to
        // SDL.
        recording_ = false;
        throw;
    }
    recording_ = false;
}

// Stamps the command with the clip in force at this moment, so that each one can be replayed
// without the SetClip calls around it.
void Renderer::Record(DrawCommand c) {
    c.clipped = clipped_;
    c.clip = clip_;
    frame_.push_back(std::move(c));
}

Result<void> Renderer::Replay(const std::vector<DrawCommand>& frame) {
    // What a later full-screen opaque draw covers is never seen.
    size_t first = 0;
    for (size_t i = frame.size(); i-- > 0;) {
        if (frame[i].Replaces() && CoversScreen(frame[i], width(), height())) {
            first = i;
            break;
        }
    }
    drawn_.assign(frame.begin() + static_cast<std::ptrdiff_t>(first), frame.end());
    SDL_Renderer* r = backend_->renderer();
    bool clipped = false;
    SDL_Rect clip{};
    SDL_RenderSetClipRect(r, nullptr);
    for (const DrawCommand& c : drawn_) {
        if (c.clipped != clipped || (c.clipped && !SameRect(c.clip, clip))) {
            clipped = c.clipped;
            clip = c.clip;
            SDL_RenderSetClipRect(r, clipped ? &clip : nullptr);
        }
        if (Result<void> drawn = DrawCommandNow(c); !drawn) {
            SDL_RenderSetClipRect(r, nullptr);
            return drawn;
        }
    }
    SDL_RenderSetClipRect(r, nullptr);
    return Ok();
}

Result<void> Renderer::DrawCommandNow(const DrawCommand& c) {
    SDL_Renderer* r = backend_->renderer();
    const SDL_FRect f = ToSdl(c.rect);
    switch (c.kind) {
        case DrawCommand::Kind::Clear:
            SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
            SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
            SDL_RenderClear(r);
            break;
        case DrawCommand::Kind::Fill:
            if (c.color.a < 1.0f && BlendFillNow(c.rect, c.color))
                break;
            // Opaque fills need no blending, which the software renderer does pixel by pixel.
            SDL_SetRenderDrawBlendMode(
                r, c.color.a >= 1.0f ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
            SDL_SetRenderDrawColor(r, Channel(c.color.r), Channel(c.color.g), Channel(c.color.b),
                                   Channel(c.color.a));
            SDL_RenderFillRectF(r, &f);
            break;
        case DrawCommand::Kind::Picture:
        case DrawCommand::Kind::Text:
            SDL_SetTextureBlendMode(c.image,
                                    c.Replaces() ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
            Tint(c.image, c.color);
            SDL_RenderCopyF(r, c.image, nullptr, &f);
            break;
        case DrawCommand::Kind::Texture: {
            if (DrawPictureIntoTarget(c))
                break;
            const Result<const Upload*> uploaded = Uploaded(c.texture);
            if (!uploaded)
                return uploaded.error();
            if (const Upload* u = *uploaded) {
                SDL_Texture* t = u->texture.get();
                SDL_SetTextureBlendMode(t, c.Replaces() ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
                Tint(t, c.color);
                const bool planar = !u->converted && u->format == TextureFormat::I420;
                if (planar)
                    SDL_SetYUVConversionMode(u->sdlMode);
                if (u->turn == 0) {
                    SDL_RenderCopyF(r, t, &u->shown, &f);
                } else {
                    // The stored picture, turned about the rectangle's centre to fill it.
                    const bool quarter = u->turn == 90 || u->turn == 270;
                    const float w = quarter ? f.h : f.w;
                    const float h = quarter ? f.w : f.h;
                    const SDL_FRect stored{f.x + (f.w - w) * 0.5f, f.y + (f.h - h) * 0.5f, w, h};
                    SDL_RenderCopyExF(r, t, &u->shown, &stored, double(u->turn), nullptr,
                                      SDL_FLIP_NONE);
                }
                // A graphics card's renderer converts when it runs its
                // queue: in this texture's mode, before the next one's.
                if (planar)
                    SDL_RenderFlush(r);
            }
            break;
        }
    }
    return Ok();
}

namespace {

bool ShowsVideo(const std::vector<DrawCommand>& frame) {
    return std::any_of(frame.begin(), frame.end(), [](const DrawCommand& c) {
        return c.kind == DrawCommand::Kind::Texture && c.texture &&
               c.texture->format() == TextureFormat::I420 && Channel(c.color.a) > 0;
    });
}

}  // namespace

void Renderer::Render() {
    if (NothingToDraw()) {
        redraw_ = true;
        return;
    }
    try {
        RecordFrame();
    } catch (const std::exception& e) {
        // A layer whose own code throws (a bug) costs this frame, not the run.
        ReportOnce("drawing the frame failed", e.what());
        redraw_ = true;
        return;
    }
    if (!redraw_ && frame_ == shown_)
        return;  // the screen already shows this frame
    if (Result<void> drawn = Replay(frame_); !drawn) {
        ReportOnce("drawing the frame failed", drawn.error().Text());
        redraw_ = true;
        return;
    }
    backend_->Present();
    if (presents_++ == 0)
        Log::Current().Info("first picture presented");
    // Start-up time is judged by when the first video picture is seen.
    if (!videoPresented_ && ShowsVideo(frame_)) {
        videoPresented_ = true;
        Log::Current().Info("first video picture presented");
    }
    redraw_ = false;
    shown_.swap(frame_);
}

void Renderer::EndFrame() {
    text_->Sweep();
    // An entry goes once no one owns its source texture. The command lists own theirs, so a
    // texture stays uploaded at least as long as a list names it.
    std::erase_if(uploads_, [](const auto& entry) { return entry.second.source.expired(); });
}

// Reads the screen's size as well as the flag, because SyncScreenSize returns before setting the
// flag when the window has just changed, and the size may be set again before Render.
bool Renderer::NothingToDraw() const {
    if (emptyScreen_)
        return true;
    const Screen* screen = Engine::Current().Get<Screen>();
    return screen && (screen->width() <= 0 || screen->height() <= 0);
}

Result<FrameImage> Renderer::CaptureFrame() {
    SyncScreenSize();
    if (NothingToDraw())
        return FrameImage{};
    RecordFrame();
    // The back buffer no longer holds the frame on screen.
    redraw_ = true;
    if (Result<void> drawn = Replay(frame_); !drawn)
        return drawn.error();
    return backend_->ReadPixels();
}

// While recording, the clip is only remembered, for Record to stamp on the commands that follow.
// Position and size are rounded separately: x 10.4 with width 20.6 becomes 10 and 21.
void Renderer::SetClip(const Rect* rect) {
    SDL_Rect r{};
    if (rect) {
        r = SDL_Rect{static_cast<int>(std::lround(rect->x)), static_cast<int>(std::lround(rect->y)),
                     static_cast<int>(std::lround(rect->width)),
                     static_cast<int>(std::lround(rect->height))};
    }
    if (recording_) {
        clipped_ = rect != nullptr;
        clip_ = r;
        return;
    }
    SDL_RenderSetClipRect(backend_->renderer(), rect ? &r : nullptr);
}

void Renderer::FillRect(const Rect& rect, Color color) {
    if (color.a <= 0.0f)
        return;
    DrawCommand c;
    c.kind = DrawCommand::Kind::Fill;
    c.rect = rect;
    c.color = color;
    if (recording_)
        return Record(std::move(c));
    DrawNow(c);
}

const Renderer::Picture* Renderer::LoadPicture(const std::string& name) {
    if (auto it = pictures_.find(name); it != pictures_.end())
        return &it->second;
    if (missingPictures_.count(name))
        return nullptr;
    // Pictures are named inside the folder of named assets, never outside it.
    const std::filesystem::path relative(name);
    const bool outside =
        relative.is_absolute() ||
        std::any_of(relative.begin(), relative.end(),
                    [](const std::filesystem::path& part) { return part == ".."; });
    if (name.empty() || outside) {
        missingPictures_.insert(name);
        Engine::ReportFailure("'" + name + "' is not the name of a picture in the resources");
        return nullptr;
    }
    std::string asset = "named/" + name;
    if (name.find('.') == std::string::npos)
        asset += ".png";
    const std::string path = settings_.assets ? settings_.assets->Locate(asset) : asset;
    sdl::SurfacePtr surface;
    std::string why;
    if (!settings_.assets) {
        why = "there are no packaged assets";
    } else if (const Result<std::vector<uint8_t>> bytes = settings_.assets->Read(asset); !bytes) {
        why = bytes.error().Text();
    } else {
        surface = DecodeImage(*bytes);
        if (!surface)
            why = IMG_GetError();
    }
    if (!surface) {
        missingPictures_.insert(name);
        Engine::ReportFailure("cannot load the picture '" + name + "' from " + path + ": " + why);
        return nullptr;
    }
    Picture p;
    p.texture.reset(SDL_CreateTextureFromSurface(backend_->renderer(), surface.get()));
    if (!p.texture) {
        missingPictures_.insert(name);
        Engine::ReportFailure("cannot make a texture of the picture " + path + ": " +
                              SDL_GetError());
        return nullptr;
    }
    p.width = surface->w;
    p.height = surface->h;
    p.opaque = Opaque(surface.get());
    return &pictures_.emplace(name, std::move(p)).first->second;
}

void Renderer::DrawPicture(const std::string& name, const Rect& rect, Color tint) {
    const Picture* p = LoadPicture(name);
    if (!p)
        return;
    DrawCommand c;
    c.kind = DrawCommand::Kind::Picture;
    c.rect = rect;
    c.color = tint;
    c.image = p->texture.get();
    c.opaque = p->opaque;
    if (recording_)
        return Record(std::move(c));
    DrawNow(c);
}

Result<const Renderer::Upload*> Renderer::Uploaded(const std::shared_ptr<Texture>& texture) {
    Upload& u = uploads_[texture.get()];
    if (u.source.lock() != texture)
        u = Upload{};  // a new texture at a reused address
    if (u.texture && u.version == texture->version())
        return &u;
    u.source = texture;
    if (!texture->HasPixels()) {
        u.texture.reset();
        u.version = texture->version();
        return static_cast<const Upload*>(nullptr);
    }
    const bool yuv = texture->format() == TextureFormat::I420;
    const PlanarColours colours = texture->colours();
    const int turn = yuv ? texture->rotation() : 0;
    const bool quarter = turn == 90 || turn == 270;
    const bool convert = ConvertsHere(*texture);
    // Converted here, the texture holds the upright picture. The converter
    // writes whole vectors: rows padded to a multiple of 32 pixels keep it
    // inside the texture.
    const int uprightWidth = convert && quarter ? texture->height() : texture->width();
    const int uprightHeight = convert && quarter ? texture->width() : texture->height();
    const int textureWidth = convert ? RoundUp32(uprightWidth) : uprightWidth;
    const int textureHeight = uprightHeight;
    if (!u.texture || u.textureWidth != textureWidth || u.textureHeight != textureHeight ||
        u.format != texture->format() || u.converted != convert) {
        const uint32_t format =
            convert ? nativeFormat_
                    : static_cast<uint32_t>(yuv ? SDL_PIXELFORMAT_IYUV : SDL_PIXELFORMAT_RGBA32);
        u.texture.reset(SDL_CreateTexture(backend_->renderer(), format, SDL_TEXTUREACCESS_STREAMING,
                                          textureWidth, textureHeight));
        if (!u.texture) {
            return Error{ErrorKind::Unsupported, "cannot make a " + std::to_string(textureWidth) +
                                                     "x" + std::to_string(textureHeight) +
                                                     " texture: " + SDL_GetError()};
        }
        u.textureWidth = textureWidth;
        u.textureHeight = textureHeight;
        u.format = texture->format();
        u.converted = convert;
    }
    u.shown = SDL_Rect{0, 0, uprightWidth, uprightHeight};
    u.turn = convert ? 0 : turn;
    u.sdlMode = NearestSdlMode(colours);
    const Texture::Planes& p = texture->planes();
    int rc = 0;
    if (convert) {
        rc = ConvertInto(u.texture.get(), *texture) ? 0 : -1;
    } else if (yuv) {
        // SDL converts as the planes are uploaded (or, on the graphics
        // card, as they are drawn) in its current mode.
        SDL_SetYUVConversionMode(u.sdlMode);
        rc = SDL_UpdateYUVTexture(u.texture.get(), nullptr, p.data[0], p.pitch[0], p.data[1],
                                  p.pitch[1], p.data[2], p.pitch[2]);
    } else {
        rc = SDL_UpdateTexture(u.texture.get(), nullptr, p.data[0], p.pitch[0]);
    }
    if (rc != 0) {
        return Error{ErrorKind::Unsupported,
                     std::string("cannot upload a texture: ") + SDL_GetError()};
    }
    u.version = texture->version();
    return static_cast<const Upload*>(&u);
}

bool Renderer::ConvertsHere(const Texture& texture) const {
    const bool yuv = texture.format() == TextureFormat::I420;
    const int turn = yuv ? texture.rotation() : 0;
    const bool quarter = turn == 90 || turn == 270;
    // Who turns planar pixels into colours. Renderers with planar textures
    // of their own do it on the graphics card, in SDL's modes. Without
    // them SDL would copy the planes and convert them in a second pass, and
    // a turned picture would be turned pixel by pixel at every draw: they
    // are converted here instead, straight into an RGB texture, turned
    // upright once as they are written. SDL's conversion serves the rest
    // of its modes; pixels in colours none of its modes shows are
    // converted here whatever the renderer.
    const bool canConvert = yuv && texture.height() % 2 == 0 &&
                            (!quarter || texture.width() % 2 == 0) &&
                            ConverterFormat(nativeFormat_) != AV_PIX_FMT_NONE;
    const bool sdlShows = SdlMode(texture.colours()).has_value();
    return canConvert &&
           (!sdlShows || (!planarTextures_ && (turn != 0 || texture.width() % 32 == 0)));
}

SDL_Surface* Renderer::DirectTarget() const {
    SDL_Surface* target = backend_->SoftwareTarget();
    if (!target)
        return nullptr;
    // Only while SDL draws unscaled into the surface itself.
    SDL_Renderer* r = backend_->renderer();
    float sx = 1, sy = 1;
    SDL_RenderGetScale(r, &sx, &sy);
    SDL_Rect viewport{};
    SDL_RenderGetViewport(r, &viewport);
    if (SDL_GetRenderTarget(r) || sx != 1 || sy != 1 || viewport.x != 0 || viewport.y != 0)
        return nullptr;
    return target;
}

bool Renderer::BlendFillNow(const Rect& rect, Color color) {
    SDL_Surface* target = DirectTarget();
    if (!target)
        return false;
    SDL_Renderer* r = backend_->renderer();
    // Where SDL's software renderer fills: the corner and the size cut to
    // whole pixels, at least one, within the clip and the surface.
    const SDL_Rect fill{static_cast<int>(rect.x), static_cast<int>(rect.y),
                        std::max(static_cast<int>(rect.width), 1),
                        std::max(static_cast<int>(rect.height), 1)};
    SDL_Rect bounds{0, 0, target->w, target->h};
    if (SDL_RenderIsClipEnabled(r)) {
        SDL_Rect clip{};
        SDL_RenderGetClipRect(r, &clip);
        if (!SDL_IntersectRect(&clip, &bounds, &bounds))
            return true;
    }
    SDL_Rect area{};
    if (!SDL_IntersectRect(&fill, &bounds, &area))
        return true;
    // What SDL has queued goes first; then the blend, a few times quicker
    // than SDL's pixel by pixel.
    SDL_RenderFlush(r);
    return BlendFillRect(target, area, Channel(color.r), Channel(color.g), Channel(color.b),
                         Channel(color.a));
}

bool Renderer::DrawPictureIntoTarget(const DrawCommand& c) {
    SDL_Surface* target = DirectTarget();
    if (!target || target->format->format != nativeFormat_ || !c.texture || !c.Replaces() ||
        Channel(c.color.r) != 255 || Channel(c.color.g) != 255 || Channel(c.color.b) != 255)
        return false;
    const Texture& texture = *c.texture;
    if (!texture.HasPixels() || !ConvertsHere(texture))
        return false;
    // A picture already converted into its texture is copied from there.
    if (auto it = uploads_.find(&texture); it != uploads_.end() && it->second.texture &&
                                           it->second.version == texture.version() &&
                                           it->second.source.lock() == c.texture)
        return false;
    const bool quarter = texture.rotation() == 90 || texture.rotation() == 270;
    const int w = quarter ? texture.height() : texture.width();
    const int h = quarter ? texture.width() : texture.height();
    // Drawn at its own size on whole pixels, where the converter's whole
    // vectors stay inside the picture's rows and start aligned.
    const int x = static_cast<int>(c.rect.x), y = static_cast<int>(c.rect.y);
    if (float(x) != c.rect.x || float(y) != c.rect.y || c.rect.width != float(w) ||
        c.rect.height != float(h) || w % 32 != 0 || x % 8 != 0 || target->pitch % 32 != 0 ||
        x < 0 || y < 0 || x + w > target->w || y + h > target->h)
        return false;
    SDL_Renderer* r = backend_->renderer();
    if (SDL_RenderIsClipEnabled(r)) {
        SDL_Rect clip{};
        SDL_RenderGetClipRect(r, &clip);
        if (clip.x > x || clip.y > y || clip.x + clip.w < x + w || clip.y + clip.h < y + h)
            return false;
    }
    SDL_RenderFlush(r);
    const bool lock = SDL_MUSTLOCK(target);
    if (lock && SDL_LockSurface(target) != 0)
        return false;
    uint8_t* at = static_cast<uint8_t*>(target->pixels) +
                  static_cast<ptrdiff_t>(y) * target->pitch + static_cast<ptrdiff_t>(x) * 4;
    const bool aligned = reinterpret_cast<uintptr_t>(at) % 32 == 0;
    const bool drawn = aligned && ConvertPlanes(texture, at, target->pitch);
    if (lock)
        SDL_UnlockSurface(target);
    return drawn;
}

bool Renderer::ConvertInto(SDL_Texture* target, const Texture& texture) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(target, nullptr, &pixels, &pitch) != 0)
        return false;
    const bool converted = ConvertPlanes(texture, static_cast<uint8_t*>(pixels), pitch);
    SDL_UnlockTexture(target);
    return converted;
}

bool Renderer::ConvertPlanes(const Texture& texture, uint8_t* pixels, int pitch) {
    const int turn = texture.rotation();
    const bool quarter = turn == 90 || turn == 270;
    // A turned picture's planes are turned first (a third of the bytes of
    // its RGB pixels), then converted straight into the texture.
    const int w = quarter ? texture.height() : texture.width();
    const int h = quarter ? texture.width() : texture.height();
    const PlanarColours colours = texture.colours();
    if (!converter_ || converterWidth_ != w || converterHeight_ != h ||
        converterFormat_ != nativeFormat_ || converterColours_ != colours) {
        converter_ = {sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, ConverterFormat(nativeFormat_),
                                     SWS_BILINEAR, nullptr, nullptr, nullptr),
                      &sws_freeContext};
        if (!converter_) {
            SDL_SetError("no converter for %dx%d planar pixels", w, h);
            return false;
        }
        // The pixels' own matrix and range in, full range out.
        const int* coefficients = sws_getCoefficients(SwsSpace(colours.matrix));
        sws_setColorspaceDetails(converter_.get(), coefficients,
                                 colours.range == ColourRange::Full ? 1 : 0, coefficients, 1, 0,
                                 1 << 16, 1 << 16);
        converterWidth_ = w;
        converterHeight_ = h;
        converterFormat_ = nativeFormat_;
        converterColours_ = colours;
    }
    const Texture::Planes& p = texture.planes();
    const uint8_t* src[4] = {p.data[0], p.data[1], p.data[2], nullptr};
    int srcPitch[4] = {p.pitch[0], p.pitch[1], p.pitch[2], 0};
    if (turn != 0) {
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        const size_t luma = size_t(w) * size_t(h), chroma = size_t(cw) * size_t(ch);
        turnBuffer_.resize(luma + 2 * chroma);
        uint8_t* y = turnBuffer_.data();
        uint8_t* u = y + luma;
        uint8_t* v = u + chroma;
        const int sw = texture.width(), sh = texture.height();
        TurnPlane(p.data[0], p.pitch[0], sw, sh, y, w, turn);
        TurnPlane(p.data[1], p.pitch[1], (sw + 1) / 2, (sh + 1) / 2, u, cw, turn);
        TurnPlane(p.data[2], p.pitch[2], (sw + 1) / 2, (sh + 1) / 2, v, cw, turn);
        src[0] = y;
        src[1] = u;
        src[2] = v;
        srcPitch[0] = w;
        srcPitch[1] = srcPitch[2] = cw;
    }
    uint8_t* dst[4] = {pixels, nullptr, nullptr, nullptr};
    const int dstPitch[4] = {pitch, 0, 0, 0};
    sws_scale(converter_.get(), src, srcPitch, 0, h, dst, dstPitch);
    return true;
}

void Renderer::DrawTexture(const std::shared_ptr<Texture>& texture, const Rect& rect, Color tint) {
    if (!texture || !texture->HasPixels())
        return;
    DrawCommand c;
    c.kind = DrawCommand::Kind::Texture;
    c.rect = rect;
    c.color = tint;
    c.texture = texture;
    c.version = texture->version();
    // Planar video pixels have no transparency.
    c.opaque = texture->format() == TextureFormat::I420;
    if (recording_)
        return Record(std::move(c));
    DrawNow(c);
}

Result<TextBlock> Renderer::LayoutToFit(std::string_view markup, const TextStyle& style,
                                        const Rect& rect) {
    const int wrapWidth = static_cast<int>(std::lround(rect.width));
    Result<TextBlock> block = text_->Layout(backend_->renderer(), markup, style, wrapWidth);
    if (!block || style.fit != TextFit::Shrink)
        return block;
    // Steps of a tenth of the size: a few layouts, each kept by the text
    // renderer, so later frames find them at once.
    const int smallest = std::max(1, style.pixelSize / 3);
    TextStyle smaller = style;
    while ((float(block->height) > rect.height || float(block->width) > rect.width) &&
           smaller.pixelSize > smallest) {
        smaller.pixelSize =
            std::max(smallest, smaller.pixelSize - std::max(1, style.pixelSize / 10));
        block = text_->Layout(backend_->renderer(), markup, smaller, wrapWidth);
        if (!block)
            return block;
    }
    return block;
}

void Renderer::DrawText(std::string_view markup, const TextStyle& style, const Rect& rect,
                        Color color) {
    if (markup.empty() || color.a <= 0.0f)
        return;
    const Result<TextBlock> laid = LayoutToFit(markup, style, rect);
    if (!laid) {
        // One label that cannot be laid out (a size the font refuses) must
        // not take the rest of the frame with it.
        ReportOnce("a label is not drawn", laid.error().Text());
        return;
    }
    const TextBlock& block = *laid;
    if (!block.texture)
        return;
    float x = rect.x;
    float y = rect.y;
    switch (style.alignment) {
        case TextAlignment::UpperCenter:
        case TextAlignment::MiddleCenter:
        case TextAlignment::LowerCenter:
            x = rect.x + (rect.width - float(block.width)) * 0.5f;
            break;
        case TextAlignment::UpperRight:
        case TextAlignment::MiddleRight:
        case TextAlignment::LowerRight:
            x = rect.x + rect.width - float(block.width);
            break;
        default:
            break;
    }
    switch (style.alignment) {
        case TextAlignment::MiddleLeft:
        case TextAlignment::MiddleCenter:
        case TextAlignment::MiddleRight:
            y = rect.y + (rect.height - float(block.height)) * 0.5f;
            break;
        case TextAlignment::LowerLeft:
        case TextAlignment::LowerCenter:
        case TextAlignment::LowerRight:
            y = rect.y + rect.height - float(block.height);
            break;
        default:
            break;
    }
    DrawCommand c;
    c.kind = DrawCommand::Kind::Text;
    // Whole pixels keep the glyphs sharp.
    c.rect = Rect{std::round(x), std::round(y), float(block.width), float(block.height)};
    c.color = color;
    c.image = block.texture;
    if (recording_)
        return Record(std::move(c));
    DrawNow(c);
}

}  // namespace engine
