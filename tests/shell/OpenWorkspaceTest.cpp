// Opening workspace files: which session they fill, the kind read from the content, FlowJo files
// converted in the background, damaged and unreadable files, and the recent list.
#include "ShellFixture.h"
#include "flowjo_import/WorkspaceDecode.h"
#include "foundation/Files.h"
#include "shell/SaveFlows.h"

#include <QAction>
#include <QMenu>
#include <QProgressDialog>
#include <QThread>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace sorvane::test {
namespace {

using Controller = CombinedWindowController;
using kestrilo::Loc;

// A FlowJo workspace over one sample file.
std::string wspFor(const std::filesystem::path& sample) {
    // The path goes into the attribute as it stands, with no XML or URI escaping, so the tests
    // pass samples with plain names such as flow.fcs.
    return "<?xml version=\"1.0\"?>\n<Workspace><SampleList><Sample><DataSet uri=\"file:" + sample.string() +
           "\" sampleID=\"1\"/></Sample></SampleList></Workspace>";
}

// topLevelWidgets() also returns hidden widgets, so an empty result means the progress dialogs
// have been destroyed, not just hidden.
std::vector<QProgressDialog*> progressDialogs() {
    std::vector<QProgressDialog*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QProgressDialog*>(widget)) found.push_back(dialog);
    return found;
}

TEST_F(ShellTest, OpenFillsTheUntouchedKeyWindow) {
    // This window holds no samples and is the key one, so the open must fill it rather than add a
    // second controller.
    const Session empty = windowedSession();
    const std::filesystem::path file = workspaceWithSample("run 3");
    script->choosePaths({file});
    delegate->action("menuOpenWS")->trigger();
    settle();  // the samples' headers are read off the main thread
    ASSERT_EQ(Controller::controllers().size(), 1u) << "no second window";
    EXPECT_EQ(empty->order().size(), 1u);
    EXPECT_EQ(titleOf(windowOf(empty)), "run 3");
    // The preference holds the chosen file's parent folder, not the file itself.
    EXPECT_EQ(kestrilo::Preferences::standard().text("lastWSOpenFolder"), dir.path().string());

    // The next open panel starts there; with the key window's session in use, a new window opens.
    const std::filesystem::path second = workspaceWithSample("second");
    // The answer is queued before the panel is shown, because the script replies as soon as the
    // panel asks.
    script->choosePaths({second});
    delegate->showOpenPanel();
    settle();
    EXPECT_EQ(script->asked.back().panel.directory, dir.path());
    ASSERT_EQ(Controller::controllers().size(), 2u);
    EXPECT_EQ(Controller::controllers()[1]->app()->order().size(), 1u);
}

