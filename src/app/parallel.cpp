// parallel.cpp: a frame drawn by several threads at once, each over a part
// of the view's columns, and the threads that do it.
//
// The view's columns are cut into as many runs as there are threads that
// draw, and each draws its run as a frame of its own, main_frame the first.
// A step of a frame reads the columns of the whole view as the step before
// left them (render.h), so every thread finishes a step before any starts
// the next: the traversal; the marking of wide gaps; the mending and the
// ceilings and floors; the filling.  What the frames recorded is then put
// together in main_frame, for the map and the overlay, as one frame over
// the whole view would have recorded it.
//
// The same threads write the finished frame into the display's image, a
// run of rows at a time, each run taken by whichever thread comes for it
// first (convert_rows_in_parts).  The threads that draw may be fewer than
// those that write: beside an X server on this machine, one thread only
// writes, and what the server leaves of its core goes to the writing,
// which waits for no other thread between its runs.
//
// The threads are made once, when the count is set, and sleep between
// frames; within a frame a thread that comes to the end of a step first
// waits for the others by yielding, as a step takes tens of microseconds.

#include "app.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

static int thread_count = 1;
static int drawing_count = 1;  // the first of them draw; all write

// The frames of the threads after the first; the first draws main_frame.
static Frame part_frames[MAX_VIEW_PARTS - 1];

// What a frame is drawn from, or what rows are written where, set by the
// first thread before it wakes the others.
struct FrameJob {
    bool show;  // rows to write, not a frame to draw
    const BITMAP *from;
    const PixelRows *to;
    const PixelTable *table;
    const View *view;
    ColumnBuffer *buffer;
    BITMAP *target;
    const Viewer *viewer;
    const Shading *shading;
    const Sector *first;
};

static FrameJob job;

// The workers: woken for a frame by a new generation, told to end by
// `ending`.
static std::thread workers[MAX_VIEW_PARTS - 1];
static std::mutex wake_lock;
static std::condition_variable wake;
static uint64_t generation;
static bool ending;

// Threads that have reached the end of the step under way, and the steps
// all have passed; the frame is done when `done` reaches the count.
static std::atomic<int> arrived{0};
static std::atomic<int> passed_steps{0};
static std::atomic<int> done{0};

static Frame *frame_of(int part)
{
    return part == 0 ? &main_frame : &part_frames[part - 1];
}

// Waits until every thread drawing has finished step `step` of the frame.
static void end_step(int step)
{
    if (arrived.fetch_add(1) + 1 == drawing_count) {
        arrived.store(0);
        passed_steps.store(step);
        return;
    }
    while (passed_steps.load() < step) {
        std::this_thread::yield();
    }
}

static void draw_part(int part)
{
    Frame *f = frame_of(part);
    const int width = job.view->width;
    const int first = static_cast<int>(static_cast<int64_t>(width) * part / drawing_count);
    const int last = static_cast<int>(static_cast<int64_t>(width) * (part + 1) / drawing_count) - 1;
    begin_frame(f, job.view, job.buffer, job.target, first, last, job.viewer, job.shading);
    if (first <= last) {
        render_sector(f, job.first, job.viewer, first, last);
    }
    end_step(1);
    mark_wide_gaps(f);
    end_step(2);
    mend_wide_gaps(f, job.first, job.viewer);
    draw_flats(f);
    end_step(3);
    fill_gaps(f);
    done.fetch_add(1);
}

// Rows of `from` are written into `to` SHOW_ROWS at a time, the next run
// taken by whichever thread is free.
static const int SHOW_ROWS = 16;
static std::atomic<int> next_show_row{0};

static void show_part()
{
    const int rows = std::min(job.from->h, job.to->height);
    for (;;) {
        const int y0 = next_show_row.fetch_add(SHOW_ROWS);
        if (y0 >= rows) {
            break;
        }
        convert_rows(job.from, job.to, y0, std::min(y0 + SHOW_ROWS, rows), job.table);
    }
    done.fetch_add(1);
}

