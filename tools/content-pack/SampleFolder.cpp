// pack-sample: a publisher's folder of chapter videos of mixed kinds, for
// content-pack's tests and a first try of it:
//
//   03/1.mkv  MPEG-4 Part 2 and MP3 in Matroska, non-square pixels, no
//             colour tags: converted
//   03/2.mp4  H.264 and AAC as the app plays them: copied
//   03/3.mp4  H.264 stored on its side with a display matrix turning it a
//             quarter, no colour tags, index at the end: converted upright
//   05/1.mp4  H.264 with key frames 10 s apart: converted
//   05/2.mp4, 05/3.mp4  as 03/2.mp4
//   units.json
//
// --only UU/C.EXT writes that one file; --variant N draws and sounds it
// differently (a changed chapter for a second pack).
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

// Writes small test videos by running an ffmpeg program, one process per clip, and rewrites one of
// them through libavformat. main reads the options and calls Make with a clip's name; the name
// picks the encoder settings, while the variant changes label, colour and tone. Make joins Head,
// Sources and the output options into one argument list, in the order ffmpeg needs, and Run waits
// for the process, so a clip is finished before the next begins. Failures travel as exceptions to
// main, which prints them and returns 1.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// main refuses to work while out is empty. An empty only means the whole folder, and variant 0
// gives clips without a version in their label.
struct Options {
    fs::path out;
    std::string ffmpeg = "ffmpeg";
    std::string font = "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf";
    std::string only;
    int variant = 0;
};

// Returns once the program has ended with status 0 and throws otherwise. args must hold at least
// the program's name. No shell is involved, so spaces and quotes in an argument need no shell
// escaping.
void Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // argv borrows the strings' own buffers, so args has to stay unchanged until the spawn has
    // returned.
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, hence strerror(err) and not errno. It searches
    // PATH for a name without a slash, which is how the default "ffmpeg" is found.
    if (int err = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ); err != 0)
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(err));
    int status = 0;
    // A child killed by a signal has no exit status, so WIFEXITED is asked before WEXITSTATUS is
    // read. Both cases count as failure, and the message carries the whole command.
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        for (const auto& a : args)
            line += " " + a;
        throw std::runtime_error("failed:" + line);
    }
}

// The lavfi sources of a clip: a coloured picture with its name drawn, a tone.
std::vector<std::string> Sources(const Options& o, const std::string& label, const char* colour,
                                 const std::string& size, double seconds, int tone) {
    const std::string d = std::to_string(seconds);
    // Input 0 is the picture and input 1 the tone, both of the same length: 3 seconds becomes
    // "3.000000". These are input options, so they must stand before a clip's output options.
    return {"-f",
            "lavfi",
            "-i",
            "color=c=" + std::string(colour) + ":s=" + size + ":r=25:d=" + d +
                ",drawtext=fontfile='" + o.font + "':text='" + label +
                "':fontsize=40:fontcolor=white:borderw=3:x=(w-tw)/2:y=(h-th)/2",
            "-f",
            "lavfi",
            "-i",
            "sine=frequency=" + std::to_string(tone) + ":sample_rate=44100:duration=" + d};
}

