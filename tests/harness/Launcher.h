#pragma once

#include <string>
#include <vector>

namespace engine::test {

// How a test starts one of our programs (the app, the tools, its own binary)
// as a child process. Natively the program runs itself; in a cross build it
// runs under the emulator the build names, as this machine cannot run it
// directly (the build's POMLARO_TEST_LAUNCHER, also handed to the tour
// runner in the environment variable of that name).

// The launcher's words, to put before a program's path; empty natively.
const std::vector<std::string>& LauncherWords();

// True when our programs run under an emulator.
bool UnderEmulation();

// A program's argv with the launcher in front: launcher, program, arguments.
std::vector<std::string> LaunchArgv(const std::string& program,
                                    const std::vector<std::string>& arguments = {});

// A text quoted for the shell.
std::string ShellQuote(const std::string& text);

// The start of a shell command that runs the program: the launcher and the
// program's path, each quoted. Arguments follow after a space.
std::string ShellCommand(const std::string& program);

// The launcher as the tour runner reads it: "POMLARO_TEST_LAUNCHER='...' ",
// to put before a shell command that runs scripts/lib/run-tours.
std::string LauncherEnvironment();

// gtest's death test style for a test that must not fork a process with
// threads: "threadsafe" natively; "fast" under emulation, where the
// threadsafe style's re-execution of the test binary cannot run (it executes
// the arm64 binary directly, and gtest has no launcher of its own).
const char* SafeDeathTestStyle();

}  // namespace engine::test
