#pragma once

#include <memory>
#include <utility>

#include "engine/platform/Permissions.h"
#include "engine/storage/Storage.h"
#include "tests/harness/TestEngine.h"

namespace engine::test {

// The desktop's permission bridge in place of the engine's, asking the
// person in a drawn prompt (no answers given beforehand), its state kept in
// the test's data folder.
inline DesktopPermissionBridge& UseAskingDesktopBridge(TestEngine& e) {
    DesktopPermissionSettings settings;
    settings.mode = PermissionMode::Ask;
    settings.stateFile = e.dataDir() + "/permissions.json";
    settings.storage = &e.engine().Require<Storage>();
    return e.Replace<PermissionBridge>(
        std::make_unique<DesktopPermissionBridge>(std::move(settings)));
}

}  // namespace engine::test
