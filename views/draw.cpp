/*
 * Clipped drawing into frame rows through frame_row, with each primitive limiting its coordinates
 * before writing. draw_line first clips the segment in floating point against the rectangle 0 ..
 * width by 0 .. height, then walks it in 16.16 fixed point. keep_steps_inside, called once for x
 * and once for y, narrows the steps so the loop writes only in-bounds pixels and needs no test per
 * pixel.
 */
#include "views/draw.h"

#include <algorithm>
#include <cmath>

namespace {

// Masking drops the top byte, so a colour with high bits set still stores 0 there.
constexpr uint32_t pixel_of(int32_t colour) { return static_cast<uint32_t>(colour) & 0x00FFFFFFu; }

// One pixel in 16.16 fixed point.
constexpr float fixed_one = 65536.0f;
constexpr int fixed_shift = 16;

// Truncates toward zero; false for NaN, infinities and anything at or beyond +-limit.
bool truncate_within(float v, float limit, int64_t& out)
{
    // Written as a negated range test, so NaN, which fails every comparison, is rejected.
    if (!(v > -limit && v < limit))
        return false;
    out = static_cast<int64_t>(v);
    return true;
}

int64_t floor_div(int64_t a, int64_t b)  // b > 0
{
    // C++ division truncates toward zero, so one is taken off when a negative quotient had a
    // remainder: -7 / 2 gives -3 - 1 = -4.
    return a / b - (a % b != 0 && a < 0 ? 1 : 0);
}

int64_t ceil_div(int64_t a, int64_t b)  // b > 0
{
    // For example, ceil_div(7, 2) is -floor_div(-7, 2), which is 4.
    return -floor_div(-a, b);
}

// Narrows [first, end) to the steps i whose pixel (start + i * delta) >> 16 lies in
// 0 .. extent - 1, so the walk below needs no per-pixel test and never spends time outside.
void keep_steps_inside(int64_t start, int64_t delta, int32_t extent, int64_t& first, int64_t& end)
{
    // top is the largest fixed value whose pixel is extent - 1; extent 4 gives 262143.
    const int64_t top = (static_cast<int64_t>(extent) << fixed_shift) - 1;
    int64_t lo = 0;
    int64_t hi = 0;  // inclusive
    // Worked example: start -100000, delta 65536, extent 4 gives lo = 2 and hi = 5. Step 2 lands
    // at pixel 0 and step 5 at pixel 3.
    if (delta > 0) {
        lo = ceil_div(-start, delta);
        hi = floor_div(top - start, delta);
    } else if (delta < 0) {
        lo = ceil_div(start - top, -delta);
        hi = floor_div(start, -delta);
    } else if (start >= 0 && start <= top) {
        return;
    } else {
        end = first;
        return;
    }
    // The new range is intersected with the one already there, so the second call narrows the
    // first. An empty result makes the loop run zero times.
    first = std::max(first, lo);
    end = std::min(end, hi + 1);
}

}  // namespace

void plot_pixel(frame_buffer& fb, int32_t x, int32_t y, int32_t colour)
{
    if (x < 0 || x >= fb.width || y < 0 || y >= fb.height)
        return;
    frame_row(fb, y)[x] = pixel_of(colour);
}

void draw_hline(frame_buffer& fb, int32_t x0, int32_t x1, int32_t y, int32_t colour)
{
    if (y < 0 || y >= fb.height)
        return;
    const int32_t lo = std::max(x0, 0);
    const int32_t hi = std::min(x1, fb.width);
    if (lo >= hi)
        return;
    uint32_t* row = frame_row(fb, y);
    std::fill(row + lo, row + hi, pixel_of(colour));
}

void draw_vline(frame_buffer& fb, int32_t x, int32_t y0, int32_t y1, int32_t colour)
{
    if (x < 0 || x >= fb.width)
        return;
    // The swap lets callers give the ends in either order; the range stays half-open after it.
    if (y1 < y0)
        std::swap(y0, y1);
    const int32_t lo = std::max(y0, 0);
    const int32_t hi = std::min(y1, fb.height);
    const uint32_t pixel = pixel_of(colour);
    for (int32_t y = lo; y < hi; ++y)
        frame_row(fb, y)[x] = pixel;
}