// The preferences an open changes are written by a worker, and a change still pending when the program
// ends is on disk by the time the delegate is gone.
TEST_F(ShellTest, OpeningSavesThePreferencesOffTheMainThreadAndTheEndWritesWhatIsPending) {
    kestrilo::Preferences& prefs = kestrilo::Preferences::standard();
    const std::filesystem::path folder = prefs.filePath().parent_path();
    // standard() is shared by the whole process, so a hook left behind would run in later tests
    // and refer to locals of this one that are gone. The destructor clears both on every way out
    // of the test.
    struct Hooks {
        kestrilo::Preferences& prefs;
        ~Hooks() {
            prefs.setWriteHookForTesting({});
            prefs.setFailureHandler({});
        }
    } restore{prefs};
    // The write hook runs on worker threads while the test reads the counters, so both sides take
    // this lock.
    std::mutex lock;
    int writes = 0, onMainThread = 0;
    prefs.setWriteHookForTesting([&] {
        std::lock_guard guard(lock);
        ++writes;
        // The application object lives in the main thread, so comparing with its thread tells a
        // worker's write from one made here.
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) ++onMainThread;
    });
    const std::filesystem::path file = workspaceWithSample("run 3");
    script->choosePaths({file});
    delegate->action("menuOpenWS")->trigger();
    settle();
    {
        std::lock_guard guard(lock);
        EXPECT_GE(writes, 1);
        EXPECT_EQ(onMainThread, 0);
    }
    // A second Preferences object over the same folder reads what has reached the disk, whereas
    // prefs would also show changes that are still pending in memory.
    const kestrilo::Preferences onDisk(folder);
    EXPECT_EQ(onDisk.text("lastWSOpenFolder"), dir.path().string());
    EXPECT_EQ(delegate->recentFiles(), std::vector<std::string>{file.string()});

    // The workers' writes are held back: only the end of the program can bring the change to disk.
    prefs.setFailureHandler([](const std::string&) {});
    // With this hook a write from a worker fails by exception, while one from the main thread goes
    // through. The empty failure handler set just before takes the failures that this provokes.
    prefs.setWriteHookForTesting([] {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) throw std::runtime_error("held back");
    });
    // Neither the file nor its folder exists. The path is only taken apart, and its parent,
    // elsewhere, becomes the new preference.
    delegate->rememberWorkspaceFolder(dir / "elsewhere" / "last.sor");
    EXPECT_EQ(prefs.text("lastWSOpenFolder"), (dir / "elsewhere").string());  // seen at once
    settle();
    // Disk still has the folder from the first open, which proves that the workers really were
    // held back and that the later check can't pass by accident.
    EXPECT_EQ(kestrilo::Preferences(folder).text("lastWSOpenFolder"), dir.path().string());
    // The windows go before the delegate that serves them, so that the reset below is purely the
    // end of the program and its final write.
    Controller::closeAllWithoutAsking();
    settle();
    delegate.reset();
    EXPECT_EQ(kestrilo::Preferences(folder).text("lastWSOpenFolder"), (dir / "elsewhere").string());
}

TEST_F(ShellTest, WithTheKeySessionInUseTheFirstUntouchedOneIsFilled) {
    const Session untouched = windowedSession();
    // Made second, this session becomes the key one. The assertion below pins that, since
    // otherwise the open would simply fill the key window and the search for an untouched session
    // would go untested.
    const Session busy = changedSession("busy.fcs");
    ASSERT_EQ(currentSession(), busy);
    delegate->openWorkspaceURL(workspaceWithSample("next"));
    settle();
    // The count stays at the two windows made above: the file went into the untouched one,
    // although it was not the key window.
    EXPECT_EQ(CombinedWindowController::controllers().size(), 2u);
    EXPECT_EQ(untouched->order().size(), 1u);
    EXPECT_EQ(titleOf(windowOf(untouched)), "next");
}

TEST_F(ShellTest, WorkspaceWithoutSamplesShowsItsLayout) {
    const std::filesystem::path file = dir / "pages.sor";
    // The session is saved without any samples, so the file holds no sample to list and the window
    // has just the layout to show.
    ASSERT_TRUE(sessionWithoutHooks()->saveWorkspace(file));
    const Session session = windowedSession();
    delegate->openWorkspaceURL(file);
    settle();
    ASSERT_EQ(Controller::controllers().size(), 1u);
    EXPECT_EQ(Controller::find(session.get())->showing(), Controller::Content::layout);
    EXPECT_EQ(titleOf(windowOf(session)), "pages");

    // Samples arriving in a session that has its window open no other.
    writeSample(dir / "later.fcs");
    // The samples are loaded straight into the session here, not through the delegate, and its
    // existing window must be found and reused.
    session->loadPickedFCS({dir / "later.fcs"}, {});
    EXPECT_EQ(Controller::controllers().size(), 1u);
}

