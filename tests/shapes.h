// shapes.h: levels made as text, for the tests and the benchmark alike: a
// round room of wedges meeting at its middle, one of them raised, and two
// rooms joined by a doorway of any width.

#ifndef PORTALWALK_SHAPES_H
#define PORTALWALK_SHAPES_H

#include <cmath>
#include <cstdio>
#include <string>

#include "world.h"

namespace shapes {

constexpr double PI = 3.14159265358979323846;

// A round room of `count` wedges meeting at the origin, `radius` to the
// wall: wedge i (sector i + 1) runs from the angle 2 pi i / count to the
// next, counter-clockwise from +x, its sides portals into the wedges
// either side.  The first is raised: its floor at 0.5, a step too high
// from any side.  The start lies halfway out along the wedge opposite.
inline std::string round_room_text(int count, double radius)
{
    std::string text = "textures = { stone = \"brick.pcx\" }\nvertices = [[0, 0]";
    char buf[256];
    for (int i = 0; i < count; i++) {
        const double a = 2 * PI * i / count;
        std::snprintf(buf, sizeof buf, ", [%.6f, %.6f]", radius * std::cos(a), radius * std::sin(a));
        text += buf;
    }
    const double start = 2 * PI * (count / 2 + 0.5) / count;
    std::snprintf(buf, sizeof buf, "]\nstart = { sector = %d, x = %.6f, y = %.6f }\n", count / 2 + 1,
                  radius / 2 * std::cos(start), radius / 2 * std::sin(start));
    text += buf;
    for (int i = 0; i < count; i++) {
        // Vertex i + 2 is the corner at angle i; wedge i lies between it
        // and the next.
        const int next = (i + 1) % count;
        std::snprintf(buf, sizeof buf,
                      "[[sector]]\n%swalls = [[1, %d, \"stone\", %d], [%d, %d, \"stone\"], [%d, 1, \"stone\", %d]]\n",
                      i == 0 ? "floor_height = 0.5\nceiling_height = 2\n" : "", i + 2, (i + count - 1) % count + 1,
                      i + 2, next + 2, next + 2, next + 1);
        text += buf;
    }
    return text;
}

// Two rooms 4 by 4, the second beyond the first along +y, the wall
// between them at y = 4 with a doorway `width` raw units wide about
// x = 2; the start in the middle of the first.
inline std::string doorway_text(fixed width)
{
    const fixed left = 2 * 0x10000 - width / 2;
    char text[1024];
    std::snprintf(text, sizeof text, R"(textures = { stone = "brick.pcx" }
vertices = [[0, 0], [4, 0], [4, 4], [%.10f, 4], [%.10f, 4], [0, 4], [4, 8], [0, 8]]
start = { sector = 1, x = 2, y = 2 }

[[sector]]
walls = [[1, 2, "stone"], [2, 3, "stone"], [3, 4, "stone"], [4, 5, "stone", 2], [5, 6, "stone"], [6, 1, "stone"]]

[[sector]]
walls = [[6, 5, "stone"], [5, 4, "stone", 1], [4, 3, "stone"], [3, 7, "stone"], [7, 8, "stone"], [8, 6, "stone"]]
)",
                  (left + width) / 65536.0, left / 65536.0);
    return text;
}

// The heading from (x, y) toward (tx, ty), in angle steps.
inline int heading_toward(double x, double y, double tx, double ty)
{
    return static_cast<int>(std::lround(std::atan2(tx - x, ty - y) / (2 * PI) * ANGLE_STEPS)) & ANGLE_MASK;
}

}  // namespace shapes

#endif
