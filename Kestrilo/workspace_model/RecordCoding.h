#pragma once
// The one coding of every document record: a record lists its fields once (JSON key and member) and
// that list drives decoding, encoding and equality, so the three cannot drift apart. Included by the
// record sources; the records' own headers need only CodingPath.
#include "foundation/Json.h"
#include "foundation/JsonCursor.h"
#include "foundation/JsonWriter.h"
#include "workspace_model/CowList.h"
#include "workspace_model/DocumentRecord.h"
#include "workspace_model/JSONValue.h"
#include "workspace_model/OptionalNumber.h"
#include "workspace_model/PolygonPoints.h"
#include "workspace_model/SharedOptional.h"
#include "workspace_model/SharedText.h"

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
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrilo {

namespace RecordCoding {

[[noreturn]] void throwTypeMismatch(const CodingPath& path, std::string_view expected, const JsonNode& found);
void requireFinite(double value);
bool textEqual(const std::string& a, const std::string& b);  // canonical equivalence
bool keysEquivalent(const std::string& a, const std::string& b);
// The text of value.toJson() through a writer: EncodingError for a number that is not finite.
void writeJSONValue(JsonWriter& writer, const JSONValue& value);

// Coder<T>: read one present, non-null JSON value into a value just constructed (throws
// DecodingError), encode (throws EncodingError), equal by the record rules. Reading takes a
// `const JsonNode` or a `JsonNode`; from the latter, a tree the reader owns, text is moved out and
// what has been read is freed as it goes, so a large document is never held twice.
template <class T>
struct Coder;

template <class J>
inline constexpr bool kTakes = !std::is_const_v<J>;

// From a cursor (readFrom) every coder gives up rather than name a fault: the ordinary decoding
// then runs and reports it.
using Cursor = JsonCursor;
[[noreturn]] inline void giveUp() { throw JsonCursor::GiveUp{}; }

template <>
struct Coder<double> {
    static void read(double& out, const JsonNode& json, const CodingPath& path) {
        if (auto number = json.number()) {
            out = *number;
            return;
        }
        throwTypeMismatch(path, "a number", json);
    }
    static void readFrom(double& out, Cursor& cursor) { out = cursor.number(); }
    static JsonNode encode(double value) {
        requireFinite(value);
        return JsonNode(value);
    }
    static void write(JsonWriter& writer, double value) {
        requireFinite(value);
        writer.number(value);
    }
    static bool equal(double a, double b) { return a == b; }
};

template <>
struct Coder<int64_t> {
    static void read(int64_t& out, const JsonNode& json, const CodingPath& path) {
        auto number = json.number();
        // Integral and inside [-2^63, 2^63): both ends are exact doubles.
        if (number && std::trunc(*number) == *number && *number >= -9223372036854775808.0 &&
            *number < 9223372036854775808.0) {
            out = static_cast<int64_t>(*number);
            return;
        }
        throwTypeMismatch(path, "an integer", json);
    }
    static void readFrom(int64_t& out, Cursor& cursor) {
        const double number = cursor.number();
        if (!(std::trunc(number) == number && number >= -9223372036854775808.0 && number < 9223372036854775808.0))
            giveUp();
        out = static_cast<int64_t>(number);
    }
    static JsonNode encode(int64_t value) { return JsonNode(static_cast<double>(value)); }
    static void write(JsonWriter& writer, int64_t value) { writer.number(static_cast<double>(value)); }
    static bool equal(int64_t a, int64_t b) { return a == b; }
};

template <>
struct Coder<bool> {
    static void read(bool& out, const JsonNode& json, const CodingPath& path) {
        if (auto flag = json.boolean()) {
            out = *flag;
            return;
        }
        throwTypeMismatch(path, "a Boolean", json);
    }
    static void readFrom(bool& out, Cursor& cursor) { out = cursor.boolean(); }
    static JsonNode encode(bool value) { return JsonNode(value); }
    static void write(JsonWriter& writer, bool value) { writer.boolean(value); }
    static bool equal(bool a, bool b) { return a == b; }
};

template <>
struct Coder<std::string> {
    template <class J>
    static void read(std::string& out, J& json, const CodingPath& path) {
        auto* text = json.string();
        if (!text) throwTypeMismatch(path, "a string", json);
        if constexpr (kTakes<J>)
            out = std::move(*text);
        else
            out = *text;
    }
    static void readFrom(std::string& out, Cursor& cursor) { cursor.string(out); }
    static JsonNode encode(const std::string& value) { return JsonNode(value); }
    static void write(JsonWriter& writer, const std::string& value) { writer.string(value); }
    static bool equal(const std::string& a, const std::string& b) { return textEqual(a, b); }
};

template <>
struct Coder<SharedText> {
    template <class J>
    static void read(SharedText& out, J& json, const CodingPath& path) {
        auto* text = json.string();
        if (!text) throwTypeMismatch(path, "a string", json);
        if constexpr (kTakes<J>)
            out = SharedText(std::move(*text));
        else
            out = SharedText(*text);
    }
    static void readFrom(SharedText& out, Cursor& cursor) {
        std::string text;
        cursor.string(text);
        out = SharedText(std::move(text));
    }
    static JsonNode encode(const SharedText& value) { return JsonNode(value.str()); }
    static void write(JsonWriter& writer, const SharedText& value) { writer.string(value.str()); }
    static bool equal(const SharedText& a, const SharedText& b) {
        return a.sharesStorageWith(b) || textEqual(a.str(), b.str());
    }
};

template <>
struct Coder<JSONValue> {
    template <class J>
    static void read(JSONValue& out, J& json, const CodingPath&) {
        if constexpr (kTakes<J>)
            out = JSONValue::fromJson(std::move(json));
        else
            out = JSONValue::fromJson(json);
    }
    static void readFrom(JSONValue& out, Cursor& cursor) { out = JSONValue::fromJson(cursor.value()); }
    static JsonNode encode(const JSONValue& value) { return value.toJson(); }
    static void write(JsonWriter& writer, const JSONValue& value) { writeJSONValue(writer, value); }
    static bool equal(const JSONValue& a, const JSONValue& b) { return a == b; }
};

// Bytes travel as standard Base64 text.
template <>
struct Coder<std::vector<uint8_t>> {
    static void read(std::vector<uint8_t>& out, const JsonNode& json, const CodingPath& path);
    static void readFrom(std::vector<uint8_t>& out, Cursor& cursor);
    static JsonNode encode(const std::vector<uint8_t>& value);
    static void write(JsonWriter& writer, const std::vector<uint8_t>& value);
    static bool equal(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { return a == b; }
};

// A nested record codes itself (its own field list, in its own source), straight into its place.
template <class R>
concept SelfCodingRecord = requires(R& out, JsonNode& json, const CodingPath& path, const R& record) {
    { R::decode(std::as_const(json), path) } -> std::same_as<R>;
    R::decodeInto(out, std::as_const(json), path);
    R::decodeTaking(out, json, path);
    R::decodeFrom(out, std::declval<Cursor&>());
    { record.encode() } -> std::same_as<JsonNode>;
    record.encodeTo(std::declval<JsonWriter&>());
    { record == record } -> std::convertible_to<bool>;
};

template <SelfCodingRecord R>
struct Coder<R> {
    template <class J>
    static void read(R& out, J& json, const CodingPath& path) {
        if constexpr (kTakes<J>)
            R::decodeTaking(out, json, path);
        else
            R::decodeInto(out, json, path);
    }
    static void readFrom(R& out, Cursor& cursor) { R::decodeFrom(out, cursor); }
    static JsonNode encode(const R& value) { return value.encode(); }
    static void write(JsonWriter& writer, const R& value) { value.encodeTo(writer); }
    static bool equal(const R& a, const R& b) { return a == b; }
};

template <class T>
struct Coder<std::vector<T>> {
    template <class J>
    static void read(std::vector<T>& out, J& json, const CodingPath& path) {
        auto* items = json.array();
        if (!items) throwTypeMismatch(path, "an array", json);
        out.reserve(items->size());
        for (size_t i = 0; i < items->size(); ++i) {
            CodingPath at{&path, {}, i};
            auto& item = (*items)[i];
            // A null element is not absent: it fails like any other wrong type.
            if (item.isNull()) throwTypeMismatch(at, "a value", item);
            Coder<T>::read(out.emplace_back(), item, at);
            if constexpr (kTakes<J>) item = JsonNode();  // read: its memory serves what comes next
        }
    }
    static void readFrom(std::vector<T>& out, Cursor& cursor) {
        cursor.beginArray();
        while (cursor.nextItem()) {
            if (cursor.peek() == 'n') giveUp();  // a null element is a type error
            Coder<T>::readFrom(out.emplace_back(), cursor);
        }
    }
    static JsonNode encode(const std::vector<T>& value) {
        JsonNode::Array items;
        items.reserve(value.size());
        for (const T& item : value) items.push_back(Coder<T>::encode(item));
        return JsonNode(std::move(items));
    }
    static void write(JsonWriter& writer, const std::vector<T>& value) {
        writer.startArray();
        for (const T& item : value) Coder<T>::write(writer, item);
        writer.endArray();
    }
    static bool equal(const std::vector<T>& a, const std::vector<T>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!Coder<T>::equal(a[i], b[i])) return false;
        return true;
    }
};

// Points read and write as a list of lists of numbers, with the same faults named at the same places.
template <>
struct Coder<PolygonPoints> {
    using Row = Coder<std::vector<double>>;
    template <class J>
    static void read(PolygonPoints& out, J& json, const CodingPath& path) {
        auto* items = json.array();
        if (!items) throwTypeMismatch(path, "an array", json);
        out.reserve(items->size());
        std::vector<double> numbers;
        for (size_t i = 0; i < items->size(); ++i) {
            CodingPath at{&path, {}, i};
            auto& item = (*items)[i];
            if (item.isNull()) throwTypeMismatch(at, "a value", item);
            numbers.clear();
            Row::read(numbers, item, at);
            out.push_back(numbers);
            if constexpr (kTakes<J>) item = JsonNode();
        }
    }
    static void readFrom(PolygonPoints& out, Cursor& cursor) {
        std::vector<double> numbers;
        cursor.beginArray();
        while (cursor.nextItem()) {
            if (cursor.peek() == 'n') giveUp();
            numbers.clear();
            Row::readFrom(numbers, cursor);
            out.push_back(numbers);
        }
    }
    static JsonNode encode(const PolygonPoints& value) {
        JsonNode::Array items;
        items.reserve(value.size());
        for (PolygonPoints::ConstPoint point : value) {
            JsonNode::Array numbers;
            numbers.reserve(point.size());
            for (double v : point) numbers.push_back(Coder<double>::encode(v));
            items.push_back(JsonNode(std::move(numbers)));
        }
        return JsonNode(std::move(items));
    }
    static void write(JsonWriter& writer, const PolygonPoints& value) {
        writer.startArray();
        for (PolygonPoints::ConstPoint point : value) {
            writer.startArray();
            for (double v : point) Coder<double>::write(writer, v);
            writer.endArray();
        }
        writer.endArray();
    }
    static bool equal(const PolygonPoints& a, const PolygonPoints& b) { return a == b; }
};

// How many elements the shared lists (the plot items and annotations of pages) may hold, in one
// list and over one document: an element costs most of a kilobyte whatever the file spent on it,
// so past these a workspace is refused before its memory follows. A document decode opens a Scope;
// outside one only the per-list bound applies.
struct ListBudget {
    static constexpr size_t kPerList = 100'000;
    static constexpr size_t kPerDocument = 250'000;
    class Scope {
    public:
        Scope() : saved_(left) { left = kPerDocument, refused = false; }
        ~Scope() { left = saved_; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    private:
        size_t saved_;
    };
    // Takes one element for a list that already holds `inList`; false (nothing taken) past a bound.
    static bool tryTake(size_t inList);
    // The same, with DecodingError naming the list past a bound.
    static void take(size_t inList, const CodingPath& path);
    static thread_local size_t left;  // of the document; SIZE_MAX outside a Scope
    static thread_local bool refused;  // take() has thrown since the innermost Scope began
};

// A shared list reads each element straight into its own shared storage.
template <class T>
struct Coder<CowList<T>> {
    template <class J>
    static void read(CowList<T>& out, J& json, const CodingPath& path) {
        auto* items = json.array();
        if (!items) throwTypeMismatch(path, "an array", json);
        out = CowList<T>::presentEmpty();
        if (items->empty()) return;
        if (items->size() > ListBudget::kPerList) ListBudget::take(items->size() - 1, path);
        out.reserve(items->size());
        for (size_t i = 0; i < items->size(); ++i) {
            ListBudget::take(i, path);
            CodingPath at{&path, {}, i};
            auto& item = (*items)[i];
            if (item.isNull()) throwTypeMismatch(at, "a value", item);
            Coder<T>::read(out.emplace_back(), item, at);
            if constexpr (kTakes<J>) item = JsonNode();
        }
    }
    static void readFrom(CowList<T>& out, Cursor& cursor) {
        out = CowList<T>::presentEmpty();
        cursor.beginArray();
        while (cursor.nextItem()) {
            if (cursor.peek() == 'n') giveUp();
            if (!ListBudget::tryTake(out.size())) giveUp();  // the tree's reading names the list
            Coder<T>::readFrom(out.emplace_back(), cursor);
        }
    }
    static JsonNode encode(const CowList<T>& value) {
        JsonNode::Array items;
        items.reserve(value.size());
        for (const T& item : value) items.push_back(Coder<T>::encode(item));
        return JsonNode(std::move(items));
    }
    static void write(JsonWriter& writer, const CowList<T>& value) {
        writer.startArray();
        for (const T& item : value) Coder<T>::write(writer, item);
        writer.endArray();
    }
    static bool equal(const CowList<T>& a, const CowList<T>& b) {
        return a.sameStorage(b) || equalElements(a, b, &Coder<T>::equal);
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
    template <class J>
    static void read(Map& out, J& json, const CodingPath& path) {
        auto* object = json.object();
        if (!object) throwTypeMismatch(path, "an object", json);
        auto one = [&](auto& member) {
            CodingPath at{&path, member.key};
            if (member.value.isNull()) throwTypeMismatch(at, "a value", member.value);
            T value{};
            Coder<T>::read(value, member.value, at);
            if constexpr (kTakes<J>)
                out.emplace(std::move(member.key), std::move(value));
            else
                out.emplace(member.key, std::move(value));
        };
        if constexpr (kTakes<J>) {
            std::vector<JsonMember> members = object->release();
            for (JsonMember& member : members) one(member);
        } else {
            for (const JsonMember& member : *object) one(member);
        }
    }
    static void readFrom(Map& out, Cursor& cursor) {
        cursor.beginObject();
        std::string key;
        while (cursor.nextKey(key)) {
            if (cursor.peek() == 'n') giveUp();
            T value{};
            Coder<T>::readFrom(value, cursor);
            out.insert_or_assign(std::move(key), std::move(value));  // a repeated key: the later value
        }
    }
    static JsonNode encode(const Map& value) {
        std::vector<JsonMember> members;
        members.reserve(value.size());
        for (const auto& [key, item] : value) members.push_back({key, Coder<T>::encode(item)});
        return JsonNode(JsonObject(std::move(members)));
    }
    static void write(JsonWriter& writer, const Map& value) {
        writer.startObject();
        for (const auto& [key, item] : value) {
            writer.key(key);
            Coder<T>::write(writer, item);
        }
        writer.endObject();
    }
    static bool equal(const Map& a, const Map& b) { return dictionaryEqual(a, b, &Coder<T>::equal); }
};

template <class T>
bool optionalEqual(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || Coder<T>::equal(*a, *b);
}
inline bool optionalEqual(const OptionalNumber& a, const OptionalNumber& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || Coder<double>::equal(*a, *b);
}
template <class T>
bool optionalEqual(const SharedOptional<T>& a, const SharedOptional<T>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || a.sharesStorageWith(b) || Coder<T>::equal(*a, *b);
}
template <class T>
bool optionalEqual(const CowList<T>& a, const CowList<T>& b) {
    if (a.isPresent() != b.isPresent()) return false;
    return Coder<CowList<T>>::equal(a, b);
}

// What a field's member holds when present, how it becomes present and how it becomes absent: an
// optional value, or a shared list, which carries its own presence.
template <class M>
struct SlotTraits;
template <class T>
struct SlotTraits<std::optional<T>> {
    using Value = T;
    static T& emplace(std::optional<T>& slot) {
        slot = T();  // (not emplace: clang finds no default emplace for JSONValue)
        return *slot;
    }
    static void clear(std::optional<T>& slot) { slot = std::nullopt; }
};
template <>
struct SlotTraits<OptionalNumber> {
    using Value = double;
    static double& emplace(OptionalNumber& slot) { return slot.emplace(); }
    static void clear(OptionalNumber& slot) { slot.reset(); }
};
template <class T>
struct SlotTraits<SharedOptional<T>> {
    using Value = T;
    static T& emplace(SharedOptional<T>& slot) { return slot.emplace(); }
    static void clear(SharedOptional<T>& slot) { slot.reset(); }
};
template <class T>
struct SlotTraits<CowList<T>> {
    using Value = CowList<T>;
    static CowList<T>& emplace(CowList<T>& slot) {
        slot = CowList<T>::presentEmpty();
        return slot;
    }
    static void clear(CowList<T>& slot) { slot = CowList<T>(); }
};
template <class M>
using SlotValue = typename SlotTraits<std::remove_cvref_t<M>>::Value;

// One field of a record: its JSON key and its member.
template <class R, class M>
struct Field {
    std::string_view key;
    M R::*member;
    bool omitEmpty = false;  // a present but empty collection is left out when written
};

template <class R, class T>
constexpr Field<R, std::optional<T>> field(std::string_view key, std::optional<T> R::*member) {
    return {key, member};
}
template <class R>
constexpr Field<R, OptionalNumber> field(std::string_view key, OptionalNumber R::*member) {
    return {key, member};
}
template <class R, class T>
constexpr Field<R, SharedOptional<T>> field(std::string_view key, SharedOptional<T> R::*member) {
    return {key, member};
}
template <class R, class T>
constexpr Field<R, CowList<T>> field(std::string_view key, CowList<T> R::*member) {
    return {key, member};
}

// One field kept in a group of fields that the record holds in one shared block, absent as a whole
// while none of them is present: its JSON key stays a key of the record itself.
template <class R, class G, class M>
struct GroupField {
    std::string_view key;
    SharedOptional<G> R::*group;
    M G::*member;
    bool omitEmpty = false;
};

template <class R, class G>
constexpr GroupField<R, G, OptionalNumber> groupField(std::string_view key, SharedOptional<G> R::*group,
                                                      OptionalNumber G::*member) {
    return {key, group, member};
}
template <class R, class G, class T>
constexpr GroupField<R, G, SharedOptional<T>> groupField(std::string_view key, SharedOptional<G> R::*group,
                                                         SharedOptional<T> G::*member) {
    return {key, group, member};
}

// A field's member to read (a group's absent one while the group is absent), to write (the group
// made present and unshared first), and to clear (an absent group left absent).
template <class R, class M>
const M& slotToRead(const R& record, const Field<R, M>& f) {
    return record.*(f.member);
}
template <class R, class M>
M& slotToWrite(R& record, const Field<R, M>& f) {
    return record.*(f.member);
}
template <class R, class M>
void clearSlot(R& record, const Field<R, M>& f) {
    SlotTraits<M>::clear(record.*(f.member));
}
template <class R, class G, class M>
const M& slotToRead(const R& record, const GroupField<R, G, M>& f) {
    static const G absent{};
    const SharedOptional<G>& group = record.*(f.group);
    return (group ? *group : absent).*(f.member);
}
template <class R, class G, class M>
M& slotToWrite(R& record, const GroupField<R, G, M>& f) {
    SharedOptional<G>& group = record.*(f.group);
    if (!group) group.emplace();
    return (*group).*(f.member);
}
template <class R, class G, class M>
void clearSlot(R& record, const GroupField<R, G, M>& f) {
    SharedOptional<G>& group = record.*(f.group);
    if (group && slotToRead(record, f)) SlotTraits<M>::clear((*group).*(f.member));
}

template <class R, class T>
constexpr Field<R, std::optional<T>> fieldOmittedWhenEmpty(std::string_view key, std::optional<T> R::*member) {
    return {key, member, true};
}
template <class R, class T>
constexpr Field<R, SharedOptional<T>> fieldOmittedWhenEmpty(std::string_view key, SharedOptional<T> R::*member) {
    return {key, member, true};
}

// Where a record keeps its unknown keys (a member, or a pointer to the record's own), or nullptr
// for a record that keeps none.
template <class Extra>
inline constexpr bool kHasExtra = !std::is_null_pointer_v<Extra>;

// Byte order, as std::string_view compares; inline, since keys mostly differ in their first bytes.
inline bool keyBefore(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
}

// Position of `key` among sorted known keys, or keys.size().
template <class Keys>
size_t knownKeyIndex(const Keys& keys, std::string_view key) {
    auto known = std::lower_bound(keys.begin(), keys.end(), key,
                                  [](const auto& entry, std::string_view k) { return keyBefore(entry.first, k); });
    if (known == keys.end() || known->first != key) return keys.size();
    return static_cast<size_t>(known - keys.begin());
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

// Reads every listed field into `record`, a record just constructed (absent or null leaves the field
// absent, so a record's own initial values never leak into a decoded one), in the order of the list;
// then, when `extra` is given, every other key is kept as a JSONValue. One pass over the object's
// members finds the values, so the cost follows the members present rather than the length of the
// list. `json` is a `const JsonNode` or, to take its contents, a `JsonNode`.
template <class R, class J, class Fields, class Keys, class Extra>
    requires std::same_as<std::remove_const_t<J>, JsonNode>
void decodeFields(R& record, J& json, const CodingPath& path, const Fields& fields, const Keys& knownKeys,
                  Extra extra) {
    auto* object = json.object();
    if (!object) throwTypeMismatch(path, "an object", json);
    std::array<J*, std::tuple_size_v<Fields>> values{};
    std::vector<JsonMember> taken;  // the members, when the tree is ours to take apart
    if constexpr (kTakes<J>) taken = object->release();
    auto sort = [&](auto& member) {
        const size_t known = knownKeyIndex(knownKeys, member.key);
        if (known < knownKeys.size()) {
            values[knownKeys[known].second] = &member.value;
        } else if constexpr (kHasExtra<Extra>) {
            if constexpr (kTakes<J>)
                (record.*extra).insert_or_assign(std::move(member.key), JSONValue::fromJson(std::move(member.value)));
            else
                (record.*extra).insert_or_assign(member.key, JSONValue::fromJson(member.value));
        }
    };
    if constexpr (kTakes<J>) {
        for (JsonMember& member : taken) sort(member);
    } else {
        for (const JsonMember& member : *object) sort(member);
    }
    [&]<size_t... I>(std::index_sequence<I...>) {
        auto one = [&](const auto& fieldOf, J* value) {
            using Traits = SlotTraits<std::remove_cvref_t<decltype(slotToRead(record, fieldOf))>>;
            if (value && !value->isNull()) {
                Coder<typename Traits::Value>::read(Traits::emplace(slotToWrite(record, fieldOf)), *value,
                                                    CodingPath{&path, fieldOf.key});
                if constexpr (kTakes<J>) *value = JsonNode();
            } else {
                clearSlot(record, fieldOf);
            }
        };
        (one(std::get<I>(fields), values[I]), ...);
    }(std::make_index_sequence<std::tuple_size_v<Fields>>{});
}

// The same from a cursor, members in the order of the text; a repeated key takes the later value, as
// in a tree. Unknown keys of a record without `extra` are still read (and so checked).
template <class R, class Fields, class Keys, class Extra>
void decodeFields(R& record, Cursor& cursor, const CodingPath&, const Fields& fields, const Keys& knownKeys,
                  Extra extra) {
    std::apply([&](const auto&... f) { (clearSlot(record, f), ...); }, fields);
    cursor.beginObject();
    std::string key;
    while (cursor.nextKey(key)) {
        const size_t known = knownKeyIndex(knownKeys, key);
        if (known == knownKeys.size()) {
            if constexpr (kHasExtra<Extra>)
                (record.*extra).insert_or_assign(std::move(key), JSONValue::fromJson(cursor.value()));
            else
                (void)cursor.value();
            continue;
        }
        [&]<size_t... I>(std::index_sequence<I...>) {
            auto one = [&](const auto& fieldOf, size_t index) {
                if (index != knownKeys[known].second) return false;
                using Traits = SlotTraits<std::remove_cvref_t<decltype(slotToRead(record, fieldOf))>>;
                if (cursor.peek() == 'n') {
                    cursor.null();
                    clearSlot(record, fieldOf);
                } else {
                    Coder<typename Traits::Value>::readFrom(Traits::emplace(slotToWrite(record, fieldOf)), cursor);
                }
                return true;
            };
            (one(std::get<I>(fields), I) || ...);
        }(std::make_index_sequence<std::tuple_size_v<Fields>>{});
    }
}

// Unknown entries first, then the present fields; a field wins over an unknown entry of its key.
template <class R, class Fields, class Extra>
JsonNode encodeFields(const R& record, const Fields& fields, Extra extra) {
    std::vector<JsonMember> members;
    if constexpr (kHasExtra<Extra>)
        for (const auto& [key, value] : *extra) members.push_back({key, value.toJson()});
    std::apply(
        [&](const auto&... f) {
            auto one = [&](const auto& fieldOf) {
                const auto& value = slotToRead(record, fieldOf);
                if (!value) return;
                if constexpr (requires { value->empty(); })
                    if (fieldOf.omitEmpty && value->empty()) return;
                members.push_back({std::string(fieldOf.key), Coder<SlotValue<decltype(value)>>::encode(*value)});
            };
            (one(f), ...);
        },
        fields);
    return JsonNode(JsonObject(std::move(members)));  // a repeated key keeps the later value
}

// The text of encodeFields through a writer, member for member the same: an unknown entry whose key
// a present field has is written at the entry's place with the field's value, as the tree's repeated
// key rule gives.
template <class R, class Fields, class Keys, class Extra>
void encodeFieldsTo(JsonWriter& writer, const R& record, const Fields& fields, const Keys& knownKeys,
                    Extra extra) {
    constexpr size_t kCount = std::tuple_size_v<Fields>;
    std::array<bool, kCount> written{};
    auto present = [&](const auto& fieldOf) {
        const auto& value = slotToRead(record, fieldOf);
        if (!value) return false;
        if constexpr (requires { value->empty(); })
            if (fieldOf.omitEmpty && value->empty()) return false;
        return true;
    };
    auto writeField = [&](const auto& fieldOf) {
        const auto& value = slotToRead(record, fieldOf);
        Coder<SlotValue<decltype(value)>>::write(writer, *value);
    };
    writer.startObject();
    if constexpr (kHasExtra<Extra>) {
        for (const auto& [key, value] : *extra) {
            writer.key(key);
            const size_t known = knownKeyIndex(knownKeys, key);
            const bool taken = known < knownKeys.size() &&
                               [&]<size_t... I>(std::index_sequence<I...>) {
                                   auto one = [&](const auto& fieldOf, size_t index) {
                                       if (index != knownKeys[known].second || !present(fieldOf)) return false;
                                       writeField(fieldOf);
                                       written[index] = true;
                                       return true;
                                   };
                                   return (one(std::get<I>(fields), I) || ...);
                               }(std::make_index_sequence<kCount>{});
            if (!taken) writeJSONValue(writer, value);
        }
    }
    [&]<size_t... I>(std::index_sequence<I...>) {
        auto one = [&](const auto& fieldOf, size_t index) {
            if (written[index] || !present(fieldOf)) return;
            writer.key(fieldOf.key);
            writeField(fieldOf);
        };
        (one(std::get<I>(fields), I), ...);
    }(std::make_index_sequence<kCount>{});
    writer.endObject();
}

template <class R, class Fields>
bool equalFields(const R& a, const R& b, const Fields& fields) {
    return std::apply(
        [&](const auto&... f) { return (optionalEqual(slotToRead(a, f), slotToRead(b, f)) && ...); }, fields);
}

}  // namespace RecordCoding
}  // namespace kestrilo

// The three ways in of a record, reading through `reader(record, json, path)`.
#define KESTRILO_RECORD_DECODING(Record, reader)                                                       \
    Record Record::decode(const ::kestrilo::JsonNode& json, const ::kestrilo::CodingPath& path) {     \
        Record record;                                                                                 \
        reader(record, json, path);                                                                    \
        return record;                                                                                 \
    }                                                                                                  \
    void Record::decodeInto(Record& out, const ::kestrilo::JsonNode& json, const ::kestrilo::CodingPath& path) { \
        reader(out, json, path);                                                                       \
    }                                                                                                  \
    void Record::decodeTaking(Record& out, ::kestrilo::JsonNode& json, const ::kestrilo::CodingPath& path) { \
        reader(out, json, path);                                                                       \
    }                                                                                                  \
    void Record::decodeFrom(Record& out, ::kestrilo::JsonCursor& cursor) {                     \
        reader(out, cursor, ::kestrilo::CodingPath{});                                                 \
    }

// Defines a record's decode, encode and operator== from one constexpr field list.
#define KESTRILO_RECORD_CODING(Record, fields)                                                         \
    KESTRILO_RECORD_DECODING(Record, ([](Record& record, auto& json, const ::kestrilo::CodingPath& path) { \
        static const auto keys = ::kestrilo::RecordCoding::sortedKeys(fields);                         \
        ::kestrilo::RecordCoding::decodeFields(record, json, path, fields, keys, nullptr);             \
    }))                                                                                                \
    ::kestrilo::JsonNode Record::encode() const {                                                     \
        return ::kestrilo::RecordCoding::encodeFields(*this, fields, nullptr);                          \
    }                                                                                                  \
    void Record::encodeTo(::kestrilo::JsonWriter& writer) const {                                      \
        static const auto keys = ::kestrilo::RecordCoding::sortedKeys(fields);                         \
        ::kestrilo::RecordCoding::encodeFieldsTo(writer, *this, fields, keys, nullptr);                 \
    }                                                                                                  \
    bool operator==(const Record& a, const Record& b) { return ::kestrilo::RecordCoding::equalFields(a, b, fields); }

// The same for a record that keeps its unknown keys in `extraMember`, written before its fields.
#define KESTRILO_RECORD_CODING_WITH_EXTRA(Record, fields, extraMember)                                 \
    KESTRILO_RECORD_DECODING(Record, ([](Record& record, auto& json, const ::kestrilo::CodingPath& path) { \
        static const auto keys = ::kestrilo::RecordCoding::sortedKeys(fields);                         \
        ::kestrilo::RecordCoding::decodeFields(record, json, path, fields, keys, &Record::extraMember); \
    }))                                                                                                \
    ::kestrilo::JsonNode Record::encode() const {                                                     \
        return ::kestrilo::RecordCoding::encodeFields(*this, fields, &extraMember);                     \
    }                                                                                                  \
    void Record::encodeTo(::kestrilo::JsonWriter& writer) const {                                      \
        static const auto keys = ::kestrilo::RecordCoding::sortedKeys(fields);                         \
        ::kestrilo::RecordCoding::encodeFieldsTo(writer, *this, fields, keys, &extraMember);            \
    }                                                                                                  \
    bool operator==(const Record& a, const Record& b) {                                                \
        return ::kestrilo::RecordCoding::equalFields(a, b, fields) &&                                  \
               ::kestrilo::objectEquals(a.extraMember, b.extraMember);                                 \
    }
