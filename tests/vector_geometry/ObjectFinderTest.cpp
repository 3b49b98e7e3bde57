// Grouping look-alike objects for the object finder.
#include "ShapeFixtures.h"
#include "foundation/Unicode.h"
#include "vector_geometry/ObjectFinder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestrilo;
using namespace kestrilo::testing;
namespace OF = kestrilo::ObjectFinder;

namespace {

Annotation text(std::string id, double size) {
    Annotation a;
    a.type = "text";
    a.id = std::move(id);
    a.size = size;
    return a;
}

// The width is optional so that a test can build an image whose resolution cannot be worked out.
Annotation image(std::string id, std::optional<double> w, double h, double pxW, double pxH) {
    Annotation a;
    a.type = "image";
    a.id = std::move(id);
    a.w = w;
    a.h = h;
    a.editImage().imgPxW = pxW;
    a.editImage().imgPxH = pxH;
    a.dataUrl = "data:image/png;base64,AAAA";
    return a;
}

}  // namespace

TEST(ObjectFinder, KeysAndColours) {
    Annotation r = rectShape(0, 0, 1, 1);
    r.color.reset();
    r.fillColor = "#fff";
    // A missing stroke colour counts as black and the short #fff is expanded, so different
    // spellings of one look share a key.
    EXPECT_EQ(OF::key(r), "rect|#000000|#FFFFFF|1.5000");
    EXPECT_EQ(OF::key(text("t", 12)), "text|12.0000|#000000|transparent");
    EXPECT_EQ(OF::normalizedColor("#a0c"), "#AA00CC");
    EXPECT_EQ(OF::normalizedColor(" #abcdef\n"), "#ABCDEF");
    EXPECT_EQ(OF::normalizedColor("none"), "transparent");
    // Text that is not a hex colour is trimmed but keeps its case.
    EXPECT_EQ(OF::normalizedColor(" Red "), "Red");
    // Without a width all four numbers become zero, even the known height and pixel sizes, which
    // puts such images under one key.
    EXPECT_EQ(OF::key(image("i", std::nullopt, 10, 5, 5)), "image|0.0000|0.0000|0.0000|0.0000");
    EXPECT_EQ(OF::colorText("#FF8000"), "255r 128g 0b");
    EXPECT_EQ(OF::colorText("transparent"), "transparent");
}

TEST(ObjectFinder, Grouping) {
    Annotation a = rectShape(0, 0, 1, 1, 0, "a1");
    a.color.reset();
    Annotation b = rectShape(0, 0, 1, 1, 0, "a2");
    b.color = "#000";
    Annotation plot;
    plot.id = "L1";
    plot.type = "pdf";
    auto groups = OF::collectGroups({"a1", "a2", "missing", "L1"}, {a, b, plot});
    // The unknown id and the pdf annotation are both skipped without forming a group.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].ids, (std::vector<std::string>{"a1", "a2"}));
    EXPECT_TRUE(OF::collectGroups({"L1"}, {plot}).empty());
    groups = OF::collectGroups({"t1", "t2"}, {text("t1", 12.04), text("t2", 11.96)});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].size, 12);
    // Sizes are grouped by their value rounded to a tenth, not by distance: 12.04 and 11.96 both
    // give 12.0, while 12.06 gives 12.1 and stands apart from 12.04.
    EXPECT_EQ(OF::collectGroups({"t1", "t2"}, {text("t1", 12.04), text("t2", 12.06)}).size(), 2u);
    // Images without a signature share one group; two annotations sharing an id do not break it.
    groups = OF::collectGroups({"i1", "i2", "i1"}, {image("i1", std::nullopt, 1, 1, 1), image("i2", 0, 1, 1, 1), image("i1", 5, 5, 5, 5)});
    ASSERT_EQ(groups.size(), 1u);
    // The repeated id is listed twice. Both times it must resolve to the first i1, which has no
    // width, because the second has a full signature and would open another group.
    EXPECT_EQ(groups[0].ids.size(), 3u);
    EXPECT_EQ(groups[0].thumb, "data:image/png;base64,AAAA");
}

TEST(ObjectFinder, ImageSignatureAndTitles) {
    const auto groups = OF::collectGroups({"i"}, {image("i", 384, 256, 1200, 800)});
    ASSERT_EQ(groups.size(), 1u);
    // 1200 pixels over a width of 384 at 96 units per inch is 1200 * 96 / 384 = 300. The height
    // agrees with 800 * 96 / 256 = 300, so the title shows a single figure.
    EXPECT_EQ(groups[0].dpiX, 300);
    EXPECT_EQ(OF::rowTitle(groups[0]), "1200 x 800 px / 300 dpi");
    OF::Group wide = groups[0];
    wide.dpiY = 150;
    EXPECT_EQ(OF::rowTitle(wide), "1200 x 800 px / 300 x 150 dpi");
    OF::Group g;
    g.type = "rect";
    g.size = 1.5;
    g.stroke = "#FF8000";
    g.fill = "transparent";
    // The localised template, whatever the user's language: the values stand in order.
    const std::string title = OF::rowTitle(g);
    EXPECT_NE(title.find("1.5 pt / "), std::string::npos);
    EXPECT_NE(title.find("255r 128g 0b"), std::string::npos);
}

TEST(ObjectFinder, GroupsSortByTheirJapaneseLabels) {
    Annotation r = rectShape(0, 0, 1, 1, 0, "r");
    Annotation e = ellipseShape(0, 0, 1, 1, 0, "e");
    Annotation big = rectShape(0, 0, 1, 1, 0, "big");
    // The larger rectangle comes first in the request, so its place after r can only come from the
    // size comparison.
    big.size = 4;
    const auto groups = OF::collectGroups({"big", "r", "e", "t"}, {r, e, big, text("t", 10)});
    ASSERT_EQ(groups.size(), 4u);
    std::vector<std::string> order;
    for (const auto& g : groups) order.push_back(g.ids[0]);
    // Whatever the labels' language, their order is the ja_JP collation's; equal labels put the
    // smaller size first.
    std::vector<std::string> labels{OF::typeLabel("text"), OF::typeLabel("ellipse"), OF::typeLabel("rect")};
    // The labels follow the user's language, so the expected order is chosen by looking at one of
    // them.
    const bool japanese = labels[0] == "テキスト";
    EXPECT_EQ(order, japanese ? (std::vector<std::string>{"t", "e", "r", "big"}) : (std::vector<std::string>{"e", "r", "big", "t"}));
    // The Japanese labels themselves: katakana before kanji, the kanji by their readings.
    std::vector<std::string> all{"長方形", "線", "画像", "円", "ポリゴン", "ベジェ", "テキスト"};
    std::stable_sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) {
        // A strict less-than is required here, as the sort needs equal items to compare false both
        // ways.
        return Unicode::localizedCompare(a, b, "ja_JP") < 0;
    });
    // The kanji follow the readings en, gazou, sen and chouhoukei, which is kana order and not
    // stroke or code point order.
    EXPECT_EQ(all, (std::vector<std::string>{"テキスト", "ベジェ", "ポリゴン", "円", "画像", "線", "長方形"}));
}
