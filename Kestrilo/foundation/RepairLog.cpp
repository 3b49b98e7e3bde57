/*
 * Sends each repair line to the log and to the registered captures under one process-wide lock,
 * then gives its bare text to the calling thread's innermost ThreadCapture, which needs no lock
 * because it is thread-local.
 */
#include "foundation/RepairLog.h"

#include "foundation/Log.h"

#include <algorithm>
#include <mutex>

namespace kestrilo::RepairLog {

namespace {

struct LogState {
    std::mutex lock;                    // also keeps the log's lines in the order the captures see
    std::vector<std::vector<std::string>*> captures;
};

LogState& logState() {
    static LogState state;
    return state;
}

thread_local ThreadCapture* innermost = nullptr;

}  // namespace

void add(std::string_view tag, std::string_view text) {
    std::string line;
    line.reserve(tag.size() + text.size() + 3);
    line.append("[").append(tag).append("] ").append(text);
    LogState& state = logState();
    const std::lock_guard<std::mutex> hold(state.lock);
    for (std::vector<std::string>* capture : state.captures) capture->push_back(line);
    Log::write(line);
    if (innermost) innermost->texts_.emplace_back(text);
}

// Captures form a stack linked through outer_, so they must be destroyed on the thread that made
// them, in reverse order.
ThreadCapture::ThreadCapture() : outer_(innermost) { innermost = this; }

ThreadCapture::~ThreadCapture() { innermost = outer_; }

Capture::Capture() {
    LogState& state = logState();
    const std::lock_guard<std::mutex> hold(state.lock);
    // Registers the address of lines_, which the destructor must remove before the vector dies.
    state.captures.push_back(&lines_);
}

Capture::~Capture() {
    LogState& state = logState();
    const std::lock_guard<std::mutex> hold(state.lock);
    std::erase(state.captures, &lines_);
}

std::vector<std::string> Capture::lines() const {
    const std::lock_guard<std::mutex> hold(logState().lock);
    return lines_;
}

}  // namespace kestrilo::RepairLog
