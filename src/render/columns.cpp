// columns.cpp: a frame's columns: opening them, finding the runs left
// open, drawing those from their neighbours, and a whole frame's steps.

#include "render.h"

#include <algorithm>
#include <cstdlib>

bool make_column_buffer(ColumnBuffer *buffer, int width)
{
    const size_t columns = static_cast<size_t>(width > 0 ? width : 0);
    // One spare entry, as calloc(0) may return null.
    buffer->columns = static_cast<Column *>(std::calloc(columns + 1, sizeof(Column)));
    const size_t planes = static_cast<size_t>(FLAT_PLANES) * (columns + 2);
    buffer->plane_top = static_cast<uint16_t *>(std::calloc(planes, sizeof(uint16_t)));
    buffer->plane_bottom = static_cast<uint16_t *>(std::calloc(planes, sizeof(uint16_t)));
    if (buffer->columns == nullptr || buffer->plane_top == nullptr || buffer->plane_bottom == nullptr) {
        free_column_buffer(buffer);
        return false;
    }
    return true;
}

void free_column_buffer(ColumnBuffer *buffer)
{
    std::free(buffer->columns);
    std::free(buffer->plane_top);
    std::free(buffer->plane_bottom);
    buffer->columns = nullptr;
    buffer->plane_top = nullptr;
    buffer->plane_bottom = nullptr;
}

void begin_frame(Frame *frame, const View *view, ColumnBuffer *buffer, BITMAP *target, int first, int last,
                 const Viewer *viewer, const Shading *shading)
{
    frame->view = view;
    frame->columns = buffer->columns;
    frame->target = target;
    frame->shading = shading;
    frame->horizon = view_horizon(view, viewer->look);
    frame->eye_x = viewer->x;
    frame->eye_y = viewer->y;
    frame->eye_sin = heading_sin(viewer->angle);
    frame->eye_cos = heading_cos(viewer->angle);
    frame->first = first;
    frame->last = last;
    for (int c = first; c <= last; c++) {
        Column *column = &frame->columns[c];
        column->top = 0;
        column->bottom = view->height;
        column->wide_gap = 0;
        column->strip.source = nullptr;
    }
    frame->strips_first = last + 1;
    frame->strips_last = first - 1;
    frame->open_left = first;
    frame->open_right = last;
    frame->path_length = 0;
    frame->sectors_drawn = 1;
    frame->entered_count = 0;
    frame->looked_count = 0;
    frame->passed_count = 0;
    frame->flat_count = 0;
    frame->plane_top = buffer->plane_top;
    frame->plane_bottom = buffer->plane_bottom;
    frame->plane_count = 0;
    frame->plane_hint = 0;
}

bool next_open_run(const Frame *frame, int from, int to, int *run_first, int *run_last)
{
    int c = from;
    while (c <= to && column_closed(frame, c)) {
        c++;
    }
    if (c > to) {
        return false;
    }
    int first = c;
    while (first > 0 && !column_closed(frame, first - 1)) {
        first--;
    }
    int last = c;
    while (last + 1 < frame->view->width && !column_closed(frame, last + 1)) {
        last++;
    }
    *run_first = first;
    *run_last = last;
    return true;
}

void mark_wide_gaps(Frame *frame)
{
    int first;
    int last;
    for (int c = frame->first; next_open_run(frame, c, frame->last, &first, &last); c = last + 1) {
        if (last - first + 1 > 2) {
            for (int k = std::max(first, frame->first); k <= std::min(last, frame->last); k++) {
                frame->columns[k].wide_gap = 1;
            }
        }
    }
}

// A column that no wall filled (a ray that slipped between two walls
// beside a corner) is drawn from the nearest column that was: its left
// neighbour when that one was, else the nearest on either side, the left
// one on a tie.  So a single missed column repeats its left neighbour, and
// a run of them is shared between the columns at its two ends.  The
// columns drawn so stay open: the frames beside this one read them.  In a
// world of heights, where a column is more than one wall, its open rows
// are drawn as those rows of the other column are.
void fill_gaps(Frame *frame)
{
    const int width = frame->view->width;
    int first;
    int last;
    for (int c = frame->first; next_open_run(frame, c, frame->last, &first, &last); c = last + 1) {
        const int left = first - 1;
        const int right = last + 1;
        const bool has_right = right < width;
        if (left < 0 && !has_right && frame->shading == nullptr) {
            break;  // nothing filled
        }
        for (int k = std::max(first, frame->first); k <= std::min(last, frame->last); k++) {
            const bool from_left = left >= 0 && (!has_right || k - left <= right - k);
            if (frame->shading == nullptr) {
                queue_piece(frame, &frame->columns[from_left ? left : right].piece, k);
            } else {
                fill_open_rows(frame, k, left < 0 && !has_right ? -1 : from_left ? left : right);
            }
        }
    }
    draw_strips(frame);
}

int sectors_drawn_together(Frame *const *frames, int count)
{
    // Each frame took each path at most once: the paths of all of them,
    // merged in order, counted once each.
    int next[MAX_VIEW_PARTS] = {};
    count = std::min(count, MAX_VIEW_PARTS);
    for (int k = 0; k < count; k++) {
        std::sort(frames[k]->passed, frames[k]->passed + frames[k]->passed_count);
    }
    int drawn = 1;
    for (;;) {
        bool any = false;
        uint64_t least = 0;
        for (int k = 0; k < count; k++) {
            if (next[k] < frames[k]->passed_count && (!any || frames[k]->passed[next[k]] < least)) {
                least = frames[k]->passed[next[k]];
                any = true;
            }
        }
        if (!any) {
            return drawn;
        }
        drawn++;
        for (int k = 0; k < count; k++) {
            while (next[k] < frames[k]->passed_count && frames[k]->passed[next[k]] == least) {
                next[k]++;
            }
        }
    }
}

void draw_view(Frame *frame, const View *view, ColumnBuffer *buffer, BITMAP *target, const Viewer *viewer,
               const Shading *shading)
{
    begin_frame(frame, view, buffer, target, 0, view->width - 1, viewer, shading);
    const Sector *first = drawing_sector(viewer);
    render_sector(frame, first, viewer, 0, view->width - 1);
    mark_wide_gaps(frame);
    mend_wide_gaps(frame, first, viewer);
    draw_flats(frame);
    fill_gaps(frame);
}
