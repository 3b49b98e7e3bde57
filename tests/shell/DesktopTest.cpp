// What a desktop user expects of the program: files known by their content, the command line, the
// Window menu and window titles, questions that say which workspace they mean, file dialogs named
// for what they do and starting in the right folder, and plain reasons when a file is refused.
#include "WorkspaceFixture.h"

#include "foundation/Log.h"
#include "sample_data/FCSError.h"
#include "shell/Application.h"
#include "shell/SaveFlows.h"
#include "shell/StatsView.h"
#include "shell/WorkspaceHooks.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>

namespace sorvane::test {
namespace {

using Controller = CombinedWindowController;
using kestrilo::Loc;
using kestrilo::LocF;

// Guards the checks of literal English wording; comparisons built with Loc and LocF hold in either
// language.
bool english() { return !kestrilo::AppLocalization::shared().isJapanese; }

// --- Files known by their content ------------------------------------------------------------------

TEST_F(WorkspaceTest, DroppedFilesAreKnownByTheirContentAndTheRestAreNamed) {
    const Session s = windowedSession();
    writeSample(dir / "run.B08");  // FCS 2.0 as the instrument names it
    kestrilo::testing::writeFileText(dir / "notes.dat", "plain notes, not a sample");
    kestrilo::testing::writeFileText(dir / "table.xyz", "");
    std::vector<std::string> placed;
    // The importer hook belongs to the class, not to one shell, and this lambda writes to a local
    // variable. It is set back to nullptr below, before the test can end, so that no later drop
    // calls into a dead stack frame.
    ShellViewController::layoutFileImporter() = [&](const Session&, const std::vector<std::string>& paths, double,
                                                          double) { placed = paths; };
    // The answer is queued before the drop, so that it is ready when the alert comes up.
    script->pressButton(0);
    shellOf(s).handleDroppedFiles({(dir / "run.B08").string(), (dir / "notes.dat").string(), (dir / "table.xyz").string()});
    settle();
    ShellViewController::layoutFileImporter() = nullptr;
    EXPECT_EQ(sampleNames(s), std::vector<std::string>{"run.B08"});
    EXPECT_TRUE(placed.empty()) << "nothing the layout cannot hold is handed to it";
    EXPECT_EQ(Controller::find(s.get())->showing(), Controller::Content::workspace) << "no switch to an empty layout";
    ASSERT_EQ(script->alerts().size(), 1u) << "one alert for the whole drop";
    // Three files were dropped and one is a sample, so the count is 2: the text note and the empty
    // file.
    EXPECT_EQ(script->alerts()[0].message, LocF("%@ 個のファイルを開けませんでした", {2}));
    // The refused names stand one to a line in the order of the drop, closed by a blank line. The
    // text around them is left open.
    EXPECT_NE(script->alerts()[0].informative.find("notes.dat\ntable.xyz\n\n"), std::string::npos)
        << script->alerts()[0].informative;

    // One file alone is named in the message.
    script->pressButton(0);
    shellOf(s).handleDroppedFiles({(dir / "notes.dat").string()});
    settle();
    // The list of alerts keeps growing through the test, so the second drop is found at index 1.
    ASSERT_EQ(script->alerts().size(), 2u);
    EXPECT_EQ(script->alerts()[1].message, LocF("「%@」を開けませんでした", {"notes.dat"}));
    if (english()) {
        EXPECT_EQ(script->alerts()[1].message, "“notes.dat” Could Not Be Opened");
    }
}

TEST_F(WorkspaceTest, AFolderLinkDroppedIsFollowedButLinksInsideAreNot) {
    const Session s = windowedSession();
    const std::filesystem::path data = dir / "data";
    std::filesystem::create_directories(data / "deeper");
    writeSample(data / "a.fcs");
    writeSample(data / "b.B08");  // taken by its header
    // Two bytes that start like a sample are not enough. The file is left out, and the empty alert
    // list at the end shows that a folder's unsuitable files are passed over silently, unlike
    // files dropped by themselves.
    kestrilo::testing::writeFileText(data / "c.fcs.txt", "FC");
    writeSample(data / "deeper" / "d.fcs");
    const std::filesystem::path elsewhere = dir / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    writeSample(elsewhere / "e.fcs");
    // Points at a folder holding a readable sample, so if this link were followed, e.fcs would
    // turn up in the list below.
    std::filesystem::create_directory_symlink(elsewhere, data / "link-inside");
    std::filesystem::create_directory_symlink(data, dir / "Run link");

    shellOf(s).handleDroppedFiles({(dir / "Run link").string()});
    settle();
    // d.fcs shows that real subfolders are walked, and b.B08 that the extension does not decide.
    EXPECT_EQ(sampleNames(s), (std::vector<std::string>{"a.fcs", "b.B08", "d.fcs"}));
    // The dropped folder adds one group to the one already there, so it is found at index 1.
    ASSERT_EQ(s->groups().size(), 2u);
    // The link's own name is used, not "data", the name of the folder it leads to.
    EXPECT_EQ(s->groups()[1].name, "Run link") << "the group is named as the user dropped it";
    EXPECT_TRUE(script->alerts().empty());
}

TEST_F(ShellTest, OpeningAnFcsFileLoadsItAsASampleWhateverItsName) {
    const Session empty = windowedSession();
    writeSample(dir / "tube1.B08");
    script->choosePaths({dir / "tube1.B08"});
    delegate->showOpenPanel();
    // Opening goes on after the call returns, so the samples may be read only once this wait is
    // over.
    waitForOpens();
    EXPECT_EQ(sampleNames(empty), std::vector<std::string>{"tube1.B08"}) << "the untouched window takes it";
    EXPECT_TRUE(script->alerts().empty());
    EXPECT_TRUE(delegate->recentFiles().empty()) << "the recent list is of workspaces";

    // Named on the command line, into a new window since the first is in use.
    writeSample(dir / "tube2.LMD");
    delegate->openFiles({(dir / "tube2.LMD").string()});
    waitForOpens();
    // Stops the test if no second window came, since index 1 is read next.
    ASSERT_EQ(Controller::controllers().size(), 2u);
    EXPECT_EQ(sampleNames(Controller::controllers()[1]->app()), std::vector<std::string>{"tube2.LMD"});
}

TEST_F(ShellTest, ImportOffersAllFilesAndSaysPlainlyWhatIsNoFcsFile) {
    const Session session = windowedSession();
    kestrilo::testing::writeFileText(dir / "notes.txt", "a note");
    kestrilo::testing::writeFileText(dir / "cut.fcs", "FCS3.1  ");  // begins as one, then ends
    // Two button presses are queued because an import raises one alert for each refused file,
    // where a drop sums them up in one.
    script->choosePaths({dir / "notes.txt", dir / "cut.fcs"}).pressButton(0).pressButton(0);
    showFcsImportPanel(session);
    ASSERT_FALSE(script->asked.empty());
    const PanelRequest& panel = script->asked[0].panel;
    EXPECT_EQ(panel.title, Loc("FCSファイルをインポート"));
    EXPECT_EQ(panel.filterName, Loc("FCSファイル"));
    EXPECT_TRUE(panel.offerAllFiles);
    ASSERT_EQ(script->alerts().size(), 2u);
    // Both files are too short for the reader. The text note gets this reason wrapped in the
    // statement that it is no FCS file, while the cut file, whose first bytes do look like FCS,
    // gets it bare.
    const std::string tooShort = kestrilo::FCSError::tooShort().what();
    EXPECT_EQ(script->alerts()[0].message,
              LocF("解析失敗 %@: %@", {"notes.txt", LocF("FCSファイルではありません（%@）", {tooShort})}));
    // A file that begins as FCS keeps the reader's own reason.
    EXPECT_EQ(script->alerts()[1].message, LocF("解析失敗 %@: %@", {"cut.fcs", tooShort}));
    if (english()) {
        EXPECT_EQ(script->alerts()[0].message, "Could not parse notes.txt: not an FCS file (FCS: the file is too short)");
    }
    EXPECT_TRUE(session->order().empty());
}

TEST_F(ShellTest, AConversionErrorNamesTheFile) {
    const std::filesystem::path file = dir / "broken.wsp";
    // SampleList is opened but never closed, so the XML is not well formed and the conversion has
    // to fail.
    kestrilo::testing::writeFileText(file, "<?xml version=\"1.0\"?>\n<Workspace><SampleList></Workspace>");
    delegate->openWorkspaceURL(file);
    waitForOpens();
    settle();
    ASSERT_EQ(script->alerts().size(), 1u);
    EXPECT_EQ(script->alerts()[0].message, Loc("ワークスペース変換エラー"));
    // rfind from position 0 finds a match only at the very start, so this is a prefix test. With
    // an empty reason LocF gives the sentence up to the point where the reason begins, which
    // leaves the parser's own wording open.
    EXPECT_EQ(script->alerts()[0].informative.rfind(LocF("「%@」を変換できませんでした: %@", {"broken.wsp", ""}), 0), 0u)
        << script->alerts()[0].informative;
}

// --- Samples found but not readable ---------------------------------------------------------------------

TEST_F(ShellTest, SamplesThatCannotBeReadAreReportedApartFromThoseNotFound) {
    const std::filesystem::path a = dir / "a.fcs", b = dir / "b.fcs", c = dir / "c.fcs";
    for (const auto& p : {a, b, c}) writeSample(p);
    const Session writer = sessionWithoutHooks();
    writer->loadPickedFCS({a, b, c}, {});
    ASSERT_TRUE(writer->saveWorkspace(dir / "three.sor"));
    // The damage is done after the save, so the workspace still names three samples with three
    // outcomes: a.fcs loads, b.fcs is found but fails in the reader, and c.fcs is not found at
    // all.
    kestrilo::testing::writeFileText(b, "FCS3.1 damaged on the way");
    std::filesystem::remove(c);

    script->pressButton(1).pressButton(0);  // skip the missing one, then dismiss the report
    delegate->openWorkspaceURL(dir / "three.sor");
    settle();
    const std::vector<AlertRequest> alerts = script->alerts();
    // The first alert is the question about the missing file, the second the report that is
    // checked here.
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].message, Loc("ワークスペースの読込"));
    // Missing files come first and carry names only; unreadable ones follow after a blank line,
    // each with the reader's reason. Each heading counts its own list, so both say 1.
    const std::string expected = LocF("見つからなかったFCSファイル（%@件）:\n", {1}) + "c.fcs\n\n" +
                                 LocF("読み込めなかったFCSファイル（%@件）:\n", {1}) + "b.fcs: " +
                                 kestrilo::FCSError::tooShort().what();
    EXPECT_EQ(alerts[1].informative, expected);
    // The session that wrote the workspace has no window, so the one counted here belongs to the
    // opened workspace.
    ASSERT_EQ(Controller::controllers().size(), 1u);
    EXPECT_EQ(sampleNames(Controller::controllers()[0]->app()), std::vector<std::string>{"a.fcs"});
}

