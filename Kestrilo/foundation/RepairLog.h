#pragma once
// The one log of tolerated faults in files: what a reader repaired or dropped instead of refusing the
// file. Each entry is one line, "[tag] text", written to the log (foundation/Log.h), so a repair is
// never silent.
// Callable from any thread; lines from two threads never interleave.
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo::RepairLog {

// Writes "[tag] text" as one line and hands it to every live Capture.
void add(std::string_view tag, std::string_view text);

// Keeps a copy of every line added, from any thread, while it lives; for tests and for a caller that
// shows an import's repairs to the user.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<std::string> lines() const;  // "[tag] text", without the line break, in order added

private:
    std::vector<std::string> lines_;  // guarded by the log's lock
};

// Keeps the texts (without the tag) of the lines added on this thread while it lives, so a reader's
// caller learns what that one read left out, whatever other threads log meanwhile. Only the
// innermost capture of a thread takes a line: a page read inside a file's read keeps its own.
class ThreadCapture {
public:
    ThreadCapture();
    ~ThreadCapture();
    ThreadCapture(const ThreadCapture&) = delete;
    ThreadCapture& operator=(const ThreadCapture&) = delete;

    const std::vector<std::string>& texts() const { return texts_; }
    std::vector<std::string> take() { return std::move(texts_); }

private:
    friend void add(std::string_view, std::string_view);
    ThreadCapture* outer_ = nullptr;
    std::vector<std::string> texts_;
};

}  // namespace kestrilo::RepairLog
