// pcx_files.cpp: writes test PCX files byte by byte, so that a test can
// spoil exactly the part it means to.

#include "pcx_files.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>

// Rows whose y is a multiple of 8 are all 0; elsewhere the value is (x / 3) * 37 + y * 11 cut to a
// byte, so each value repeats over three columns. For example, x = 6 and y = 1 give 2 * 37 + 11 =
// 85.
unsigned char test_pixel(int x, int y)
{
    return static_cast<unsigned char>(y % 8 == 0 ? 0 : (x / 3) * 37 + y * 11);
}

std::vector<unsigned char> test_palette()
{
    std::vector<unsigned char> pal(768);
    for (int i = 0; i < 768; i++) {
        // Byte i is (i * 7 + i / 3) mod 256; for example, i = 3 gives 21 + 1 = 22.
        pal[i] = static_cast<unsigned char>(i * 7 + i / 3);
    }
    return pal;
}

// Writes value little-endian into bytes at and at + 1, which must already exist in s.
static void put16(std::string *s, size_t at, int value)
{
    (*s)[at] = static_cast<char>(value & 0xFF);
    (*s)[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

static int line_bytes(const PcxPlan &plan)
{
    // Any negative bytes_per_line means the width rounded up to even, so 63 gives 64 and 64 stays
    // 64.
    return plan.bytes_per_line >= 0 ? plan.bytes_per_line : plan.width + plan.width % 2;
}

std::string pcx_header(const PcxPlan &plan)
{
    std::string h(128, '\0');
    h[0] = 10;
    h[1] = 5;
    h[2] = static_cast<char>(plan.encoding);
    h[3] = static_cast<char>(plan.bits);
    put16(&h, 4, 0);
    put16(&h, 6, 0);
    // The image spans 0 to width - 1 and 0 to height - 1, so a 64-wide plan stores 63.
    put16(&h, 8, plan.width - 1);
    put16(&h, 10, plan.height - 1);
    h[65] = static_cast<char>(plan.planes);
    put16(&h, 66, line_bytes(plan));
    put16(&h, 68, 1);
    return h;
}

// Runs of up to 63 equal bytes; a single byte below 192 stands alone.
static void encode(const std::vector<unsigned char> &bytes, std::string *out)
{
    for (size_t x = 0; x < bytes.size();) {
        size_t n = 1;
        // The count is capped at 63 because 0xC0 | 63 = 0xFF is the largest count byte.
        while (x + n < bytes.size() && bytes[x + n] == bytes[x] && n < 63) {
            n++;
        }
        // A lone byte of 192 or more gets a count of 1, so that it is not read as a count. For
        // example, 5 5 5 200 becomes C3 05 C1 C8.
        if (n > 1 || bytes[x] >= 0xC0) {
            *out += static_cast<char>(0xC0 | n);
        }
        *out += static_cast<char>(bytes[x]);
        x += n;
    }
}

std::string pcx_data(const PcxPlan &plan)
{
    const int bpl = line_bytes(plan);
    std::string out;
    std::vector<unsigned char> rows;
    for (int y = 0; y < plan.height; y++) {
        for (int x = 0; x < bpl; x++) {
            // Columns from width up to bpl are padding and are always 0.
            if (x >= plan.width) {
                rows.push_back(0);
            } else if (plan.pixels.empty()) {
                rows.push_back(test_pixel(x, y));
            } else {
                // Indexed as y * width + x, so pixels needs width * height bytes.
                rows.push_back(plan.pixels[static_cast<size_t>(y) * plan.width + x]);
            }
        }
        if (plan.encoding == 0) {
            out.append(rows.begin(), rows.end());
            rows.clear();
        } else if (!plan.runs_across_rows) {
            encode(rows, &out);
            rows.clear();
        }
    }
    // Encodes whatever is left; after a cleared last row it adds nothing.
    encode(rows, &out);
    return out;
}

std::string pcx_palette(const PcxPlan &plan)
{
    // A non-empty palette is copied as given, whatever its length.
    const std::vector<unsigned char> pal = plan.palette.empty() ? test_palette() : plan.palette;
    return std::string(1, '\x0c') + std::string(pal.begin(), pal.end());
}

std::string pcx_file(const PcxPlan &plan)
{
    return pcx_header(plan) + pcx_data(plan) + pcx_palette(plan);
}

std::string read_whole_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_whole_file(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> files_in(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *d = opendir(folder.c_str());
    // If opendir fails, the loop never runs and the result is empty.
    for (const dirent *e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    if (d != nullptr) {
        closedir(d);
    }
    // Sorting makes the order independent of readdir's order.
    std::sort(names.begin(), names.end());
    return names;
}
