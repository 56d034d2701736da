// follow.cpp: the level file followed as it is saved, and levels checked
// without a display.
//
// While a level file is walked, a thread looks at the file and at the
// textures it names every tenth of a second.  Once something has changed
// and then stayed as it is for a fifth of a second, so that a file being
// written is read once it is whole and a burst of saves once, the thread
// reads the level and its textures' pixels, as the program does at start,
// off the frame path.  The frame loop takes what was read before a frame's
// steps: a level read whole replaces the one walked, its textures made in
// the second table of slots, so that the frame that shows it is drawn
// whole; a refusal leaves the level walked as it is and is shown on the
// overlay until a good file is read.  One read waits to be taken at a time.

#include "app.h"

#include <allegro.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <pthread.h>

#include "files.h"
#include "level.h"
#include "pcx.h"
#include "render.h"

static const int64_t POLL_NS = 100000000;
static const int64_t QUIET_NS = 200000000;
static const int64_t READ_NOTE_NS = 2000000000;
static const int WATCHED_MAX = 1 + LEVEL_MAX_TEXTURES * TEXTURE_FOLDERS;

// A level read whole, with its textures' pixels; or why it was refused.
struct LevelRead {
    bool ok;
    Level level;
    PcxImage images[LEVEL_MAX_TEXTURES];
    char error[FOLLOW_ERROR_MAX];
};

// The second table of slots: a level read is built on the table not in
// force, and takes its place when it is taken.
static BITMAP *other_slots[LEVEL_MAX_TEXTURES];

static struct {
    char path[PATH_MAX];
    bool active;
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping;  // under lock
    BITMAP **slots_in_force;  // under lock

    // The thread's own: the files looked at and how they were last seen,
    // and whether they have changed since the last read, and since when
    // they have been as they are.
    int watched_count;
    char watched[WATCHED_MAX][TEXTURE_PATH_MAX];
    FileSignature seen[WATCHED_MAX];
    bool changed;
    int64_t quiet_since;

    // The read waiting to be taken, under lock.
    std::atomic<bool> ready;
    LevelRead read;

    // The frame loop's own: the refusal shown, and until when the note of a
    // level read again is.
    char refusal[FOLLOW_ERROR_MAX];
    int64_t note_until;
} follow;

static void free_level_read(LevelRead *read)
{
    if (read->ok) {
        free_level(&read->level);
        for (PcxImage &image : read->images) {
            free_pcx(&image);
        }
    }
    read->ok = false;
}

// The textures of a level are watched by their names: every place each
// could be found up to the one it was found in, as it was seen when it
// was read (seen[i]), the places before it as they were then, holding
// nothing.  With no paths (some texture is missing), every place of each.
// The level file stays the first watched.
static void watch_textures(const Level *level, const TexturePaths *paths, const FileSignature *seen)
{
    int n = 1;
    for (int i = 0; i < level->texture_count; i++) {
        const int places = texture_places(follow.path, level->texture_files[i], &follow.watched[n]);
        for (int p = 0; p < places; p++, n++) {
            if (paths != nullptr && std::strcmp(follow.watched[n], paths->path[i]) == 0) {
                follow.seen[n++] = seen[i];
                break;
            }
            follow.seen[n] = paths != nullptr ? FileSignature{} : file_signature(follow.watched[n]);
        }
    }
    follow.watched_count = n;
}

// Reads the level file and its textures' pixels as start-up does, the
// walls pointing at `slots`.  The level followed (`followed`) has its
// textures watched where they were found, as they were before they were
// read, and where its textures are not all found, every place they could
// be.
static void read_level_whole(const char *path, BITMAP **slots, LevelRead *read, bool followed)
{
    static TexturePaths paths;
    FileSignature seen[LEVEL_MAX_TEXTURES];
    read->ok = false;
    std::memset(read->images, 0, sizeof read->images);
    if (!load_level(path, slots, &read->level, read->error, sizeof read->error)) {
        return;
    }
    if (!find_texture_files(&read->level, path, &paths, read->error, sizeof read->error)) {
        if (followed) {
            watch_textures(&read->level, nullptr, nullptr);
        }
        free_level(&read->level);
        return;
    }
    for (int i = 0; i < read->level.texture_count; i++) {
        seen[i] = file_signature(paths.path[i]);
        if (!read_texture(paths.path[i], &read->images[i], read->error, sizeof read->error)) {
            for (int k = 0; k < i; k++) {
                free_pcx(&read->images[k]);
            }
            free_level(&read->level);
            return;
        }
    }
    if (followed) {
        watch_textures(&read->level, &paths, seen);
    }
    read->ok = true;
}

static BITMAP **spare_slots(BITMAP **in_force)
{
    return in_force == texture_slots ? other_slots : texture_slots;
}

