/*
 * Turns the canvases into a flat list of nodes in drawing order, and uses that one list both to
 * draw and to find what lies under the pointer. Drawing walks it forwards, so later nodes cover
 * earlier ones; hit testing walks it backwards, so the topmost is found first. Drawing, queries
 * and pointer events start with Layout(), which rebuilds the list only when its inputs have
 * changed. Pointers into the list last only until the next rebuild. Presses are remembered per
 * pointer id, so a drag or release reaches the control that took the press.
 */
#include "engine/ui/UiSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/platform/Screen.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/LayoutBox.h"
#include "engine/ui/PointerBlocker.h"
#include "engine/ui/PressableControl.h"
#include "engine/ui/UiDrawable.h"

namespace engine {

namespace {

// The left and top edges belong to the rectangle, the right and bottom ones do not, so two that
// touch never both claim a point: x 10 with width 20 covers 10 up to but not including 30.
bool Contains(const Rect& r, Vec2 p) {
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

std::string Number(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

}  // namespace

// Without a renderer nothing is drawn, but layout and pointer handling still work, with the size
// taken from Screen if there is one.
UiSystem::UiSystem(Renderer* renderer) : renderer_(renderer) {
    if (renderer_)
        renderer_->AddLayer(this);
}

UiSystem::~UiSystem() {
    if (renderer_)
        renderer_->RemoveLayer(this);
}

// The object's drawables are appended in one unbroken run, which the node keeps as a start and a
// count: with 5 already stored, an object with two gets first 5 and count 2. Indices are kept
// because the vector may reallocate as it grows.
void UiSystem::AddNode(SceneObject& object, const Rect& rect, float pixelScale, const Rect& area) {
    Node n{&object, rect, pixelScale, area, false, false};
    n.firstDrawable = static_cast<uint32_t>(drawables_.size());
    if (auto* s = object.FindComponent<PressableControl>(); s && s->enabled())
        n.tintSource = s;
    for (size_t i = 0; i < object.componentCount(); ++i) {
        Component* c = object.ComponentAt(i);
        if (!c || !c->Alive() || !c->enabled())
            continue;
        auto* d = dynamic_cast<UiDrawable*>(c);
        if (d) {
            drawables_.push_back(d);
            ++n.drawableCount;
        }
        if (d && d->CatchesPresses())
            n.target = true;
        // A pressable control takes the pointer even when nothing on its object draws.
        if (dynamic_cast<PressableControl*>(c))
            n.target = true;
        if (auto* b = dynamic_cast<PointerBlocker*>(c)) {
            n.target = true;
            if (b->fullScreen)
                n.blocksAll = true;
        }
    }
    nodes_.push_back(n);
}

// `localRect` is the parent's rectangle measured from its own pivot; `origin` and `scale` carry
// that space into canvas units. A child is added before its own children and siblings go in order,
// which gives the drawing order.
void UiSystem::LayoutChildren(SceneObject& parent, const Rect& localRect, Vec2 origin, Vec2 scale,
                              const Rect& area, float canvasScale) {
    for (size_t i = 0; i < parent.childCount(); ++i) {
        SceneObject* child = parent.GetChild(i);
        if (!child || !child->isActive() || child->DestroyQueued())
            continue;
        // A canvas inside a canvas is laid out as a root of its own.
        if (auto* inner = child->FindComponent<Canvas>(); inner && inner->enabled())
            continue;
        // A child without a layout box fills its parent.
        Vec2 anchorMin{0, 0}, anchorMax{1, 1}, pivot{0.5f, 0.5f}, sizeBeyondAnchors{0, 0};
        if (auto* rt = child->FindComponent<LayoutBox>()) {
            anchorMin = rt->anchorMin;
            anchorMax = rt->anchorMax;
            pivot = rt->pivot;
            sizeBeyondAnchors = rt->size;
        }
        const float pw = localRect.width;
        const float ph = localRect.height;
        // The anchors span a share of the parent and the box's size is added to it. In a parent
        // 800 wide, anchors 0 to 1 with size -40 give 760; anchors both at 0.5 with size 200 give
        // 200.
        Vec2 size{(anchorMax.x - anchorMin.x) * pw + sizeBeyondAnchors.x,
                  (anchorMax.y - anchorMin.y) * ph + sizeBeyondAnchors.y};
        // An inset larger than the parent leaves nothing; so does a negative
        // size, which is a fault of the scene and is reported once.
        if (!(size.x >= 0) || !(size.y >= 0)) {
            // Only where the anchors coincide is the negative size the box's own. A stretched box
            // with size -120 in a parent 100 wide comes to -20 and is emptied without a report.
            const bool pinnedX = anchorMin.x == anchorMax.x && sizeBeyondAnchors.x < 0;
            const bool pinnedY = anchorMin.y == anchorMax.y && sizeBeyondAnchors.y < 0;
            if ((pinnedX || pinnedY) && reportedSizes_.insert(child->Path()).second) {
                Engine::ReportFailure("the rectangle of " + child->Path() +
                                      " has a negative size (" + Number(sizeBeyondAnchors.x) +
                                      ", " + Number(sizeBeyondAnchors.y) + "): it is left empty");
            }
            // The comparison is false for a value that is not a number too, so that also becomes
            // 0.
            size.x = size.x >= 0 ? size.x : 0.0f;
            size.y = size.y >= 0 ? size.y : 0.0f;
        }
        const Vec3 lp = child->localPosition();
        const Vec3 ls = child->localScale();
        // The object's position is an offset from the pivot's place between the anchors. With a
        // parent from -400 to 400, anchors 0 to 1, pivot 0.5 and position 30, x is -400 + 400 + 30
        // = 30.
        const Vec2 pivotAt{
            localRect.x + (anchorMin.x + (anchorMax.x - anchorMin.x) * pivot.x) * pw + lp.x,
            localRect.y + (anchorMin.y + (anchorMax.y - anchorMin.y) * pivot.y) * ph + lp.y};
        const Vec2 childOrigin{origin.x + scale.x * pivotAt.x, origin.y + scale.y * pivotAt.y};
        const Vec2 childScale{scale.x * ls.x, scale.y * ls.y};
        // Zero is the child's pivot, so its scale works around that point: pivot 0.5 and width 200
        // run from -100 to 100.
        const Rect childLocal{-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};

        // Canvas units (y up) to screen pixels (y down).
        float x0 = childOrigin.x + childScale.x * childLocal.x;
        float x1 = childOrigin.x + childScale.x * (childLocal.x + childLocal.width);
        float y0 = childOrigin.y + childScale.y * childLocal.y;
        float y1 = childOrigin.y + childScale.y * (childLocal.y + childLocal.height);
        // A negative scale mirrors the corners; swapping them keeps width and height from going
        // negative.
        if (x1 < x0)
            std::swap(x0, x1);
        if (y1 < y0)
            std::swap(y0, y1);
        // The upper edge y1 becomes the rectangle's y. In an area 1080 high at y 0 with scale 2,
        // y1 = 100 lands at 1080 - 200 = 880.
        const Rect pixels{area.x + x0 * canvasScale, area.y + area.height - y1 * canvasScale,
                          (x1 - x0) * canvasScale, (y1 - y0) * canvasScale};
        AddNode(*child, pixels, canvasScale * std::fabs(childScale.y), area);
        LayoutChildren(*child, childLocal, childOrigin, childScale, area, canvasScale);
    }
}

void UiSystem::Layout() {
    Engine& engine = Engine::Current();
    int w = renderer_ ? renderer_->width() : 0;
    int h = renderer_ ? renderer_->height() : 0;
    if (Screen* screen = engine.Get<Screen>()) {
        w = screen->width();
        h = screen->height();
    }
    SceneManager& scenes = engine.scenes();
    // The list holds plain pointers, so adding, removing, enabling or disabling a canvas must move
    // the tree version.
    if (canvasVersion_ != scenes.TreeVersion()) {
        canvasVersion_ = scenes.TreeVersion();
        canvases_ = scenes.FindAllWithComponent<Canvas>();
        std::erase_if(canvases_, [](Canvas* c) { return !c->enabled(); });
    }
    std::vector<CanvasPlace> places;
    places.reserve(canvases_.size());
    for (Canvas* c : canvases_) {
        Rect area{0, 0, float(w), float(h)};
        // Hiding the camera changes the recorded area, which is how it leads to a new layout.
        if (c->camera)
            area = c->camera->IsEnabledAndShown() ? c->camera->PixelRect(w, h) : Rect{};
        places.push_back({c, c->referenceWidth, c->referenceHeight, c->sortOrder, area});
    }
    // Layout boxes, texts and pictures change nothing here unless their
    // object moved or the tree changed; what is drawn is read at each draw.
    if (laidOutTree_ == scenes.TreeVersion() &&
        laidOutPlacement_ == SceneObject::PlacementVersion() && places == laidOutCanvases_)
        return;
    laidOutTree_ = scenes.TreeVersion();
    laidOutPlacement_ = SceneObject::PlacementVersion();
    laidOutCanvases_ = std::move(places);
    ++layouts_;
    LayoutNow(canvases_, w, h);
}

void UiSystem::LayoutNow(const std::vector<Canvas*>& enabled, int w, int h) {
    nodes_.clear();
    drawables_.clear();
    auto canvases = enabled;
    // The kept objects' canvases (the popups that every scene shares) draw
    // over the open scenes' canvases, whatever their sort orders.
    const auto kept = [](const Canvas* c) {
        const Scene* s = c->object().scene();
        return s && s->IsPersistent();
    };
    // Canvases with equal order keep the order in which they were found. A kept canvas with order
    // 0 still comes after a scene's canvas with order 10.
    std::stable_sort(canvases.begin(), canvases.end(), [&](Canvas* a, Canvas* b) {
        if (kept(a) != kept(b))
            return !kept(a);
        return a->sortOrder < b->sortOrder;
    });
    for (Canvas* canvas : canvases) {
        Rect area{0, 0, float(w), float(h)};
        if (canvas->camera) {
            if (!canvas->camera->IsEnabledAndShown())
                continue;
            area = canvas->camera->PixelRect(w, h);
        }
        // Written as a negation to catch values that are not numbers; it also keeps zero out of
        // the divisions below.
        if (!(canvas->referenceWidth > 0) || !(canvas->referenceHeight > 0)) {
            const std::string path = canvas->object().Path();
            if (reportedSizes_.insert(path).second) {
                Engine::ReportFailure("the canvas " + path + " has no reference size (" +
                                      Number(canvas->referenceWidth) + "x" +
                                      Number(canvas->referenceHeight) + "): it is not shown");
            }
            continue;
        }
        if (area.width <= 0 || area.height <= 0)
            continue;
        // The tighter axis sets the scale and the other gains room. Reference 1000 by 500 in an
        // area of 2000 by 1500 gives k = min(2, 3) = 2 and a canvas of 1000 by 750 units.
        const float k =
            std::min(area.width / canvas->referenceWidth, area.height / canvas->referenceHeight);
        const float lw = area.width / k;
        const float lh = area.height / k;
        AddNode(canvas->object(), area, k, area);
        // The canvas's local zero is its centre, while canvas units count from the bottom-left
        // corner, hence the origin at half the size.
        LayoutChildren(canvas->object(), Rect{-lw * 0.5f, -lh * 0.5f, lw, lh},
                       Vec2{lw * 0.5f, lh * 0.5f}, Vec2{1, 1}, area, k);
    }
}

void UiSystem::Draw(Renderer& renderer) {
    Layout();
    const Rect* clip = nullptr;
    // DrawUi must not lead back into a layout, which would rebuild both lists during this loop.
    for (const Node& n : nodes_) {
        if (!clip || !(*clip == n.clip)) {
            clip = &n.clip;
            renderer.SetClip(clip);
        }
        Color tint{1, 1, 1, 1};
        // Read again here because the control may have been disabled since the layout. White
        // leaves colours unchanged.
        if (n.tintSource && n.tintSource->enabled())
            tint = n.tintSource->StateTint();
        const UiDrawArgs args{n.rect, n.pixelScale, tint};
        for (uint32_t i = 0; i < n.drawableCount; ++i)
            drawables_[n.firstDrawable + i]->DrawUi(renderer, args);
    }
    renderer.SetClip(nullptr);
}

const UiSystem::Node* UiSystem::HitTest(Vec2 position) const {
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
        if (!it->target)
            continue;
        // A full-screen blocker answers for every point, even outside its own rectangle and canvas
        // area.
        if (it->blocksAll || (Contains(it->rect, position) && Contains(it->clip, position)))
            return &*it;
    }
    return nullptr;
}

// The control is looked for before the canvas, so one on the canvas object itself still counts. A
// disabled control is passed over in favour of one further up.
PressableControl* UiSystem::ControlFor(SceneObject& object) {
    for (SceneObject* o = &object; o; o = o->parent()) {
        if (auto* s = o->FindComponent<PressableControl>(); s && s->enabled())
            return s;
        if (o->FindComponent<Canvas>())
            break;
    }
    return nullptr;
}

PressableControl* UiSystem::HandlerFor(const Node& node) const {
    return ControlFor(*node.object);
}

std::optional<Rect> UiSystem::NodeRect(const SceneObject* object) const {
    for (const Node& n : nodes_) {
        if (n.object == object)
            return n.rect;
    }
    return std::nullopt;
}

std::optional<Rect> UiSystem::ScreenRect(const SceneObject& object) {
    Layout();
    return NodeRect(&object);
}

PressableControl* UiSystem::ControlAt(Vec2 position) {
    Layout();
    const Node* hit = HitTest(position);
    PressableControl* s = hit ? HandlerFor(*hit) : nullptr;
    // A control that refuses presses yields nothing; the search does not go on to what lies
    // beneath.
    return s && s->TakesPresses() ? s : nullptr;
}

SceneObject* UiSystem::TargetAt(Vec2 position) {
    Layout();
    const Node* hit = HitTest(position);
    return hit ? hit->object : nullptr;
}

void UiSystem::HandlePointer(PointerPhase phase, Vec2 position, int id) {
    // Each event sees the tree as the previous one left it.
    Layout();
    auto pressed = pressed_.find(id);
    // Empty once the control is gone; the stale press is then dropped, and the rest of its drag
    // and release goes to no one.
    PressableControl* held = pressed != pressed_.end() ? pressed->second.Get() : nullptr;
    if (pressed != pressed_.end() && !held) {
        pressed_.erase(pressed);
        pressed = pressed_.end();
    }
    // The rectangle is looked up when the event is delivered, and is a default one if the
    // control's object is no longer laid out.
    auto info = [&](PressableControl& s) {
        return PointerInfo{position, NodeRect(&s.object()).value_or(Rect{}), id};
    };
    switch (phase) {
        case PointerPhase::Down: {
            if (held) {
                // A second down without an up: the first press is over.
                held->OnPointerCancel();
                pressed_.erase(id);
            }
            const Node* hit = HitTest(position);
            PressableControl* s = hit ? HandlerFor(*hit) : nullptr;
            if (s && s->TakesPresses()) {
                // Stored before the handler runs, so the press is already on record whatever the
                // handler does.
                pressed_[id] = Ref<PressableControl>(s);
                s->OnPointerDown(info(*s));
            }
            break;
        }
        case PointerPhase::Move:
            if (held) {
                if (held->TakesPresses()) {
                    held->OnPointerDrag(info(*held));
                } else {
                    // A control that stops taking presses in mid-drag is cancelled once; with the
                    // entry erased, later moves and the release find nothing held.
                    held->OnPointerCancel();
                    pressed_.erase(id);
                }
            }
            break;
        case PointerPhase::Up:
            if (held) {
                pressed_.erase(id);
                if (held->TakesPresses()) {
                    const Node* hit = HitTest(position);
                    // Compares the handling controls, not the objects hit: releasing over a
                    // picture inside the button counts as inside, releasing where another target
                    // covers the button does not.
                    const bool inside = hit && HandlerFor(*hit) == held;
                    held->OnPointerUp(info(*held), inside);
                } else {
                    held->OnPointerCancel();
                }
            }
            break;
    }
}

void UiSystem::BeginFrame() {
    Input* input = Engine::Current().Get<Input>();
    if (!input)
        return;
    for (const PointerEvent& e : input->PointerEvents())
        HandlePointer(e.phase, Vec2{e.x, e.y}, e.id);
}

}  // namespace engine
