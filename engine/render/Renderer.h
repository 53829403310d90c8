#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Service.h"
#include "engine/render/FrameImage.h"
#include "engine/render/RenderBackend.h"
#include "engine/render/SdlHandles.h"
#include "engine/render/TextRenderer.h"
#include "engine/render/Texture.h"

namespace engine {

class Renderer;
class WindowBackend;

enum class RenderTarget { Window, Offscreen };

struct RendererSettings {
    RenderTarget target = RenderTarget::Offscreen;
    int width = 1920;
    int height = 1080;
    std::string title = "pomlaro";
    std::string resourcesDir;  // pictures by name
    std::string regularFont = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
    std::string boldFont = "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf";
};

// Something drawn over the cameras' world view every frame (the canvases).
class RenderLayer {
  public:
    virtual ~RenderLayer() = default;
    virtual void Draw(Renderer& renderer) = 0;
};

// Draws every frame: the world through each camera, then the layers. The
// window back end also turns window events into the engine's input, screen
// size and focus.
//
// Rectangles are in pixels from the top-left corner of the screen. Colours
// tint pictures and textures channel by channel; alpha blends.
class Renderer : public Service {
  public:
    // Throws std::runtime_error when the window or the offscreen surface
    // cannot be made.
    explicit Renderer(RendererSettings settings);
    ~Renderer() override;

    RenderTarget target() const { return settings_.target; }
    int width() const { return backend_->width(); }
    int height() const { return backend_->height(); }
    // The window, or null when drawing offscreen.
    SDL_Window* window() const;

    void AddLayer(RenderLayer* layer);
    void RemoveLayer(RenderLayer* layer);

    // Draws the current state of the scenes now and returns the pixels, as
    // the next frame would show them. Tests and --screenshot use it. Empty
    // while the screen has no area (a minimised window).
    FrameImage CaptureFrame();

    // --- drawing, for cameras and layers ---
    void FillRect(const Rect& rect, Color color);
    // A picture from the resources folder ("name" or "name.png"). A missing
    // picture is reported once and then drawn as nothing.
    void DrawPicture(const std::string& name, const Rect& rect, Color tint);
    // A producer's texture, uploaded again only when its version changed.
    void DrawTexture(const std::shared_ptr<Texture>& texture, const Rect& rect, Color tint);
    void DrawText(std::string_view markup, const TextStyle& style, const Rect& rect, Color color);
    // Limits drawing to a rectangle, or lifts the limit.
    void SetClip(const Rect* rect);

    void BeginFrame() override;
    void Render() override;
    void EndFrame() override;

  private:
    struct Picture {
        sdl::TexturePtr texture;
        int width = 0;
        int height = 0;
    };
    struct Upload {
        std::weak_ptr<Texture> source;
        sdl::TexturePtr texture;
        uint64_t version = 0;
        int width = 0;
        int height = 0;
        TextureFormat format = TextureFormat::RGBA32;
    };

    void DrawFrame();
    bool NothingToDraw() const;
    void DrawCameras();
    void SyncScreenSize();
    void PumpWindowEvents();
    const Picture* LoadPicture(const std::string& name);
    SDL_Texture* Uploaded(const std::shared_ptr<Texture>& texture);

    RendererSettings settings_;
    std::unique_ptr<RenderBackend> backend_;
    WindowBackend* window_ = nullptr;  // the backend, when it is a window
    std::unique_ptr<TextRenderer> text_;
    std::vector<RenderLayer*> layers_;
    std::unordered_map<std::string, Picture> pictures_;
    std::unordered_set<std::string> missingPictures_;
    std::unordered_set<std::string> reportedFailures_;  // each drawing failure is reported once
    std::unordered_map<const Texture*, Upload> uploads_;
    bool trimHooked_ = false;
    int syncedWidth_ = 0;
    int syncedHeight_ = 0;
    bool emptyScreen_ = false;  // the screen has no area; reported once
};

}  // namespace engine
