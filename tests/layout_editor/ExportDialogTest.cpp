// The export dialog: its rows and format choices, and the PDF and Illustrator jobs with their
// success, failure and cancellation, the written files read back by outside PDF tools.
#include "LayoutViewFixture.h"

#include "controls/AnnotToolbar.h"
#include "controls/ToolbarButtons.h"
#include "export_ui/ExportDialog.h"
#include "pdf_export/PdfOracle.h"
#include "sample_data/Localization.h"
#include "shell/Prompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

using namespace layout_view_fixture;

namespace export_dialog_test {

// Drives the export dialog over a live layout view, with a scripted prompter standing in for save
// panels and alerts. A test builds three layouts, opens the dialog, sets its rows and format, and
// queues the panel's answer before it calls onExport, because the panel is asked inside that call.
// The job then goes on after onExport returns, so results are awaited by running the event loop.
// Success closes the dialog and ends the use of its pointer; cancellation and failure leave it
// open, and teardown ends whatever is still there.
class ExportDialogTest : public LayoutViewTest {
protected:
    void SetUp() override {
        LayoutViewTest::SetUp();
        sorvane::setPrompter(prompter);
    }
    // Stops a running job before closing its dialog, and the dialogs before the base fixture goes.
    // The pointers are guarded because a dialog may be destroyed while the wait runs the event
    // loop, so each step checks again.
    void TearDown() override {
        for (const QPointer<sorvane::ExportDialog>& d : sorvane::ExportDialog::openDialogs())
            if (d) {
                if (d->jobControl) d->onCancel();
                waitFor([&] { return !d || !d->isRunning(); }, 60000);
                if (d) d->closeDialog();
            }
        // Gives pending events, deferred deletions included, a turn before the base fixture is
        // torn down.
        QTest::qWait(20);
        LayoutViewTest::TearDown();
    }
    // Three layouts, the second named and active; the first holds a plot of a loaded sample.
    void threeLayouts() {
        // Leaves index 0 with an empty name, index 1 as "Figure two" and index 2 with no name.
        // Active is index 1, neither first nor last, so a dialog that merely checked an end row
        // would be caught.
        const std::string sample = loadSample(2000);
        addItems({samplePlot("L1", sample, 40, 40)});
        kestrilo::Annotation words;
        words.id = "t1", words.type = "text", words.x = 100, words.y = 400, words.size = 24, words.text = "First words";
        addAnnots({words});
        view->addLayout();
        kestrilo::Layout named = doc().active();
        named.name = "Figure two";
        doc().setActive(std::move(named));
        view->addLayout();
        renameActive(std::nullopt);
        // Renaming reaches only the active layout, so the first one has to be made active before
        // its name can change.
        view->switchLayout(0);
        renameActive("");  // unnamed and empty names are listed by position
        view->switchLayout(1);
    }
    // Edits a copy and hands the whole layout back through setActive. A nullopt means no name at
    // all, which is distinct from an empty string.
    void renameActive(std::optional<std::string> name) {
        kestrilo::Layout layout = doc().active();
        layout.name = std::move(name);
        doc().setActive(std::move(layout));
    }
    // Binary mode keeps the bytes as written. A file that can't be opened gives an empty vector,
    // so callers check existence first or two missing files would compare equal.
    static std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Shared, so the test can go on queuing answers and reading the recorded panels and alerts
    // after setPrompter has been given it.
    std::shared_ptr<sorvane::ScriptedPrompter> prompter = std::make_shared<sorvane::ScriptedPrompter>();
};

TEST_F(ExportDialogTest, OpensWithTheActiveLayoutCheckedAndPdfAt300) {
    threeLayouts();
    QTest::mouseClick(view->toolbar->exportButton, Qt::LeftButton);
    ASSERT_EQ(sorvane::ExportDialog::openDialogs().size(), 1u);
    sorvane::ExportDialog* dialog = sorvane::ExportDialog::openDialogs()[0];
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->windowTitle().toStdString(), kestrilo::Loc("エクスポート"));
    ASSERT_EQ(dialog->checkboxes.size(), 3u);
    EXPECT_EQ(dialog->checkedIndices(), (std::vector<int64_t>{1}));
    EXPECT_FALSE(dialog->selectAllBox->isChecked());
    std::vector<std::string> titles;
    // Row titles are picked out by their look, word wrap and a maximum width of 150; restyling the
    // rows would leave this list empty.
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->wordWrap() && label->maximumWidth() == 150) titles.push_back(label->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"Layout 1", "Figure two", "Layout 3"}));
    EXPECT_EQ(dialog->selectedFormat(), "pdf");
    EXPECT_EQ(dialog->selectedDpi(), 300);

    struct Case {
        int format;
        const char* key;
        bool dpiShown, pptxShown;
        std::optional<int> dpi;
    };
    // The dialog starts on index 0, so beginning with 2 makes every step a real change; setting a
    // combo box to its current index signals nothing. Going 144, 300, 144, 300 also shows that the
    // resolution follows the format both ways, and pptx still reports 144 with its dpi row hidden.
    const Case cases[] = {{2, "png", true, false, 144}, {0, "pdf", true, false, 300}, {1, "pptx", false, true, 144},
                          {3, "ai", true, false, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        dialog->formatPopup->setCurrentIndex(c.format);
        EXPECT_EQ(dialog->selectedFormat(), c.key);
        EXPECT_EQ(dialog->dpiRow->isVisibleTo(dialog), c.dpiShown);
        EXPECT_EQ(dialog->pptxOptRow->isVisibleTo(dialog), c.pptxShown);
        EXPECT_EQ(dialog->selectedDpi(), c.dpi);
        EXPECT_FALSE(dialog->hintLabel->text().isEmpty());
    }

    dialog->formatPopup->setCurrentIndex(0);
    QTest::qWait(50);
    const std::filesystem::path folder = std::filesystem::path(SORVANE_TEST_OUTPUT_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(dialog->grab().toImage().save(QString::fromStdString((folder / "export_dialog.png").string()), "PNG"));

    // Select-all checks every row; a row unchecked turns it off again; none checked is said.
    QTest::mouseClick(dialog->selectAllBox, Qt::LeftButton);
    EXPECT_EQ(dialog->checkedIndices(), (std::vector<int64_t>{0, 1, 2}));
    dialog->checkboxes[0]->setChecked(false);
    EXPECT_FALSE(dialog->selectAllBox->isChecked());
    // The box is off after the row was unchecked, so the first click checks all three rows and the
    // second clears them.
    QTest::mouseClick(dialog->selectAllBox, Qt::LeftButton);
    QTest::mouseClick(dialog->selectAllBox, Qt::LeftButton);
    EXPECT_TRUE(dialog->checkedIndices().empty());
    dialog->onExport();
    EXPECT_EQ(dialog->statusLabel->text().toStdString(), kestrilo::Loc("レイアウトを選択してください"));
    EXPECT_TRUE(prompter->asked.empty()) << "no save panel without a layout";

    // Cancel without a job closes the dialog.
    QPointer<sorvane::ExportDialog> weak(dialog);
    QTest::mouseClick(dialog->cancelBtn, Qt::LeftButton);
    EXPECT_TRUE(sorvane::ExportDialog::openDialogs().empty());
    EXPECT_TRUE(waitFor([&] { return weak.isNull(); }));
}

TEST_F(ExportDialogTest, PdfAndIllustratorWriteTheCheckedLayoutsAndClose) {
    threeLayouts();
    CloudRenderProbe probe;
    const std::filesystem::path pdfPath = dir.path() / "out.pdf", aiPath = dir.path() / "out.ai";
    for (const auto& [format, path] : {std::pair{0, pdfPath}, std::pair{3, aiPath}}) {
        SCOPED_TRACE(path.string());
        sorvane::ExportDialog* dialog = sorvane::ExportDialog::present(*view);
        // Row 1 is already checked as the active layout, so this makes two pages and leaves the
        // third layout out.
        dialog->checkboxes[0]->setChecked(true);
        dialog->formatPopup->setCurrentIndex(format);
        prompter->choosePaths({path});
        dialog->onExport();
        ASSERT_FALSE(prompter->asked.empty());
        // Three characters cover both endings: "pdf" without its dot, and ".ai" with it.
        EXPECT_EQ(prompter->asked.back().panel.proposedName.substr(prompter->asked.back().panel.proposedName.size() - 3),
                  format == 0 ? "pdf" : ".ai");
        EXPECT_TRUE(dialog->isRunning());
        EXPECT_FALSE(dialog->exportBtn->isEnabled());
        EXPECT_TRUE(dialog->cancelBtn->isEnabled());
        EXPECT_FALSE(view->window()->isEnabled()) << "the host's window waits for the job";
        ASSERT_TRUE(waitFor([&] { return sorvane::ExportDialog::openDialogs().empty(); }, 60000));
        EXPECT_TRUE(view->window()->isEnabled());
        ASSERT_TRUE(std::filesystem::exists(path));
    }
    // One cloud for each file, each drawn off the GUI thread.
    ASSERT_EQ(probe.threads().size(), 2u);
    for (std::thread::id id : probe.threads()) EXPECT_NE(id, std::this_thread::get_id());
    const std::vector<uint8_t> pdf = fileBytes(pdfPath);
    EXPECT_EQ(fileBytes(aiPath), pdf) << "an Illustrator file is the same PDF";
    // Placed after the checks that need no outside tool, so those still count where the tools are
    // absent.
    if (!kestrilo::testing::havePdfOracles()) GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    kestrilo::testing::PdfScratch scratch("export-dialog");
    const std::string file = scratch.write(pdf);
    EXPECT_TRUE(kestrilo::testing::PdfScratch::qpdfClean(file));
    const std::string words = scratch.text(file);
    EXPECT_NE(words.find("First words"), std::string::npos) << words;
    EXPECT_NE(words.find("100K"), std::string::npos) << "the plot's ticks: " << words;
    // The plot's cloud is on the page: the events darken its data area (the 220 x 230 item at
    // (40, 40) keeps a square area of 150 at (100, 58)), and the paper above the item stays white.
    const kestrilo::testing::PpmImage page = scratch.render(file, 1);
    // The pixel positions below hold only at this page width.
    ASSERT_EQ(page.width, 794);
    int64_t dark = 0, above = 0;
    // The area spans x 100 to 250 and y 58 to 208; scanning 102 to 247 and 60 to 205 stays two
    // pixels inside, so its border isn't counted as events. Each dark pixel adds one, out of 146 x
    // 146 = 21316.
    for (int y = 60; y < 206; ++y)
        for (int x = 102; x < 248; ++x) dark += page.at(x, y)[0] < 160;
    // Rows 0 to 34 stop five pixels short of the item's top at 40, across its full width of 40 to
    // 259.
    for (int y = 0; y < 35; ++y)
        for (int x = 40; x < 260; ++x) above += page.at(x, y)[0] < 160;
    EXPECT_GT(dark, 200);
    EXPECT_EQ(above, 0);
    EXPECT_EQ(scratch.render(file, 2).width, 794) << "two pages";
    EXPECT_EQ(scratch.render(file, 3).width, 0) << "and no third";
}

TEST_F(ExportDialogTest, ACancelledOrFailedJobLeavesTheDialogOpenAndWritesNothing) {
    threeLayouts();
    sorvane::ExportDialog* dialog = sorvane::ExportDialog::present(*view);
    dialog->checkboxes[0]->setChecked(true);
    const std::filesystem::path path = dir.path() / "cancelled.pdf";
    prompter->choosePaths({path});
    auto probe = std::make_unique<CloudRenderProbe>();
    // Holding before the export starts keeps the render from finishing ahead of the cancel click.
    probe->hold();
    // The count is shared by all exporters in the process, so only its growth by one is compared.
    const int64_t droppedBefore = sorvane::PDFExporter::lateCloudsDropped();
    dialog->onExport();
    ASSERT_TRUE(dialog->isRunning());
    // Cancelled while the cloud is still rendering: the job ends without it and the late cloud is dropped.
    ASSERT_TRUE(waitFor([&] { return probe->threads().size() == 1; }));
    QTest::mouseClick(dialog->cancelBtn, Qt::LeftButton);
    EXPECT_FALSE(dialog->cancelBtn->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !dialog->isRunning(); }, 60000));
    // Still zero, which proves the job ended without waiting for the held render.
    EXPECT_EQ(probe->finished(), 0);
    probe->release();
    // The late cloud must be counted before the probe is destroyed, so no held render outlives it.
    ASSERT_TRUE(waitFor([&] { return sorvane::PDFExporter::lateCloudsDropped() == droppedBefore + 1; }));
    probe.reset();
    EXPECT_EQ(dialog->statusLabel->text().toStdString(), kestrilo::Loc("書き出しをキャンセルしました"));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(dialog->exportBtn->isEnabled());
    EXPECT_TRUE(dialog->cancelBtn->isEnabled());
    EXPECT_FALSE(dialog->progressIndicator->isVisible());
    EXPECT_EQ(sorvane::ExportDialog::openDialogs().size(), 1u);
    // Cancelling is reported in the status label only, not as an alert.
    EXPECT_TRUE(prompter->alerts().empty());

    // A folder that does not exist: the alert says why, the dialog stays with its choices.
    prompter->choosePaths({dir.path() / "missing" / "out.pdf"});
    dialog->onExport();
    ASSERT_TRUE(waitFor([&] { return !dialog->isRunning(); }, 60000));
    ASSERT_EQ(prompter->alerts().size(), 1u);
    EXPECT_EQ(prompter->alerts()[0].message, kestrilo::Loc("エクスポート失敗"));
    EXPECT_NE(prompter->alerts()[0].informative.find("missing"), std::string::npos) << prompter->alerts()[0].informative;
    // It names the file the user chose and what to do, never the temporary file it goes through.
    EXPECT_EQ(prompter->alerts()[0].informative,
              kestrilo::LocF("「%@」を書き出せませんでした。保存先のフォルダ「%@」が見つかりません。別の場所を選んでください。",
                             {"out.pdf", "missing"}));
    EXPECT_EQ(prompter->alerts()[0].informative.find(".tmp"), std::string::npos);
    EXPECT_EQ(dialog->statusLabel->text().toStdString(), kestrilo::Loc("書き出しに失敗しました"));
    // Row 1 from opening and row 0 from this test, both kept through a cancellation and a failure.
    EXPECT_EQ(dialog->checkedIndices(), (std::vector<int64_t>{0, 1}));
    EXPECT_TRUE(dialog->exportBtn->isEnabled());

    // A cancelled save panel starts nothing.
    prompter->cancelPanel();
    dialog->onExport();
    EXPECT_FALSE(dialog->isRunning());
}

}  // namespace export_dialog_test
