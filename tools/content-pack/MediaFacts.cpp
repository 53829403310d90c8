/*
 * Reads what a media file holds and lists why it does not fit the app's profile. Probe opens the
 * file with the engine's demuxer, copies the stream facts into a MediaFacts, and adds the order of
 * the MP4 boxes and the spacing of key frames in the index. It also tries to open a decoder and
 * keeps a failure as text. ProfileMisfits works on those facts alone without touching the file, so
 * it needs a Probe that succeeded before it.
 */
#include "tools/content-pack/MediaFacts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/video/Decoder.h"
#include "engine/video/Demuxer.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace tools::pack {

namespace {

// Works from the container's index, so no picture is decoded. Nothing comes back when the index is
// empty or marks no key frame. With keys at 0, 2 and 5 s and a last entry at 9 s, the steps are 2
// and 3 and the tail is 4, so the result is 4.
std::optional<double> LongestKeyFrameGap(const AVStream& stream) {
    const int count = avformat_index_get_entries_count(const_cast<AVStream*>(&stream));
    if (count <= 0)
        return std::nullopt;
    const double tb = av_q2d(stream.time_base);
    std::vector<double> keys;
    double end = 0;
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(const_cast<AVStream*>(&stream), i);
        if (!e)
            continue;
        end = std::max(end, static_cast<double>(e->timestamp) * tb);
        if (e->flags & AVINDEX_KEYFRAME)
            keys.push_back(static_cast<double>(e->timestamp) * tb);
    }
    if (keys.empty())
        return std::nullopt;
    std::sort(keys.begin(), keys.end());
    double gap = 0;
    for (size_t i = 1; i < keys.size(); ++i)
        gap = std::max(gap, keys[i] - keys[i - 1]);
    // The stretch up to the last picture counts too: a preview there shows
    // the last key frame.
    if (end > keys.back())
        gap = std::max(gap, end - keys.back());
    return gap;
}

}  // namespace

// Gives 0 when the size is unknown. The size is already upright but the pixel shape is as stored:
// 576x720 turned by 90 with 16:15 pixels uses 15/16, and 576 * 0.9375 / 720 gives 0.75.
double MediaFacts::ShownAspect() const {
    if (width <= 0 || height <= 0)
        return 0;
    double pixel = sarNum > 0 && sarDen > 0 ? static_cast<double>(sarNum) / sarDen : 1.0;
    // A quarter turn turns the pixel shape with the picture.
    if (rotation == 90 || rotation == 270)
        pixel = 1.0 / pixel;
    return static_cast<double>(width) * pixel / height;
}

bool MoovBeforeMdat(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    uint64_t offset = 0;
    // The count bounds the walk over a file of many small boxes.
    for (int boxes = 0; in && boxes < 64; ++boxes) {
        std::array<unsigned char, 16> head{};
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(reinterpret_cast<char*>(head.data()), 8))
            return false;
        uint64_t size = (uint64_t{head[0]} << 24) | (uint64_t{head[1]} << 16) |
                        (uint64_t{head[2]} << 8) | head[3];
        const std::string type(reinterpret_cast<char*>(head.data()) + 4, 4);
        // A size of 1 means that the real size follows the type as 64 bits, high byte first.
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(head.data()) + 8, 8))
                return false;
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | head[i];
        }
        if (type == "moov")
            return true;
        // Size 0 means a box that runs to the end of the file, so nothing follows it; other sizes
        // below 8 cannot hold the box's own header. Stopping here also keeps the walk moving
        // forward.
        if (type == "mdat" || size < 8)
            return false;
        offset += size;
    }
    return false;
}

std::string EngineColourMatrix(int height) {
    return height > 576 ? "bt709" : "smpte170m";
}

