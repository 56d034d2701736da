// level.cpp: reading a level file.  The text is first looked over for
// what toml++ cannot be trusted with (bounds.h); then toml++ parses it
// into a tree; the tree is checked against the format (keys, types,
// ranges) and the world's rules (closed counter-clockwise convex sectors,
// portal twins, the coordinate bound, the start point), and only then are
// the records built.  A broken rule is thrown as a Refusal from where it
// is found and caught in load_level, which turns it into the one-line
// message.

#include "level.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <malloc.h>
#include <sys/stat.h>

#include <toml++/toml.h>

#include "bounds.h"
#include "files.h"
#include "move.h"

namespace {

// A broken rule: the line it was found on (0 when there is none) and what
// is wrong, with the sector or wall it concerns.
struct Refusal {
    unsigned line;
    std::string text;
};

// One wall as written: vertex numbers, texture and neighbour (0-based;
// neighbour -1 for a solid wall), and the line it stands on.
struct WallPlan {
    int from;
    int to;
    int texture;
    int neighbour;
    unsigned line;
    int posts;  // of a solid wall: POST_START, POST_END (world.h)
};

struct SectorPlan {
    int first;  // index of its first wall in the list of all walls
    int count;
    unsigned line;
    fixed floor;
    fixed ceiling;
    int light;
    int floor_color;
    int ceiling_color;
    int floor_texture;    // texture number, -1 for none: the colour
    int ceiling_texture;
};

// How far the reader moved a vertex from where it was written, at most,
// in raw units of 1/65536, in x and in y: half a unit in a coordinate it
// rounded, none in one it kept exactly (a whole number, or a decimal that
// is a 16.16 number).
struct Rounding {
    double x;
    double y;
};

// Everything read from the file, checked, before any record is built.
struct Plan {
    std::vector<std::string> texture_names;
    std::vector<std::string> texture_files;
    int palette = 0;
    int ceiling = CEILING_COLOR;  // the built-in level's unless the file says
    int floor = FLOOR_COLOR;
    fixed fade = 0;  // none unless the file says
    std::vector<Vertex> vertices;
    std::vector<Rounding> rounding;  // of each vertex
    std::vector<WallPlan> walls;
    std::vector<SectorPlan> sectors;
    int start_sector = 0;
    fixed start_x = 0;
    fixed start_y = 0;
    int start_angle = 0;
    unsigned start_line = 0;
};

}  // namespace

static const long MAX_FILE_SIZE = 16L << 20;
static const double PI = 3.14159265358979323846;

[[noreturn]] static void refuse(unsigned line, std::string text)
{
    throw Refusal{line, std::move(text)};
}

[[noreturn]] static void refuse(const toml::node &node, std::string text)
{
    refuse(node.source().begin.line, std::move(text));
}

static std::string quoted(const std::string &s)
{
    return "\"" + s + "\"";
}

static std::string number(int n)
{
    return std::to_string(n);
}

static std::string sector_name(int s)
{
    return "sector " + number(s + 1);
}

static std::string wall_name(int s, int w)
{
    return "sector " + number(s + 1) + ", wall " + number(w + 1);
}

// Refuses every key of `table` that is not among `known`.
static void only_keys(const toml::table &table, std::initializer_list<const char *> known,
                      const std::string &where)
{
    for (auto &&entry : table) {
        bool ok = false;
        for (const char *k : known) {
            ok = ok || entry.first.str() == k;
        }
        if (!ok) {
            refuse(entry.first.source().begin.line, where + "unknown key " + quoted(std::string(entry.first.str())));
        }
    }
}

// The key's node, or a refusal naming it as missing from the table that
// starts on `line`.
static const toml::node &required(const toml::table &table, const char *key, unsigned line,
                                  const std::string &where)
{
    const toml::node *n = table.get(key);
    if (n == nullptr) {
        refuse(line, where + "missing key " + quoted(key));
    }
    return *n;
}

static int64_t integer_in(const toml::node &n, int64_t low, int64_t high, const std::string &what)
{
    if (!n.is_integer()) {
        refuse(n, what + " must be an integer from " + std::to_string(low) + " to " + std::to_string(high));
    }
    const int64_t v = n.as_integer()->get();
    if (v < low || v > high) {
        refuse(n, what + " is " + std::to_string(v) + "; it must be from " + std::to_string(low) + " to " +
                      std::to_string(high));
    }
    return v;
}

static double number_of(const toml::node &n, const std::string &what)
{
    if (n.is_integer()) {
        return static_cast<double>(n.as_integer()->get());
    }
    if (n.is_floating_point()) {
        return n.as_floating_point()->get();
    }
    refuse(n, what + " must be a number");
}

// A coordinate: a whole number is exact, a decimal is rounded to the
// nearest 1/65536 of a map unit.
static fixed coordinate(const toml::node &n, const std::string &what)
{
    const double v = number_of(n, what);
    if (!(v >= -LEVEL_BOUND && v <= LEVEL_BOUND)) {
        refuse(n, what + " lies beyond the bound: coordinates must be within -" + number(LEVEL_BOUND) + " and " +
                      number(LEVEL_BOUND) + " map units");
    }
    if (n.is_integer()) {
        return fx::itofix(static_cast<int>(v));
    }
    return fx::ftofix(v);
}

