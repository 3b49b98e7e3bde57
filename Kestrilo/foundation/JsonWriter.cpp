/*
 * Turns a sequence of value, key and start/end calls, or a whole JsonNode tree, into JSON text
 * appended to one string. A stack with a frame for each open container decides where commas, line
 * breaks and indentation go. Each value passes through beforeValue first, while key() does that
 * work for object members and marks the frame as awaiting a value. Trees are walked recursively
 * through the same public calls, so they obey the same depth limit and separators as streamed
 * pieces.
 */
#include "foundation/JsonWriter.h"

#include "foundation/JsonScan.h"
#include "foundation/NumberText.h"
#include "foundation/Unicode.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace kestrilo {

namespace {

// The accessors can be dereferenced without a check because each case has already established the
// kind. sortedKeys is passed down, so it applies to objects at every level.
void writeValue(JsonWriter& writer, const JsonNode& value, bool sortedKeys) {
    switch (value.kind()) {
        case JsonNode::Kind::Null: writer.null(); return;
        case JsonNode::Kind::Bool: writer.boolean(*value.boolean()); return;
        case JsonNode::Kind::Number: writer.number(*value.number()); return;
        case JsonNode::Kind::String: writer.string(*value.string()); return;
        case JsonNode::Kind::Array:
            writer.startArray();  // throws beyond the depth limit, which bounds this recursion
            for (const JsonNode& item : *value.array()) writeValue(writer, item, sortedKeys);
            writer.endArray();
            return;
        case JsonNode::Kind::Object: {
            writer.startObject();
            const JsonObject& object = *value.object();
            if (!sortedKeys) {
                for (const JsonMember& member : object) {
                    writer.key(member.key);
                    writeValue(writer, member.value, sortedKeys);
                }
            } else {
                // Sorting pointers leaves the const tree in its own member order and copies no
                // member.
                std::vector<const JsonMember*> members;
                members.reserve(object.size());
                for (const JsonMember& member : object) members.push_back(&member);
                std::sort(members.begin(), members.end(),
                          [](const JsonMember* a, const JsonMember* b) { return a->key < b->key; });
                for (const JsonMember* member : members) {
                    writer.key(member->key);
                    writeValue(writer, member->value, sortedKeys);
                }
            }
            writer.endObject();
            return;
        }
    }
}

}  // namespace

// Writes the separator a value needs. In an object, key() has already written the comma and line
// break, so only the flag is cleared; in an array the count decides, so the first element gets no
// comma.
void JsonWriter::beforeValue() {
    if (open_.empty()) {
        assert(!wroteRoot_ && "JsonWriter: a second top-level value");
        wroteRoot_ = true;
        return;
    }
    Frame& frame = open_.back();
    if (frame.isObject) {
        assert(frame.awaitingValue && "JsonWriter: a member value without a key");
        frame.awaitingValue = false;
        return;
    }
    if (frame.count++ > 0) out_ += ',';
    if (pretty_) newline(open_.size());
}

void JsonWriter::newline(size_t depth) {
    out_ += '\n';
    out_.append(2 * depth, ' ');
}

void JsonWriter::null() {
    beforeValue();
    out_ += "null";
}

void JsonWriter::boolean(bool value) {
    beforeValue();
    out_ += value ? "true" : "false";
}

void JsonWriter::number(double value) {
    // Checked before beforeValue, so a refused number leaves neither a comma nor a changed frame.
    if (!std::isfinite(value)) throw JsonWriteError("JSON: a number that is not finite cannot be written");
    beforeValue();
    char buffer[NumberText::kShortestBytes];
    out_.append(buffer, NumberText::shortest(value, buffer));
}

void JsonWriter::string(std::string_view value) {
    beforeValue();
    quoted(value);
}

void JsonWriter::open(bool isObject, char bracket) {
    // The frame is pushed only after beforeValue, which must see the parent: its count and depth
    // place the bracket. With kMaxDepth containers open, the next start throws before anything is
    // written.
    if (open_.size() == static_cast<size_t>(Json::kMaxDepth)) {
        throw JsonWriteError("JSON: arrays and objects nested deeper than " + NumberText::integer(Json::kMaxDepth));
    }
    beforeValue();
    out_ += bracket;
    open_.push_back(Frame{isObject});
}

void JsonWriter::close(bool isObject, char bracket) {
    assert(!open_.empty() && open_.back().isObject == isObject && !open_.back().awaitingValue &&
           "JsonWriter: an end without its start");
    // Popping first indents the end bracket at the parent's level. An empty container stays on one
    // line: pretty output of an array holding 1 and an empty array is "[\n  1,\n  []\n]".
    const size_t count = open_.back().count;
    open_.pop_back();
    if (pretty_ && count > 0) newline(open_.size());
    out_ += bracket;
}

void JsonWriter::startArray() { open(false, '['); }
void JsonWriter::endArray() { close(false, ']'); }
void JsonWriter::startObject() { open(true, '{'); }
void JsonWriter::endObject() { close(true, '}'); }

void JsonWriter::key(std::string_view key) {
    assert(!open_.empty() && open_.back().isObject && !open_.back().awaitingValue &&
           "JsonWriter: a key outside an object");
    Frame& frame = open_.back();
    if (frame.count++ > 0) out_ += ',';
    if (pretty_) newline(open_.size());
    quoted(key);
    out_ += pretty_ ? " : " : ":";
    frame.awaitingValue = true;
}

// Copies runs of plain bytes whole and stops only at those needing an escape or a UTF-8 check.
// Pure ASCII text thus never pays for validation, and other text is validated once, at its first
// byte from 0x80 up.
void JsonWriter::quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const size_t start = out_.size();
    out_ += '"';
    const char* p = text.data();
    const char* const end = p + text.size();
    bool checked = false;  // the whole text is known to be UTF-8
    for (;;) {
        const char* stop = JsonScan::find<true, true>(p, end);
        out_.append(p, stop);
        if (stop == end) break;
        const auto byte = static_cast<uint8_t>(*stop);
        if (byte >= 0x80) {  // UTF-8 goes as it is, once the whole text has proved to be UTF-8
            if (!checked && !Unicode::isValidUtf8(text)) {
                // Drops the opening quote and whatever was copied since; a separator written
                // before this call stays.
                out_.resize(start);
                throw JsonWriteError("JSON: text that is not valid UTF-8 cannot be written");
            }
            checked = true;
            p = stop;
            while (p < end && static_cast<uint8_t>(*p) >= 0x80) ++p;
            out_.append(stop, p);
            continue;
        }
        p = stop + 1;
        switch (byte) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '/': out_ += "\\/"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
                out_.append(escape, sizeof escape);
            }
        }
    }
    out_ += '"';
}

// Can be called in the middle of a stream: containers already open count towards the tree's depth.
void JsonWriter::value(const JsonNode& value) { writeValue(*this, value, false); }

namespace Json {

std::string write(const JsonNode& value, const JsonWriteOptions& options) {
    JsonWriter writer(options.prettyPrinted);
    writeValue(writer, value, options.sortedKeys);
    return writer.take();
}

}  // namespace Json

}  // namespace kestrilo
