#include "views/spectrogram.h"

#include "app/viewer_state.h"
#include "sources/recording.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "app/viewer_state.h"
#include "views/draw.h"
#include "views/spectro_columns.h"
#include "views/spectrum_palette.h"
#include "views/text.h"
#include "views/time_axis.h"

namespace {

constexpr double window_angle_step = 0.006135923151542565;  // 2 pi / 1024 as a double
constexpr double window_scale = 1.0 / 65536;                 // sample words back to 16-bit units
constexpr int32_t half_window = spectro_fft_size / 2;
constexpr int32_t last_picture_row = spectro_picture_rows - 1;  // 512: bin 0, covered by the fill
constexpr int32_t top_bin = spectro_bins - 1;                   // 512, half the sample rate, on row 0
constexpr int32_t scale_line_pixels = 8;
constexpr int32_t scale_label_x = 10;
constexpr int64_t scale_rows_per_khz_rate = 1024000;  // row step of 1 kHz times the sample rate

// Shared by the participants of one frame; each batch of 64 columns is one participant's.
struct frame_work {
    spectro_state* state;
    frame_buffer* fb;
    const int32_t* samples;
    int64_t available;
    double samples_per_pixel;
    double view_start;
    int32_t rows;  // picture rows painted: min(height, 513)
    int32_t batches;
    bool reuse;
    uint16_t* store;
    std::atomic<int32_t> next_batch{0};
};

// Columns map the time axis as the other views do; the window is centred on the column's
// sample and starts on a multiple of 4.
int64_t window_start(const frame_work& work, int32_t x)
{
    int64_t centre = trunc_saturated(x * work.samples_per_pixel + work.view_start);
    return (centre - half_window) & ~int64_t{3};
}

const spectro_column* previous_column_at(const spectro_state& state, int64_t start)
{
    const std::vector<spectro_column>& previous = state.previous_columns;
    auto found = std::lower_bound(previous.begin(), previous.end(), start,
                                  [](const spectro_column& c, int64_t s) { return c.start < s; });
    return found != previous.end() && found->start == start ? &*found : nullptr;
}

// Where each column of a batch gets its levels: its own transform, the previous frame's
// column with the same window, or its left neighbour in the batch when that has the same window.
// Neighbours are only looked for within the batch, which one participant owns.
void fill_batch_columns(frame_work& work, int32_t x0, spectro_scratch& scratch)
{
    spectro_state& state = *work.state;
    spectro_column* columns = state.columns.data() + x0;
    const spectro_column* seen[spectro_batch_columns];
    bool same_as_left[spectro_batch_columns];
    for (int32_t s = 0; s < spectro_batch_columns; s++) {
        columns[s].start = window_start(work, x0 + s);
        same_as_left[s] = work.reuse && s > 0 && columns[s].start == columns[s - 1].start;
        seen[s] = work.reuse && !same_as_left[s] ? previous_column_at(state, columns[s].start) : nullptr;
    }
    auto transformed = [&](int32_t s) { return !same_as_left[s] && !seen[s]; };
    int32_t next = 0;  // the next column to transform, whose samples are fetched ahead
    while (next < spectro_batch_columns && !transformed(next))
        next++;
    for (int32_t s = 0; s < spectro_batch_columns; s++) {
        spectro_column& column = columns[s];
        uint16_t* slot = work.store + static_cast<ptrdiff_t>(x0 + s) * spectro_level_stride;
        if (same_as_left[s]) {
            column.levels = columns[s - 1].levels;
            column.curve = columns[s - 1].curve;
        } else if (seen[s]) {
            // Copied, not pointed to: the previous frame's store is written over in the next one.
            std::memcpy(slot, seen[s]->levels, sizeof(uint16_t) * spectro_bins);
            column.levels = slot;
            column.curve = seen[s]->curve;
        } else {
            do
                next++;
            while (next < spectro_batch_columns && !transformed(next));
            if (next < spectro_batch_columns)
                spectro_prefetch_window(work.samples, work.available, columns[next].start);
            spectro_transform_column(state.window, work.samples, work.available, column.start, scratch, slot,
                                     column.curve);
            column.levels = slot;
        }
    }
}

// Row by row over the batch's 64 columns, row y showing bin 512 - y: one table lookup per pixel.
void paint_batch(const frame_work& work, int32_t x0)
{
    const spectro_state& state = *work.state;
    const uint16_t* top_bins[spectro_batch_columns];
    for (int32_t s = 0; s < spectro_batch_columns; s++)
        top_bins[s] = state.columns[static_cast<size_t>(x0 + s)].levels + top_bin;
    const uint32_t* table = state.level_table;
    for (int32_t y = 0; y < work.rows; y++) {
        uint32_t* row = frame_row(*work.fb, y) + x0;
        for (int32_t s = 0; s < spectro_batch_columns; s++)
            row[s] = table[top_bins[s][-y]];
    }
}

void run_batches(void* context, int32_t participant)
{
    auto& work = *static_cast<frame_work*>(context);
    spectro_scratch& scratch = *work.state->scratch[static_cast<size_t>(participant)];
    for (int32_t b; (b = work.next_batch.fetch_add(1, std::memory_order_relaxed)) < work.batches;) {
        fill_batch_columns(work, b * spectro_batch_columns, scratch);
        paint_batch(work, b * spectro_batch_columns);
    }
}

spectro_samples_key samples_key(const spectro_state& state, const recording& rec, const minmax_cache& cache)
{
    spectro_samples_key key;
    key.generation = state.samples_generation;
    if (cache.cached_mic == minmax_none || !rec.sample_buffer)
        return key;
    key.mic = cache.cached_mic;
    key.samples = rec.sample_buffer.get();
    key.available = std::max<int64_t>(
        0, std::min<int64_t>({rec.num_samples, cache.num_samples, rec.sample_buffer_count}));
    return key;
}

void ensure_stores(spectro_state& state, int32_t width)
{
    if (state.store_columns >= width)
        return;
    for (std::vector<uint16_t>& store : state.stores)
        store.assign(static_cast<size_t>(width) * spectro_level_stride, 0);
    state.columns.resize(static_cast<size_t>(width));
    state.store_columns = width;
    state.previous_valid = false;  // its levels lived in the old stores
}

// Transforms (or reuses) and paints columns 0 .. width - 1, then keeps them for the next frame.
void draw_picture(spectro_state& state, const spectro_samples_key& key, const viewer_state& view, int32_t width,
                  frame_buffer& fb)
{
    ensure_stores(state, width);
    for (auto& scratch : state.scratch)
        scratch->transforms = 0;
    frame_work work{};
    work.state = &state;
    work.fb = &fb;
    work.samples = key.samples;
    work.available = key.available;
    work.samples_per_pixel = view.samples_per_pixel;
    work.view_start = view.view_start;
    work.rows = std::clamp(fb.height, 0, spectro_picture_rows);
    work.batches = width / spectro_batch_columns;
    work.reuse = !state.recompute_every_column && state.previous_valid && key == state.previous_key;
    work.store = state.stores[state.current_store].data();
    if (state.recompute_every_column)
        run_batches(&work, 0);
    else
        work_pool_run(state.pool.get(), run_batches, &work);

    state.columns_transformed = 0;
    for (auto& scratch : state.scratch)
        state.columns_transformed += scratch->transforms;
    const auto frame_columns = state.columns.begin() + width;
    state.previous_columns.assign(state.columns.begin(), frame_columns);
    state.previous_key = key;
    state.previous_valid = std::is_sorted(state.columns.begin(), frame_columns,
                                          [](const spectro_column& a, const spectro_column& b) { return a.start < b.start; });
    state.current_store ^= 1;
}

// Right of the picture's columns down to bin 1, and every row from bin 0's down.
void fill_background(frame_buffer& fb, int32_t width)
{
    for (int32_t y = 0; y < std::min(last_picture_row, fb.height); y++)
        draw_hline(fb, width, fb.width, y, spectro_background);
    for (int32_t y = last_picture_row; y < fb.height; y++)
        draw_hline(fb, 0, fb.width, y, spectro_background);
}

// A line and "%dkHz" for every whole kHz below the rate's thousands, 1024000 / rate rows apart
// upwards from bin 0's row, until the rows run out.
void draw_khz_scale(frame_buffer& fb, int32_t sample_rate)
{
    const int32_t khz = sample_rate / 1000;
    for (int32_t l = 1; l < khz; l++) {
        int64_t row = last_picture_row - l * scale_rows_per_khz_rate / sample_rate;
        if (row < 0)
            break;
        auto y = static_cast<float>(row);
        draw_line(fb, 0, y, scale_line_pixels, y, spectro_scale_colour);
        draw_text(fb, scale_label_x, static_cast<int32_t>(row) - 3, spectro_scale_colour, text_transparent, "%dkHz", l);
    }
}

}  // namespace

