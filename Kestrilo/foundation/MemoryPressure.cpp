/*
 * Watches a memory pressure file and reports pressure levels to a handler on a dispatch queue. A
 * poller thread reads the file, parses its "some" and "full" lines, compares them with thresholds
 * and passes the level through an edge filter, whose events are queued to the target. The source,
 * the poller and the queued calls share one State, so it lives until the last of them is done.
 * Cancelling is final: it stops the poller, then waits for handler calls running on other threads.
 */
#include "foundation/MemoryPressure.h"

#include "foundation/Dispatch.h"
#include "foundation/NumberText.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrilo {

namespace {

constexpr size_t kMaxPressureFileBytes = 4096;  // the real file is under 100 bytes

// The avg10 field of one "some ..." or "full ..." line, after its kind word.
std::optional<double> avg10Field(std::string_view rest) {
    // For "avg10=1.50 avg60=0.80 total=42" this ends as 1.5; the other fields are passed over, but
    // each must contain '='. It stays empty when no avg10 field appears, which the caller treats
    // as a malformed line.
    std::optional<double> found;
    while (!rest.empty()) {
        const size_t space = rest.find(' ');
        const std::string_view field = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
        // Two spaces in a row give an empty field, which is harmless.
        if (field.empty()) continue;
        const size_t equals = field.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        if (field.substr(0, equals) != "avg10") continue;
        if (found) return std::nullopt;  // repeated
        const std::optional<double> value = NumberText::parseDouble(field.substr(equals + 1));
        if (!value || !std::isfinite(*value) || *value < 0.0 || *value > 100.0) return std::nullopt;
        found = value;
    }
    return found;
}

}  // namespace

// Lines of other kinds are ignored, "some" is required and "full" may be absent. "some
// avg10=12.50\nfull avg10=3.00" gives 12.5 and 3.0. A repeated or malformed line of either known
// kind rejects the whole text, so a sample is never half read.
std::optional<MemoryPressureSample> parseMemoryPressure(std::string_view text) {
    std::optional<double> some;
    std::optional<double> full;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t space = line.find(' ');
        const std::string_view kind = line.substr(0, space);
        if (kind != "some" && kind != "full") continue;
        std::optional<double>& slot = kind == "some" ? some : full;
        if (slot || space == std::string_view::npos) return std::nullopt;
        slot = avg10Field(line.substr(space + 1));
        if (!slot) return std::nullopt;
    }
    if (!some) return std::nullopt;
    return MemoryPressureSample{*some, full};
}

std::optional<MemoryPressureEvent> memoryPressureLevel(const MemoryPressureSample& sample,
                                                       const MemoryPressureThresholds& thresholds) {
    // Critical is tested first, since a sample that reaches it may also reach the warning
    // threshold. Reaching a threshold exactly counts. With "some" thresholds of 20 and 40, a
    // reading of 25 is a warning, unless "full" reaches its own critical threshold.
    if (sample.someAvg10 >= thresholds.criticalSomeAvg10) return MemoryPressureEvent::critical;
    if (sample.fullAvg10 && *sample.fullAvg10 >= thresholds.criticalFullAvg10) return MemoryPressureEvent::critical;
    if (sample.someAvg10 >= thresholds.warningSomeAvg10) return MemoryPressureEvent::warning;
    return std::nullopt;
}

std::optional<MemoryPressureSample> MemoryPressureSource::readSample(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer should the path name a FIFO; O_CLOEXEC
    // keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string text(kMaxPressureFileBytes, '\0');
    size_t used = 0;
    bool failed = false;
    // One read may return only part of the text, so reading goes on until end of file, an error or
    // a full buffer. A full buffer cannot be told from a longer file, so 4095 bytes is the most
    // that is accepted.
    while (used < text.size()) {
        const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        used += static_cast<size_t>(got);
    }
    ::close(fd);
    if (failed || used == text.size()) return std::nullopt;  // unreadable, or far larger than the real file
    text.resize(used);
    return parseMemoryPressure(text);
}

struct MemoryPressureSource::State {
    std::shared_ptr<DispatchQueue> target;
    std::function<void(MemoryPressureEvent)> handler;
    Options options;
    std::atomic<bool> cancelled{false};
    std::mutex m;
    std::condition_variable cv;
    std::thread poller;  // joinable while polling
    std::atomic<bool> polling{false};
    std::vector<std::thread::id> handlersRunning;  // guarded by m; one entry per running handler call
    std::condition_variable handlerEnded;

    static void deliver(const std::shared_ptr<State>& state, MemoryPressureEvent event) {
        // Only an early way out: cancellation can still come while the call is queued, so
        // runHandler checks again under the lock.
        if (state->cancelled.load()) return;
        state->target->async([state, event] { state->runHandler(event); });
    }

