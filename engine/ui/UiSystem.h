#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/core/Service.h"
#include "engine/platform/Input.h"
#include "engine/render/Renderer.h"

namespace engine {

class Canvas;
class PointerBlocker;
class SceneObject;
class PressableControl;
class UiDrawable;

// Lays out the canvases, draws their controls over the world, and hands the
// pointer to the controls: the topmost target under the pointer takes it,
// and the nearest pressable control on it or above it in the tree
// handles it. Hidden objects and disabled components take part in nothing.
class UiSystem : public Service, public RenderLayer {
  public:
    // Draws as a layer of `renderer`, which must outlive this system.
    explicit UiSystem(Renderer* renderer);
    ~UiSystem() override;

    // The object's rectangle in screen pixels as it is laid out now, or
    // nothing when it is not on an active canvas.
    std::optional<Rect> ScreenRect(const SceneObject& object);
    // The control that a press at this point would reach, if any.
    PressableControl* ControlAt(Vec2 position);
    // The topmost object that takes a press at this point (a control, a
    // picture that catches the pointer, a blocker), if any.
    SceneObject* TargetAt(Vec2 position);
    // The control that handles presses on the object: the nearest enabled
    // one on it or above it, within its canvas.
    static PressableControl* ControlFor(SceneObject& object);

    void BeginFrame() override;
    void Draw(Renderer& renderer) override;
    // Layouts made so far: one per change, not one per frame.
    uint64_t LayoutCount() const { return layouts_; }

  private:
    struct Node {
        SceneObject* object;
        Rect rect;
        float pixelScale;
        Rect clip;       // the canvas's area
        bool target;     // takes the pointer
        bool blocksAll;  // a full-screen blocker
        // Its drawing components, drawables_[firstDrawable, +drawableCount),
        // and the control whose state tints them, found once per layout.
        uint32_t firstDrawable = 0;
        uint32_t drawableCount = 0;
        PressableControl* tintSource = nullptr;
    };
    // What a layout depends on besides the canvases' contents.
    struct CanvasPlace {
        const Canvas* canvas;
        float referenceWidth, referenceHeight;
        int sortOrder;
        Rect area;
        bool operator==(const CanvasPlace&) const = default;
    };

    // Lays the canvases out again when the tree, a place, the screen or a
    // canvas changed since the last layout.
    void Layout();
    void LayoutNow(const std::vector<Canvas*>& canvases, int w, int h);
    void LayoutChildren(SceneObject& parent, const Rect& localRect, Vec2 origin, Vec2 scale,
                        const Rect& area, float canvasScale);
    void AddNode(SceneObject& object, const Rect& rect, float pixelScale, const Rect& area);
    const Node* HitTest(Vec2 position) const;
    PressableControl* HandlerFor(const Node& node) const;
    void HandlePointer(PointerPhase phase, Vec2 position, int id);
    std::optional<Rect> NodeRect(const SceneObject* object) const;

    Renderer* renderer_;
    std::vector<Node> nodes_;
    std::vector<UiDrawable*> drawables_;
    // The enabled canvases as of the scene tree's version.
    uint64_t canvasVersion_ = static_cast<uint64_t>(-1);
    std::vector<Canvas*> canvases_;
    // The inputs of the layout in nodes_.
    uint64_t laidOutTree_ = static_cast<uint64_t>(-1);
    uint64_t laidOutPlacement_ = 0;
    std::vector<CanvasPlace> laidOutCanvases_;
    uint64_t layouts_ = 0;
    std::map<int, Ref<PressableControl>> pressed_;
    std::unordered_set<std::string> reportedSizes_;  // objects whose bad size was reported
};

}  // namespace engine