// An open started from a window differs from the application's open: it replaces what the session
// holds even when that session is in use, and adds no window. The test does this twice on one
// session, first with the own format and then with a FlowJo file.
TEST_F(ShellTest, WindowsOwnOpenLoadsIntoItsSessionWhateverTheFileHolds) {
    const Session busy = changedSession("busy.fcs");
    script->choosePaths({workspaceWithSample("own")});
    openWorkspaceWithPanel(busy);
    settle();
    EXPECT_EQ(busy->order().size(), 1u) << "the file's sample in place of the session's";
    EXPECT_EQ(busy->file(busy->order()[0])->name, "own.fcs");

    writeSample(dir / "flow.fcs");
    kestrilo::testing::writeFileText(dir / "flow.wsp", wspFor(dir / "flow.fcs"));
    openWorkspaceFile(busy, dir / "flow.wsp");
    // The conversion runs in the background, so the test polls for up to 20 seconds. The size
    // alone would not do as a condition: the session already has one sample, own.fcs, and the name
    // shows when flow.fcs has taken its place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return busy->order().size() == 1 && busy->file(busy->order()[0])->name == "flow.fcs"; },
                                20000));
    EXPECT_EQ(Controller::controllers().size(), 1u);
    EXPECT_EQ(titleOf(windowOf(busy)).toStdString(), busy->workspaceName());
    EXPECT_EQ(delegate->recentFiles().front(), (dir / "flow.wsp").string());
    EXPECT_TRUE(script->alerts().empty());
}

TEST(WorkspaceImportLog, StartLineGivesNameSizeAndKind) {
    // The size is given in units of 1024 x 1024 bytes with one decimal: 3670016 / 1048576 = 3.5.
    EXPECT_EQ(workspaceImportStartLine("a.jo", 3670016, true),
              kestrilo::LocF("[WsImport] 開始: %@ (%@ MB, %@)", {"a.jo", "3.5", "FlowJo .jo"}));
    EXPECT_EQ(workspaceImportStartLine("b.wsp", 0, false),
              kestrilo::LocF("[WsImport] 開始: %@ (%@ MB, %@)", {"b.wsp", "0.0", "FlowJo .wsp"}));
    // The checks above build the expected text through the same LocF lookup as the code, so a
    // wrong or absent translation would pass them. These literals pin the final wording in each
    // language.
    if (kestrilo::AppLocalization::shared().isJapanese) {
        EXPECT_EQ(workspaceImportStartLine("a.jo", 3670016, true), "[WsImport] 開始: a.jo (3.5 MB, FlowJo .jo)");
    } else {
        EXPECT_EQ(workspaceImportStartLine("a.jo", 3670016, true), "[WsImport] Started: a.jo (3.5 MB, FlowJo .jo)");
    }
}

TEST_F(ShellTest, TheContentDecidesTheKindNotTheExtension) {
    // Own JSON named .wsp opens once read, with no conversion.
    const std::filesystem::path json = dir / "own.wsp";
    std::filesystem::copy_file(workspaceWithSample("own"), json);
    delegate->openWorkspaceURL(json);
    // waitForReads() returns once the file has been read and its kind is known, which is before a
    // conversion has finished. This lets the test look at the pending count in between;
    // waitForOpens() below waits for the conversions too.
    waitForReads();
    EXPECT_EQ(delegate->pendingConversions(), 0);
    ASSERT_EQ(Controller::controllers().size(), 1u);

    // FlowJo XML named .sor is converted in the background, then opens its own window.
    const std::filesystem::path sample = dir / "flow.fcs";
    writeSample(sample);
    const std::filesystem::path xml = dir / "flowjo.sor";
    kestrilo::testing::writeFileText(xml, wspFor(sample));
    delegate->openWorkspaceURL(xml);
    waitForReads();
    // The XML named .sor was recognised by its content, and its conversion is still running at
    // this point.
    EXPECT_EQ(delegate->pendingConversions(), 1);
    EXPECT_EQ(progressDialogs().size(), 1u) << "a conversion shows its progress";
    waitForOpens();
    settle();
    EXPECT_TRUE(progressDialogs().empty());
    ASSERT_EQ(Controller::controllers().size(), 2u);
    const Session converted = Controller::controllers()[1]->app();
    EXPECT_EQ(converted->order().size(), 1u);
    EXPECT_EQ(converted->file(converted->order()[0])->name, "flow.fcs");
    EXPECT_EQ(titleOf(windowOf(converted)), "flowjo");
    // Neither open put up a panel or an alert; a wrong guess from the extension would have ended
    // in one.
    EXPECT_TRUE(script->asked.empty());
}

