// bounds.h: a look at a level file's text before the TOML library parses
// it.  toml++ is not safe on every text that fits in a level file: it
// follows a dotted key or a table header part by part down the stack, so
// that a key of some 35,000 parts overflows it, and it builds the whole
// tree before the reader can count anything, so that 16 MiB of nested
// empty lists takes a gigabyte.  One pass over the bytes, which knows
// TOML's strings and comments and nothing else, refuses such a text
// before it is parsed: keys of too many parts, nesting too deep, and more
// items or keys than any level within the limits of level.h can hold.

#ifndef PORTALWALK_BOUNDS_H
#define PORTALWALK_BOUNDS_H

#include <cstddef>
#include <string>

#include "level.h"

// The pass counts, outside strings and comments, every '[', '{', ',', '='
// and '.'.  Each node that toml++ makes for a text comes from one of them:
// a value is the first entry of a list ('['), a later one (','), or the
// value of a key ('='); a table is an inline one ('{'), a header ('['), or
// stands for a part of a dotted key or header ('.').  So the count bounds
// the tree the library builds, whatever the text.
//
// A level within the limits counts at most, whichever way TOML lets it be
// written (trailing commas, dotted keys, headers or inline tables):
//   a wall     [1, 2, "t", 3,],   1 '[' and 5 ','                     6
//   a vertex   [1.5, 2.5,],       1 '[', 3 ',' and 2 '.'              6
//   a sector   {walls = [ ], floor_height = 0.5, ceiling_height = 1.5,
//              light = 1, floor = 1, ceiling = 1},
//                '{', 6 '=', '[', 5 ',' between the keys and 1 after,
//                and 2 '.'; as a [[sector]] section, fewer (2 '[',
//                6 '=', '[', 2 '.')                                   16
//   a texture  name = "f",  or  textures.name = "f"                   2
// and once: textures = {, vertices = [, sector = [ (2 each), palette,
// ceiling and floor (1 each), fade = 1.5 (2), and start = {sector = 1,
// x = 1.5, y = 1.5, heading = 1.5,} (13): 24 in all.
constexpr long LEVEL_MAX_ITEMS = 6L * LEVEL_MAX_WALLS + 6L * LEVEL_MAX_VERTICES + 16L * LEVEL_MAX_SECTORS +
                                 2L * LEVEL_MAX_TEXTURES + 24;

// Tables are the largest nodes, and a key of 16 parts or a header makes up
// to 16 of them, so keys have a bound of their own, far below the items':
// the pass counts every '=' and every header (a '[' that begins a line
// outside any list).  A level has at most a [[sector]] header and six
// keys for each sector (walls, floor_height, ceiling_height, light, floor,
// ceiling), a key for each texture, the eight keys of the file (textures,
// palette, ceiling, floor, fade, vertices, sector, start), the four of the
// start, and the headers [textures] and [start].
constexpr long LEVEL_MAX_KEYS = 7L * LEVEL_MAX_SECTORS + LEVEL_MAX_TEXTURES + 14;

// Looks at the `size` bytes of `text`.  Returns true when they keep within
// the bounds; otherwise false, with the line of the first fault in *line
// and the rule it breaks in *rule.
bool within_bounds(const char *text, size_t size, unsigned *line, std::string *rule);

#endif
