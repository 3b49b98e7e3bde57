// The toolbar's icons drawn at 1x and 2x, and its flat buttons and colour bars, without a layout view.
#include "annotations/ParametricShape.h"
#include "controls/ToolbarButtons.h"
#include "controls/ToolbarIcons.h"
#include "controls/ToolbarPalette.h"
#include "render_records/LineDashStyle.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace toolbar_icons_test {

// --- Icons --------------------------------------------------------------------------------------------

struct NamedIcon {
    // Also the PNG's file name and the trace label, so it must be unique and valid in a path; a
    // repeated name would overwrite the earlier image.
    std::string name;
    sorvane::ToolbarIcon icon;
};

// The fixed icons come first, then one entry per key of each family. The prefixes keep shared keys
// apart, as in "align_left" and "text_left". Shapes and dashes come from the program's own lists,
// so a kind added there is drawn here without a change to the test.
std::vector<NamedIcon> everyIcon() {
    using namespace sorvane::ToolbarIcons;
    const QColor ink = sorvane::ToolbarPalette::ink();
    std::vector<NamedIcon> all = {
        {"rect", rectTool(ink)},         {"ellipse", ellipseTool(ink)},     {"polygon", polygonTool(ink)},
        {"bezier", bezierTool(ink)},     {"front", bringToFront()},         {"back", sendToBack()},
        {"flipV", flipVertical()},       {"flipH", flipHorizontal()},       {"group", group()},
        {"ungroup", ungroup()},          {"repair", repair()},              {"finder", finder()},
        {"distV", distributeVertical()}, {"distH", distributeHorizontal()}, {"height", heightIcon(sorvane::ToolbarPalette::blue())},
        {"width", widthIcon(sorvane::ToolbarPalette::blue())}, {"lock", aspectLock(ink)}, {"stroke", strokeColor()},
        {"fill", fillColor()},
    };
    for (const std::string& kind : kestrilo::ParametricShape::all()) all.push_back({"shape_" + kind, shapeIcon(kind, ink)});
    for (const char* key : {"left", "hcenter", "right", "top", "vcenter", "bottom"}) all.push_back({std::string("align_") + key, align(key)});
    for (const char* key : {"left", "center", "right"}) all.push_back({std::string("text_") + key, textAlign(key, ink)});
    for (const char* key : {"top", "middle", "bottom"}) all.push_back({std::string("vtext_") + key, textVAlign(key, ink)});
    // Two styles, three sizes and two variants each: twelve arrow icons.
    for (const char* style : {"classic", "slim"})
        for (const char* size : {"small", "medium", "large"}) {
            all.push_back({std::string("arrow_") + style + "_" + size, arrowPreset(ink, style, size, false, false)});
            all.push_back({std::string("arrowmenu_start_") + style + "_" + size, arrowPreset(ink, style, size, true, true)});
        }
    all.push_back({"dash_solid", dashIcon(std::nullopt, false, ink)});
    for (const auto& name : kestrilo::LineDashStyle::names()) all.push_back({"dash_" + name.key, dashIcon(name.key, true, ink)});
    return all;
}

// Counts pixels with alpha above 40 of 255, so faint antialiased fringes alone don't count as ink.
int64_t visiblePixels(const QImage& image) {
    int64_t n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 40) ++n;
    return n;
}

