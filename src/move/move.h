// move.h: moving the viewer's point through the sectors.
//
// A step sweeps the point along a segment.  Solid walls hold it
// WALL_CLEARANCE (world.h) off their line and it slides along them, the
// walls of the sector it is in and those of the sectors within the
// clearance across a portal alike; the ends of a wall where a doorway
// takes part of its line, door posts, hold it off all round; portals are
// crossed on their line into the neighbouring sector, those that may be
// walked through: the floor beyond at most STEP_HEIGHT above this one and
// the opening at least VIEWER_HEIGHT (world.h); any other portal holds the
// point off as a solid wall does.  The end of every step is then checked
// against the walls' true end points: it lies in the sector returned and
// the clearance off everything that holds it off, or it is settled so.
// Integer and 16.16 fixed-point work only.
//
// What one frame asks of the viewer is a command: a turn, then the steps,
// applied here in one place.

#ifndef PORTALWALK_MOVE_H
#define PORTALWALK_MOVE_H

#include "world.h"

constexpr fixed MIN_SIDE_CHANGE = 30;     // a step that changes a wall's side value by no
                                          // more runs parallel to it, or nearly
constexpr fixed MIN_REMAINING = 16;       // the loop goes on while more of the step is left
constexpr fixed PARALLEL_SLACK = 4;       // how far inside the band such a step may end
constexpr fixed PARALLEL_MARGIN = 8;      // when it ends further in, the point is pulled
                                          // this much farther off the wall than the
                                          // clearance line
constexpr int NEAR_SECTORS = MAX_SECTORS; // the most sectors whose walls a pass tests:
                                          // every one a level may have
constexpr int MAX_PASSES = 127;           // the most passes a step moves in
constexpr fixed INSIDE_SLACK = 2;         // how far the end of a step may lie past a line
                                          // of its sector, as rounding leaves it
constexpr fixed SETTLE_SLACK = 16;        // how far, 1/4096 of a unit, it may lie inside
                                          // a clearance, as the sweep's rounding leaves it

// Moves (*x, *y) by (dx, dy) from `sector` and returns the sector the point
// ends in.  The step must be shorter than WALL_CLEARANCE.  *passes_made
// is set to the passes the step made, each beginning with the loop's end
// test: a step that meets nothing takes one, a step that crosses a portal
// two, a step into a right-angled corner three, and never more than
// MAX_PASSES + 1, 128: more than the 112 the built-in level's acute
// corner takes, which it keeps.  A step wedged where two walls' clearances meet (in
// an acute corner, or in a doorway narrower than twice the clearance,
// between its posts) would bounce from one to the other for hundreds or
// thousands of passes, and one across a fan of slivers would cross a
// portal a pass: both are cut there, the rest of the step dropped.
Sector *move_viewer(Sector *sector, fixed *x, fixed *y, fixed dx, fixed dy, int *passes_made);

// ---------------------------------------------------------------------------
// Where the viewer may stand.
// ---------------------------------------------------------------------------

// How a point stands in a sector, by the exact check the end of every
// step passes: whether it lies inside the sector, past none of its walls'
// true lines by more than INSIDE_SLACK; and how far it lies from the
// nearest of what holds it off (a solid wall, a portal that may not be
// walked through, a corner, of the sector or of those within the
// clearance across its portals), in raw units, the true distance to a
// unit, WALL_CLEARANCE when nothing is nearer; with that wall and its
// sector, null when nothing is nearer.
struct Standing {
    int32_t inside;
    fixed distance;
    const Sector *sector;
    const Wall *wall;
};

// Whether the point (x, y) may stand in `sector`: inside it and no nearer
// than WALL_CLEARANCE less SETTLE_SLACK to what holds it off.  In a level
// of closed sectors every step of move_viewer ends on such a point, or
// where it began; a level's start must be one.  Fills *standing; when the point lies outside, the
// distance is not measured.
bool may_stand(Sector *sector, fixed x, fixed y, Standing *standing);

// ---------------------------------------------------------------------------
// A frame's command.
// ---------------------------------------------------------------------------

// What the keys turn and step by, a frame: the turn in angle steps, and a
// step as the heading's unit vector shifted right, SHIFT taking the fast
// one of each.
constexpr int TURN_STEP = 32;
constexpr int FAST_TURN_STEP = 64;
constexpr int WALK_SHIFT = 3;
constexpr int RUN_SHIFT = 2;

// The ways a step goes from the heading: forward and back along it, left
// and right across it.  Left is where a quarter turn LEFT (a heading
// ANGLE_STEPS / 4 greater) looks.
enum StepWay { STEP_FORWARD, STEP_BACK, STEP_LEFT, STEP_RIGHT };

// A step's vector is the heading's sine and cosine shifted right by its
// shift: RUN_SHIFT or more, so that the step is shorter than
// WALL_CLEARANCE (move_viewer).
struct CommandStep {
    int way;  // a StepWay
    int shift;
};

constexpr int MAX_COMMAND_STEPS = 4;  // the keys make at most two strafes, forward and back

// How a command turns the view up or down: by LOOK_STEP up (more of what
// is above is seen: the horizon goes down the screen) or down, back to
// level, or not at all.
enum LookWay { LOOK_KEEP, LOOK_UP, LOOK_DOWN, LOOK_LEVEL };
constexpr int LOOK_STEP = 8;  // of LOOK_LIMIT (world.h)

// What one frame asks of the viewer: the turn first, any number of angle
// steps of either sign (LEFT is positive), then the steps in their order,
// and the look up or down.
struct Command {
    int turn;
    int step_count;
    CommandStep steps[MAX_COMMAND_STEPS];
    int look;     // a LookWay
    int look_by;  // then the view turned up by this much more (down
                  // when negative), in LOOK_LIMIT's units: the mouse's
};

// Turns the viewer by the command's turn, the heading kept within
// ANGLE_MASK, then takes its steps one after the other through
// move_viewer, each from where the last ended and along the heading after
// the turn; then the eye follows the floor of the sector the viewer ends
// in, toward EYE_HEIGHT above it by at most EYE_FOLLOW and never nearer
// than EYE_MARGIN to that sector's floor or ceiling, and last the
// look moves, within -LOOK_LIMIT .. LOOK_LIMIT.
// At heading a with shift n, and c = cos a >> n, s = sin a >> n,
// forward is (s, c), back (-s, -c), left (c, -s) and right (-c, s): the
// shift comes before the negation, -(c >> n), not (-c) >> n.  Returns the
// most passes one of the steps made, 0 when there are none.
int apply_command(Viewer *viewer, const Command *cmd);

#endif
