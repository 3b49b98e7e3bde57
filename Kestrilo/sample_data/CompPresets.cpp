/*
 * Turns compensation presets into JSON text and back, derives a preset's key, and builds, orders
 * and formats preset summaries. Encoding and key building report a write failure as none, and
 * decoding does the same for text that does not parse or lacks a member of the right type, so
 * callers test an optional. A summary holds the saved time already parsed, and sorting compares
 * those times before falling back on normalised text.
 */
#include "sample_data/CompMath.h"

#include "foundation/Base64.h"
#include "foundation/Json.h"
#include "foundation/Unicode.h"

#include <algorithm>

namespace kestrilo {

namespace {

// A missing key and a value that is not a string both give null, so one test covers both. The
// pointer refers into the object and must not outlive it.
const std::string* stringMember(const JsonObject& object, std::string_view key) {
    const JsonNode* value = object.find(key);
    return value ? value->string() : nullptr;
}

// Accepts null, so the result of a lookup can be passed straight in. One element that is not a
// string rejects the whole array, while an empty array gives an empty vector, not none.
std::optional<std::vector<std::string>> stringArray(const JsonNode* value) {
    const JsonNode::Array* items = value ? value->array() : nullptr;
    if (!items) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(items->size());
    for (const JsonNode& item : *items) {
        const std::string* text = item.string();
        if (!text) return std::nullopt;
        out.push_back(*text);
    }
    return out;
}

// Rows may differ in length: [[1, 0], [2]] is accepted as it stands. Only the types are checked
// here, not whether the matrix is square.
std::optional<CompMath::Matrix> numberRows(const JsonNode* value) {
    const JsonNode::Array* rows = value ? value->array() : nullptr;
    if (!rows) return std::nullopt;
    CompMath::Matrix out;
    out.reserve(rows->size());
    for (const JsonNode& row : *rows) {
        const JsonNode::Array* items = row.array();
        if (!items) return std::nullopt;
        std::vector<double> numbers;
        numbers.reserve(items->size());
        for (const JsonNode& item : *items) {
            const std::optional<double> number = item.number();
            if (!number) return std::nullopt;
            numbers.push_back(*number);
        }
        out.push_back(std::move(numbers));
    }
    return out;
}

// The order of preset names: canonically equivalent texts are equal, others compare by the
// code points of their composed forms (UTF-8 byte order is code point order).
int standardCompare(std::string_view a, std::string_view b) {
    const int order = Unicode::toNFC(a).compare(Unicode::toNFC(b));
    // compare may return any positive or negative number; this reduces it to 1, 0 or -1.
    return (order > 0) - (order < 0);
}

JsonNode stringsJson(const std::vector<std::string>& texts) {
    JsonNode::Array items;
    items.reserve(texts.size());
    for (const std::string& text : texts) items.emplace_back(text);
    return JsonNode(std::move(items));
}

}  // namespace

CompMath::CompPreset::CompPreset(std::string savedAt, std::string cyt, std::string cytsn,
                                 std::map<std::string, std::string> pnvs, std::vector<std::string> names,
                                 Matrix mat)
    : savedAt(std::move(savedAt)), cyt(std::move(cyt)), cytsn(std::move(cytsn)), pnvs(std::move(pnvs)),
      spillover{std::move(names), std::move(mat)} {}

std::optional<std::string> CompMath::CompPreset::encoded() const {
    JsonObject pnvObject;
    for (const auto& [key, value] : pnvs) pnvObject.set(key, JsonNode(value));
    JsonNode::Array rows;
    rows.reserve(spillover.mat.size());
    for (const auto& row : spillover.mat) {
        JsonNode::Array numbers(row.begin(), row.end());
        rows.emplace_back(std::move(numbers));
    }
    JsonObject spill;
    spill.set("names", stringsJson(spillover.names));
    spill.set("mat", JsonNode(std::move(rows)));

    JsonObject object;
    object.set("savedAt", JsonNode(savedAt));
    object.set("cyt", JsonNode(cyt));
    object.set("cytsn", JsonNode(cytsn));
    object.set("pnvs", JsonNode(std::move(pnvObject)));
    object.set("spillover", JsonNode(std::move(spill)));
    try {
        return Json::write(JsonNode(std::move(object)));
    } catch (const JsonWriteError&) {
        return std::nullopt;
    }
}

std::optional<CompMath::CompPreset> CompMath::CompPreset::decode(std::span<const uint8_t> bytes) {
    JsonNode root;
    try {
        root = Json::parse(ByteView(bytes));
    } catch (const JsonParseError&) {
        return std::nullopt;
    }
    const JsonObject* object = root.object();
    if (!object) return std::nullopt;
    const std::string* savedAt = stringMember(*object, "savedAt");
    const std::string* cyt = stringMember(*object, "cyt");
    const std::string* cytsn = stringMember(*object, "cytsn");
    const JsonNode* pnvValue = object->find("pnvs");
    const JsonNode* spillValue = object->find("spillover");
    // All five members are required, but an empty string still counts as present because the tests
    // are on pointers. Unknown members are ignored.
    if (!savedAt || !cyt || !cytsn || !pnvValue || !spillValue) return std::nullopt;

    const JsonObject* pnvObject = pnvValue->object();
    if (!pnvObject) return std::nullopt;
    std::map<std::string, std::string> pnvs;
    for (const JsonMember& member : *pnvObject) {
        const std::string* text = member.value.string();
        if (!text) return std::nullopt;
        pnvs.emplace(member.key, *text);
    }
    auto names = stringArray(spillValue->find("names"));
    auto mat = numberRows(spillValue->find("mat"));
    // The number of names is not compared with the number of rows, so two names with three rows
    // still decode; a caller that relies on the shape has to check it.
    if (!names || !mat) return std::nullopt;
    return CompPreset(*savedAt, *cyt, *cytsn, std::move(pnvs), std::move(*names), std::move(*mat));
}

// The key is the prefix followed by the Base64 of a small JSON object. The order of pnvArr is part
// of it: A, B and B, A give different keys.
std::optional<std::string> CompMath::compPresetKey(const std::string& cyt, const std::string& cytsn,
                                                   const std::vector<std::string>& pnvArr) {
    JsonObject object;
    object.set("cyt", JsonNode(cyt));
    object.set("cytsn", JsonNode(cytsn));
    object.set("pnvArr", stringsJson(pnvArr));
    JsonWriteOptions options;
    // Fixes the member order in the text, so the key does not depend on the order of the set calls
    // above.
    options.sortedKeys = true;
    try {
        const std::string text = Json::write(JsonNode(std::move(object)), options);
        return std::string(kCompPresetKeyPrefix) + Base64::encode(std::string_view(text));
    } catch (const JsonWriteError&) {
        return std::nullopt;  // text that is not UTF-8
    }
}

CompMath::CompPresetSummary CompMath::compPresetSummary(const std::string& key, const CompPreset& preset) {
    return CompPresetSummary{key, preset.cyt, preset.cytsn, Dates::parseIso8601(preset.savedAt),
                             preset.spillover.names};
}

bool CompMath::compPresetSummaryPrecedes(const CompPresetSummary& a, const CompPresetSummary& b) {
    // Newest first. Equal times fall through to the text fields, and so do two missing times; when
    // just one is missing, the next line puts the dated preset ahead.
    if (a.savedAt && b.savedAt && *a.savedAt != *b.savedAt) return *a.savedAt > *b.savedAt;
    if (a.savedAt.has_value() != b.savedAt.has_value()) return a.savedAt.has_value();
    for (auto field : {&CompPresetSummary::cyt, &CompPresetSummary::cytsn, &CompPresetSummary::key}) {
        const int order = standardCompare(a.*field, b.*field);
        if (order != 0) return order < 0;
    }
    // Equal summaries must give false both ways, since the sort needs a strict ordering.
    return false;
}

std::vector<CompMath::CompPresetSummary> CompMath::sortedCompPresetSummaries(std::vector<CompPresetSummary> summaries) {
    // Stable, so summaries that compare equal on every field keep their incoming order.
    std::stable_sort(summaries.begin(), summaries.end(), compPresetSummaryPrecedes);
    return summaries;
}

std::string CompMath::compPresetSavedAtText(const std::optional<Date>& date) {
    if (!date) return "-";
    return Dates::format(*date, "y/M/d H:mm:ss", "ja_JP");
}

std::string CompMath::compPresetParamsText(const std::vector<std::string>& names) {
    if (names.empty()) return "-";
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // The separator goes before each name but the first, so A and B give "A, B" with nothing
        // trailing.
        if (i) text += ", ";
        text += names[i];
    }
    return text;
}

std::string CompMath::compPresetFieldText(std::string_view text) {
    // Only the ends are trimmed, and text made up of whitespace alone shows as "-", just like
    // empty text.
    const std::string_view trimmed = Unicode::trimWhitespacesAndNewlines(text);
    return trimmed.empty() ? "-" : std::string(trimmed);
}

}  // namespace kestrilo