// Every icon drawn at 1x and 2x: saved in the output folder, one sheet per scale to look at; each
// has ink, its 2x image is twice as large, the active white variant keeps the fixed fill colour.
TEST(ToolbarIcons, EveryIconIsDrawnAtOneAndTwoTimes) {
    const std::filesystem::path folder = std::filesystem::path(SORVANE_TEST_OUTPUT_DIR) / "toolbar_icons";
    std::filesystem::create_directories(folder);
    const std::vector<NamedIcon> icons = everyIcon();
    for (qreal dpr : {1.0, 2.0}) {
        const int cellW = int(80 * dpr), cellH = int(26 * dpr);
        // Six icons a row, with the row count rounded up: 30 icons take (30 + 5) / 6 = 5 rows, 31
        // take 6.
        QImage sheet(cellW * 6, cellH * int((icons.size() + 5) / 6), QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        for (size_t i = 0; i < icons.size(); ++i) {
            const QImage image = icons[i].icon.image(dpr);
            SCOPED_TRACE(icons[i].name);
            // A fractional size is rounded up to whole pixels, so the icon's edge isn't cut off.
            EXPECT_EQ(image.width(), int(std::ceil(icons[i].icon.size.width() * dpr)));
            EXPECT_EQ(image.height(), int(std::ceil(icons[i].icon.size.height() * dpr)));
            // The threshold grows with the area: more than 8 pixels at 1x, more than 32 at 2x.
            EXPECT_GT(visiblePixels(image), int64_t(8 * dpr * dpr)) << "the icon draws something";
            const std::string file = icons[i].name + (dpr > 1 ? "@2x" : "") + ".png";
            EXPECT_TRUE(image.save(QString::fromStdString((folder / file).string()), "PNG"));
            QImage plain = image;
            // With its ratio left at 2 the painter would draw the image at half size; at 1 each
            // image pixel lands on one sheet pixel.
            plain.setDevicePixelRatio(1);
            // Icon 8 at 2x goes to column 2, row 1, which is x 2 * 160 + 2 = 322 and y 52 + 2 =
            // 54.
            painter.drawImage(QPoint(int(i % 6) * cellW + 2, int(i / 6) * cellH + 2), plain);
        }
        // The painter must let go of the sheet before it is saved.
        painter.end();
        const std::filesystem::path out = folder / (dpr > 1 ? "sheet@2x.png" : "sheet.png");
        EXPECT_TRUE(sheet.save(QString::fromStdString(out.string()), "PNG"));
        std::printf("icons: %s\n", out.c_str());
    }
    using namespace sorvane::ToolbarIcons;
    const QColor ink = sorvane::ToolbarPalette::ink();
    // An unknown kind is the block arrow, an unknown dash the solid line.
    EXPECT_EQ(shapeIcon("nonsense", ink).image(2), shapeIcon("blockarrow", ink).image(2));
    EXPECT_EQ(dashIcon(std::string("nonsense"), false, ink).image(2), dashIcon(std::nullopt, false, ink).image(2));
    // Without this check, a dashIcon that ignored its key would pass the line above.
    EXPECT_NE(dashIcon(std::string("dot"), false, ink).image(2), dashIcon(std::nullopt, false, ink).image(2));
    // The active image keeps the fill: the middle of the rectangle tool is iconFill in both.
    const QColor fill = sorvane::ToolbarPalette::iconFill();
    for (QColor c : {ink, QColor(Qt::white)}) {
        // Pixel 18 at 2x is point 9 in the icon's own units. The tolerance of 0.02 is about 5
        // steps of 255.
        const QColor mid = QColor::fromRgba(rectTool(c).image(2).pixel(18, 18));
        EXPECT_NEAR(mid.redF(), fill.redF(), 0.02);
        EXPECT_NEAR(mid.greenF(), fill.greenF(), 0.02);
    }
    // "classic" ends its shaft square at x 5 (butt cap); "slim" rounds it past the end.
    const QImage classic = arrowPreset(ink, "classic", "medium", false, false).image(4);
    const QImage slim = arrowPreset(ink, "slim", "medium", false, false).image(4);
    // At 4 pixels a unit, x 4 * 5 - 3 = 17 covers 4.25 to 4.5, just left of the shaft's end at 5,
    // and y 40 is the shaft's line at 10. Only a rounded cap reaches that pixel.
    EXPECT_LT(qAlpha(classic.pixel(4 * 5 - 3, 4 * 10)), 40);
    EXPECT_GT(qAlpha(slim.pixel(4 * 5 - 3, 4 * 10)), 40);
}

// Disabled flat buttons are drawn faint; a colour bar shows white for "transparent" and black for
// a colour it cannot read.
TEST(ToolbarButtons, DisabledButtonsAndColourBars) {
    sorvane::FlatToolButton button(sorvane::ToolbarIcons::repair(), QString(), {});
    button.resize(28, 22);
    QImage on(28, 22, QImage::Format_ARGB32), off(28, 22, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so both are filled before anything is rendered onto
    // them.
    on.fill(Qt::white), off.fill(Qt::white);
    button.render(&on);
    button.setEnabled(false);
    button.render(&off);
    // The centre of the 28 by 22 button. Red tells the two states apart: the green cross has
    // little of it, while at 0.4 x 0.4 = 0.16 opacity over white at least 0.84 * 255, about 214,
    // remains.
    const QColor cross = QColor::fromRgb(on.pixel(14, 11)), faint = QColor::fromRgb(off.pixel(14, 11));
    EXPECT_LT(cross.red(), 40) << "the green cross";
    EXPECT_GT(faint.red(), 150) << "at 0.4 x 0.4 the cross is faint";

    struct Bar {
        const char* color;
        QColor expected;
    };
    for (const Bar& b : {Bar{"transparent", Qt::white}, Bar{"none", Qt::white}, Bar{"", Qt::white},
                         Bar{"#ff0000", Qt::red}, Bar{"zzz", Qt::black}}) {
        sorvane::ColorBarButton bar("stroke");
        bar.barColor = b.color;
        QImage image(34, 26, QImage::Format_ARGB32);
        // Gray is neither white, red nor black: its red and green of 160 are more than 30 away
        // from each expected value, so a bar that isn't painted fails.
        image.fill(Qt::gray);
        bar.render(&image);
        // Halfway across the 34 pixels and at row 21 of 26, inside the colour bar near the bottom
        // edge.
        const QColor mid = QColor::fromRgb(image.pixel(17, 26 - 5));
        // Red and green are enough to separate the three results: white is high in both, red only
        // in the first, black in neither.
        EXPECT_NEAR(mid.red(), b.expected.red(), 30) << b.color;
        EXPECT_NEAR(mid.green(), b.expected.green(), 30) << b.color;
    }
}

}  // namespace toolbar_icons_test
