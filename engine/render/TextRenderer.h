#pragma once

#include <SDL.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/assets/AssetSource.h"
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

struct TextStyle {
    int pixelSize = 32;
    TextAlignment alignment = TextAlignment::UpperLeft;
    TextWrap wrap = TextWrap::Words;
};

// A laid-out label: white glyphs on transparent pixels, to be tinted when drawn.
struct TextBlock {
    SDL_Texture* texture = nullptr;  // null for empty text
    int width = 0;
    int height = 0;
};

// Lays out UTF-8 labels with regular and bold runs in the two faces of one
// font, and keeps the result as textures for as long as labels keep asking
// for them.
class TextRenderer {
  public:
    // The two faces are font files among the packaged assets, read when
    // first needed.
    TextRenderer(std::shared_ptr<const AssetSource> assets, std::string regularFont,
                 std::string boldFont);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // `wrapWidth` is the rectangle's width in pixels, for word wrapping.
    // Throws std::runtime_error when a font cannot be opened.
    TextBlock Layout(SDL_Renderer* renderer, std::string_view markup, const TextStyle& style,
                     int wrapWidth);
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
    TTF_Font* Font(bool bold, int size);

    // A face's file, read once; the fonts of every size read from it.
    const std::vector<uint8_t>& FontFile(bool bold);

    std::shared_ptr<const AssetSource> assets_;
    std::string regularFont_;
    std::string boldFont_;
    std::map<bool, std::vector<uint8_t>> fontFiles_;
    std::map<std::pair<bool, int>, sdl::FontPtr> fonts_;
    std::unordered_map<std::string, Block> blocks_;
};

}  // namespace engine
