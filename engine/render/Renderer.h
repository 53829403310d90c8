#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/assets/AssetSource.h"
#include "engine/core/Math.h"
#include "engine/core/Result.h"
#include "engine/core/Service.h"
#include "engine/render/FrameImage.h"
#include "engine/render/RenderBackend.h"
#include "engine/render/SdlHandles.h"
#include "engine/render/TextRenderer.h"
#include "engine/render/Texture.h"

struct SwsContext;

namespace engine {

class Camera;
class Engine;
class Renderer;
class WorldPicture;
class WindowBackend;

// Writes a plane of `width` x `height` bytes (rows `srcStride` apart) turned
// `degrees` clockwise (90, 180, 270) into `dst` (rows `dstStride` apart): a
// quarter turn makes it `height` wide and `width` tall.
void TurnPlane(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst,
               int dstStride, int degrees);

enum class RenderTarget { Window, Offscreen };

struct RendererSettings {
    RenderTarget target = RenderTarget::Offscreen;
    int width = 1920;
    int height = 1080;
    std::string title = "pomlaro";
    // The packaged assets: pictures by name in named/, the fonts, the icon.
    std::shared_ptr<const AssetSource> assets;
    std::string regularFont = "fonts/NanumGothic.ttf";
    std::string boldFont = "fonts/NanumGothicBold.ttf";
    // Tried in order for characters the main font lacks.
    std::vector<std::string> fallbackFonts;
    std::string windowIcon = "named/app_icon.png";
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
// full-screen opaque draw covers is not drawn at all. Under SDL's software
// renderer (the window's under Xvfb and without a graphics card, and every
// offscreen frame) half-transparent fills are blended straight into its
// surface, as SDL would blend them but several pixels at a time, and a new
// video picture drawn whole at its own size is converted straight into the
// surface rather than into a texture that is then copied: at 30 pictures a
// second these were most of the cost of drawing the chapter screen.
//
// Rectangles are in pixels from the top-left corner of the screen. Colours
// tint pictures and textures channel by channel; alpha blends.
class Renderer : public Service {
  public:
    // Opens the window or the offscreen surface and starts the text
    // renderer; fails with their error (SDL's or the font library's reason)
    // when one cannot be made.
    static Result<std::unique_ptr<Renderer>> Create(RendererSettings settings);
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    RenderTarget target() const { return settings_.target; }
    int width() const { return backend_->width(); }
    int height() const { return backend_->height(); }
    // The window, or null when drawing offscreen.
    SDL_Window* window() const;

    void AddLayer(RenderLayer* layer);
    void RemoveLayer(RenderLayer* layer);

    // Draws the current state of the scenes now and returns the pixels, as
    // the next frame would show them. Tests and --screenshot use it. Empty
    // while the screen has no area (a minimised window); a failure to draw
    // (a texture that cannot be made or uploaded) or to read the pixels
    // carries SDL's reason.
    Result<FrameImage> CaptureFrame();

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
    // Whether a video picture has been presented yet.
    bool videoPresented() const { return videoPresented_; }
    // The calls of the frame drawn last, as drawn (after what was covered
    // was left out).
    const std::vector<DrawCommand>& DrawnFrame() const { return drawn_; }

    void BeginFrame() override;
    void Render() override;
    void EndFrame() override;
    // A redraw asked for (an exposed window, input) is due at once.
    double SecondsUntilDue() const override { return redraw_ && !emptyScreen_ ? 0.0 : kNothingDue; }

  private:
    explicit Renderer(RendererSettings settings);
    // The back end, the icon and the text renderer.
    Result<void> Start();
    // The packaged icon on the window; a failure says why there is none.
    Result<void> SetWindowIcon();
    // A lasting fault would fail every frame: each text is reported once.
    void ReportOnce(const std::string& what, const std::string& why);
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
        int textureWidth = 0;
        int textureHeight = 0;
        SDL_Rect shown{};  // the part of the texture that holds the picture
        int turn = 0;      // degrees clockwise it is turned when drawn
        TextureFormat format = TextureFormat::RGBA32;
        bool converted = false;  // planar pixels converted into an RGB texture, upright
        SDL_YUV_CONVERSION_MODE sdlMode = SDL_YUV_CONVERSION_BT601;  // SDL's, where it converts
    };

    // Records this frame's calls into `frame_`.
    void RecordFrame();
    // Draws the recorded calls; stops at the first that fails.
    Result<void> Replay(const std::vector<DrawCommand>& frame);
    Result<void> DrawCommandNow(const DrawCommand& c);
    // A call made outside a recorded frame, drawn at once.
    void DrawNow(const DrawCommand& c);
    void Record(DrawCommand c);
    bool NothingToDraw() const;
    void DrawCameras();
    void SyncScreenSize();
    void PumpWindowEvents();
    void WaitForWindowEvents(Engine& engine);
    const Picture* LoadPicture(const std::string& name);
    // The label laid out at its size, or smaller until it fits the
    // rectangle when its style shrinks to fit.
    Result<TextBlock> LayoutToFit(std::string_view markup, const TextStyle& style,
                                  const Rect& rect);
    // The texture's pixels on the card, uploaded again when its version
    // changed; null while it has none.
    Result<const Upload*> Uploaded(const std::shared_ptr<Texture>& texture);
    // Whether planar pixels are converted here rather than by SDL.
    bool ConvertsHere(const Texture& texture) const;
    // Converts planar pixels into an RGB streaming texture, in their own
    // colours, turned upright.
    bool ConvertInto(SDL_Texture* target, const Texture& texture);
    // The same into rows of pixels in the native format.
    bool ConvertPlanes(const Texture& texture, uint8_t* pixels, int pitch);
    // The software renderer's surface while SDL draws into it unscaled, to
    // draw into directly; else null.
    SDL_Surface* DirectTarget() const;
    // Under SDL's software renderer, a blended fill drawn straight into its
    // surface as SDL would draw it; false where SDL draws it.
    bool BlendFillNow(const Rect& rect, Color color);
    // Under SDL's software renderer, a new video picture drawn whole at its
    // own size, opaque and untinted, is converted straight into the surface:
    // no texture to convert it into and copy from. False where the texture
    // is drawn instead.
    bool DrawPictureIntoTarget(const DrawCommand& c);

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
    // The enabled cameras and world pictures as of the scene tree's version.
    uint64_t worldVersion_ = static_cast<uint64_t>(-1);
    std::vector<Camera*> liveCameras_;
    std::vector<WorldPicture*> livePictures_;
    Engine* waitingEngine_ = nullptr;  // whose idle sleep waits for our window's events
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
    bool videoPresented_ = false;  // a video picture has reached the screen
    bool planarTextures_ = false;  // the SDL renderer takes planar YUV itself
    uint32_t nativeFormat_ = 0;    // the format RGB textures are made in
    std::unique_ptr<::SwsContext, void (*)(::SwsContext*)> converter_{nullptr, nullptr};
    int converterWidth_ = 0, converterHeight_ = 0;
    uint32_t converterFormat_ = 0;
    PlanarColours converterColours_;
    std::vector<uint8_t> turnBuffer_;  // planes turned upright, before they are converted
};

}  // namespace engine
