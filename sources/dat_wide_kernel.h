// The wide decoder's kernel: the scalar lane's steps (sources/dat_lanes.h) on vector_lanes
// blocks at once, `groups` registers' worth side by side. Written once over a few vector
// operations and included by sources/dat_wide.cpp once per instruction set, inside a namespace
// that defines them (see there). No include guard: it is meant to be included more than once.
//
// x, r and the window are kept in 64-bit lanes; x and r stay below 2^32 as in the scalar
// decoder, windows are byte offsets from the first block's stream.

// Magnitude symbols up to this are tested for in the vector registers, all at once; a lane that
// reaches it may lie further, and is searched on by itself (rare, and the search needs table
// reads the lanes do not share).
constexpr uint32_t wide_magnitude_searched = 8;

struct wide_constants {
    vec low32;  // 2^32 - 1: masks a 32-bit value, and rounds a product up in code_top
    vec one;
    vec class1;  // class model cum[1], cum[2], cum[3]
    vec class2;
    vec class3;
    vec cum_at[wide_magnitude_searched + 1];  // magnitude model cum[m] in every lane
    cum_lookup cum;                           // cum[s] and cum[s + 1] by lane, s <= wide_magnitude_searched
};

// One register's worth of lanes.
struct wide_group {
    vec x;
    vec r;
    vec window;
    lane_mask bad;
};

// A vector's lanes one by one, through memory: only the set-up and the rare paths use it.
struct wide_lanes {
    alignas(64) uint64_t u[vector_lanes];
};

WIDE_TARGET inline wide_lanes wide_spill(vec v)
{
    wide_lanes lanes;
    v_store(lanes.u, v);
    return lanes;
}

WIDE_TARGET inline vec wide_fill(const wide_lanes& lanes)
{
    return v_load(lanes.u);
}

WIDE_TARGET inline vec wide_code_top(vec x, const wide_constants& c)
{
    return v_or(v_shl<32>(x), c.low32);
}

// lane_renormalise: `buf` holds each lane's next eight stream bytes, the first in its top byte,
// and is shifted along with x.
WIDE_TARGET inline void wide_renormalise(vec& x, vec& r, vec& window, vec& buf, const wide_constants& c)
{
    const vec bits = v_whole_bytes(r);
    // A shift by 64 gives 0: no bits come in when none are needed.
    const vec in = v_shrv(buf, v_sub(v_set(64), bits));
    x = v_and(v_or(v_shlv(x, bits), in), c.low32);
    r = v_shlv(r, bits);
    buf = v_shlv(buf, bits);
    window = v_sub(window, v_shr<3>(bits));
}

// lane_consume, given the interval's low bound and width, times r.
WIDE_TARGET inline void wide_consume(vec& x, vec& r, vec low, vec width_r, const wide_constants& c)
{
    const vec up = v_shr<32>(v_add(low, c.low32));
    x = v_and(v_sub(x, up), c.low32);
    r = v_sub(v_shr<32>(width_r), c.one);
}

// Magnitudes from wide_magnitude_searched on, lane by lane: the symbol and its cumulative bounds.
WIDE_TARGET void wide_search(unsigned lanes, vec top, vec r, vec& s, vec& cum_s, vec& cum_next)
{
    const wide_lanes t = wide_spill(top);
    const wide_lanes range = wide_spill(r);
    wide_lanes sv = wide_spill(s);
    wide_lanes cs = wide_spill(cum_s);
    wide_lanes cn = wide_spill(cum_next);
    for (int32_t i = 0; i < vector_lanes; i++) {
        if (!(lanes >> i & 1))
            continue;
        const uint32_t found = magnitude_from(wide_magnitude_searched, t.u[i], range.u[i]);
        sv.u[i] = found;
        cs.u[i] = dat_magnitude_model.cum[found];
        cn.u[i] = dat_magnitude_model.cum[found + 1];
    }
    s = wide_fill(sv);
    cum_s = wide_fill(cs);
    cum_next = wide_fill(cn);
}

// Escaped coefficients, rare in a good block: the class symbol is already taken out, and those
// lanes read their 16-bit values with the scalar step.
WIDE_TARGET void wide_escape(unsigned lanes, wide_group& g, vec& value, const uint8_t* base)
{
    wide_lanes x = wide_spill(g.x);
    wide_lanes r = wide_spill(g.r);
    wide_lanes w = wide_spill(g.window);
    wide_lanes v = wide_spill(value);
    for (int32_t i = 0; i < vector_lanes; i++) {
        if (!(lanes >> i & 1))
            continue;
        block_lane lane = {base + w.u[i], static_cast<uint32_t>(x.u[i]), static_cast<uint32_t>(r.u[i])};
        v.u[i] = static_cast<uint64_t>(static_cast<int64_t>(lane_escaped_value(lane)));
        x.u[i] = lane.x;
        r.u[i] = lane.r;
        w.u[i] = static_cast<uint64_t>(lane.window - base);
    }
    g.x = wide_fill(x);
    g.r = wide_fill(r);
    g.window = wide_fill(w);
    value = wide_fill(v);
}

