#pragma once

// Process and memory helpers the benchmark programs share.

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// The value after the flag at argv[i]; moves i onto it. Exits with status 2
// when the flag is the last argument.
std::string FlagValue(int argc, char** argv, int& i);

// A value in kB from /proc/self/status ("VmRSS", "VmHWM"); 0 when absent.
uint64_t StatusKiB(const std::string& key);

// Lets VmHWM start again from the current resident size.
void ResetPeakMemory();

double MiBPerSecond(uint64_t bytes, double seconds);

// Flushes a written file to disk; false when it cannot be opened or synced.
bool FsyncFile(const std::string& path);

enum class ChildOutput { Inherit, Discard };

struct ChildRun {
    int status = 0;     // as waitpid reports it
    int exitCode = -1;  // -1 when the child did not exit normally
    double wallSeconds = 0;
    double cpuSeconds = 0;  // the child's user and system time
};

// Runs a command (looked up on PATH) and waits for it.
ChildRun RunChild(const std::vector<std::string>& args, ChildOutput output = ChildOutput::Inherit);

}  // namespace bench