// --- The command line ----------------------------------------------------------------------------------

TEST(CommandLineTest, OptionsAreAnsweredOrRefusedNeverOpenedAsFiles) {
    using Action = CommandLine::Action;
    // One command line and what parsing must make of it; `refused` names the option that was not
    // understood and is empty for the other actions.
    struct Row {
        std::vector<std::string> arguments;
        Action action;
        std::vector<std::string> files;
        std::string refused;
    };
    // The first argument is the program's name and does not appear among the files. File names are
    // collected even when the action is help or refuse, as the rows with "-h" and "--frobnicate"
    // show.
    const std::vector<Row> rows = {
        {{"sorvane"}, Action::run, {}, ""},
        {{"sorvane", "a.sor", "b.fcs"}, Action::run, {"a.sor", "b.fcs"}, ""},
        {{"sorvane", "--help"}, Action::help, {}, ""},
        {{"sorvane", "-h", "a.sor"}, Action::help, {"a.sor"}, ""},
        {{"sorvane", "--version"}, Action::version, {}, ""},
        {{"sorvane", "--frobnicate", "a.sor"}, Action::refuse, {"a.sor"}, "--frobnicate"},
        {{"sorvane", "-x"}, Action::refuse, {}, "-x"},
        {{"sorvane", "--selfcheck", "a.sor"}, Action::run, {"a.sor"}, ""},
        // After "--" everything is a file, and "-" alone is one too.
        {{"sorvane", "--", "--help", "-"}, Action::run, {"--help", "-"}, ""},
        {{"sorvane", "-"}, Action::run, {"-"}, ""},
    };
    for (const Row& row : rows) {
        // Labels a failure with the row's first real argument. The row holding the program name
        // alone has no index 1, hence the size check.
        SCOPED_TRACE(row.arguments.size() > 1 ? row.arguments[1] : "(none)");
        const CommandLine line = parseCommandLine(row.arguments);
        EXPECT_EQ(line.action, row.action);
        EXPECT_EQ(line.files, row.files);
        EXPECT_EQ(line.refused, row.refused);
    }
    // Before Qt took its own options out, those are passed over; help still answers.
    EXPECT_EQ(parseCommandLine({"sorvane", "-platform", "xcb", "a.sor"}, true).action, Action::run);
    // Only the action is compared in these two calls; what becomes of the option values among the
    // files is not checked.
    EXPECT_EQ(parseCommandLine({"sorvane", "-style", "fusion", "--help"}, true).action, Action::help);
}

