#include "engine/render/Renderer.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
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
#include "engine/render/WindowBackend.h"
#include "engine/render/WorldPicture.h"

namespace engine {

namespace {

uint8_t Channel(float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

SDL_FRect ToSdl(const Rect& r) {
    return {r.x, r.y, r.width, r.height};
}

void Tint(SDL_Texture* t, Color c) {
    SDL_SetTextureColorMod(t, Channel(c.r), Channel(c.g), Channel(c.b));
    SDL_SetTextureAlphaMod(t, Channel(c.a));
}

}  // namespace

Renderer::Renderer(RendererSettings settings) : settings_(std::move(settings)) {
    if (settings_.target == RenderTarget::Window) {
        auto window =
            std::make_unique<WindowBackend>(settings_.title, settings_.width, settings_.height);
        window_ = window.get();
        backend_ = std::move(window);
        // The window's drawable size is told to the screen at the first frame.
        syncedWidth_ = -1;
        syncedHeight_ = -1;
    } else {
        backend_ = std::make_unique<OffscreenBackend>(settings_.width, settings_.height);
        syncedWidth_ = backend_->width();
        syncedHeight_ = backend_->height();
    }
    text_ = std::make_unique<TextRenderer>(settings_.regularFont, settings_.boldFont);
    log::Info(std::string("drawing with the ") + backend_->Name() + " renderer");
}

Renderer::~Renderer() {
    // Textures belong to the SDL renderer: they go before it.
    text_.reset();
    pictures_.clear();
    uploads_.clear();
    backend_.reset();
}

SDL_Window* Renderer::window() const {
    return window_ ? window_->window() : nullptr;
}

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
        return;
    }
    emptyScreen_ = false;
    if (screen && (screen->width() != syncedWidth_ || screen->height() != syncedHeight_)) {
        // The engine set a new screen size: the drawing surface follows.
        backend_->Resize(screen->width(), screen->height());
        syncedWidth_ = screen->width();
        syncedHeight_ = screen->height();
    }
}

void Renderer::PumpWindowEvents() {
    Engine& engine = Engine::Current();
    Input* input = engine.Get<Input>();
    const Vec2 scale{window_->PixelScaleX(), window_->PixelScaleY()};
    const Vec2 drawable{float(backend_->width()), float(backend_->height())};
    SDL_Event e;
    while (SDL_PollEvent(&e))
        ApplySdlEvent(e, engine, input, scale, drawable);
}

void Renderer::BeginFrame() {
    if (!trimHooked_) {
        // A memory collection lets go of the cached pictures and labels; they
        // are made again when next drawn. The system service goes before us.
        if (System* system = Engine::Current().Get<System>()) {
            system->AddTrimHook([this] {
                pictures_.clear();
                text_->Clear();
            });
            trimHooked_ = true;
        }
    }
    if (window_)
        PumpWindowEvents();
    SyncScreenSize();
}

void Renderer::DrawCameras() {
    auto cameras = Engine::Current().scenes().FindObjectsOfType<Camera>();
    std::erase_if(cameras, [](Camera* c) { return !c->enabled(); });
    if (cameras.empty())
        return;
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](Camera* a, Camera* b) { return a->depth < b->depth; });
    auto pictures = Engine::Current().scenes().FindObjectsOfType<WorldPicture>();
    std::erase_if(pictures, [](WorldPicture* p) { return !p->enabled(); });
    std::stable_sort(pictures.begin(), pictures.end(), [](WorldPicture* a, WorldPicture* b) {
        return a->sortingOrder < b->sortingOrder;
    });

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

void Renderer::DrawFrame() {
    SDL_Renderer* r = backend_->renderer();
    SetClip(nullptr);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    DrawCameras();
    for (RenderLayer* layer : layers_)
        layer->Draw(*this);
    SetClip(nullptr);
}

void Renderer::Render() {
    if (NothingToDraw()) {
        backend_->Present();
        return;
    }
    try {
        DrawFrame();
    } catch (const std::exception& e) {
        // A lasting fault would fail every frame: report it once.
        if (reportedFailures_.insert(e.what()).second) {
            Engine::ReportFailure(std::string("drawing the frame failed: ") + e.what());
        }
    }
    backend_->Present();
}

void Renderer::EndFrame() {
    text_->Sweep();
    std::erase_if(uploads_, [](const auto& entry) { return entry.second.source.expired(); });
}

bool Renderer::NothingToDraw() const {
    if (emptyScreen_)
        return true;
    const Screen* screen = Engine::Current().Get<Screen>();
    return screen && (screen->width() <= 0 || screen->height() <= 0);
}

FrameImage Renderer::CaptureFrame() {
    SyncScreenSize();
    if (NothingToDraw())
        return {};
    DrawFrame();
    return backend_->ReadPixels();
}

void Renderer::SetClip(const Rect* rect) {
    if (!rect) {
        SDL_RenderSetClipRect(backend_->renderer(), nullptr);
        return;
    }
    SDL_Rect r{static_cast<int>(std::lround(rect->x)), static_cast<int>(std::lround(rect->y)),
               static_cast<int>(std::lround(rect->width)),
               static_cast<int>(std::lround(rect->height))};
    SDL_RenderSetClipRect(backend_->renderer(), &r);
}

