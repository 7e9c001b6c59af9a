// Bounded diagnostics. See diagnostic_log.h.
#include "bridge/diagnostic_log.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bridge/bridge_texts.h"

namespace marlo::bridge {

namespace {

// One writer for the whole process. It is never joined: at exit a writer
// stuck on a full pipe must not hold the process.
class StderrWriter {
public:
    static StderrWriter& instance() {
        // started_ is set inside the initialiser of the static, so this happens once even when two
        // threads log first at the same time, and ifStarted() can see the writer without creating
        // it.
        static StderrWriter* writer = started_ = new StderrWriter();  // lives as long as the process
        return *writer;
    }
    // Null until the first line was written: nothing to wait for then, and
    // no thread is started just to be waited for.
    static StderrWriter* ifStarted() { return started_.load(); }

    void write(std::string_view line) {
        std::lock_guard lock(mutex_);
        if (pending_.size() >= kMaxPendingLines) {
            ++dropped_;
            return;
        }
        // The notice goes in ahead of the line and is not held to the limit: with 63 lines
        // waiting, the notice and the line make 65.
        if (dropped_ > 0) {
            pending_.push_back(texts::fillText(texts::kLogDropped, {std::to_string(dropped_)}));
            dropped_ = 0;
        }
        pending_.emplace_back(line);
        wake_.notify_one();
    }

    void flush(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        // An empty queue is not enough: run() takes a line out before writing it, so the last line
        // may still be on its way while writing_ is true.
        idle_.wait_for(lock, limit, [this] { return pending_.empty() && !writing_; });
    }

private:
    StderrWriter() { std::thread([this] { run(); }).detach(); }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !pending_.empty(); });
            std::string line = std::move(pending_.front());
            pending_.pop_front();
            writing_ = true;
            // The write happens without the lock, so a blocked fwrite holds up this thread only
            // and write() can still queue or drop lines.
            lock.unlock();
            line.push_back('\n');
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
            lock.lock();
            writing_ = false;
            if (pending_.empty()) idle_.notify_all();
        }
    }

    static inline std::atomic<StderrWriter*> started_{nullptr};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::string> pending_;
    bool writing_ = false;
    std::size_t dropped_ = 0;
};

struct Coalescer {
    DiagnosticLog sink;
    std::size_t perSecond;
    Clock clock;
    std::mutex mutex;
    std::chrono::steady_clock::time_point windowStart{};
    std::size_t inWindow = 0;
    std::size_t held = 0;
    bool started = false;

    ~Coalescer() {
        if (held > 0) sink(texts::fillText(texts::kLogCoalesced, {std::to_string(held)}));
    }

    // With perSecond 5, twelve lines in one window give five passed and seven held; the first line
    // of the next window is preceded by a notice of 7, which does not count toward its five. The
    // sink runs under the mutex, so it must not log through the same Coalescer.
    void log(std::string_view line) {
        std::lock_guard lock(mutex);
        const auto now = clock();
        if (!started || now - windowStart >= std::chrono::seconds(1)) {
            started = true;
            windowStart = now;
            inWindow = 0;
        }
        if (inWindow >= perSecond) {
            ++held;
            return;
        }
        ++inWindow;
        if (held > 0) {
            sink(texts::fillText(texts::kLogCoalesced, {std::to_string(held)}));
            held = 0;
        }
        sink(line);
    }
};

}  // namespace

DiagnosticLog standardErrorLog() {
    return [](std::string_view line) { StderrWriter::instance().write(line); };
}

void flushStandardErrorLog(std::chrono::milliseconds limit) {
    if (auto* writer = StderrWriter::ifStarted()) writer->flush(limit);
}

DiagnosticLog coalescingLog(DiagnosticLog sink, std::size_t perSecond, Clock clock) {
    auto state = std::make_shared<Coalescer>();
    state->sink = std::move(sink);
    // With 0, each line would be held back and none would pass.
    state->perSecond = perSecond == 0 ? 1 : perSecond;
    state->clock = std::move(clock);
    // The state is shared, so copies of this log count against one window, and the lines still
    // held are reported when the last copy goes.
    return [state](std::string_view line) { state->log(line); };
}

}  // namespace marlo::bridge
