/*
 * Splits the build's launcher setting into words once, then puts them before a program's path, as
 * an argv or as shell text. With no words the program starts directly, which is also how emulation
 * is told.
 */
#include "tests/harness/Launcher.h"

#include <sstream>

namespace engine::test {

const std::vector<std::string>& LauncherWords() {
    static const std::vector<std::string> words = [] {
        // Words separated by spaces: "qemu-aarch64-static -L /".
        std::vector<std::string> out;
        std::istringstream in(POMLARO_TEST_LAUNCHER);
        for (std::string word; in >> word;)
            out.push_back(word);
        return out;
    }();
    return words;
}

bool UnderEmulation() {
    return !LauncherWords().empty();
}

std::vector<std::string> LaunchArgv(const std::string& program,
                                    const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = LauncherWords();
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

std::string ShellQuote(const std::string& text) {
    std::string q = "'";
    // A single quote cannot stand inside single quotes, so each one closes the text, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string ShellCommand(const std::string& program) {
    std::string command;
    for (const std::string& word : LauncherWords())
        command += ShellQuote(word) + " ";
    return command + ShellQuote(program);
}

std::string LauncherEnvironment() {
    // Quoted as a whole, not word by word, so the spaces between words stay inside the variable's
    // value.
    return "POMLARO_TEST_LAUNCHER=" + ShellQuote(POMLARO_TEST_LAUNCHER) + " ";
}

const char* SafeDeathTestStyle() {
    return UnderEmulation() ? "fast" : "threadsafe";
}

}  // namespace engine::test
