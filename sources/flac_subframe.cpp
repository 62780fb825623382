#include "sources/flac_subframe.h"

#include <algorithm>
#include <bit>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

constexpr unsigned subframe_constant = 0;
constexpr unsigned subframe_verbatim = 1;
constexpr unsigned subframe_fixed_first = 8;   // fixed prediction of order 0 .. 4
constexpr unsigned subframe_fixed_last = 12;
constexpr unsigned subframe_lpc_first = 32;    // linear prediction of order 1 .. 32
constexpr int lpc_precision_invalid = 15;      // the 4-bit precision code 15 is reserved
constexpr int lpc_unrolled_orders = 12;        // orders up to here get their own loop

// Residual coding methods: Rice parameter width and the parameter value that marks an escape.
constexpr int rice_param_bits[2] = {4, 5};
constexpr unsigned rice_escape[2] = {15, 31};

template <typename T>
using wide_unsigned = std::make_unsigned_t<T>;

// Rice codes of parameter k: unary quotient, k low bits, zigzag sign. The reader's cache and
// position live in locals here so the loop runs in registers, topped up 8 bytes at a time while
// the input buffer has them; long quotients and the buffer's end go through the reader.
template <typename T>
__attribute__((always_inline)) inline void read_rice_body(flac_bits& b, T* out, int count, int k)
{
    uint64_t cache = b.cache;
    int bits = b.bits;
    size_t pos = b.pos;
    size_t len = b.len;
    for (int i = 0; i < count; i++) {
        if (bits < 32 && pos + 8 <= len) {
            cache |= flac_load_be64(b.buf + pos) >> bits;
            int take = (63 - bits) >> 3;
            pos += static_cast<size_t>(take);
            bits += take << 3;
        }
        int lead = std::countl_zero(cache | 1);  // the 1 keeps an empty cache off the fast path
        if (lead + 1 + k > bits) {
            b.cache = cache;
            b.bits = bits;
            b.pos = pos;
            uint32_t q = flac_bits_read_unary(b);
            uint32_t v = (q << k) | static_cast<uint32_t>(flac_bits_read(b, k));
            out[i] = static_cast<T>(static_cast<int32_t>((v >> 1) ^ (0u - (v & 1))));
            if (b.overrun)
                return;
            cache = b.cache;
            bits = b.bits;
            pos = b.pos;
            len = b.len;
            continue;
        }
        // The k bits after the quotient's 1, written so that k = 0 needs no shift by 64. The cache
        // moves on by one shift (lead + 1 + k <= bits <= 63), the only step the next code waits for.
        uint32_t low = static_cast<uint32_t>(((cache << lead << 1) >> 1) >> (63 - k));
        cache <<= lead + 1 + k;
        bits -= lead + 1 + k;
        uint32_t v = (static_cast<uint32_t>(lead) << k) | low;
        out[i] = static_cast<T>(static_cast<int32_t>((v >> 1) ^ (0u - (v & 1))));
    }
    b.cache = cache;
    b.bits = bits;
    b.pos = pos;
}

template <typename T>
void read_rice_plain(flac_bits& b, T* out, int count, int k)
{
    read_rice_body(b, out, count, k);
}

#if defined(__x86_64__) || defined(__i386__)
// The same loop where the processor counts leading zeros in one step and shifts by a register
// without touching the flags (x86-64's baseline needs bsr and a three-part shift there); the
// loop is the decode's hottest.
template <typename T>
__attribute__((target("bmi,bmi2,lzcnt"))) void read_rice_bmi(flac_bits& b, T* out, int count, int k)
{
    read_rice_body(b, out, count, k);
}

bool has_bmi()
{
    static const bool supported = [] {
        __builtin_cpu_init();
        // lzcnt is asked of cpuid itself (leaf 0x80000001, ECX bit 5): not every compiler's
        // __builtin_cpu_supports knows it, and where it is missing the instruction runs as bsr.
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        bool lzcnt = __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) && (ecx & (1u << 5)) != 0;
        return lzcnt && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    }();
    return supported;
}
#endif

template <typename T>
void read_rice(flac_bits& b, T* out, int count, int k)
{
#if defined(__x86_64__) || defined(__i386__)
    if (has_bmi()) {
        read_rice_bmi(b, out, count, k);
        return;
    }
#endif
    read_rice_plain(b, out, count, k);
}

// Residual after `order` warm-up samples: `count` - `order` values into out[order ..].
template <typename T>
bool read_residual(flac_bits& b, T* out, int count, int order)
{
    unsigned method = static_cast<unsigned>(flac_bits_read(b, 2));
    if (method > 1)
        return false;
    int partition_order = static_cast<int>(flac_bits_read(b, 4));
    int partition_size = count >> partition_order;
    if ((partition_size << partition_order) != count || partition_size < order)
        return false;
    T* dst = out + order;
    for (int p = 0; p < (1 << partition_order); p++) {
        int n = p == 0 ? partition_size - order : partition_size;
        unsigned param = static_cast<unsigned>(flac_bits_read(b, rice_param_bits[method]));
        if (param == rice_escape[method]) {
            int width = static_cast<int>(flac_bits_read(b, 5));
            for (int i = 0; i < n; i++)
                dst[i] = static_cast<T>(flac_bits_read_signed(b, width));
        } else {
            read_rice(b, dst, n, static_cast<int>(param));
        }
        if (b.overrun)
            return false;
        dst += n;
    }
    return true;
}

