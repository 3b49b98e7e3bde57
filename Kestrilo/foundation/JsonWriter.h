#pragma once
// JSON text written piece by piece, for callers that stream their own records. Json::write writes
// whole JsonNode trees through it.
#include "foundation/Json.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

// Calls must form one JSON value: key() before each member's value, ends matching starts (misuse is
// our bug and asserts). A number that is not finite, text that is not UTF-8 or nesting deeper than
// Json::kMaxDepth throws JsonWriteError; the writer is then of no further use.
class JsonWriter {
public:
    explicit JsonWriter(bool prettyPrinted = false) : pretty_(prettyPrinted) {}

    void null();
    void boolean(bool value);
    void number(double value);
    void string(std::string_view value);
    void startArray();
    void endArray();
    void startObject();
    void key(std::string_view key);
    void endObject();
    // A whole tree, as Json::write writes it (keys in member order).
    void value(const JsonNode& value);

    bool complete() const { return wroteRoot_ && open_.empty(); }  // one whole value written
    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    struct Frame {
        bool isObject;
        bool awaitingValue = false;  // a key was written, its value comes next
        size_t count = 0;            // members or elements so far
    };

    void beforeValue();
    void open(bool isObject, char bracket);
    void close(bool isObject, char bracket);
    void newline(size_t depth);
    void quoted(std::string_view text);

    bool pretty_;
    bool wroteRoot_ = false;
    std::vector<Frame> open_;
    std::string out_;
};

}  // namespace kestrilo
