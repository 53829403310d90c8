/*
 * Runs a table of command lines through ParseEngineFlags and compares the error text, the
 * permission mode and the list of answers left in RuntimeOptions. Every case gets fresh options
 * and an empty rest list, so the first one, without arguments, pins the default mode, Granted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/RuntimeOptions.h"
#include "tests/harness/ErrorText.h"

namespace {

using engine::PermissionAnswer;
using engine::PermissionMode;

TEST(PermissionFlagTest, ModesAndAnswersAndTheirErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
        // Mode and answers are compared after an error too, which fixes what a failed parse leaves
        // behind. "grant" with mode "granted" keeps Grant in the list, while "grant,later" leaves
        // it empty: a list with one bad word is not stored in part.
        PermissionMode mode;
        std::vector<PermissionAnswer> answers;
    };
    const Case cases[] = {
        {{}, "", PermissionMode::Granted, {}},
        {{"--permissions", "denied"}, "", PermissionMode::Denied, {}},
        {{"--permissions", "ask", "--permission-answers", "deny,grant"},
         "",
         PermissionMode::Ask,
         {PermissionAnswer::Deny, PermissionAnswer::Grant}},
        // Answers alone mean asking.
        {{"--permission-answers", "never"}, "", PermissionMode::Ask, {PermissionAnswer::Never}},
        {{"--permission-answers", "grant", "--permissions", "granted"},
         "--permission-answers needs --permissions ask",
         PermissionMode::Granted,
         {PermissionAnswer::Grant}},
        {{"--permissions", "maybe"},
         "--permissions needs granted, ask or denied",
         PermissionMode::Granted,
         {}},
        {{"--permissions"},
         "--permissions needs granted, ask or denied",
         PermissionMode::Granted,
         {}},
        {{"--permission-answers"},
         "--permission-answers needs answers, for example grant,deny,never",
         PermissionMode::Granted,
         {}},
        {{"--permission-answers", "grant,later"},
         "--permission-answers: unknown permission answer \"later\" (answers are grant, deny "
         "and never, separated by commas)",
         PermissionMode::Granted,
         {}},
    };
    for (const Case& c : cases) {
        engine::RuntimeOptions options;
        std::vector<std::string> rest;
        // Failure messages show the last argument; back() on an empty vector is undefined, so the
        // case without arguments gets its own label.
        const std::string shown = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_EQ(engine::TextOf(engine::ParseEngineFlags(c.args, options, rest)), c.error)
            << shown;
        EXPECT_EQ(options.permissions, c.mode) << shown;
        EXPECT_EQ(options.permissionAnswers, c.answers) << shown;
        EXPECT_TRUE(rest.empty());
    }
}

}  // namespace
