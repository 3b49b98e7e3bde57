/*
 * Converts between parsed JSON trees and JSONValue, reads values loosely as numbers or flags, and
 * compares them by the record rules. Text comes in through parse, which builds a JsonNode tree
 * that fromJson turns into values; write goes back through toJson. Conversion and equality recurse
 * through arrays and objects, so a rule for a leaf holds at every depth. Object members sit behind
 * ObjectBox, which copies deeply, so two values do not share members. Failures are thrown, as
 * DecodingError when reading and EncodingError when writing.
 */
#include "workspace_model/JSONValue.h"

#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "workspace_model/RecordCoding.h"

#include <cmath>
#include <utility>

namespace kestrilo {

namespace {

// Path "items[2].x" gives "Type mismatch at items[2].x: " and then the description; an empty path
// drops the " at " part.
std::string decodingMessage(DecodingError::Kind kind, const std::string& path, const std::string& description) {
    std::string message = kind == DecodingError::Kind::TypeMismatch ? "Type mismatch" : "Data corrupted";
    if (!path.empty()) message += " at " + path;
    return message + ": " + description;
}

}  // namespace

// The base is initialised first, so the message reads path before path_ moves its text out.
DecodingError::DecodingError(Kind kind, std::string path, const std::string& description)
    : std::runtime_error(decodingMessage(kind, path, description)),
      kind_(kind),
      path_(std::move(path)),
      description_(description) {}

EncodingError::EncodingError(Kind kind, const std::string& description)
    : std::runtime_error(description), kind_(kind) {}

JSONValue::ObjectBox::ObjectBox(Object members) : members_(std::make_unique<Object>(std::move(members))) {}
// Going through get() lets a moved-from box be copied: the copy owns a new empty map.
JSONValue::ObjectBox::ObjectBox(const ObjectBox& other) : members_(std::make_unique<Object>(other.get())) {}
JSONValue::ObjectBox& JSONValue::ObjectBox::operator=(const ObjectBox& other) {
    // The new map is complete before the old one is released, so a failed allocation leaves this
    // box as it was.
    if (this != &other) members_ = std::make_unique<Object>(other.get());
    return *this;
}
JSONValue::ObjectBox::~ObjectBox() = default;

const JSONValue::Object& JSONValue::ObjectBox::get() const {
    // One constant map serves all boxes without members, so reading never allocates; the mutable
    // overload must allocate, since its caller may write.
    static const Object empty;
    return members_ ? *members_ : empty;
}

JSONValue::Object& JSONValue::ObjectBox::get() {
    if (!members_) members_ = std::make_unique<Object>();
    return *members_;
}

DynamicCodingKey::DynamicCodingKey(int64_t value) : stringValue(NumberText::integer(value)), intValue(value) {}

std::optional<double> JSONValue::asDouble() const {
    switch (kind()) {
    case Kind::Bool: return std::get<bool>(value_) ? 1.0 : 0.0;
    case Kind::Number: return std::get<double>(value_);
    case Kind::String: return NumberText::parseDouble(std::get<std::string>(value_));
    default: return std::nullopt;
    }
}

std::optional<int64_t> JSONValue::asInt() const {
    // Text "3.9" gives 3 and the number -2.7 gives -2. NaN fails both comparisons and so is
    // refused, as are the infinities; the range must be checked first because casting a double
    // outside int64_t is undefined.
    std::optional<double> value = asDouble();
    // Both ends are exact doubles: -2^63 - 2048 (the next double below -2^63) and 2^63.
    if (!value || !(*value > -9223372036854777856.0 && *value < 9223372036854775808.0)) return std::nullopt;
    return static_cast<int64_t>(std::trunc(*value));
}

std::optional<bool> JSONValue::asBool() const {
    if (const bool* flag = std::get_if<bool>(&value_)) return *flag;
    if (const double* number = std::get_if<double>(&value_)) return *number != 0.0;  // NaN != 0 holds
    return std::nullopt;
}

const JSONValue* JSONValue::operator[](std::string_view key) const {
    const Object* object = asObject();
    if (!object) return nullptr;
    // The map's transparent comparison takes the string_view as it is, with no temporary string.
    auto found = object->find(key);
    return found == object->end() ? nullptr : &found->second;
}

bool objectEquals(const JSONValue::Object& a, const JSONValue::Object& b) {
    // The map's own == would match keys byte by byte, so it cannot stand in for this.
    return RecordCoding::dictionaryEqual(a, b, [](const JSONValue& x, const JSONValue& y) { return x == y; });
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    // No conversion between kinds: true and 1 are unequal, though asDouble reads both as 1.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case JSONValue::Kind::Bool: return std::get<bool>(a.value_) == std::get<bool>(b.value_);
    case JSONValue::Kind::Number: return std::get<double>(a.value_) == std::get<double>(b.value_);
    case JSONValue::Kind::String: {
        const std::string& left = std::get<std::string>(a.value_);
        const std::string& right = std::get<std::string>(b.value_);
        // Identical bytes settle it cheaply; otherwise an é stored as one code point still equals
        // e followed by a combining accent.
        return left == right || Unicode::canonicallyEqual(left, right);
    }
    // Vector equality calls this operator for the elements, so an array holding NaN is unequal to
    // its own copy.
    case JSONValue::Kind::Array: return std::get<JSONValue::Array>(a.value_) == std::get<JSONValue::Array>(b.value_);
    case JSONValue::Kind::Object:
        return objectEquals(*a.asObject(), *b.asObject());
    case JSONValue::Kind::Null: return true;
    }
    return false;
}

