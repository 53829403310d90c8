#pragma once

namespace engine {

// Sends the messages that SDL and ALSA write of their own accord (a missing
// sound card, a driver that is tried and not found) to the current log at
// debug level, instead of to standard error. Safe to call more than once.
void RouteLibraryLogs();

}  // namespace engine