// The error text is written only when the open fails, so pass it in empty. A missing decoder is
// not such a failure: it lands in decoderError and the other facts are still filled in.
MediaFacts Probe(const std::string& path, std::string& error) {
    MediaFacts f;
    std::error_code ec;
    f.bytes = std::filesystem::file_size(path, ec);
    engine::video::Demuxer demuxer;
    if (const engine::Result<void> opened = demuxer.Open(path, true); !opened) {
        error = opened.error().Text();
        return f;
    }
    AVFormatContext& format = demuxer.context();
    const AVStream& video = *demuxer.videoStream();
    const AVCodecParameters& vp = *video.codecpar;
    const engine::video::MediaInfo& info = demuxer.info();
    f.container = format.iformat && format.iformat->name ? format.iformat->name : "";
    f.mp4 = f.container.find("mp4") != std::string::npos;
    f.fastStart = f.mp4 && MoovBeforeMdat(path);
    f.videoCodec = avcodec_get_name(vp.codec_id);
    const char* pix = av_get_pix_fmt_name(static_cast<AVPixelFormat>(vp.format));
    f.pixelFormat = pix ? pix : "";
    f.width = info.width;
    f.height = info.height;
    f.codedWidth = info.codedWidth;
    f.codedHeight = info.codedHeight;
    f.rotation = info.rotation;
    // An unset shape leaves the default 1:1 and so counts as square. Reducing turns 32:30 into
    // 16:15.
    if (vp.sample_aspect_ratio.num > 0 && vp.sample_aspect_ratio.den > 0) {
        AVRational sar = vp.sample_aspect_ratio;
        av_reduce(&f.sarNum, &f.sarDen, sar.num, sar.den, 1 << 20);
    }
    if (vp.color_space != AVCOL_SPC_UNSPECIFIED && vp.color_space != AVCOL_SPC_RESERVED) {
        const char* name = av_color_space_name(vp.color_space);
        f.colourMatrix = name ? name : "";
    }
    f.fullRange = vp.color_range == AVCOL_RANGE_JPEG || vp.format == AV_PIX_FMT_YUVJ420P;
    f.frameRate = info.frameRate;
    f.length = info.length;
    f.videoFrames = video.nb_frames;
    f.keyFrameGap = LongestKeyFrameGap(video);
    if (const AVStream* audio = demuxer.audioStream()) {
        f.hasAudio = true;
        f.audioCodec = avcodec_get_name(audio->codecpar->codec_id);
        f.audioChannels = audio->codecpar->ch_layout.nb_channels;
        f.audioRate = audio->codecpar->sample_rate;
    }
    if (const auto decoder = engine::video::Decoder::Open(video, 1); !decoder)
        f.decoderError = decoder.error().Text();
    return f;
}

std::vector<std::string> ProfileMisfits(const MediaFacts& f) {
    std::vector<std::string> out;
    if (!f.decoderError.empty())
        out.push_back("the engine cannot decode its picture: " + f.decoderError);
    if (!f.mp4)
        out.push_back("it is not an MP4 file (" + f.container + ")");
    else if (!f.fastStart)
        out.push_back("its index comes after its data (not fast start)");
    if (f.videoCodec != "h264")
        out.push_back("its picture is " + f.videoCodec + ", not H.264");
    if (f.pixelFormat != "yuv420p")
        out.push_back("its pixels are " + f.pixelFormat + ", not 8-bit 4:2:0 (yuv420p)");
    if (f.codedWidth % 2 || f.codedHeight % 2)
        out.push_back("its size " + std::to_string(f.codedWidth) + "x" +
                      std::to_string(f.codedHeight) + " has an odd side");
    if (f.sarNum != f.sarDen)
        out.push_back("its pixels are not square (" + std::to_string(f.sarNum) + ":" +
                      std::to_string(f.sarDen) + "), which the player does not correct");
    // The stored height decides, not the upright one: a 720x576 picture turned by 90 stands 720
    // high, but its 576 stored lines call for smpte170m.
    const int storedHeight = f.codedHeight;
    // A bt470bg tag passes for smpte170m, since both stand for the same BT.601 matrix.
    if (f.colourMatrix.empty())
        out.push_back("it has no colour tags");
    else if (f.colourMatrix != EngineColourMatrix(storedHeight) &&
             !(f.colourMatrix == "bt470bg" && EngineColourMatrix(storedHeight) == "smpte170m"))
        out.push_back("its colour matrix is " + f.colourMatrix + ", the player shows " +
                      EngineColourMatrix(storedHeight));
    // A thousandth of a second is allowed for rounding: 2.0005 s passes, 2.01 s does not.
    if (!f.keyFrameGap)
        out.push_back("its key frames cannot be read from an index");
    else if (*f.keyFrameGap > kMaxKeyFrameGap + 1e-3) {
        char text[96];
        std::snprintf(text, sizeof text, "its key frames are up to %.1f s apart (at most %.0f s)",
                      *f.keyFrameGap, kMaxKeyFrameGap);
        out.push_back(text);
    }
    if (f.hasAudio && f.audioCodec != "aac")
        out.push_back("its sound is " + f.audioCodec + ", not AAC");
    return out;
}

}  // namespace tools::pack
