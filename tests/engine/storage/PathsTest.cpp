/*
 * Checks how the default data folder is derived from two environment variables, one table row at a
 * time. Each row puts both variables into a known state through guard objects, asks for the folder
 * of a fixed application name, and compares the path or expects an IoError. The guards live for
 * one loop pass, so each row starts from the environment the test process began with.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "engine/storage/IoError.h"
#include "engine/storage/Paths.h"

namespace engine {
namespace {

// Sets or clears an environment variable for one test and puts it back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied into a string, because the setenv below may invalidate the memory that getenv
        // points to.
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    // Kept as a bare pointer, so the name must outlive the guard; the callers pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

struct DataDirCase {
    const char* name;
    const char* xdgDataHome;  // nullptr: unset
    const char* home;
    const char* expected;  // nullptr: IoError
};

TEST(PathsTest, DefaultDataDirFollowsXdgThenHome) {
    const DataDirCase cases[] = {
        {"xdg set", "/xdg/data", "/home/kid", "/xdg/data/pomlaro"},
        {"xdg with trailing slash", "/xdg/data/", "/home/kid", "/xdg/data/pomlaro"},
        {"xdg empty", "", "/home/kid", "/home/kid/.local/share/pomlaro"},
        {"xdg unset", nullptr, "/home/kid", "/home/kid/.local/share/pomlaro"},
        {"xdg relative is ignored", "data", "/home/kid/", "/home/kid/.local/share/pomlaro"},
        {"home is the root", nullptr, "/", "/.local/share/pomlaro"},
        {"neither", nullptr, nullptr, nullptr},
        {"xdg empty and home empty", "", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both guards are needed even for a null value, since the variable may be set in the shell
        // that runs the tests.
        ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome);
        ScopedEnv home("HOME", c.home);
        if (c.expected) {
            EXPECT_EQ(Paths::DefaultDataDir("pomlaro"), c.expected);
        } else {
            EXPECT_THROW(Paths::DefaultDataDir("pomlaro"), IoError);
        }
    }
}

}  // namespace
}  // namespace engine