spectro_scratch::~spectro_scratch()
{
    fft_plan_release(plan);
}

void spectro_build_level_table(uint32_t* table, int32_t spectro_offset)
{
    const palette_colours& palette = spectrum_palette();
    for (int32_t i = 0; i < spectro_level_count; i++) {
        int64_t index = int64_t{i} + spectro_level_min - spectro_offset;
        table[i] = palette[static_cast<size_t>(std::clamp<int64_t>(index, 0, spectrum_palette_size - 1))];
    }
}

void spectro_init(spectro_state& state, int32_t threads)
{
    state.pool.reset();
    for (int32_t i = 0; i < spectro_fft_size; i++) {
        long double angle = static_cast<long double>(window_angle_step) * i;
        long double w = (0.54L - 0.46L * std::cos(angle)) * window_scale;
        state.window[i] = static_cast<float>(w);
    }
    if (threads <= 0)
        threads = static_cast<int32_t>(std::thread::hardware_concurrency());
    threads = std::clamp(threads, 1, spectro_max_threads);
    state.scratch.clear();
    for (int32_t i = 0; i < threads; i++) {
        auto scratch = std::make_unique<spectro_scratch>();
        real_fft(scratch->plan, scratch->frame, scratch->re, scratch->im, spectro_fft_log2, 0);
        // The calling thread stays even without tables (its columns are then silent).
        if (i == 0 || scratch->plan.fft_log2 == spectro_fft_log2)
            state.scratch.push_back(std::move(scratch));
    }
    state.pool = work_pool_start(static_cast<int32_t>(state.scratch.size()) - 1);
    state.previous_valid = false;
    state.initialised = true;
}

