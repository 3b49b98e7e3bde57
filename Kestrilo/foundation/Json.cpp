/*
 * Keeps an object's members in document order beside a list of their positions sorted by key, so
 * lookups are binary searches while iteration follows the document. Lookup, replacement and
 * removal start from lowerBound, which is right only while index_ matches members_; code that
 * adds, moves or drops members must therefore update both. Node accessors read the payload by
 * kind, and equality recurses between nodes and objects.
 */
#include "foundation/Json.h"

#include "foundation/NumberText.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace kestrilo {

namespace {

// Unsigned bytes, as char_traits<char> compares them; inline, since keys mostly differ early and a
// call to memcmp would cost more than the comparison.
bool keyLess(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        // Where char is signed, 0xC3 would otherwise compare as negative and sort before 'a'.
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
}

}  // namespace

JsonObject::JsonObject() = default;
JsonObject::~JsonObject() = default;
// Copies need no index work: index_ holds positions, not pointers, so it fits the copied members_
// too.
JsonObject::JsonObject(const JsonObject&) = default;
JsonObject::JsonObject(JsonObject&&) noexcept = default;
JsonObject& JsonObject::operator=(const JsonObject&) = default;
JsonObject& JsonObject::operator=(JsonObject&&) noexcept = default;

JsonObject::JsonObject(std::vector<JsonMember> members) : members_(std::move(members)) {
    rebuildIndex();
    // index_ is sorted stably, so each run of one key lists its members in document order.
    bool repeated = false;
    for (size_t i = 1; i < index_.size(); ++i) {
        if (members_[index_[i - 1]].key == members_[index_[i]].key) {
            repeated = true;
            break;
        }
    }
    if (!repeated) return;

    // For keys a, b, a with values 1, 2, 3 the index is 0, 2, 1. The run 0, 2 moves value 3 into
    // member 0 and drops member 2, leaving a: 3, b: 2.
    std::vector<bool> dropped(members_.size(), false);
    for (size_t start = 0; start < index_.size();) {
        size_t end = start + 1;
        while (end < index_.size() && members_[index_[end]].key == members_[index_[start]].key) ++end;
        if (end - start > 1) {
            members_[index_[start]].value = std::move(members_[index_[end - 1]].value);
            for (size_t k = start + 1; k < end; ++k) dropped[index_[k]] = true;
        }
        start = end;
    }
    size_t kept = 0;
    for (size_t i = 0; i < members_.size(); ++i) {
        if (dropped[i]) continue;
        // Skips moving a member onto itself, which could lose its key or value.
        if (kept != i) members_[kept] = std::move(members_[i]);
        ++kept;
    }
    members_.resize(kept);
    // Compaction shifted the members after the first gap, so the old positions no longer hold.
    rebuildIndex();
}

size_t JsonObject::size() const { return members_.size(); }
bool JsonObject::empty() const { return members_.empty(); }
std::vector<JsonMember>::const_iterator JsonObject::begin() const { return members_.begin(); }
std::vector<JsonMember>::const_iterator JsonObject::end() const { return members_.end(); }

void JsonObject::rebuildIndex() {
    assert(members_.size() < (uint64_t{1} << 32) && "JsonObject: too many members for the index");
    index_.resize(members_.size());
    // Starting from document order is what lets a stable sort keep repeated keys in that order, as
    // the constructor needs.
    for (size_t i = 0; i < index_.size(); ++i) index_[i] = static_cast<uint32_t>(i);
    const auto less = [this](uint32_t a, uint32_t b) { return keyLess(members_[a].key, members_[b].key); };
    // Records have a few dozen members: an insertion sort, stable and without the scratch buffer
    // std::stable_sort allocates, is quicker there.
    if (index_.size() > 32) {
        std::stable_sort(index_.begin(), index_.end(), less);
        return;
    }
    for (size_t i = 1; i < index_.size(); ++i) {
        const uint32_t moving = index_[i];
        size_t j = i;
        // Strict less stops at an equal key, so equal keys never pass each other.
        for (; j > 0 && less(moving, index_[j - 1]); --j) index_[j] = index_[j - 1];
        index_[j] = moving;
    }
}

