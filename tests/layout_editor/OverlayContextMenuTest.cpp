// The context menu's rows whose commands other parts of the editor register, its submenus (underline,
// gate style, special copy, export), and the rows wired here to the document.
#include "EditOverlayFixture.h"

#include "text/UnderlineStyle.h"

#include <QBuffer>
#include <QImage>

namespace edit_overlay_test {

namespace {

// The row with that title, searched in the menu and its submenus.
QAction* row(QMenu& menu, const std::string& title) {
    for (QAction* a : menu.actions()) {
        if (a->text().toStdString() == title) return a;
        if (a->menu())
            if (QAction* inner = row(*a->menu(), title)) return inner;
    }
    return nullptr;
}

QMenu* submenu(QMenu& menu, const std::string& title) {
    QAction* a = row(menu, title);
    return a ? a->menu() : nullptr;
}

kestrilo::Annotation image(const std::string& id, int pixelsW, int pixelsH, double w, double h) {
    QImage pixels(pixelsW, pixelsH, QImage::Format_RGB32);
    pixels.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    pixels.save(&buffer, "PNG");
    kestrilo::Annotation a;
    a.id = id;
    a.type = "image";
    a.x = 400, a.y = 100, a.w = w, a.h = h;
    a.dataUrl = kestrilo::SharedText("data:image/png;base64," + png.toBase64().toStdString());
    return a;
}

}  // namespace

class OverlayContextMenuTest : public EditOverlayTest {
protected:
    void TearDown() override {
        for (const std::string& name : registered) sorvane::LayoutEditOverlay::contextCommands().erase(name);
        EditOverlayTest::TearDown();
    }
    // Registers a command that records what it was given.
    void record(const std::string& name) {
        registered.push_back(name);
        sorvane::LayoutEditOverlay::contextCommands()[name] = [this, name](sorvane::LayoutEditOverlay&, const QVariant& v) {
            calls.emplace_back(name, v);
        };
    }
    std::vector<std::string> registered;
    std::vector<std::pair<std::string, QVariant>> calls;
};

TEST_F(OverlayContextMenuTest, RowsOfOtherPartsAreDisabledUntilTheirCommandIsRegistered) {
    page({rect("a1", 100, 100)}, {plot("L1", 100, 400, 200, 200, 1)});
    drag({110, 110}, {110, 110});
    std::unique_ptr<QMenu> menu = overlay().prepareContextMenu({110, 110});
    for (const char* title : {"コピー", "カット", "ペースト", "複製", "角を丸める…", "透明度…", "光沢…", "PNGコピー", "SVGコピー", "PDF"}) {
        QAction* a = row(*menu, title == std::string("PDF") ? std::string("PDF") : L(title));
        ASSERT_TRUE(a) << title;
        EXPECT_FALSE(a->isEnabled()) << title << " has no command yet";
    }
    for (const char* name : {"ctxCopy", "ctxPaste", "ctxRoundCorners", "ctxGloss", "ctxCopySVG", "ctxExportSelectionPDF",
                             "ctxExportSelectionPNG", "ctxPlotSettings"})
        record(name);
    menu = overlay().prepareContextMenu({110, 110});
    for (const char* title : {"コピー", "ペースト", "角を丸める…", "光沢…", "SVGコピー"}) {
        QAction* a = row(*menu, L(title));
        ASSERT_TRUE(a && a->isEnabled()) << title;
        a->trigger();
    }
    EXPECT_FALSE(row(*menu, L("カット"))->isEnabled()) << "registered rows only";
    row(*menu, "PNG 300dpi")->trigger();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].first, "ctxCopy");
    EXPECT_EQ(calls[4].first, "ctxCopySVG");
    EXPECT_EQ(calls[5].first, "ctxExportSelectionPNG");
    EXPECT_EQ(calls[5].second.toDouble(), 300);
    EXPECT_EQ(row(*menu, L("SVGコピー"))->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));

    // Copy needs a selection; paste does not. The plot's settings row follows the clicked plot.
    menu = overlay().prepareContextMenu({600, 700});
    EXPECT_FALSE(row(*menu, L("コピー"))->isEnabled());
    EXPECT_TRUE(row(*menu, L("ペースト"))->isEnabled());
    menu = overlay().prepareContextMenu({200, 500});
    ASSERT_TRUE(row(*menu, L("プロット設定")));
    row(*menu, L("プロット設定"))->trigger();
    EXPECT_EQ(calls.back().first, "ctxPlotSettings");
    EXPECT_EQ(overlay().ctxItemId, "L1");
    QAction* gates = row(*menu, L("ゲートスタイル"));
    ASSERT_TRUE(gates);
    EXPECT_FALSE(gates->isEnabled()) << "a plot without a sample has no gates to style";
    EXPECT_FALSE(gates->menu());
}