// The folders where a workspace's samples are looked for are listed on a worker, for the own format
// and for a converted FlowJo workspace (whose document is decoded on the main thread) alike.
TEST_F(ShellTest, SampleFoldersAreListedOffTheMainThread) {
    struct Listing {
        std::filesystem::path folder;
        bool onMainThread;
    };
    // The probe holds the list and the mutex by shared pointer, so a worker that is still calling
    // it keeps them alive even after the test's own scope has ended.
    auto listings = std::make_shared<std::vector<Listing>>();
    auto lock = std::make_shared<std::mutex>();
    // The probe is a single slot for the whole program, called with each folder as it is listed.
    // It notes the thread at the moment of the call, since that can't be told afterwards.
    kestrilo::SorvaneApp::folderListingProbe() = [listings, lock](const std::filesystem::path& folder) {
        const std::lock_guard<std::mutex> guard(*lock);
        listings->push_back({folder, kestrilo::isMainThread()});
    };
    // Clears the slot even when an ASSERT leaves the test early, so that later tests don't report
    // into this one's list.
    struct ProbeOff {
        ~ProbeOff() { kestrilo::SorvaneApp::folderListingProbe() = nullptr; }
    } probeOff;

    const std::filesystem::path own = workspaceWithSample("own");
    writeSample(dir / "flow.fcs");
    kestrilo::testing::writeFileText(dir / "flow.wsp", wspFor(dir / "flow.fcs"));
    for (const std::filesystem::path& file : {own, dir / "flow.wsp"}) {
        SCOPED_TRACE(file.filename().string());
        {
            const std::lock_guard<std::mutex> guard(*lock);
            // Each round starts empty, so listings made for the first file can't satisfy the
            // checks for the second.
            listings->clear();
        }
        const size_t windows = Controller::controllers().size();
        delegate->openWorkspaceURL(file);
        waitForOpens();
        // There is no untouched session to fill, so each file adds a window of its own, and the
        // newest is at the back.
        ASSERT_EQ(Controller::controllers().size(), windows + 1);
        const Session opened = Controller::controllers().back()->app();
        ASSERT_EQ(opened->order().size(), 1u) << "the sample was found";
        const std::lock_guard<std::mutex> guard(*lock);
        // Without this check the loop below would pass on an empty list, that is, if no folder had
        // been looked through or the probe had not been reached.
        ASSERT_FALSE(listings->empty());
        for (const Listing& listing : *listings) {
            // The samples lie beside their workspace files, so the test folder is the one place
            // that needs to be listed.
            EXPECT_EQ(listing.folder, dir.path());
            EXPECT_FALSE(listing.onMainThread);
        }
    }
    EXPECT_TRUE(script->alerts().empty());
}

TEST_F(ShellTest, DamagedWorkspaceGivesTheAlertAndLeavesTheSessionAsItWas) {
    const Session session = windowedSession();
    const std::string nameBefore = session->workspaceName();
    const std::filesystem::path file = dir / "damaged.sor";
    // The text begins like the own format's JSON but breaks off inside an array. It is therefore
    // taken for an own workspace and fails when parsed, without going through the FlowJo
    // conversion.
    kestrilo::testing::writeFileText(file, "{\"layouts\": [1, 2");
    delegate->openWorkspaceURL(file);
    waitForOpens();
    ASSERT_EQ(script->alerts().size(), 1u);
    EXPECT_EQ(script->alerts()[0].message, Loc("ワークスペースを開けませんでした"));
    EXPECT_EQ(script->alerts()[0].informative,
              kestrilo::LocF("ファイルの内容を読み取れませんでした（破損している可能性があります）: %@", {"damaged.sor"}));
    EXPECT_EQ(session->workspaceName(), nameBefore);
    EXPECT_EQ(titleOf(windowOf(session)).toStdString(), nameBefore);
    // A failed load must not leave half-read content behind: the session still counts as
    // untouched, so a later open can fill it.
    EXPECT_TRUE(session->isPristineEmpty());
    EXPECT_EQ(Controller::controllers().size(), 1u);
    // It was still remembered before the alert.
    EXPECT_EQ(delegate->recentFiles(), std::vector<std::string>{file.string()});
}

