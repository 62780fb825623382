#include "views/oscilloscope.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstdlib>

#include "views/colours.h"
#include "views/draw.h"
#include "views/font6x8.h"
#include "views/text.h"
#include "views/time_axis.h"

namespace {

struct scale_step {
    int32_t scale_at_least;
    int32_t step;
};
// The first row whose scale the current scale reaches gives the step.
constexpr scale_step scale_steps[] = {
    {2000000000, 500000000}, {1000000000, 200000000}, {500000000, 100000000}, {200000000, 50000000},
    {100000000, 20000000},   {50000000, 10000000},    {20000000, 5000000},    {10000000, 2000000},
    {5000000, 1000000},      {2000000, 500000},       {1000000, 200000},      {500000, 100000},
    {200000, 50000},         {100000, 20000},         {50000, 10000},         {20000, 5000},
    {10000, 2000},           {5000, 1000},            {2000, 500},            {1000, 200},
    {500, 100},              {200, 50},               {100, 20},
};
constexpr int32_t smallest_step = 10;

constexpr int32_t listing_row_pixels = 8;
constexpr int32_t listing_bits_x = 132;     // first group of four bits
constexpr int32_t listing_group_cells = 5;  // four bits and a blank cell
constexpr int32_t listing_group_pixels = listing_group_cells * font_cell_width;

// How many columns ahead compute_columns asks for a query's memory: about the queries that run
// while the memory answers.
constexpr int32_t prefetch_columns = 4;

int32_t value_shift(int32_t bits_per_sample)
{
    return 32 - std::clamp(bits_per_sample, 1, 32);
}

// The samples of each column and the rows its trace covers, joined to the previous column.
void compute_columns(const viewer_state& view, const recording& rec, const minmax_cache& cache, int32_t width,
                     int32_t height, osc_state& osc)
{
    const int64_t num_samples = std::min<int64_t>(rec.num_samples, cache.num_samples);
    const int32_t shift = value_shift(rec.bits_per_sample);
    const int32_t middle = height >> 1;
    int64_t previous_top = middle, previous_bottom = middle;
    int64_t peak = osc.osc_peak;
    // Column x covers samples bound[x] .. bound[x + 1] - 1 (before clipping).
    int64_t* bound = osc.column_bound;
    for (int32_t x = 0; x <= width; x++)
        bound[x] = trunc_saturated(x * view.samples_per_pixel + view.view_start);
    // The samples a query needs: clipped to the recording, at least one.
    auto query_range = [&](int32_t x, int64_t& first, int64_t& end) {
        first = std::max<int64_t>(bound[x], 0);
        end = std::min(std::max(bound[x + 1], first + 1), num_samples);
        return bound[x + 1] >= 0 && bound[x] < num_samples;
    };
    int64_t first, end;
    for (int32_t x = 0; x < width && x < prefetch_columns; x++)
        if (query_range(x, first, end))
            minmax_prefetch(cache, first, end);
    for (int32_t x = 0; x < width; x++) {
        // Far apart columns read far apart memory: ask for a later column's ahead of time.
        if (x + prefetch_columns < width && query_range(x + prefetch_columns, first, end))
            minmax_prefetch(cache, first, end);
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        if (query_range(x, first, end))
            minmax_query(cache, first, end, lo, hi);
        if (lo > hi) {  // no samples here (or none cached): nothing drawn, the next column joins the middle
            osc.col_top[x] = osc.col_bottom[x] = middle;
            previous_top = previous_bottom = middle;
            continue;
        }
        int64_t lo_value = lo >> shift, hi_value = hi >> shift;
        peak = std::max({peak, std::abs(lo_value), std::abs(hi_value)});
        int64_t t = osc_row_of_value(hi_value, osc.osc_scale, height);
        int64_t u = osc_row_of_value(lo_value, osc.osc_scale, height);
        int64_t top = t, bottom = u;
        if (x > 0) {  // reach the previous column, so the trace has no gaps
            top = std::min(t, previous_bottom);
            bottom = std::max(u, previous_top);
        }
        bottom = std::max(bottom, top + 1);
        osc.col_top[x] = static_cast<int32_t>(std::clamp<int64_t>(top, 0, height));
        osc.col_bottom[x] = static_cast<int32_t>(std::clamp<int64_t>(bottom, 0, height));
        previous_top = t;
        previous_bottom = u;
    }
    osc.osc_peak = static_cast<int32_t>(std::min<int64_t>(peak, INT32_MAX));
}

// Grid lines every osc_step from the zero line up and down, the zero line itself.
void compute_row_kinds(int32_t height, osc_state& osc)
{
    std::fill(osc.row_kind, osc.row_kind + height, osc_row_plain);
    const int64_t area = height - osc_status_rows;
    if (area <= 0)
        return;
    const int64_t half = area / 2;
    for (int64_t k = 1;; k++) {
        int64_t d = k * osc.osc_step * area / (2 * int64_t{osc.osc_scale});
        if (d >= half)
            break;
        osc.row_kind[half - d] = osc_row_grid;
        osc.row_kind[half + d] = osc_row_grid;
    }
    osc.row_kind[half] = osc_row_zero;
}

// Every pixel once, row by row: waveform over band over the row's background. The columns fall
// into at most five stretches (listing, band, plain, label column) within which the colours
// depend only on the row's kind, so the loop over a stretch reads nothing but the trace.
void fill_pixels(frame_buffer& fb, int32_t width, int32_t height, int32_t listing_width, int32_t band_from,
                 int32_t band_to, osc_state& osc)
{
    static constexpr uint8_t kinds[] = {osc_row_plain, osc_row_grid, osc_row_zero};
    const int32_t labels_from = width - osc_label_width;
    int32_t edges[] = {0, listing_width, band_from, band_to, labels_from, width};
    for (int32_t& edge : edges)
        edge = std::clamp(edge, 0, width);
    std::sort(std::begin(edges), std::end(edges));
    struct stretch {
        int32_t from, to;
        uint32_t background[3];  // per row kind
        uint32_t to_wave[3];     // background ^ waveform colour
    } stretches[std::size(edges) - 1];
    int32_t count = 0;
    for (size_t e = 0; e + 1 < std::size(edges); e++) {
        const int32_t x = edges[e];
        if (x == edges[e + 1])
            continue;
        bool listing = x < listing_width;
        bool band = x >= band_from && x < band_to;
        uint32_t wave = static_cast<uint32_t>(view_colours[listing ? colour_listing_wave : colour_wave]);
        stretch& part = stretches[count++];
        part.from = x;
        part.to = edges[e + 1];
        for (int i = 0; i < 3; i++) {
            int32_t colour = listing || x < labels_from ? view_colours[kinds[i]] : view_colours[colour_black];
            part.background[i] = static_cast<uint32_t>(band ? view_colours[colour_grid] : colour);
            part.to_wave[i] = part.background[i] ^ wave;
        }
    }
    for (int32_t x = 0; x < width; x++)
        osc.column_span[x] = static_cast<int32_t>(static_cast<uint32_t>(osc.col_bottom[x] - osc.col_top[x]) ^ 0x80000000u);
    const int32_t* __restrict top = osc.col_top;
    const int32_t* __restrict span = osc.column_span;
    // The status rows below are cleared afterwards; they need no pass.
    const int32_t rows = std::max(height - osc_status_rows, 0);
    for (int32_t y = 0; y < rows; y++) {
        uint8_t kind = osc.row_kind[y];
        int i = kind == osc_row_grid ? 1 : kind == osc_row_zero ? 2 : 0;
        uint32_t* __restrict row = frame_row(fb, y);
        for (int32_t p = 0; p < count; p++) {
            const uint32_t back = stretches[p].background[i], to_wave = stretches[p].to_wave[i];
            // Masks rather than branches, so the loop runs in vector registers. top <= bottom
            // in every column, so top <= y < bottom is one comparison of y - top with the span,
            // both with the sign bit flipped.
            for (int32_t x = stretches[p].from; x < stretches[p].to; x++) {
                int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(y - top[x]) ^ 0x80000000u);
                uint32_t mask = 0u - static_cast<uint32_t>(offset < span[x]);
                row[x] = back ^ (to_wave & mask);
            }
        }
    }
}

