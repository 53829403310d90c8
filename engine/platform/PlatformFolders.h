#pragma once

#include <string>
#include <string_view>

#include "engine/core/Result.h"

namespace engine {

// The folders the platform gives an app. On Linux they follow the XDG
// rule; elsewhere they come from SDL (its preference path, and on a phone
// the app's private storage). Paths are UTF-8, without a trailing "/".
struct PlatformFolders {
    // Where the app keeps what it must not lose: units, the preference
    // store. $XDG_DATA_HOME/appName, or $HOME/.local/share/appName when
    // XDG_DATA_HOME is unset, empty or relative (a relative value is invalid
    // there and is ignored). NotFound when neither gives a folder.
    static Result<std::string> Data(std::string_view appName);
    // Where the app keeps what may go but is worth keeping across runs: the
    // log. $XDG_STATE_HOME/appName, or $HOME/.local/state/appName, by the
    // same rule.
    static Result<std::string> State(std::string_view appName);
    // The folder of the running program; Unsupported when the platform
    // cannot tell.
    static Result<std::string> Program();
};

}  // namespace engine
