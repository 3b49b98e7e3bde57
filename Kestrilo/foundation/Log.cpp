#include "foundation/Log.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace kestrilo::Log {

namespace {

struct LogState {
    std::mutex lock;  // keeps whole lines together, whatever the sink
    Sink sink;
};

LogState& logState() {
    static LogState* const state = new LogState();  // never destroyed: workers may log at exit
    return *state;
}

void toStandardError(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line).push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);  // one write per line
    std::fflush(stderr);
}

}  // namespace

void write(std::string_view line) {
    LogState& state = logState();
    const std::lock_guard<std::mutex> hold(state.lock);
    if (state.sink) state.sink(line);
    else toStandardError(line);
}

Sink setSink(Sink sink) {
    LogState& state = logState();
    const std::lock_guard<std::mutex> hold(state.lock);
    return std::exchange(state.sink, std::move(sink));
}

}  // namespace kestrilo::Log
