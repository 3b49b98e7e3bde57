// The compact fields of the records: an optional number in eight bytes, polygon points in one array,
// unknown keys in one pointer. Each reads and writes as the standard type it stands for, and the
// records that hold them read and write the same bytes.
#include "workspace_model/Annotation.h"
#include "workspace_model/OptionalNumber.h"
#include "workspace_model/PolygonPoints.h"
#include "workspace_model/UnknownKeys.h"
#include "workspace_model/VloxCodec.h"

#include <gtest/gtest.h>

#include "RecordTestSupport.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {
namespace compact_fields_test {

std::string shown(const std::optional<double>& v) { return v ? std::to_string(*v) : "(absent)"; }

TEST(OptionalNumber, ReadsAndWritesAsStdOptional) {
    OptionalNumber n;
    EXPECT_FALSE(n.has_value());
    EXPECT_FALSE(n);
    EXPECT_EQ(n, std::nullopt);
    EXPECT_EQ(n.value_or(7), 7);
    EXPECT_THROW((void)n.value(), std::bad_optional_access);
    EXPECT_NE(n, 0.0) << "absent is not zero";

    n = 0;
    EXPECT_TRUE(n);
    EXPECT_EQ(n, 0.0);
    EXPECT_EQ(n.value_or(7), 0);
    *n += 2.5;
    EXPECT_EQ(*n, 2.5);
    n = {};
    EXPECT_FALSE(n) << "= {} empties, as for std::optional";
    EXPECT_EQ(n.emplace(4), 4);
    n = std::nullopt;
    EXPECT_FALSE(n);
    n = std::optional<double>(-1.5);
    EXPECT_EQ(n, -1.5);
    const std::optional<double> plain = n;
    EXPECT_EQ(plain, -1.5);
    n.reset();
    EXPECT_EQ(std::optional<double>(n), std::nullopt);

    // Ordered as std::optional: absent first.
    EXPECT_LT(OptionalNumber(), OptionalNumber(-1e300));
    EXPECT_LT(OptionalNumber(1), OptionalNumber(2));
    EXPECT_LT(OptionalNumber(), -1e300);
    EXPECT_GT(OptionalNumber(3), 2.0);
}

// Against a plain optional, in both orders and with both operators: absent equals absent only.
TEST(OptionalNumber, ComparesWithPlainOptionals) {
    struct Case {
        std::optional<double> plain;
        OptionalNumber compact;
        bool equal;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {std::nullopt, std::nullopt, true},
        {1.5, 1.5, true},
        {0.0, -0.0, true},
        {1.5, 2.0, false},
        {std::nullopt, 0.0, false},
        {0.0, std::nullopt, false},
        {nan, nan, false},  // present NaNs compare as numbers do
        {std::nullopt, nan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.plain) + " / " + shown(c.compact));
        EXPECT_EQ(c.plain == c.compact, c.equal);
        EXPECT_EQ(c.compact == c.plain, c.equal);
        EXPECT_EQ(c.plain != c.compact, !c.equal);
        EXPECT_EQ(c.compact != c.plain, !c.equal);
        EXPECT_EQ(c.compact == OptionalNumber(c.plain), c.equal);
        EXPECT_EQ(c.compact != OptionalNumber(c.plain), !c.equal);
    }
}

// Absent is kept in the bits of a NaN; every NaN a caller stores stays a present value, the bits of
// absent itself included.
TEST(OptionalNumber, EveryNaNStoredIsPresent) {
    const OptionalNumber absent;
    double absentBits;
    std::memcpy(&absentBits, &absent, sizeof absentBits);
    ASSERT_TRUE(std::isnan(absentBits));
    const double nans[] = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::signaling_NaN(), std::nan("1"), std::nan("123456789"),
                           absentBits, absentBits * 2};
    for (double v : nans) {
        SCOPED_TRACE(std::bit_cast<uint64_t>(v));
        OptionalNumber n = v;
        EXPECT_TRUE(n.has_value());
        EXPECT_TRUE(std::isnan(*n));
        EXPECT_TRUE(OptionalNumber(std::optional<double>(v)).has_value());
        n.emplace(v);
        EXPECT_TRUE(n.has_value());
    }
}