void clear_rows(frame_buffer& fb, int32_t y0, int32_t y1)
{
    const int32_t lo = std::max(y0, 0);
    const int32_t hi = std::min(y1, fb.height);
    if (fb.width <= 0)
        return;
    for (int32_t y = lo; y < hi; ++y)
        std::fill_n(frame_row(fb, y), fb.width, 0u);
}

void draw_line(frame_buffer& fb, float x0, float y0, float x1, float y1, int32_t colour)
{
    if (fb.width <= 0 || fb.height <= 0)
        return;
    // The clip bounds are width and height themselves: a point on the far edge is kept, and the
    // walk's own bounds test drops it.
    const float w = static_cast<float>(fb.width);
    const float h = static_cast<float>(fb.height);

    // A start point outside is slid along the line onto the edge, unless both ends lie beyond that
    // same edge. For example, (-10, 0) towards (10, 20) becomes (0, 10).
    if (x0 < 0) {
        if (x1 < 0)
            return;
        y0 = y0 + (y1 - y0) * (-x0) / (x1 - x0);
        x0 = 0;
    } else if (x0 > w) {
        if (x1 > w)
            return;
        y0 = y0 + (y1 - y0) * (w - x0) / (x1 - x0);
        x0 = w;
    }
    // Clipping y can move x0 outside again when the segment misses a corner. keep_steps_inside
    // then drops any steps still outside.
    if (y0 < 0) {
        if (y1 < 0)
            return;
        x0 = x0 + (x1 - x0) * (-y0) / (y1 - y0);
        y0 = 0;
    } else if (y0 > h) {
        if (y1 > h)
            return;
        x0 = x0 + (x1 - x0) * (h - y0) / (y1 - y0);
        y0 = h;
    }
    if (x1 < 0) {
        y1 = y1 + (y1 - y0) * (-x1) / (x1 - x0);
        x1 = 0;
    } else if (x1 > w) {
        y1 = y1 + (y1 - y0) * (w - x1) / (x1 - x0);
        x1 = w;
    }
    if (y1 < 0) {
        x1 = x1 + (x1 - x0) * (-y1) / (y1 - y0);
        y1 = 0;
    } else if (y1 > h) {
        x1 = x1 + (x1 - x0) * (h - y1) / (y1 - y0);
        y1 = h;
    }

    const float dx = x1 - x0;
    const float dy = y1 - y0;
    int64_t n = 0;
    // n is the truncated length along the longer axis. For dx 10.7 and dy 3, n is 10 and x moves
    // 1.07 pixels a step, so fdx is 70123.
    if (!truncate_within(std::max(std::fabs(dx), std::fabs(dy)), 2147483648.0f, n) || n == 0)
        return;
    const float step = fixed_one / static_cast<float>(n);
    // Far beyond any buffer, yet small enough that X + n * DX cannot overflow.
    constexpr float fixed_limit = 4611686018427387904.0f;  // 2^62
    int64_t fx = 0, fy = 0, fdx = 0, fdy = 0;
    if (!truncate_within(x0 * fixed_one, fixed_limit, fx) || !truncate_within(y0 * fixed_one, fixed_limit, fy) ||
        !truncate_within(step * dx, fixed_limit, fdx) || !truncate_within(step * dy, fixed_limit, fdy))
        return;

    int64_t first = 0;
    int64_t end = n;
    keep_steps_inside(fx, fdx, fb.width, first, end);
    keep_steps_inside(fy, fdy, fb.height, first, end);
    const uint32_t pixel = pixel_of(colour);
    // Jump straight to the first step inside the buffer.
    fx += first * fdx;
    fy += first * fdy;
    for (int64_t i = first; i < end; ++i) {
        // Both shifts are in range for every step from first to end, by the two narrowing calls
        // above.
        frame_row(fb, static_cast<int32_t>(fy >> fixed_shift))[fx >> fixed_shift] = pixel;
        fx += fdx;
        fy += fdy;
    }
}
