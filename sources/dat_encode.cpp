#include "sources/dat_encode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/fft.h"
#include "sources/dat.h"

namespace {

constexpr int32_t block_log2 = 9;

// The encoder's transform tables; one plan for every caller, since plans are never freed.
fft_plan encode_plan{};

// Quantises the coefficients at `scale` and codes the block. False when a value leaves the
// 16-bit escape range or the coded block exceeds 212 bytes.
bool encode_at_scale(const float* coef, uint32_t scale, uint8_t* block)
{
    const double step = dat_step(scale);
    int32_t values[dat_block_samples];
    for (int32_t k = 0; k < dat_block_samples; k++) {
        double v = std::nearbyint(coef[k] / step);
        if (v < -32768.0 || v > 32767.0)
            return false;
        values[k] = static_cast<int32_t>(v);
    }
    return dat_encode_values(scale, values, block);
}

}  // namespace

bool dat_encode_block(const int16_t samples[dat_block_samples], uint8_t block[dat_block_bytes],
                      dat_encoder_state& state)
{
    alignas(16) float x[dat_block_samples];
    alignas(16) float coef[dat_block_samples];
    for (int32_t i = 0; i < dat_block_samples; i++)
        x[i] = samples[i];
    real_dct(encode_plan, x, coef, block_log2, 1);
    if (encode_plan.dct_log2 != block_log2)
        return false;
    // The coded size grows with the scale (a finer step means larger values, and the models
    // give larger magnitudes no higher probability), so bisect for the largest scale that fits.
    // Scale 0 always fits: its step of 2^31 rounds every coefficient of 16-bit samples to 0.
    uint8_t trial[dat_block_bytes];
    uint32_t fits = 0;
    uint32_t too_fine = dat_scale_symbols;
    encode_at_scale(coef, 0, block);
    while (too_fine - fits > 1) {
        uint32_t mid = (fits + too_fine) / 2;
        if (encode_at_scale(coef, mid, trial)) {
            fits = mid;
            std::memcpy(block, trial, sizeof trial);
        } else {
            too_fine = mid;
        }
    }
    state.scale = fits;
    return true;
}

bool dat_encode_mic(const int16_t* samples, int64_t count, uint8_t* blocks,
                    dat_encoder_state& state)
{
    for (int64_t start = 0; start < count; start += dat_block_samples) {
        int16_t block_samples[dat_block_samples] = {};
        int64_t n = std::min<int64_t>(dat_block_samples, count - start);
        std::copy(samples + start, samples + start + n, block_samples);
        if (!dat_encode_block(block_samples, blocks + (start / dat_block_samples) * dat_block_bytes,
                              state))
            return false;
    }
    return true;
}

bool dat_encode_memory(std::vector<uint8_t>& file, const int16_t* const* mic_samples,
                       int32_t mic_count, int64_t count, dat_encoder_state& state)
{
    const int64_t blocks = (count + dat_block_samples - 1) / dat_block_samples;
    const int64_t mic_bytes = blocks * dat_block_bytes;
    // An all-zero block decodes as silence (scale 0, every coefficient 0).
    file.assign(static_cast<size_t>(mic_bytes * dat_mics), 0);
    for (int32_t m = 0; m < std::min(mic_count, dat_mics); m++)
        if (mic_samples[m] && !dat_encode_mic(mic_samples[m], count, file.data() + m * mic_bytes, state))
            return false;
    return true;
}