TEST(PolygonPoints, ReadsAndWritesAsListsOfNumbers) {
    PolygonPoints pts = std::vector<std::vector<double>>{{0, 1}, {2, 3}};
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[1], (std::vector<double>{2, 3}));
    EXPECT_EQ(pts.back()[0], 2);
    pts.push_back({4, 5});
    pts[0][1] = 10;
    for (auto&& p : pts) p[0] += 100;  // written in place through each view
    EXPECT_EQ(pts, (std::vector<std::vector<double>>{{100, 10}, {102, 3}, {104, 5}}));
    pts[2] = pts[0];
    EXPECT_EQ(pts[2], (std::vector<double>{100, 10}));
    const std::vector<std::vector<double>> rows = pts;
    EXPECT_EQ(rows, (std::vector<std::vector<double>>{{100, 10}, {102, 3}, {100, 10}}));
    EXPECT_EQ(PolygonPoints::pairs({100, 10, 102, 3, 100, 10}), pts);
    pts.pop_back();
    EXPECT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts.coords().size(), 4u);
    EXPECT_THROW((void)pts.at(2), std::out_of_range);

    Annotation a;
    a.points = std::vector<std::vector<double>>{{1, 2}};
    Annotation b = a;
    b.points->push_back({3, 4});
    EXPECT_EQ(a.points->size(), 1u) << "copies share the points until one writes";
    EXPECT_NE(a, b);
}

// A point of another length than two, which a file may hold, keeps its numbers and its place when
// its neighbours are edited, and a list that is all pairs again equals one made of pairs.
TEST(PolygonPoints, PointsOfOtherLengths) {
    PolygonPoints pts = std::vector<std::vector<double>>{{1, 2}, {3}, {4, 5, 6}, {}, {7, 8}};
    ASSERT_EQ(pts.size(), 5u);
    EXPECT_FALSE(pts.allPairs());
    EXPECT_EQ(pts[1], (std::vector<double>{3}));
    EXPECT_EQ(pts[2], (std::vector<double>{4, 5, 6}));
    EXPECT_TRUE(pts[3].empty());
    EXPECT_EQ(pts[4], (std::vector<double>{7, 8}));

    pts[2] = {9, 9};  // shorter: the points after it move up
    EXPECT_EQ(pts, (std::vector<std::vector<double>>{{1, 2}, {3}, {9, 9}, {}, {7, 8}}));
    pts[3] = {0, 1, 2};  // longer
    EXPECT_EQ(pts, (std::vector<std::vector<double>>{{1, 2}, {3}, {9, 9}, {0, 1, 2}, {7, 8}}));
    pts[1] = {3, 3};
    pts[3] = {0, 1};
    EXPECT_TRUE(pts.allPairs());
    EXPECT_EQ(pts, PolygonPoints::pairs({1, 2, 3, 3, 9, 9, 0, 1, 7, 8}));

    PolygonPoints tail = std::vector<std::vector<double>>{{1, 2}, {3, 4, 5}};
    tail.pop_back();
    EXPECT_EQ(tail, PolygonPoints::pairs({1, 2}));
    tail.push_back({6});
    EXPECT_EQ(tail, (std::vector<std::vector<double>>{{1, 2}, {6}}));
}

