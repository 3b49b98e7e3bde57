/*
 * Holds the non-template half of the record coding: fault messages, element limits, text equality,
 * and coding for bytes and free-form JSON. Reading has two routes: from a tree, a fault throws
 * DecodingError with the path that CodingPath builds; from a cursor it gives up without a message,
 * and the tree reading then names the fault. ListBudget's counters are kept per thread and span a
 * whole document decode, so all its shared lists draw on one allowance.
 */
#include "workspace_model/RecordCoding.h"

#include "foundation/Base64.h"
#include "foundation/NumberText.h"
#include "foundation/Unicode.h"

namespace kestrilo {

std::string CodingPath::text() const {
    std::vector<const CodingPath*> chain;
    // Each step knows just its parent, so the chain is gathered leaf first and read back in
    // reverse: root, "items", 3, "x" gives "items[3].x".
    for (const CodingPath* at = this; at; at = at->parent) chain.push_back(at);
    std::string out;
    for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
        const CodingPath& at = **step;
        // An index joins without a dot; a root with no key and no parent adds nothing.
        if (at.index != kNoIndex) {
            out += '[';
            out += NumberText::integer(at.index);
            out += ']';
        } else if (!at.key.empty() || at.parent) {
            if (!out.empty()) out += '.';
            out += at.key;
        }
    }
    return out;
}

namespace RecordCoding {

namespace {

std::string_view kindName(const JsonNode& value) {
    switch (value.kind()) {
    case JsonNode::Kind::Null: return "null";
    case JsonNode::Kind::Bool: return "a Boolean";
    case JsonNode::Kind::Number: return "a number";
    case JsonNode::Kind::String: return "a string";
    case JsonNode::Kind::Array: return "an array";
    case JsonNode::Kind::Object: return "an object";
    }
    return "a value";
}

}  // namespace

void throwTypeMismatch(const CodingPath& path, std::string_view expected, const JsonNode& found) {
    std::string description = "expected ";
    description += expected;
    description += ", found ";
    description += kindName(found);
    throw DecodingError(DecodingError::Kind::TypeMismatch, path.text(), description);
}

thread_local size_t ListBudget::left = SIZE_MAX;
thread_local bool ListBudget::refused = false;

bool ListBudget::tryTake(size_t inList) {
    // A list already holding 99,999 elements may take one more; at 100,000 it is refused and the
    // document's allowance is not touched.
    if (inList >= kPerList || left == 0) return false;
    // SIZE_MAX stands for no open Scope and must stay as it is; counted down, it would pass for a
    // document's remaining allowance.
    if (left != SIZE_MAX) --left;
    return true;
}

void ListBudget::take(size_t inList, const CodingPath& path) {
    if (tryTake(inList)) return;
    // Set before the throw, since the error kind alone does not tell a refusal for size from other
    // corrupt data such as bad Base64.
    refused = true;
    const bool list = inList >= kPerList;
    throw DecodingError(DecodingError::Kind::DataCorrupted, path.text(),
                        list ? "more than " + NumberText::integer(int64_t(kPerList)) + " objects in one list of a page"
                             : "more than " + NumberText::integer(int64_t(kPerDocument)) +
                                   " plot items and annotations in the workspace");
}

void requireFinite(double value) {
    // NaN and both infinities have no JSON form.
    if (!std::isfinite(value))
        throw EncodingError(EncodingError::Kind::InvalidValue,
                            "Unable to encode " + NumberText::shortest(value) + " directly in JSON.");
}

// Byte equality comes first to spare the Unicode comparison, under which "é" as one code point
// equals "e" with a combining accent.
bool textEqual(const std::string& a, const std::string& b) { return a == b || Unicode::canonicallyEqual(a, b); }

bool keysEquivalent(const std::string& a, const std::string& b) { return textEqual(a, b); }

void Coder<std::vector<uint8_t>>::read(std::vector<uint8_t>& out, const JsonNode& json, const CodingPath& path) {
    const std::string* text = json.string();
    if (!text) throwTypeMismatch(path, "Base64 text", json);
    std::optional<std::vector<uint8_t>> bytes = Base64::decode(*text);
    if (!bytes)
        throw DecodingError(DecodingError::Kind::DataCorrupted, path.text(),
                            "Encountered Data is not valid Base64.");
    // Assigned after the check, so text that fails to decode leaves `out` as it was.
    out = std::move(*bytes);
}

void Coder<std::vector<uint8_t>>::readFrom(std::vector<uint8_t>& out, Cursor& cursor) {
    std::string text;
    cursor.string(text);
    std::optional<std::vector<uint8_t>> bytes = Base64::decode(text);
    if (!bytes) giveUp();
    out = std::move(*bytes);
}

JsonNode Coder<std::vector<uint8_t>>::encode(const std::vector<uint8_t>& value) { return JsonNode(Base64::encode(value)); }

void Coder<std::vector<uint8_t>>::write(JsonWriter& writer, const std::vector<uint8_t>& value) {
    writer.string(Base64::encode(value));
}

void writeJSONValue(JsonWriter& writer, const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::Bool: writer.boolean(*value.asBool()); return;
    case JSONValue::Kind::Number: {
        const double number = *value.asDouble();
        requireFinite(number);
        writer.number(number);
        return;
    }
    case JSONValue::Kind::String: writer.string(*value.asString()); return;
    case JSONValue::Kind::Array:
        writer.startArray();  // throws beyond the depth limit, which bounds this recursion
        for (const JSONValue& item : *value.asArray()) writeJSONValue(writer, item);
        writer.endArray();
        return;
    case JSONValue::Kind::Object:
        writer.startObject();
        for (const auto& [key, member] : *value.asObject()) {
            writer.key(key);
            writeJSONValue(writer, member);
        }
        writer.endObject();
        return;
    case JSONValue::Kind::Null: writer.null(); return;
    }
}

}  // namespace RecordCoding
}  // namespace kestrilo