// How far `value`, read from the node, may lie from the number written
// there: half a unit of 1/65536 when it was rounded, else none.  A
// decimal times 65536 is exact in a double, so it is whole just when the
// decimal is a 16.16 number.
static double rounding_of(const toml::node &n, fixed value)
{
    if (n.is_integer()) {
        return 0.0;
    }
    return static_cast<double>(value) == n.as_floating_point()->get() * 65536.0 ? 0.0 : 0.5;
}

// A distance that falls short of `limit`, in map units, with the fewest
// decimals, three at least, that still print it apart from the limit: a
// start 19,642/65,536 units from a wall, where 19,645 are compared, is
// 0.2997 units from it, where three decimals would print 0.300 for both.
// Five decimals always do, as two 16.16 numbers lie at least 1/65536
// apart.
static std::string distance_text(fixed distance, fixed limit)
{
    char text[32];
    char bound[32];
    for (int decimals = 3; decimals < 5; decimals++) {
        std::snprintf(text, sizeof text, "%.*f", decimals, distance / 65536.0);
        std::snprintf(bound, sizeof bound, "%.*f", decimals, limit / 65536.0);
        if (std::strcmp(text, bound) != 0) {
            return text;
        }
    }
    std::snprintf(text, sizeof text, "%.5f", distance / 65536.0);
    return text;
}

// A floor or ceiling height: within -LEVEL_HEIGHT_BOUND..LEVEL_HEIGHT_BOUND,
// a whole number exact, a decimal rounded as a coordinate is.
static fixed height(const toml::node &n, const std::string &what)
{
    const double v = number_of(n, what);
    if (!(v >= -LEVEL_HEIGHT_BOUND && v <= LEVEL_HEIGHT_BOUND)) {
        refuse(n, what + " lies beyond the bound: heights must be within -" + number(LEVEL_HEIGHT_BOUND) + " and " +
                      number(LEVEL_HEIGHT_BOUND) + " map units");
    }
    if (n.is_integer()) {
        return fx::itofix(static_cast<int>(v));
    }
    return fx::ftofix(v);
}

static void read_textures(const toml::table &root, Plan *plan)
{
    const toml::node &node = required(root, "textures", 0, "");
    const toml::table *table = node.as_table();
    if (table == nullptr) {
        refuse(node, "\"textures\" must be a table of names and file names, e.g. { brick = \"brick.pcx\" }");
    }
    if (table->empty()) {
        refuse(node, "\"textures\" names no texture; a level needs at least one");
    }
    if (table->size() > LEVEL_MAX_TEXTURES) {
        refuse(node, "\"textures\" names " + number(static_cast<int>(table->size())) + " textures; at most " +
                         number(LEVEL_MAX_TEXTURES) + " are allowed");
    }
    // The library keeps a table's keys sorted; the textures are numbered
    // in the order the file names them.
    std::vector<std::pair<const toml::key *, const toml::node *>> entries;
    for (auto &&entry : *table) {
        entries.emplace_back(&entry.first, &entry.second);
    }
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        const toml::source_position &p = a.first->source().begin;
        const toml::source_position &q = b.first->source().begin;
        return p.line != q.line ? p.line < q.line : p.column < q.column;
    });
    for (const auto &entry : entries) {
        const std::string name(entry.first->str());
        const toml::node &file = *entry.second;
        const std::string what = "texture " + quoted(name) + ": ";
        if (!file.is_string()) {
            refuse(file, what + "the file name must be a string");
        }
        const std::string f = file.as_string()->get();
        if (f.empty() || f.size() > LEVEL_MAX_NAME || f.find('\0') != std::string::npos) {
            refuse(file, what + "the file name must be 1 to " + number(LEVEL_MAX_NAME) + " bytes");
        }
        if (f[0] == '/') {
            refuse(file, what + "the file name must be relative: it is looked for beside the level, "
                                "in the working directory and beside the program");
        }
        plan->texture_names.push_back(name);
        plan->texture_files.push_back(f);
    }
}