TEST_F(OverlayContextMenuTest, TheExportSubmenuOffersAnImagesOwnResolution) {
    page({rect("a1", 100, 100), image("i1", 400, 200, 100, 50)});
    record("ctxExportSelectionPNG");
    drag({110, 110}, {110, 110});
    std::unique_ptr<QMenu> menu = overlay().prepareContextMenu({110, 110});
    QMenu* exports = submenu(*menu, L("エクスポート"));
    ASSERT_TRUE(exports);
    EXPECT_EQ(rows(*exports), (std::vector<std::pair<std::string, bool>>{
                                  {"PDF", false}, {"PNG 72dpi", true}, {"PNG 144dpi", true}, {"PNG 300dpi", true}, {"PNG 600dpi", true}}));
    QMenu* special = submenu(*menu, L("特殊コピー"));
    ASSERT_TRUE(special);
    EXPECT_EQ(rows(*special).size(), 2u);

    drag({420, 110}, {420, 110});
    ASSERT_EQ(selection(), std::vector<std::string>{"i1"});
    menu = overlay().prepareContextMenu({420, 110});
    exports = submenu(*menu, L("エクスポート"));
    ASSERT_TRUE(exports);
    EXPECT_EQ(rows(*exports), (std::vector<std::pair<std::string, bool>>{{"PDF", false}, {L("PNG（元の解像度）"), true}}));
    exports->actions()[1]->trigger();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_DOUBLE_EQ(calls[0].second.toDouble(), 384) << "400 pixels over 100 page units at 96 per inch";
    for (const char* title : {"明るさ調整…", "白色透明化…", "画像の角を丸める…", "文字列抽出…"}) EXPECT_TRUE(row(*menu, L(title))) << title;
}

TEST_F(OverlayContextMenuTest, TheUnderlineSubmenuChecksTheSelectionsStyleAndSetsIt) {
    kestrilo::Annotation text;
    text.id = "t1";
    text.type = "text";
    text.x = 100, text.y = 100, text.w = 160;
    text.text = "Title";
    text.textSize = 14;
    text.textColor = "#000000";
    page({text});
    drag({110, 108}, {110, 108});
    ASSERT_EQ(selection(), std::vector<std::string>{"t1"});
    std::unique_ptr<QMenu> menu = overlay().prepareContextMenu({110, 108});
    QMenu* underline = submenu(*menu, L("下線"));
    ASSERT_TRUE(underline);
    ASSERT_EQ(size_t(underline->actions().size()), 2 + kestrilo::UnderlineStyle::all().size());
    EXPECT_TRUE(underline->actions()[0]->isChecked()) << "なし while nothing is underlined";
    EXPECT_TRUE(underline->actions()[1]->isSeparator());
    const std::string key = kestrilo::UnderlineStyle::all()[1];
    underline->actions()[3]->trigger();
    EXPECT_EQ(doc().uniformSelectedTextUnderline(), key);
    menu = overlay().prepareContextMenu({110, 108});
    underline = submenu(*menu, L("下線"));
    EXPECT_FALSE(underline->actions()[0]->isChecked());
    EXPECT_TRUE(underline->actions()[3]->isChecked());
    EXPECT_EQ(underline->actions()[3]->data().toString().toStdString(), key);
}

TEST_F(OverlayContextMenuTest, UnionJoinsTwoOverlappingShapesWithOneUndoStep) {
    page({rect("a1", 100, 100, 80, 60), rect("a2", 140, 130, 80, 60)});
    drag({90, 90}, {240, 210});
    ASSERT_EQ(selection(), (std::vector<std::string>{"a1", "a2"}));
    const size_t depth = undoDepth(doc());
    std::unique_ptr<QMenu> menu = overlay().prepareContextMenu({120, 120});
    QAction* join = row(*menu, L("オブジェクト合体"));
    ASSERT_TRUE(join && join->isEnabled());
    join->trigger();
    EXPECT_EQ(doc().activeRef().annotsv().size(), 1u);
    EXPECT_EQ(undoDepth(doc()), depth + 1);
    doc().undo();
    EXPECT_EQ(doc().activeRef().annotsv().size(), 2u);
}

using OverlayGateStyleMenu = QuadrantWorkspaceTest;

// The quadrant workspace's plot of its whole sample shows the four quadrant gates: the gate style
// submenu lists them by name and hands the chosen one's [plot, gate] to the panel's command.
TEST_F(OverlayGateStyleMenu, TheSubmenuListsThePlotsGatesByName) {
    const auto& [session, sample, gateIds] = quadrant;
    sorvane::NativeLayoutView view(session);
    view.resize(1200, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    session->addPlotToLayout(sample, 0, 1, std::nullopt, 100, 100, 300, 300, "dot", 96);
    view.refreshFromModel();
    ASSERT_EQ(view.doc().activeRef().itemsv().size(), 1u);
    const std::string itemId = *view.doc().activeRef().itemsv()[0].id;
    std::vector<QVariant> chosen;
    sorvane::LayoutEditOverlay::contextCommands()["ctxGateStyle"] = [&](sorvane::LayoutEditOverlay&, const QVariant& v) {
        chosen.push_back(v);
    };
    std::unique_ptr<QMenu> menu = view.editOverlay->prepareContextMenu({250, 250});
    QMenu* gates = submenu(*menu, L("ゲートスタイル"));
    ASSERT_TRUE(gates);
    ASSERT_EQ(gates->actions().size(), 4);
    std::vector<std::string> keys;
    for (QAction* a : gates->actions()) {
        const QStringList represented = a->data().toStringList();
        ASSERT_EQ(represented.size(), 2);
        EXPECT_EQ(represented[0].toStdString(), itemId);
        keys.push_back(represented[1].toStdString());
        const std::optional<std::string> name = session->file(sample)->gates.at(keys.back()).name;
        EXPECT_EQ(a->text().toStdString(), name && !name->empty() ? *name : keys.back());
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, gateIds);
    gates->actions()[2]->trigger();
    sorvane::LayoutEditOverlay::contextCommands().erase("ctxGateStyle");
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].toStringList(), gates->actions()[2]->data().toStringList());
}

}  // namespace edit_overlay_test
