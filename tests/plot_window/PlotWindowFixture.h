#pragma once
// A session holding one sample written by the test, made the session every plot view acts on, and
// plot views shown at a fixed size. Windows and the session go again after each test.
#include "foundation/Dispatch.h"
#include "foundation/Preferences.h"
#include "plot_window/GateHaloLabel.h"
#include "plot_window/PlotView.h"
#include "plot_window/PlotWindows.h"
#include "plots/PlotDataStore.h"
#include "sample_data/FcsFixtureWriter.h"
#include "session/SorvaneApp.h"
#include "shell/Prompter.h"
#include "shell/SessionWindows.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace sorvane::test {

// The sample's channels: FSC-A and SSC-A over 0 … 262144, FL1-A over 0 … 1024 with negative values.
inline constexpr int kEvents = 2000;

inline std::vector<float> sampleEvent(int i) {
    return {float(1000 + (i % 50) * 5000), float(1000 + (i / 50) * 6000), float((i * 7) % 1000 - 100)};
}

inline void writeSample(const std::filesystem::path& path, int events = kEvents) {
    std::vector<std::vector<float>> rows;
    for (int i = 0; i < events; ++i) rows.push_back(sampleEvent(i));
    kestrilo::testing::floatFcs({"FSC-A", "SSC-A", "FL1-A"}, rows).set("$P3R", "1024").write(path);
}

// Until the main queue, the worker pool and Qt's posted events are all quiet.
inline void settle() {
    for (int i = 0; i < 3; ++i) {
        kestrilo::runMainQueueUntilIdle(60.0);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Chooses item index of a pop-up as a user does: the selection changes and the pop-up's action runs.
inline void choose(QComboBox* pop, int index) {
    pop->setCurrentIndex(index);
    emit pop->activated(index);
}

class PlotWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setPrompter(std::make_shared<ScriptedPrompter>());
        kestrilo::Preferences::standard().remove("workspacePopCountVisible");
        session = kestrilo::SorvaneApp::create();
        installPlotWindowHooks(session);
        sessionUnderConstruction() = session;  // the session currentSession() answers
        writeSample(dir / "sample1.fcs");
        const std::optional<std::string> id = session->loadFCS(dir / "sample1.fcs");
        ASSERT_TRUE(id);
        fileId = *id;
    }

    void TearDown() override {
        views.clear();
        for (const QPointer<QMainWindow>& w : openPlotWindows())
            if (w) w->close();
        CombinedWindowController::closeAllWithoutAsking();
        settle();
        sessionUnderConstruction() = nullptr;
        lastActiveSession() = nullptr;
        session.reset();
    }

    // A view of the sample, shown in a top-level window of the given size, with its first render in.
    PlotView& shownView(int width = 468, int height = 500) {
        views.push_back(std::make_unique<PlotView>());
        PlotView& view = *views.back();
        view.resize(width, height);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.reloadControls(fileId);
        settle();
        return view;
    }

    // The events that satisfy keep, counted straight from the values the test wrote.
    static int64_t countEvents(const std::function<bool(const std::vector<float>&)>& keep) {
        int64_t n = 0;
        for (int i = 0; i < kEvents; ++i) n += keep(sampleEvent(i)) ? 1 : 0;
        return n;
    }

    kestrilo::testing::TempDir dir;
    std::shared_ptr<kestrilo::SorvaneApp> session;
    std::string fileId;
    std::vector<std::unique_ptr<PlotView>> views;
};

}  // namespace sorvane::test
