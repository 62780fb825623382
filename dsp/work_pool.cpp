/*
 * Keeps a fixed set of threads parked on one mutex and condition variable. work_pool_run publishes
 * the function, context and a new round number, wakes every worker, does participant 0's share on
 * the caller, then waits until the running count reaches zero. The deleter sets stopping and joins
 * every thread before freeing the pool.
 */
#include "dsp/work_pool.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

struct work_pool {
    std::mutex lock;
    std::condition_variable wake;      // a new round, or stopping
    std::condition_variable finished;  // the last worker of a round is done
    std::vector<std::thread> threads;
    uint64_t round = 0;
    int32_t running = 0;  // workers not yet done with this round
    bool stopping = false;
    work_fn work = nullptr;
    void* context = nullptr;
};

namespace {

void worker_main(work_pool* pool, int32_t participant)
{
    uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(pool->lock);
    for (;;) {
        // Comparing with the last round seen means a round posted before this worker started
        // waiting is still run, and a spurious wake-up runs nothing.
        pool->wake.wait(hold, [&] { return pool->stopping || pool->round != seen; });
        if (pool->stopping)
            return;
        seen = pool->round;
        // Copied under the lock so the call uses this round's function and context.
        work_fn work = pool->work;
        void* context = pool->context;
        hold.unlock();
        work(context, participant);
        hold.lock();
        if (--pool->running == 0)
            pool->finished.notify_one();
    }
}

}  // namespace

work_pool_ptr work_pool_start(int32_t workers)
{
    if (workers <= 0)
        return nullptr;
    work_pool_ptr pool(new work_pool);
    // Numbering starts at 1 because participant 0 is the thread calling work_pool_run.
    for (int32_t i = 1; i <= workers; i++) {
        try {
            pool->threads.emplace_back(worker_main, pool.get(), i);
        } catch (const std::system_error&) {
            break;  // the threads started so far share the work
        }
    }
    if (pool->threads.empty())
        return nullptr;
    return pool;
}

int32_t work_pool_workers(const work_pool* pool)
{
    return pool ? static_cast<int32_t>(pool->threads.size()) : 0;
}

void work_pool_run(work_pool* pool, work_fn work, void* context)
{
    if (!pool) {
        work(context, 0);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(pool->lock);
        pool->work = work;
        pool->context = context;
        // Only the workers are counted; the caller's share finishes before it waits.
        pool->running = static_cast<int32_t>(pool->threads.size());
        pool->round++;
    }
    pool->wake.notify_all();
    work(context, 0);
    std::unique_lock<std::mutex> hold(pool->lock);
    pool->finished.wait(hold, [&] { return pool->running == 0; });
}

void work_pool_stop::operator()(work_pool* pool) const
{
    {
        std::lock_guard<std::mutex> hold(pool->lock);
        pool->stopping = true;
    }
    pool->wake.notify_all();
    for (std::thread& thread : pool->threads)
        thread.join();
    delete pool;
}