// The child shares this process's standard input: -nostdin keeps ffmpeg from reading keys there,
// and -y makes it replace an existing file instead of asking.
std::vector<std::string> Head(const Options& o) {
    return {o.ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
}

// Taking a by value lets a chain such as Head(o) + Sources(...) + ... extend its temporary list.
// The last operand has to be spelled as a vector, since a bare braced list cannot stand beside an
// operator.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// H.264 and AAC as the app plays them: key frames each second, tagged BT.601
// (what the player uses up to 576 lines), index first.
void Fitting(const Options& o, const fs::path& file, const std::string& label, const char* colour,
             int tone) {
    // At 25 frames a second, -g 25 allows at most one second between key frames.
    Run(Head(o) + Sources(o, label, colour, "320x180", 3, tone) +
        std::vector<std::string>{"-c:v",
                                 "libx264",
                                 "-preset",
                                 "veryfast",
                                 "-crf",
                                 "28",
                                 "-g",
                                 "25",
                                 "-pix_fmt",
                                 "yuv420p",
                                 "-colorspace",
                                 "smpte170m",
                                 "-color_primaries",
                                 "smpte170m",
                                 "-color_trc",
                                 "smpte170m",
                                 "-color_range",
                                 "tv",
                                 "-c:a",
                                 "aac",
                                 "-b:a",
                                 "64k",
                                 "-ac",
                                 "1",
                                 "-shortest",
                                 "-movflags",
                                 "+faststart",
                                 file.string()});
}

// Copies an MP4 and gives its video stream a display matrix that turns it a
// quarter clockwise, as phones write what they film upright.
void Turned(const fs::path& from, const fs::path& to) {
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, from.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(in, nullptr) < 0)
        throw std::runtime_error("cannot read " + from.string());
    AVFormatContext* out = nullptr;
    avformat_alloc_output_context2(&out, nullptr, "mp4", to.c_str());
    if (!out)
        throw std::runtime_error("cannot write " + to.string());
    // Output streams are made in the input's order, so a packet's stream_index is valid on both
    // sides in the copy loop below.
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* s = avformat_new_stream(out, nullptr);
        avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar);
        // Zero lets the mp4 muxer pick its own tag for the codec instead of taking over the
        // input's.
        s->codecpar->codec_tag = 0;
        // This is only a hint: avformat_write_header may choose another time base, which is why
        // the packets are rescaled below.
        s->time_base = in->streams[i]->time_base;
        // The turn is stored beside the stream and must be in place before the header is written.
        // The coded pictures themselves stay as they are.
        if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            auto* matrix = reinterpret_cast<int32_t*>(
                av_stream_new_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
            // The matrix turns counter-clockwise: -90 is a quarter clockwise.
            av_display_rotation_set(matrix, -90);
        }
    }
    if (avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(out, nullptr) < 0)
        throw std::runtime_error("cannot write " + to.string());
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(in, packet) >= 0) {
        av_packet_rescale_ts(packet, in->streams[packet->stream_index]->time_base,
                             out->streams[packet->stream_index]->time_base);
        // -1 means unknown, as the byte position belonged to the input file.
        packet->pos = -1;
        // This takes over the packet's data and leaves the packet blank, so the loop can read into
        // it again without an unref.
        av_interleaved_write_frame(out, packet);
    }
    av_packet_free(&packet);
    // The index is written here, behind the media data, so this has to come before the file is
    // closed.
    av_write_trailer(out);
    avio_closep(&out->pb);
    avformat_free_context(out);
    avformat_close_input(&in);
}