// Fixed predictors, in wrapping unsigned arithmetic: exact whenever the true sample fits T.
template <typename T>
void fixed_restore(T* s, int count, int order)
{
    using U = wide_unsigned<T>;
    switch (order) {
    case 1:
        for (int i = 1; i < count; i++)
            s[i] = static_cast<T>(U(s[i]) + U(s[i - 1]));
        break;
    case 2:
        for (int i = 2; i < count; i++)
            s[i] = static_cast<T>(U(s[i]) + 2 * U(s[i - 1]) - U(s[i - 2]));
        break;
    case 3:
        for (int i = 3; i < count; i++)
            s[i] = static_cast<T>(U(s[i]) + 3 * (U(s[i - 1]) - U(s[i - 2])) + U(s[i - 3]));
        break;
    case 4:
        for (int i = 4; i < count; i++)
            s[i] = static_cast<T>(U(s[i]) + 4 * (U(s[i - 1]) + U(s[i - 3])) - 6 * U(s[i - 2]) -
                                  U(s[i - 4]));
        break;
    default:
        break;
    }
}

// Linear prediction with accumulator A (uint32_t or uint64_t, wrapping; the caller picks 32 bits
// only when no sum of a valid stream can leave them). The newest sample, the one each step waits
// for, stays in a register and joins the sum last, so the loop's chain is one multiply-add.
template <typename A, typename T, int Order>
void lpc_restore_fixed_order(T* s, int count, const int32_t* coef, int shift)
{
    using S = std::make_signed_t<A>;
    A c[Order];
    for (int j = 0; j < Order; j++)
        c[j] = static_cast<A>(coef[j]);
    A newest = static_cast<A>(s[Order - 1]);
    for (int i = Order; i < count; i++) {
        A sum = 0;
        for (int j = Order - 1; j >= 1; j--)
            sum += c[j] * static_cast<A>(s[i - 1 - j]);
        sum += c[0] * newest;
        T v = static_cast<T>(static_cast<A>(s[i]) + static_cast<A>(static_cast<S>(sum) >> shift));
        s[i] = v;
        newest = static_cast<A>(v);
    }
}

template <typename A, typename T>
void lpc_restore_any_order(T* s, int count, const int32_t* coef, int order, int shift)
{
    using S = std::make_signed_t<A>;
    for (int i = order; i < count; i++) {
        A sum = 0;
        for (int j = order - 1; j >= 0; j--)
            sum += static_cast<A>(coef[j]) * static_cast<A>(s[i - 1 - j]);
        s[i] = static_cast<T>(static_cast<A>(s[i]) + static_cast<A>(static_cast<S>(sum) >> shift));
    }
}

template <typename A, typename T>
void lpc_restore(T* s, int count, const int32_t* coef, int order, int shift)
{
    using restore_fn = void (*)(T*, int, const int32_t*, int);
    static constexpr restore_fn unrolled[lpc_unrolled_orders] = {
        lpc_restore_fixed_order<A, T, 1>,  lpc_restore_fixed_order<A, T, 2>,
        lpc_restore_fixed_order<A, T, 3>,  lpc_restore_fixed_order<A, T, 4>,
        lpc_restore_fixed_order<A, T, 5>,  lpc_restore_fixed_order<A, T, 6>,
        lpc_restore_fixed_order<A, T, 7>,  lpc_restore_fixed_order<A, T, 8>,
        lpc_restore_fixed_order<A, T, 9>,  lpc_restore_fixed_order<A, T, 10>,
        lpc_restore_fixed_order<A, T, 11>, lpc_restore_fixed_order<A, T, 12>,
    };
    if (order <= lpc_unrolled_orders)
        unrolled[order - 1](s, count, coef, shift);
    else
        lpc_restore_any_order<A, T>(s, count, coef, order, shift);
}

template <typename T>
bool read_warm_up(flac_bits& b, T* out, int order, int bps)
{
    for (int i = 0; i < order; i++)
        out[i] = static_cast<T>(flac_bits_read_signed(b, bps));
    return !b.overrun;
}

// With `later`, a subframe whose sums need 64 bits stops before its prediction.
template <typename T>
bool read_lpc(flac_bits& b, T* out, int count, int order, int bps, flac_lpc_later* later)
{
    if (!read_warm_up(b, out, order, bps))
        return false;
    int precision = static_cast<int>(flac_bits_read(b, 4));
    if (precision == lpc_precision_invalid)
        return false;
    precision += 1;
    int shift = static_cast<int>(flac_bits_read_signed(b, 5));
    if (shift < 0)
        return false;
    int32_t coef[32];
    int64_t coef_magnitude = 0;
    for (int j = 0; j < order; j++) {
        coef[j] = static_cast<int32_t>(flac_bits_read_signed(b, precision));
        coef_magnitude += coef[j] < 0 ? -int64_t{coef[j]} : int64_t{coef[j]};
    }
    if (!read_residual(b, out, count, order))
        return false;
    // |sum| <= coef_magnitude x 2^(bps-1) for samples of bps bits: 32 bits suffice below 2^31.
    bool narrow = std::is_same_v<T, int32_t> && (coef_magnitude << (bps - 1)) < (int64_t{1} << 31);
    if (narrow) {
        lpc_restore<uint32_t>(out, count, coef, order, shift);
    } else if (later) {
        later->order = order;
        later->shift = shift;
        std::copy(coef, coef + order, later->coef);
    } else {
        lpc_restore<uint64_t>(out, count, coef, order, shift);
    }
    return true;
}

