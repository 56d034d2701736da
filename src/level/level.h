// level.h: levels, read from files or from the text of the built-in level
// compiled into the program, through one reader.  A level is TOML: its
// textures, vertices, sectors of walls and start point.  The reader checks
// every rule before anything is built, and builds the world records in
// storage of the level's own, which keeps its addresses until free_level.
//
// Texture references in the walls point into a table of texture slots that
// the caller owns (LEVEL_MAX_TEXTURES entries, addresses stable for the
// run); the reader names the files, the caller loads them into the slots.

#ifndef PORTALWALK_LEVEL_H
#define PORTALWALK_LEVEL_H

#include <cstddef>
#include <cstdint>

#include "world.h"

// Limits of a level file.
constexpr int LEVEL_MAX_SECTORS = MAX_SECTORS;
constexpr int LEVEL_MAX_SECTOR_WALLS = 256;
constexpr int LEVEL_MAX_WALLS = 65536;     // in all sectors together
constexpr int LEVEL_MAX_VERTICES = 65536;
constexpr int LEVEL_MAX_TEXTURES = 32;
constexpr int LEVEL_MAX_NAME = 127;        // bytes in a texture's file name
constexpr int LEVEL_MAX_SOURCE = 4095;    // bytes of the name kept in Level::name
constexpr int LEVEL_MAX_KEY_PARTS = 16;    // in a key such as a.b.c, or a table header
constexpr int LEVEL_MAX_NESTING = 16;      // of lists and tables in one another

// Every coordinate, of the vertices and of the start, lies within
// -LEVEL_BOUND..+LEVEL_BOUND map units.  Two points of such a level lie at
// most 16384 * sqrt(2) = 23170 units apart, so the differences of two
// points, the wall lengths and the side and along values that the renderer
// and movement work with stay well inside the +-32767 of 16.16 numbers.
constexpr int LEVEL_BOUND = 8192;

// Floors and ceilings lie within -LEVEL_HEIGHT_BOUND..+LEVEL_HEIGHT_BOUND
// map units, so that a height less the eye's, or a ceiling less a floor,
// stays far inside 16.16 as well.
constexpr int LEVEL_HEIGHT_BOUND = 1024;

// Light falls to half LEVEL_MIN_FADE to LEVEL_MAX_FADE map units from the
// eye, where a level says so.
constexpr double LEVEL_MIN_FADE = 0.5;
constexpr int LEVEL_MAX_FADE = 4096;

struct Level {
    Sector *sectors;           // sector_count records
    int32_t sector_count;
    Wall *walls;               // every sector's walls, one sector after another
    int32_t wall_count;

    // The textures in the order the file names them, which is the order
    // they are loaded in.
    int32_t texture_count;
    char texture_files[LEVEL_MAX_TEXTURES][LEVEL_MAX_NAME + 1];  // as written in the file
    int32_t palette_texture;   // the texture whose palette is in force

    int32_t ceiling_color;     // the sectors' where they name none
    int32_t floor_color;

    // Light falls to half at `fade` map units from the eye; 0: it does not
    // fall.
    fixed fade;
    // 1 when every sector has floor 0, ceiling 1, full light and the
    // level's colours, and nothing fades: the plain world, drawn as it
    // always was.
    int32_t plain;

    Sector *start_sector;
    fixed start_x;
    fixed start_y;
    int32_t start_angle;       // heading in angle steps

    // Where the level came from: the name it was read under (a file's path
    // as given, cut to LEVEL_MAX_SOURCE bytes), 1 for the level built into
    // the program, and the 64-bit FNV-1a checksum of the bytes read.  Two
    // levels of the same bytes are the same level whatever their names: the
    // built-in level's checksum is that of levels/six-rooms.toml.
    char name[LEVEL_MAX_SOURCE + 1];
    int32_t built_in;
    uint64_t checksum;
};

// The text of levels/six-rooms.toml, compiled into the program (the build
// makes the source that defines them from the file): the built-in level.
extern const unsigned char BUILTIN_LEVEL_TEXT[];
extern const size_t BUILTIN_LEVEL_SIZE;

// The name the built-in level is read under, for its messages.
extern const char BUILTIN_LEVEL_NAME[];

// Reads the level file at `path`.  Wall textures point at slots[i] for the
// level's texture i.  On success fills *level and returns true.  Otherwise
// returns false, with nothing allocated, and leaves in `error` one line
// (no newline): the file, the line, the sector or wall, and the rule, with
// the control characters of the path and of the names escaped.
bool load_level(const char *path, BITMAP **slots, Level *level, char *error, size_t error_size);

// The same for the `size` bytes of `text`, which need not end in a zero;
// `name` stands for the file in the level's name and in the message.
bool load_level_text(const char *name, const char *text, size_t size, BITMAP **slots, Level *level, char *error,
                     size_t error_size);

// The built-in level, from BUILTIN_LEVEL_TEXT, marked as built in.
bool load_builtin_level(BITMAP **slots, Level *level, char *error, size_t error_size);

// 64-bit FNV-1a of `size` bytes.
uint64_t level_checksum(const void *bytes, size_t size);

// Releases what load_level made; a level never loaded or already freed is
// left as it is.
void free_level(Level *level);

#endif
