/*
 * Checks where the program's data, state and own folder are found. One table of cases runs for
 * both XDG variables, each case setting the variable and HOME through guards that restore them, so
 * cases do not affect each other or later tests. The environment belongs to the whole process, so
 * these tests must not run beside threads that read it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "engine/platform/PlatformFolders.h"

namespace engine {
namespace {

// Sets or clears an environment variable for one test and puts it back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // An empty old_ means the variable was unset, which is restored as unset and not as an
        // empty string.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    // Kept as a pointer and used again in the destructor, so the name must outlive the guard.
    const char* name_;
    std::optional<std::string> old_;
};

struct FolderCase {
    const char* name;
    const char* xdg;  // the XDG variable; nullptr: unset
    const char* home;
    const char* expected;  // nullptr: no folder
};

// One rule for both folders: the XDG variable when absolute, else under HOME.
void ExpectFolders(const char* variable, const char* underHome,
                   Result<std::string> (*folder)(std::string_view)) {
    // Named strings, because the table stores their c_str() pointers; temporaries would leave
    // those dangling.
    const std::string fallback = std::string("/home/kid/") + underHome + "/pomlaro";
    const std::string atRoot = std::string("/") + underHome + "/pomlaro";
    const FolderCase cases[] = {
        {"xdg set", "/xdg/dir", "/home/kid", "/xdg/dir/pomlaro"},
        {"xdg with trailing slash", "/xdg/dir/", "/home/kid", "/xdg/dir/pomlaro"},
        {"xdg empty", "", "/home/kid", fallback.c_str()},
        {"xdg unset", nullptr, "/home/kid", fallback.c_str()},
        {"xdg relative is ignored", "dir", "/home/kid/", fallback.c_str()},
        {"home is the root", nullptr, "/", atRoot.c_str()},
        {"neither", nullptr, nullptr, nullptr},
        {"xdg empty and home empty", "", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(variable) + ": " + c.name);
        ScopedEnv xdg(variable, c.xdg);
        ScopedEnv home("HOME", c.home);
        const Result<std::string> found = folder("pomlaro");
        if (c.expected) {
            ASSERT_TRUE(found.ok()) << found.error().Text();
            EXPECT_EQ(*found, c.expected);
        } else {
            ASSERT_FALSE(found.ok()) << *found;
            // Compares kind and text together; the message must name the variable that was tried.
            EXPECT_EQ(found.error(),
                      (Error{ErrorKind::NotFound, std::string("no folder for pomlaro: neither ") +
                                                      variable + " nor HOME is set"}));
        }
    }
}

TEST(PlatformFoldersTest, DataAndStateFoldersFollowXdgThenHome) {
    ExpectFolders("XDG_DATA_HOME", ".local/share", &PlatformFolders::Data);
    ExpectFolders("XDG_STATE_HOME", ".local/state", &PlatformFolders::State);
}

TEST(PlatformFoldersTest, TheProgramFolderIsThisTestsFolder) {
    // The link gives the running binary's full path, so renaming the test program means changing
    // the name here.
    EXPECT_EQ(PlatformFolders::Program().value() + "/test_engine_platform",
              std::filesystem::read_symlink("/proc/self/exe").string());
}

}  // namespace
}  // namespace engine
