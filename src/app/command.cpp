// command.cpp: the command a frame moves the viewer by, from the actions
// held or from a walk's keys, and a walk played frame by frame by its
// commands.
//
// The keys held count through the bindings in force (controls.h): a key
// or button is the action it is bound to.  A walk keeps one bit for each
// of nine things the movement actions tell apart (demo.h): the walk,
// back and turn actions as UP, DOWN, LEFT and RIGHT, run as SHIFT,
// sideways as ALT, and the horizon's three.  With the bindings of old,
// the command of the actions held is the command made from their bits,
// whatever is held.

#include "app.h"

#include "demo.h"

Settings settings = DEFAULT_SETTINGS;

static unsigned walk_keys_of_actions(unsigned actions)
{
    static const struct {
        int action;
        unsigned bits;
    } kept[] = {
        {ACTION_TURN_LEFT, DEMO_LEFT},   {ACTION_TURN_RIGHT, DEMO_RIGHT}, {ACTION_WALK, DEMO_UP},
        {ACTION_BACK, DEMO_DOWN},        {ACTION_RUN, DEMO_SHIFT},        {ACTION_SIDEWAYS, DEMO_ALT},
        {ACTION_LOOK_UP, DEMO_PGUP},     {ACTION_LOOK_DOWN, DEMO_PGDN},   {ACTION_LOOK_LEVEL, DEMO_END},
        {ACTION_STEP_LEFT, DEMO_ALT | DEMO_LEFT}, {ACTION_STEP_RIGHT, DEMO_ALT | DEMO_RIGHT},
    };
    unsigned bits = 0;
    for (const auto &k : kept) {
        bits |= (actions & action_bit(k.action)) != 0 ? k.bits : 0;
    }
    return bits;
}

unsigned demo_keys_of(const char *keys)
{
    return walk_keys_of_actions(actions_held(&settings, keys));
}

static void add_step(Command *cmd, int way, int shift)
{
    cmd->steps[cmd->step_count].way = way;
    cmd->steps[cmd->step_count].shift = shift;
    cmd->step_count++;
}

// As demo_command_of_keys makes a walk's bits into a command, with the
// step actions besides: step left and right step sideways whether or not
// the turns do, never twice a frame.
void command_of_actions(unsigned actions, Command *cmd)
{
    const auto held = [actions](int action) { return (actions & action_bit(action)) != 0; };
    const bool fast = held(ACTION_RUN);
    const bool sideways = held(ACTION_SIDEWAYS);
    cmd->turn = 0;
    cmd->step_count = 0;
    cmd->look = LOOK_KEEP;
    cmd->look_by = 0;
    if (held(ACTION_STEP_RIGHT) || (sideways && held(ACTION_TURN_RIGHT))) {
        add_step(cmd, STEP_RIGHT, WALK_SHIFT);
    }
    if (held(ACTION_STEP_LEFT) || (sideways && held(ACTION_TURN_LEFT))) {
        add_step(cmd, STEP_LEFT, WALK_SHIFT);
    }
    if (!sideways) {
        const int t = fast ? FAST_TURN_STEP : TURN_STEP;
        cmd->turn += held(ACTION_TURN_LEFT) ? t : 0;
        cmd->turn -= held(ACTION_TURN_RIGHT) ? t : 0;
    }
    const int n = fast ? RUN_SHIFT : WALK_SHIFT;
    if (held(ACTION_WALK)) {
        add_step(cmd, STEP_FORWARD, n);
    }
    if (held(ACTION_BACK)) {
        add_step(cmd, STEP_BACK, n);
    }
    if (held(ACTION_LOOK_LEVEL)) {
        cmd->look = LOOK_LEVEL;
    } else if (held(ACTION_LOOK_UP) && !held(ACTION_LOOK_DOWN)) {
        cmd->look = LOOK_UP;
    } else if (held(ACTION_LOOK_DOWN) && !held(ACTION_LOOK_UP)) {
        cmd->look = LOOK_DOWN;
    }
}

void command_of_keys(const char *keys, Command *cmd)
{
    command_of_actions(actions_held(&settings, keys), cmd);
}

bool play_walk_frame(DemoPlayer *player, BITMAP *target, time_t now, int refresh_rate)
{
    Command cmd;
    if (!demo_next(player, &cmd)) {
        return false;
    }
    run_frame(target, &cmd, nullptr, now, refresh_rate);
    return true;
}