// Stored points of any shape write back as they were read, straight and through the tree, and a
// wrong one is named at its place.
TEST(PolygonPoints, FileBytesAndFaults) {
    const std::string text =
        R"({"version":7,"layouts":[{"id":"lay1","annots":[)"
        R"({"id":"a1","type":"polygon","points":[[0.5,-2],[3],[],[4,5,6.25],[1e-7,2]],"closed":true},)"
        R"({"id":"a2","type":"polygon","points":[]},{"id":"a3","points":[[1,2]],"x":0,"unknown":{"k":[1]}}]}]})";
    const Workspace straight = VloxCodec::decode(ByteView::of(text));
    const Workspace viaTree = Workspace::decode(Json::parse(text));
    EXPECT_EQ(straight, viaTree);
    const Annotation& a1 = straight.layouts->at(0).annots[0];
    EXPECT_EQ(*a1.points, (std::vector<std::vector<double>>{{0.5, -2}, {3}, {}, {4, 5, 6.25}, {1e-7, 2}}));
    EXPECT_TRUE(straight.layouts->at(0).annots[1].points.has_value());
    EXPECT_EQ(straight.layouts->at(0).annots[2].extra.at("unknown"), JSONValue::parse(R"({"k":[1]})"));

    const std::vector<uint8_t> bytes = VloxCodec::encode(straight);
    const std::string written(bytes.begin(), bytes.end());
    EXPECT_EQ(testing::sortedText(written), testing::sortedText(text));
    EXPECT_EQ(Json::write(viaTree.encode()), written);

    EXPECT_TRUE(testing::failsAt<Annotation>(R"({"points":[[1,2],[3,"4"]]})", "points[1][1]"));
    EXPECT_TRUE(testing::failsAt<Annotation>(R"({"points":[[1,2],null]})", "points[1]"));
    EXPECT_TRUE(testing::failsAt<Annotation>(R"({"points":[[1,null]]})", "points[0][1]"));
    EXPECT_TRUE(testing::failsAt<Annotation>(R"({"points":[1,2]})", "points[0]"));
    EXPECT_TRUE(testing::failsAt<Annotation>(R"({"points":{"x":1}})", "points"));
    EXPECT_TRUE(testing::failsAt<Annotation>(R"({"x":"1"})", "x"));
}