size_t JsonObject::lowerBound(std::string_view key) const {
    const auto it = std::lower_bound(index_.begin(), index_.end(), key, [this](uint32_t at, std::string_view k) {
        return keyLess(members_[at].key, k);
    });
    return static_cast<size_t>(it - index_.begin());
}

const JsonNode* JsonObject::find(std::string_view key) const {
    const size_t at = lowerBound(key);
    // lowerBound gives the first key not less than the one sought, which may be a different key or
    // the end.
    if (at == index_.size() || members_[index_[at]].key != key) return nullptr;
    return &members_[index_[at]].value;
}

JsonNode* JsonObject::find(std::string_view key) {
    return const_cast<JsonNode*>(static_cast<const JsonObject*>(this)->find(key));
}

// The returned reference points into members_, so a later append or erase can invalidate it.
JsonNode& JsonObject::set(std::string key, JsonNode value) {
    const size_t at = lowerBound(key);
    if (at < index_.size() && members_[index_[at]].key == key) {
        JsonNode& slot = members_[index_[at]].value;
        slot = std::move(value);
        return slot;
    }
    assert(members_.size() + 1 < (uint64_t{1} << 32) && "JsonObject: too many members for the index");
    members_.push_back(JsonMember{std::move(key), std::move(value)});
    // The new member is last in members_, but its position goes in at key order: adding c to b, d
    // turns index 0, 1 into 0, 2, 1.
    index_.insert(index_.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint32_t>(members_.size() - 1));
    return members_.back().value;
}

bool JsonObject::erase(std::string_view key) {
    const size_t at = lowerBound(key);
    if (at == index_.size() || members_[index_[at]].key != key) return false;
    // Read before the index entry is erased, since the renumbering below still needs it.
    const uint32_t position = index_[at];
    members_.erase(members_.begin() + position);
    index_.erase(index_.begin() + static_cast<std::ptrdiff_t>(at));
    // Members behind the erased one moved down by one: erasing position 0 from index 2, 0, 1
    // leaves 2, 1, which becomes 1, 0.
    for (uint32_t& i : index_) {
        if (i > position) --i;
    }
    return true;
}

std::vector<JsonMember> JsonObject::release() {
    // Cleared along with members_, so a later find sees an empty index instead of stale positions.
    index_.clear();
    return std::exchange(members_, {});
}

bool operator==(const JsonObject& a, const JsonObject& b) {
    if (a.members_.size() != b.members_.size()) return false;
    // Both indexes list unique keys in the same order, so equal dictionaries pair up position by position.
    for (size_t i = 0; i < a.index_.size(); ++i) {
        // {a, b} has index 0, 1 and {b, a} has 1, 0; both walks visit a first, then b.
        const JsonMember& x = a.members_[a.index_[i]];
        const JsonMember& y = b.members_[b.index_[i]];
        if (x.key != y.key || !(x.value == y.value)) return false;
    }
    return true;
}

std::optional<bool> JsonNode::boolean() const {
    if (const bool* b = std::get_if<bool>(&value_)) return *b;
    return std::nullopt;
}

std::optional<double> JsonNode::number() const {
    if (const double* d = std::get_if<double>(&value_)) return *d;
    return std::nullopt;
}

const JsonNode* JsonNode::find(std::string_view key) const {
    const JsonObject* members = object();
    return members ? members->find(key) : nullptr;
}

bool operator==(const JsonNode& a, const JsonNode& b) {
    // With equal kinds, the accessors below return a payload on both sides, so each dereference is
    // valid.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case JsonNode::Kind::Null: return true;
        case JsonNode::Kind::Bool: return *a.boolean() == *b.boolean();
        case JsonNode::Kind::Number: return *a.number() == *b.number();
        case JsonNode::Kind::String: return *a.string() == *b.string();
        case JsonNode::Kind::Array: return *a.array() == *b.array();
        case JsonNode::Kind::Object: return *a.object() == *b.object();
    }
    return false;
}

JsonParseError::JsonParseError(Kind kind, uint64_t offset, const std::string& reason)
    : std::runtime_error("JSON: " + reason + " at offset " + NumberText::integer(offset)), kind_(kind), offset_(offset) {}

}  // namespace kestrilo
