// The context menu's rows whose commands other parts of the editor register, its submenus (underline,
// gate style, special copy, export), and the rows wired here to the document.
#include "EditOverlayFixture.h"

#include "text/UnderlineStyle.h"

#include <QBuffer>
#include <QImage>

#include <map>

namespace edit_overlay_test {

namespace {

// The row with that title, searched in the menu and its submenus.
QAction* row(QMenu& menu, const std::string& title) {
    // Depth first: a row's own title is tested before its submenu is searched, so a submenu's
    // opening row can be found by title too, and the first match in menu order wins. That is how
    // "PDF" is found without naming the submenu that holds it.
    for (QAction* a : menu.actions()) {
        if (a->text().toStdString() == title) return a;
        if (a->menu())
            if (QAction* inner = row(*a->menu(), title)) return inner;
    }
    // Null means no such row at this level or below, so callers assert the pointer before they
    // read its state.
    return nullptr;
}

// Null both when the title is missing and when the row exists but opens no submenu, so one
// ASSERT_TRUE covers both cases.
QMenu* submenu(QMenu& menu, const std::string& title) {
    QAction* a = row(menu, title);
    return a ? a->menu() : nullptr;
}

// Pixel size and page size are given apart, so a test can choose the image's resolution: 400
// pixels placed over 100 page units is 4 pixels per unit. The place on the page is fixed at (400,
// 100).
kestrilo::Annotation image(const std::string& id, int pixelsW, int pixelsH, double w, double h) {
    QImage pixels(pixelsW, pixelsH, QImage::Format_RGB32);
    pixels.fill(Qt::darkCyan);
    QByteArray png;
    // The buffer writes into `png` and has to be open before the save. The image is really
    // encoded, so its pixel size can be read back from the data URL.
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

// The commands live in a registry reached through a static function, so a change made by one test
// would be seen by the next. Tests change it through record() and unregister(), which both call
// keep() first, and TearDown() puts the kept entries back.
class OverlayContextMenuTest : public EditOverlayTest {
protected:
    void TearDown() override {
        // The editor's own commands come back for the tests after this one.
        auto& commands = sorvane::LayoutEditOverlay::contextCommands();
        // An empty command in `saved` means the name was not registered before the test, so it is
        // erased rather than stored as an empty entry.
        for (auto& [name, command] : saved) {
            if (command) commands[name] = std::move(command);
            else commands.erase(name);
        }
        EditOverlayTest::TearDown();
    }
    // Registers a command that records what it was given.
    void record(const std::string& name) {
        keep(name);
        // The lambda holds `this`, so it must not stay in the registry after the test object is
        // gone; TearDown() replaces or erases it.
        sorvane::LayoutEditOverlay::contextCommands()[name] = [this, name](sorvane::LayoutEditOverlay&, const QVariant& v) {
            calls.emplace_back(name, v);
        };
    }
    // Takes a command out, as a build without it would have it.
    void unregister(const std::string& name) {
        keep(name);
        sorvane::LayoutEditOverlay::contextCommands().erase(name);
    }
    // Only the first call for a name saves anything. A test may unregister a command and then
    // record it; saving again at that point would store the empty state, and TearDown() would
    // erase the editor's own command.
    void keep(const std::string& name) {
        auto& commands = sorvane::LayoutEditOverlay::contextCommands();
        if (saved.count(name)) return;
        const auto found = commands.find(name);
        saved[name] = found == commands.end() ? sorvane::LayoutEditOverlay::ContextCommand{} : found->second;
    }
    // The state before the test's first change, by command name; an empty command stands for "was
    // not there".
    std::map<std::string, sorvane::LayoutEditOverlay::ContextCommand> saved;
    // Name and argument of each recorded command, in the order in which the rows were triggered.
    std::vector<std::pair<std::string, QVariant>> calls;
};

TEST_F(OverlayContextMenuTest, RowsOfOtherPartsAreDisabledUntilTheirCommandIsRegistered) {
    page({rect("a1", 100, 100)}, {plot("L1", 100, 400, 200, 200, 1)});
    drag({110, 110}, {110, 110});
    // The drag before this starts and ends at one point, so it is a click that selects a1; the
    // menu is then opened at the same place.
    std::unique_ptr<QMenu> menu = overlay().prepareContextMenu({110, 110});
    QAction* pdf = row(*menu, "PDF");
    ASSERT_TRUE(pdf && pdf->isEnabled()) << "the editor registers saving a selection";
    for (const char* name : {"ctxExportSelectionPDF", "ctxExportSelectionPNG"}) unregister(name);
    menu = overlay().prepareContextMenu({110, 110});
    // Assigning the new menu deleted the old one, so the former `pdf` pointer must not be used and
    // the row is looked up again.
    pdf = row(*menu, "PDF");
    ASSERT_TRUE(pdf);
    EXPECT_FALSE(pdf->isEnabled()) << "a row without its command";
    // With the two export commands gone these rows must stay enabled, which shows that each
    // depends on its own command and not on the registry as a whole.
    for (const char* title : {"コピー", "カット", "ペースト", "複製", "PNGコピー", "SVGコピー", "角を丸める…", "透明度…", "光沢…"}) {
        QAction* a = row(*menu, L(title));
        ASSERT_TRUE(a && a->isEnabled()) << title << " runs the editor's own command";
    }
    for (const char* name : {"ctxExportSelectionPDF", "ctxExportSelectionPNG"}) record(name);
    menu = overlay().prepareContextMenu({110, 110});
    ASSERT_TRUE(row(*menu, "PDF")->isEnabled()) << "registered: enabled";
    row(*menu, "PDF")->trigger();
    row(*menu, "PNG 300dpi")->trigger();
    // Triggering runs the command at once, so both calls are already there, in the order of the
    // two triggers.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, "ctxExportSelectionPDF");
    EXPECT_EQ(calls[1].first, "ctxExportSelectionPNG");
    // The resolution travels as the command's argument: one PNG command serves the rows, and the
    // "PNG 300dpi" row passes 300.
    EXPECT_EQ(calls[1].second.toDouble(), 300);
    EXPECT_EQ(row(*menu, L("SVGコピー"))->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));

    // Copy needs a selection; paste does not.
    menu = overlay().prepareContextMenu({600, 700});
    EXPECT_FALSE(row(*menu, L("コピー"))->isEnabled());
    EXPECT_TRUE(row(*menu, L("ペースト"))->isEnabled());
    // The middle of the plot, which spans 100 to 300 across and 400 to 600 down. Opening the menu
    // there also sets the item the menu's commands work on.
    menu = overlay().prepareContextMenu({200, 500});
    EXPECT_EQ(overlay().ctxItemId, "L1");
    QAction* gates = row(*menu, L("ゲートスタイル"));
    ASSERT_TRUE(gates);
    EXPECT_FALSE(gates->isEnabled()) << "a plot without a sample has no gates to style";
}

TEST_F(OverlayContextMenuTest, TheExportSubmenuOffersAnImagesOwnResolution) {
    page({rect("a1", 100, 100), image("i1", 400, 200, 100, 50)});
    // One export command is taken out and the other recorded, so the expected rows show that a row
    // without its command is still listed, only disabled.
    unregister("ctxExportSelectionPDF");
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

    // A click inside the image, which spans 400 to 500 across and 100 to 150 down.
    drag({420, 110}, {420, 110});
    ASSERT_EQ(selection(), std::vector<std::string>{"i1"});
    menu = overlay().prepareContextMenu({420, 110});
    exports = submenu(*menu, L("エクスポート"));
    ASSERT_TRUE(exports);
    // For an image the four fixed resolutions give way to a single row with its own; the PDF row
    // stays first.
    EXPECT_EQ(rows(*exports), (std::vector<std::pair<std::string, bool>>{{"PDF", false}, {L("PNG（元の解像度）"), true}}));
    exports->actions()[1]->trigger();
    ASSERT_EQ(calls.size(), 1u);
    // 400 / 100 = 4 pixels per unit, times 96 gives 384. The height has the same ratio (200 / 50),
    // so this image does not tell which side is used.
    EXPECT_DOUBLE_EQ(calls[0].second.toDouble(), 384) << "400 pixels over 100 page units at 96 per inch";
    for (const char* title : {"明るさ調整…", "白色透明化…", "画像の角を丸める…", "文字列抽出…"}) EXPECT_TRUE(row(*menu, L(title))) << title;
}

TEST_F(OverlayContextMenuTest, TheUnderlineSubmenuChecksTheSelectionsStyleAndSetsIt) {
    page({textAnnot("t1", 100, 100, 160, "Title")});
    drag({110, 108}, {110, 108});
    ASSERT_EQ(selection(), std::vector<std::string>{"t1"});
    std::unique_ptr<QMenu> menu = overlay().prepareContextMenu({110, 108});
    QMenu* underline = submenu(*menu, L("下線"));
    ASSERT_TRUE(underline);
    // One row for no underline, one separator, then a row for each style: style i sits at action i
    // + 2.
    ASSERT_EQ(size_t(underline->actions().size()), 2 + kestrilo::UnderlineStyle::all().size());
    EXPECT_TRUE(underline->actions()[0]->isChecked()) << "なし while nothing is underlined";
    EXPECT_TRUE(underline->actions()[1]->isSeparator());
    // The second style, hence action 3 below.
    const std::string key = kestrilo::UnderlineStyle::all()[1];
    underline->actions()[3]->trigger();
    EXPECT_EQ(doc().uniformSelectedTextUnderline(), key);
    // The check marks are read from a menu built after the change, with the text still selected.
    menu = overlay().prepareContextMenu({110, 108});
    underline = submenu(*menu, L("下線"));
    EXPECT_FALSE(underline->actions()[0]->isChecked());
    EXPECT_TRUE(underline->actions()[3]->isChecked());
    EXPECT_EQ(underline->actions()[3]->data().toString().toStdString(), key);
}

TEST_F(OverlayContextMenuTest, UnionJoinsTwoOverlappingShapesWithOneUndoStep) {
    // a1 covers 100 to 180 by 100 to 160 and a2 covers 140 to 220 by 130 to 190, so they share the
    // area 140 to 180 by 130 to 160. The drag below starts on empty paper and encloses both.
    page({rect("a1", 100, 100, 80, 60), rect("a2", 140, 130, 80, 60)});
    drag({90, 90}, {240, 210});
    ASSERT_EQ(selection(), (std::vector<std::string>{"a1", "a2"}));
    // Taken after the selection is made, so that only the join is counted.
    const size_t depth = undoDepth(doc());
    // This point lies on a1 alone; the join row is enabled only if opening the menu keeps both
    // shapes selected.
    std::unique_ptr<QMenu> menu = overlay().prepareContextMenu({120, 120});
    QAction* join = row(*menu, L("オブジェクト合体"));
    ASSERT_TRUE(join && join->isEnabled());
    join->trigger();
    EXPECT_EQ(doc().activeRef().annotsv().size(), 1u);
    EXPECT_EQ(undoDepth(doc()), depth + 1);
    doc().undo();
    // A single undo has to bring back both shapes, not just remove the joined one.
    EXPECT_EQ(doc().activeRef().annotsv().size(), 2u);
}

}  // namespace edit_overlay_test
