// picture.h: writing an 8-bit picture with a palette of 256 colours as a
// PNG file, colour type "palette", so that every pixel keeps its entry.

#ifndef PORTALWALK_PICTURE_H
#define PORTALWALK_PICTURE_H

#include <cstddef>
#include <cstdio>

// Writes `height` rows of `width` palette entries, the first row at
// `pixels` and each next one `pitch` bytes on, with `palette` (256 times
// r, g, b, 8 bits each) into `file`, open for writing.  False, with
// `error` saying why, when libpng or the file fails; the file is left open
// either way.
bool write_palette_png(FILE *file, const unsigned char *pixels, int width, int height, long pitch,
                       const unsigned char *palette, char *error, size_t error_size);

#endif
