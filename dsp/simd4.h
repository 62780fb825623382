// Four-float vectors through the compiler's vector extension: SSE on x86-64, NEON on ARM, the
// same source for both.
#pragma once

#include <cstring>

typedef float v4 __attribute__((vector_size(16)));

// p must be 16-byte aligned.
inline v4 v4_load(const float* p) {
    v4 v;
    std::memcpy(&v, __builtin_assume_aligned(p, 16), sizeof v);
    return v;
}
inline void v4_store(float* p, v4 v) { std::memcpy(__builtin_assume_aligned(p, 16), &v, sizeof v); }

inline v4 v4_loadu(const float* p) {
    v4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void v4_storeu(float* p, v4 v) { std::memcpy(p, &v, sizeof v); }

typedef float v2 __attribute__((vector_size(8)));

// Two unaligned pairs of floats side by side: {a[0], a[1], b[0], b[1]}.
inline v4 v4_pairs(const float* a, const float* b) {
    v2 lo, hi;
    std::memcpy(&lo, a, sizeof lo);
    std::memcpy(&hi, b, sizeof hi);
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3);
}

inline v4 v4_set(float a, float b, float c, float d) { return v4{a, b, c, d}; }
inline v4 v4_splat(float a) { return v4{a, a, a, a}; }
inline v4 v4_reverse(v4 a) { return __builtin_shufflevector(a, a, 3, 2, 1, 0); }

// Rows become columns.
inline void v4_transpose(v4& a, v4& b, v4& c, v4& d) {
    v4 t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    v4 t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    v4 t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    v4 t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    b = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    c = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// x <- (c - i s) x: rotation by the angle whose cosine and sine are c and s.
inline void v4_rotate(v4& r, v4& i, v4 c, v4 s) {
    v4 tr = c * r + s * i;
    i = c * i - s * r;
    r = tr;
}

// Eight floats at out (aligned): scale * (r[0], i[0], r[1], i[1], ...).
inline void v4_store_interleaved(float* out, v4 r, v4 i, v4 scale) {
    r *= scale;
    i *= scale;
    v4_store(out, __builtin_shufflevector(r, i, 0, 4, 1, 5));
    v4_store(out + 4, __builtin_shufflevector(r, i, 2, 6, 3, 7));
}
