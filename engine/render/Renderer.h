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

struct SwsContext;

namespace engine {

class Renderer;
class WindowBackend;

enum class RenderTarget { Window, Offscreen };

struct RendererSettings {
    RenderTarget target = RenderTarget::Offscreen;
    int width = 1920;
    int height = 1080;
    std::string title = "pomlaro";
    std::string namedAssetsDir;  // pictures by name
    std::string regularFont = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
    std::string boldFont = "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf";
    // Tried in order for characters the main font lacks.
    std::vector<std::string> fallbackFonts;
};

// Something drawn over the cameras' world view (the canvases). Its Draw runs
// every frame and must draw only through the Renderer's drawing calls.
class RenderLayer {
  public:
    virtual ~RenderLayer() = default;
    virtual void Draw(Renderer& renderer) = 0;
};

// One drawing call of a frame, as the renderer recorded it.
struct DrawCommand {
    enum class Kind : uint8_t { Clear, Fill, Picture, Text, Texture };
    Kind kind = Kind::Fill;
    Rect rect;    // where, in screen pixels
    Color color;  // the fill colour, or the tint
    bool clipped = false;
    SDL_Rect clip{};                   // when clipped
    SDL_Texture* image = nullptr;      // a picture's or a label's texture
    std::shared_ptr<Texture> texture;  // a producer's texture
    uint64_t version = 0;              // of `texture`
    bool opaque = false;               // the source has no transparent pixel
    bool operator==(const DrawCommand& o) const;
    // Drawn over what is beneath without blending.
    bool Replaces() const;
};

// Draws the world through each camera, then the layers; the window back end
// also turns window events into the engine's input, screen size and focus.
//
// Draw on change: every frame the renderer records what the cameras and the
// layers would draw (their calls to FillRect, DrawPicture, DrawTexture,
// DrawText and SetClip) and draws and presents only when that differs from
// the frame on screen, or when the window was exposed or resized, input
// arrived, or RequestRedraw was called. Nothing has to mark itself changed:
// an object moved, shown or hidden, a new text, colour or picture, a new
// video frame (a texture's version) all change the recorded calls. What a
// layer draws must therefore follow from its calls' arguments alone; a
// layer that draws something else (none does today) calls RequestRedraw.
// CaptureFrame always draws.
//
// Opaque sources (the video's planar textures, pictures without transparent
// pixels, opaque fills) are drawn without blending, and whatever a
// full-screen opaque draw covers is not drawn at all.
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
    // A picture from the folder of named assets ("name" or "name.png"). A missing
    // picture is reported once and then drawn as nothing.
    void DrawPicture(const std::string& name, const Rect& rect, Color tint);
    // A producer's texture, uploaded again only when its version changed.
    void DrawTexture(const std::shared_ptr<Texture>& texture, const Rect& rect, Color tint);
    void DrawText(std::string_view markup, const TextStyle& style, const Rect& rect, Color color);
    // Limits drawing to a rectangle, or lifts the limit.
    void SetClip(const Rect* rect);

    // The next frame is drawn even if nothing in it changed.
    void RequestRedraw() { redraw_ = true; }
    // Frames drawn and presented so far (frames without change are not).
    uint64_t presentCount() const { return presents_; }
    // The calls of the frame drawn last, as drawn (after what was covered
    // was left out).
    const std::vector<DrawCommand>& DrawnFrame() const { return drawn_; }

    void BeginFrame() override;
    void Render() override;
    void EndFrame() override;

  private:
    struct Picture {
        sdl::TexturePtr texture;
        int width = 0;
        int height = 0;
        bool opaque = false;
    };
    struct Upload {
        std::weak_ptr<Texture> source;
        sdl::TexturePtr texture;
        uint64_t version = 0;
        int width = 0;
        int height = 0;
        TextureFormat format = TextureFormat::RGBA32;
        bool converted = false;  // planar pixels converted into an RGB texture
    };

    // Records this frame's calls into `frame_`.
    void RecordFrame();
    // Draws the recorded calls.
    void Replay(const std::vector<DrawCommand>& frame);
    void DrawCommandNow(const DrawCommand& c);
    void Record(DrawCommand c);
    bool NothingToDraw() const;
    void DrawCameras();
    void SyncScreenSize();
    void PumpWindowEvents();
    const Picture* LoadPicture(const std::string& name);
    // The label laid out at its size, or smaller until it fits the
    // rectangle when its style shrinks to fit.
    TextBlock LayoutToFit(std::string_view markup, const TextStyle& style, const Rect& rect);
    SDL_Texture* Uploaded(const std::shared_ptr<Texture>& texture);
    // Converts planar pixels straight into an RGB streaming texture, for
    // renderers that have no planar textures of their own.
    bool ConvertInto(SDL_Texture* target, const Texture& texture);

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

    std::vector<DrawCommand> frame_;  // this frame's calls, while recording
    std::vector<DrawCommand> shown_;  // the calls of the frame on screen
    std::vector<DrawCommand> drawn_;  // what was drawn of the last frame drawn
    bool recording_ = false;
    bool clipped_ = false;  // the clip while recording
    SDL_Rect clip_{};
    bool redraw_ = true;
    uint64_t presents_ = 0;
    bool planarTextures_ = false;  // the SDL renderer takes planar YUV itself
    uint32_t nativeFormat_ = 0;    // the format RGB textures are made in
    std::unique_ptr<::SwsContext, void (*)(::SwsContext*)> converter_{nullptr, nullptr};
    int converterWidth_ = 0, converterHeight_ = 0;
    uint32_t converterFormat_ = 0;
};

}  // namespace engine