// A worker made after frames were drawn starts from the generation of
// the last of them.
static void work(int part, uint64_t seen)
{
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(wake_lock);
            wake.wait(hold, [seen] { return ending || generation != seen; });
            if (ending) {
                return;
            }
            seen = generation;
        }
        if (job.show) {
            show_part();
        } else if (part < drawing_count) {
            draw_part(part);
        } else {
            done.fetch_add(1);
        }
    }
}

void stop_threads()
{
    {
        std::lock_guard<std::mutex> hold(wake_lock);
        ending = true;
    }
    wake.notify_all();
    for (int k = 0; k < thread_count - 1; k++) {
        workers[k].join();
    }
    thread_count = 1;
    drawing_count = 1;
    ending = false;
}

bool set_threads(int count)
{
    stop_threads();
    count = std::clamp(count, 1, MAX_VIEW_PARTS);
    for (int k = 0; k < count - 1; k++) {
        try {
            workers[k] = std::thread(work, k + 1, generation);
        } catch (const std::system_error &) {
            thread_count = k + 1;
            stop_threads();
            return false;
        }
        thread_count = k + 2;
        drawing_count = thread_count;
    }
    return true;
}

void set_drawing_threads(int count)
{
    drawing_count = std::clamp(count, 1, thread_count);
}

int default_threads(int width, int height)
{
    if (static_cast<int64_t>(width) * height < MANY_PIXELS) {
        return 1;
    }
    const int cores = static_cast<int>(std::min(std::thread::hardware_concurrency(), 64u));
    return std::clamp(cores, 1, MAX_VIEW_PARTS);
}

int default_drawing_threads(int threads, bool server_here)
{
    return server_here && threads > 1 ? threads - 1 : threads;
}

int threads_set()
{
    return thread_count;
}

int drawing_threads_set()
{
    return drawing_count;
}

// What the frames recorded, put together in main_frame: the sectors the
// whole frame's traversal would have drawn, and each frame's sectors
// entered and portals looked through, one frame's after another's.
static void gather_records()
{
    Frame *frames[MAX_VIEW_PARTS];
    for (int k = 0; k < drawing_count; k++) {
        frames[k] = frame_of(k);
    }
    main_frame.sectors_drawn = sectors_drawn_together(frames, drawing_count);
    for (int k = 1; k < drawing_count; k++) {
        const Frame *f = frames[k];
        for (int i = 0; i < f->entered_count && main_frame.entered_count < FRAME_RECORD_MAX; i++) {
            main_frame.entered[main_frame.entered_count++] = f->entered[i];
        }
        for (int i = 0; i < f->looked_count && main_frame.looked_count < FRAME_RECORD_MAX; i++) {
            main_frame.looked[main_frame.looked_count++] = f->looked[i];
        }
    }
}

// Starts the workers on the job set.
static void wake_workers()
{
    arrived.store(0);
    passed_steps.store(0);
    done.store(0);
    {
        std::lock_guard<std::mutex> hold(wake_lock);
        generation++;
    }
    wake.notify_all();
}

// Until every thread has done its part of the job.
static void wait_for_workers()
{
    while (done.load() < thread_count) {
        std::this_thread::yield();
    }
}

void draw_view_in_parts(const View *view, ColumnBuffer *buffer, BITMAP *target, const Viewer *from,
                        const Shading *shading)
{
    if (drawing_count == 1) {
        draw_view(&main_frame, view, buffer, target, from, shading);
        return;
    }
    job = FrameJob{false, nullptr, nullptr, nullptr, view, buffer, target, from, shading, drawing_sector(from)};
    wake_workers();
    draw_part(0);
    wait_for_workers();
    gather_records();
}

void convert_rows_in_parts(const BITMAP *from, const PixelRows *to, const PixelTable *table)
{
    if (thread_count == 1) {
        convert_rows(from, to, 0, std::min(from->h, to->height), table);
        return;
    }
    job = FrameJob{true, from, to, table, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    next_show_row.store(0);
    wake_workers();
    show_part();
    wait_for_workers();
}
