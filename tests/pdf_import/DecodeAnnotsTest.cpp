// Imported annotation dictionaries into Annotation values: drops, the log line, unknown keys and the
// direct builder of large pages.
#include "pdf_import/SorPDFDecodeAnnots.h"

#include "foundation/Json.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <utility>
#include <vector>

using namespace kestrilo;

namespace {

// Builds a complete rect dictionary that decodes as it stands, so a test has to spell out just the
// key it is about. `w` is deliberately an integer value among doubles, which makes every use of
// this helper cover both kinds of number.
JSONValue rect(double x, JSONValue::Object extra = {}) {
    JSONValue::Object o = {{"type", "rect"}, {"x", x}, {"y", 2.0}, {"w", 30}, {"h", 40.0}, {"color", "#FF0000"},
                           {"fillColor", "transparent"}, {"size", 1.5}};
    // Assigned after the defaults, so an extra key replaces the default of the same name:
    // `{{"size", "2"}}` turns the numeric size into text, while a key not listed above is simply
    // added.
    for (auto& [k, v] : extra) o[k] = v;
    return JSONValue(std::move(o));
}

}  // namespace

TEST(DecodeAnnots, DropsWhatDoesNotDecodeAndSaysSo) {
    ::testing::internal::CaptureStdout();
    // An empty input gives an empty result and prints nothing; the log line belongs to calls that
    // dropped something.
    EXPECT_TRUE(SorPDFImport::decodeAnnots({}).empty());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    ::testing::internal::CaptureStdout();
    // The second dictionary carries its size as text, which does not decode as a number. It alone
    // is lost; one bad entry does not take its neighbours with it.
    const auto out = SorPDFImport::decodeAnnots({rect(1), rect(2, {{"size", "2"}}), rect(3), rect(4)});
    // The whole line is compared, counts included: raw=4 less decoded=3 gives the 1 at its start.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "SorPDFDecode: 1 件の注釈がデコード失敗により脱落 (raw=4 decoded=3)\n");
    ASSERT_EQ(out.size(), 3u);
    // The survivors keep their input order and close the gap, so index 1 now holds the rect that
    // was third.
    EXPECT_EQ(out[1].x, 3);

    ::testing::internal::CaptureStdout();
    // An infinite coordinate drops its annotation just as a value of the wrong type does.
    const auto finite = SorPDFImport::decodeAnnots({rect(std::numeric_limits<double>::infinity()), rect(5)});
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(finite.size(), 1u);
    EXPECT_EQ(finite[0].x, 5);

    // A key the decoder has no field for does not cause a drop: the annotation survives and the
    // key is found in `extra`.
    const auto unknown = SorPDFImport::decodeAnnots({rect(1, {{"_pdfSource", "page 3"}})});
    ASSERT_EQ(unknown.size(), 1u);
    ASSERT_TRUE(unknown[0].extra.count("_pdfSource"));
}

TEST(DecodeAnnots, LargePagesTakeTheDirectBuilder) {
    std::vector<JSONValue> many;
    // x equals the index here, which lets the checks below pick out a rect by its position.
    for (int k = 0; k < 2048; ++k) many.push_back(rect(k));
    JSONValue::Object stops = {{"pos", 0.0}, {"color", "#000000"}, {"opacity", 1.0}, {"mid", 0.5}};
    many.push_back(rect(9000, {{"fillGradient", JSONValue::Object{{"type", "linear"}, {"angle", 90.0},
                                                                   {"stops", JSONValue::Array{stops, stops}}}}}));
    // One point, spelled as a JSONValue: `Array{Array{…}}` is a copy of the inner array under clang.
    many.push_back(JSONValue(JSONValue::Object{{"type", "polygon"}, {"points", JSONValue::Array{JSONValue(JSONValue::Array{1.0, 2.0})}},
                                               {"closed", true}}));
    // The entry that is to be dropped goes last, so its loss shifts nothing: the rects stay at 0
    // to 2047, the gradient at 2048 and the polygon at 2049.
    many.push_back(rect(std::numeric_limits<double>::quiet_NaN()));
    ::testing::internal::CaptureStdout();
    const auto out = SorPDFImport::decodeAnnots(many);
    // 2048 rects, the gradient, the polygon and the NaN rect make 2051, of which the NaN one is
    // dropped.
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("raw=2051 decoded=2050"), std::string::npos);
    ASSERT_EQ(out.size(), 2050u);
    // The dictionary held the integer 30, so this also checks that an integer is taken where a
    // double is stored.
    EXPECT_EQ(out[7].w, 30.0);
    EXPECT_EQ(out[7].color, "#FF0000");
    EXPECT_TRUE(out[2048].fillGradient.has_value());
    EXPECT_EQ(out[2049].type, "polygon");
    // A missing `closed` reads as false here and fails the check, as a wrong value would.
    EXPECT_TRUE(out[2049].closed.value_or(false));
    // The direct builder and the JSON path agree on the keys the importer writes.
    const auto viaJson = SorPDFImport::decodeAnnots({rect(7)});
    // Index 7 was made by rect(7), the same call as the single dictionary, so the fields must
    // match exactly.
    EXPECT_EQ(out[7].x, viaJson[0].x);
    EXPECT_EQ(out[7].fillColor, viaJson[0].fillColor);
    EXPECT_EQ(out[7].size, viaJson[0].size);
}