JSONValue JSONValue::fromJson(const JsonNode& value) {
    switch (value.kind()) {
    case JsonNode::Kind::Null: return JSONValue();
    case JsonNode::Kind::Bool: return JSONValue(*value.boolean());
    case JsonNode::Kind::Number: return JSONValue(*value.number());
    case JsonNode::Kind::String: return JSONValue(*value.string());
    case JsonNode::Kind::Array: {
        Array items;
        items.reserve(value.array()->size());
        for (const JsonNode& item : *value.array()) items.push_back(fromJson(item));
        return JSONValue(std::move(items));
    }
    case JsonNode::Kind::Object: {
        Object members;
        // emplace keeps an entry already there: were a key listed twice, with 1 and then 2, it
        // would stay 1.
        for (const JsonMember& member : *value.object()) members.emplace(member.key, fromJson(member.value));
        return JSONValue(std::move(members));
    }
    }
    throw DecodingError(DecodingError::Kind::DataCorrupted, {}, "Unsupported JSON value");
}

JSONValue JSONValue::fromJson(JsonNode&& value) {
    switch (value.kind()) {
    case JsonNode::Kind::String: return JSONValue(std::move(*value.string()));
    case JsonNode::Kind::Array: {
        JsonNode::Array& source = *value.array();
        Array items;
        items.reserve(source.size());
        for (JsonNode& item : source) items.push_back(fromJson(std::move(item)));
        // Destroys the emptied nodes now, so they do not pile up while the rest of the tree is
        // converted.
        source.clear();
        return JSONValue(std::move(items));
    }
    case JsonNode::Kind::Object: {
        Object members;
        for (JsonMember& member : value.object()->release()) {
            JSONValue converted = fromJson(std::move(member.value));
            members.emplace(std::move(member.key), std::move(converted));
        }
        return JSONValue(std::move(members));
    }
    // The remaining kinds own no text or members to take, so the copying overload handles them,
    // its throw for an unsupported kind included.
    default: return fromJson(std::as_const(value));
    }
}

JsonNode JSONValue::toJson() const {
    switch (kind()) {
    case Kind::Bool: return JsonNode(std::get<bool>(value_));
    case Kind::Number: {
        double number = std::get<double>(value_);
        // JSON has no form for NaN or infinity; the throw abandons the whole conversion, however
        // deep the number sits.
        RecordCoding::requireFinite(number);
        return JsonNode(number);
    }
    case Kind::String: return JsonNode(std::get<std::string>(value_));
    case Kind::Array: {
        JsonNode::Array items;
        const Array& source = std::get<Array>(value_);
        items.reserve(source.size());
        for (const JSONValue& item : source) items.push_back(item.toJson());
        return JsonNode(std::move(items));
    }
    case Kind::Object: {
        std::vector<JsonMember> members;
        const Object& source = *asObject();
        members.reserve(source.size());
        // Members come out in the map's byte order whatever the insertion order, so "Z" precedes
        // "a".
        for (const auto& [key, member] : source) members.push_back({key, member.toJson()});
        return JsonNode(JsonObject(std::move(members)));
    }
    case Kind::Null: return JsonNode();
    }
    return JsonNode();
}

JSONValue JSONValue::parse(std::string_view text) { return fromJson(Json::parse(text)); }

// The tree is complete before any text is made, so a number that is not finite throws with nothing
// written.
std::string JSONValue::write(const JsonWriteOptions& options) const { return Json::write(toJson(), options); }

}  // namespace kestrilo
