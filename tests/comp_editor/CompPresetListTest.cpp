// Presets saved from the editor and the window that lists and deletes them, against the preferences
// file of this run's own XDG_CONFIG_HOME.
#include "CompEditorFixture.h"

#include "comp_editor/CompPresetListWindow.h"
#include "foundation/Preferences.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>

namespace sorvane::test {
namespace {

using kestrilo::Loc;
using kestrilo::LocF;

// A missing item gives "", which differs from the "-" the list shows for a blank value, so a cell
// that was never filled can't pass for one. Column 0 holds check box widgets and is read through
// cellWidget instead.
std::string cellText(const CompPresetListWindow& list, int row, int column) {
    const QTableWidgetItem* item = list.table->item(row, column);
    return item ? item->text().toStdString() : "";
}

TEST_F(CompEditorTest, PresetsAreSavedListedAndDeleted) {
    ASSERT_TRUE(std::getenv("XDG_CONFIG_HOME"));
    // rfind with position 0 matches only at the very start, so the result is 0 exactly when the
    // folder lies under XDG_CONFIG_HOME. The test saves and deletes presets, so it stops here
    // otherwise.
    ASSERT_EQ(kestrilo::Preferences::standardFolder().string().rfind(std::getenv("XDG_CONFIG_HOME"), 0), 0u);

    // Three samples that differ only in cytometer name, serial number or voltages, the values a
    // preset's key is made from; equal keys would break the count of three below.
    SampleRecipe a = threeColourSample(30);
    SampleRecipe b = threeColourSample(30);
    b.cyt = "  ";
    b.cytsn = "";
    b.voltages = {"1", "2"};
    SampleRecipe c = threeColourSample(30);
    c.cytsn = "SN-3";
    const std::string aId = addSample("a.fcs", a);
    const std::string bId = addSample("b.fcs", b);
    const std::string cId = addSample("c.fcs", c);

    // No presets yet.
    CompEditor& e = openEditor(aId);
    CompPresetListWindow* list = CompPresetListWindow::show(&e);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->table->rowCount(), 0);
    EXPECT_EQ(list->statusLabel->text().toStdString(), Loc("保存されているプリセットはありません。"));
    EXPECT_FALSE(list->deleteBtn->isEnabled());

    e.savePreset();
    EXPECT_EQ(e.statusLabel->text().toStdString(), Loc("プリセットとして保存しました（次回同じ装置のFCS読込時に自動適用）"));
    // Sample a is already open and saved. The load must finish before savePreset, which saves for
    // the sample the editor holds.
    for (const std::string& id : {bId, cId}) {
        e.loadData(id, std::nullopt);
        waitLoaded(e);
        e.savePreset();
    }
    ASSERT_EQ(app->listCompPresets().size(), 3u);

    // The same window comes forward again, reloaded, even after it was closed.
    CompPresetListWindow::window()->close();
    // The same pointer must come back after the close, so closing may hide the window but not
    // destroy it.
    EXPECT_EQ(CompPresetListWindow::show(&e), list);
    EXPECT_TRUE(CompPresetListWindow::window()->isVisible());
    ASSERT_EQ(list->table->rowCount(), 3);
    EXPECT_EQ(list->statusLabel->text().toStdString(), LocF("全%@件 / 選択 %@件", {3, 0}));
    // Sample b's row is found by its key, so the test doesn't depend on row order; -1 means no
    // match and stops the test before it is used as a row.
    int blank = -1;
    for (int r = 0; r < 3; ++r)
        if (list->rows[static_cast<size_t>(r)].key == *kestrilo::CompMath::compPresetKey(app->file(bId)->compCyt, app->file(bId)->compCytsn, app->file(bId)->compPnvArr)) blank = r;
    ASSERT_GE(blank, 0);
    EXPECT_EQ(cellText(*list, blank, 1), "-");
    EXPECT_EQ(cellText(*list, blank, 2), "-");
    EXPECT_EQ(cellText(*list, blank, 4), LocF("%@ 種: %@", {3, "FL1-A, FL2-A, FL3-A"}));
    EXPECT_NE(cellText(*list, blank, 3), "-");  // saved just now
    settle();
    std::filesystem::create_directories(SORVANE_TEST_OUTPUT_DIR);
    EXPECT_TRUE(CompPresetListWindow::window()->grab().save(QString::fromStdString(std::string(SORVANE_TEST_OUTPUT_DIR) + "/comp_preset_list.png")));

    // Two checked; one of them goes elsewhere before a reload: one key stays checked.
    static_cast<QCheckBox*>(list->table->cellWidget(0, 0))->setChecked(true);
    static_cast<QCheckBox*>(list->table->cellWidget(1, 0))->setChecked(true);
    EXPECT_TRUE(list->deleteBtn->isEnabled());
    EXPECT_EQ(list->statusLabel->text().toStdString(), LocF("全%@件 / 選択 %@件", {3, 2}));
    // Copies, because the reload changes the rows and these indices then no longer name the same
    // presets.
    const std::string goneKey = list->rows[0].key, keptKey = list->rows[1].key;
    // Deleted through the app, not the window, so the list still has both keys checked until
    // reload drops the one that is gone.
    EXPECT_EQ(app->deleteCompPresets({goneKey}), 1);
    list->reload();
    EXPECT_EQ(list->checked, (std::set<std::string>{keptKey}));
    EXPECT_EQ(list->statusLabel->text().toStdString(), LocF("全%@件 / 選択 %@件", {2, 1}));

    // Cancelling the question deletes nothing; confirming removes the checked one and says so in both windows.
    script->pressButton(1);
    // The answer is queued before the call because the question is asked and answered inside it:
    // button 1 cancels, button 0 confirms.
    list->deleteChecked();
    EXPECT_EQ(app->listCompPresets().size(), 2u);
    script->pressButton(0);
    list->deleteChecked();
    ASSERT_EQ(script->alerts().size(), 2u);
    // Index 1, since the cancelled question was recorded too.
    EXPECT_EQ(script->alerts()[1].message, LocF("選択した %@ 件のプリセットを削除しますか？", {1}));
    EXPECT_EQ(script->alerts()[1].informative, Loc("この操作は取り消せません。"));
    const std::vector<kestrilo::CompMath::CompPresetSummary> left = app->listCompPresets();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].key, keptKey);
    EXPECT_EQ(list->statusLabel->text().toStdString(), LocF("%@ 件のプリセットを削除しました。", {1}));
    EXPECT_EQ(e.statusLabel->text().toStdString(), LocF("%@ 件のプリセットを削除しました。", {1}));
    EXPECT_TRUE(list->checked.empty());

    // Select all, clear, and the file itself holds what is left.
    list->selectAll();
    EXPECT_EQ(list->checked.size(), 1u);
    list->clearChecks();
    EXPECT_FALSE(list->deleteBtn->isEnabled());
    // A preset's key is also its preferences key, prefix included, so comparing the whole list
    // shows that both deletions reached the store.
    EXPECT_EQ(kestrilo::Preferences::standard().keys("qrd_comp_"), (std::vector<std::string>{left[0].key}));
}

}  // namespace
}  // namespace sorvane::test
