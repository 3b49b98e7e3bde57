#pragma once
// The one place log lines go: standard error unless the program sets another sink, so a program
// that prints its own output on standard output never gets ours mixed in. Callable from any thread;
// lines from two threads never interleave.
#include <functional>
#include <string_view>

namespace kestrilo::Log {

// Receives each line without its line break; called under the log's lock, one line at a time.
using Sink = std::function<void(std::string_view line)>;

// Hands one line (without a line break) to the sink.
void write(std::string_view line);

// Replaces the sink; an empty one restores standard error. Returns the sink it replaced.
Sink setSink(Sink sink);

}  // namespace kestrilo::Log
