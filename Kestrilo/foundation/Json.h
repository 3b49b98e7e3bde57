#pragma once
// JSON text to values and back. Reading validates RFC 8259 syntax and UTF-8, turns every number into
// a 64-bit float and refuses nesting deeper than Json::kMaxDepth; writing is our own, compact unless
// asked, and refuses what it could not read back (non-finite numbers, invalid UTF-8).
#include "foundation/ByteReader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace kestrilo {

class JsonNode;
struct JsonMember;

// The members of a JSON object in document order, keys unique. Setting a key that is present replaces
// its value in place; a document that repeats a key keeps the first position and the last value.
class JsonObject {
public:
    // Out of line: JsonMember is incomplete here.
    JsonObject();
    ~JsonObject();
    JsonObject(const JsonObject&);
    JsonObject(JsonObject&&) noexcept;
    JsonObject& operator=(const JsonObject&);
    JsonObject& operator=(JsonObject&&) noexcept;
    // Repeated keys: the later value wins, at the earlier position.
    explicit JsonObject(std::vector<JsonMember> members);

    size_t size() const;
    bool empty() const;
    const std::vector<JsonMember>& members() const { return members_; }
    std::vector<JsonMember>::const_iterator begin() const;
    std::vector<JsonMember>::const_iterator end() const;

    const JsonNode* find(std::string_view key) const;  // nullptr when absent
    JsonNode* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    JsonNode& set(std::string key, JsonNode value);   // appends, or replaces the value in place
    bool erase(std::string_view key);                   // false when absent
    // The members taken out, in document order; the object is left empty. For readers that consume
    // a tree they own.
    std::vector<JsonMember> release();

    // Dictionary equality: the same keys with equal values, in any order.
    friend bool operator==(const JsonObject& a, const JsonObject& b);

private:
    size_t lowerBound(std::string_view key) const;     // position in index_
    void rebuildIndex();

    std::vector<JsonMember> members_;
    std::vector<uint32_t> index_;  // positions in members_, sorted by key bytes; members_.size() < 2^32
};

// One JSON value. A plain value: copies are independent, trees nest by value.
class JsonNode {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };
    using Array = std::vector<JsonNode>;

    JsonNode() = default;  // null
    JsonNode(std::nullptr_t) {}
    JsonNode(bool value) : value_(value) {}
    template <class T>
        requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
    JsonNode(T value) : value_(static_cast<double>(value)) {}
    JsonNode(const char* text) : value_(std::string(text)) {}
    JsonNode(std::string_view text) : value_(std::string(text)) {}
    JsonNode(std::string text) : value_(std::move(text)) {}
    JsonNode(Array items) : value_(std::move(items)) {}
    JsonNode(JsonObject members) : value_(std::move(members)) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // The payload when the kind fits, else nullopt or nullptr. No conversion between kinds.
    std::optional<bool> boolean() const;
    std::optional<double> number() const;
    const std::string* string() const { return std::get_if<std::string>(&value_); }
    std::string* string() { return std::get_if<std::string>(&value_); }
    const Array* array() const { return std::get_if<Array>(&value_); }
    Array* array() { return std::get_if<Array>(&value_); }
    const JsonObject* object() const { return std::get_if<JsonObject>(&value_); }
    JsonObject* object() { return std::get_if<JsonObject>(&value_); }

    // The member under key of an object; nullptr for other kinds or a missing key.
    const JsonNode* find(std::string_view key) const;

    // Same kind and: numbers by IEEE-754 == (NaN unequal to itself, -0 equal to 0), strings byte for
    // byte, arrays element by element, objects by dictionary equality.
    friend bool operator==(const JsonNode& a, const JsonNode& b);

private:
    // Alternatives in the order of Kind.
    std::variant<std::nullptr_t, bool, double, std::string, Array, JsonObject> value_ = nullptr;
};

struct JsonMember {
    std::string key;
    JsonNode value;
    friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

// Reading failed: the kind, the byte offset in the input (a leading byte order mark counts) and a
// message that names both.
class JsonParseError : public std::runtime_error {
public:
    enum class Kind {
        Syntax,            // not JSON at all at this point
        Empty,             // nothing but white space
        TrailingGarbage,   // something after the value
        InvalidUtf8,       // a string's bytes are not UTF-8
        LoneSurrogate,     // a \u escape names half a surrogate pair
        NumberOutOfRange,  // a number beyond the 64-bit float range
        TooDeep,           // arrays and objects nested deeper than Json::kMaxDepth
        TooLarge,          // input of 4 GiB or more
    };
    JsonParseError(Kind kind, uint64_t offset, const std::string& reason);
    Kind kind() const { return kind_; }
    uint64_t offset() const { return offset_; }

private:
    Kind kind_;
    uint64_t offset_;
};

// Writing failed: a number that is not finite, a string or key that is not UTF-8, or nesting deeper
// than Json::kMaxDepth. Nothing is written in part.
class JsonWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Events of a document in order, for inputs too large for a tree. A handler may throw to stop; its
// exception passes out of Json::parse as it is.
class JsonHandler {
public:
    virtual ~JsonHandler() = default;
    virtual void onNull() = 0;
    virtual void onBool(bool value) = 0;
    virtual void onNumber(double value) = 0;
    virtual void onString(std::string_view value) = 0;  // may hold U+0000
    virtual void onStartArray() = 0;
    virtual void onEndArray() = 0;
    virtual void onStartObject() = 0;
    virtual void onKey(std::string_view key) = 0;  // once before each member's value
    virtual void onEndObject() = 0;
};

struct JsonWriteOptions {
    // Object keys in Unicode code point order (the bytes of their UTF-8, compared unsigned). Keys
    // differing only in embedded numbers sort by digit ("$P10V" before "$P2V").
    bool sortedKeys = false;
    // One member or element per line, indented by two spaces, " : " after each key; [] and {} stay
    // on one line. Compact text has no white space at all.
    bool prettyPrinted = false;
};

namespace Json {

inline constexpr int kMaxDepth = 512;  // arrays and objects open at once

// One JSON value (any kind at the top), with optional white space around it and an optional UTF-8
// byte order mark before it. Throws JsonParseError.
JsonNode parse(std::string_view text);
JsonNode parse(ByteView bytes);
// The same, as events; the handler sees events up to the point of an error.
void parse(std::string_view text, JsonHandler& handler);

// "/" is written as "\/", control characters as escapes, everything else of a string as its UTF-8;
// numbers in their shortest round-trip form (3, 0.1, 1e+21, -0). Throws JsonWriteError.
std::string write(const JsonNode& value, const JsonWriteOptions& options = {});

}  // namespace Json

}  // namespace kestrilo
