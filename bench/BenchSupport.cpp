/*
 * Runs and measures programs on Linux: figures come from /proc while a process lives and from
 * wait4 once it has ended. RunChild blocks until its command is over, whereas Child runs beside
 * the bench; its Wait and Stop go through Running, the one place that reaps the child and fills in
 * the figures. XServer keeps its display alive by holding such a Child. The rest reads flags, CPU
 * lists, log lines and numbers from text.
 */
#include "BenchSupport.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>

namespace bench {

namespace {
double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}
}  // namespace

std::string FlagValue(int argc, char** argv, int& i) {
    if (i + 1 >= argc) {
        std::cerr << argv[i] << " needs a value\n";
        std::exit(2);
    }
    return argv[++i];
}

// FlagValue moves `i` onto the value, so the loop does not take it for a flag. Flags act in
// command-line order, those before an unknown one included.
void ReadFlags(int argc, char** argv, const std::vector<Flag>& flags, const std::string& usage) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto flag =
            std::find_if(flags.begin(), flags.end(), [&](const Flag& f) { return f.name == a; });
        if (flag == flags.end()) {
            std::cerr << usage << "\n";
            std::exit(2);
        }
        flag->take(flag->takesValue ? FlagValue(argc, argv, i) : std::string());
    }
}

int Rounds(const std::string& value) {
    return std::max(1, std::stoi(value));
}

void RequireBenchVideo(const std::string& path) {
    if (path.empty() || !std::filesystem::exists(path)) {
        std::cerr << "no bench video: make it with `cmake --build BUILD --target "
                     "bench_video_media` or pass --file\n";
        std::exit(2);
    }
}

uint64_t StatusKiB(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // The colon keeps a key from matching a longer name that begins with it; stoull skips the
        // blanks and stops before the unit.
        if (line.rfind(key + ":", 0) == 0)
            return std::stoull(line.substr(key.size() + 1));
    }
    return 0;
}

void ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double MiBPerSecond(uint64_t bytes, double seconds) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds;
}

bool FsyncFile(const std::string& path) {
    // A read-only descriptor is enough: fsync flushes the file's data whichever descriptor wrote
    // it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// The command name may itself hold blanks and parentheses, so fields are counted only from the
// last closing one.
double ProcessCpuSeconds(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // Fields after the command's closing parenthesis: state is field 3,
    // utime 14 and stime 15.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    // Skips the parenthesis and the blank after it, so fields[0] is field 3, and fields 14 and 15
    // are at 11 and 12. With 100 ticks a second, 200 + 50 ticks are 2.5 s.
    size_t at = close + 2;
    while (at < stat.size() && fields.size() < 13) {
        const size_t space = stat.find(' ', at);
        fields.push_back(stat.substr(at, space - at));
        if (space == std::string::npos)
            break;
        at = space + 1;
    }
    if (fields.size() < 13)
        return 0;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (std::stod(fields[11]) + std::stod(fields[12])) / tick;
}

ChildRun RunChild(const std::vector<std::string>& args, ChildOutput output) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);  // the child must not write our buffered lines again
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (output == ChildOutput::Discard) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
        }
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit leaves the stdio buffers copied from the parent
        // unwritten, and 127 is the shell's status for a command not found.
        _exit(127);
    }
    ChildRun run;
    rusage u{};
    // A failed fork or wait returns the defaults, with exitCode -1.
    if (pid < 0 || wait4(pid, &run.status, 0, &u) < 0)
        return run;
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.cpuSeconds = Seconds(u.ru_utime) + Seconds(u.ru_stime);
    // Linux gives ru_maxrss in KiB already.
    run.peakKiB = static_cast<uint64_t>(u.ru_maxrss);
    run.exitCode = WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
    return run;
}

}  // namespace bench

namespace bench {

namespace {

// Child calls this after the fork with pid 0, meaning the caller itself; the mask survives exec.
void PinTo(pid_t pid, const std::vector<int>& cpus) {
    if (cpus.empty())
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus)
        CPU_SET(c, &set);
    sched_setaffinity(pid, sizeof set, &set);
}

}  // namespace

bool PinSelf(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus)
        CPU_SET(c, &set);
    return !cpus.empty() && sched_setaffinity(0, sizeof set, &set) == 0;
}

