#pragma once

#include <SDL.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/assets/AssetSource.h"
#include "engine/core/Result.h"
#include "engine/render/SdlHandles.h"

namespace engine {

// Where a label's text sits in its rectangle.
enum class TextAlignment {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};

enum class TextWrap { None, Words };

// What a label does when its laid-out text is larger than its rectangle:
// spills over the edges, or is drawn smaller until it fits (down to a
// third of its size, below which it would not be read).
enum class TextFit { Overflow, Shrink };

struct TextStyle {
    int pixelSize = 32;
    TextAlignment alignment = TextAlignment::UpperLeft;
    TextWrap wrap = TextWrap::Words;
    TextFit fit = TextFit::Overflow;
};

// A laid-out label: white glyphs on transparent pixels, to be tinted when drawn.
struct TextBlock {
    SDL_Texture* texture = nullptr;  // null for empty text
    int width = 0;
    int height = 0;
};

// Lays out UTF-8 labels with regular and bold runs in the two faces of one
// font, and keeps the result as textures for as long as labels keep asking
// for them. Characters the main font lacks (other scripts, emoji) are drawn
// in the first fallback font that has them. Lines break where the Unicode
// line-breaking rules allow, a word too wide for its line where it must;
// right-to-left runs read right to left.
class TextRenderer {
  public:
    // Starts the font library; Unsupported, with its reason, when it cannot.
    // The fonts are files among the packaged assets, each read when first
    // needed.
    static Result<std::unique_ptr<TextRenderer>> Create(
        std::shared_ptr<const AssetSource> assets, std::string regularFont, std::string boldFont,
        std::vector<std::string> fallbackFonts = {});
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // `wrapWidth` is the rectangle's width in pixels, for word wrapping.
    // Fails when a font cannot be read (the asset's error) or opened at the
    // size (BadData), when the text is larger than a texture may be
    // (TooLarge), or when its surface or texture cannot be made (Unsupported).
    Result<TextBlock> Layout(SDL_Renderer* renderer, std::string_view markup,
                             const TextStyle& style, int wrapWidth);
    // Drops blocks not asked for since the previous sweep.
    void Sweep();
    // Drops every texture (the renderer that made them is going away).
    void Clear() { blocks_.clear(); }

  private:
    struct Block {
        sdl::TexturePtr texture;
        int width = 0;
        int height = 0;
        bool used = true;
    };
    // A run of a line drawn in one font and style.
    struct Piece {
        std::string text;
        int font = 0;  // index into fontFiles_
        bool bold = false;
        int width = 0;
    };
    struct Line {
        std::vector<Piece> pieces;
        int64_t width = 0;
    };
    static constexpr int kRegular = 0;
    static constexpr int kBold = 1;
    static constexpr int kFirstFallback = 2;

    // The font library has been started.
    TextRenderer(std::shared_ptr<const AssetSource> assets, std::vector<std::string> fontFiles);

    Result<TTF_Font*> Font(int index, bool bold, int size);
    // A font of the file at `index`, by the file's path, or from its bytes
    // inside an archive; a null font when the library cannot open it.
    Result<TTF_Font*> OpenFont(int index, int size);
    // A font's file, read once; its fonts of every size are read from it.
    Result<const std::vector<uint8_t>*> FontFile(int index);
    // The font that draws the character: the main face when it has it.
    Result<int> FontFor(char32_t code, bool bold, int size);
    // Groups characters into runs of one font and style, measured.
    Result<void> AppendPieces(const std::u32string& codes, const std::vector<bool>& bold, int size,
                              std::vector<Piece>& out);

    std::shared_ptr<const AssetSource> assets_;
    std::vector<std::string> fontFiles_;             // regular, bold, then the fallbacks
    std::map<int, std::vector<uint8_t>> fontBytes_;  // by index into fontFiles_
    std::map<std::tuple<int, bool, int>, sdl::FontPtr> fonts_;
    std::map<std::pair<char32_t, bool>, int> fontOfCharacter_;
    std::unordered_map<std::string, Block> blocks_;
};

}  // namespace engine
