#pragma once
// The one coding of every document record: a record lists its fields once (JSON key and member) and
// that list drives decoding, encoding and equality, so the three cannot drift apart. Included by the
// record sources; the records' own headers need only CodingPath.
#include "foundation/Json.h"
#include "workspace_model/DocumentRecord.h"
#include "workspace_model/JSONValue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kestrilo {

namespace RecordCoding {

[[noreturn]] void throwTypeMismatch(const CodingPath& path, std::string_view expected, const JsonValue& found);
void requireFinite(double value);
bool textEqual(const std::string& a, const std::string& b);  // canonical equivalence
bool keysEquivalent(const std::string& a, const std::string& b);

// Coder<T>: decode one present, non-null JSON value (throws DecodingError), encode (throws
// EncodingError), equal by the record rules.
template <class T>
struct Coder;

template <>
struct Coder<double> {
    static double decode(const JsonValue& json, const CodingPath& path) {
        if (auto number = json.number()) return *number;
        throwTypeMismatch(path, "a number", json);
    }
    static JsonValue encode(double value) {
        requireFinite(value);
        return JsonValue(value);
    }
    static bool equal(double a, double b) { return a == b; }
};

template <>
struct Coder<int64_t> {
    static int64_t decode(const JsonValue& json, const CodingPath& path) {
        auto number = json.number();
        // Integral and inside [-2^63, 2^63): both ends are exact doubles.
        if (number && std::trunc(*number) == *number && *number >= -9223372036854775808.0 &&
            *number < 9223372036854775808.0)
            return static_cast<int64_t>(*number);
        throwTypeMismatch(path, "an integer", json);
    }
    static JsonValue encode(int64_t value) { return JsonValue(static_cast<double>(value)); }
    static bool equal(int64_t a, int64_t b) { return a == b; }
};

template <>
struct Coder<bool> {
    static bool decode(const JsonValue& json, const CodingPath& path) {
        if (auto flag = json.boolean()) return *flag;
        throwTypeMismatch(path, "a Boolean", json);
    }
    static JsonValue encode(bool value) { return JsonValue(value); }
    static bool equal(bool a, bool b) { return a == b; }
};

template <>
struct Coder<std::string> {
    static std::string decode(const JsonValue& json, const CodingPath& path) {
        if (const std::string* text = json.string()) return *text;
        throwTypeMismatch(path, "a string", json);
    }
    static JsonValue encode(const std::string& value) { return JsonValue(value); }
    static bool equal(const std::string& a, const std::string& b) { return textEqual(a, b); }
};

template <>
struct Coder<JSONValue> {
    static JSONValue decode(const JsonValue& json, const CodingPath&) { return JSONValue::fromJson(json); }
    static JsonValue encode(const JSONValue& value) { return value.toJson(); }
    static bool equal(const JSONValue& a, const JSONValue& b) { return a == b; }
};

// Bytes travel as standard Base64 text.
template <>
struct Coder<std::vector<uint8_t>> {
    static std::vector<uint8_t> decode(const JsonValue& json, const CodingPath& path);
    static JsonValue encode(const std::vector<uint8_t>& value);
    static bool equal(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { return a == b; }
};

// A nested record codes itself (its own field list, in its own source).
template <class R>
concept SelfCodingRecord = requires(const JsonValue& json, const CodingPath& path, const R& record) {
    { R::decode(json, path) } -> std::same_as<R>;
    { record.encode() } -> std::same_as<JsonValue>;
    { record == record } -> std::convertible_to<bool>;
};

template <SelfCodingRecord R>
struct Coder<R> {
    static R decode(const JsonValue& json, const CodingPath& path) { return R::decode(json, path); }
    static JsonValue encode(const R& value) { return value.encode(); }
    static bool equal(const R& a, const R& b) { return a == b; }
};

template <class T>
struct Coder<std::vector<T>> {
    static std::vector<T> decode(const JsonValue& json, const CodingPath& path) {
        const JsonValue::Array* items = json.array();
        if (!items) throwTypeMismatch(path, "an array", json);
        std::vector<T> result;
        result.reserve(items->size());
        for (size_t i = 0; i < items->size(); ++i) {
            CodingPath at{&path, {}, i};
            // A null element is not absent: it fails like any other wrong type.
            if ((*items)[i].isNull()) throwTypeMismatch(at, "a value", (*items)[i]);
            result.push_back(Coder<T>::decode((*items)[i], at));
        }
        return result;
    }
    static JsonValue encode(const std::vector<T>& value) {
        JsonValue::Array items;
        items.reserve(value.size());
        for (const T& item : value) items.push_back(Coder<T>::encode(item));
        return JsonValue(std::move(items));
    }
    static bool equal(const std::vector<T>& a, const std::vector<T>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!Coder<T>::equal(a[i], b[i])) return false;
        return true;
    }
};

// Dictionary equality: the same number of entries, each key of one found in the other (keys match by
// canonical equivalence) with an equal value; order does not matter.
template <class Map, class Equal>
bool dictionaryEqual(const Map& a, const Map& b, Equal equal) {
    if (a.size() != b.size()) return false;
    for (const auto& entry : a) {
        auto found = b.find(entry.first);
        if (found == b.end()) {
            found = std::find_if(b.begin(), b.end(), [&](const auto& other) { return keysEquivalent(other.first, entry.first); });
            if (found == b.end()) return false;
        }
        if (!equal(entry.second, found->second)) return false;
    }
    return true;
}

template <class T, class Less>
struct Coder<std::map<std::string, T, Less>> {
    using Map = std::map<std::string, T, Less>;
    static Map decode(const JsonValue& json, const CodingPath& path) {
        const JsonObject* object = json.object();
        if (!object) throwTypeMismatch(path, "an object", json);
        Map result;
        for (const JsonMember& member : *object) {
            CodingPath at{&path, member.key};
            if (member.value.isNull()) throwTypeMismatch(at, "a value", member.value);
            result.emplace(member.key, Coder<T>::decode(member.value, at));
        }
        return result;
    }
    static JsonValue encode(const Map& value) {
        std::vector<JsonMember> members;
        members.reserve(value.size());
        for (const auto& [key, item] : value) members.push_back({key, Coder<T>::encode(item)});
        return JsonValue(JsonObject(std::move(members)));
    }
    static bool equal(const Map& a, const Map& b) { return dictionaryEqual(a, b, &Coder<T>::equal); }
};

template <class T>
bool optionalEqual(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || Coder<T>::equal(*a, *b);
}

// One field of a record: its JSON key and its member.
template <class R, class T>
struct Field {
    std::string_view key;
    std::optional<T> R::*member;
    bool omitEmpty = false;  // a present but empty collection is left out when written
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view key, std::optional<T> R::*member) {
    return {key, member};
}

template <class R, class T>
constexpr Field<R, T> fieldOmittedWhenEmpty(std::string_view key, std::optional<T> R::*member) {
    return {key, member, true};
}

// The known keys of a field list, sorted, each with its position in the list.
template <class Fields>
auto sortedKeys(const Fields& fields) {
    auto keys = std::apply(
        [](const auto&... f) {
            size_t position = 0;
            return std::array<std::pair<std::string_view, size_t>, sizeof...(f)>{std::pair{f.key, position++}...};
        },
        fields);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Decodes every listed field (absent or null leaves it absent, so a record's own initial values never
// leak into a decoded one), in the order of the list; then, when `extra` is given, every other key is
// kept as a JSONValue. One pass over the object's members finds the values, so the cost follows the
// members present rather than the length of the list.
template <class R, class Fields, class Keys>
R decodeFields(const JsonValue& json, const CodingPath& path, const Fields& fields, const Keys& knownKeys,
               JSONValue::Object R::*extra) {
    const JsonObject* object = json.object();
    if (!object) throwTypeMismatch(path, "an object", json);
    std::array<const JsonValue*, std::tuple_size_v<Fields>> values{};
    R record;
    for (const JsonMember& member : *object) {
        auto known = std::lower_bound(knownKeys.begin(), knownKeys.end(), std::string_view(member.key),
                                      [](const auto& entry, std::string_view key) { return entry.first < key; });
        if (known != knownKeys.end() && known->first == member.key)
            values[known->second] = &member.value;
        else if (extra)
            (record.*extra).insert_or_assign(member.key, JSONValue::fromJson(member.value));
    }
    [&]<size_t... I>(std::index_sequence<I...>) {
        auto one = [&](const auto& fieldOf, const JsonValue* value) {
            using T = typename std::remove_reference_t<decltype(record.*(fieldOf.member))>::value_type;
            if (value && !value->isNull())
                record.*(fieldOf.member) = Coder<T>::decode(*value, CodingPath{&path, fieldOf.key});
            else
                record.*(fieldOf.member) = std::nullopt;
        };
        (one(std::get<I>(fields), values[I]), ...);
    }(std::make_index_sequence<std::tuple_size_v<Fields>>{});
    return record;
}

// Unknown entries first, then the present fields; a field wins over an unknown entry of its key.
template <class R, class Fields>
JsonValue encodeFields(const R& record, const Fields& fields, const JSONValue::Object* extra) {
    std::vector<JsonMember> members;
    if (extra)
        for (const auto& [key, value] : *extra) members.push_back({key, value.toJson()});
    std::apply(
        [&](const auto&... f) {
            auto one = [&](const auto& fieldOf) {
                const auto& value = record.*(fieldOf.member);
                if (!value) return;
                if constexpr (requires { value->empty(); })
                    if (fieldOf.omitEmpty && value->empty()) return;
                using T = typename std::remove_cvref_t<decltype(value)>::value_type;
                members.push_back({std::string(fieldOf.key), Coder<T>::encode(*value)});
            };
            (one(f), ...);
        },
        fields);
    return JsonValue(JsonObject(std::move(members)));  // a repeated key keeps the later value
}

template <class R, class Fields>
bool equalFields(const R& a, const R& b, const Fields& fields) {
    return std::apply([&](const auto&... f) { return (optionalEqual(a.*(f.member), b.*(f.member)) && ...); }, fields);
}

}  // namespace RecordCoding
}  // namespace kestrilo

// Defines a record's decode, encode and operator== from one constexpr field list.
#define KESTRILO_RECORD_CODING(Record, fields)                                                         \
    Record Record::decode(const ::kestrilo::JsonValue& json, const ::kestrilo::CodingPath& path) {     \
        static const auto keys = ::kestrilo::RecordCoding::sortedKeys(fields);                         \
        return ::kestrilo::RecordCoding::decodeFields<Record>(json, path, fields, keys, nullptr);      \
    }                                                                                                  \
    ::kestrilo::JsonValue Record::encode() const {                                                     \
        return ::kestrilo::RecordCoding::encodeFields(*this, fields, nullptr);                          \
    }                                                                                                  \
    bool operator==(const Record& a, const Record& b) { return ::kestrilo::RecordCoding::equalFields(a, b, fields); }

// The same for a record that keeps its unknown keys in `extraMember`, written before its fields.
#define KESTRILO_RECORD_CODING_WITH_EXTRA(Record, fields, extraMember)                                 \
    Record Record::decode(const ::kestrilo::JsonValue& json, const ::kestrilo::CodingPath& path) {     \
        static const auto keys = ::kestrilo::RecordCoding::sortedKeys(fields);                         \
        return ::kestrilo::RecordCoding::decodeFields<Record>(json, path, fields, keys, &Record::extraMember); \
    }                                                                                                  \
    ::kestrilo::JsonValue Record::encode() const {                                                     \
        return ::kestrilo::RecordCoding::encodeFields(*this, fields, &extraMember);                     \
    }                                                                                                  \
    bool operator==(const Record& a, const Record& b) {                                                \
        return ::kestrilo::RecordCoding::equalFields(a, b, fields) &&                                  \
               ::kestrilo::objectEquals(a.extraMember, b.extraMember);                                 \
    }
