#pragma once
// Reading JSON text piece by piece, for readers that build their own records straight from the text
// instead of through a JsonNode tree.
//
// The contract: a cursor either reads the text exactly as Json::parse would, or gives up by throwing
// JsonCursor::GiveUp. It never accepts what Json::parse refuses (whatever the order of calls), never
// reads a value differently, and reports no errors of its own: it gives up at any syntax error, at
// anything unusual that it does not take (some escapes and number forms; input of 4 GiB or more), at
// nesting beyond Json::kMaxDepth, and where the text is not what the caller asked for (a string where
// number() was called, a member where nextItem() was called). A caller that catches GiveUp reads the
// same text again with Json::parse, which gives the value or the error to report; the cursor is not
// used again.
#include "foundation/Json.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

namespace JsonDetail {
class FastReader;
}

class JsonCursor {
public:
    struct GiveUp {};

    explicit JsonCursor(std::string_view body);  // the text after any byte order mark
    ~JsonCursor();
    JsonCursor(const JsonCursor&) = delete;
    JsonCursor& operator=(const JsonCursor&) = delete;

    // Each call first skips white space.
    char peek();  // the first byte of the next value; 0 at the end
    void null();
    bool boolean();
    double number();
    void string(std::string& out);
    void beginObject();
    bool nextKey(std::string& key);  // false when the object ends (its '}' is read)
    void beginArray();
    bool nextItem();   // false when the array ends (its ']' is read)
    JsonNode value();  // one whole value as a tree
    void finish();     // nothing is open and nothing but white space follows

private:
    void open(char bracket);
    bool next(char close);

    std::unique_ptr<JsonDetail::FastReader> reader_;
    struct Open {
        bool isObject;
        bool empty;  // no member or element read yet
    };
    std::vector<Open> open_;
};

}  // namespace kestrilo
