#include "reports/Batch.h"

#include "base/Error.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace morvelin {

namespace fs = std::filesystem;

namespace {

bool endsInDat(const std::string& name) {
    if (name.size() < 4) {
        return false;
    }
    std::string end = name.substr(name.size() - 4);
    std::transform(end.begin(), end.end(), end.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return end == ".dat";
}

// The memory the system can still give without swapping, or 0 when it does not say.
std::uint64_t availableBytes() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit) {
        if (key == "MemAvailable:") {
            return kilobytes * 1024;
        }
    }
    return 0;
}

} // namespace

std::vector<TileEntry> expandTiles(const std::vector<std::string>& arguments) {
    std::vector<TileEntry> entries;
    for (const std::string& argument : arguments) {
        std::error_code error;
        if (!fs::is_directory(argument, error)) {
            entries.push_back({argument, {}});
            continue;
        }
        std::vector<std::string> names;
        fs::directory_iterator it(argument, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            std::error_code typeError;
            const std::string name = it->path().filename().string();
            if (endsInDat(name) && it->is_regular_file(typeError)) {
                names.push_back(name);
            }
        }
        if (error) {
            entries.push_back(
                {argument, cannot("read", "the folder", argument, error.message()).what()});
            continue;
        }
        if (names.empty()) {
            entries.push_back({argument, "The folder " + quotedPath(argument) +
                                             " holds no file ending in .dat."});
            continue;
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            entries.push_back({(fs::path(argument) / name).string(), {}});
        }
    }
    return entries;
}

int defaultJobs(std::size_t workerBytes) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::uint64_t available = availableBytes();
    if (available == 0) {
        return static_cast<int>(cores);
    }
    const std::uint64_t fit = std::max<std::uint64_t>(1, available / workerBytes);
    return static_cast<int>(std::min<std::uint64_t>(cores, fit));
}

namespace {

JobResult runOne(const Job& job, TileLoader& loader, std::size_t item) {
    try {
        return job(loader, item);
    } catch (const std::exception& error) {
        return {true, error.what(), {}};
    }
}

} // namespace

void runBatch(std::size_t count, int workers, const Job& job,
              const std::function<void(std::size_t item, JobResult& result)>& emit,
              const std::function<void(std::size_t done)>& done) {
    if (count == 0) {
        return;
    }
    const std::size_t threads = std::min(count, static_cast<std::size_t>(std::max(1, workers)));
    if (threads == 1) {
        TileLoader loader;
        for (std::size_t item = 0; item < count; ++item) {
            JobResult result = runOne(job, loader, item);
            if (done) {
                done(item + 1);
            }
            emit(item, result);
        }
        return;
    }

    // Each worker's grid is set aside here, so that a lack of memory shows before any work.
    std::vector<std::unique_ptr<TileLoader>> loaders;
    for (std::size_t t = 0; t < threads; ++t) {
        loaders.push_back(std::make_unique<TileLoader>());
    }
    std::vector<JobResult> results(count);
    std::vector<bool> ready(count, false);
    std::size_t finished = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<std::size_t> next{0};

    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t) {
        pool.emplace_back([&, t]() {
            for (std::size_t item; (item = next++) < count;) {
                JobResult result = runOne(job, *loaders[t], item);
                std::lock_guard<std::mutex> lock(mutex);
                results[item] = std::move(result);
                ready[item] = true;
                ++finished;
                changed.notify_one();
            }
        });
    }
    std::size_t reported = 0;
    for (std::size_t item = 0; item < count; ++item) {
        JobResult result;
        {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                if (done && finished != reported) {
                    reported = finished;
                    lock.unlock();
                    done(reported);
                    lock.lock();
                }
                if (ready[item]) {
                    break;
                }
                changed.wait(lock);
            }
            result = std::move(results[item]);
            results[item] = JobResult{};
        }
        emit(item, result);
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
}

ProgressBar::ProgressBar(std::ostream& out, std::size_t total, bool shown)
    : out_(out), total_(total), shown_(shown), start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
    clear();
}

bool ProgressBar::wanted(std::size_t total) {
    constexpr std::size_t AFew = 4;
    return total > AFew && onTerminal();
}

bool ProgressBar::onTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

void ProgressBar::update(std::size_t done) {
    const std::lock_guard<std::mutex> lock(mutex_);
    done_ = done;
    if (shown_) {
        drawIfDue();
    }
}

std::function<void(double)> ProgressBar::part(std::size_t item) {
    if (!shown_) {
        return {};
    }
    return [this, item](double fraction) { setPart(item, fraction); };
}

void ProgressBar::setPart(std::size_t item, double fraction) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (parts_.size() <= item) {
        parts_.resize(item + 1, 0.0);
    }
    parts_[item] = std::clamp(fraction, 0.0, 1.0);
    drawIfDue();
}

void ProgressBar::drawIfDue() {
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && done_ < total_ && now - lastDraw_ < std::chrono::milliseconds(100)) {
        return;
    }
    lastDraw_ = now;
    draw();
}

void ProgressBar::draw() {
    constexpr std::size_t Width = 30;
    double partsDone = 0;
    for (const double part : parts_) {
        partsDone += part;
    }
    const double whole = total_ == 0
                             ? 1.0
                             : std::min(1.0, std::max(static_cast<double>(done_), partsDone) /
                                                 static_cast<double>(total_));
    const auto filled = static_cast<std::size_t>(static_cast<double>(Width) * whole);
    out_ << "\r[" << std::string(filled, '#') << std::string(Width - filled, '.') << "] ";
    if (total_ == 1) {
        out_ << static_cast<int>(100 * whole) << "%";
    } else {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.1f",
                      seconds > 0 ? static_cast<double>(done_) / seconds : 0.0);
        out_ << done_ << "/" << total_ << " files, " << rate << " files/s";
    }
    out_ << "\x1b[K" << std::flush;
    drawn_ = true;
}

void ProgressBar::clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (drawn_) {
        out_ << "\r\x1b[K" << std::flush;
        drawn_ = false;
    }
}

} // namespace morvelin
