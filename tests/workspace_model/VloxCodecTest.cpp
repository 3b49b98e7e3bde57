/*
 * Runs whole workspace documents through VloxCodec, from text to a Workspace and back. Recognised
 * keys land in typed fields and the rest are kept as JSON values in extras; encoding merges the
 * two into one object. When decoding fails, nulls are removed from group stacks and the decode is
 * tried again, so several tests check what that repair changes and which error remains. Encoded
 * results are mostly compared with sorted keys.
 */
#include "workspace_model/VloxCodec.h"

#include <gtest/gtest.h>

#include "RecordTestSupport.h"

#include <cmath>
#include <string>

namespace kestrilo {
namespace {

Workspace decodeText(std::string_view text) { return VloxCodec::decode(ByteView::of(text)); }

// Sorting the keys keeps the expectations independent of the order in which the encoder writes
// them.
std::string encodeSorted(const Workspace& workspace) {
    std::vector<uint8_t> bytes = VloxCodec::encode(workspace);
    return testing::sortedText(std::string(bytes.begin(), bytes.end()));
}

// Returns the caught error by value so a test can check its kind and path. An exception of an
// unrelated type passes through and fails the test.
DecodingError decodingError(std::string_view text) {
    try {
        (void)decodeText(text);
    } catch (const DecodingError& error) {
        return error;
    }
    // ADD_FAILURE records the failure but does not leave the function, so a placeholder error
    // still has to be returned.
    ADD_FAILURE() << "no decoding error for " << text;
    return DecodingError(DecodingError::Kind::DataCorrupted, "", "none");
}

TEST(VloxCodec, EmptyWorkspace) {
    Workspace empty = decodeText("{}");
    EXPECT_EQ(empty, Workspace());
    EXPECT_TRUE(empty.extras.empty());
    std::vector<uint8_t> bytes = VloxCodec::encode(empty);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "{}");
}

TEST(VloxCodec, KnownKeysAndExtras) {
    // 7.0 is accepted as the integer 7 because it has no fractional part; 7.5 is rejected in a
    // later test. The empty "layouts" array is written back, and the unrecognised "fcsFolder"
    // keeps its null.
    Workspace workspace = decodeText(
        R"({"version":7.0,"layouts":[],"activeLayout":0,"embeddedFonts":{},"files":{"f1":{"gates":{}}},"fcsFolder":null})");
    EXPECT_EQ(workspace.version, 7);
    ASSERT_TRUE(workspace.layouts.has_value());
    EXPECT_TRUE(workspace.layouts->empty());
    ASSERT_TRUE(workspace.embeddedFonts.has_value());  // present and empty, but never written
    EXPECT_TRUE(workspace.embeddedFonts->empty());
    EXPECT_TRUE(workspace.extras.at("fcsFolder").isNull());
    EXPECT_EQ(encodeSorted(workspace), R"({"activeLayout":0,"fcsFolder":null,"files":{"f1":{"gates":{}}},"layouts":[],"version":7})");

    // Null for a recognised key means absent. It must not slip into extras, or it would be written
    // back as null.
    Workspace nullVersion = decodeText(R"({"version":null})");
    EXPECT_FALSE(nullVersion.version.has_value());
    EXPECT_TRUE(nullVersion.extras.empty());
    EXPECT_EQ(encodeSorted(nullVersion), "{}");
    EXPECT_FALSE(decodeText(R"({"layouts":[{}]})").embeddedFonts.has_value());
}

TEST(VloxCodec, EmbeddedFontsAreBase64) {
    Workspace workspace = decodeText(R"({"embeddedFonts":{"sha-1":"AAEC/w=="}})");
    ASSERT_TRUE(workspace.embeddedFonts.has_value());
    // "AAEC" decodes to 0, 1, 2, and "/w==" to the single byte 255.
    EXPECT_EQ(workspace.embeddedFonts->at("sha-1"), (std::vector<uint8_t>{0, 1, 2, 255}));
    // The slash is expected as \/, which is the same JSON string as the plain slash in the input.
    EXPECT_EQ(encodeSorted(workspace), R"({"embeddedFonts":{"sha-1":"AAEC\/w=="}})");
    EXPECT_EQ(decodingError(R"({"embeddedFonts":{"x":"not base64!"}})").path(), "embeddedFonts.x");
    EXPECT_EQ(decodingError(R"({"embeddedFonts":{"x":5}})").kind(), DecodingError::Kind::TypeMismatch);
}

TEST(VloxCodec, WrongTypesFailTheFile) {
    struct Case {
        const char* text;
        const char* path;
    };
    // Each path must reach the innermost faulty value, through arrays and nested records alike.
    // The last two cases have a root that is not an object, so their path is empty.
    const Case cases[] = {
        {R"({"version":7.5})", "version"},
        {R"({"version":"7"})", "version"},
        {R"({"activeLayout":true})", "activeLayout"},
        {R"({"layouts":{}})", "layouts"},
        {R"({"layouts":[{"items":[{"graphType":3}]}]})", "layouts[0].items[0].graphType"},
        {R"({"layouts":[{"annots":[{"fillGradient":{"stops":[{"pos":"0"}]}}]}]})",
         "layouts[0].annots[0].fillGradient.stops[0].pos"},
        {R"({"layouts":[{"guides":{"on":1}}]})", "layouts[0].guides.on"},
        {R"([])", ""},
        {R"("text")", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DecodingError error = decodingError(c.text);
        EXPECT_EQ(error.kind(), DecodingError::Kind::TypeMismatch);
        EXPECT_EQ(error.path(), c.path);
    }
    // Text that is not valid JSON, including empty input, raises JsonParseError rather than a
    // DecodingError.
    EXPECT_THROW(decodeText("{\"version\":"), JsonParseError);
    EXPECT_THROW(decodeText("not json"), JsonParseError);
    EXPECT_THROW(decodeText(""), JsonParseError);
}

TEST(VloxCodec, RepairsNullGroupStacksAtAnyDepth) {
    // The null in the item's stack makes the first decode fail, and the repair then covers the
    // whole document, extras included. Only arrays under the exact key "groupStack" are filtered:
    // "keep", "GroupStack" and the string value stay as they are. In "outer" the stack loses its
    // own null, but the stack inside its element keeps one, so the repair does not descend into a
    // stack's elements.
    Workspace workspace = decodeText(
        R"({"layouts":[{"items":[{"id":"L1","groupStack":[null,"G2"]}],"annots":[{"groupStack":[null]}]}],)"
        R"("session":{"groupStack":[null,1],"keep":[null],"GroupStack":[null],)"
        R"("nested":{"groupStack":"text"},"outer":{"groupStack":[{"groupStack":[null]},null]}}})");
    const Layout& page = workspace.layouts->at(0);
    EXPECT_EQ(page.items->at(0).groupStack, (std::vector<std::string>{"G2"}));
    // A stack holding nothing but null becomes empty, not absent.
    ASSERT_TRUE(page.annots->at(0).groupStack.has_value());
    EXPECT_TRUE(page.annots->at(0).groupStack->empty());
    EXPECT_EQ(workspace.extras.at("session"),
              JSONValue::parse(R"({"groupStack":[1],"keep":[null],"GroupStack":[null],)"
                               R"("nested":{"groupStack":"text"},"outer":{"groupStack":[{"groupStack":[null]}]}})"));
}

// Errors after a repair refer to the repaired data. In the last case [null,null,5] shrinks to [5],
// so the bad number is reported at index 0 although it stood at index 2 in the input.
TEST(VloxCodec, RepairRetriesOnceAndKeepsOtherFaults) {
    // A null in a group stack beside another fault: the retry's error is the one thrown.
    DecodingError both = decodingError(R"({"layouts":[{"items":[{"groupStack":[null],"popId":3}]}]})");
    EXPECT_EQ(both.path(), "layouts[0].items[0].popId");
    // Without the repair this file decodes directly and keeps what it has.
    Workspace clean = decodeText(R"({"extra":{"groupStack":[null]}})");
    EXPECT_EQ(clean.extras.at("extra"), JSONValue::parse(R"({"groupStack":[null]})"));
    // A group stack inside a nested record's object is repaired too; the mis-spelt key is not.
    EXPECT_EQ(decodingError(R"({"layouts":[{"items":[{"GroupStack":1,"groupStack":[null,null,5]}]}]})").path(),
              "layouts[0].items[0].groupStack[0]");
}

// The repair works on raw bytes and accepts any JSON root, here an array and a scalar. Text that
// can't be parsed gives no result instead of an exception.
TEST(VloxCodec, RepairJsonItself) {
    auto repaired = [](std::string_view text) {
        std::optional<std::vector<uint8_t>> bytes = VloxCodec::repairJSON(ByteView::of(text));
        return bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end())) : std::nullopt;
    };
    EXPECT_EQ(repaired(R"([{"groupStack":[null,"a"]}])"), R"([{"groupStack":["a"]}])");
    EXPECT_EQ(repaired(R"( "scalar" )"), R"( "scalar" )");  // written back untouched
    EXPECT_EQ(repaired("{"), std::nullopt);
}

