/*
 * Builds a dialog as a tree of scene objects: a canvas root, a shade over the screen, and a panel
 * with a title, a message and a row of buttons. Present returns once the tree stands; the answer
 * comes later through a button's onClick listener. The listeners of one dialog share a copy of it
 * and an answered flag, so the first press destroys the root and runs its action, and further
 * presses do nothing.
 */
#include "engine/ui/DrawnDialogs.h"

#include <algorithm>
#include <memory>

#include "engine/core/Engine.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutBox.h"
#include "engine/ui/PointerBlocker.h"
#include "engine/ui/Text.h"

namespace engine {

namespace {

// The layout, in canvas units of a 1080 x 1080 reference: it fits a
// landscape and a portrait screen alike.
constexpr float kReference = 1080;
constexpr float kPanelWidth = 960;
constexpr float kPanelHeight = 600;
constexpr float kMargin = 40;
constexpr float kButtonWidth = 280;
constexpr float kButtonHeight = 110;
constexpr float kButtonGap = 30;

// The parent takes ownership; the returned pointer is only for filling in the new child.
SceneObject* Child(SceneObject& parent, std::string name) {
    return parent.AddChild(std::make_unique<SceneObject>(std::move(name)));
}

// Gives the object its LayoutBox. `size` is added to the span of the anchors, so a negative size
// insets a stretched side; `position` moves the pivot from the anchors, y up.
LayoutBox* Place(SceneObject& o, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 size,
                 Vec3 position = {}) {
    auto* rt = o.AddComponent<LayoutBox>();
    rt->anchorMin = anchorMin;
    rt->anchorMax = anchorMax;
    rt->pivot = pivot;
    rt->size = size;
    o.SetLocalPosition(position);
    return rt;
}

// Returns the component so that the caller can change it further, as the buttons do to get white
// text.
Text* Label(SceneObject& o, std::string text, int fontSize, TextAlignment alignment) {
    auto* t = o.AddComponent<Text>();
    t->text = std::move(text);
    t->fontSize = fontSize;
    t->color = {0x1E / 255.0f, 0x2A / 255.0f, 0x38 / 255.0f, 1};  // the app's popup text
    t->alignment = alignment;
    return t;
}

}  // namespace

void DrawnDialogs::Present(const NativeDialog& dialog) {
    // The listeners run after this call has returned, when `dialog` may be gone, so they share a
    // copy.
    auto shown = std::make_shared<NativeDialog>(dialog);
    SceneManager& scenes = Engine::Current().scenes();

    SceneObject* root = scenes.CreateObject(kRootName);
    scenes.KeepAcrossLoads(root);
    // The order below stays between 30000 and 30999. shown_ counts each dialog ever presented, not
    // those still open.
    auto* canvas = root->AddComponent<Canvas>();
    canvas->referenceWidth = kReference;
    canvas->referenceHeight = kReference;
    // A later dialog lies above an earlier one.
    canvas->sortOrder = kSortOrder + static_cast<int>(shown_++ % 1000);

    // Without a LayoutBox the shade fills the canvas. It has to come before the panel, because a
    // PointerBlocker stops the pointer only for what was drawn earlier.
    SceneObject* shade = Child(*root, "Shade");
    shade->AddComponent<PointerBlocker>();
    shade->AddComponent<Image>()->color = {0, 0, 0, 0.6f};

    SceneObject* panel = Child(*root, "Panel");
    Place(*panel, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {kPanelWidth, kPanelHeight});
    panel->AddComponent<Image>()->color = {1, 1, 1, 1};

    SceneObject* title = Child(*panel, "Title");
    // Hangs from the panel's top edge: 960 - 80 = 880 wide, and from 560 down to 450 above the
    // panel's bottom.
    Place(*title, {0, 1}, {1, 1}, {0.5f, 1}, {-2 * kMargin, 110}, {0, -kMargin, 0});
    Label(*title, "<b>" + dialog.title() + "</b>", 44, TextAlignment::MiddleLeft);

    SceneObject* message = Child(*panel, "Message");
    // 600 - 340 = 260 high with its centre raised by 20, so it covers 190 to 450: right below the
    // title and 40 above the buttons, which end at 150.
    Place(*message, {0, 0}, {1, 1}, {0.5f, 0.5f}, {-2 * kMargin, -340}, {0, 20, 0});
    Label(*message, dialog.message(), 36, TextAlignment::UpperLeft);

    SceneObject* buttons = Child(*panel, "Buttons");
    Place(*buttons, {0, 0}, {1, 0}, {0.5f, 0}, {-2 * kMargin, kButtonHeight}, {0, kMargin, 0});
    const size_t count = dialog.buttons().size();
    // As wide as they may be while all fit in a row inside the margins.
    const float inner = kPanelWidth - 2 * kMargin;
    // Of the 880 inside the margins, two buttons could take 425 each and stay at 280; three get
    // (880 - 60) / 3, about 273. No buttons is handled apart, as it would divide by zero.
    const float width =
        count == 0 ? kButtonWidth
                   : std::min(kButtonWidth, (inner - float(count - 1) * kButtonGap) / float(count));
    // One answer per dialog, even from two presses in one frame.
    auto answered = std::make_shared<bool>(false);
    // Right-aligned, in the given order from left to right.
    for (size_t i = 0; i < count; ++i) {
        // Distance of the button's right edge from the row's: with two buttons of 280 the first
        // lies 310 in and the last at 0.
        const float fromRight = float(count - 1 - i) * (width + kButtonGap);
        SceneObject* b = Child(*buttons, dialog.buttons()[i].label);
        Place(*b, {1, 0.5f}, {1, 0.5f}, {1, 0.5f}, {width, kButtonHeight}, {-fromRight, 0, 0});
        b->AddComponent<Image>()->color = {0x2F / 255.0f, 0x7B / 255.0f, 0xD8 / 255.0f,
                                           1};  // its buttons
        auto* button = b->AddComponent<Button>();
        Ref<SceneObject> keep(root);
        button->onClick.AddListener([shown, keep, answered, i] {
            if (*answered)
                return;
            *answered = true;
            // The root may already have been destroyed some other way, hence the check. Press
            // needs only the shared copy and the index, nothing from the tree.
            if (SceneObject* r = keep.Get())
                Engine::Current().scenes().Destroy(r);
            Press(*shown, i);
        });
        // Has no LayoutBox, so it fills the button and the text is centred on it.
        SceneObject* text = Child(*b, "Label");
        Label(*text, dialog.buttons()[i].label, 36, TextAlignment::MiddleCenter)->color = {1, 1, 1,
                                                                                           1};
    }
}

}  // namespace engine