    void runHandler(MemoryPressureEvent event) {
        const std::thread::id self = std::this_thread::get_id();
        {
            // Checking and registering under one lock leaves no gap: either cancel() finds this
            // entry and waits for it, or this call sees the cancellation and returns.
            std::lock_guard<std::mutex> lock(m);
            if (cancelled.load()) return;
            handlersRunning.push_back(self);
        }
        struct End {  // also when the handler throws
            State& state;
            std::thread::id self;
            ~End() {
                std::lock_guard<std::mutex> lock(state.m);
                auto& running = state.handlersRunning;
                // Removes one entry only, as nested calls on one thread would each have their own.
                running.erase(std::find(running.begin(), running.end(), self));
                state.handlerEnded.notify_all();
            }
        } end{*this, self};
        // Runs without holding m, so the handler itself may call cancel(), which locks it.
        handler(event);
    }

    static void poll(const std::shared_ptr<State>& state) {
        using namespace std::chrono;
        const auto interval = duration_cast<steady_clock::duration>(duration<double>(state->options.pollSeconds));
        MemoryPressureEdge edge;
        // The first reading is taken at once, before any wait. m is not held while reading or
        // delivering.
        for (;;) {
            if (const auto sample = readSample(state->options.path)) {
                if (const auto event = edge.observe(memoryPressureLevel(*sample, state->options.thresholds))) {
                    deliver(state, *event);
                }
            }  // a reading that fails keeps the level as it was
            std::unique_lock<std::mutex> lock(state->m);
            // The predicate is tested under m, where cancel() sets the flag, so a cancellation
            // cannot slip in between the test and the sleep. It also ends a long interval early.
            if (state->cv.wait_for(lock, interval, [&] { return state->cancelled.load(); })) return;
        }
    }
};

MemoryPressureSource::MemoryPressureSource(DispatchQueue& target, std::function<void(MemoryPressureEvent)> handler)
    : MemoryPressureSource(target, std::move(handler), Options{}) {}

MemoryPressureSource::MemoryPressureSource(DispatchQueue& target, std::function<void(MemoryPressureEvent)> handler,
                                           Options options)
    : state_(std::make_shared<State>()) {
    // Shares ownership of the queue, which must therefore already be owned by a shared_ptr.
    state_->target = target.shared_from_this();
    state_->handler = std::move(handler);
    // Limits the interval to between 0.1 and 3600 seconds, so polling cannot spin and the later
    // conversion to clock ticks cannot overflow: 0.02 becomes 0.1.
    if (!(options.pollSeconds >= 0.1)) options.pollSeconds = 0.1;  // NaN too
    if (options.pollSeconds > 3600.0) options.pollSeconds = 3600.0;
    state_->options = std::move(options);
}

MemoryPressureSource::~MemoryPressureSource() { cancel(); }

void MemoryPressureSource::resume() {
    std::lock_guard<std::mutex> lock(state_->m);
    // A second call while polling does nothing, and a cancelled source never starts again.
    if (state_->cancelled.load() || state_->poller.joinable()) return;
    // A trial reading: if it fails, no thread starts and a later resume() may try again.
    if (!readSample(state_->options.path)) return;  // no pressure information on this system
    state_->polling.store(true);
    state_->poller = std::thread([state = state_] { State::poll(state); });
}

void MemoryPressureSource::cancel() {
    std::thread poller;
    {
        std::lock_guard<std::mutex> lock(state_->m);
        state_->cancelled.store(true);
        // Moving the thread out under the lock lets just one caller join it. The join comes after
        // the lock is released, because the poller needs m to wake from its wait.
        poller = std::move(state_->poller);
    }
    state_->cv.notify_all();
    if (poller.joinable()) poller.join();
    state_->polling.store(false);
    // A handler running on another thread may use what the owner is about to destroy: wait for it.
    // One running on this thread is a frame below us (cancelling from inside the handler).
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(state_->m);
    // With no handler running the condition holds at once. Entries of this thread are skipped,
    // since waiting for them from inside the handler would never end.
    state_->handlerEnded.wait(lock, [&] {
        return std::all_of(state_->handlersRunning.begin(), state_->handlersRunning.end(),
                           [self](std::thread::id running) { return running == self; });
    });
}

bool MemoryPressureSource::isCancelled() const { return state_->cancelled.load(); }

bool MemoryPressureSource::isPolling() const { return state_->polling.load(); }

// Bypasses the file, the thresholds and the edge filter, so it works without resume() and repeats
// are delivered too. After cancel() it does nothing.
void MemoryPressureSource::simulate(bool critical) {
    State::deliver(state_, critical ? MemoryPressureEvent::critical : MemoryPressureEvent::warning);
}

}  // namespace kestrilo
