// Drawing and reflection of the simple controls.
#include <algorithm>
#include <cmath>

#include "engine/core/FieldCodec.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutBox.h"
#include "engine/ui/PointerBlocker.h"
#include "engine/ui/ProgressBar.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/Text.h"
#include "engine/ui/Visibility.h"

namespace engine {

// The fields are Placing values, whose codec reads into a plain copy and then assigns it, so
// loading one marks the layouts as changed just as setting it from code does.
void LayoutBox::Reflect(TypeBuilder<LayoutBox>& b) {
    b.Field("anchorMin", &LayoutBox::anchorMin)
        .Field("anchorMax", &LayoutBox::anchorMax)
        .Field("pivot", &LayoutBox::pivot)
        .Field("size", &LayoutBox::size);
}

void Canvas::Reflect(TypeBuilder<Canvas>& b) {
    b.Field("referenceWidth", &Canvas::referenceWidth)
        .Field("referenceHeight", &Canvas::referenceHeight)
        .Field("sortOrder", &Canvas::sortOrder)
        .Field("camera", &Canvas::camera);
}

void PointerBlocker::Reflect(TypeBuilder<PointerBlocker>& b) {
    b.Field("fullScreen", &PointerBlocker::fullScreen);
}

void Image::DrawUi(Renderer& renderer, const UiDrawArgs& args) {
    const Color c = Multiply(color, args.tint);
    // Pixels that came with the tree win over the name, which stays set beside them. When they are
    // absent or empty, the name decides between a named picture and a plain rectangle.
    if (pixels && pixels->HasPixels()) {
        renderer.DrawTexture(pixels, args.rect, c);
    } else if (picture.empty()) {
        renderer.FillRect(args.rect, c);
    } else {
        renderer.DrawPicture(picture, args.rect, c);
    }
}

// Stores the name first and drops the earlier pixels, so that reading a second name never leaves
// the first one's picture on show.
void Image::ReadPicture(Image& image, const nlohmann::json& j, SceneLoadContext& ctx) {
    FieldCodec<std::string>::Read(j, image.picture, ctx);
    image.pixels.reset();
    // With assets at hand the name is looked up there, and a miss fails the load instead of
    // falling back to the folder of named assets. Content without assets fails as well; anything
    // else keeps just the name, which DrawUi resolves.
    if (const SceneAssets* assets = ctx.Assets()) {
        image.pixels = assets->Get<Texture>(image.picture);
        if (!image.pixels)
            ctx.Fail("no picture '" + image.picture + "' in " + assets->Label());
    } else if (ctx.IsContent()) {
        ctx.Fail("downloaded content takes its pictures from its bundle: '" + image.picture + "'");
    }
}

void Image::Reflect(TypeBuilder<Image>& b) {
    b.FieldReader("picture", &Image::ReadPicture)
        .Field("color", &Image::color)
        .Field("catchesPresses", &Image::catchesPresses);
}

// Switches the whole object, not this component, so everything else on the object goes with it.
void Visibility::Show() {
    object().SetActive(true);
}

void Visibility::Hide() {
    object().SetActive(false);
}

void Visibility::Reflect(TypeBuilder<Visibility>& b) {
    b.Operation("Show", &Visibility::Show).Operation("Hide", &Visibility::Hide);
}

// The largest rectangle of the given aspect (width over height) centred in `rect`. An aspect that
// is zero, negative or NaN, or an empty rectangle, gives `rect` back unchanged, so no division by
// zero can follow.
Rect FitInside(const Rect& rect, float aspect) {
    if (!(aspect > 0) || rect.width <= 0 || rect.height <= 0)
        return rect;
    // Too wide: the height stays and the sides are trimmed. A 200 x 100 rectangle at 0, 0 with
    // aspect 1 becomes 100 x 100 at x 50.
    if (rect.width / rect.height > aspect) {
        const float w = rect.height * aspect;
        return {rect.x + (rect.width - w) * 0.5f, rect.y, w, rect.height};
    }
    // Too tall or an exact match: the width stays. 100 x 200 with aspect 2 becomes 100 x 50 at y
    // 75.
    const float h = rect.width / aspect;
    return {rect.x, rect.y + (rect.height - h) * 0.5f, rect.width, h};
}

namespace {

// A texture's shape as shown: its display aspect, or that of its pixels, turned.
float ShownAspect(const Texture& t) {
    // A display aspect is taken as it is; the rotation is applied only to the shape worked out
    // from the pixels.
    if (t.displayAspect() > 0)
        return t.displayAspect();
    // An aspect of 0 makes FitInside return the whole rectangle, so the texture is then simply
    // stretched.
    if (t.width() <= 0 || t.height() <= 0)
        return 0;
    // A quarter turn swaps the sides: 1920 x 1080 pixels turned by 90 show as 1080 / 1920 =
    // 0.5625.
    const bool quarter = t.rotation() == 90 || t.rotation() == 270;
    return quarter ? float(t.height()) / float(t.width()) : float(t.width()) / float(t.height());
}

}  // namespace

void RawImage::DrawUi(Renderer& renderer, const UiDrawArgs& args) {
    const Color c = Multiply(color, args.tint);
    if (texture && texture->HasPixels()) {
        if (fit == PictureFit::Stretch) {
            renderer.DrawTexture(texture, args.rect, c);
            return;
        }
        const Rect r = args.rect;
        const Rect inside = FitInside(r, ShownAspect(*texture));
        // The bars, in the picture's alpha.
        const Color black{0, 0, 0, c.a};
        // FitInside trims one axis at most, so there are bars either left and right or on the
        // other two sides, and none when the shapes match.
        if (inside.x > r.x) {
            renderer.FillRect({r.x, r.y, inside.x - r.x, r.height}, black);
            // The second bar runs from the picture's far edge to the rectangle's: with a rectangle
            // from 0 to 200 and the picture from 50 to 150 it is 200 - 150 = 50 wide.
            renderer.FillRect(
                {inside.x + inside.width, r.y, r.x + r.width - inside.x - inside.width, r.height},
                black);
        } else if (inside.y > r.y) {
            renderer.FillRect({r.x, r.y, r.width, inside.y - r.y}, black);
            renderer.FillRect(
                {r.x, inside.y + inside.height, r.width, r.y + r.height - inside.y - inside.height},
                black);
        }
        renderer.DrawTexture(texture, inside, c);
    } else {
        renderer.FillRect(args.rect, c);
    }
}

void RawImage::Reflect(TypeBuilder<RawImage>& b) {
    b.Field("color", &RawImage::color)
        .Field("catchesPresses", &RawImage::catchesPresses)
        .Field("fit", &RawImage::fit);
}

void Text::DrawUi(Renderer& renderer, const UiDrawArgs& args) {
    TextStyle style;
    // Font sizes are in canvas units and are turned into whole screen pixels here: size 36 at
    // scale 0.5 gives 18. The floor of 1 keeps tiny scales from asking for size 0.
    style.pixelSize = std::max(1, static_cast<int>(std::lround(float(fontSize) * args.pixelScale)));
    style.alignment = alignment;
    style.wrap = wrap;
    style.fit = fit;
    renderer.DrawText(text, style, args.rect, Multiply(color, args.tint));
}

void Text::Reflect(TypeBuilder<Text>& b) {
    b.Field("text", &Text::text)
        .Field("fontSize", &Text::fontSize)
        .Field("color", &Text::color)
        .Field("alignment", &Text::alignment)
        .Field("wrap", &Text::wrap)
        .Field("fit", &Text::fit)
        .Field("catchesPresses", &Text::catchesPresses);
}

// A maximum below the minimum is raised to it, since std::clamp needs ordered bounds: SetRange(10,
// 5) gives 10 to 10. Setting the current value again fits it to the new range and recomputes the
// fill, replacing one given by SetFillAmount.
void ProgressBar::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = std::max(minimum, maximum);
    SetCurrentValue(current_);
}