TEST_F(ShellTest, DamagedFlowJoWorkspaceGivesTheConversionAlert) {
    const Session session = windowedSession();
    const std::filesystem::path file = dir / "damaged.wsp";
    // SampleList is never closed, so the XML is malformed. Its opening still marks it as FlowJo,
    // which is why the failure comes from the conversion and carries that alert's title, not the
    // one for a damaged own file.
    kestrilo::testing::writeFileText(file, "<?xml version=\"1.0\"?>\n<Workspace><SampleList></Workspace>");
    delegate->openWorkspaceURL(file);
    waitForOpens();
    EXPECT_EQ(alertMessages(), std::vector<std::string>{Loc("ワークスペース変換エラー")});
    EXPECT_FALSE(script->alerts()[0].informative.empty());
    EXPECT_TRUE(session->isPristineEmpty());
    EXPECT_EQ(Controller::controllers().size(), 1u);
}

// A FlowJo workspace too large for memory: the reader runs out part way through its conversion (made
// to, once it has read the file's tree), and the alert says so in words, naming the file.
TEST_F(ShellTest, AWorkspaceTooLargeForMemoryIsSaidSoInWordsNamingTheFile) {
    const Session session = windowedSession();
    const std::filesystem::path sample = dir / "a.fcs";
    writeSample(sample);
    const std::filesystem::path file = dir / "large.wsp";
    kestrilo::testing::writeFileText(file, wspFor(sample));
    // Set on the thread that converts and read by the test, hence atomic.
    std::atomic<bool> ranOut = false;
    // The replacement runs the real decoder and wraps its progress callback, so the exception
    // comes from deep inside the reader, as a failed allocation would. The caller's progress
    // function may be empty, so it is checked before the call.
    workspaceConversionForTests() = [&ranOut](std::span<const uint8_t> bytes, const std::function<void(double)>& progress) {
        return kestrilo::decodeWorkspaceToVlox(kestrilo::ByteView(bytes), [&ranOut, progress](double fraction) {
            if (progress) progress(fraction);
            // Progress is reported as a fraction, and the first report of 0.1 or more throws.
            // Smaller values pass through unchanged, so the reader has done part of its work by
            // then.
            if (fraction >= 0.1) {
                ranOut = true;
                throw std::bad_alloc();
            }
        });
    };
    delegate->openWorkspaceURL(file);
    waitForOpens();
    // The hook refers to ranOut, a local, so it must be removed before the test ends, and only
    // after waitForOpens() has seen the conversion finish.
    workspaceConversionForTests() = nullptr;
    ASSERT_TRUE(ranOut) << "the reader reached the point where it runs out";
    ASSERT_EQ(alertMessages(), std::vector<std::string>{Loc("ワークスペース変換エラー")});
    const std::string text = script->alerts()[0].informative;
    EXPECT_EQ(text, kestrilo::LocF("「%@」を変換できませんでした: %@",
                                   {"large.wsp", Loc("メモリが足りないため変換できませんでした。ほかのウィンドウやプログラムを閉じてから、もう一度開いてください。")}));
    // The exception's own what() text must not reach the user in place of the sentence in words.
    EXPECT_EQ(text.find("bad_alloc"), std::string::npos) << text;
    EXPECT_TRUE(session->isPristineEmpty());
    EXPECT_EQ(Controller::controllers().size(), 1u);
}

TEST_F(ShellTest, UnreadableAndOversizedFilesAreRefusedWithAnAlert) {
    const std::filesystem::path huge = dir / "huge.sor";
    {
        const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // One byte over the limit is the smallest size that must be refused. Extending the file
        // with ftruncate writes no data, so the test needs hardly any disk space for it.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kestrilo::SorvaneApp::kMaxWorkspaceFileBytes + 1)), 0);  // sparse
        ::close(fd);
    }
    // Each row pairs a path with the exact text of its alert. The second is a folder, which exists
    // but can't be read as a file, so it gets the same words as an absent file.
    const std::pair<std::filesystem::path, std::string> rows[] = {
        {dir / "absent.sor", kestrilo::LocF("ファイルを読み込めませんでした: %@", {"absent.sor"})},
        {dir.path(), kestrilo::LocF("ファイルを読み込めませんでした: %@", {dir.path().filename().string()})},
        {huge, kestrilo::LocF("ファイルが大きすぎます（2 GiB まで）: %@", {"huge.sor"})},
    };
    for (const auto& [file, informative] : rows) {
        // Alerts pile up in the script, so they are cleared to let each row be checked for exactly
        // one.
        script->asked.clear();
        delegate->openWorkspaceURL(file);
        waitForOpens();
        ASSERT_EQ(script->alerts().size(), 1u) << file;
        EXPECT_EQ(script->alerts()[0].message, Loc("ワークスペースを開けませんでした"));
        EXPECT_EQ(script->alerts()[0].informative, informative);
    }
    // A file that could not be read is not remembered, unlike a damaged one, which is read first
    // and fails later.
    EXPECT_TRUE(delegate->recentFiles().empty());
    EXPECT_TRUE(Controller::controllers().empty());
}

