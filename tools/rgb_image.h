// A picture held in memory as 8-bit RGB rows, the layout PNG files take. Drawing outside
// the picture is ignored, so that callers can place shapes and text near its edges
// without working out what falls off.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

class RgbImage {
public:
    RgbImage(int width, int height, Rgb background)
        : imageWidth(std::max(0, width)), imageHeight(std::max(0, height)),
          pixels(static_cast<std::size_t>(imageWidth) * static_cast<std::size_t>(imageHeight) * 3) {
        fill(0, 0, imageWidth, imageHeight, background);
    }

    int width() const { return imageWidth; }
    int height() const { return imageHeight; }

    bool contains(int x, int y) const {
        return x >= 0 && y >= 0 && x < imageWidth && y < imageHeight;
    }

    void set(int x, int y, Rgb colour) {
        if (!contains(x, y)) return;
        std::uint8_t* p = &pixels[offset(x, y)];
        p[0] = colour.r;
        p[1] = colour.g;
        p[2] = colour.b;
    }

    Rgb at(int x, int y) const {
        const std::uint8_t* p = &pixels[offset(x, y)];
        return {p[0], p[1], p[2]};
    }

    // The rectangle from (x, y), `width` by `height` pixels, as far as it lies inside.
    void fill(int x, int y, int width, int height, Rgb colour) {
        const int right = std::min(imageWidth, x + std::max(0, width));
        const int bottom = std::min(imageHeight, y + std::max(0, height));
        for (int row = std::max(0, y); row < bottom; ++row)
            for (int column = std::max(0, x); column < right; ++column)
                set(column, row, colour);
    }

    std::uint8_t* row(int y) { return &pixels[offset(0, y)]; }

private:
    std::size_t offset(int x, int y) const {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(imageWidth) +
                static_cast<std::size_t>(x)) *
               3;
    }

    int imageWidth;
    int imageHeight;
    std::vector<std::uint8_t> pixels;
};