// The result is an exit code when the program is to end and no value when it is to go on: 0 for
// help and version, 2 for an unknown option, nothing for a plain file name.
TEST(CommandLineTest, HelpAndVersionPrintAndEndTheProgramUnknownOptionsGoToStandardError) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(answerCommandLine(parseCommandLine({"sorvane", "--help"}), "sorvane"), std::optional<int>(0));
    // GoogleTest allows one capture for each stream at a time, so each has to be taken back before
    // the next begins.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    const std::string help = ::testing::internal::GetCapturedStdout();
    // Equality, not a search: standard output holds the usage text and nothing else.
    EXPECT_EQ(help, usageText("sorvane"));
    EXPECT_NE(help.find("--version"), std::string::npos);
    if (english()) {
        EXPECT_EQ(help.rfind("Usage: sorvane [options] [files…]\n", 0), 0u) << help;
    }

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(answerCommandLine(parseCommandLine({"sorvane", "--version"}), "sorvane"), std::optional<int>(0));
    const std::string version = ::testing::internal::GetCapturedStdout();
    // Checks the prefix alone, so a new version number does not break the test.
    EXPECT_EQ(version.rfind("Sorvane ", 0), 0u) << version;
    EXPECT_EQ(version.back(), '\n');

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(answerCommandLine(parseCommandLine({"sorvane", "--nope"}), "sorvane"), std::optional<int>(2));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    const std::string refused = ::testing::internal::GetCapturedStderr();
    // The complaint comes first, then a blank line and the full usage text, all on standard error,
    // so piped output stays empty.
    EXPECT_EQ(refused, LocF("%@: 不明なオプション「%@」", {"sorvane", "--nope"}) + "\n\n" + usageText("sorvane"));

    EXPECT_EQ(answerCommandLine(parseCommandLine({"sorvane", "a.sor"}), "sorvane"), std::nullopt);
}