TEST_F(ShellTest, RecentListKeepsFifteenNewestFirst) {
    // Sixteen entries, w0 to w15, go into a list of fifteen: w0, the oldest, drops out and w1
    // becomes the last. The files don't exist, as adding an entry doesn't look at the disk.
    for (int i = 0; i < 16; ++i) delegate->addRecentFile("/data/w" + std::to_string(i) + ".sor");
    std::vector<std::string> list = delegate->recentFiles();
    ASSERT_EQ(list.size(), 15u);
    EXPECT_EQ(list.front(), "/data/w15.sor");
    EXPECT_EQ(list.back(), "/data/w1.sor");
    // w7 is already in the list, so it moves to the front instead of being added again. The size
    // stays at 15 and no other entry is pushed out.
    delegate->addRecentFile("/data/w7.sor");
    list = delegate->recentFiles();
    EXPECT_EQ(list.size(), 15u);
    EXPECT_EQ(list.front(), "/data/w7.sor");
    EXPECT_EQ(std::count(list.begin(), list.end(), "/data/w7.sor"), 1);
}

TEST_F(ShellTest, RecentMenuShowsNamesWithPathsAndClears) {
    const Session session = windowedSession();
    QMenu* recent = windowOf(session)->findChild<QMenu*>("recentFilesMenu");
    ASSERT_NE(recent, nullptr);
    delegate->addRecentFile("/data/run 3.sor");
    // One file gives three actions: its entry, a separator and the command that clears the list.
    // The menu was found before the file was added and is never shown here, so it has to follow
    // the list by itself.
    ASSERT_EQ(recent->actions().size(), 3);
    EXPECT_EQ(recent->actions()[0]->text(), "run 3");
    EXPECT_EQ(recent->actions()[0]->toolTip(), "/data/run 3.sor");
    EXPECT_TRUE(recent->actions()[1]->isSeparator());
    EXPECT_EQ(recent->actions()[2]->text().toStdString(), Loc("リストを消去"));

    recent->actions()[2]->trigger();
    // The cleared menu is not left empty but holds one disabled line. The actions are fetched anew
    // because the earlier ones belong to the old content.
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_EQ(recent->actions()[0]->text().toStdString(), Loc("最近使ったファイルなし"));
    EXPECT_FALSE(recent->actions()[0]->isEnabled());
    EXPECT_TRUE(delegate->recentFiles().empty());
}

TEST_F(ShellTest, RecentEntryWhoseFileIsGoneIsRemovedAfterTheAlert) {
    const std::filesystem::path kept = workspaceWithSample("kept");
    const std::filesystem::path gone = dir / "gone.sor";
    // Both go in directly, leaving the list as kept, gone. Afterwards just the entry that failed
    // may be missing.
    delegate->addRecentFile(gone);
    delegate->addRecentFile(kept);
    delegate->openRecentFile(gone);
    settle();
    ASSERT_EQ(script->alerts().size(), 1u);
    EXPECT_EQ(script->alerts()[0].message, Loc("ファイルが見つかりません"));
    EXPECT_EQ(script->alerts()[0].informative, kestrilo::LocF("「%@」は削除されたか、移動された可能性があります。", {"gone.sor"}));
    EXPECT_EQ(delegate->recentFiles(), std::vector<std::string>{kept.string()});

    // The remaining entry still opens normally after the removal.
    delegate->openRecentFile(kept);
    settle();
    ASSERT_EQ(Controller::controllers().size(), 1u);
    EXPECT_EQ(Controller::controllers()[0]->app()->order().size(), 1u);
}

