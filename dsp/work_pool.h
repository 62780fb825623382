// Worker threads started once and kept waiting between rounds of work, so a round costs a
// wake-up rather than thread creation (the Spectrogram view's frames, FLAC's batches of frames).
#pragma once
#include <cstdint>
#include <memory>

struct work_pool;
struct work_pool_stop {
    void operator()(work_pool* pool) const;  // ends and joins the workers
};
using work_pool_ptr = std::unique_ptr<work_pool, work_pool_stop>;

// The work of one round: called once on each participant (0 = the calling thread, then the
// workers 1 .. n), which share it out among themselves.
using work_fn = void (*)(void* context, int32_t participant);

// Starts up to `workers` threads (fewer when the system will not start more); nullptr when
// workers <= 0 or none starts.
work_pool_ptr work_pool_start(int32_t workers);
int32_t work_pool_workers(const work_pool* pool);  // 0 for nullptr
// Runs `work` on the calling thread and every worker, and returns once all have finished.
// Everything written before the call is seen by the workers, and everything they write is
// seen after it.
void work_pool_run(work_pool* pool, work_fn work, void* context);
