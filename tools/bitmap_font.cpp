/*
 * Draws text into an RgbImage from glyphs kept as character-art sheets, each pairing a run of
 * characters with kGlyphHeight rows of dots. find looks a character up across the sheets and
 * returns its sheet and position. drawGlyph cuts that glyph's kGlyphWidth columns out of every row
 * and fills a scale-by-scale square for each '#'. drawText walks the text, draws characters no
 * sheet holds with the '?' glyph, and steps kAdvance * scale pixels per character, the same step
 * textWidth counts.
 */
#include "bitmap_font.h"

#include <array>

namespace bitmap_font {
namespace {

// Glyphs side by side, kAdvance columns apart, '#' for a dot: the font can be read and
// edited as it looks.
struct GlyphSheet {
    // Glyph i of this string starts at column i * kAdvance of every row.
    std::string_view characters;
    std::array<std::string_view, kGlyphHeight> rows;
};

// clang-format off
constexpr GlyphSheet kSheets[] = {
    {"0123456789", {
        ".###. ..#.. .###. ##### ...#. ##### ..##. ##### .###. .###.",
        "#...# .##.. #...# ...#. ..##. #.... .#... ....# #...# #...#",
        "#..## ..#.. ....# ..#.. .#.#. ####. #.... ...#. #...# #...#",
        "#.#.# ..#.. ...#. ...#. #..#. ....# ####. ..#.. .###. .####",
        "##..# ..#.. ..#.. ....# ##### ....# #...# .#... #...# ....#",
        "#...# ..#.. .#... #...# ...#. #...# #...# .#... #...# ...#.",
        ".###. .###. ##### .###. ...#. .###. .###. .#... .###. .##..",
        "..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
        "..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    }},
    {"abcdefghij", {
        "..... #.... ..... ....# ..... ..##. ..... #.... ..#.. ...#.",
        "..... #.... ..... ....# ..... .#... ..... #.... ..... .....",
        ".###. ####. .###. .#### .###. ###.. .#### ####. .##.. ..##.",
        "....# #...# #.... #...# #...# .#... #...# #...# ..#.. ...#.",
        ".#### #...# #.... #...# ##### .#... #...# #...# ..#.. ...#.",
        "#...# #...# #...# #...# #.... .#... #...# #...# ..#.. ...#.",
        ".#### ####. .###. .#### .###. .#... .#### #...# .###. ...#.",
        "..... ..... ..... ..... ..... ..... ....# ..... ..... #..#.",
        "..... ..... ..... ..... ..... ..... .###. ..... ..... .##..",
    }},
    {"klmnopqrst", {
        "#.... .##.. ..... ..... ..... ..... ..... ..... ..... .#...",
        "#.... ..#.. ..... ..... ..... ..... ..... ..... ..... .#...",
        "#..#. ..#.. ##.#. ####. .###. ####. .#### #.##. .#### ###..",
        "#.#.. ..#.. #.#.# #...# #...# #...# #...# ##..# #.... .#...",
        "##... ..#.. #.#.# #...# #...# #...# #...# #.... .###. .#...",
        "#.#.. ..#.. #.#.# #...# #...# #...# #...# #.... ....# .#..#",
        "#..#. .###. #.#.# #...# .###. ####. .#### #.... ####. ..##.",
        "..... ..... ..... ..... ..... #.... ....# ..... ..... .....",
        "..... ..... ..... ..... ..... #.... ....# ..... ..... .....",
    }},
    {"uvwxyz .-:?", {
        "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .###.",
        "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... #...#",
        "#...# #...# #...# #...# #...# ##### ..... ..... ..... .##.. ....#",
        "#...# #...# #...# .#.#. #...# ...#. ..... ..... ..... .##.. ...#.",
        "#...# #...# #.#.# ..#.. #...# ..#.. ..... ..... .###. ..... ..#..",
        "#..## .#.#. #.#.# .#.#. #...# .#... ..... .##.. ..... .##.. .....",
        ".##.# ..#.. .#.#. #...# .#### ##### ..... .##.. ..... .##.. ..#..",
        "..... ..... ..... ..... ....# ..... ..... ..... ..... ..... .....",
        "..... ..... ..... ..... .###. ..... ..... ..... ..... ..... .....",
    }},
};
// clang-format on

constexpr bool sheetsAreWellFormed() {
    // A row of n glyphs holds n glyphs of kGlyphWidth dots and n - 1 separating spaces, n *
    // kAdvance - 1 columns: the ten digits give 10 * 6 - 1 = 59, the eleven-glyph sheet 65.
    for (const GlyphSheet& sheet : kSheets)
        for (std::string_view row : sheet.rows)
            if (row.size() != sheet.characters.size() * kAdvance - 1) return false;
    return true;
}
// Checked at compile time, so that drawGlyph's substr always gets all kGlyphWidth columns of a
// glyph.
static_assert(sheetsAreWellFormed(), "every row of a sheet spans its glyphs exactly");

// A null sheet means the character has no glyph.
struct GlyphPlace {
    const GlyphSheet* sheet = nullptr;
    std::size_t index = 0;
};

// The first sheet holding c wins; when none holds it, the result has a null sheet.
GlyphPlace find(char c) {
    for (const GlyphSheet& sheet : kSheets) {
        const std::size_t index = sheet.characters.find(c);
        if (index != std::string_view::npos) return {&sheet, index};
    }
    return {};
}

// The glyph needs a non-null sheet; (x, y) is its top left corner, and each dot becomes a square
// of scale pixels.
void drawGlyph(RgbImage& image, int x, int y, GlyphPlace glyph, Rgb colour, int scale) {
    for (int row = 0; row < kGlyphHeight; ++row) {
        const std::string_view dots = glyph.sheet->rows[static_cast<std::size_t>(row)].substr(
            glyph.index * kAdvance, kGlyphWidth);
        for (int column = 0; column < kGlyphWidth; ++column)
            if (dots[static_cast<std::size_t>(column)] == '#')
                image.fill(x + column * scale, y + row * scale, scale, scale, colour);
    }
}

} // namespace

bool hasGlyph(char c) {
    return find(c).sheet != nullptr;
}

int textWidth(std::string_view text, int scale) {
    if (text.empty()) return 0;
    // Every glyph but the last adds its trailing space: "ab" at scale 2 covers (2 * 6 - 1) * 2 =
    // 22 pixels.
    return (static_cast<int>(text.size()) * kAdvance - 1) * scale;
}

void drawText(RgbImage& image, int x, int y, std::string_view text, Rgb colour, int scale) {
    // Looked up once, on the first call; space is in a sheet, so it is drawn as a blank glyph
    // rather than as '?'.
    static const GlyphPlace unknown = find('?');
    for (char c : text) {
        const GlyphPlace glyph = find(c);
        drawGlyph(image, x, y, glyph.sheet ? glyph : unknown, colour, scale);
        // The step is the same for a fallback glyph, so the drawn text always spans textWidth.
        x += kAdvance * scale;
    }
}

} // namespace bitmap_font