TEST_F(ShellTest, SavingAnOpenedFlowJoWorkspaceAsksForANewFileAndKeepsTheFlowJoFile) {
    const std::filesystem::path sample = dir / "s.fcs";
    writeSample(sample);
    const std::filesystem::path wsp = dir / "run.wsp";
    const std::string xml = wspFor(sample);
    kestrilo::writeFileAtomically(wsp, std::vector<uint8_t>(xml.begin(), xml.end()));
    // The bytes are read back before any open, to compare with after each save. The second
    // argument is the most that may be read, here 1 MiB.
    const std::vector<uint8_t> original = kestrilo::readFile(wsp, 1 << 20);

    // Both routes into a FlowJo file must protect it on save: the application's open, which makes
    // its own window, and a window's open into a session that exists already.
    for (const bool viaWindowButton : {false, true}) {
        SCOPED_TRACE(viaWindowButton ? "window's own open" : "application open");
        Session session;
        if (viaWindowButton) {
            session = windowedSession();
            openWorkspaceFile(session, wsp);
        } else {
            delegate->openWorkspaceURL(wsp);
        }
        waitForOpens();
        settle();
        // The application's open returns no session, so it is taken from the newest window once
        // the conversion is over.
        if (!session) session = Controller::controllers().back()->app();
        ASSERT_EQ(session->order().size(), 1u);
        // Adding a group makes the workspace differ from what was opened, so that there is a
        // change to save.
        session->addGroup("G", {});
        ASSERT_TRUE(session->wsDirty());

        // Each round has its own target. With one shared name, the file left by the first round
        // would make the exists() check pass in the second.
        const std::filesystem::path target = dir / (viaWindowButton ? "b.sor" : "a.sor");
        script->asked.clear();
        script->choosePaths({target});
        std::vector<bool> results;
        // The callback has already run when the call returns, since the scripted panel answers at
        // once. Collecting the answers in a vector also shows a callback made twice or not at all.
        saveSessionWorkspace(session, [&](bool saved) { results.push_back(saved); });
        EXPECT_EQ(results, std::vector<bool>{true});
        ASSERT_EQ(script->asked.size(), 1u) << "Save asks where to write";
        EXPECT_EQ(script->asked[0].panel.kind, PanelKind::save);
        // The proposal keeps the FlowJo file's name and swaps the extension, from run.wsp to
        // run.sor.
        EXPECT_EQ(script->asked[0].panel.proposedName, "run.sor");
        EXPECT_EQ(kestrilo::readFile(wsp, 1 << 20), original) << "the FlowJo file is untouched";
        EXPECT_TRUE(std::filesystem::exists(target));
        // The session now points at the new file, and this is what lets the next save go ahead
        // without a panel.
        EXPECT_EQ(session->lastWorkspaceURL(), target);

        // From then on Save writes the new file without asking.
        session->addGroup("H", {});
        saveSessionWorkspace(session, [&](bool saved) { results.push_back(saved); });
        EXPECT_EQ(results, (std::vector<bool>{true, true}));
        EXPECT_EQ(script->asked.size(), 1u);
        EXPECT_FALSE(session->wsDirty());
    }
}

TEST_F(ShellTest, RealFlowJoWorkspaceOpensWithItsSampleFolderChosen) {
    const auto wsp = kestrilo::testing::sharedDataFile("flowjo/simple_poly_and_rect.wsp");
    const auto fcs = kestrilo::testing::sharedDataDir("fcs");
    if (!wsp || !fcs) GTEST_SKIP() << "../shared/data/flowjo/simple_poly_and_rect.wsp or its fcs folder is not there";
    // Its sample is elsewhere: the missing-file dialog asks, and the folder chosen holds it.
    script->pressButton(0).choosePaths({*fcs});
    delegate->openWorkspaceURL(*wsp);
    waitForOpens();
    settle();
    // Further alerts are allowed, but the first must be the one about the missing sample.
    ASSERT_GE(script->alerts().size(), 1u);
    EXPECT_EQ(script->alerts()[0].message, Loc("FCSファイルが見つかりません"));
    ASSERT_EQ(Controller::controllers().size(), 1u);
    const Session session = Controller::controllers()[0]->app();
    ASSERT_EQ(session->order().size(), 1u);
    EXPECT_EQ(session->file(session->order()[0])->name, "data_set_simple_line_100.fcs");
    // The folder picked in the dialog is remembered by the session.
    EXPECT_EQ(session->lastFolderPath, fcs->string());
    EXPECT_EQ(titleOf(windowOf(session)), "simple_poly_and_rect");
}

