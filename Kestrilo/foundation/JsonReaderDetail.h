#pragma once
// The two readers behind Json::parse, private to foundation (and its tests).
//
// The fast reader builds a tree straight from the text and gives up at the first thing it does not
// accept: any syntax error, nesting beyond Json::kMaxDepth, a number it cannot prove the general
// reader takes. Json::parse then reads the text again with the general reader, whose value or error
// (kind and offset) is the answer. So the fast reader must never accept a text that the general
// reader refuses, nor read one differently; where it gives up, only time is lost.
#include "foundation/Json.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo::JsonDetail {

// The arrays and objects open while a tree is read, without recursion. Each depth keeps scratch
// lists that are reused, so a finished container is moved once into storage of its exact size.
class TreeStack {
public:
    size_t depth() const { return depth_; }
    bool inObject() const { return frames_[depth_ - 1].isObject; }
    std::string& key() { return frames_[depth_ - 1].key; }  // of the member whose value comes next
    void open(bool isObject);
    void put(JsonNode value);  // into the innermost open container
    JsonNode close();          // the innermost, finished

private:
    struct Frame {
        bool isObject = false;
        JsonNode::Array items;
        std::vector<JsonMember> members;
        std::string key;
    };
    std::vector<Frame> frames_;  // frames_[0, depth_) are open
    size_t depth_ = 0;
};

// The body after any byte order mark; nullopt where the fast reader gives up.
std::optional<JsonNode> parseFast(std::string_view body);

// The general reader alone (RapidJSON's SAX reader, our number conversion and depth count), on the
// body after any byte order mark; `skipped` is added to error offsets. Throws JsonParseError.
JsonNode parseGeneral(std::string_view body, size_t skipped = 0);

}  // namespace kestrilo::JsonDetail
