// Linked into every test binary: SDL's dummy drivers, so no test opens a real
// window or sound device unless it asks for one. A value set by the caller
// wins.
#include <cstdlib>

namespace {

struct DummySdlDrivers {
    DummySdlDrivers() {
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    }
};

const DummySdlDrivers dummySdlDrivers;

}  // namespace
