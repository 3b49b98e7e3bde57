#include "PptxFixture.h"

#include "foundation/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace frames_test {
using namespace kestrilo;
using namespace pptx_fixture;

std::string frameXml(std::string_view graphicData, std::string_view ext = "cx='1270000' cy='1270000'") {
    return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id='5' name='f'/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>"
           "<p:xfrm><a:off x='127000' y='127000'/><a:ext " + std::string(ext) + "/></p:xfrm><a:graphic><a:graphicData uri='u'>" +
           std::string(graphicData) + "</a:graphicData></a:graphic></p:graphicFrame>";
}

DeckOptions withParts(std::vector<std::pair<std::string, std::string>> idPartBytes) {
    DeckOptions options;
    std::vector<std::pair<std::string, std::string>> rels = {{"rId1", "../slideLayouts/slideLayout1.xml|slideLayout"}};
    for (auto& [id, pathAndBytes] : idPartBytes) {
        const size_t bar = pathAndBytes.find('|');
        const std::string path = pathAndBytes.substr(0, bar);
        options.extraParts["ppt/" + path] = pathAndBytes.substr(bar + 1);
        rels.push_back({id, "../" + path + "|package"});
    }
    options.extraParts["ppt/slides/_rels/slide1.xml.rels"] = relsXml(rels);
    return options;
}

std::string ole(const std::string& id) {
    return "<p:oleObj r:id='" + id + "' progId='Acrobat.Document'/>";
}

TEST(PptxGraphicFrames, EmbeddedPdfObjects) {
    const std::string page = tinyPdf(200, 100, "0 1 0 rg 0 0 200 100 re f");
    {
        const auto annots = slideAnnots(frameXml(ole("rIdA")), withParts({{"rIdA", "embeddings/a.bin|" + page}}));
        ASSERT_EQ(annots.size(), 1u);
        EXPECT_NEAR(num(annots[0], "x"), 10, 1e-6);
        EXPECT_NEAR(num(annots[0], "y"), 35, 1e-6) << "scale 0.5, centred vertically";
        EXPECT_NEAR(num(annots[0], "w"), 100, 1e-6);
    }
    const std::string late = std::string(1100, ' ') + page;
    EXPECT_TRUE(slideAnnots(frameXml(ole("rIdA")), withParts({{"rIdA", "embeddings/a.bin|" + late}})).empty())
        << "%PDF after the first 1024 bytes";
    const auto second = slideAnnots(frameXml(ole("rIdA") + ole("rIdB")),
                                    withParts({{"rIdA", "embeddings/a.bin|%PDF-1.4 garbage"}, {"rIdB", "embeddings/b.bin|" + page}}));
    EXPECT_EQ(second.size(), 1u) << "an object that does not open gives way to the next";
    EXPECT_TRUE(slideAnnots(frameXml(ole("rIdA"), "cx='1270000'"), withParts({{"rIdA", "embeddings/a.bin|" + page}})).empty())
        << "a frame without cy";
}

std::string chartPart(std::string_view plotArea) {
    return "<c:chartSpace xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart' " + std::string(kNs) +
           "><c:chart><c:plotArea>" + std::string(plotArea) + "</c:plotArea></c:chart></c:chartSpace>";
}

std::string series(std::vector<double> values, std::string_view extra = {}, std::string_view tag = "val") {
    std::string pts;
    for (double value : values) pts += "<c:pt idx='0'><c:v>" + NumberText::shortest(value) + "</c:v></c:pt>";
    return "<c:ser>" + std::string(extra) + "<c:" + std::string(tag) + "><c:numRef><c:numCache>" + pts +
           "</c:numCache></c:numRef></c:" + std::string(tag) + "></c:ser>";
}

const std::string kChartRef =
    "<c:chart xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart' r:id='rIdC'/>";

std::vector<JSONValue::Object> chartAnnots(const std::string& plotArea, std::string_view frameExtra = {}) {
    return slideAnnots(frameXml(kChartRef + std::string(frameExtra), "cx='2540000' cy='1270000'"),
                       withParts({{"rIdC", "charts/chart1.xml|" + chartPart(plotArea)}}));
}

std::vector<std::string> labels(const std::vector<JSONValue::Object>& annots) {
    std::vector<std::string> out;
    for (const auto& annot : annots) {
        if (str(annot, "type") == "text") out.push_back(str(annot, "text"));
    }
    return out;
}