// --- Log lines ------------------------------------------------------------------------------------------

TEST_F(ShellTest, LogLinesGoToStandardErrorInTheInterfaceLanguage) {
    const std::filesystem::path file = dir / "flow.wsp";
    kestrilo::testing::writeFileText(file, "<?xml version=\"1.0\"?>\n<Workspace><SampleList></Workspace>");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    delegate->openWorkspaceURL(file);
    waitForReads();   // the start line is written as the conversion starts
    // Both captures end before the rest of the opening is waited for, so only what was written up
    // to this point is examined.
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    waitForOpens();
    settle();
    EXPECT_EQ(out, "");
    // The file is far below a tenth of a megabyte, so its size is shown as 0.0 MB in both
    // languages.
    const std::string start = workspaceImportStartLine("flow.wsp", std::filesystem::file_size(file), false);
    // Searches for the whole line with its line break, since other lines may stand around it on
    // standard error.
    EXPECT_NE(err.find(start + "\n"), std::string::npos) << err;
    if (english()) {
        EXPECT_EQ(start, "[WsImport] Started: flow.wsp (0.0 MB, FlowJo .wsp)");
    } else {
        EXPECT_EQ(start, "[WsImport] 開始: flow.wsp (0.0 MB, FlowJo .wsp)");
    }
}

