#pragma once
// A JSON tree for data whose shape no record fixes (unknown keys kept by records, the session's own
// workspace keys, gate model trees), and the typed errors shared by every document record's coding.
#include "foundation/Json.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace kestrilo {

// Reading a document record failed: nothing of the document is kept. `path()` names where
// ("items[2].series[0].lineWidth"), empty at the top.
class DecodingError : public std::runtime_error {
public:
    enum class Kind {
        TypeMismatch,   // a value of the wrong type under a known key
        DataCorrupted,  // not a value of any supported kind
    };
    DecodingError(Kind kind, std::string path, const std::string& description);
    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    const std::string& description() const { return description_; }

private:
    Kind kind_;
    std::string path_;
    std::string description_;
};

// Writing a document failed (a number that is not finite); nothing is written.
class EncodingError : public std::runtime_error {
public:
    enum class Kind { InvalidValue };
    EncodingError(Kind kind, const std::string& description);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class JSONValue {
public:
    enum class Kind { Bool, Number, String, Array, Object, Null };
    using Array = std::vector<JSONValue>;
    // Keys unique; their order carries no meaning (kept sorted so that written text is stable).
    using Object = std::map<std::string, JSONValue, std::less<>>;

    JSONValue() = default;  // null
    JSONValue(std::nullptr_t) {}
    JSONValue(bool value) : value_(value) {}
    template <class T>
        requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
    JSONValue(T value) : value_(static_cast<double>(value)) {}
    JSONValue(const char* text) : value_(std::string(text)) {}
    JSONValue(std::string_view text) : value_(std::string(text)) {}
    JSONValue(std::string text) : value_(std::move(text)) {}
    JSONValue(Array items) : value_(std::move(items)) {}
    JSONValue(Object members) : value_(ObjectBox(std::move(members))) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // Exact kinds only; nullptr when the kind does not fit.
    const Object* asObject() const {
        const ObjectBox* box = std::get_if<ObjectBox>(&value_);
        return box ? &box->get() : nullptr;
    }
    Object* asObject() {
        ObjectBox* box = std::get_if<ObjectBox>(&value_);
        return box ? &box->get() : nullptr;
    }
    const Array* asArray() const { return std::get_if<Array>(&value_); }
    Array* asArray() { return std::get_if<Array>(&value_); }
    const std::string* asString() const { return std::get_if<std::string>(&value_); }
    std::string* asString() { return std::get_if<std::string>(&value_); }
    const double* asNumber() const { return std::get_if<double>(&value_); }

    // Loose readings: a Boolean gives 1 or 0; text is parsed whole as one floating literal in the
    // POSIX form (no white space around it).
    std::optional<double> asDouble() const;
    // As asDouble, truncated toward zero; absent unless finite and inside the signed 64-bit range.
    std::optional<int64_t> asInt() const;
    // A Boolean, or a number other than zero (NaN counts as not zero); text never reads as one.
    std::optional<bool> asBool() const;

    // The member under key of an object; nullptr for other kinds or a missing key.
    const JSONValue* operator[](std::string_view key) const;

    // Same kind and: numbers by IEEE-754 == (NaN unequal to itself, -0 equal to 0), text by canonical
    // equivalence, arrays element by element, objects by dictionary equality.
    friend bool operator==(const JSONValue& a, const JSONValue& b);

    // From and to the parsed JSON tree of foundation/Json. toJson throws EncodingError for a number
    // that is not finite.
    static JSONValue fromJson(const JsonNode& value);
    static JSONValue fromJson(JsonNode&& value);  // takes the text and members of value
    JsonNode toJson() const;

    // JSON text: parse throws JsonParseError; write throws EncodingError (or JsonWriteError for text
    // that is not UTF-8 or nesting too deep).
    static JSONValue parse(std::string_view text);
    std::string write(const JsonWriteOptions& options = {}) const;

private:
    // An object's members live on the heap, so that a value takes the size of its text (40 bytes, not the
    // 56 of a map held in place): a path's list of ten thousand numbers is most of an import's memory.
    class ObjectBox {
    public:
        explicit ObjectBox(Object members);
        ObjectBox(const ObjectBox& other);
        ObjectBox(ObjectBox&& other) noexcept = default;
        ObjectBox& operator=(const ObjectBox& other);
        ObjectBox& operator=(ObjectBox&& other) noexcept = default;
        ~ObjectBox();
        // A box moved from reads as an empty object, as a moved-from map would.
        const Object& get() const;
        Object& get();

    private:
        std::unique_ptr<Object> members_;
    };

    // Alternatives in the order of Kind.
    std::variant<bool, double, std::string, Array, ObjectBox, std::nullptr_t> value_ = nullptr;
};

// Dictionary equality: the same number of entries and, for every key of one, an equal value under
// that key in the other (keys match by canonical equivalence, as text does everywhere).
bool objectEquals(const JSONValue::Object& a, const JSONValue::Object& b);

// A key made from any text, for the keys of an object that no record knows in advance.
struct DynamicCodingKey {
    std::string stringValue;
    std::optional<int64_t> intValue;

    explicit DynamicCodingKey(std::string text) : stringValue(std::move(text)) {}
    explicit DynamicCodingKey(int64_t value);
    friend bool operator==(const DynamicCodingKey&, const DynamicCodingKey&) = default;
};

}  // namespace kestrilo
