#pragma once
// A delegate launched as the program launches it, a scripted prompter in place of the dialogs, and
// the session windows closed again after each test.
#include "foundation/Dispatch.h"
#include "foundation/Preferences.h"
#include "sample_data/FcsFixtureWriter.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "shell/AppDelegate.h"
#include "shell/Prompter.h"
#include "shell/SessionWindows.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace sorvane::test {

// A small valid sample (3 channels, 10 events).
inline void writeSample(const std::filesystem::path& path) {
    std::vector<std::vector<float>> events;
    for (int i = 0; i < 10; ++i) events.push_back({float(i), float(2 * i), float(3 * i)});
    kestrilo::testing::floatFcs({"FSC-A", "FL1-A", "FL2-A"}, events).write(path);
}

// A window's title without the place of its unsaved mark.
inline QString titleOf(const QWidget* window) { return window->windowTitle().remove("[*]"); }

// Until the main queue, the worker pool and Qt's posted events are all quiet.
inline void settle() {
    for (int i = 0; i < 3; ++i) {
        kestrilo::runMainQueueUntilIdle(30.0);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        script = std::make_shared<ScriptedPrompter>();
        setPrompter(script);
        for (const char* key : {"recentWSFiles", "lastWSOpenFolder", "gateColorMode"})
            kestrilo::Preferences::standard().remove(key);
        delegate = std::make_unique<AppDelegate>();
        delegate->applicationWillFinishLaunching();
        delegate->buildMainMenu();
        delegate->onTerminationReply = [this](bool may) { replies.push_back(may); };
    }

    void TearDown() override {
        CombinedWindowController::closeAllWithoutAsking();
        settle();
        delegate.reset();
        lastActiveSession() = nullptr;
        sessionUnderConstruction() = nullptr;
        setPrompter(std::make_shared<ScriptedPrompter>());
        settle();
    }

    // A new session shown in its own window, made key.
    Session windowedSession() {
        Session session = CombinedWindowController::showWorkspaceWindow();
        QMainWindow* window = CombinedWindowController::find(session.get())->window();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        return session;
    }

    // A windowed session, saved to `savedTo` when given, then changed by loading one sample.
    Session changedSession(const std::string& sampleName, const std::optional<std::filesystem::path>& savedTo = {}) {
        const Session session = windowedSession();
        if (savedTo) {
            EXPECT_TRUE(session->saveWorkspace(*savedTo));
        }
        writeSample(dir / sampleName);
        session->loadPickedFCS({dir / sampleName}, {});
        EXPECT_TRUE(session->wsDirty());
        return session;
    }

    // Until the files of the opens asked for are read, draining only the main queue: what a read
    // starts (a conversion, the samples' headers) has not handed anything back yet.
    void waitForReads() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (delegate->pendingReads() > 0 && std::chrono::steady_clock::now() < until) {
            kestrilo::drainMainQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(delegate->pendingReads(), 0) << "a file still being read after 30 s";
    }

    // Until every open asked for is read, converted and loaded.
    void waitForOpens() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return delegate->pendingReads() == 0 && delegate->pendingConversions() == 0 &&
                                                   delegate->pendingLoads() == 0; },
                                    60000));
        settle();
    }

    QMainWindow* windowOf(const Session& session) {
        CombinedWindowController* controller = CombinedWindowController::find(session.get());
        return controller ? controller->window() : nullptr;
    }

    // A session the application does not know: loading or saving it opens no window.
    static Session sessionWithoutHooks() {
        const auto hooks = std::exchange(kestrilo::SorvaneApp::installHooks(), nullptr);
        const Session session = kestrilo::SorvaneApp::create();
        kestrilo::SorvaneApp::installHooks() = hooks;
        return session;
    }

    // A workspace file holding one sample, written by a session of its own.
    std::filesystem::path workspaceWithSample(const std::string& name) {
        const std::filesystem::path sample = dir / (name + ".fcs");
        writeSample(sample);
        const Session writer = sessionWithoutHooks();
        writer->loadPickedFCS({sample}, {});
        const std::filesystem::path file = dir / (name + ".sor");
        EXPECT_TRUE(writer->saveWorkspace(file));
        return file;
    }

    std::vector<std::string> alertMessages() const {
        std::vector<std::string> messages;
        for (const AlertRequest& a : script->alerts()) messages.push_back(a.message);
        return messages;
    }

    kestrilo::testing::TempDir dir;
    std::shared_ptr<ScriptedPrompter> script;
    std::unique_ptr<AppDelegate> delegate;
    std::vector<bool> replies;
};

}  // namespace sorvane::test
