/*
 * Renders the items on a pool of threads while the calling thread keeps the message loop running.
 * Workers take indices from a shared atomic counter, keep each item's progress in its own atomic
 * slot, and push finished indices onto a list guarded by a mutex. Every 50 ms the caller drains
 * that list, calls finished for each index, and averages the slots for progress. After the join,
 * one last report catches items that finished after the loop's final pass.
 */
#include "Batch.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

void renderBatch (std::vector<BatchItem>& items, int threads,
                  const std::function<void (const BatchItem&)>& finished,
                  const std::function<void (double, int)>& progress)
{
    const size_t count = items.size();
    // Uses at least one worker and never more workers than items. For example, threads 8 with 3
    // items gives 3 workers; with no items it is 0 and the function returns at once.
    const int workers = (int) juce::jmin ((size_t) juce::jmax (1, threads), count);
    if (workers == 0)
        return;

    std::unique_ptr<std::atomic<double>[]> fractions (new std::atomic<double>[count]);
    for (size_t i = 0; i < count; ++i)
        fractions[i] = 0.0;

    std::atomic<size_t> next { 0 };
    std::atomic<int> running { workers };
    std::mutex doneLock;
    std::vector<size_t> done;  // finished, not yet reported

    std::vector<std::thread> pool;
    for (int w = 0; w < workers; ++w)
        pool.emplace_back ([&]
        {
            // The atomic post-increment hands each index to exactly one worker.
            for (size_t i; (i = next++) < count;)
            {
                items[i].result = renderFile (items[i].options, [&fractions, i] (double f) { fractions[i] = f; });
                fractions[i] = 1.0;
                const std::lock_guard<std::mutex> lock (doneLock);
                done.push_back (i);
            }
            --running;
        });

    int reported = 0;
    auto report = [&]
    {
        std::vector<size_t> now;
        {
            const std::lock_guard<std::mutex> lock (doneLock);
            // Swapping under the lock keeps the lock short, so the finished callbacks run without
            // holding it.
            now.swap (done);
        }
        for (auto i : now)
        {
            ++reported;
            finished (items[i]);
        }
        if (progress)
        {
            double sum = 0.0;
            for (size_t i = 0; i < count; ++i)
                sum += fractions[i];
            progress (sum / (double) count, reported);
        }
    };

    while (running > 0)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        report();
    }

    for (auto& t : pool)
        t.join();
    report();
}