int32_t spectro_thread_count(const spectro_state& state)
{
    return 1 + work_pool_workers(state.pool.get());
}

void spectro_samples_changed(spectro_state& state)
{
    state.samples_generation++;
}

void spectro_draw(viewer_state& view, const recording& rec, const minmax_cache& cache, spectro_state& state,
                  frame_buffer& fb)
{
    if (!state.initialised)
        spectro_init(state, 1);
    if (view.gain_changed & gain_changed_spectrogram) {
        spectro_build_level_table(state.level_table, view.spectro_offset);
        view.gain_changed &= ~gain_changed_spectrogram;
    }
    // A plan that could not be built at start-up gets another chance here, on this thread.
    spectro_scratch& own = *state.scratch.front();
    real_fft(own.plan, own.frame, own.re, own.im, spectro_fft_log2, 0);

    const int32_t width = std::clamp(fb.width, 0, frame_max_width) & ~(spectro_batch_columns - 1);
    const spectro_samples_key key = samples_key(state, rec, cache);
    if (width > 0)
        draw_picture(state, key, view, width, fb);

    // The fill comes before the scale, so a frame narrower than one batch still shows it.
    fill_background(fb, width);
    draw_khz_scale(fb, rec.sample_rate);
    for (int32_t x = 0; x < width; x++)
        plot_pixel(fb, x, state.columns[static_cast<size_t>(x)].curve + spectro_curve_row, spectro_curve_colour);
}
