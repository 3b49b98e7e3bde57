/*
 * Turns the dictionaries that describe an outline into doubles, strings, points and command lists
 * that a test can compare. Lookups by key go through member, which answers an absent key with a
 * shared placeholder, so the scalar readers give a recognisable default and the list readers an
 * empty list. expectNear compares points coordinate by coordinate, and parseXml turns literals
 * into documents.
 */
#pragma once
// Readers of the outline dictionaries for the geometry tests.
#include "foundation/XmlDocument.h"
#include "pptx_import/PptxGeometry.h"
#include "workspace_model/JSONValue.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace pptx_geometry_fixture {

using kestrilo::GeoPoint;
using kestrilo::JSONValue;
using Dict = JSONValue::Object;

// The placeholder is static because a reference to it is returned and must outlive the call.
inline const JSONValue& member(const Dict& d, const char* key) {
    static const JSONValue missing;
    const auto found = d.find(key);
    return found == d.end() ? missing : found->second;
}

// The odd default is unlikely to equal an expected coordinate, so a missing or non-numeric entry
// shows up as a failed comparison.
inline double num(const Dict& d, const char* key) { return member(d, key).asDouble().value_or(-12345.678); }

inline std::string text(const Dict& d, const char* key) {
    const std::string* s = member(d, key).asString();
    return s ? *s : std::string("<missing>");
}

inline bool flag(const Dict& d, const char* key) { return member(d, key).asBool().value_or(false); }

// Entries that are not two-element arrays are skipped, so a malformed vertex shows up as a wrong
// count.
inline std::vector<GeoPoint> points(const Dict& d) {
    std::vector<GeoPoint> out;
    if (const JSONValue::Array* list = member(d, "points").asArray())
        for (const JSONValue& p : *list) {
            const JSONValue::Array* xy = p.asArray();
            if (xy && xy->size() == 2) out.push_back({*(*xy)[0].asDouble(), *(*xy)[1].asDouble()});
        }
    return out;
}

inline std::vector<Dict> commands(const Dict& d) {
    std::vector<Dict> out;
    if (const JSONValue::Array* list = member(d, "commands").asArray())
        for (const JSONValue& c : *list)
            if (const Dict* o = c.asObject()) out.push_back(*o);
    return out;
}

inline size_t commandCount(const Dict& d) {
    const JSONValue::Array* list = member(d, "commands").asArray();
    return list ? list->size() : 0;
}

// "MCCCC" for a move and four curves.
inline std::string commandLetters(const Dict& d) {
    std::string letters;
    for (const Dict& c : commands(d)) letters += text(c, "cmd");
    return letters;
}

inline GeoPoint endOf(const Dict& command) { return {num(command, "x"), num(command, "y")}; }

inline void expectNear(GeoPoint actual, GeoPoint expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// Throwing ends the calling test at once, before it can use a document that does not exist.
inline kestrilo::XmlDocument parseXml(std::string_view xml) {
    std::optional<kestrilo::XmlDocument> doc = kestrilo::XmlDocument::parse(kestrilo::ByteView::of(xml));
    if (!doc) throw std::runtime_error("test XML does not parse");
    return std::move(*doc);
}

}  // namespace pptx_geometry_fixture
