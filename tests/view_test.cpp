// Which sector a frame's traversal starts from, when movement has left
// the viewer's point just past a portal line of the sector it returned.

#include <vector>

#include "scene.h"

namespace {

struct SlotCopy {
    BITMAP **texture;
    fixed height;
    int32_t tex_column;
    bool filled;

    bool operator==(const SlotCopy &o) const
    {
        return texture == o.texture && height == o.height && tex_column == o.tex_column &&
               filled == o.filled;
    }
};

std::vector<SlotCopy> slots_now()
{
    std::vector<SlotCopy> v;
    for (int c = 0; c < main_view.width; c++) {
        const WallPiece &s = piece_at(c);
        v.push_back({s.texture, s.height, s.tex_column, closed_at(c)});
    }
    return v;
}

using DrawingSector = Scene;

// A push back out of a clearance band can carry the point back across the
// portal just crossed: movement then returns S3 with the point past the
// line of S3's portal W13 into S4, here by 1815 raw units (where the
// forward step at heading 6592 from (-500174, 1294806) in S4 once left it,
// before the walls across W16 were tested from S4).
TEST_F(DrawingSector, FramePastAPortalLineStartsBeyondIt)
{
    Sector *s3 = &built_in_sectors()[2];
    const fixed x = -504628;
    const fixed y = 1293627;
    const Wall *w13 = nullptr;
    for (int i = 0; i < s3->count; i++) {
        w13 = s3->walls[i].neighbour == &built_in_sectors()[3] ? &s3->walls[i] : w13;
    }
    ASSERT_NE(w13, nullptr);
    ASSERT_GT(wall_side(w13, x, y), 1800);

    // Started from S3 itself, the portal faces away and S4 stays unfilled.
    open_frame_for_casting();
    render_sector(s3, 6592, x, y, 0, main_view.width - 1);
    EXPECT_EQ(unfilled_columns(), 192);
    EXPECT_EQ(main_frame.sectors_drawn, 1);

    render_view(target, s3, 6592, x, y);
    EXPECT_EQ(unfilled_columns(), 0);
    EXPECT_EQ(main_frame.sectors_drawn, 2);  // S4, and S3 through the twin portal
}

// From points strictly inside a sector nothing changes: the slots are
// exactly those of a traversal started from the viewer's sector.
TEST_F(DrawingSector, FrameFromInsideASectorIsUnchanged)
{
    const struct {
        int sector;
        fixed x, y;
        int angle;
    } views[] = {
        {0, 0, 0, 0},           {0, 0, 0, 6144},         {0, -0x40000, 0, 6144},
        {1, -0x68000, 0, 0},    {1, -0x68000, 0x60000, 300}, {2, -0x78000, 0xF0000, 0},
        {3, 0, 0x14CCCC, 6144}, {4, 0x98000, 0, 4096},   {5, 0x40000, -0x1E0000, 4096},
        {5, 0x40000, -0x1E0000, 500},
    };
    for (const auto &v : views) {
        const Sector *s = &built_in_sectors()[v.sector];
        open_frame_for_casting();
        render_sector(s, v.angle, v.x, v.y, 0, main_view.width - 1);
        const std::vector<SlotCopy> plain = slots_now();
        const int plain_sectors = main_frame.sectors_drawn;

        render_view(target, s, v.angle, v.x, v.y);
        EXPECT_TRUE(slots_now() == plain) << "S" << v.sector + 1 << " angle " << v.angle;
        EXPECT_EQ(main_frame.sectors_drawn, plain_sectors);
    }
}

}  // namespace