// One read, on the thread that calls it, waiting for the frame loop to
// take it.
void read_followed_level()
{
    BITMAP **slots;
    {
        std::lock_guard<std::mutex> hold(follow.lock);
        slots = spare_slots(follow.slots_in_force);
    }
    static LevelRead read;
    read_level_whole(follow.path, slots, &read, true);
    std::lock_guard<std::mutex> hold(follow.lock);
    if (follow.ready.load()) {
        free_level_read(&follow.read);
    }
    follow.read = read;
    follow.ready.store(true);
}

bool look_at_followed_files(int64_t now)
{
    bool differs = false;
    for (int i = 0; i < follow.watched_count; i++) {
        const FileSignature sig = file_signature(follow.watched[i]);
        if (!same_signature(&sig, &follow.seen[i])) {
            follow.seen[i] = sig;
            differs = true;
        }
    }
    if (differs) {
        follow.changed = true;
        follow.quiet_since = now;
    }
    if (!follow.changed || now - follow.quiet_since < QUIET_NS) {
        return false;
    }
    follow.changed = false;
    read_followed_level();
    return true;
}

static void follow_thread()
{
    // Signals are the main thread's to take.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);

    std::unique_lock<std::mutex> hold(follow.lock);
    for (;;) {
        follow.wake.wait_for(hold, std::chrono::nanoseconds(POLL_NS), [] { return follow.stopping; });
        if (follow.stopping) {
            return;
        }
        if (follow.ready.load()) {
            continue;  // the last read is not taken yet
        }
        hold.unlock();
        look_at_followed_files(monotonic_now());
        hold.lock();
    }
}

void start_following(const char *path, const Level *level, bool threaded)
{
    std::snprintf(follow.path, sizeof follow.path, "%s", path);
    follow.active = true;
    follow.stopping = false;
    follow.slots_in_force = texture_slots;
    follow.ready.store(false);
    follow.refusal[0] = '\0';
    follow.note_until = 0;
    follow.changed = false;
    follow.quiet_since = 0;
    overlay_note[0] = '\0';
    // The files as they are now: the level, and the textures where
    // start-up found them.
    std::snprintf(follow.watched[0], TEXTURE_PATH_MAX, "%s", path);
    follow.seen[0] = file_signature(path);
    const TexturePaths *paths = level_texture_paths();
    FileSignature seen[LEVEL_MAX_TEXTURES];
    for (int i = 0; i < level->texture_count; i++) {
        seen[i] = file_signature(paths->path[i]);
    }
    watch_textures(level, paths, seen);
    if (threaded) {
        follow.thread = std::thread(follow_thread);
    }
}

void stop_following()
{
    if (!follow.active) {
        return;
    }
    if (follow.thread.joinable()) {
        {
            std::lock_guard<std::mutex> hold(follow.lock);
            follow.stopping = true;
        }
        follow.wake.notify_all();
        follow.thread.join();
    }
    if (follow.ready.exchange(false)) {
        free_level_read(&follow.read);
    }
    for (BITMAP *&slot : other_slots) {
        destroy_and_clear(&slot);
    }
    follow.active = false;
    overlay_note[0] = '\0';
}

// The level read takes the place of the one walked.  Its textures are made
// in the slots its walls point at; the viewer keeps its place where the
// same-numbered sector has room around it, as movement and a level's
// start see it (may_stand), else goes to the new start.
static bool take_level(LevelRead *read, Level *level)
{
    BITMAP **slots = spare_slots(follow.slots_in_force);
    for (int i = 0; i < read->level.texture_count; i++) {
        slots[i] = texture_bitmap(&read->images[i]);
        if (slots[i] == nullptr) {
            for (int k = 0; k < i; k++) {
                destroy_and_clear(&slots[k]);
            }
            std::snprintf(read->error, sizeof read->error, "cannot create the texture bitmaps: out of memory");
            return false;
        }
    }
    set_texture_palette(read->images[read->level.palette_texture].palette);

    const ptrdiff_t index = viewer.sector - level->sectors;
    const Viewer was = viewer;
    const int kept_map_mode = map_mode;
    const int kept_zoom = map_zoom;
    const bool kept_position = position_shown;

    for (int i = 0; i < LEVEL_MAX_TEXTURES; i++) {
        destroy_and_clear(&follow.slots_in_force[i]);
    }
    free_level(level);
    *level = read->level;
    for (PcxImage &image : read->images) {
        free_pcx(&image);
    }
    read->ok = false;
    follow.slots_in_force = slots;

    walk_level(level->sectors, level->sector_count);
    Standing standing;
    map_mode = kept_map_mode;
    map_zoom = kept_zoom;
    position_shown = kept_position;
    ceiling_color = level->ceiling_color;
    floor_color = level->floor_color;
    if (index >= 0 && index < level->sector_count && may_stand(&level->sectors[index], was.x, was.y, &standing)) {
        viewer.sector = &level->sectors[index];
    } else {
        viewer = {level->start_sector, level->start_x, level->start_y, level->start_angle,
                  level->start_sector->floor + EYE_HEIGHT, 0};
    }
    return true;
}

