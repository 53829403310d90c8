/*
 * Puts a picture and a text into the two UI parts that a scene assigned. The parts are handled
 * independently, so a missing icon still lets the label be filled.
 */
#include "app/Permission/Scripts/PermissionItem.h"

#include "engine/core/FieldCodec.h"
#include "engine/core/Log.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace app {

void PermissionItem::Reflect(engine::TypeBuilder<PermissionItem>& t) {
    t.Field("m_IconImage", &PermissionItem::m_IconImage)
        .Field("m_Content", &PermissionItem::m_Content);
}

void PermissionItem::Setting(std::string sprite, std::string str) {
    // An empty picture name is passed on too; RequestPermission sends one when it has no icon.
    if (engine::Image* icon = m_IconImage.Get()) {
        icon->picture = std::move(sprite);
    } else {
        engine::log::Error("PermissionItem on " + object().Path() + " has no m_IconImage");
    }
    if (engine::Text* content = m_Content.Get()) {
        content->text = std::move(str);
    } else {
        engine::log::Error("PermissionItem on " + object().Path() + " has no m_Content");
    }
}

}  // namespace app
