// picture.cpp: the PNG writer, on libpng.

#include "picture.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace {

// Where libpng's own account of a failure goes.
struct Failure {
    // The caller's error buffer and its length, where on_png_error writes.
    char *text;
    size_t size;
};

// libpng's error handler must not return, so it copies the message into the caller's buffer and
// jumps back to the setjmp in write_palette_png, which then returns false.
void on_png_error(png_structp png, png_const_charp message)
{
    Failure *f = static_cast<Failure *>(png_get_error_ptr(png));
    std::snprintf(f->text, f->size, "%s", message);
    png_longjmp(png, 1);
}

// Warnings are dropped; they leave the write going and the error text untouched.
void on_png_warning(png_structp, png_const_charp)
{
}

}  // namespace

bool write_palette_png(FILE *file, const unsigned char *pixels, int width, int height, long pitch,
                       const unsigned char *palette, char *error, size_t error_size)
{
    Failure failure = {error, error_size};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        std::snprintf(error, error_size, "out of memory");
        return false;
    }
    // Any libpng error from here on lands here, its text already in `error`.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // All 256 entries are written, three bytes each from `palette`, which must hold 768.
    png_color colours[256];
    for (int i = 0; i < 256; i++) {
        colours[i].red = palette[3 * i];
        colours[i].green = palette[3 * i + 1];
        colours[i].blue = palette[3 * i + 2];
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) {
        png_write_row(png, pixels + y * pitch);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // A write failure libpng did not report shows up in the flush or the stream's error flag.
    if (std::fflush(file) != 0 || std::ferror(file) != 0) {
        std::snprintf(error, error_size, "%s", std::strerror(errno));
        return false;
    }
    return true;
}