void draw_value_labels(frame_buffer& fb, int32_t width, int32_t height, const osc_state& osc)
{
    const int64_t area = height - osc_status_rows;
    if (area <= 0)
        return;
    const int64_t half = area >> 1;
    const int32_t x = width - osc_label_width;
    const int32_t colour = view_colours[colour_axis];
    for (int64_t v = osc.osc_step;; v += osc.osc_step) {
        int64_t d = v * area / (2 * int64_t{osc.osc_scale});
        if (d >= half - 3)
            break;
        draw_text(fb, x, static_cast<int32_t>(half - d - 3), colour, text_transparent, "%8d", static_cast<int32_t>(v));
        draw_text(fb, x, static_cast<int32_t>(half + d - 3), colour, text_transparent, "%8d", static_cast<int32_t>(-v));
    }
    draw_text(fb, x, static_cast<int32_t>(half - 3), colour, text_transparent, "%8d", 0);
}

}  // namespace

int32_t osc_step_for_scale(int32_t scale)
{
    for (const scale_step& row : scale_steps)
        if (scale >= row.scale_at_least)
            return row.step;
    return smallest_step;
}

void osc_update_scale(osc_state& osc, int32_t ydim, int32_t zoom_lock)
{
    if (!zoom_lock) {
        int64_t scale = osc.osc_scale;
        int64_t peak = osc.osc_peak;
        scale += ((peak >> 4) - scale + peak) >> 6;
        // Never more than about one value per row; at least 1, so rows stay defined.
        scale = std::max<int64_t>(scale, std::max(ydim / 2, 1));
        osc.osc_scale = static_cast<int32_t>(std::min<int64_t>(scale, INT32_MAX));
        osc.osc_step = osc_step_for_scale(osc.osc_scale);
    }
    osc.osc_peak = 1;
}

