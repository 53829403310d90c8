/*
 * Turns a label's markup into one texture of white glyphs and keeps it for later calls that ask
 * for the same text, size, alignment and wrapping. Layout splits the markup into paragraphs,
 * breaks these into lines, puts each line in display order, groups it into pieces of one font and
 * weight, and draws the pieces on a surface. Measuring and drawing take their fonts from the same
 * cache, so lines are broken by the fonts that draw them. Opened fonts stay until the renderer
 * goes, while textures go with Sweep or Clear.
 */
#include "engine/render/TextRenderer.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/TextLayout.h"
#include "engine/render/TextMarkup.h"

namespace engine {

namespace {

// The largest side of a texture that renderers commonly take. A label past
// it is refused before its pixels are made: a font size or a text of a
// downloaded scene could otherwise ask for gigabytes.
constexpr int64_t kMaxTextSide = 16384;

// The label's characters with their style, one list per paragraph.
std::vector<std::vector<StyledChar>> Paragraphs(std::string_view markup) {
    // Starts with one empty paragraph and adds one per newline, so two newlines in a row leave an
    // empty paragraph between them, and empty markup gives one empty list rather than none.
    std::vector<std::vector<StyledChar>> paragraphs(1);
    for (const TextRun& run : ParseTextMarkup(markup)) {
        for (char32_t c : DecodeUtf8(run.text)) {
            if (c == U'\n') {
                paragraphs.emplace_back();
                continue;
            }
            paragraphs.back().push_back({c, run.bold});
        }
    }
    return paragraphs;
}

}  // namespace

Result<std::unique_ptr<TextRenderer>> TextRenderer::Create(
    std::shared_ptr<const AssetSource> assets, std::string regularFont, std::string boldFont,
    std::vector<std::string> fallbackFonts) {
    // The font library counts its starts: a success here is paired with the one TTF_Quit in the
    // destructor, and a failure returns before there is an object to quit it.
    if (TTF_Init() != 0) {
        return Error{ErrorKind::Unsupported,
                     std::string("cannot start the font library: ") + TTF_GetError()};
    }
    // The order must match kRegular, kBold and kFirstFallback: regular at 0, bold at 1, fallbacks
    // from 2 on.
    std::vector<std::string> fontFiles{std::move(regularFont), std::move(boldFont)};
    for (auto& f : fallbackFonts)
        fontFiles.push_back(std::move(f));
    // From here the object quits the library when it goes.
    return std::unique_ptr<TextRenderer>(new TextRenderer(std::move(assets), std::move(fontFiles)));
}

TextRenderer::TextRenderer(std::shared_ptr<const AssetSource> assets,
                           std::vector<std::string> fontFiles)
    : assets_(std::move(assets)), fontFiles_(std::move(fontFiles)) {}

// Fonts must be released before TTF_Quit; left to the members' own destruction, they would go
// after it.
TextRenderer::~TextRenderer() {
    blocks_.clear();
    fonts_.clear();
    TTF_Quit();
}

Result<const std::vector<uint8_t>*> TextRenderer::FontFile(int index) {
    if (auto it = fontBytes_.find(index); it != fontBytes_.end())
        return &it->second;
    const std::string& name = fontFiles_[static_cast<size_t>(index)];
    if (!assets_) {
        return Error{ErrorKind::NotFound,
                     "cannot open the font " + name + ": there are no packaged assets"};
    }
    Result<std::vector<uint8_t>> bytes = assets_->Read(name);
    if (!bytes)
        return bytes.error().Within("cannot open the font");
    // Map entries do not move when others are added, so the pointer stays good. Fonts opened from
    // memory go on reading these bytes, so an entry must outlive them. A failed read is not kept,
    // and the next call tries again.
    return &fontBytes_.emplace(index, std::move(bytes).value()).first->second;
}

Result<TTF_Font*> TextRenderer::OpenFont(int index, int size) {
    // A font file on the disk is opened by its path: the font library reads
    // only the tables and glyphs it draws, where reading the whole file
    // first (some megabytes for Korean) held up the first text drawn.
    const std::string& name = fontFiles_[static_cast<size_t>(index)];
    if (const std::string path = assets_ ? assets_->FilePath(name) : std::string(); !path.empty()) {
        return TTF_OpenFont(path.c_str(), size);
    }
    const Result<const std::vector<uint8_t>*> file = FontFile(index);
    if (!file)
        return file.error();
    // The stream reads the bytes in place. The 1 below hands it to the font library, which closes
    // it with the font, or at once if opening fails.
    SDL_RWops* in = SDL_RWFromConstMem((*file)->data(), static_cast<int>((*file)->size()));
    return in ? TTF_OpenFontRW(in, 1, size) : nullptr;
}

// Weight is part of the key because the bold style is set on the font object itself: a fallback
// needs separate objects for its regular and bold text. The pointer returned is borrowed from
// fonts_.
Result<TTF_Font*> TextRenderer::Font(int index, bool bold, int size) {
    auto key = std::make_tuple(index, bold, size);
    auto it = fonts_.find(key);
    if (it != fonts_.end())
        return it->second.get();
    const Result<TTF_Font*> opened = OpenFont(index, size);
    if (!opened)
        return opened.error();
    sdl::FontPtr font(*opened);
    if (!font) {
        // There is an asset source here: without one, OpenFont has already returned its NotFound
        // error.
        return Error{ErrorKind::BadData,
                     "cannot open the font " +
                         assets_->Locate(fontFiles_[static_cast<size_t>(index)]) + " at " +
                         std::to_string(size) + " pixels: " + TTF_GetError()};
    }
    // The main font has a bold face of its own; another is made bold.
    if (bold && index >= kFirstFallback)
        TTF_SetFontStyle(font.get(), TTF_STYLE_BOLD);
    TTF_Font* raw = font.get();
    fonts_.emplace(key, std::move(font));
    return raw;
}

// ASCII goes straight to the main face without a lookup. Other choices are remembered by character
// and weight but not by size, so the choice made at one size serves all sizes.
Result<int> TextRenderer::FontFor(char32_t code, bool bold, int size) {
    const int main = bold ? kBold : kRegular;
    if (code < 0x80)
        return main;
    const auto key = std::make_pair(code, bold);
    if (auto it = fontOfCharacter_.find(key); it != fontOfCharacter_.end())
        return it->second;
    int chosen = main;
    const Result<TTF_Font*> mainFont = Font(main, bold, size);
    if (!mainFont)
        return mainFont.error();
    if (!TTF_GlyphIsProvided32(*mainFont, code)) {
        // Fallbacks are opened only as far as the search gets. A character found only in font 3
        // opens font 2 first; one found nowhere stays with the main face. A fallback that cannot
        // be opened fails the whole call.
        for (int i = kFirstFallback; i < static_cast<int>(fontFiles_.size()); ++i) {
            const Result<TTF_Font*> fallback = Font(i, bold, size);
            if (!fallback)
                return fallback.error();
            if (TTF_GlyphIsProvided32(*fallback, code)) {
                chosen = i;
                break;
            }
        }
    }
    fontOfCharacter_.emplace(key, chosen);
    return chosen;
}

// Both lists must be of equal length. Two regular letters, a character from fallback 2 and another
// letter make three pieces, with fonts 0, 2 and 0.
Result<void> TextRenderer::AppendPieces(const std::u32string& codes, const std::vector<bool>& bold,
                                        int size, std::vector<Piece>& out) {
    for (size_t i = 0; i < codes.size(); ++i) {
        const Result<int> font = FontFor(codes[i], bold[i], size);
        if (!font)
            return font.error();
        if (out.empty() || out.back().font != *font || out.back().bold != bold[i])
            out.push_back({{}, *font, bold[i], 0});
        AppendUtf8(out.back().text, codes[i]);
    }
    for (Piece& p : out) {
        // Zero width marks a piece not yet measured. It is measured as a whole string, once all
        // its characters are in, so that kerning counts. Callers pass an empty list, since a piece
        // measured earlier would keep its old width.
        if (p.width == 0 && !p.text.empty()) {
            const Result<TTF_Font*> font = Font(p.font, p.bold, size);
            if (!font)
                return font.error();
            int w = 0, h = 0;
            TTF_SizeUTF8(*font, p.text.c_str(), &w, &h);
            p.width = w;
        }
    }
    return Ok();
}

Result<TextBlock> TextRenderer::Layout(SDL_Renderer* renderer, std::string_view markup,
                                       const TextStyle& style, int wrapWidth) {
    const int size = std::max(1, style.pixelSize);
    std::string key;
    key.reserve(markup.size() + 32);
    key.append(markup);
    key += '\x1f';
    // "Hi" at 32 pixels, upper left, wrapped at 200 ends its key with 32/0/200. Without wrapping
    // the last part is a dash, so a change of the rectangle's width finds the same block.
    key += std::to_string(size) + '/' + std::to_string(static_cast<int>(style.alignment)) + '/' +
           (style.wrap == TextWrap::Words ? std::to_string(wrapWidth) : std::string("-"));
    if (auto it = blocks_.find(key); it != blocks_.end()) {
        it->second.used = true;
        return TextBlock{it->second.texture.get(), it->second.width, it->second.height};
    }

    // Measuring cannot stop the line breaking: its first failure is kept,
    // and the layout ends with it once the paragraph is broken.
    std::optional<Error> measureFailed;
    const MeasureText measure = [&](const std::vector<StyledChar>& chars, size_t first,
                                    size_t end) {
        if (measureFailed)
            return 0;
        std::u32string codes;
        std::vector<bool> bold;
        for (size_t i = first; i < end; ++i) {
            codes.push_back(chars[i].code);
            bold.push_back(chars[i].bold);
        }
        std::vector<Piece> pieces;
        if (Result<void> appended = AppendPieces(codes, bold, size, pieces); !appended) {
            measureFailed = appended.error();
            return 0;
        }
        int width = 0;
        for (const Piece& p : pieces)
            width += p.width;
        return width;
    };

    std::vector<Line> lines;
    for (const auto& paragraph : Paragraphs(markup)) {
        std::u32string codes;
        for (const auto& c : paragraph)
            codes.push_back(c.code);
        // Direction is decided once for the whole paragraph, so each line broken from it is
        // ordered the same way.
        const bool rightToLeft = ParagraphIsRightToLeft(codes);
        const int width = style.wrap == TextWrap::Words ? wrapWidth : 0;
        const std::vector<LineSpan> spans = BreakIntoLines(paragraph, width, measure);
        if (measureFailed)
            return *measureFailed;
        for (const LineSpan& span : spans) {
            const VisualLine visual =
                ToVisual(codes.substr(span.first, span.end - span.first), rightToLeft);
            std::vector<bool> bold;
            // The logical indices count from the line's start: index 2 in a line starting at 10
            // takes its weight from character 12 of the paragraph.
            for (size_t index : visual.logical)
                bold.push_back(paragraph[span.first + index].bold);
            Line line;
            if (Result<void> appended = AppendPieces(visual.text, bold, size, line.pieces);
                !appended)
                return appended.error();
            for (const Piece& p : line.pieces)
                line.width += p.width;
            lines.push_back(std::move(line));
        }
    }

    const Result<TTF_Font*> regular = Font(kRegular, false, size);
    if (!regular)
        return regular.error();
    const int64_t lineSkip = TTF_FontLineSkip(*regular);
    const int ascent = TTF_FontAscent(*regular);
    int64_t wide = 0;
    for (auto& l : lines)
        wide = std::max(wide, l.width);
    // Kept in 64 bits until the check below: 500 lines of 40 pixels come to 20000 and are refused,
    // and what passes fits an int.
    const int64_t high = lineSkip * static_cast<int64_t>(lines.size());
    if (wide > kMaxTextSide || high > kMaxTextSide) {
        return Error{ErrorKind::TooLarge, "a text of " + std::to_string(wide) + " x " +
                                              std::to_string(high) +
                                              " pixels is larger than a texture may be (" +
                                              std::to_string(kMaxTextSide) + " on a side)"};
    }
    const int width = static_cast<int>(wide);
    const int height = static_cast<int>(high);

    Block block;
    // Text without width, such as an empty label, gets no texture, but its empty block is still
    // cached.
    if (width > 0 && height > 0) {
        sdl::SurfacePtr canvas(
            SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
        if (!canvas) {
            return Error{ErrorKind::Unsupported,
                         std::string("cannot make a text surface: ") + SDL_GetError()};
        }
        // Transparent white, so that blended glyph edges keep their colour.
        SDL_FillRect(canvas.get(), nullptr, SDL_MapRGBA(canvas->format, 255, 255, 255, 0));
        const SDL_Color white{255, 255, 255, 255};
        int y = 0;
        for (auto& l : lines) {
            int x = 0;
            // Only the horizontal part of the alignment matters here: on a canvas 100 wide, a line
            // of 60 starts at 20 when centred and at 40 when right-aligned.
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
                // Every piece's font was opened when it was measured.
                const Result<TTF_Font*> font = Font(p.font, p.bold, size);
                if (!font)
                    return font.error();
                sdl::SurfacePtr glyphs(TTF_RenderUTF8_Blended(*font, p.text.c_str(), white));
                // A piece that could not be rendered is left out, but x still moves on by its
                // width, so the others keep their places.
                if (glyphs) {
                    SDL_SetSurfaceBlendMode(glyphs.get(), SDL_BLENDMODE_BLEND);
                    // Fonts of other scripts sit on the main font's baseline.
                    SDL_Rect at{x, y + ascent - TTF_FontAscent(*font), glyphs->w, glyphs->h};
                    SDL_BlitSurface(glyphs.get(), nullptr, canvas.get(), &at);
                }
                x += p.width;
            }
            y += lineSkip;
        }
        // The texture gets its own copy of the pixels, so the canvas can go at the end of this
        // scope.
        block.texture.reset(SDL_CreateTextureFromSurface(renderer, canvas.get()));
        if (!block.texture) {
            return Error{ErrorKind::Unsupported,
                         std::string("cannot make a text texture: ") + SDL_GetError()};
        }
        SDL_SetTextureBlendMode(block.texture.get(), SDL_BLENDMODE_BLEND);
        block.width = width;
        block.height = height;
    }
    // Filled before the block is moved into the cache. The cache owns the texture, so the pointer
    // holds only until Sweep or Clear drops it.
    TextBlock out{block.texture.get(), block.width, block.height};
    blocks_.emplace(std::move(key), std::move(block));
    return out;
}

// Blocks start out marked as used, so a new one survives its first sweep and goes at the second
// unless Layout asked for it in between.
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