template <typename T>
void restore_wasted(T* out, int count, int wasted)
{
    using U = wide_unsigned<T>;
    for (int i = 0; i < count; i++)
        out[i] = static_cast<T>(U(out[i]) << wasted);
}

template <typename T>
bool read_subframe(flac_bits& b, T* out, int count, int bps, flac_lpc_later* later)
{
    if (flac_bits_read(b, 1) != 0)  // zero pad bit
        return false;
    unsigned type = static_cast<unsigned>(flac_bits_read(b, 6));
    int wasted = 0;
    if (flac_bits_read(b, 1) != 0) {
        uint32_t extra = flac_bits_read_unary(b);
        if (extra >= static_cast<uint32_t>(bps - 1))
            return false;
        wasted = static_cast<int>(extra) + 1;
        bps -= wasted;
    }
    if (b.overrun)
        return false;

    if (type == subframe_constant) {
        T v = static_cast<T>(flac_bits_read_signed(b, bps));
        for (int i = 0; i < count; i++)
            out[i] = v;
    } else if (type == subframe_verbatim) {
        for (int i = 0; i < count; i++)
            out[i] = static_cast<T>(flac_bits_read_signed(b, bps));
    } else if (type >= subframe_fixed_first && type <= subframe_fixed_last) {
        int order = static_cast<int>(type - subframe_fixed_first);
        if (order > count || !read_warm_up(b, out, order, bps) || !read_residual(b, out, count, order))
            return false;
        fixed_restore(out, count, order);
    } else if (type >= subframe_lpc_first) {
        int order = static_cast<int>(type - subframe_lpc_first) + 1;
        if (order > count || !read_lpc(b, out, count, order, bps, later))
            return false;
    } else {
        return false;  // reserved type
    }
    if (b.overrun)
        return false;

    if (later && later->order > 0)
        later->wasted = wasted;
    else if (wasted > 0)
        restore_wasted(out, count, wasted);
    return true;
}

}  // namespace

template <typename T>
bool flac_read_subframe(flac_bits& b, T* out, int count, int bps)
{
    return read_subframe<T>(b, out, count, bps, nullptr);
}

bool flac_read_subframe_later(flac_bits& b, int32_t* out, int count, int bps, flac_lpc_later& later)
{
    later.order = 0;
    return read_subframe<int32_t>(b, out, count, bps, &later);
}

void flac_finish_later(int32_t* const* chan, const flac_lpc_later* later, int n, int count)
{
    int waiting[flac_lpc_lanes_max];
    int lanes = 0;
    // Lanes of one vector: the lower-order channels first predicted up to the group's order.
    auto run_lanes = [&] {
        int order = 0;
        for (int k = 0; k < lanes; k++)
            order = std::max(order, later[waiting[k]].order);
        int32_t* s[flac_lpc_lanes_max];
        int32_t coef[flac_lpc_lanes_max][flac_lpc_max_order] = {};
        int shift[flac_lpc_lanes_max];
        for (int k = 0; k < lanes; k++) {
            const flac_lpc_later& l = later[waiting[k]];
            s[k] = chan[waiting[k]];
            std::copy(l.coef, l.coef + l.order, coef[k]);
            shift[k] = l.shift;
            lpc_restore<uint64_t>(s[k], std::min(order, count), l.coef, l.order, l.shift);
        }
        flac_lpc_lanes_restore(s, lanes, count, order, coef, shift);
        lanes = 0;
    };
    const bool together = flac_lpc_lanes_supported();
    for (int c = 0; c < n; c++) {
        const flac_lpc_later& l = later[c];
        if (l.order == 0)
            continue;
        if (!together) {
            lpc_restore<uint64_t>(chan[c], count, l.coef, l.order, l.shift);
            continue;
        }
        waiting[lanes++] = c;
        if (lanes == flac_lpc_lanes_max)
            run_lanes();
    }
    if (lanes == 1)
        lpc_restore<uint64_t>(chan[waiting[0]], count, later[waiting[0]].coef, later[waiting[0]].order,
                              later[waiting[0]].shift);
    else if (lanes > 1)
        run_lanes();
    for (int c = 0; c < n; c++)
        if (later[c].order > 0 && later[c].wasted > 0)
            restore_wasted(chan[c], count, later[c].wasted);
}

template bool flac_read_subframe<int32_t>(flac_bits&, int32_t*, int, int);
template bool flac_read_subframe<int64_t>(flac_bits&, int64_t*, int, int);