namespace {

// Builds one path command in dictionary form. It takes at most six numbers, in the order of kKeys.
JSONValue command(const char* letter, std::initializer_list<double> numbers) {
    static constexpr const char* kKeys[] = {"x1", "y1", "x2", "y2", "x", "y"};
    JSONValue::Object o = {{"cmd", letter}};
    // Short lists fill the keys from the end, because the end point comes last: two numbers give
    // skip 4 and land in x and y, six give skip 0 and start at x1. More than six would wrap this
    // unsigned subtraction.
    const size_t skip = 6 - numbers.size();
    size_t k = skip;
    for (double v : numbers) o[kKeys[k++]] = v;
    return JSONValue(std::move(o));
}

// A small closed shape with one command of each letter used here. For x = 3 it moves to (3, 0),
// curves to (5, 2) and draws a line to (3, 2).
JSONValue marker(double x) {
    return JSONValue(JSONValue::Object{
        {"type", "bezier"},
        {"commands", JSONValue::Array{command("M", {x, 0}), command("C", {x + 1, 0, x + 2, 1, x + 2, 2}),
                                      command("L", {x, 2})}},
        {"closed", true}, {"color", "#1F77B4"}, {"fillColor", "#1F77B4"}, {"size", 1.0}, {"fillOpacity", 0.5}});
}

// The reference the importer's decoder is measured against: the dictionary goes through JSON and
// the general decoding. An exception from either step counts as a drop and becomes nullopt.
std::optional<Annotation> viaJson(const JSONValue& dict) {
    try {
        return Annotation::decode(dict.toJson());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// Every dictionary decodes to what the workspace file's decoding makes of it, field for field and
// byte for byte when written, whichever way the importer's decoder takes.
TEST(DecodeAnnots, ShapesDecodeAsTheWorkspaceDecodingDoes) {
    const double inf = std::numeric_limits<double>::infinity();
    const JSONValue pointPair = JSONValue(JSONValue::Array{1.0, 2.0});
    const JSONValue pointTriple = JSONValue(JSONValue::Array{1.0, 2.0, 3.0});
    // The table names no expected results, since viaJson supplies them. A case may therefore be
    // one that both ways accept or one that both refuse.
    const std::vector<std::pair<const char*, JSONValue>> cases = {
        {"marker", marker(3)},
        {"polygon", JSONValue(JSONValue::Object{{"type", "polygon"}, {"points", JSONValue::Array{pointPair, pointPair}},
                                                {"closed", false}, {"color", "#000000"}, {"lineDash", "dash"}})},
        {"point of three numbers", JSONValue(JSONValue::Object{{"type", "polygon"}, {"points", JSONValue::Array{pointTriple}}})},
        {"arrow", JSONValue(JSONValue::Object{{"type", "arrow"}, {"x", 1.0}, {"y", 2.0}, {"x2", 3.0}, {"y2", -0.0},
                                              {"arrowHead", "end"}, {"arrowStyle", "classic"}, {"arrowSize", "small"},
                                              {"strokeOpacity", 0.25}})},
        {"image", JSONValue(JSONValue::Object{{"type", "image"}, {"x", 0.0}, {"y", 0.0}, {"w", 4.0}, {"h", 5.0},
                                              {"imgPxW", 2.0}, {"imgPxH", 3.0}, {"dataUrl", "data:image/png;base64,AA=="}})},
        {"text", JSONValue(JSONValue::Object{{"type", "text"}, {"text", "Label"}, {"fontName", "Helvetica"}, {"bold", true}})},
        {"unknown key", rect(1, {{"_pdfSource", "page 3"}})},
        {"number as text", rect(1, {{"size", "2"}})},
        {"null", rect(1, {{"rotation", JSONValue()}})},
        {"infinite", rect(inf)},
        {"command of an unknown key",
         JSONValue(JSONValue::Object{{"type", "bezier"}, {"commands", JSONValue::Array{JSONValue(JSONValue::Object{
                                                                          {"cmd", "M"}, {"x", 1.0}, {"y", 2.0}, {"r", 1.0}})}}})},
        {"command of an infinite point",
         JSONValue(JSONValue::Object{{"type", "bezier"}, {"commands", JSONValue::Array{command("M", {inf, 0})}}})},
        {"command of a Boolean", JSONValue(JSONValue::Object{{"type", "bezier"}, {"commands", JSONValue::Array{true}}})},
        {"closed as a number", rect(1, {{"closed", 1.0}})},
    };
    for (const auto& [name, dict] : cases) {
        SCOPED_TRACE(name);
        const std::optional<Annotation> want = viaJson(dict);
        ::testing::internal::CaptureStdout();
        // Each dictionary is decoded in a call of its own, so the size of the result alone tells
        // whether this one was dropped.
        const std::vector<Annotation> got = SorPDFImport::decodeAnnots({dict});
        ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(got.size(), want ? 1u : 0u);
        if (!want) continue;
        EXPECT_TRUE(got[0] == *want);
        // Comparing the written text as well catches what equality of numbers cannot: -0.0 == 0.0
        // is true for doubles, and the arrow case has a y2 of -0.0.
        EXPECT_EQ(Json::write(got[0].encode()), Json::write(want->encode()));
    }
}

// A page of ten thousand markers of one colour holds each repeated text once: the type, the colours
// and the command letters are shared between the annotations, not copied into each.
TEST(DecodeAnnots, RepeatedTextsAreHeldOnce) {
    const std::vector<Annotation> out = SorPDFImport::decodeAnnots({marker(1), marker(2), rect(3), rect(4)});
    ASSERT_EQ(out.size(), 4u);
    EXPECT_TRUE(out[0].type.sharesStorageWith(out[1].type));
    EXPECT_TRUE(out[0].color.sharesStorageWith(out[1].color));
    // Sharing also works across fields: stroke and fill of a marker have the same colour text, so
    // one annotation holds it once.
    EXPECT_TRUE(out[0].color.sharesStorageWith(out[0].fillColor));
    EXPECT_TRUE(out[2].fillColor.sharesStorageWith(out[3].fillColor));
    // `commands` is optional and is dereferenced below, so the test must stop here if either is
    // absent.
    ASSERT_TRUE(out[0].commands && out[1].commands);
    EXPECT_TRUE((*out[0].commands)[0].cmd.sharesStorageWith((*out[1].commands)[0].cmd));
    EXPECT_TRUE((*out[0].commands)[1].cmd.sharesStorageWith((*out[1].commands)[1].cmd));
    // Shared letters must not mean shared numbers: the second marker keeps its own first control
    // point, 2 + 1 = 3.
    EXPECT_EQ((*out[1].commands)[1].x1, 3.0);
    // Writing through one copy leaves the others as they were.
    Annotation changed = out[0];
    *changed.color = "#FF0000";
    EXPECT_EQ(out[1].color, "#1F77B4");
    // This field shared its storage with the colour just overwritten, within the same annotation,
    // so it shows that the write detached first.
    EXPECT_EQ(changed.fillColor, "#1F77B4");
}

namespace {

// The same marker with its commands as one flat list, each letter followed by its numbers: two for
// M and L, six for C, in the key order that command() uses. Any change to marker()'s shape must be
// repeated here, or the two forms stop being equal.
JSONValue flatMarker(double x, JSONValue::Object extra = {}) {
    JSONValue::Object o = *marker(x).asObject();
    o["commands"] = JSONValue::Array{"M", x, 0.0, "C", x + 1, 0.0, x + 2, 1.0, x + 2, 2.0, "L", x, 2.0};
    for (auto& [k, v] : extra) o[k] = v;
    return JSONValue(std::move(o));
}

// Takes the dictionary by value and returns the changed copy. It must hold an object, as the
// pointer from asObject() is used unchecked.
JSONValue withCommands(JSONValue dict, JSONValue::Array commands) {
    (*dict.asObject())["commands"] = std::move(commands);
    return dict;
}

}  // namespace

// The importer's flat command lists decode to what their dictionary form gives, by the direct
// builder and by the JSON path alike; a list that does not read is dropped as a bad command is.
TEST(DecodeAnnots, FlatCommandListsDecodeAsTheirDictionaries) {
    const double inf = std::numeric_limits<double>::infinity();
    const JSONValue stop = JSONValue::Object{{"pos", 0.0}, {"color", "#000000"}};
    const JSONValue gradient = JSONValue::Object{{"type", "linear"}, {"stops", JSONValue::Array{stop, stop}}};
    const JSONValue::Object withGradient = {{"fillGradient", gradient}};
    const struct {
        const char* name;
        JSONValue flat;
        std::optional<JSONValue> same;  // absent: dropped
    } cases[] = {
        {"marker", flatMarker(3), marker(3)},
        {"with a gradient (the JSON path)", flatMarker(3, withGradient), [&] {
             // The gradient is added to the dictionary form too, so that the two inputs differ in
             // nothing but how their commands are spelled.
             JSONValue d = marker(3);
             (*d.asObject())["fillGradient"] = gradient;
             return d;
         }()},
        {"unknown letter", withCommands(marker(1), {"M", 0.0, 0.0, "Q", 1.0, 1.0}), std::nullopt},
        {"numbers missing", withCommands(marker(1), {"M", 0.0, 0.0, "C", 1.0, 1.0, 2.0}), std::nullopt},
        {"a number too many", withCommands(marker(1), {"M", 0.0, 0.0, 5.0}), std::nullopt},
        {"text for a number", withCommands(marker(1), {"L", "1", 0.0}), std::nullopt},
        {"infinite", withCommands(marker(1), {"M", 0.0, inf}), std::nullopt},
        {"infinite with a gradient", withCommands(flatMarker(1, withGradient), {"M", 0.0, inf}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        const std::vector<Annotation> got = SorPDFImport::decodeAnnots({c.flat});
        ::testing::internal::GetCapturedStdout();
        // One unreadable command costs the whole annotation, not just that command: the bad lists
        // begin with a readable M in several cases and still give nothing.
        ASSERT_EQ(got.size(), c.same ? 1u : 0u);
        if (!c.same) continue;
        const std::vector<Annotation> want = SorPDFImport::decodeAnnots({*c.same});
        ASSERT_EQ(want.size(), 1u);
        ASSERT_TRUE(got[0].commands);
        // Every case that survives is the M, C, L marker, so its 13 flat elements must group into
        // three commands.
        EXPECT_EQ(got[0].commands->size(), 3u);
        EXPECT_EQ(Json::write(got[0].encode()), Json::write(want[0].encode()));
    }
    // Past the pool's limit each text is its own copy, and every command keeps its own letter.
    std::vector<JSONValue> full;
    // 5000 different colours, "#100000" to "#104999", come before the marker, so its texts are met
    // only after all of these.
    for (int k = 0; k < 5000; ++k) full.push_back(rect(k, {{"color", "#" + std::to_string(100000 + k)}}));
    // M appears twice with L between and C after, so a letter carried over from a neighbouring
    // command would show in the written text.
    full.push_back(withCommands(marker(0), {"M", 0.0, 0.0, "L", 1.0, 0.0, "M", 2.0, 0.0, "C", 1.0, 1.0, 2.0, 2.0, 3.0, 3.0}));
    const std::vector<Annotation> late = SorPDFImport::decodeAnnots(std::move(full));
    ASSERT_EQ(late.size(), 5001u);
    const JSONValue same = withCommands(marker(0), {command("M", {0, 0}), command("L", {1, 0}), command("M", {2, 0}),
                                                    command("C", {1, 1, 2, 2, 3, 3})});
    // The expected text comes from the dictionary form decoded by itself, without the 5000 colours
    // ahead of it.
    EXPECT_EQ(Json::write(late.back().encode()), Json::write(SorPDFImport::decodeAnnots({same})[0].encode()));
    // Letters are shared between markers as in the dictionary form.
    const std::vector<Annotation> two = SorPDFImport::decodeAnnots({flatMarker(1), flatMarker(2)});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_TRUE((*two[0].commands)[1].cmd.sharesStorageWith((*two[1].commands)[1].cmd));
}