// lane_coefficient in vector_lanes lanes; the values go to out[0 .. vector_lanes - 1]. The
// class tests are kept as "below" masks (the code value under a bound), the form every
// instruction set compares in.
WIDE_TARGET inline __attribute__((always_inline)) void wide_coefficient(wide_group& g, const wide_constants& c,
                                                                         const uint8_t* base, int32_t* out)
{
    g.bad = m_or(g.bad, v_ge_small(g.x, g.r));
    // The window's four bytes and the four below it: a coefficient's two symbols take at most
    // six. Past the block's start the stream's zeros are read.
    vec buf = v_gather(base, v_sub(g.window, v_set(4)));

    // The class: zero below cum[1], positive below cum[2], negative below cum[3], else escape.
    const vec key = v_key(wide_code_top(g.x, c));
    const vec p1 = v_mul32(g.r, c.class1);
    const vec p2 = v_mul32(g.r, c.class2);
    const vec p3 = v_mul32(g.r, c.class3);
    const lane_mask zero = v_below(key, p1);
    const lane_mask positive = v_below(key, p2);  // or zero
    const lane_mask not_escape = v_below(key, p3);
    const lane_mask has_magnitude = m_andnot(zero, not_escape);
    // Lanes still good that read an escaped value after their class.
    const unsigned escaped = m_bits(m_nor(not_escape, g.bad));
    vec low = v_select(zero, v_set(0), p1);
    vec high = v_select(zero, p1, p2);
    low = v_select(positive, low, p2);
    high = v_select(positive, high, p3);
    low = v_select(not_escape, low, p3);
    high = v_select(not_escape, high, v_shl<32>(g.r));
    wide_consume(g.x, g.r, low, v_sub(high, low), c);
    wide_renormalise(g.x, g.r, g.window, buf, c);
    g.bad = m_or(g.bad, v_ge_small(g.x, g.r));

    // The magnitude, decoded in every lane and kept where the class has one: the count of
    // bounds the code value is not below. Two counts, so that each waits on half the compares.
    const vec mag_top = wide_code_top(g.x, c);
    const vec mag_key = v_key(mag_top);
    vec below[2] = {v_set(0), v_set(0)};
    for (uint32_t m = 1; m <= wide_magnitude_searched; m++)
        below[m % 2] = v_count(v_below(mag_key, v_mul32(g.r, c.cum_at[m])), below[m % 2]);
    vec s = v_sub(v_set(wide_magnitude_searched), v_add(below[0], below[1]));
    vec cum_s, cum_next;
    cum_bounds(c.cum, s, cum_s, cum_next);
    const unsigned search = m_bits(m_andnot(g.bad, m_and(has_magnitude, v_eq(s, v_set(wide_magnitude_searched)))));
    if (search) [[unlikely]]
        wide_search(search, mag_top, g.r, s, cum_s, cum_next);
    // The width from the 32-bit difference (cum[511] wraps to 0); the multiply reads only the
    // low 32 bits of each lane.
    vec mag_x = g.x;
    vec mag_r = g.r;
    vec mag_window = g.window;
    wide_consume(mag_x, mag_r, v_mul32(cum_s, g.r), v_mul32(v_sub(cum_next, cum_s), g.r), c);
    wide_renormalise(mag_x, mag_r, mag_window, buf, c);
    g.x = v_select(has_magnitude, mag_x, g.x);
    g.r = v_select(has_magnitude, mag_r, g.r);
    g.window = v_select(has_magnitude, mag_window, g.window);

    vec value = v_add(s, c.one);
    value = v_select(positive, value, v_sub(v_set(0), value));
    value = v_select(has_magnitude, value, v_set(0));
    if (escaped) [[unlikely]]
        wide_escape(escaped, g, value, base);
    v_store_values(out, value);
}

// dat_decode_values_wide: `groups` registers' worth of blocks at a time, their steps
// interleaved so that each hides the others' wait on their previous symbol.
WIDE_TARGET void decode_wide(const uint8_t* const blocks[dat_wide_blocks], uint32_t scales[dat_wide_blocks],
                             int32_t* const values[dat_wide_blocks], bool good[dat_wide_blocks])
{
    constexpr int32_t pass_blocks = groups * vector_lanes;
    static_assert(dat_wide_blocks % pass_blocks == 0);
    wide_constants c;
    c.low32 = v_set(0xFFFFFFFF);
    c.one = v_set(1);
    c.class1 = v_set(dat_class_model.cum[dat_class_positive]);
    c.class2 = v_set(dat_class_model.cum[dat_class_negative]);
    c.class3 = v_set(dat_class_model.cum[dat_class_escape]);
    for (uint32_t m = 0; m <= wide_magnitude_searched; m++)
        c.cum_at[m] = v_set(dat_magnitude_model.cum[m]);
    c.cum = cum_lookup_make();

    lane_stream streams[pass_blocks];
    const uint8_t* base = streams[0].bytes;
    alignas(64) int32_t coefficients[dat_block_samples][pass_blocks];
    for (int32_t first = 0; first < dat_wide_blocks; first += pass_blocks) {
        wide_group group[groups];
        for (int32_t g = 0; g < groups; g++) {
            wide_lanes x, r, w;
            for (int32_t i = 0; i < vector_lanes; i++) {
                const int32_t b = g * vector_lanes + i;
                block_lane lane;
                scales[first + b] = lane_start(lane, streams[b], blocks[first + b]);
                x.u[i] = lane.x;
                r.u[i] = lane.r;
                w.u[i] = static_cast<uint64_t>(lane.window - base);
            }
            group[g] = {wide_fill(x), wide_fill(r), wide_fill(w), m_from_bits(0)};
        }
        for (int32_t k = 0; k < dat_block_samples; k++)
#pragma GCC unroll 4
            for (int32_t g = 0; g < groups; g++)
                wide_coefficient(group[g], c, base, coefficients[k] + g * vector_lanes);

        for (int32_t b = 0; b < pass_blocks; b++) {
            good[first + b] = !(m_bits(group[b / vector_lanes].bad) >> (b % vector_lanes) & 1);
            for (int32_t k = 0; k < dat_block_samples; k++)
                values[first + b][k] = coefficients[k][b];
        }
    }
}