static void show_refusal(const char *error)
{
    if (std::strcmp(error, follow.refusal) != 0) {
        fail("%s", error);
        std::snprintf(follow.refusal, sizeof follow.refusal, "%s", error);
    }
    char shown[OVERLAY_NOTE_MAX];
    escape_controls(error, shown, sizeof shown);
    std::snprintf(overlay_note, sizeof overlay_note, "%s", shown);
}

FollowNews take_followed_level(Level *level, int64_t now)
{
    if (!follow.active) {
        return FOLLOW_NOTHING;
    }
    FollowNews news = FOLLOW_NOTHING;
    if (follow.ready.load()) {
        std::lock_guard<std::mutex> hold(follow.lock);
        if (follow.read.ok && take_level(&follow.read, level)) {
            news = FOLLOW_TAKEN;
            follow.refusal[0] = '\0';
            follow.note_until = now + READ_NOTE_NS;
            char shown[OVERLAY_NOTE_MAX - 32];
            escape_controls(follow.path, shown, sizeof shown);
            std::snprintf(overlay_note, sizeof overlay_note, "Level read again: %s", shown);
            tell("%s read again", follow.path);
        } else {
            news = FOLLOW_REFUSED;
            show_refusal(follow.read.error);
        }
        follow.ready.store(false);
    }
    if (follow.refusal[0] == '\0' && follow.note_until != 0 && now >= follow.note_until) {
        follow.note_until = 0;
        overlay_note[0] = '\0';
    }
    return news;
}

// -------------------------------------------------------------------------
// Levels checked without a display.
// -------------------------------------------------------------------------

// Whether a level gives light: a sector darker than full light, or light
// that fades with distance.  Heights alone draw every entry as it is.
static bool gives_light(const Level *level)
{
    if (level->fade > 0) {
        return true;
    }
    for (int s = 0; s < level->sector_count; s++) {
        if (level->sectors[s].light < FULL_LIGHT) {
            return true;
        }
    }
    return false;
}

// Once for a level that gives light: a warning when the palette in force
// has too few darker shades of its colours to show it (render.h,
// light_reach).
static void check_palette_light(const LevelRead *read, const char *name)
{
    if (!gives_light(&read->level)) {
        return;
    }
    const int in_force = read->level.palette_texture;
    unsigned char palette[PCX_PALETTE_BYTES];
    for (int i = 0; i < PCX_PALETTE_BYTES; i++) {
        palette[i] = static_cast<unsigned char>(read->images[in_force].palette[i] / 4);
    }
    static Shading shading;
    make_light_table(&shading, palette, 3);
    const LightReach reach = light_reach(&shading, palette, 3);
    if (reach.shaded * 2 > reach.colours) {
        return;
    }
    static char texture[4 * LEVEL_MAX_NAME + 1];
    escape_controls(read->level.texture_files[in_force], texture, sizeof texture);
    std::printf("%s: warning: the palette of \"%s\" cannot show light: %d of its %d colours not near black dim "
                "through 8 shades of their own; dim rooms and fading show in bands or in other hues\n",
                name, texture, reach.shaded, reach.colours);
}

int check_levels(char *const *names, int count)
{
    int status = 0;
    static BITMAP *slots[LEVEL_MAX_TEXTURES];
    for (int i = 0; i < count; i++) {
        // A name without a folder that is not here may be a shipped level's.
        const char *path = level_to_read(names[i]);
        if (path == nullptr) {
            status = 1;
            continue;
        }
        static LevelRead read;
        read_level_whole(path, slots, &read, false);
        static char name[4 * PATH_MAX];
        escape_controls(path, name, sizeof name);
        if (read.ok) {
            std::printf("%s: ok (%d sector%s, %d wall%s)\n", name, read.level.sector_count,
                        read.level.sector_count == 1 ? "" : "s", read.level.wall_count,
                        read.level.wall_count == 1 ? "" : "s");
            check_palette_light(&read, name);
            free_level_read(&read);
        } else {
            static char error[4 * FOLLOW_ERROR_MAX];
            escape_controls(read.error, error, sizeof error);
            // The reader's refusals begin with the file's name; others are
            // given it.
            if (std::strncmp(read.error, path, std::strlen(path)) == 0) {
                std::printf("%s\n", error);
            } else {
                std::printf("%s: %s\n", name, error);
            }
            status = 1;
        }
    }
    return std::fflush(stdout) == 0 ? status : 1;
}
