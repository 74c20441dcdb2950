// fxplot IN OUT.png: a picture of an audio file's waveform, one lane per channel under its
// name, over a time axis in seconds (see waveform_picture.h).
#include "audio_files.h"
#include "pending_output.h"
#include "waveform_picture.h"

#include <png.h>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {

// libpng reports errors by longjmp, so nothing with a destructor is created after setjmp.
bool encodePng(RgbImage& image, std::FILE* file) {
    // The row pointers go into a vector built before setjmp. libpng writes the image from them,
    // and the image's pixels must stay alive until png_write_png returns.
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y)
        rows[static_cast<std::size_t>(y)] = image.row(y);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // setjmp returns nonzero when libpng jumps back on an error. Both structures are then freed,
    // and false tells the caller that the file is incomplete.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()),
                 static_cast<png_uint_32>(image.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows.data());
    // Writes the header, every row and the end of the PNG in one call, as 8-bit RGB with no
    // transforms.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

void writePng(RgbImage& image, const std::string& path) {
    // The PNG is written to a temporary file in the same folder. It appears at `path` only through
    // commit(). If anything throws first, the destructor removes the temporary.
    PendingOutput pending(path);
    // The FILE takes over the descriptor, so fclose closes it and PendingOutput no longer does.
    std::FILE* file = fdopen(pending.releaseDescriptor(), "wb");
    if (!file) throw std::runtime_error("cannot write '" + path + "'");
    const bool encoded = encodePng(image, file);
    // fclose runs even when encoding failed, so the file is always closed. A failed final flush
    // also counts as a failed write.
    if (std::fclose(file) != 0 || !encoded) throw std::runtime_error("cannot write '" + path + "'");
    pending.commit();
}

} // namespace

int main(int argc, char** argv) {
    // Anything but exactly IN and OUT prints the usage and ends with status 2.
    if (argc != 3) {
        std::fprintf(stderr, "usage: fxplot IN OUT.png\n"
                             "  draws the waveform of the audio file IN, one lane per channel,\n"
                             "  over a time axis in seconds\n");
        return 2;
    }
    try {
        SoundFileReader input(argv[1]);
        const std::vector<float> samples = input.readAll();
        // The lambda turns draw's invalid_argument into a runtime_error that names the input file.
        // The outer handler then prints it like any other failure, with status 1.
        RgbImage image = [&] {
            try {
                return waveform_picture::draw(samples, input.channels(), input.sampleRate());
            } catch (const std::invalid_argument& nothingToDraw) {
                throw std::runtime_error(std::string(argv[1]) + ": " + nothingToDraw.what());
            }
        }();
        writePng(image, argv[2]);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fxplot: %s\n", error.what());
        return 1;
    }
}
