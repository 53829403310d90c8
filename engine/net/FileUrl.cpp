#include "engine/net/FileUrl.h"

namespace engine {

std::string FileUrl(std::string_view absolutePath) {
    return "file://" + PercentEncode(absolutePath, Slashes::Keep);
}

}  // namespace engine