void Renderer::FillRect(const Rect& rect, Color color) {
    if (color.a <= 0.0f)
        return;
    SDL_Renderer* r = backend_->renderer();
    // Opaque fills need no blending, which the software renderer does pixel by pixel.
    SDL_SetRenderDrawBlendMode(r, color.a >= 1.0f ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(r, Channel(color.r), Channel(color.g), Channel(color.b),
                           Channel(color.a));
    SDL_FRect f = ToSdl(rect);
    SDL_RenderFillRectF(r, &f);
}

const Renderer::Picture* Renderer::LoadPicture(const std::string& name) {
    if (auto it = pictures_.find(name); it != pictures_.end())
        return &it->second;
    if (missingPictures_.count(name))
        return nullptr;
    // Pictures are named inside the resources folder, never outside it.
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
    std::string path = settings_.resourcesDir + "/" + name;
    if (name.find('.') == std::string::npos)
        path += ".png";
    sdl::SurfacePtr surface(IMG_Load(path.c_str()));
    if (!surface) {
        missingPictures_.insert(name);
        Engine::ReportFailure("cannot load the picture '" + name + "' from " + path + ": " +
                              IMG_GetError());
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
    SDL_SetTextureBlendMode(p.texture.get(), SDL_BLENDMODE_BLEND);
    p.width = surface->w;
    p.height = surface->h;
    return &pictures_.emplace(name, std::move(p)).first->second;
}

void Renderer::DrawPicture(const std::string& name, const Rect& rect, Color tint) {
    const Picture* p = LoadPicture(name);
    if (!p)
        return;
    Tint(p->texture.get(), tint);
    SDL_FRect f = ToSdl(rect);
    SDL_RenderCopyF(backend_->renderer(), p->texture.get(), nullptr, &f);
}

SDL_Texture* Renderer::Uploaded(const std::shared_ptr<Texture>& texture) {
    Upload& u = uploads_[texture.get()];
    if (u.source.lock() != texture)
        u = Upload{};  // a new texture at a reused address
    if (u.texture && u.version == texture->version())
        return u.texture.get();
    u.source = texture;
    if (!texture->HasPixels()) {
        u.texture.reset();
        u.version = texture->version();
        return nullptr;
    }
    const bool yuv = texture->format() == TextureFormat::I420;
    if (!u.texture || u.width != texture->width() || u.height != texture->height() ||
        u.format != texture->format()) {
        u.texture.reset(SDL_CreateTexture(
            backend_->renderer(), yuv ? SDL_PIXELFORMAT_IYUV : SDL_PIXELFORMAT_RGBA32,
            SDL_TEXTUREACCESS_STREAMING, texture->width(), texture->height()));
        if (!u.texture) {
            throw std::runtime_error("cannot make a " + std::to_string(texture->width()) + "x" +
                                     std::to_string(texture->height()) +
                                     " texture: " + SDL_GetError());
        }
        SDL_SetTextureBlendMode(u.texture.get(), SDL_BLENDMODE_BLEND);
        u.width = texture->width();
        u.height = texture->height();
        u.format = texture->format();
    }
    const Texture::Planes& p = texture->planes();
    const int rc = yuv ? SDL_UpdateYUVTexture(u.texture.get(), nullptr, p.data[0], p.pitch[0],
                                              p.data[1], p.pitch[1], p.data[2], p.pitch[2])
                       : SDL_UpdateTexture(u.texture.get(), nullptr, p.data[0], p.pitch[0]);
    if (rc != 0)
        throw std::runtime_error(std::string("cannot upload a texture: ") + SDL_GetError());
    u.version = texture->version();
    return u.texture.get();
}

void Renderer::DrawTexture(const std::shared_ptr<Texture>& texture, const Rect& rect, Color tint) {
    if (!texture)
        return;
    SDL_Texture* t = Uploaded(texture);
    if (!t)
        return;
    Tint(t, tint);
    SDL_FRect f = ToSdl(rect);
    SDL_RenderCopyF(backend_->renderer(), t, nullptr, &f);
}

void Renderer::DrawText(std::string_view markup, const TextStyle& style, const Rect& rect,
                        Color color) {
    if (markup.empty() || color.a <= 0.0f)
        return;
    TextBlock block;
    try {
        block = text_->Layout(backend_->renderer(), markup, style,
                              static_cast<int>(std::lround(rect.width)));
    } catch (const std::runtime_error& e) {
        // One label that cannot be laid out (a size the font refuses) must
        // not take the rest of the frame with it.
        if (reportedFailures_.insert(e.what()).second)
            Engine::ReportFailure(std::string("a label is not drawn: ") + e.what());
        return;
    }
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
    Tint(block.texture, color);
    // Whole pixels keep the glyphs sharp.
    SDL_FRect f{std::round(x), std::round(y), float(block.width), float(block.height)};
    SDL_RenderCopyF(backend_->renderer(), block.texture, nullptr, &f);
}

}  // namespace engine