TEST(PptxCharts, ColumnsAndValueAxis) {
    const auto annots = chartAnnots("<c:barChart><c:barDir val='col'/>" + series({3, 7, 5}) + "</c:barChart><c:valAx/>");
    EXPECT_EQ(labels(annots), (std::vector<std::string>{"0", "2", "4", "6", "8"}));
    int bars = 0;
    for (const auto& annot : annots) {
        if (str(annot, "type") == "rect" && str(annot, "fillColor") == "#4472C4") ++bars;
    }
    EXPECT_EQ(bars, 3);
    EXPECT_EQ(str(annots.back(), "textAlign"), "right");

    EXPECT_EQ(labels(chartAnnots("<c:barChart>" + series({0.3, 0.9}) + "</c:barChart>")),
              (std::vector<std::string>{"0", "0.2", "0.4", "0.6", "0.8", "1"}));
    EXPECT_EQ(labels(chartAnnots("<c:barChart>" + series({-4, -2}) + "</c:barChart>")),
              (std::vector<std::string>{"-4", "-3", "-2", "-1", "0", "1"}));
    EXPECT_EQ(labels(chartAnnots("<c:barChart>" + series({12}) + "</c:barChart><c:valAx><c:scaling><c:max val='5'/><c:min val='2'/></c:scaling></c:valAx>")).front(),
              "2");
    const auto hidden = chartAnnots("<c:barChart>" + series({1}) + "</c:barChart><c:valAx><c:delete val='true'/></c:valAx>");
    EXPECT_TRUE(labels(hidden).empty());
    EXPECT_EQ(str(hidden.back(), "type"), "rect") << "the plot frame stays";
}

TEST(PptxCharts, HostileAxesAreBounded) {
    const auto annots = chartAnnots("<c:barChart>" + series({1}) + "</c:barChart><c:valAx><c:scaling><c:min val='-1e15'/></c:scaling></c:valAx>");
    EXPECT_EQ(labels(annots).size(), 1000u) << "ticks are capped";
    EXPECT_FALSE(chartAnnots("<c:barChart>" + series({1e308, 1e308}) + "</c:barChart>").empty());
    EXPECT_TRUE(chartAnnots("<c:pieChart>" + series({1e308, 1e308}) + "</c:pieChart>").empty()) << "an infinite total";
    EXPECT_TRUE(chartAnnots("<c:pieChart>" + series({-1, 1}) + "</c:pieChart>").empty());
}

TEST(PptxCharts, LinesScatterPiesAndKinds) {
    const auto single = chartAnnots("<c:lineChart>" + series({4}) + "</c:lineChart>");
    for (const auto& annot : single) EXPECT_NE(str(annot, "type"), "polygon") << "one value draws no line";
    const auto scatter = chartAnnots("<c:scatterChart>" + series({4}, {}, "yVal") + "</c:scatterChart>");
    int markers = 0;
    for (const auto& annot : scatter) markers += str(annot, "type") == "ellipse";
    EXPECT_EQ(markers, 1);

    const auto pie = chartAnnots("<c:pieChart>" + series({1, 1, 2}) + "</c:pieChart>");
    ASSERT_EQ(pie.size(), 3u) << "slices only: no frame, no axis";
    const std::vector<size_t> pointCounts = {pie[0].at("points").asArray()->size(), pie[1].at("points").asArray()->size(),
                                             pie[2].at("points").asArray()->size()};
    EXPECT_EQ(pointCounts, (std::vector<size_t>{11, 11, 20})) << "centre plus 9, 9 and 18 steps";
    EXPECT_EQ(str(pie[0], "fillColor"), "#4472C4");
    EXPECT_EQ(str(pie[1], "fillColor"), "#ED7D31");
    EXPECT_EQ(str(pie[2], "fillColor"), "#A5A5A5");

    const std::string red = "<c:spPr><a:solidFill><a:srgbClr val='FF0000'/></a:solidFill></c:spPr>";
    const auto combo = chartAnnots("<c:barChart>" + series({1}, red) + "</c:barChart><c:lineChart>" + series({1, 2}) + "</c:lineChart>");
    for (const auto& annot : combo) EXPECT_NE(str(annot, "type"), "polygon") << "a combination draws only the bars";
    EXPECT_TRUE(chartAnnots("<c:radarChart>" + series({1}) + "</c:radarChart>").empty());
    EXPECT_TRUE(chartAnnots("<c:layout><c:barChart>" + series({1}) + "</c:barChart></c:layout>").empty());
}

