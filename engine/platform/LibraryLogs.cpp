/*
 * Turns messages of SDL and ALSA into debug lines of the engine's log. RouteLibraryLogs registers
 * the two callbacks, which the libraries then call themselves.
 */
#include "engine/platform/LibraryLogs.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "engine/core/Log.h"

namespace engine {

namespace {

void OnSdlLog(void*, int category, SDL_LogPriority priority, const char* message) {
    log::Debug("SDL: " + std::string(message ? message : ""));
}

// ALSA's handler takes printf arguments.
void OnAlsaError(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    // Text beyond 1023 characters is cut off, as vsnprintf keeps the last byte for the terminator.
    std::vsnprintf(text, sizeof text, fmt ? fmt : "", args);
    va_end(args);
    std::string where = std::string(file ? file : "?") + ":" + std::to_string(line);
    if (function)
        where += " (" + std::string(function) + ")";
    std::string message = "ALSA: " + where + " " + text;
    if (err != 0)
        message += ": " + std::string(snd_strerror(err));
    log::Debug(message);
}

}  // namespace

void RouteLibraryLogs() {
    SDL_LogSetOutputFunction(&OnSdlLog, nullptr);
    snd_lib_error_set_handler(&OnAlsaError);
}

}  // namespace engine
