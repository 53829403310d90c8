/*
 * Picks a user's data folder for an app from the environment, without creating it, and throws
 * IoError when neither variable serves.
 */
#include "engine/storage/Paths.h"

#include <cstdlib>

#include "engine/storage/IoError.h"

namespace engine {

namespace {
// "/home/a/" and "/home/a" name the same folder; keep one separator.
std::string WithoutTrailingSlash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    // Root becomes empty, so that the caller's "/" gives "/app" and not "//app".
    return dir == "/" ? std::string() : dir;
}
}  // namespace

std::string Paths::DefaultDataDir(std::string_view appName) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is passed over and HOME is tried.
    if (xdg && xdg[0] == '/')
        return WithoutTrailingSlash(xdg) + "/" + std::string(appName);
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') {
        return WithoutTrailingSlash(home) + "/.local/share/" + std::string(appName);
    }
    throw IoError(
        "no data folder for " + std::string(appName) + ": neither XDG_DATA_HOME nor HOME is set",
        "");
}

}  // namespace engine