std::string tableXml(std::string_view grid, std::string_view rows) {
    return "<a:tbl><a:tblPr/><a:tblGrid>" + std::string(grid) + "</a:tblGrid>" + std::string(rows) + "</a:tbl>";
}

TEST(PptxTables, GridCellsBordersAndText) {
    const std::string grid = "<a:gridCol w='1000000'/><a:gridCol w='3000000'/>";
    const std::string fill = "<a:tcPr><a:solidFill><a:srgbClr val='FFFF00'/></a:solidFill>"
                             "<a:lnL w='3175'><a:solidFill><a:srgbClr val='FF0000'><a:alpha val='50000'/></a:srgbClr></a:solidFill></a:lnL>"
                             "<a:lnR><a:noFill/></a:lnR><a:lnT w='1270'><a:solidFill><a:srgbClr val='0000FF'/></a:solidFill></a:lnT></a:tcPr>";
    const std::string rows = "<a:tr h='635000'><a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>cell</a:t></a:r></a:p></a:txBody>" + fill +
                             "</a:tc><a:tc hMerge='1'/></a:tr>";
    const auto annots = slideAnnots(frameXml(tableXml(grid, rows), "cx='2540000' cy='1270000'"));
    // Background, three borders (right has noFill), the text; the merged cell draws nothing.
    ASSERT_EQ(annots.size(), 5u);
    EXPECT_EQ(str(annots[0], "fillColor"), "#FFFF00");
    EXPECT_EQ(num(annots[0], "w"), 50) << "columns stretched to the 200-point frame";
    EXPECT_EQ(num(annots[1], "size"), 0.25);
    EXPECT_EQ(num(annots[1], "strokeOpacity"), 0.5);
    EXPECT_EQ(num(annots[2], "size"), 0.25);
    EXPECT_EQ(str(annots[3], "color"), "#808080");
    EXPECT_EQ(str(annots[4], "type"), "text");

    const auto span = slideAnnots(frameXml(tableXml("<a:gridCol w='100'/><a:gridCol w='100'/><a:gridCol w='100'/>",
                                                    "<a:tr h='100'><a:tc/><a:tc gridSpan='3'/></a:tr>")));
    ASSERT_EQ(span.size(), 8u) << "two cells of four grey borders";
    EXPECT_NEAR(num(span[6], "x"), 10 + 100, 1e-9) << "the span ends at the last column line";
    EXPECT_EQ(str(span[4], "color"), "#808080");
    EXPECT_EQ(num(span[4], "size"), 0.75);

    const auto negative = slideAnnots(frameXml(tableXml("<a:gridCol w='100'/>", "<a:tr><a:tc gridSpan='-5' rowSpan='0'/></a:tr>")));
    EXPECT_EQ(negative.size(), 4u) << "spans below one count as one";
    const auto merged = slideAnnots(frameXml(tableXml("<a:gridCol w='100'/><a:gridCol w='100'/>",
                                                      "<a:tr h='100'><a:tc gridSpan='2'/><a:tc hMerge='true'/></a:tr>")));
    EXPECT_EQ(merged.size(), 4u) << "hMerge true is a merge too";
    const auto flat = slideAnnots(frameXml(tableXml("<a:gridCol w='100'/>", "<a:tr/><a:tr/>")));
    EXPECT_TRUE(flat.empty()) << "rows without cells";
    EXPECT_TRUE(slideAnnots(frameXml(tableXml("", "<a:tr><a:tc/></a:tr>"))).empty());
}

TEST(PptxGraphicFrames, ChartBeforeTable) {
    const auto annots = slideAnnots(
        frameXml(kChartRef + tableXml("<a:gridCol w='100'/>", "<a:tr h='1'><a:tc/></a:tr>"), "cx='2540000' cy='1270000'"),
        withParts({{"rIdC", "charts/chart1.xml|" + chartPart("<c:pieChart>" + series({1}) + "</c:pieChart>")}}));
    ASSERT_EQ(annots.size(), 1u);
    EXPECT_EQ(str(annots[0], "type"), "polygon");
    const auto fallsThrough = slideAnnots(
        frameXml(kChartRef + tableXml("<a:gridCol w='100'/>", "<a:tr h='1'><a:tc/></a:tr>")),
        withParts({{"rIdC", "charts/chart1.xml|<broken"}}));
    EXPECT_EQ(fallsThrough.size(), 4u) << "an unreadable chart part falls through to the table";
}

}  // namespace frames_test
