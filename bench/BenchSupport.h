#pragma once

// Process and memory helpers the benchmark programs share.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// The value after the flag at argv[i]; moves i onto it. Exits with status 2
// when the flag is the last argument.
std::string FlagValue(int argc, char** argv, int& i);

// One flag of a bench and what its value does; a switch (`takesValue`
// false) is given an empty value.
struct Flag {
    std::string name;
    std::function<void(const std::string&)> take;
    bool takesValue = true;
};
// Reads the command line by the table; an unknown flag prints `usage` and
// exits with status 2.
void ReadFlags(int argc, char** argv, const std::vector<Flag>& flags, const std::string& usage);
// A "--rounds" value: a whole number, at least 1.
int Rounds(const std::string& value);

// Exits with status 2, saying how to make it, unless the bench video exists.
void RequireBenchVideo(const std::string& path);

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
    uint64_t peakKiB = 0;   // the child's largest resident size
};

// The user and system time of a running process, all its threads, from
// /proc/PID/stat; 0 when it cannot be read.
double ProcessCpuSeconds(pid_t pid);

// Runs a command (looked up on PATH) and waits for it.
ChildRun RunChild(const std::vector<std::string>& args, ChildOutput output = ChildOutput::Inherit);

// A child that runs beside the bench: started with extra environment
// variables (an empty value removes the variable), pinned to `cpus` (empty: wherever it may run),
// its output appended to `outputFile` (empty: thrown away).
struct ChildOptions {
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<int> cpus;
    std::string outputFile;
};

class Child {
  public:
    Child(const std::vector<std::string>& args, const ChildOptions& options);
    ~Child();  // ends a child still running (SIGTERM, then SIGKILL)
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool Running();
    // The child's user and system time so far, while it runs (from /proc).
    double CpuSeconds() const;
    // Waits for the end; the run's figures.
    ChildRun Wait();
    // SIGTERM, then waits.
    ChildRun Stop();

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    ChildRun run_;
    std::chrono::steady_clock::time_point started_;
};

// A virtual X display (Xvfb) of its own, on a free display number, pinned
// to `cpus`; stopped when destroyed.
class XServer {
  public:
    XServer(int width, int height, const std::vector<int>& cpus);
    const std::string& display() const { return display_; }
    pid_t pid() const { return server_->pid(); }
    double CpuSeconds() const { return server_->CpuSeconds(); }

  private:
    std::unique_ptr<Child> server_;
    std::string display_;
};

// The environment of a program drawing in a window on `display` through
// SDL: X11, the SDL renderer named (or "default": the program's choice),
// software frames sent to X11 as they are (as the app sends them), sound
// on SDL's file device into /dev/null, which plays in real time.
std::vector<std::pair<std::string, std::string>> WindowEnv(const std::string& display,
                                                           const std::string& renderer);

// A whole file as text ("" when it cannot be read).
std::string ReadFile(const std::string& path);

// Milliseconds since the epoch of the time stamp that starts a log line
// ("2027-01-02T08:07:58.017+09:00 ..."); none when the line has none.
std::optional<double> LogLineMillis(const std::string& line);
// The numbers that the first group of `pattern` matches in `text`, in order.
std::vector<double> NumbersAfter(const std::string& text, const std::string& pattern);

// Pins this process (and the threads it starts later) to `cpus`.
bool PinSelf(const std::vector<int>& cpus);
// "2,3" -> {2, 3}.
std::vector<int> ParseCpus(const std::string& list);

// The median of the values (0 for none).
double Median(std::vector<double> values);

}  // namespace bench
