/*
 * Spreads numbered pieces of work over threads that share one atomic counter: each thread claims
 * the next index until the count is reached. The first exception is kept under a mutex and is
 * thrown again once every thread has joined.
 */
#include "base/Parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace morvelin {

void forEachPiece(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureMutex);
                if (!failure) {
                    failure = std::current_exception();
                }
                // Raising the counter to count ends every thread's loop at its next claim; pieces
                // already running still finish.
                next = count;
            }
        }
    };
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // The calling thread works too, so there is one helper fewer: 8 cores and 3 pieces give 2
    // helpers, and 0 pieces give none.
    const std::size_t helpers = std::min(cores, count) - (count > 0 ? 1 : 0);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) {
        try {
            threads.emplace_back(run);
        } catch (const std::system_error&) {
            break;
        }
    }
    run();
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace morvelin
