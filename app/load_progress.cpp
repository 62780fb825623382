/*
 * Draws a start-up progress bar into the window's frame and presents it, redrawing only when the
 * whole percentage changes. load_progress_present is a report callback whose context is a
 * load_progress_screen. It locks a frame of the view's size, has draw_load_progress clear it and
 * draw the bar and label, then unlocks and presents.
 */
#include "app/load_progress.h"

#include <algorithm>

#include "app/app_records.h"
#include "platform/platform.h"
#include "views/colours.h"
#include "views/draw.h"
#include "views/text.h"

constexpr int32_t progress_bar_height = 12;

static int32_t progress_percent(int64_t done, int64_t total)
{
    // A total of zero or less counts as finished, so the division below never sees zero.
    if (total <= 0)
        return 100;
    // done is clamped into 0..total, so the result stays in 0..100; for example 3 of 8 gives 300 /
    // 8 = 37.
    return static_cast<int32_t>(std::clamp<int64_t>(done, 0, total) * 100 / total);
}

void draw_load_progress(frame_buffer& fb, const char* what, int64_t done, int64_t total)
{
    clear_rows(fb, 0, fb.height);
    const int32_t width = std::max(fb.width / 2, 2);
    const int32_t left = (fb.width - width) / 2, top = fb.height / 2;
    // The fill spans the inside of the one-pixel frame sides; at 37% with width 200 it is 198 * 37
    // / 100 = 73 columns.
    const int32_t filled = static_cast<int32_t>(int64_t{width - 2} * progress_percent(done, total) / 100);
    draw_text(fb, left, top - 12, view_colours[colour_status], text_transparent, "%s %3d%%", what, progress_percent(done, total));
    draw_hline(fb, left, left + width, top, view_colours[colour_white]);
    draw_hline(fb, left, left + width, top + progress_bar_height - 1, view_colours[colour_white]);
    for (int32_t y = top + 1; y < top + progress_bar_height - 1; y++) {
        plot_pixel(fb, left, y, view_colours[colour_white]);
        plot_pixel(fb, left + width - 1, y, view_colours[colour_white]);
        draw_hline(fb, left + 1, left + 1 + filled, y, view_colours[colour_status]);
    }
}

void load_progress_present(void* context, int64_t done, int64_t total)
{
    auto* screen = static_cast<load_progress_screen*>(context);
    int32_t percent = progress_percent(done, total);
    // last_percent starts at -1, so the first report draws and later ones draw only on a new
    // percentage.
    if (percent == screen->last_percent)
        return;
    screen->last_percent = percent;
    // No messages are taken here: a close asked for while loading waits for the frame loop.
    const viewer_state& view = screen->app->view;
    frame_buffer fb;
    // The percentage is already recorded, so a frame that cannot be locked is not retried for that
    // percentage.
    if (!frame_lock(view.xdim, view.ydim, fb))
        return;
    draw_load_progress(fb, "Loading", done, total);
    frame_unlock();
    frame_present();
}
