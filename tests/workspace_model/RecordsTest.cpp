/*
 * Checks that the page, plot item and annotation records survive a trip from JSON text to typed
 * fields and back without losing or inventing anything. Each test decodes a literal, looks at the
 * fields, then encodes with sorted keys, so expected text must be sorted too or go through
 * sortedText. Three states run through all of it: a field may be absent, present but empty, or
 * present with a value, and keys a record does not know are kept in extra. Wrong types are checked
 * with failsAt, which wants a type mismatch at the exact path. gtest is included ahead of
 * RecordTestSupport.h, whose failsAt uses its AssertionResult.
 */
#include "workspace_model/Annotation.h"
#include "workspace_model/Layout.h"
#include "workspace_model/PlotItem.h"

#include <gtest/gtest.h>

#include "RecordTestSupport.h"

#include <cmath>

namespace kestrilo {
namespace {

using testing::decodeText;
using testing::encodeText;
using testing::failsAt;

TEST(LayoutRecord, EmptyPageAndListViews) {
    // The views read an absent list as empty, and reading through them must not create the list:
    // the page still encodes as {}.
    Layout page = decodeText<Layout>("{}");
    EXPECT_EQ(page, Layout());
    EXPECT_TRUE(page.itemsv().empty());
    EXPECT_TRUE(page.annotsv().empty());
    EXPECT_TRUE(page.selSetv().empty());
    EXPECT_EQ(encodeText(page), "{}");

    // Setting an empty list makes the field present, so it is written as [] and the page no longer
    // equals a fresh one.
    page.setItemsv({});
    EXPECT_EQ(encodeText(page), R"({"items":[]})");
    EXPECT_NE(page, Layout());
    EXPECT_EQ(encodeText(decodeText<Layout>(R"({"items":[],"selSet":[]})")), R"({"items":[],"selSet":[]})");
}

TEST(LayoutRecord, KeepsUnknownKeysAndNestedRecords) {
    const char* text =
        R"({"id":"lay1","name":"Page","paper":"794x1123","printScale":100,"sel":"a1","selSet":["a1","L2"],)"
        R"("groupFocusId":"G1","guides":{"on":true,"x":10},"gloss":{},"futureKey":42,)"
        R"("items":[{"id":"L2","xChan":3}],"annots":[{"id":"a1","type":"rect"}]})";
    Layout page = decodeText<Layout>(text);
    ASSERT_EQ(page.extra.size(), 1u);
    EXPECT_EQ(page.extra.at("futureKey"), JSONValue(42));
    ASSERT_TRUE(page.gloss.has_value());  // {} is a present record with every field absent
    EXPECT_EQ(*page.gloss, Gloss());
    EXPECT_EQ(page.itemsv().at(0).xChan, 3);
    EXPECT_EQ(page.annotsv().at(0).type, "rect");
    // The literal is not in key order, so it is sorted before comparing. The unknown futureKey and
    // the empty gloss must both come back.
    EXPECT_EQ(encodeText(page), testing::sortedText(text));

    // Equality takes in the unknown keys and tells an empty gloss from an absent one; otherwise an
    // edit that changes only these would look like no change.
    Layout without = page;
    without.extra.clear();
    EXPECT_NE(page, without);
    Layout noGloss = page;
    noGloss.gloss.reset();
    EXPECT_NE(page, noGloss);
    EXPECT_EQ(encodeText(noGloss).find("gloss"), std::string::npos);
}

TEST(LayoutRecord, WrongTypesFailThePage) {
    // Paths count from 0 and name the innermost bad value, so one bad element fails the whole
    // page: points[1][1] is the null in the second pair. A null inside a list is an error, unlike
    // a null field.
    EXPECT_TRUE(failsAt<Layout>(R"({"selSet":["a1",3]})", "selSet[1]"));
    EXPECT_TRUE(failsAt<Layout>(R"({"selSet":[null]})", "selSet[0]"));
    EXPECT_TRUE(failsAt<Layout>(R"({"name":5})", "name"));
    EXPECT_TRUE(failsAt<Layout>(R"({"items":[{},{"popId":7}]})", "items[1].popId"));
    EXPECT_TRUE(failsAt<Layout>(R"({"annots":[{"points":[[1,2],[3,null]]}]})", "annots[0].points[1][1]"));

    // A null for a known key reads as absent. It does not land in extra, and the key is gone on
    // writing.
    Layout named = decodeText<Layout>(R"({"name":null})");
    EXPECT_FALSE(named.name.has_value());
    EXPECT_TRUE(named.extra.empty());
    EXPECT_EQ(encodeText(named), "{}");
}

// A group's opacity is kept with the page; a file from before it reads with every group opaque.
TEST(LayoutRecord, GroupOpacitiesRoundTripAndOldPagesHaveNone) {
    // This literal is already in sorted order, so it can be compared directly with the encoded
    // text. G2 has an opacity but no annotation on the page, and it is kept all the same.
    const char* text = R"({"annots":[{"groupId":"G1","id":"a1"}],"groupOpacity":{"G1":0.5,"G2":0.25}})";
    const Layout page = decodeText<Layout>(text);
    ASSERT_TRUE(page.groupOpacity);
    EXPECT_EQ(*page.groupOpacity, (std::map<std::string, double>{{"G1", 0.5}, {"G2", 0.25}}));
    EXPECT_TRUE(page.extra.empty());
    EXPECT_EQ(encodeText(page), text);
    EXPECT_FALSE(decodeText<Layout>(R"({"annots":[{"groupId":"G1","id":"a1"}]})").groupOpacity);
    // A map entry appears in the path by its key after a dot, where a list element would have an
    // index.
    EXPECT_TRUE(failsAt<Layout>(R"({"groupOpacity":{"G1":"half"}})", "groupOpacity.G1"));
}

TEST(LayoutRecord, ItemOrderMatters) {
    Layout a = decodeText<Layout>(R"({"items":[{"id":"L1"},{"id":"L2"}]})");
    Layout b = decodeText<Layout>(R"({"items":[{"id":"L2"},{"id":"L1"}]})");
    EXPECT_NE(a, b);
}

TEST(PlotItemRecord, InitialValueDiffersFromDecodedEmptyObject) {
    // A new plot item starts with statNumOnly set to true, but decoding must not start from that
    // default: a file that lacks the key has to read as absent and write back as {}. The two are
    // therefore unequal.
    PlotItem fresh;
    EXPECT_EQ(encodeText(fresh), R"({"statNumOnly":true})");
    PlotItem decoded = decodeText<PlotItem>("{}");
    EXPECT_FALSE(decoded.statNumOnly.has_value());
    EXPECT_EQ(encodeText(decoded), "{}");
    EXPECT_NE(decoded, fresh);
}

TEST(PlotItemRecord, IntegerAndBooleanFieldsAreStrict) {
    // An integer field takes any number with a whole value in int64_t range, so 2.0 reads as 2 and
    // -2^63 just fits. 2.5, 2^63 and 1e300 fail, as does the text "2".
    EXPECT_EQ(decodeText<PlotItem>(R"({"xChan":2.0})").xChan, 2);
    EXPECT_EQ(decodeText<PlotItem>(R"({"xChan":-9223372036854775808})").xChan, INT64_MIN);
    EXPECT_TRUE(failsAt<PlotItem>(R"({"xChan":2.5})", "xChan"));
    EXPECT_TRUE(failsAt<PlotItem>(R"({"xChan":"2"})", "xChan"));
    EXPECT_TRUE(failsAt<PlotItem>(R"({"xChan":9223372036854775808})", "xChan"));
    EXPECT_TRUE(failsAt<PlotItem>(R"({"xChan":1e300})", "xChan"));
    // There is no loose conversion here: the number 1 is not accepted as true, though
    // JSONValue::asBool would take it.
    EXPECT_TRUE(failsAt<PlotItem>(R"({"showPct":1})", "showPct"));
    EXPECT_TRUE(failsAt<PlotItem>(R"({"groupStack":["G1",null]})", "groupStack[1]"));
    EXPECT_TRUE(failsAt<PlotItem>(R"({"gateStyle":{"g1":{"color":1}}})", "gateStyle.g1.color"));
    // Null means absent only for a field of the record. As a value in a map it is a type mismatch,
    // like a null in a list.
    EXPECT_TRUE(failsAt<PlotItem>(R"({"lp":{"gstat_all":null}})", "lp.gstat_all"));
    EXPECT_FALSE(decodeText<PlotItem>(R"({"showPct":null})").showPct.has_value());
}

TEST(PlotItemRecord, LooseFieldsKeepWhatTheFileHolds) {
    const char* cases[] = {R"({"xCof":1000})", R"({"xCof":"asinh"})", R"({"xCof":{"a":[1,null]}})",
                           R"({"margins":{"b":1,"l":2,"r":3,"t":4}})", R"({"yTrans":false})"};
    // These fields hold arbitrary JSON, so a number, text, object or false must come back as the
    // same kind, with inner nulls intact.
    for (const char* text : cases) EXPECT_EQ(encodeText(decodeText<PlotItem>(text)), text);
    EXPECT_EQ(decodeText<PlotItem>(R"({"xCof":1000})").xCof, JSONValue(1000));
    // Even in a field that could hold any JSON, null means absent and not a stored null value, so
    // nothing is written back.
    PlotItem nullCof = decodeText<PlotItem>(R"({"xCof":null})");
    EXPECT_FALSE(nullCof.xCof.has_value());
    EXPECT_TRUE(nullCof.extra.empty());
    EXPECT_EQ(encodeText(nullCof), "{}");
}

TEST(PlotItemRecord, RoundTripAndEquality) {
    const char* text =
        R"({"id":"L1","fileId":"f1","popId":"g3","xChan":1,"yChan":2,"graphType":"pseudo","x":3,"y":2.5,)"
        R"("series":[{"fileId":"f2","lineWidth":1}],"groupStack":[],"framePad":{"left":4},)"
        R"("gateStyle":{"g1":{"color":"#ff0000"},"g2":{"lineWidth":2}},"lp":{"gstat_all":{"x":1,"y":2}},)"
        R"("axisLabel_x":"CD4","_fname":"a.fcs","statNumOnly":false,"freeAspect":true,"custom":[null]})";
    PlotItem item = decodeText<PlotItem>(text);
    EXPECT_EQ(encodeText(item), testing::sortedText(text));
    // The unknown list is kept whole, including its null element.
    EXPECT_EQ(item.extra.at("custom"), JSONValue(JSONValue::Array{JSONValue()}));

    // The same item with members in another order, also inside the gateStyle and lp maps, must be
    // equal.
    PlotItem reordered = decodeText<PlotItem>(
        R"({"id":"L1","fileId":"f1","popId":"g3","xChan":1,"yChan":2,"graphType":"pseudo","x":3,"y":2.5,)"
        R"("series":[{"fileId":"f2","lineWidth":1}],"groupStack":[],"framePad":{"left":4},)"
        R"("gateStyle":{"g2":{"lineWidth":2},"g1":{"color":"#ff0000"}},"lp":{"gstat_all":{"y":2,"x":1}},)"
        R"("custom":[null],"axisLabel_x":"CD4","_fname":"a.fcs","statNumOnly":false,"freeAspect":true})");
    EXPECT_EQ(item, reordered);

    // Series are a list, so their order is part of the value.
    PlotItem twoSeries = decodeText<PlotItem>(R"({"series":[{"fileId":"a"},{"fileId":"b"}]})");
    PlotItem swapped = decodeText<PlotItem>(R"({"series":[{"fileId":"b"},{"fileId":"a"}]})");
    EXPECT_NE(twoSeries, swapped);

    PlotItem extraOnly = decodeText<PlotItem>("{}");
    extraOnly.extra["custom"] = JSONValue(1);
    EXPECT_NE(extraOnly, decodeText<PlotItem>("{}"));
}

TEST(PlotItemRecord, FrameViews) {
    PlotItem item = decodeText<PlotItem>("{}");
    // The view reads an absent width as 0, yet setting 0 stores it: w is then written, so absent
    // and zero stay distinct in the file.
    EXPECT_EQ(item.wv(), 0);
    item.setWv(0);
    EXPECT_EQ(encodeText(item), R"({"w":0})");
    // Starting from an absent x, the view gives 0, so adding 5 stores 5.
    item.setXv(item.xv() + 5);
    EXPECT_EQ(item.x, 5);
}

TEST(AnnotationRecord, EmptyAndViews) {
    EXPECT_EQ(encodeText(Annotation()), "{}");
    // Unlike a plot item, a new annotation has no preset field, so it equals one decoded from {}.
    EXPECT_EQ(decodeText<Annotation>("{}"), Annotation());
    Annotation rect = decodeText<Annotation>(R"({"type":"rect"})");
    EXPECT_EQ(rect.xv(), 0);
    EXPECT_EQ(rect.yv(), 0);
    EXPECT_EQ(rect.wv(), 0);
    EXPECT_EQ(rect.hv(), 0);
    EXPECT_EQ(rect.rotationv(), 0);
    rect.setXv(3);
    EXPECT_EQ(encodeText(rect), R"({"type":"rect","x":3})");
}

TEST(AnnotationRecord, KnownKeysNeverEnterExtra) {
    // Keys match by exact case, so X is unknown while x is not. A file key named extra is itself
    // just an unknown key, nested under its own name rather than merged. An unknown null is kept
    // as null because its meaning is not known here, whereas the null x is dropped.
    Annotation nullX = decodeText<Annotation>(R"({"x":null,"X":1,"extra":{"a":1},"unknown":null})");
    EXPECT_FALSE(nullX.x.has_value());
    EXPECT_EQ(nullX.extra.count("x"), 0u);
    EXPECT_EQ(nullX.extra.at("X"), JSONValue(1));
    EXPECT_EQ(nullX.extra.at("extra"), JSONValue::parse(R"({"a":1})"));
    EXPECT_TRUE(nullX.extra.at("unknown").isNull());
    EXPECT_EQ(encodeText(nullX), R"({"X":1,"extra":{"a":1},"unknown":null})");

    // Code can still put a known name into extra. The typed field wins while it is set, so x is
    // written once, as 3; after the reset the 9 from extra shows through.
    Annotation shadowed;
    shadowed.extra["x"] = JSONValue(9);
    shadowed.x = 3;
    EXPECT_EQ(encodeText(shadowed), R"({"x":3})");
    shadowed.x.reset();
    EXPECT_EQ(encodeText(shadowed), R"({"x":9})");
}

TEST(AnnotationRecord, WrongTypesFail) {
    // Fields are strict at every depth: numeric text is not a number, 1 is not a bool, and the
    // path leads through nested records and lists to the bad member.
    EXPECT_TRUE(failsAt<Annotation>(R"({"x":"5"})", "x"));
    EXPECT_TRUE(failsAt<Annotation>(R"({"bold":1})", "bold"));
    EXPECT_TRUE(failsAt<Annotation>(R"({"groupStack":[null,"G1"]})", "groupStack[0]"));
    EXPECT_TRUE(failsAt<Annotation>(R"({"nodes":[{"mode":1}]})", "nodes[0].mode"));
    EXPECT_TRUE(failsAt<Annotation>(R"({"_roundRect":{"pct":"50"}})", "_roundRect.pct"));
    EXPECT_TRUE(failsAt<Annotation>(R"({"fillGradient":{"stops":[{"pos":"0"}]}})", "fillGradient.stops[0].pos"));
    EXPECT_EQ(decodeText<Annotation>(R"({"bold":true})").bold, true);
}

TEST(AnnotationRecord, RoundTripAndEquality) {
    // The empty points and stops lists must stay present. A node's inX and inY are read together
    // into inCtrl, here {1, 2}, and have to be split into two keys again on writing.
    const char* text =
        R"({"id":"a1","type":"bezier","points":[],"closed":true,"commands":[{"cmd":"M","x":0,"y":0}],)"
        R"("nodes":[{"x":0,"y":0,"inX":1,"inY":2}],"paraLineSpacing":[{"mode":"pt","value":14}],)"
        R"("_roundRect":{"x":0,"y":0,"w":10,"h":10,"pct":50},"_pdfW":12.5,"text":"caf\u00e9",)"
        R"("fillGradient":{"type":"linear","stops":[]},"gloss":{"color":"#ffffff","sizePt":3}})";
    Annotation shape = decodeText<Annotation>(text);
    EXPECT_EQ(encodeText(shape), testing::sortedText(text));
    EXPECT_EQ(shape, decodeText<Annotation>(encodeText(shape)));

    // Text fields compare by Unicode equivalence, so é as one code point equals e with a combining
    // accent, while a plain e differs.
    Annotation decomposed = shape;
    decomposed.text = "cafe\xCC\x81";
    EXPECT_EQ(shape, decomposed);
    decomposed.text = "cafe";
    EXPECT_NE(shape, decomposed);

    // A record holding NaN is unequal even to itself, so equality cannot be used to show that it
    // is unchanged. Encoding it throws while the tree is built, before any text is produced.
    Annotation nan;
    nan.x = std::nan("");
    EXPECT_NE(nan, nan);
    EXPECT_THROW((void)nan.encode(), EncodingError);

    Annotation withExtra;
    withExtra.extra["k"] = JSONValue("v");
    EXPECT_NE(withExtra, Annotation());
}

}  // namespace
}  // namespace kestrilo
