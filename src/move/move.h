// move.h: moving the viewer's point through the sectors.
//
// A step sweeps the point along a segment.  Solid walls hold it
// WALL_CLEARANCE (world.h) off their line and it slides along them, the
// walls of the sector it is in and those of the sectors within the
// clearance across a portal alike; the ends of a wall where a doorway
// takes part of its line, door posts, hold it off all round; portals are
// crossed on their line into the neighbouring sector.  Integer and 16.16
// fixed-point work only.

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
constexpr int NEAR_SECTORS = 64;          // the most sectors whose walls a pass tests
constexpr int MAX_PASSES = 16384;         // the most passes a step takes

// Moves (*x, *y) by (dx, dy) from `sector` and returns the sector the point
// ends in.  The step must be shorter than WALL_CLEARANCE.
Sector *move_viewer(Sector *sector, fixed *x, fixed *y, fixed dx, fixed dy);

// Passes made by the last call of move_viewer, each beginning with the
// loop's end test: a step that meets nothing takes one, a step that crosses
// a portal two, a step into an acute corner dozens, into a corner of a few
// degrees thousands, and never more than MAX_PASSES + 1.
extern int move_passes;

#endif