void Make(const Options& o, const std::string& name) {
    const fs::path file = o.out / name;
    fs::create_directories(file.parent_path());
    // Each variant raises the tone by 55 Hz: 440 becomes 495 for variant 1. The colours repeat
    // after four variants, the tone and label do not.
    const int shift = 55 * o.variant;
    // "03/1.mkv" gives "03-1", and variant 1 makes it "03-1 v2".
    const std::string label = name.substr(0, 2) + "-" + name.substr(3, 1) +
                              (o.variant ? " v" + std::to_string(o.variant + 1) : "");
    const char* colours[] = {"0x2E86AB", "0xA23B72", "0xF18F01", "0x3B7A57"};
    const char* colour = colours[o.variant % 4];
    if (name == "03/1.mkv") {
        // Pixels of 4:3 show the 352 stored columns about 469 wide at 200 lines, so ignoring the
        // ratio would visibly squeeze the picture.
        Run(Head(o) + Sources(o, label, colour, "352x200", 3, 440 + shift) +
            std::vector<std::string>{"-vf", "setsar=4/3", "-c:v", "mpeg4", "-q:v", "6", "-c:a",
                                     "libmp3lame", "-b:a", "64k", "-shortest", file.string()});
    } else if (name == "03/2.mp4" || name == "05/2.mp4" || name == "05/3.mp4") {
        // The chapter digit picks the tone: '2' gives 550 Hz and '3' gives 660, before the shift.
        Fitting(o, file, label, colour, 550 + 110 * (name[3] - '2') + shift);
    } else if (name == "03/3.mp4") {
        // Turned reads one file while it writes another, so the unturned clip needs a name of its
        // own.
        const fs::path plain = file.parent_path() / ".3-plain.mp4";
        // Unlike Fitting, this passes no colour options and no faststart, which leaves the clip
        // untagged.
        Run(Head(o) + Sources(o, label, colour, "320x180", 3, 660 + shift) +
            std::vector<std::string>{"-c:v", "libx264", "-preset", "veryfast", "-crf", "28", "-g",
                                     "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k",
                                     "-ac", "1", "-shortest", plain.string()});
        Turned(plain, file);
        fs::remove(plain);
    } else if (name == "05/1.mp4") {
        // 250 frames at 25 a second are 10 s, so the clip runs 12 s to reach past a second key
        // frame. A scene-cut threshold of 0 keeps x264 from adding others in between.
        Run(Head(o) + Sources(o, label, colour, "320x180", 12, 330 + shift) +
            std::vector<std::string>{"-c:v",
                                     "libx264",
                                     "-preset",
                                     "veryfast",
                                     "-crf",
                                     "30",
                                     "-g",
                                     "250",
                                     "-keyint_min",
                                     "250",
                                     "-sc_threshold",
                                     "0",
                                     "-pix_fmt",
                                     "yuv420p",
                                     "-colorspace",
                                     "smpte170m",
                                     "-color_primaries",
                                     "smpte170m",
                                     "-color_trc",
                                     "smpte170m",
                                     "-c:a",
                                     "aac",
                                     "-b:a",
                                     "64k",
                                     "-ac",
                                     "1",
                                     "-shortest",
                                     "-movflags",
                                     "+faststart",
                                     file.string()});
    } else {
        throw std::runtime_error("no sample file " + name);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that comes last has no value; it then matches no branch and ends in the usage
        // text.
        const bool more = i + 1 < argc;
        if (a == "--out" && more) {
            o.out = argv[++i];
        } else if (a == "--ffmpeg" && more) {
            o.ffmpeg = argv[++i];
        } else if (a == "--font" && more) {
            o.font = argv[++i];
        } else if (a == "--only" && more) {
            o.only = argv[++i];
        } else if (a == "--variant" && more) {
            o.variant = std::atoi(argv[++i]);
        } else {
            std::cerr << "usage: pack-sample --out DIR [--only UU/C.EXT] [--variant N] "
                         "[--ffmpeg PATH] [--font FILE]\n";
            return 2;
        }
    }
    if (o.out.empty()) {
        std::cerr << "pack-sample: --out is needed\n";
        return 2;
    }
    try {
        // A single clip returns before units.json is written, so one already in the folder stays
        // as it is.
        if (!o.only.empty()) {
            Make(o, o.only);
            return 0;
        }
        for (const char* name :
             {"03/1.mkv", "03/2.mp4", "03/3.mp4", "05/1.mp4", "05/2.mp4", "05/3.mp4"})
            Make(o, name);
        std::ofstream units(o.out / "units.json");
        units << "{\n  \"units\": {\"3\": {\"use\": true}, \"5\": {\"use\": true}}\n}\n";
        // This also catches a file that could not be opened, because the stream stays failed.
        // Without the flush, a late write error would pass unseen in the destructor.
        if (!units.flush())
            throw std::runtime_error("cannot write units.json");
    } catch (const std::exception& e) {
        std::cerr << "pack-sample: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
