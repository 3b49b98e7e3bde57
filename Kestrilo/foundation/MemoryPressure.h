#pragma once
// A source of memory-pressure events for the caches that can give memory back, fed by the kernel's
// pressure stall information (/proc/pressure/memory) where the kernel offers it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrilo {

class DispatchQueue;

enum class MemoryPressureEvent : uint8_t { warning, critical };

// One reading of /proc/pressure/memory: the percentage of the last ten seconds during which some task
// (some) or every non-idle task (full) was stalled waiting for memory.
struct MemoryPressureSample {
    double someAvg10 = 0.0;
    std::optional<double> fullAvg10;  // kernels without the "full" line
    bool operator==(const MemoryPressureSample&) const = default;
};

// Warning once some task has been stalled a tenth of the time: reclaim has started to hurt. Critical
// once everything has been stalled a tenth of the time, or some task almost half of it.
struct MemoryPressureThresholds {
    double warningSomeAvg10 = 10.0;
    double criticalSomeAvg10 = 40.0;
    double criticalFullAvg10 = 10.0;
};

// The "some" line is required and the "full" line optional; each needs an avg10 field of 0 to 100.
// Unknown lines are ignored; a malformed or repeated some/full line gives nullopt.
std::optional<MemoryPressureSample> parseMemoryPressure(std::string_view text);
// nullopt: no pressure worth reporting.
std::optional<MemoryPressureEvent> memoryPressureLevel(const MemoryPressureSample& sample,
                                                       const MemoryPressureThresholds& thresholds = {});

// Turns a series of levels into the events worth reporting: a rise to warning or to critical. Staying
// at a level, or falling, reports nothing; falling below warning re-arms both.
class MemoryPressureEdge {
public:
    std::optional<MemoryPressureEvent> observe(std::optional<MemoryPressureEvent> level) {
        const std::optional<MemoryPressureEvent> previous = last_;
        last_ = level;
        if (level && (!previous || *level > *previous)) return level;
        return std::nullopt;
    }

private:
    std::optional<MemoryPressureEvent> last_;
};

// Delivers the handler on the target queue each time the pressure rises to warning or to critical
// (as MemoryPressureEdge decides). Polls only after
// resume() and only when the pressure file can be read; simulate() works either way.
class MemoryPressureSource {
public:
    struct Options {
        std::string path = "/proc/pressure/memory";
        double pollSeconds = 2.0;  // the kernel's shortest average spans ten seconds
        MemoryPressureThresholds thresholds;
    };

    MemoryPressureSource(DispatchQueue& target, std::function<void(MemoryPressureEvent)> handler);
    MemoryPressureSource(DispatchQueue& target, std::function<void(MemoryPressureEvent)> handler, Options options);
    ~MemoryPressureSource();  // cancels
    MemoryPressureSource(const MemoryPressureSource&) = delete;
    MemoryPressureSource& operator=(const MemoryPressureSource&) = delete;

    void resume();
    // Stops polling; events queued but not yet handled are dropped. A handler already running on
    // another thread finishes before cancel returns (so the destructor may free what it uses); one
    // running on this thread (cancel from inside the handler) is not waited for.
    void cancel();
    bool isCancelled() const;
    // True while a polling thread is reading the pressure file.
    bool isPolling() const;
    // Delivers an event as if the kernel had reported it (tests and the diagnostic mode).
    void simulate(bool critical);

    // Reads the pressure file once (small, non-blocking); nullopt when absent, unreadable or malformed.
    static std::optional<MemoryPressureSample> readSample(const std::string& path);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace kestrilo
