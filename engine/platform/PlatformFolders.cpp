/*
 * Works out an app's data and state folders and the running program's own folder, as paths without
 * a trailing slash. On desktop Linux, Data and State differ only in the variable and fallback they
 * hand to XdgFolder, which builds a path and creates nothing. Elsewhere both start from
 * SDL_GetPrefPath, which makes its folder when it is absent.
 */
#include "engine/platform/PlatformFolders.h"

#include <SDL.h>

#include <cstdlib>
#include <memory>

namespace engine {

namespace {

// "/home/a/" and "/home/a" name the same folder; keep one separator.
std::string WithoutTrailingSlash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    // The loop stops at one character, so a root of "/" becomes empty here; XdgFolder then appends
    // "/app" and gets "/app" rather than "//app".
    return dir == "/" ? std::string() : dir;
}

// SDL allocates the paths it returns, so they must go back through SDL_free, not delete.
struct SdlFree {
    void operator()(char* p) const { SDL_free(p); }
};

#if defined(__linux__) && !defined(__ANDROID__)
// The XDG base directory rule: the variable when it is absolute, else the
// fallback under $HOME.
Result<std::string> XdgFolder(const char* variable, const char* underHome,
                              std::string_view appName) {
    const char* xdg = std::getenv(variable);
    if (xdg && xdg[0] == '/')
        return WithoutTrailingSlash(xdg) + "/" + std::string(appName);
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0')
        return WithoutTrailingSlash(home) + "/" + underHome + "/" + std::string(appName);
    return Error{ErrorKind::NotFound, "no folder for " + std::string(appName) + ": neither " +
                                          variable + " nor HOME is set"};
}
#else
Result<std::string> SdlPrefFolder(std::string_view appName) {
    std::unique_ptr<char, SdlFree> path(SDL_GetPrefPath("", std::string(appName).c_str()));
    if (!path)
        return Error{ErrorKind::Io, "the platform gives no folder for " + std::string(appName) +
                                        ": " + SDL_GetError()};
    // The string is copied out before the unique_ptr frees SDL's buffer.
    return WithoutTrailingSlash(path.get());
}
#endif

}  // namespace

Result<std::string> PlatformFolders::Data(std::string_view appName) {
#if defined(__linux__) && !defined(__ANDROID__)
    return XdgFolder("XDG_DATA_HOME", ".local/share", appName);
#else
    return SdlPrefFolder(appName);
#endif
}

Result<std::string> PlatformFolders::State(std::string_view appName) {
#if defined(__linux__) && !defined(__ANDROID__)
    return XdgFolder("XDG_STATE_HOME", ".local/state", appName);
#else
    Result<std::string> folder = SdlPrefFolder(appName);
    if (!folder)
        return folder;
    // The subfolder is only appended to the path; nothing here creates it.
    return *folder + "/state";
#endif
}

Result<std::string> PlatformFolders::Program() {
    std::unique_ptr<char, SdlFree> path(SDL_GetBasePath());
    if (!path)
        return Error{
            ErrorKind::Unsupported,
            std::string("the platform cannot tell the program's folder: ") + SDL_GetError()};
    return WithoutTrailingSlash(path.get());
}

}  // namespace engine
