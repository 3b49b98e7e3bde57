/*
 * Turns a described sample into an FCS file in a temporary folder, loads it into a session and
 * opens an editor on it, so the tests run the same loading path as real files. The session and the
 * scripted prompter are installed globally before any editor exists, and the editor is destroyed
 * before they are taken away. Loading finishes on the main queue, so a test has to wait or settle
 * before it looks at results. The matrix can be read from the editor and from the session, and
 * comparing both shows whether a command reached the session.
 */
#pragma once
// Samples with a spillover written as FCS files, a session made current for the editor, a scripted
// prompter in place of the dialogs, and helpers to wait for a load.
#include "comp_editor/CompFooterView.h"
#include "comp_editor/CompGridViews.h"
#include "comp_editor/CompEditor.h"
#include "foundation/Dispatch.h"
#include "foundation/NumberText.h"
#include "foundation/Preferences.h"
#include "sample_data/FcsFixtureWriter.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "shell/Prompter.h"
#include "shell/SessionWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace sorvane::test {

using Matrix = kestrilo::CompMath::Matrix;

// "n,name…,value…" as $SPILLOVER holds it, row by row.
inline std::string spilloverText(const std::vector<std::string>& names, const Matrix& mat) {
    // The order is the count, the names, then the values: {{1, 0.5}, {0.6, 1}} gives 1, 0.5, 0.6,
    // 1 after its two names. The numbers must read back as the same doubles, because the tests
    // compare matrices exactly.
    std::string text = kestrilo::NumberText::integer(static_cast<int64_t>(names.size()));
    for (const std::string& name : names) text += "," + name;
    for (const auto& row : mat)
        for (double v : row) text += "," + kestrilo::NumberText::shortest(v);
    return text;
}

// Each event must hold one value per name. The matrix is square over spillNames, and spill[i][j]
// is the share of channel i that spills into channel j.
struct SampleRecipe {
    std::vector<std::string> names;                 // $PnN of every parameter
    std::vector<std::vector<float>> events;         // events[e][p]
    std::vector<std::string> spillNames;            // empty: no $SPILLOVER
    Matrix spill;
    std::string cyt = "TestCyt";
    std::string cytsn = "SN-1";
    std::vector<std::string> voltages;              // $P1V …
};

inline void writeSample(const std::filesystem::path& path, const SampleRecipe& sample) {
    kestrilo::testing::FcsFixture fcs = kestrilo::testing::floatFcs(sample.names, sample.events);
    if (!sample.spillNames.empty()) fcs.add("$SPILLOVER", spilloverText(sample.spillNames, sample.spill));
    fcs.add("$CYT", sample.cyt).add("$CYTSN", sample.cytsn);
    // FCS numbers its parameters from 1, hence the + 1. An empty list writes no voltage at all.
    for (size_t i = 0; i < sample.voltages.size(); ++i)
        fcs.add("$P" + kestrilo::NumberText::integer(static_cast<int64_t>(i) + 1) + "V", sample.voltages[i]);
    fcs.write(path);
}

// Three fluorescence channels after a scatter channel; events spread over two decades on each.
inline SampleRecipe threeColourSample(int events = 400) {
    SampleRecipe sample;
    sample.names = {"FSC-A", "FL1-A", "FL2-A", "FL3-A"};
    for (int e = 0; e < events; ++e) {
        const float a = 200.0f + 37.0f * static_cast<float>(e % 97);
        const float b = 150.0f + 53.0f * static_cast<float>((e * 7) % 89);
        const float c = 300.0f + 29.0f * static_cast<float>((e * 13) % 83);
        // The mixing follows the matrix below: 0.1 of a goes into FL2-A and 0.05 of b into FL3-A.
        // Event 1 has a = 237, b = 521, c = 677 and is stored as 1001, 237, 544.7, 703.05.
        sample.events.push_back({1000.0f + static_cast<float>(e), a, b + 0.1f * a, c + 0.05f * b});
    }
    sample.spillNames = {"FL1-A", "FL2-A", "FL3-A"};
    sample.spill = {{1, 0.1, 0}, {0, 1, 0.05}, {0, 0, 1}};
    sample.voltages = {"300", "450", "500", "520"};
    return sample;
}

class CompEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep runs at the same time apart; a folder left under
        // the same name is removed first.
        dir = std::filesystem::temp_directory_path() /
              ("sorvane-comp-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        script = std::make_shared<ScriptedPrompter>();
        setPrompter(script);
        app = kestrilo::SorvaneApp::create();
        // Off by default, so a loaded sample keeps the matrix of its own file instead of a
        // preset's.
        app->useAutoComp = false;
        sessionUnderConstruction() = app;
        // Stored preferences outlast a test, so entries under this prefix are dropped before each
        // one.
        for (const std::string& key : kestrilo::Preferences::standard().keys("qrd_comp_"))
            kestrilo::Preferences::standard().remove(key);
    }

    void TearDown() override {
        editor.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->close();
        // Runs what closing the windows queued while the session and the folder still exist.
        settle();
        sessionUnderConstruction() = nullptr;
        lastActiveSession() = nullptr;
        setPrompter(std::make_shared<ScriptedPrompter>());
        std::filesystem::remove_all(dir);
    }

    static void settle() {
        // Main queue work can post Qt events and the reverse, so one pass may leave something
        // behind. Deferred deletions are sent explicitly because processEvents alone does not
        // deliver them here.
        for (int i = 0; i < 3; ++i) {
            kestrilo::runMainQueueUntilIdle(30.0);
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    std::string addSample(const std::string& name, const SampleRecipe& sample) {
        const std::filesystem::path path = dir / name;
        writeSample(path, sample);
        const std::optional<std::string> id = app->loadFCS(path);
        // EXPECT, because ASSERT can't be used in a function that returns a value. After a failed
        // load the test goes on with an empty id.
        EXPECT_TRUE(id) << name;
        return id.value_or("");
    }

    // A shown editor of the sample, its events parsed.
    // A sample without a matrix parses nothing: expectLoad false only settles.
    CompEditor& openEditor(const std::string& fileId, int width = 900, int height = 760, bool expectLoad = true) {
        // Replaces an earlier editor, so a reference returned before is no longer valid.
        editor = std::make_unique<CompEditor>();
        editor->resize(width, height);
        editor->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        editor->loadData(fileId, std::nullopt);
        if (expectLoad) waitLoaded(*editor);
        else settle();
        return *editor;
    }

    static void waitLoaded(CompEditor& e) {
        // Polls for up to ten seconds and drains the main queue each time. The failure text ends
        // the wait too, so dataLoaded tells the two outcomes apart.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            kestrilo::drainMainQueue();
            return e.dataLoaded || e.statusLabel->text().toStdString() == kestrilo::Loc("FCS 読み込み失敗");
        }, 10000));
        settle();
    }

    // The plot cell with the row and column channels of those matrix indices.
    static CompCellView* cellAt(CompEditor& e, int64_t rowMi, int64_t colMi) {
        for (CompCellView* cell : e.cells)
            if (cell->rowMi == rowMi && cell->colMi == colMi) return cell;
        return nullptr;
    }
    // Clicks that cell, which binds the footer to it; null when there is none.
    static CompCellView* clickCell(CompEditor& e, int64_t rowMi, int64_t colMi) {
        CompCellView* cell = cellAt(e, rowMi, colMi);
        if (!cell) return nullptr;
        e.cellMouseDown(cell, cell->mapToGlobal(QPointF(10, 10)));
        e.cellMouseUp(cell);
        return cell;
    }

    Matrix sessionMatrix(const std::string& fileId) const {
        const auto file = app->file(fileId);
        // An unknown id and a sample without a spillover both give an empty matrix.
        return file && file->spill ? file->spill->mat : Matrix{};
    }

    std::filesystem::path dir;
    std::shared_ptr<ScriptedPrompter> script;
    std::shared_ptr<kestrilo::SorvaneApp> app;
    // Declared last, so it is destroyed before the session and the prompter even without TearDown.
    std::unique_ptr<CompEditor> editor;
};

}  // namespace sorvane::test
