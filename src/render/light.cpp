// light.cpp: the light table, every palette entry as it looks at every
// light, and whether a palette has the shades to show light at all.
//
// A colour at light l is its red, green and blue each scaled by
// l / FULL_LIGHT, as the palette stores them.  The table holds the entry
// that looks nearest that colour, compared in CIELAB (the sRGB curve
// undone, a D65 white), where a step of lightness and a step of colour of
// one size look about as far apart.  Nearness weighs a change of hue twice
// as heavily as a change of lightness or of chroma (its square four
// times), so that a colour dimmed keeps its hue where the palette has a
// darker entry of that hue, and turns grey where it has none rather than
// into a neighbour of another hue; the weight eases off for colours of
// little chroma, whose hue is hardly seen.  Last, no colour shows lighter
// at a light than at a higher one.
//
// The search goes out from the target's lightness through the palette's
// colours sorted by lightness, each once, and stops on either side where
// the lightness alone is farther than the best found.

#include "render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

// The square of a change of hue counts HUE_WEIGHT times, between colours
// of HUE_CHROMA chroma or more.
static const double HUE_WEIGHT = 4.0;
static const double HUE_CHROMA = 10.0;

// A palette shows light when most of its colours of REACH_LIGHTNESS or
// more dim through REACH_SHADES darker entries or more, each within
// SHADE_DISTANCE of the colour as dimmed.
static const double REACH_LIGHTNESS = 25.0;
static const int REACH_SHADES = 8;
static const double SHADE_DISTANCE = 8.0;

static const int MAX_PRODUCT = 63 * FULL_LIGHT;

static double lab_f(double t)
{
    const double d = 6.0 / 29.0;
    return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
}

// The sRGB curve undone: a stored value's share of full light, 0 to 1.
static double linear(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// CIELAB of a colour in linear red, green and blue, 0 to 1.
static LabColour lab_of_linear(double r, double g, double b)
{
    const double x = lab_f((0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.9504700);
    const double y = lab_f(0.2126729 * r + 0.7151522 * g + 0.0721750 * b);
    const double z = lab_f((0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.0888300);
    LabColour lab{116 * y - 16, 500 * (x - y), 200 * (y - z), 0};
    lab.chroma = std::sqrt(lab.a * lab.a + lab.b * lab.b);
    return lab;
}

LabColour lab_of(double r, double g, double b)
{
    return lab_of_linear(linear(r / 63), linear(g / 63), linear(b / 63));
}

// The linear value of a 6-bit channel v at light l, by the product v * l:
// the sRGB curve undone, once for every product.
static const double *linear_of_product()
{
    static const std::array<double, MAX_PRODUCT + 1> table = [] {
        std::array<double, MAX_PRODUCT + 1> t;
        for (int p = 0; p <= MAX_PRODUCT; p++) {
            t[static_cast<size_t>(p)] = linear(static_cast<double>(p) / MAX_PRODUCT);
        }
        return t;
    }();
    return table.data();
}

// Palette entry c at light l, in CIELAB.
static LabColour dimmed(const unsigned char *rgb, int rgb_stride, int c, int l)
{
    const double *share = linear_of_product();
    const unsigned char *p = rgb + c * rgb_stride;
    return lab_of_linear(share[p[0] * l], share[p[1] * l], share[p[2] * l]);
}

double colour_distance(const LabColour &x, const LabColour &y)
{
    const double dl = x.l - y.l;
    const double dc = x.chroma - y.chroma;
    const double da = x.a - y.a;
    const double db = x.b - y.b;
    const double dh = std::max(0.0, da * da + db * db - dc * dc);
    const double weight = 1 + (HUE_WEIGHT - 1) * std::min(1.0, std::min(x.chroma, y.chroma) / HUE_CHROMA);
    return dl * dl + dc * dc + weight * dh;
}

// The palette in CIELAB; each entry by the first of its colour; and the
// first entries of their colours by lightness, darkest first (a later
// entry of a colour is never the nearest: the first of equals is).
struct PaletteLab {
    LabColour entry[256];
    int first[256];
    int colours;
    int order[256];
    double order_l[256];
};

static void palette_lab(PaletteLab *p, const unsigned char *rgb, int rgb_stride)
{
    p->colours = 0;
    for (int c = 0; c < 256; c++) {
        p->entry[c] = dimmed(rgb, rgb_stride, c, FULL_LIGHT);
        p->first[c] = c;
        for (int e = 0; e < c; e++) {
            if (std::memcmp(rgb + e * rgb_stride, rgb + c * rgb_stride, 3) == 0) {
                p->first[c] = e;
                break;
            }
        }
        if (p->first[c] == c) {
            p->order[p->colours++] = c;
        }
    }
    std::stable_sort(p->order, p->order + p->colours,
                     [p](int x, int y) { return p->entry[x].l < p->entry[y].l; });
    for (int i = 0; i < p->colours; i++) {
        p->order_l[i] = p->entry[p->order[i]].l;
    }
}

// The entry nearest t, the lowest numbered of equals.
static int nearest_entry(const PaletteLab *p, const LabColour &t)
{
    const int count = p->colours;
    const int above = static_cast<int>(std::lower_bound(p->order_l, p->order_l + count, t.l) - p->order_l);
    double best = HUGE_VAL;
    int nearest = 0;
    auto consider = [&](int i) {
        const double dl = p->order_l[i] - t.l;
        if (dl * dl > best) {
            return false;
        }
        const int e = p->order[i];
        const double d = colour_distance(t, p->entry[e]);
        if (d < best || (d == best && e < nearest)) {
            best = d;
            nearest = e;
        }
        return true;
    };
    int i = above;
    while (i < count && consider(i)) {
        i++;
    }
    i = above - 1;
    while (i >= 0 && consider(i)) {
        i--;
    }
    return nearest;
}

void make_light_table(Shading *shading, const unsigned char *rgb, int rgb_stride)
{
    PaletteLab p;
    palette_lab(&p, rgb, rgb_stride);
    for (int c = 0; c < 256; c++) {
        shading->light[FULL_LIGHT][c] = static_cast<unsigned char>(c);
    }
    for (int l = FULL_LIGHT - 1; l >= 0; l--) {
        for (int c = 0; c < 256; c++) {
            int e = nearest_entry(&p, dimmed(rgb, rgb_stride, c, l));
            const int above = shading->light[l + 1][c];
            if (p.entry[e].l > p.entry[above].l) {
                e = above;
            }
            shading->light[l][c] = static_cast<unsigned char>(e);
        }
    }
}

LightReach light_reach(const Shading *shading, const unsigned char *rgb, int rgb_stride)
{
    PaletteLab p;
    palette_lab(&p, rgb, rgb_stride);
    LightReach reach{0, 0};
    for (int c = 0; c < 256; c++) {
        if (p.first[c] != c || p.entry[c].l < REACH_LIGHTNESS) {
            continue;
        }
        reach.colours++;
        bool seen[256] = {};
        int shades = 0;
        for (int l = 0; l < FULL_LIGHT; l++) {
            const int e = p.first[shading->light[l][c]];
            if (seen[e] || p.entry[e].l >= p.entry[c].l) {
                continue;
            }
            const LabColour t = dimmed(rgb, rgb_stride, c, l);
            const double dl = t.l - p.entry[e].l;
            const double da = t.a - p.entry[e].a;
            const double db = t.b - p.entry[e].b;
            if (dl * dl + da * da + db * db <= SHADE_DISTANCE * SHADE_DISTANCE) {
                seen[e] = true;
                shades++;
            }
        }
        reach.shaded += shades >= REACH_SHADES ? 1 : 0;
    }
    return reach;
}