// A large document is decoded off the main thread; what it opens is what a direct load gives: the
// samples, their gates in order, and the keys the session does not know, written back on save.
TEST_F(ShellTest, ALargeWorkspaceOpensAsADirectLoadDoes) {
    const Session writer = sessionWithoutHooks();
    std::vector<std::filesystem::path> samples = {dir / "big a.fcs", dir / "big b.fcs"};
    for (const auto& sample : samples) writeSample(sample);
    const std::vector<std::string> ids = writer->loadPickedFCS(samples, {});
    ASSERT_EQ(ids.size(), 2u);
    for (int g = 0; g < 6; ++g) {
        // The bounds shift with g and the samples take turns through g % 2, so the gates differ
        // from one another, and a swapped order or a lost parent shows up in the comparison below.
        const auto top = writer->addRectGate(ids[g % 2], 0, 1, g, 900, g, 950, std::nullopt, "Top " + std::to_string(g));
        ASSERT_TRUE(top);
        ASSERT_TRUE(writer->addRectGate(ids[g % 2], 0, 1, g + 1, 800, g, 900, *top, "Child " + std::to_string(g)));
    }
    const std::filesystem::path plain = dir / "big.sor";
    ASSERT_TRUE(writer->saveWorkspace(plain));
    // An unknown key makes the document larger than what is decoded on the main thread.
    const std::vector<uint8_t> written = kestrilo::readFile(plain, size_t{1} << 30);
    std::string text(written.begin(), written.end());
    // The padding is inserted at position 1, just inside the object's opening brace, which gives
    // valid JSON only if the text starts with that brace.
    ASSERT_EQ(text.front(), '{');
    // The value is 3 x 1048576 = 3145728 characters long. The comma at its end joins it to the
    // first key already there.
    text.insert(1, "\"padding\":\"" + std::string(size_t{3} << 20, 'x') + "\",");
    const std::filesystem::path file = dir / "big padded.sor";
    kestrilo::testing::writeFileText(file, text);

    const Session direct = sessionWithoutHooks();
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    // The direct load of the same bytes gives the yardstick. It needs no window and involves no
    // worker, so any difference comes from the way the delegate opens the file.
    ASSERT_TRUE(direct->loadWorkspaceData(kestrilo::ByteView(bytes), file));
    delegate->openWorkspaceURL(file);
    waitForOpens();
    ASSERT_EQ(Controller::controllers().size(), 1u);
    const Session opened = Controller::controllers()[0]->app();
    ASSERT_EQ(opened->order().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto a = opened->file(opened->order()[i]), b = direct->file(direct->order()[i]);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->name, b->name);
        // The order is compared apart from the gates themselves, because equal gates in another
        // order would still be a different outline. Six rounds of a top gate and its child make
        // the 12 expected below.
        EXPECT_EQ(a->gateOrder, b->gateOrder);
        EXPECT_EQ(a->gates, b->gates);
        EXPECT_EQ(a->gateOrder.size(), 12u);   // a new gate is linked into every sample
    }
    EXPECT_EQ(titleOf(windowOf(opened)), "big padded");
    const std::vector<uint8_t> saved = opened->encodeWorkspace();
    EXPECT_EQ(saved, direct->encodeWorkspace());
    // Equal bytes would also result if both sessions had dropped the unknown key, so its presence
    // in the saved text is checked separately.
    EXPECT_NE(std::string(saved.begin(), saved.end()).find("\"padding\":\"xxx"), std::string::npos);
}

}  // namespace
}  // namespace sorvane::test
