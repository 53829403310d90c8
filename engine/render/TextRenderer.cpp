#include "engine/render/TextRenderer.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/render/TextMarkup.h"

namespace engine {

namespace {

// A piece of a line in one style: a word with its trailing spaces.
struct Piece {
    std::string text;
    bool bold = false;
    int width = 0;
};

struct Line {
    std::vector<Piece> pieces;
    int64_t width = 0;
};

// The largest side of a texture that renderers commonly take. A label past
// it is refused before its pixels are made: a font size or a text of a
// downloaded scene could otherwise ask for gigabytes.
constexpr int64_t kMaxTextSide = 16384;

// Splits a run after each space, so that lines can break between words.
void SplitWords(const TextRun& run, std::vector<std::vector<Piece>>& paragraphs) {
    std::string word;
    auto push = [&] {
        if (!word.empty())
            paragraphs.back().push_back({word, run.bold, 0});
        word.clear();
    };
    for (char c : run.text) {
        if (c == '\n') {
            push();
            paragraphs.emplace_back();
            continue;
        }
        word += c;
        if (c == ' ')
            push();
    }
    push();
}

}  // namespace

TextRenderer::TextRenderer(std::shared_ptr<const AssetSource> assets, std::string regularFont,
                           std::string boldFont)
    : assets_(std::move(assets)),
      regularFont_(std::move(regularFont)),
      boldFont_(std::move(boldFont)) {
    if (TTF_Init() != 0)
        throw std::runtime_error(std::string("cannot start the font library: ") + TTF_GetError());
}

TextRenderer::~TextRenderer() {
    blocks_.clear();
    fonts_.clear();
    TTF_Quit();
}

const std::vector<uint8_t>& TextRenderer::FontFile(bool bold) {
    if (auto it = fontFiles_.find(bold); it != fontFiles_.end())
        return it->second;
    const std::string& name = bold ? boldFont_ : regularFont_;
    if (!assets_)
        throw std::runtime_error("cannot open the font " + name + ": there are no packaged assets");
    try {
        return fontFiles_.emplace(bold, assets_->Read(name)).first->second;
    } catch (const AssetError& e) {
        throw std::runtime_error(std::string("cannot open the font: ") + e.what());
    }
}

TTF_Font* TextRenderer::Font(bool bold, int size) {
    auto key = std::make_pair(bold, size);
    auto it = fonts_.find(key);
    if (it != fonts_.end())
        return it->second.get();
    const std::vector<uint8_t>& file = FontFile(bold);
    const std::string& name = bold ? boldFont_ : regularFont_;
    SDL_RWops* in = SDL_RWFromConstMem(file.data(), static_cast<int>(file.size()));
    sdl::FontPtr font(in ? TTF_OpenFontRW(in, 1, size) : nullptr);
    if (!font)
        throw std::runtime_error("cannot open the font " + assets_->Locate(name) + " at " +
                                 std::to_string(size) + " pixels: " + TTF_GetError());
    TTF_Font* raw = font.get();
    fonts_.emplace(key, std::move(font));
    return raw;
}

TextBlock TextRenderer::Layout(SDL_Renderer* renderer, std::string_view markup,
                               const TextStyle& style, int wrapWidth) {
    const int size = std::max(1, style.pixelSize);
    std::string key;
    key.reserve(markup.size() + 32);
    key.append(markup);
    key += '\x1f';
    key += std::to_string(size) + '/' + std::to_string(static_cast<int>(style.alignment)) + '/' +
           (style.wrap == TextWrap::Words ? std::to_string(wrapWidth) : std::string("-"));
    if (auto it = blocks_.find(key); it != blocks_.end()) {
        it->second.used = true;
        return {it->second.texture.get(), it->second.width, it->second.height};
    }

    std::vector<std::vector<Piece>> paragraphs(1);
    for (const TextRun& run : ParseTextMarkup(markup))
        SplitWords(run, paragraphs);

    std::vector<Line> lines;
    for (auto& paragraph : paragraphs) {
        lines.emplace_back();
        for (Piece& p : paragraph) {
            int w = 0, h = 0;
            TTF_SizeUTF8(Font(p.bold, size), p.text.c_str(), &w, &h);
            p.width = w;
        }
        // A line breaks only after a space: pieces of one word in two
        // styles ("<b>저장공간</b>을") stay together.
        for (size_t first = 0; first < paragraph.size();) {
            size_t end = first;
            int w = 0;
            do {
                w += paragraph[end].width;
            } while (paragraph[end++].text.back() != ' ' && end < paragraph.size());
            Line& line = lines.back();
            if (style.wrap == TextWrap::Words && !line.pieces.empty() &&
                line.width + w > wrapWidth) {
                lines.emplace_back();
            }
            lines.back().pieces.insert(lines.back().pieces.end(), paragraph.begin() + first,
                                       paragraph.begin() + end);
            lines.back().width += w;
            first = end;
        }
    }

    const int64_t lineSkip = TTF_FontLineSkip(Font(false, size));
    int64_t wide = 0;
    for (auto& l : lines)
        wide = std::max(wide, l.width);
    const int64_t high = lineSkip * static_cast<int64_t>(lines.size());
    if (wide > kMaxTextSide || high > kMaxTextSide) {
        throw std::runtime_error("a text of " + std::to_string(wide) + " x " +
                                 std::to_string(high) +
                                 " pixels is larger than a texture may be (" +
                                 std::to_string(kMaxTextSide) + " on a side)");
    }
    const int width = static_cast<int>(wide);
    const int height = static_cast<int>(high);

    Block block;
    if (width > 0 && height > 0) {
        sdl::SurfacePtr canvas(
            SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
        if (!canvas)
            throw std::runtime_error(std::string("cannot make a text surface: ") + SDL_GetError());
        // Transparent white, so that blended glyph edges keep their colour.
        SDL_FillRect(canvas.get(), nullptr, SDL_MapRGBA(canvas->format, 255, 255, 255, 0));
        const SDL_Color white{255, 255, 255, 255};
        int y = 0;
        for (auto& l : lines) {
            int x = 0;
            switch (style.alignment) {
                case TextAlignment::UpperCenter:
                case TextAlignment::MiddleCenter:
                case TextAlignment::LowerCenter:
                    x = (width - static_cast<int>(l.width)) / 2;
                    break;
                case TextAlignment::UpperRight:
                case TextAlignment::MiddleRight:
                case TextAlignment::LowerRight:
                    x = width - static_cast<int>(l.width);
                    break;
                default:
                    break;
            }
            for (auto& p : l.pieces) {
                sdl::SurfacePtr glyphs(
                    TTF_RenderUTF8_Blended(Font(p.bold, size), p.text.c_str(), white));
                if (glyphs) {
                    SDL_SetSurfaceBlendMode(glyphs.get(), SDL_BLENDMODE_BLEND);
                    SDL_Rect at{x, y, glyphs->w, glyphs->h};
                    SDL_BlitSurface(glyphs.get(), nullptr, canvas.get(), &at);
                }
                x += p.width;
            }
            y += lineSkip;
        }
        block.texture.reset(SDL_CreateTextureFromSurface(renderer, canvas.get()));
        if (!block.texture)
            throw std::runtime_error(std::string("cannot make a text texture: ") + SDL_GetError());
        SDL_SetTextureBlendMode(block.texture.get(), SDL_BLENDMODE_BLEND);
        block.width = width;
        block.height = height;
    }
    TextBlock out{block.texture.get(), block.width, block.height};
    blocks_.emplace(std::move(key), std::move(block));
    return out;
}

void TextRenderer::Sweep() {
    for (auto it = blocks_.begin(); it != blocks_.end();) {
        if (!it->second.used) {
            it = blocks_.erase(it);
        } else {
            it->second.used = false;
            ++it;
        }
    }
}

}  // namespace engine