int64_t osc_row_of_value(int64_t v, int32_t scale, int32_t height)
{
    return (scale - v) * (height - osc_status_rows) / (2 * int64_t{scale});
}

int32_t osc_listing_width(int32_t bits_per_sample)
{
    return (bits_per_sample >> 2) * listing_group_pixels + 138;
}

int64_t osc_listed_sample(const viewer_state& view, int32_t mouse_x)
{
    return trunc_saturated(mouse_x * view.samples_per_pixel + view.view_start);
}

void osc_draw(const viewer_state& view, const recording& rec, const minmax_cache& cache, int32_t mouse_x,
              int64_t listed_sample, osc_state& osc, frame_buffer& fb)
{
    const int32_t width = std::clamp(fb.width, 0, frame_max_width);
    const int32_t height = std::clamp(fb.height, 0, frame_max_height);
    osc_update_scale(osc, view.ydim, view.zoom_lock);
    compute_columns(view, rec, cache, width, height, osc);
    compute_row_kinds(height, osc);

    const double per_sample = 1 / view.samples_per_pixel;
    const int32_t listed_rows = (height - 28) >> 3;
    const int32_t band_from = trunc_to_column(per_sample * (static_cast<double>(listed_sample) - view.view_start));
    const int32_t band_to =
        trunc_to_column(per_sample * (static_cast<double>(listed_sample + listed_rows) - view.view_start));
    fill_pixels(fb, width, height, osc_listing_width(rec.bits_per_sample), band_from, band_to, osc);

    if (mouse_x >= 0 && mouse_x < width)
        draw_vline(fb, mouse_x, 0, height - osc_status_rows, view_colours[colour_grey]);
    draw_value_labels(fb, width, height, osc);
    clear_rows(fb, height - osc_status_rows, height);
}

// Samples from `first` down the left edge: number, value, then the value's own bits in groups
// of four, sign bit first. The groups are one cell apart and the numbers end one cell before
// them, so the cells between draw nothing on the transparent background and a row is one text.
void osc_draw_listing(frame_buffer& fb, const recording& rec, const minmax_cache& cache, int64_t first)
{
    const int32_t height = std::clamp(fb.height, 0, frame_max_height);
    const int64_t available = std::min<int64_t>({rec.num_samples, cache.num_samples, rec.sample_buffer_count});
    if (cache.level_count == 0 || !rec.sample_buffer)
        return;
    const int32_t bits = std::clamp(rec.bits_per_sample, 1, 32);
    const int32_t groups = (bits + 3) / 4;
    const int32_t colour = view_colours[colour_listing];
    const int32_t last_row = ((height - 28) >> 3) - 1;
    for (int32_t r = last_row; r >= 0; r--) {
        int64_t s = first + r;
        if (s < 0 || s >= available)
            continue;
        int32_t y = listing_row_pixels * r;
        int32_t w = rec.sample_buffer[s];
        char digits[listing_group_cells * 8];
        char* d = digits;
        for (int32_t bit = 31; bit > 31 - 4 * groups; bit--) {
            *d++ = static_cast<char>('0' + (static_cast<uint32_t>(w) >> bit & 1));
            if ((bit & 3) == 0)
                *d++ = ' ';
        }
        d[-1] = '\0';
        char numbers[32];
        int32_t length = std::snprintf(numbers, sizeof numbers, "%9d %11d", static_cast<int32_t>(s), w >> value_shift(bits));
        if (length * font_cell_width + font_cell_width == listing_bits_x) {
            draw_text(fb, 0, y, colour, text_transparent, "%s %s", numbers, digits);
        } else {  // a sample number of ten digits pushes the numbers past the bits' column
            draw_text(fb, 0, y, colour, text_transparent, "%s", numbers);
            draw_text(fb, listing_bits_x, y, colour, text_transparent, "%s", digits);
        }
    }
}