// --- Windows --------------------------------------------------------------------------------------------

QMenu* windowMenuOf(QMainWindow* window) { return window->menuBar()->findChild<QMenu*>("windowMenu"); }

// Picks entries by object name, so that other entries in the same menu are not counted as windows.
std::vector<QAction*> listedWindows(QMenu& menu) {
    std::vector<QAction*> items;
    for (QAction* item : menu.actions())
        if (item->objectName() == "windowMenuItem") items.push_back(item);
    return items;
}

TEST_F(ShellTest, TheWindowMenuListsTheOpenWindowsAndRaisesTheOneChosen) {
    const Session first = windowedSession();
    first->setWorkspaceName("Tube study");
    // The new name is set on the session, and this call carries it over to the window title.
    refreshWindowTitles(*first);
    // This session starts with unsaved changes, which is what puts the asterisk on its title and
    // menu entry further down.
    const Session second = changedSession("b.fcs");
    second->setWorkspaceName("Stimulation");
    refreshWindowTitles(*second);
    QMainWindow* one = windowOf(first);
    QMainWindow* two = windowOf(second);
    // A new window steps away from the one before instead of covering it.
    EXPECT_EQ(two->pos() - one->pos(), QPoint(28, 28));
    // The unsaved mark follows the session.
    ASSERT_TRUE(QTest::qWaitFor([two] { return two->isWindowModified(); }, 3000));
    EXPECT_FALSE(one->isWindowModified());
    EXPECT_EQ(shownWindowTitle(*two), "Stimulation*");
    EXPECT_EQ(shownWindowTitle(*one), "Tube study");

    QMenu* menu = windowMenuOf(two);
    ASSERT_NE(menu, nullptr);
    // The menu opens just under its own title in the menu bar, where a click would place it; the
    // screenshot relies on that position.
    const QRect at = two->menuBar()->actionGeometry(menu->menuAction());
    menu->popup(two->menuBar()->mapToGlobal(at.bottomLeft()));  // fills the list as it opens
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    std::vector<QAction*> items = listedWindows(*menu);
    // The entries are read by index from here on, in the order in which the windows were opened.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->text(), "Tube study");
    EXPECT_EQ(items[1]->text(), "Stimulation*");
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_TRUE(items[1]->isChecked()) << "the window whose menu it is";

    // The screenshot: the window with its Window menu open over it.
    QTest::qWait(100);
    QImage shot = two->grab().toImage();
    {
        // Has a scope of its own so that painting on the image has ended before the image is
        // saved.
        QPainter painter(&shot);
        // A popup menu is a window of its own and is missing from the grab of the main window. It
        // is drawn in separately, shifted by the distance between the two top left corners on the
        // screen.
        painter.drawPixmap(menu->mapToGlobal(QPoint(0, 0)) - two->mapToGlobal(QPoint(0, 0)), menu->grab());
    }
    // The picture is left in the current directory of the test run, and a failed save ends the
    // test.
    const QString path = QDir::current().filePath("shell_window_menu.png");
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
    menu->hide();

    // These entries date from the opening of the menu. They are used before the menu is filled
    // again, and after that the list is read afresh each time.
    items[0]->trigger();
    EXPECT_TRUE(QTest::qWaitFor([one] { return QApplication::activeWindow() == one; }, 3000));

    // Once saved the mark goes; a closed window leaves the list.
    ASSERT_TRUE(second->saveWorkspace(dir / "Stimulation.sor"));
    EXPECT_TRUE(QTest::qWaitFor([two] { return !two->isWindowModified(); }, 3000));
    // Filled by hand here, as the menu is hidden and will not be opened again.
    delegate->fillWindowMenu(*menu, two);
    EXPECT_EQ(listedWindows(*menu)[1]->text(), "Stimulation");
    one->close();
    settle();
    delegate->fillWindowMenu(*menu, two);
    // The size is asserted before index 0 is read, as closing one of two windows must leave
    // exactly one entry.
    ASSERT_EQ(listedWindows(*menu).size(), 1u);
    EXPECT_EQ(listedWindows(*menu)[0]->text(), "Stimulation");
}

