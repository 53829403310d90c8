/*
 * Binds the names picture, color, size and drawOrder to the members of WorldPicture through the
 * type builder.
 */
#include "engine/render/WorldPicture.h"

#include "engine/core/FieldCodec.h"

namespace engine {

void WorldPicture::Reflect(TypeBuilder<WorldPicture>& b) {
    b.Field("picture", &WorldPicture::picture)
        .Field("color", &WorldPicture::color)
        .Field("size", &WorldPicture::size)
        .Field("drawOrder", &WorldPicture::drawOrder);
}

}  // namespace engine
