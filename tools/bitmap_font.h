// A small built-in bitmap font for labels in generated pictures: fixed-width glyphs of
// 5 by 9 dots (7 above the baseline, 2 for descenders), drawn at a whole-number scale.
// It holds the digits, the lower-case letters, space and ". - :"; any other character
// is drawn as "?".
#pragma once

#include "rgb_image.h"

#include <string_view>

namespace bitmap_font {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 9;
constexpr int kBaseline = 7; // rows above the baseline
constexpr int kAdvance = kGlyphWidth + 1;

// Whether the font has its own glyph for `c`.
bool hasGlyph(char c);

// The pixels `text` covers at `scale`: no spacing after the last glyph.
int textWidth(std::string_view text, int scale);
constexpr int textHeight(int scale) {
    return kGlyphHeight * scale;
}

// Draws `text` with its top left corner at (x, y); what falls outside the image is left
// out.
void drawText(RgbImage& image, int x, int y, std::string_view text, Rgb colour, int scale);

} // namespace bitmap_font
