/*
 * Fills the global type registry with the drawing and control components, so that they can be
 * named in data. A single function works in three steps: the enumerations, then the component
 * types, then a shorter list of types open to downloaded content. The last step refers to types by
 * the names given in the second, so the order matters.
 */
#include "engine/ui/UiComponents.h"

#include "engine/core/FieldCodec.h"
#include "engine/render/Camera.h"
#include "engine/render/WorldPicture.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutBox.h"
#include "engine/ui/PointerBlocker.h"
#include "engine/ui/ProgressBar.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Visibility.h"

namespace engine {

void RegisterUiComponents() {
    auto& r = TypeRegistry::Global();
    // Enumerations first: the fields that use them are read by name.
    r.AddEnum<TextAlignment>({{"UpperLeft", TextAlignment::UpperLeft},
                              {"UpperCenter", TextAlignment::UpperCenter},
                              {"UpperRight", TextAlignment::UpperRight},
                              {"MiddleLeft", TextAlignment::MiddleLeft},
                              {"MiddleCenter", TextAlignment::MiddleCenter},
                              {"MiddleRight", TextAlignment::MiddleRight},
                              {"LowerLeft", TextAlignment::LowerLeft},
                              {"LowerCenter", TextAlignment::LowerCenter},
                              {"LowerRight", TextAlignment::LowerRight}});
    // The strings are what scene files spell. Renaming one breaks the files that use it, while the
    // enumerator beside it can be renamed freely.
    r.AddEnum<TextWrap>({{"None", TextWrap::None}, {"Words", TextWrap::Words}});
    r.AddEnum<TextFit>({{"Overflow", TextFit::Overflow}, {"Shrink", TextFit::Shrink}});
    r.AddEnum<PictureFit>({{"Stretch", PictureFit::Stretch}, {"Inside", PictureFit::Inside}});
    r.Add<Camera>("Camera");
    r.Add<WorldPicture>("WorldPicture");
    r.Add<Canvas>("Canvas");
    r.Add<LayoutBox>("LayoutBox");
    r.Add<Image>("Image");
    r.Add<RawImage>("RawImage");
    r.Add<Text>("Text");
    r.Add<ProgressBar>("ProgressBar");
    r.Add<Button>("Button");
    r.Add<Slider>("Slider");
    r.Add<PointerBlocker>("PointerBlocker");
    r.Add<Visibility>("Visibility");
    // What downloaded content may build: controls that draw and answer the
    // pointer, nothing that reaches past its own objects.
    for (const char* type : {"Canvas", "LayoutBox", "Image", "RawImage", "Text", "ProgressBar",
                             "Button", "Slider", "PointerBlocker", "Visibility"}) {
        // Matched by name, so a type renamed in its Add call above must be renamed in this list
        // too. Camera and WorldPicture are registered but deliberately absent here.
        r.AllowInContent(type);
    }
}

}  // namespace engine