// --- File dialogs ---------------------------------------------------------------------------------------

TEST_F(ShellTest, SaveDialogsAreNamedAndStartBesideTheWorkspaceOrItsSamples) {
    const std::filesystem::path samples = dir / "samples", saved = dir / "saved";
    std::filesystem::create_directories(samples);
    std::filesystem::create_directories(saved);
    writeSample(samples / "a.fcs");
    const Session session = windowedSession();
    session->loadPickedFCS({samples / "a.fcs"}, {});

    // Cancelling writes no file, yet the request is still recorded, so the title and folder can be
    // examined while the session stays unsaved.
    script->cancelPanel();
    saveSessionWorkspace(session, {});
    ASSERT_EQ(script->asked.size(), 1u);
    EXPECT_EQ(script->asked[0].panel.title, Loc("ワークスペースを保存"));
    EXPECT_EQ(script->asked[0].panel.directory, samples) << "unsaved: beside its samples";

    // Saved to a folder other than that of the samples; with both in one place the next check
    // could not tell which of them decides the start folder.
    ASSERT_TRUE(session->saveWorkspace(saved / "study.sor"));
    script->cancelPanel();
    saveSessionWorkspaceAs(session);
    ASSERT_EQ(script->asked.size(), 2u);
    EXPECT_EQ(script->asked[1].panel.title, Loc("ワークスペースを別名で保存"));
    EXPECT_EQ(script->asked[1].panel.directory, saved) << "saved: beside itself, not its samples";
    // The name proposed is that of the saved file, extension included.
    EXPECT_EQ(script->asked[1].panel.proposedName, "study.sor");
    if (english()) {
        EXPECT_EQ(script->asked[1].panel.title, "Save Workspace As");
    }
}

TEST_F(WorkspaceTest, ExportCsvIsNamedAndStartsInTheWorkspaceFolder) {
    const Session s = sessionWithSamples({"a"});
    std::filesystem::create_directories(dir / "ws");
    ASSERT_TRUE(s->saveWorkspace(dir / "ws" / "w.sor"));
    ShellViewController& shell = shellOf(s);
    shell.showStats();
    // The rows of the statistics arrive after the view is shown, so each poll lets pending work
    // run and then looks again, for up to thirty seconds. The export is started only once there
    // are rows.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle();
        return !shell.statsView()->gridDoc()->rows().empty();
    }, 30000));
    script->cancelPanel();
    shell.statsView()->exportCSV();
    ASSERT_EQ(script->asked.size(), 1u);
    EXPECT_EQ(script->asked[0].panel.title, Loc("統計をCSVで書き出す"));
    // The sub-folder "ws" tells the workspace's place apart from the test folder above it.
    EXPECT_EQ(script->asked[0].panel.directory, dir / "ws");
}

TEST_F(ShellTest, TheFolderOfMissingSamplesIsAskedForBesideTheWorkspace) {
    const std::filesystem::path file = workspaceWithSample("moved");
    // Removed after the workspace was written, so the load finds the sample named but not there
    // and has to ask.
    std::filesystem::remove(dir / "moved.fcs");
    script->pressButton(0).cancelPanel();  // choose a folder, then cancel the panel
    delegate->openWorkspaceURL(file);
    waitForOpens();
    // Questions and file panels share this list in the order they came up: index 0 is the question
    // about the missing sample, index 1 the folder panel that its first button opened.
    ASSERT_EQ(script->asked.size(), 2u);
    EXPECT_EQ(script->asked[1].panel.title, Loc("FCSファイルのフォルダを選択"));
    EXPECT_EQ(script->asked[1].panel.directory, dir.path());
    // The wait above has seen the load through to its end, even though the panel was cancelled, so
    // no opening workspace may be left as the current one.
    EXPECT_FALSE(OpeningWorkspace::current()) << "only while the load runs";
}

}  // namespace
}  // namespace sorvane::test
