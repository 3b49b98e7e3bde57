/*
 * Exercises the style records as JSON: text is decoded into a record, its fields are checked, and
 * the record is encoded again and compared as exact text. The expected literals therefore list
 * their keys in sorted order, and an absent field must stay out of the output. Failure cases
 * compare the reported path instead. The tests share no state and can run in any order.
 */
#include "workspace_model/StyleRecords.h"

#include <gtest/gtest.h>

#include "RecordTestSupport.h"

#include <cmath>

namespace kestrilo {
namespace {

using testing::decodeText;
using testing::encodeText;
using testing::failsAt;

// Holds a record to the rule that decoding fills in no defaults: an empty object must equal a
// default-constructed record. The capitalised "Color" shows that keys match by exact case, since a
// GradientStop does read "color".
template <class Record>
void expectEmptyRoundTrip() {
    Record record = decodeText<Record>("{}");
    EXPECT_EQ(record, Record());
    EXPECT_EQ(encodeText(record), "{}");
    // Unknown keys are dropped.
    EXPECT_EQ(encodeText(decodeText<Record>(R"({"unknownKey":5,"Color":"#000000"})")), "{}");
}

TEST(StyleRecords, EmptyObjectIsAllAbsentAndUnknownKeysAreDropped) {
    expectEmptyRoundTrip<GradientStop>();
    expectEmptyRoundTrip<Gradient>();
    expectEmptyRoundTrip<Gloss>();
    expectEmptyRoundTrip<SeriesEntry>();
    expectEmptyRoundTrip<BezierCmd2>();
    expectEmptyRoundTrip<BezierNode>();
    expectEmptyRoundTrip<RoundRectMeta>();
    expectEmptyRoundTrip<ParaSpacing>();
    expectEmptyRoundTrip<FramePad>();
    expectEmptyRoundTrip<LabelPos>();
    expectEmptyRoundTrip<GateStyleOverride>();
    expectEmptyRoundTrip<LayoutGuides>();
}

TEST(StyleRecords, RoundTripsEveryKey) {
    // The second stop has no "mid" or "opacity", so a codec that supplied defaults for stops would
    // fail here.
    const char* gradient =
        R"({"angle":45,"aspect":1.5,"cx":0.25,"cy":0.75,"fx":0.1,"fy":0.2,"radius":0.6,)"
        R"("stops":[{"color":"#ffffff","mid":0.5,"opacity":1,"pos":0},{"color":"#1565c0","pos":1}],"type":"radial"})";
    EXPECT_EQ(encodeText(decodeText<Gradient>(gradient)), testing::sortedText(gradient));
    const char* series =
        R"({"_fname":"a.fcs","fileId":"f1","fillAlpha":0.3,"fillColor":"#ff0000","lineColor":"#000000","lineWidth":1.5,"popId":"g2"})";
    EXPECT_EQ(encodeText(decodeText<SeriesEntry>(series)), series);
    const char* command = R"({"cmd":"C","x":1,"x1":2,"x2":3,"y":4,"y1":5,"y2":6})";
    EXPECT_EQ(encodeText(decodeText<BezierCmd2>(command)), command);
    // Whole numbers are written without a decimal point (397), while fractions keep theirs
    // (561.5).
    const char* guides = R"({"hActive":false,"on":true,"vActive":true,"x":397,"y":561.5})";
    EXPECT_EQ(encodeText(decodeText<LayoutGuides>(guides)), guides);
}

// Paths join keys with dots and give array positions from zero, so a null second stop is
// "stops[1]". A wrong type at the root gives an empty path.
TEST(StyleRecords, WrongTypesFail) {
    EXPECT_TRUE(failsAt<GradientStop>(R"({"pos":"0.5"})", "pos"));
    EXPECT_TRUE(failsAt<LayoutGuides>(R"({"on":1})", "on"));
    EXPECT_TRUE(failsAt<Gradient>(R"({"stops":[{"pos":0},null]})", "stops[1]"));
    EXPECT_TRUE(failsAt<Gradient>(R"({"stops":[{"color":3}]})", "stops[0].color"));
    EXPECT_TRUE(failsAt<Gradient>(R"({"stops":{}})", "stops"));
    EXPECT_TRUE(failsAt<BezierNode>(R"({"inX":"3","inY":4})", "inX"));
    EXPECT_TRUE(failsAt<FramePad>(R"([])", ""));
    EXPECT_EQ(decodeText<LayoutGuides>(R"({"on":true})").on, true);
    // Null for an optional field reads as absent, unlike a null element inside "stops", which
    // fails.
    EXPECT_FALSE(decodeText<LayoutGuides>(R"({"on":null})").on.has_value());
}

TEST(StyleRecords, BezierNodeHandlesTravelAsPairs) {
    BezierNode node = decodeText<BezierNode>(R"({"x":1,"y":2,"mode":"corner","inX":3,"inY":4})");
    EXPECT_EQ(node.inCtrl, (std::vector<double>{3, 4}));
    EXPECT_FALSE(node.outCtrl.has_value());
    EXPECT_EQ(encodeText(node), R"({"inX":3,"inY":4,"mode":"corner","x":1,"y":2})");

    // A handle needs both of its coordinates. Here inX lacks inY and outY lacks outX, so neither
    // handle is set and both numbers are lost on encoding.
    BezierNode lone = decodeText<BezierNode>(R"({"inX":3,"outY":7})");
    EXPECT_FALSE(lone.inCtrl.has_value());
    EXPECT_FALSE(lone.outCtrl.has_value());
    EXPECT_EQ(encodeText(lone), "{}");

    // Handles set in code can have any length. The encoder writes the first two values, so {1, 2,
    // 3} gives inX 1 and inY 2, and {5} is too short to write.
    BezierNode edited;
    edited.inCtrl = std::vector<double>{1, 2, 3};
    edited.outCtrl = std::vector<double>{5};
    EXPECT_EQ(encodeText(edited), R"({"inX":1,"inY":2})");
    // Both nodes would write the same inX and inY, yet they differ, so equal JSON does not prove
    // equal records.
    BezierNode shorter = edited;
    shorter.inCtrl = std::vector<double>{1, 2};
    EXPECT_NE(edited, shorter);  // handles compare as whole arrays
}

TEST(StyleRecords, EqualityComparesEveryFieldAsItIs) {
    Gradient a = decodeText<Gradient>(R"({"stops":[{"pos":0},{"pos":1}]})");
    Gradient b = decodeText<Gradient>(R"({"stops":[{"pos":1},{"pos":0}]})");
    EXPECT_NE(a, b);
    // An absent type is not treated as "linear" when comparing.
    Gradient untyped;
    Gradient linear;
    linear.type = "linear";
    EXPECT_NE(untyped, linear);

    GateStyleOverride colourOnly;
    colourOnly.color = "#ff0000";
    GateStyleOverride both = colourOnly;
    both.lineWidth = 2;
    EXPECT_NE(colourOnly, both);

    // Numbers compare by floating-point rules: NaN differs even from itself, so equality can't
    // take a shortcut for the same object, and the two zeros are equal.
    LabelPos nan(std::nan(""), 1);
    EXPECT_NE(nan, nan);
    EXPECT_EQ(LabelPos(-0.0, 1), LabelPos(0.0, 1));

    // The first string holds the accented e as one code point (C3 A9), the second as a plain e
    // plus a combining accent (CC 81). A byte comparison would call them different.
    Gloss composed(std::string("#\xC3\xA9"), 2, std::nullopt);  // text compares by canonical equivalence
    Gloss decomposed(std::string("#e\xCC\x81"), 2, std::nullopt);
    EXPECT_EQ(composed, decomposed);
    EXPECT_FALSE(composed.opacity.has_value());
}

TEST(StyleRecords, ConstructorsAndGradientDefaults) {
    // Distinct values pin the argument order: left, top, right, bottom.
    FramePad pad(1, 2, 3, 4);
    EXPECT_EQ(encodeText(pad), R"({"bottom":4,"left":1,"right":3,"top":2})");
    RoundRectMeta rect(10, 20, 30, 40, 25);
    EXPECT_EQ(encodeText(rect), R"({"h":40,"pct":25,"w":30,"x":10,"y":20})");

    // The new gradient sets every key explicitly, including "mid" and "opacity" on both stops.
    Gradient radial = GradientDefault::newGradient(true);
    EXPECT_EQ(encodeText(radial),
              R"({"angle":90,"aspect":1,"cx":0.5,"cy":0.5,"fx":0.5,"fy":0.5,"radius":0.75,)"
              R"("stops":[{"color":"#ffffff","mid":0.5,"opacity":1,"pos":0},)"
              R"({"color":"#1565c0","mid":0.5,"opacity":1,"pos":1}],"type":"radial"})");
    EXPECT_EQ(GradientDefault::newGradient(false).type, "linear");
}

}  // namespace
}  // namespace kestrilo