// A set field hides an extras entry with the same key, so "version" is written once, as 7.
// Resetting the field lets the entry's 3 show through.
TEST(VloxCodec, KnownFieldsWinOverExtrasWhenPresent) {
    Workspace workspace;
    workspace.extras["version"] = JSONValue(3);
    workspace.version = 7;
    EXPECT_EQ(encodeSorted(workspace), R"({"version":7})");
    workspace.version.reset();
    EXPECT_EQ(encodeSorted(workspace), R"({"version":3})");
}

TEST(VloxCodec, EqualityAndFailedEncoding) {
    const char* text = R"({"version":7,"layouts":[{"id":"lay1","items":[{"id":"L1"}]}],"files":{"a":[1,2]}})";
    Workspace a = decodeText(text);
    Workspace b = decodeText(text);
    EXPECT_EQ(a, b);
    // Changing one number deep inside an extra is enough to make two workspaces unequal.
    b.extras["files"] = JSONValue::parse(R"({"a":[1,3]})");
    EXPECT_NE(a, b);
    EXPECT_EQ(decodeText(encodeSorted(a)), a);

    // JSON has no form for NaN or infinity, so encoding must throw wherever one occurs: in a field
    // of a nested item, or inside an array held in extras.
    Workspace withNan = a;
    withNan.layouts->at(0).items->at(0).x = std::nan("");
    EXPECT_THROW((void)VloxCodec::encode(withNan), EncodingError);
    Workspace withInf = a;
    withInf.extras["x"] = JSONValue(JSONValue::Array{JSONValue(INFINITY)});
    EXPECT_THROW((void)VloxCodec::encode(withInf), EncodingError);
}

}  // namespace
}  // namespace kestrilo