// The image and text-spacing fields sit in blocks of their own: an annotation without them holds no
// block, a null or absent key makes none, the blocks read and write the same bytes as plain fields
// in every decoder and writer, and a copy's write leaves the original as it was.
TEST(AnnotationFieldBlocks, PresentOnlyWithTheirFieldsAndWrittenAsPlainKeys) {
    const std::string text =
        R"({"version":7,"layouts":[{"id":"lay1","annots":[)"
        R"({"id":"a1","type":"image","dataUrl":"data:,y","originalDataUrl":"data:,x","imgPxW":640,"imgPxH":480,)"
        R"("originalPxW":1280,"originalPxH":960,"dpiLocked":true,"lockedDpiX":300,"lockedDpiY":299.5},)"
        R"({"id":"a2","type":"text","text":"t","lineSpacingPt":14,"paraLineSpacing":[{"mode":"pt","value":12}],)"
        R"("paraSpaceBefore":[],"paraSpaceAfter":[{"value":3}],"baselineX":1.5,"baselineY":-2,"_pdfW":80},)"
        R"({"id":"a3","type":"bezier","imgPxW":null,"baselineX":null,"x":1},)"
        R"({"id":"a4","type":"image","imgPxH":7,"unknown":{"k":[1]}}]}]})";
    const Workspace straight = VloxCodec::decode(ByteView::of(text));
    const Workspace viaTree = Workspace::decode(Json::parse(text));
    EXPECT_EQ(straight, viaTree);
    for (const Workspace* workspace : {&straight, &viaTree}) {
        const std::vector<Annotation>& annots = workspace->layouts->at(0).annots;
        const Annotation& image = annots[0];
        EXPECT_EQ(image.image().originalDataUrl, SharedText("data:,x"));
        EXPECT_EQ(image.image().imgPxW, 640.0);
        EXPECT_EQ(image.image().lockedDpiY, 299.5);
        EXPECT_FALSE(image.textSpacing) << "no text field: no text block";
        const Annotation& textBox = annots[1];
        EXPECT_EQ(textBox.spacing().lineSpacingPt, 14.0);
        EXPECT_EQ(textBox.spacing().paraLineSpacing->at(0).value, 12.0);
        EXPECT_TRUE(textBox.spacing().paraSpaceBefore && textBox.spacing().paraSpaceBefore->empty());
        EXPECT_EQ(textBox.spacing()._pdfW, 80.0);
        EXPECT_FALSE(textBox.imageSource);
        EXPECT_FALSE(annots[2].imageSource || annots[2].textSpacing) << "a null key makes no block";
        EXPECT_FALSE(annots[3].image().imgPxW);
        EXPECT_EQ(annots[3].image().imgPxH, 7.0);
    }

    const std::vector<uint8_t> bytes = VloxCodec::encode(straight);
    const std::string written(bytes.begin(), bytes.end());
    EXPECT_EQ(testing::sortedText(written), testing::sortedText(
        R"({"version":7,"layouts":[{"id":"lay1","annots":[)"
        R"({"id":"a1","type":"image","dataUrl":"data:,y","originalDataUrl":"data:,x","imgPxW":640,"imgPxH":480,)"
        R"("originalPxW":1280,"originalPxH":960,"dpiLocked":true,"lockedDpiX":300,"lockedDpiY":299.5},)"
        R"({"id":"a2","type":"text","text":"t","lineSpacingPt":14,"paraLineSpacing":[{"mode":"pt","value":12}],)"
        R"("paraSpaceBefore":[],"paraSpaceAfter":[{"value":3}],"baselineX":1.5,"baselineY":-2,"_pdfW":80},)"
        R"({"id":"a3","type":"bezier","x":1},)"
        R"({"id":"a4","type":"image","imgPxH":7,"unknown":{"k":[1]}}]}]})"));
    EXPECT_EQ(Json::write(viaTree.encode()), written);
    // Keys in the order the record lists them, the blocks' among the rest.
    EXPECT_EQ(Json::write(straight.layouts->at(0).annots[1].encode()),
              R"({"id":"a2","type":"text","text":"t","lineSpacingPt":14,"paraLineSpacing":[{"mode":"pt","value":12}],)"
              R"("paraSpaceBefore":[],"paraSpaceAfter":[{"value":3}],"baselineX":1.5,"baselineY":-2,"_pdfW":80})");

    // A block holding nothing equals no block; a copy's write stays the copy's.
    Annotation plain, emptied;
    emptied.editImage().imgPxW = 3;
    emptied.editImage().imgPxW.reset();
    (void)emptied.editSpacing();
    EXPECT_EQ(plain, emptied);
    EXPECT_EQ(Json::write(emptied.encode()), "{}");
    const Annotation original = straight.layouts->at(0).annots[0];
    Annotation copy = original;
    copy.editImage().imgPxW = 1;
    copy.editSpacing().baselineX = 2;
    EXPECT_EQ(original.image().imgPxW, 640.0);
    EXPECT_FALSE(original.textSpacing);
    EXPECT_NE(copy, original);
    copy.editImage().imgPxW = 640;
    copy.textSpacing.reset();
    EXPECT_EQ(copy, original);

    EXPECT_TRUE(testing::failsAt<Annotation>(R"({"imgPxW":"1"})", "imgPxW"));
    EXPECT_TRUE(testing::failsAt<Annotation>(R"({"paraSpaceAfter":[{"value":"3"}]})", "paraSpaceAfter[0].value"));
    // Most annotations hold neither block: the record stays small.
    EXPECT_LE(sizeof(Annotation), 400u);
}

TEST(UnknownKeys, ReadsAndWritesAsTheMap) {
    UnknownKeys keys;
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(keys.find("a"), keys.end());
    EXPECT_THROW((void)keys.at("a"), std::out_of_range);
    keys["a"] = JSONValue(1);
    keys.insert_or_assign("b", JSONValue("x"));
    EXPECT_EQ(keys.size(), 2u);
    const UnknownKeys copy = keys;
    keys["a"] = JSONValue(2);
    EXPECT_EQ(copy.at("a"), JSONValue(1)) << "a copy keeps its own keys";
    EXPECT_EQ(keys.erase("a"), 1u);
    EXPECT_EQ(keys.erase("a"), 0u);
    EXPECT_EQ(keys.erase("b"), 1u);
    EXPECT_TRUE(keys.empty());

    Annotation a, b;
    a.extra["k"] = JSONValue(1);
    EXPECT_NE(a, b);
    b.extra["k"] = JSONValue(1);
    EXPECT_EQ(a, b);
}

}  // namespace compact_fields_test
}  // namespace kestrilo
