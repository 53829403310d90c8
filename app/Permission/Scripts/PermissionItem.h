#pragma once

#include <string>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/TypeRegistry.h"

namespace engine {
class Image;
class Text;
}  // namespace engine

namespace app {

// One row of the permission popup: an icon and a label with a bold title
// and a description.
class PermissionItem : public engine::Component {
  public:
    engine::Ref<engine::Image> m_IconImage;
    engine::Ref<engine::Text> m_Content;

    // Shows the picture `sprite` as the icon and `str` (with bold markup) as
    // the label. A part the scene did not set is named in an error line.
    void Setting(std::string sprite, std::string str);

    static void Reflect(engine::TypeBuilder<PermissionItem>& t);
};

}  // namespace app