void ProgressBar::SetCurrentValue(int value) {
    current_ = std::clamp(value, minimum_, maximum_);
    // In a range of 0 to 200 the value 50 fills 0.25. A range with no width fills nothing instead
    // of dividing by zero.
    fill_ = maximum_ > minimum_ ? float(current_ - minimum_) / float(maximum_ - minimum_) : 0.0f;
}

void ProgressBar::ChangeValue(int delta) {
    // Wide arithmetic, so that a large step cannot wrap around.
    const long long v = static_cast<long long>(current_) + delta;
    // Clamped while still wide: the bounds are ints, so the narrowing cast cannot lose anything.
    SetCurrentValue(static_cast<int>(std::clamp<long long>(v, minimum_, maximum_)));
}

// Sets the drawn share alone and leaves current_ as it was, so the next SetCurrentValue or
// ChangeValue overwrites it. NaN is caught first because std::clamp would pass it through.
void ProgressBar::SetFillAmount(float fraction) {
    fill_ = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
}

void ProgressBar::DrawUi(Renderer& renderer, const UiDrawArgs& args) {
    renderer.FillRect(args.rect, Multiply(backgroundColor, args.tint));
    if (fill_ <= 0.0f)
        return;
    Rect fill = args.rect;
    // The fill grows from the left edge over the background: 0.25 of a bar 400 wide covers its
    // first 100.
    fill.width = args.rect.width * fill_;
    renderer.FillRect(fill, Multiply(fillColor, args.tint));
}

void ProgressBar::Reflect(TypeBuilder<ProgressBar>& b) {
    // Properties load through the setters, so the clamping above applies to scene values too. Both
    // currentValue and fillAmount write fill_; the one applied later decides what is drawn.
    b.Property("minimum", &ProgressBar::SetMinimum)
        .Property("maximum", &ProgressBar::SetMaximum)
        .Property("currentValue", &ProgressBar::SetCurrentValue)
        .Property("fillAmount", &ProgressBar::SetFillAmount)
        .Field("backgroundColor", &ProgressBar::backgroundColor)
        .Field("fillColor", &ProgressBar::fillColor)
        .Field("catchesPresses", &ProgressBar::catchesPresses)
        .Operation("SetCurrentValue", &ProgressBar::SetCurrentValue)
        .Operation("ChangeValue", &ProgressBar::ChangeValue)
        .Operation("SetFillAmount", &ProgressBar::SetFillAmount);
}

}  // namespace engine