static int texture_index(const Plan &plan, const std::string &name)
{
    for (size_t i = 0; i < plan.texture_names.size(); i++) {
        if (plan.texture_names[i] == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

static void read_colours(const toml::table &root, Plan *plan)
{
    const toml::node *palette = root.get("palette");
    if (palette == nullptr) {
        if (plan->texture_names.size() > 1) {
            refuse(0, "missing key \"palette\": with more than one texture, say whose palette is in force");
        }
        plan->palette = 0;
    } else {
        if (!palette->is_string()) {
            refuse(*palette, "\"palette\" must be a texture name (a string)");
        }
        plan->palette = texture_index(*plan, palette->as_string()->get());
        if (plan->palette < 0) {
            refuse(*palette, "\"palette\" names " + quoted(palette->as_string()->get()) +
                                 ", which is not in \"textures\"");
        }
    }
    if (const toml::node *c = root.get("ceiling")) {
        plan->ceiling = static_cast<int>(integer_in(*c, 0, 255, "\"ceiling\" (a palette entry)"));
    }
    if (const toml::node *f = root.get("floor")) {
        plan->floor = static_cast<int>(integer_in(*f, 0, 255, "\"floor\" (a palette entry)"));
    }
}

// The distance at which light falls to half, rounded as a coordinate is.
static void read_fade(const toml::table &root, Plan *plan)
{
    const toml::node *f = root.get("fade");
    if (f == nullptr) {
        return;
    }
    const double v = number_of(*f, "\"fade\"");
    if (!(v >= LEVEL_MIN_FADE && v <= LEVEL_MAX_FADE)) {
        refuse(*f, "\"fade\" lies beyond its range: it must be from 0.5 to " + number(LEVEL_MAX_FADE) + " map units");
    }
    plan->fade = f->is_integer() ? fx::itofix(static_cast<int>(v)) : fx::ftofix(v);
}

static void read_vertices(const toml::table &root, Plan *plan)
{
    const toml::node &node = required(root, "vertices", 0, "");
    const toml::array *list = node.as_array();
    if (list == nullptr) {
        refuse(node, "\"vertices\" must be a list of [x, y] pairs");
    }
    if (list->size() > LEVEL_MAX_VERTICES) {
        refuse(node, "\"vertices\" has " + number(static_cast<int>(list->size())) + " entries; at most " +
                         number(LEVEL_MAX_VERTICES) + " are allowed");
    }
    for (size_t i = 0; i < list->size(); i++) {
        const toml::node &v = *list->get(i);
        const std::string what = "vertex " + number(static_cast<int>(i) + 1);
        const toml::array *pair = v.as_array();
        if (pair == nullptr || pair->size() != 2) {
            refuse(v, what + " must be a pair of numbers [x, y]");
        }
        Vertex vertex;
        vertex.x = coordinate(*pair->get(0), what + ": x");
        vertex.y = coordinate(*pair->get(1), what + ": y");
        plan->vertices.push_back(vertex);
        plan->rounding.push_back({rounding_of(*pair->get(0), vertex.x), rounding_of(*pair->get(1), vertex.y)});
    }
}

static void read_wall(const toml::node &node, int s, int w, Plan *plan, int sector_count)
{
    const std::string where = wall_name(s, w) + ": ";
    const toml::array *a = node.as_array();
    if (a == nullptr || a->size() < 3 || a->size() > 4) {
        refuse(node, where + "a wall is [from, to, \"texture\"], or [from, to, \"texture\", sector] for a portal");
    }
    const int vertex_count = static_cast<int>(plan->vertices.size());
    WallPlan p;
    p.line = node.source().begin.line;
    p.from = static_cast<int>(integer_in(*a->get(0), 1, vertex_count, where + "the first vertex")) - 1;
    p.to = static_cast<int>(integer_in(*a->get(1), 1, vertex_count, where + "the second vertex")) - 1;
    const toml::node &texture = *a->get(2);
    if (!texture.is_string()) {
        refuse(texture, where + "the texture must be a name from \"textures\" (a string)");
    }
    p.texture = texture_index(*plan, texture.as_string()->get());
    if (p.texture < 0) {
        refuse(texture, where + "texture " + quoted(texture.as_string()->get()) + " is not in \"textures\"");
    }
    p.neighbour = -1;
    p.posts = 0;
    if (a->size() == 4) {
        p.neighbour = static_cast<int>(integer_in(*a->get(3), 1, sector_count, where + "the sector beyond")) - 1;
    }
    plan->walls.push_back(p);
}

// A flat's texture: a name from "textures", or -1 where the sector names
// none.
static int flat_texture(const toml::table &table, const char *key, const Plan &plan, const std::string &where)
{
    const toml::node *node = table.get(key);
    if (node == nullptr) {
        return -1;
    }
    const std::string what = where + "\"" + key + "\"";
    if (!node->is_string()) {
        refuse(*node, what + " must be a name from \"textures\" (a string)");
    }
    const int t = texture_index(plan, node->as_string()->get());
    if (t < 0) {
        refuse(*node, what + ": texture " + quoted(node->as_string()->get()) + " is not in \"textures\"");
    }
    return t;
}

// A sector's floor and ceiling heights, light, colours and textures, each
// the plain world's or the level's where the sector names none.  The ceiling
// keeps the viewer's height above the floor, or no one could stand there.
static void read_sector_look(const toml::table &table, int s, const Plan &plan, SectorPlan *sp)
{
    const std::string where = sector_name(s) + ": ";
    sp->floor = DEFAULT_FLOOR;
    sp->ceiling = DEFAULT_CEILING;
    sp->light = FULL_LIGHT;
    sp->floor_color = plan.floor;
    sp->ceiling_color = plan.ceiling;
    const toml::node *floor = table.get("floor_height");
    const toml::node *ceiling = table.get("ceiling_height");
    if (floor != nullptr) {
        sp->floor = height(*floor, where + "\"floor_height\"");
    }
    if (ceiling != nullptr) {
        sp->ceiling = height(*ceiling, where + "\"ceiling_height\"");
    }
    if (const toml::node *l = table.get("light")) {
        sp->light = static_cast<int>(integer_in(*l, 0, FULL_LIGHT, where + "\"light\""));
    }
    if (const toml::node *f = table.get("floor")) {
        sp->floor_color = static_cast<int>(integer_in(*f, 0, 255, where + "\"floor\" (a palette entry)"));
    }
    if (const toml::node *c = table.get("ceiling")) {
        sp->ceiling_color = static_cast<int>(integer_in(*c, 0, 255, where + "\"ceiling\" (a palette entry)"));
    }
    sp->floor_texture = flat_texture(table, "floor_texture", plan, where);
    sp->ceiling_texture = flat_texture(table, "ceiling_texture", plan, where);
    // Both lie within +-1024, so the difference is exact in 16.16.
    const fixed room = sp->ceiling - sp->floor;
    if (room < VIEWER_HEIGHT) {
        const unsigned line = ceiling != nullptr ? ceiling->source().begin.line
                              : floor != nullptr ? floor->source().begin.line
                                                 : table.source().begin.line;
        const std::string gap = room >= 0 ? distance_text(room, VIEWER_HEIGHT) + " units above the floor"
                                          : distance_text(-room, VIEWER_HEIGHT) + " units below the floor";
        refuse(line, where + "the ceiling lies " + gap + "; at least 0.625 is needed, the viewer's height");
    }
}

static void read_sectors(const toml::table &root, Plan *plan)
{
    const toml::node &node = required(root, "sector", 0, "");
    const toml::array *list = node.as_array();
    if (list != nullptr && list->empty()) {
        refuse(node, "no sector: a level needs at least one");
    }
    if (list == nullptr || !list->is_array_of_tables()) {
        refuse(node, "\"sector\" must be a list of tables: [[sector]] sections");
    }
    if (list->size() > LEVEL_MAX_SECTORS) {
        refuse(node, number(static_cast<int>(list->size())) + " sectors; at most " + number(LEVEL_MAX_SECTORS) +
                         " are allowed");
    }
    const int sector_count = static_cast<int>(list->size());
    for (int s = 0; s < sector_count; s++) {
        const toml::table &table = *list->get(s)->as_table();
        const std::string where = sector_name(s) + ": ";
        const unsigned line = table.source().begin.line;
        only_keys(table,
                  {"walls", "floor_height", "ceiling_height", "light", "floor", "ceiling", "floor_texture",
                   "ceiling_texture"},
                  where);
        const toml::node &walls_node = required(table, "walls", line, where);
        const toml::array *walls = walls_node.as_array();
        if (walls == nullptr) {
            refuse(walls_node, where + "\"walls\" must be a list of walls");
        }
        const int count = static_cast<int>(walls->size());
        if (count < 3) {
            refuse(walls_node, where + number(count) + " walls; a sector needs at least 3");
        }
        if (count > LEVEL_MAX_SECTOR_WALLS) {
            refuse(walls_node, where + number(count) + " walls; a sector may have at most " +
                                   number(LEVEL_MAX_SECTOR_WALLS));
        }
        if (plan->walls.size() + count > LEVEL_MAX_WALLS) {
            refuse(walls_node, where + "more than " + number(LEVEL_MAX_WALLS) + " walls in all");
        }
        SectorPlan sp;
        sp.first = static_cast<int>(plan->walls.size());
        sp.count = count;
        sp.line = walls_node.source().begin.line;
        for (int w = 0; w < count; w++) {
            read_wall(*walls->get(w), s, w, plan, sector_count);
        }
        read_sector_look(table, s, *plan, &sp);
        plan->sectors.push_back(sp);
    }
}

static void read_start(const toml::table &root, Plan *plan)
{
    const toml::node &node = required(root, "start", 0, "");
    const toml::table *start = node.as_table();
    if (start == nullptr) {
        refuse(node, "\"start\" must be a table: { sector = 1, x = 0, y = 0, heading = 0 }");
    }
    const unsigned line = node.source().begin.line;
    only_keys(*start, {"sector", "x", "y", "heading"}, "start: ");
    const int sector_count = static_cast<int>(plan->sectors.size());
    plan->start_sector =
        static_cast<int>(integer_in(required(*start, "sector", line, "start: "), 1, sector_count, "start: sector")) - 1;
    plan->start_x = coordinate(required(*start, "x", line, "start: "), "start: x");
    plan->start_y = coordinate(required(*start, "y", line, "start: "), "start: y");
    double heading = 0;
    if (const toml::node *h = start->get("heading")) {
        heading = number_of(*h, "start: heading");
        if (!(heading >= 0 && heading < 360)) {
            refuse(*h, "start: heading must be at least 0 and below 360 (degrees)");
        }
    }
    plan->start_angle = static_cast<int>(std::lround(heading * ANGLE_STEPS / 360.0)) & ANGLE_MASK;
    plan->start_line = line;
}

// ---------------------------------------------------------------------------
// The world's rules.
// ---------------------------------------------------------------------------

static const WallPlan &wall_of(const Plan &plan, int s, int w)
{
    return plan.walls[plan.sectors[s].first + w];
}

// Twice the signed area of the triangle a, b, c: positive when c lies to
// the left of a->b.  Coordinates are within the bound, so the differences
// take 31 bits and the products 62: exact in 64 bits.
static int64_t turn(const Vertex &a, const Vertex &b, const Vertex &c)
{
    const int64_t abx = static_cast<int64_t>(b.x) - a.x;
    const int64_t aby = static_cast<int64_t>(b.y) - a.y;
    const int64_t bcx = static_cast<int64_t>(c.x) - b.x;
    const int64_t bcy = static_cast<int64_t>(c.y) - b.y;
    return abx * bcy - aby * bcx;
}

// The walls of sector s in the order of their loop, as indices into the
// sector's walls, after checking that they close exactly one loop.
static std::vector<int> loop_of(const Plan &plan, int s)
{
    const SectorPlan &sp = plan.sectors[s];
    for (int w = 0; w < sp.count; w++) {
        const WallPlan &a = wall_of(plan, s, w);
        const Vertex &p = plan.vertices[a.from];
        const Vertex &q = plan.vertices[a.to];
        if (p.x == q.x && p.y == q.y) {
            refuse(a.line, wall_name(s, w) + ": a wall of zero length (vertices " + number(a.from + 1) + " and " +
                               number(a.to + 1) + " are the same point)");
        }
        for (int v = 0; v < w; v++) {
            const WallPlan &b = wall_of(plan, s, v);
            if (b.from == a.from) {
                refuse(a.line, wall_name(s, w) + ": starts at vertex " + number(a.from + 1) + " as wall " +
                                   number(v + 1) + " does: the walls do not close one loop");
            }
        }
    }
    std::vector<int> order;
    int w = 0;
    do {
        order.push_back(w);
        const int end = wall_of(plan, s, w).to;
        int next = -1;
        for (int v = 0; v < sp.count; v++) {
            if (wall_of(plan, s, v).from == end) {
                next = v;
            }
        }
        if (next < 0) {
            refuse(wall_of(plan, s, w).line, wall_name(s, w) + ": ends at vertex " + number(end + 1) +
                                                 ", where no wall of the sector starts: the walls do not close a loop");
        }
        w = next;
    } while (w != 0 && static_cast<int>(order.size()) <= sp.count);
    if (static_cast<int>(order.size()) != sp.count) {
        refuse(sp.line, sector_name(s) + ": the walls form more than one loop; a sector is one loop of walls");
    }
    return order;
}

// The way a corner turns, from the wall p->q on to the wall q->r.
enum Corner { LEFT, STRAIGHT_ON, RIGHT, DOUBLES_BACK };

// Whether q lies within the rounding of the three vertices (Rounding) of
// the line from p to r: as near it as rounding each coordinate the reader
// rounded by half a unit of 1/65536 could have moved q off it, or moved
// the line at q.  `t` is turn(p, q, r): the length from p to r times the
// distance of q from the line.  A point written on a slanted wall in
// decimals, (13.333333, 8) on the wall from (8, 0) to (16, 12), falls a
// part of a unit off it; one a unit off, every coordinate exact, does not.
static bool within_rounding(const Vertex &p, const Vertex &q, const Vertex &r, const Rounding &rp,
                            const Rounding &rq, const Rounding &rr, int64_t t)
{
    const double vx = static_cast<double>(r.x) - p.x;
    const double vy = static_cast<double>(r.y) - p.y;
    const double squared = vx * vx + vy * vy;
    const double rounded = rp.x + rp.y + rq.x + rq.y + rr.x + rr.y;
    if (rounded == 0 || squared == 0) {
        return false;  // three points exact: off the line is off it
    }
    const double length = std::sqrt(squared);
    // A move of (dx, dy) moves a point off the line by dx * nx + dy * ny,
    // (nx, ny) the line's normal.
    const double nx = std::fabs(vy) / length;
    const double ny = std::fabs(vx) / length;
    const double qx = static_cast<double>(q.x) - p.x;
    const double qy = static_cast<double>(q.y) - p.y;
    const double along = std::clamp((qx * vx + qy * vy) / squared, 0.0, 1.0);  // of q, from p to r
    const double slack =
        rq.x * nx + rq.y * ny + (1 - along) * (rp.x * nx + rp.y * ny) + along * (rr.x * nx + rr.y * ny);
    return std::fabs(static_cast<double>(t)) <= slack * length;
}

// A corner within the rounding of the line from p to r runs straight on
// or doubles back, as the three points written do.
static Corner corner_of(const Plan &plan, int from, int at, int to)
{
    const Vertex &p = plan.vertices[from];
    const Vertex &q = plan.vertices[at];
    const Vertex &r = plan.vertices[to];
    const int64_t t = turn(p, q, r);
    if (t != 0 && !within_rounding(p, q, r, plan.rounding[from], plan.rounding[at], plan.rounding[to], t)) {
        return t > 0 ? LEFT : RIGHT;
    }
    // On one line: the same direction or back the way it came.
    const int64_t dot = (static_cast<int64_t>(q.x) - p.x) * (static_cast<int64_t>(r.x) - q.x) +
                        (static_cast<int64_t>(q.y) - p.y) * (static_cast<int64_t>(r.y) - q.y);
    return dot > 0 ? STRAIGHT_ON : DOUBLES_BACK;
}

// Every corner turns left or runs straight on, the two walls on one line
// in the same direction (within rounding, corner_of), so that a wall may
// be split anywhere (a doorway takes part of a longer wall).  A loop that
// only turns left or runs straight on turns left at three corners at
// least.  Where a solid wall runs straight on into a portal, or a portal
// into a solid wall, the solid wall's end there is a door post, for
// movement to keep off.
static void check_shape(Plan *writable, int s)
{
    const Plan &plan = *writable;
    const std::vector<int> order = loop_of(plan, s);
    const int n = static_cast<int>(order.size());
    int left = 0;
    int right = 0;
    int first_bad = -1;
    Corner bad = LEFT;
    double winding = 0;
    for (int i = 0; i < n; i++) {
        const WallPlan &a = wall_of(plan, s, order[i]);
        const WallPlan &b = wall_of(plan, s, order[(i + 1) % n]);
        const Vertex &p = plan.vertices[a.from];
        const Vertex &q = plan.vertices[a.to];
        const Vertex &r = plan.vertices[b.to];
        const Corner c = corner_of(plan, a.from, a.to, b.to);
        if (c == STRAIGHT_ON && (a.neighbour < 0) != (b.neighbour < 0)) {
            if (a.neighbour < 0) {
                writable->walls[plan.sectors[s].first + order[i]].posts |= POST_END;
            } else {
                writable->walls[plan.sectors[s].first + order[(i + 1) % n]].posts |= POST_START;
            }
        }
        left += c == LEFT ? 1 : 0;
        right += c == RIGHT ? 1 : 0;
        if ((c == RIGHT || c == DOUBLES_BACK) && first_bad < 0) {
            first_bad = i;
            bad = c;
        }
        const double ax = static_cast<double>(q.x) - p.x;
        const double ay = static_cast<double>(q.y) - p.y;
        const double bx = static_cast<double>(r.x) - q.x;
        const double by = static_cast<double>(r.y) - q.y;
        winding += std::atan2(ax * by - ay * bx, ax * bx + ay * by);
    }
    if (left == 0 && right == 0) {
        refuse(plan.sectors[s].line, sector_name(s) + ": every corner lies on one line; a sector must enclose "
                                                      "an area, with at least three corners that turn left");
    }
    if (left == 0) {
        refuse(plan.sectors[s].line, sector_name(s) + ": the walls run clockwise; they must run counter-clockwise");
    }
    if (first_bad >= 0) {
        const int w = order[first_bad];
        const WallPlan &a = wall_of(plan, s, w);
        const char *how = bad == RIGHT ? "turns right" : "doubles back along the wall";
        refuse(a.line, wall_name(s, w) + ": not convex: the corner at vertex " + number(a.to + 1) + ", with wall " +
                           number(order[(first_bad + 1) % n] + 1) + ", " + how +
                           "; a corner may turn left or run straight on");
    }
    // Left turns only, yet round more than once: a star, not a convex shape.
    if (winding > 3 * PI) {
        refuse(plan.sectors[s].line, sector_name(s) + ": the walls wind round more than once; a sector must be convex");
    }
}

// A portal's twin written with another vertex at the same point: the
// vertices written twice are named, rather than a twin said missing.
static void refuse_written_twice(const Plan &plan, const WallPlan &a, int n, const std::string &where)
{
    const auto same = [&](int v, int u) {
        return plan.vertices[v].x == plan.vertices[u].x && plan.vertices[v].y == plan.vertices[u].y;
    };
    for (int v = 0; v < plan.sectors[n].count; v++) {
        const WallPlan &b = wall_of(plan, n, v);
        if (!same(b.from, a.to) || !same(b.to, a.from)) {
            continue;
        }
        const int written = b.from != a.to ? a.to : a.from;
        const int again = b.from != a.to ? b.from : b.to;
        refuse(a.line, where + "vertices " + number(written + 1) + " and " + number(again + 1) +
                           " are written twice at one point; the portal to " + sector_name(n) + " and its wall " +
                           number(v + 1) + " must name the same vertices");
    }
}

static void check_portals(const Plan &plan, int s)
{
    const SectorPlan &sp = plan.sectors[s];
    for (int w = 0; w < sp.count; w++) {
        const WallPlan &a = wall_of(plan, s, w);
        if (a.neighbour < 0) {
            continue;
        }
        const std::string where = wall_name(s, w) + ": ";
        if (a.neighbour == s) {
            refuse(a.line, where + "a portal to its own sector");
        }
        const int n = a.neighbour;
        const std::string twin = "vertex " + number(a.to + 1) + " to vertex " + number(a.from + 1);
        int found = -1;
        for (int v = 0; v < plan.sectors[n].count; v++) {
            const WallPlan &b = wall_of(plan, n, v);
            if (b.from == a.to && b.to == a.from) {
                found = v;
            }
        }
        if (found < 0) {
            refuse_written_twice(plan, a, n, where);
            refuse(a.line, where + "the portal to " + sector_name(n) + " has no twin: " + sector_name(n) +
                               " has no wall from " + twin);
        }
        const WallPlan &b = wall_of(plan, n, found);
        if (b.neighbour < 0) {
            refuse(a.line, where + "the portal to " + sector_name(n) + " has no twin: its wall " +
                               number(found + 1) + " from " + twin + " is solid");
        }
        if (b.neighbour != s) {
            refuse(a.line, where + "the portal to " + sector_name(n) + " has no twin: its wall " +
                               number(found + 1) + " from " + twin + " leads to " + sector_name(b.neighbour) +
                               ", not back to " + sector_name(s));
        }
    }
}

// The start point, with the walls as built, where movement would let the
// viewer stand (may_stand): inside its sector, and the wall clearance from
// the nearest point of every solid wall's piece, every portal that may not
// be walked through and every corner, measured from the walls' true end
// points, of its sector and of those within the clearance across its
// portals.  So a start beside a doorway in a long wall is accepted
// wherever a walk may stand, and every point a walk reaches, written as
// the start, is taken.  The distance told is the one compared: the true
// distance to a unit of 1/65536, against the clearance less movement's
// rounding slack.
static void check_start(const Plan &plan, const Level &made)
{
    Standing standing;
    if (may_stand(made.start_sector, plan.start_x, plan.start_y, &standing)) {
        return;
    }
    const std::string where = "start: the point lies ";
    if (standing.inside == 0) {
        refuse(plan.start_line, where + "outside " + sector_name(plan.start_sector));
    }
    const std::string sector = sector_name(static_cast<int>(standing.sector - made.sectors));
    const std::string what = standing.wall->is_portal != 0
                                 ? "a portal of " + sector + " that may not be walked through"
                                 : "a solid wall of " + sector;
    refuse(plan.start_line, where + distance_text(standing.distance, WALL_CLEARANCE - SETTLE_SLACK) +
                                " units from " + what + "; at least 0.3 is needed");
}

// Reads the whole file; a refusal with line 0 when it cannot be read.  A
// file that shrinks meanwhile is read as far as it goes.
static WholeFile read_file(const char *path)
{
    WholeFile file;
    FileRefusal refusal;
    if (read_regular_file(path, MAX_FILE_SIZE, &file, &refusal)) {
        return file;
    }
    char words[128];
    refusal_words(&refusal, words, sizeof words);
    switch (refusal.kind) {
    case FILE_NOT_REGULAR:
        refuse(0, S_ISDIR(refusal.mode) ? "it is a folder, not a file" : words);
    case FILE_TOO_LARGE:
        refuse(0, std::string(words) + "; a level file is plain text");
    case FILE_NOT_READ:
        refuse(0, "cannot be read");
    default:
        refuse(0, words);
    }
}

static void read_plan(const char *name, const char *text, size_t size, Plan *plan)
{
    unsigned line = 0;
    std::string rule;
    if (!within_bounds(text, size, &line, &rule)) {
        refuse(line, rule);
    }
    toml::table root;
    try {
        root = toml::parse(std::string_view(text, size), std::string_view(name));
    } catch (const toml::parse_error &e) {
        refuse(e.source().begin.line, "not TOML: " + std::string(e.description()));
    }
    only_keys(root, {"textures", "palette", "ceiling", "floor", "fade", "vertices", "sector", "start"}, "");
    read_textures(root, plan);
    read_colours(root, plan);
    read_fade(root, plan);
    read_vertices(root, plan);
    read_sectors(root, plan);
    read_start(root, plan);
    for (int s = 0; s < static_cast<int>(plan->sectors.size()); s++) {
        check_shape(plan, s);
    }
    for (int s = 0; s < static_cast<int>(plan->sectors.size()); s++) {
        check_portals(*plan, s);
    }
}

// Whether the level is the plain world, by the values read, however
// they are written: a sector that names the defaults is plain.
static bool is_plain(const Plan &plan)
{
    if (plan.fade != 0) {
        return false;
    }
    for (const SectorPlan &sp : plan.sectors) {
        if (sp.floor != DEFAULT_FLOOR || sp.ceiling != DEFAULT_CEILING || sp.light != FULL_LIGHT ||
            sp.floor_color != plan.floor || sp.ceiling_color != plan.ceiling || sp.floor_texture >= 0 ||
            sp.ceiling_texture >= 0) {
            return false;
        }
    }
    return true;
}

// Builds the records into storage of the level's own.
static void build(const Plan &plan, BITMAP **slots, Level *level)
{
    level->sector_count = static_cast<int32_t>(plan.sectors.size());
    level->wall_count = static_cast<int32_t>(plan.walls.size());
    level->sectors = new Sector[plan.sectors.size()];
    level->walls = new Wall[plan.walls.size()];
    for (int s = 0; s < level->sector_count; s++) {
        level->sectors[s].walls = &level->walls[plan.sectors[s].first];
        level->sectors[s].count = plan.sectors[s].count;
        level->sectors[s].floor = plan.sectors[s].floor;
        level->sectors[s].ceiling = plan.sectors[s].ceiling;
        level->sectors[s].light = plan.sectors[s].light;
        level->sectors[s].floor_color = plan.sectors[s].floor_color;
        level->sectors[s].ceiling_color = plan.sectors[s].ceiling_color;
        const int floor_texture = plan.sectors[s].floor_texture;
        const int ceiling_texture = plan.sectors[s].ceiling_texture;
        level->sectors[s].floor_texture = floor_texture >= 0 ? &slots[floor_texture] : nullptr;
        level->sectors[s].ceiling_texture = ceiling_texture >= 0 ? &slots[ceiling_texture] : nullptr;
    }
    for (int i = 0; i < level->wall_count; i++) {
        const WallPlan &p = plan.walls[i];
        Sector *neighbour = p.neighbour >= 0 ? &level->sectors[p.neighbour] : nullptr;
        make_wall(&level->walls[i], &slots[p.texture], &plan.vertices[p.from], &plan.vertices[p.to], neighbour);
        level->walls[i].posts = p.posts;
    }
    for (int s = 0; s < level->sector_count; s++) {
        sort_walls(&level->sectors[s]);
    }

    level->texture_count = static_cast<int32_t>(plan.texture_files.size());
    for (int t = 0; t < level->texture_count; t++) {
        std::snprintf(level->texture_files[t], sizeof level->texture_files[t], "%s", plan.texture_files[t].c_str());
    }
    level->palette_texture = plan.palette;
    level->ceiling_color = plan.ceiling;
    level->floor_color = plan.floor;
    level->fade = plan.fade;
    level->plain = is_plain(plan) ? 1 : 0;
    level->start_sector = &level->sectors[plan.start_sector];
    level->start_x = plan.start_x;
    level->start_y = plan.start_y;
    level->start_angle = plan.start_angle;
}

// The message: the path, the line when there is one, and what is wrong.
// The path and the names from the file may hold any byte, so their
// control characters are escaped: one line that cannot drive the
// terminal.  Nothing is allocated, for the message of a failed allocation.
static void say(const char *path, unsigned line, const char *text, char *error, size_t error_size)
{
    if (error_size == 0) {
        return;
    }
    escape_controls(path, error, error_size);
    size_t n = std::strlen(error);
    if (line > 0) {
        std::snprintf(error + n, error_size - n, ":%u: ", line);
    } else {
        std::snprintf(error + n, error_size - n, ": ");
    }
    n = std::strlen(error);
    escape_controls(text, error + n, error_size - n);
}

uint64_t level_checksum(const void *bytes, size_t size)
{
    const unsigned char *b = static_cast<const unsigned char *>(bytes);
    uint64_t h = 0xCBF29CE484222325u;
    for (size_t i = 0; i < size; i++) {
        h = (h ^ b[i]) * 0x100000001B3u;
    }
    return h;
}

// The level of `text`, checked and built, or a refusal.  `made` holds what
// is built so far, for the caller to free on a refusal.
static void make_level(const char *name, const char *text, size_t size, BITMAP **slots, Level *made)
{
    Plan plan;
    read_plan(name, text, size, &plan);
    build(plan, slots, made);
    check_start(plan, *made);
    std::snprintf(made->name, sizeof made->name, "%s", name);
    made->checksum = level_checksum(text, size);
}

// Reads the level of `text`, or of the file at `name` when `text` is
// null, into *level; false with the message in `error` when it is refused.
static bool read_level(const char *name, const char *text, size_t size, BITMAP **slots, Level *level, char *error,
                       size_t error_size)
{
    Level made = {};
    try {
        if (text != nullptr) {
            make_level(name, text, size, slots, &made);
        } else {
            WholeFile file = read_file(name);
            try {
                make_level(name, file.bytes, file.size, slots, &made);
            } catch (...) {
                free_whole_file(&file);
                throw;
            }
            free_whole_file(&file);
        }
    } catch (const Refusal &r) {
        free_level(&made);
        say(name, r.line, r.text.c_str(), error, error_size);
        return false;
    } catch (const std::bad_alloc &) {
        free_level(&made);
        say(name, 0, "out of memory", error, error_size);
        return false;
    }
    *level = made;
    return true;
}

// The parse makes a node of its own for every value of the file, tens of
// megabytes for a large level, all freed by now but kept by malloc for the
// program's next use, which never comes: the frame allocates nothing.
// Give them back, so that the walk does not keep the peak of the reading
// as its size.
static bool trimmed(bool read)
{
    malloc_trim(0);
    return read;
}

bool load_level(const char *path, BITMAP **slots, Level *level, char *error, size_t error_size)
{
    return trimmed(read_level(path, nullptr, 0, slots, level, error, error_size));
}

bool load_level_text(const char *name, const char *text, size_t size, BITMAP **slots, Level *level, char *error,
                     size_t error_size)
{
    return trimmed(read_level(name, text, size, slots, level, error, error_size));
}

const char BUILTIN_LEVEL_NAME[] = "the built-in level";

bool load_builtin_level(BITMAP **slots, Level *level, char *error, size_t error_size)
{
    if (!load_level_text(BUILTIN_LEVEL_NAME, reinterpret_cast<const char *>(BUILTIN_LEVEL_TEXT), BUILTIN_LEVEL_SIZE,
                         slots, level, error, error_size)) {
        return false;
    }
    level->built_in = 1;
    return true;
}

void free_level(Level *level)
{
    delete[] level->sectors;
    delete[] level->walls;
    level->sectors = nullptr;
    level->walls = nullptr;
    level->sector_count = 0;
    level->wall_count = 0;
    level->start_sector = nullptr;
}
