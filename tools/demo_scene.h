// The demo recording: a plausible scene heard by a planar array — a bird-like chirping source
// flying past, a steady machine hum and a ticking source — each reaching every mic with its own
// delay and level, plus a little sensor noise.
#pragma once
#include <cstdint>

constexpr int32_t demo_sample_rate = 20000;

// Fills `out` with `frames` interleaved frames of `mics` sample words (16-bit resolution), frames
// first_frame .. first_frame + frames - 1 of a recording at `sample_rate`. Deterministic: the
// same arguments give the same samples, so a scene can be rendered block by block.
void demo_scene_render(int32_t mics, int32_t sample_rate, int64_t first_frame, int64_t frames, int32_t* out);