std::vector<int> ParseCpus(const std::string& list) {
    std::vector<int> out;
    size_t at = 0;
    while (at < list.size()) {
        const size_t comma = list.find(',', at);
        out.push_back(std::stoi(list.substr(at, comma - at)));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> WindowEnv(const std::string& display,
                                                           const std::string& renderer) {
    // An empty value makes Child remove the variable, so "default" also clears a driver inherited
    // from the bench's own environment.
    return {{"DISPLAY", display},
            {"SDL_VIDEODRIVER", "x11"},
            {"SDL_RENDER_DRIVER", renderer == "default" ? "" : renderer},
            {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
            {"SDL_AUDIODRIVER", "disk"},
            {"SDL_DISKAUDIOFILE", "/dev/null"}};
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::optional<double> LogLineMillis(const std::string& line) {
    // The stamp has fixed places: 19 characters of date and time, milliseconds at 20, the offset's
    // sign at 23, its hours at 24 and minutes at 27, 29 characters in all.
    if (line.size() < 29)
        return std::nullopt;
    std::tm tm{};
    std::istringstream stamp(line.substr(0, 19));
    stamp >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
    if (stamp.fail())
        return std::nullopt;
    const double millis = std::stod(line.substr(20, 3));
    const int sign = line[23] == '-' ? -1 : 1;
    const int offset = sign * (std::stoi(line.substr(24, 2)) * 60 + std::stoi(line.substr(27, 2)));
    // timegm reads the fields as UTC whatever the local zone, so the offset is subtracted:
    // 08:07:58 at +09:00 is 540 minutes less, 23:07:58 the day before.
    return (static_cast<double>(timegm(&tm)) - offset * 60.0) * 1000.0 + millis;
}

std::vector<double> NumbersAfter(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    std::vector<double> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it) {
        out.push_back(std::stod((*it)[1].str()));
    }
    return out;
}

// Sorts its own copy. An even count gives the upper of the middle two: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Returns once the child is forked; a command that cannot be executed shows up later as exit code
// 127.
Child::Child(const std::vector<std::string>& args, const ChildOptions& options) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    started_ = std::chrono::steady_clock::now();
    pid_ = fork();
    if (pid_ == 0) {
        for (const auto& [key, value] : options.env) {
            if (value.empty()) {
                unsetenv(key.c_str());
            } else {
                setenv(key.c_str(), value.c_str(), 1);
            }
        }
        PinTo(0, options.cpus);
        const char* out = options.outputFile.empty() ? "/dev/null" : options.outputFile.c_str();
        // The copies dup2 makes on 1 and 2 survive exec, since close-on-exec is not copied; the
        // original descriptor closes.
        const int fd = ::open(out, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (in >= 0)
            dup2(in, 0);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid_ < 0) {
        std::cerr << "cannot start " << args[0] << "\n";
        std::exit(1);
    }
}

Child::~Child() {
    if (!reaped_)
        Stop();
}

bool Child::Running() {
    // Once reaped, the process number may belong to another process, so it must not be waited for
    // or signalled again.
    if (reaped_)
        return false;
    rusage u{};
    const pid_t r = wait4(pid_, &run_.status, WNOHANG, &u);
    if (r == pid_) {
        reaped_ = true;
        run_.wallSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        run_.cpuSeconds = Seconds(u.ru_utime) + Seconds(u.ru_stime);
        run_.peakKiB = static_cast<uint64_t>(u.ru_maxrss);
        run_.exitCode = WIFEXITED(run_.status) ? WEXITSTATUS(run_.status) : -1;
        return false;
    }
    return true;
}

// To be read before Wait or Stop, since a reaped child has no /proc entry left.
double Child::CpuSeconds() const {
    return ProcessCpuSeconds(pid_);
}

ChildRun Child::Wait() {
    while (Running())
        usleep(2000);
    return run_;
}

ChildRun Child::Stop() {
    if (!Running())
        return run_;
    kill(pid_, SIGTERM);
    // Gives the child about 5 s (2500 times 2 ms) to end on SIGTERM. An ended child keeps its
    // process number until Running reaps it, so SIGKILL cannot reach another process.
    for (int i = 0; i < 2500 && Running(); ++i)
        usleep(2000);
    if (Running())
        kill(pid_, SIGKILL);
    return Wait();
}

XServer::XServer(int width, int height, const std::vector<int>& cpus) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::cerr << "no pipe for the X server\n";
        std::exit(1);
    }
    // Xvfb writes the display number it took to the pipe.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    ChildOptions options;
    options.cpus = cpus;
    std::fflush(stdout);
    const int keep = fcntl(fds[1], F_GETFD);
    // Xvfb is told the write end by its number, so that descriptor must stay open through exec.
    fcntl(fds[1], F_SETFD, keep & ~FD_CLOEXEC);
    server_ = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 screen, "-nolisten", "tcp"},
        options);
    ::close(fds[1]);
    std::string number;
    char c = 0;
    // This side's write end is closed by now, so if Xvfb dies before writing, read sees the end of
    // the pipe instead of blocking, and `number` stays empty.
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number.push_back(c);
    ::close(fds[0]);
    if (number.empty()) {
        std::cerr << "Xvfb did not start (is it installed? scripts/setup installs it)\n";
        std::exit(1);
    }
    display_ = ":" + number;
}

}  // namespace bench
