// Worker threads of the Spectrogram view, started once and kept waiting between frames, so a
// frame costs a wake-up rather than thread creation.
#pragma once
#include <cstdint>

#include "views/spectrogram.h"

// The work of one frame: called once on each participant (0 = the calling thread, then the
// workers 1 .. n), which share it out among themselves.
using spectro_work_fn = void (*)(void* context, int32_t participant);

// Starts `workers` threads; nullptr when workers <= 0.
spectro_pool* spectro_pool_start(int32_t workers);
int32_t spectro_pool_workers(const spectro_pool* pool);  // 0 for nullptr
// Runs `work` on the calling thread and every worker, and returns once all have finished.
// Everything written before the call is seen by the workers, and everything they write is
// seen after it.
void spectro_pool_run(spectro_pool* pool, spectro_work_fn work, void* context);
