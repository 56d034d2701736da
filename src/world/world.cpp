// world.cpp: preparing walls and ordering a sector's walls.

#include "world.h"

#include <algorithm>
#include <cmath>

// 1 / (2 * pi), with pi taken at single precision.  Slightly smaller than
// the true reciprocal, so exact axis and diagonal directions truncate one
// step short (a wall facing -y gets 2047, not 2048).
static const double INV_TWO_PI_SINGLE = 0.15915493866300567;

fixed cos_table[ANGLE_STEPS];
fixed tan_table[ANGLE_STEPS / 2];

// The constants are the single-precision value of 2 pi and the angle unit,
// used in double-precision arithmetic: the tables' values depend on them to
// the last bit.
static bool fill_angle_tables()
{
    const double two_pi_single = 6.2831854820251465;
    const double angle_unit = 1.0 / 8192.0;
    for (int j = ANGLE_STEPS - 1; j >= 0; j--) {
        const double theta = j * two_pi_single * angle_unit;
        cos_table[j] = fx::ftofix(std::cos(theta));
        if (j < ANGLE_STEPS / 2) {
            tan_table[j] = fx::ftofix(std::tan(theta));
        }
    }
    return true;
}

// Before main(): nothing reads the tables while other files' statics are
// made.
[[maybe_unused]] static const bool angle_tables_filled = fill_angle_tables();

void make_wall(Wall *wall, BITMAP **texture, const Vertex *start, const Vertex *end,
               Sector *neighbour)
{
    wall->x = start->x;
    wall->y = start->y;
    wall->texture = texture;

    const fixed dx = end->x - start->x;
    const fixed dy = end->y - start->y;
    const double scale = 2.3283064365386963e-10;  // 2^-32: squared raw units to squared map units
    const double ddx = dx;
    const double ddy = dy;
    wall->length = fx::ftofix(std::sqrt(ddy * ddy * scale + ddx * ddx * scale));

    wall->ux = fx::fixdiv(dx, wall->length);
    wall->uy = fx::fixdiv(dy, wall->length);

    // Negated as an integer, so that uy = 0 gives +0.0 and a wall running
    // toward -x gets +pi, not -pi.
    const double a = std::atan2(static_cast<double>(-wall->uy), static_cast<double>(wall->ux));
    wall->angle = static_cast<int32_t>(a * 8192.0 * INV_TWO_PI_SINGLE);

    wall->neighbour = neighbour;
    wall->is_portal = neighbour != nullptr ? 1 : 0;
    wall->posts = 0;
}

int wall_order(const Wall *first, const Wall *second)
{
    return second->is_portal - first->is_portal;
}

void sort_walls(Sector *sector)
{
    std::sort(sector->walls, sector->walls + sector->count,
              [](const Wall &a, const Wall &b) { return wall_order(&a, &b) < 0; });
}
