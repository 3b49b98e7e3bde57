// The probes of the workspace side: the statistics and compensation buttons, the floating plot
// panels and the plot settings window, and the compensation editor's undo and reset.
#include "selfcheck/FcsFixtures.h"
#include "selfcheck/Probes.h"
#include "selfcheck/ProbesWorkspaceImages.h"
#include "selfcheck/SelfCheck.h"

#include "comp_editor/CompEditor.h"
#include "foundation/Preferences.h"
#include "layout_editor/LayoutView.h"
#include "panels/PlotSettings.h"
#include "plot_window/PlotView.h"
#include "plots/PlotCatalog.h"
#include "sample_data/CompMath.h"
#include "session/SorvaneApp.h"
#include "shell/GraphPanel.h"
#include "shell/ShellViewController.h"
#include "shell/SessionWindows.h"
#include "shell/WorkspaceViews.h"

#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>

#include <memory>

namespace sorvane::selfcheck {

namespace wsprobe {

using Matrix = std::vector<std::vector<double>>;

// [[1.0, 0.0], [0.0, 1.0]]
std::string matrixText(const Matrix& matrix) {
    std::vector<std::string> rows;
    for (const std::vector<double>& row : matrix) {
        std::vector<std::string> values;
        for (const double value : row) values.push_back(num(value));
        rows.push_back(list(values));
    }
    return list(rows);
}

std::optional<Matrix> spillMatrix(const kestrilo::SorvaneApp& app, const std::string& fileId) {
    // An unknown file and a file without a matrix both give none. The matrix is returned as a
    // copy, so a value taken before an edit keeps the old numbers for the later comparison.
    const kestrilo::SorvaneApp::FileRef file = app.file(fileId);
    if (!file || !file->spill) return std::nullopt;
    return file->spill->mat;
}

std::string optionalMatrix(const std::optional<Matrix>& matrix) {
    return optional(matrix ? std::optional<std::string>(matrixText(*matrix)) : std::nullopt);
}

QWidget* firstVisibleWindow(const std::vector<QWidget*>& windows) {
    for (QWidget* window : windows)
        if (window->isVisible()) return window;
    return nullptr;
}

// The workspace controller of a session window, present once its workspace content was built.
ShellViewController* workspaceVC(QWidget* window) {
    CombinedWindowController* controller = window ? CombinedWindowController::find(window) : nullptr;
    if (!controller || !controller->shell().isViewLoaded()) return nullptr;
    return &controller->shell();
}

// The key window's workspace while it shows it; else the first window with a workspace, whatever
// it shows. Without a window manager there is no key window: the current session's window stands
// in for the main window.
ShellViewController* activeOrFirstWorkspaceController() {
    QWidget* main = keyWindow();
    if (!main)
        if (CombinedWindowController* c = CombinedWindowController::find(session().get())) main = c->window();
    // When this window shows something else, or its workspace is not built, control falls through
    // to the loop below. That loop does not ask what a window shows, so it may still return this
    // same window's workspace.
    if (CombinedWindowController* c = main ? CombinedWindowController::find(main) : nullptr)
        if (c->showing() == CombinedWindowController::Content::workspace)
            if (ShellViewController* shell = workspaceVC(main)) return shell;
    for (QWidget* window : windowsInOrder())
        if (ShellViewController* shell = workspaceVC(window)) return shell;
    return nullptr;
}

// The desktop's front panel (its last GraphPanel child), or none.
GraphPanel* frontGraphPanel(const ShellViewController& shell) {
    const std::vector<GraphPanel*> panels = shell.graphPanels();
    return panels.empty() ? nullptr : panels.back();
}

// The desktop's last child widget: the one drawn in front.
QWidget* lastSubview(QWidget* desktop) {
    // A QObject's children may include objects that are not widgets, so the list is walked from
    // the back to the first widget. Qt moves a raised widget to the end of its parent's list,
    // which is why the last one is in front.
    const QObjectList& children = desktop->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (auto* widget = qobject_cast<QWidget*>(*it)) return widget;
    return nullptr;
}

// Every exit of a probe that changed the session's automatic compensation puts it back.
class AutoCompRestore {
public:
    // The flag is read on construction, so the guard must be created before the probe changes it.
    // Built afterwards, it would keep the probe's own value.
    explicit AutoCompRestore(kestrilo::SorvaneApp& app) : app_(app), kept_(app.useAutoComp) {}
    ~AutoCompRestore() { app_.useAutoComp = kept_; }
    // A copy would write the flag a second time when it ends, so copying is ruled out.
    AutoCompRestore(const AutoCompRestore&) = delete;
    AutoCompRestore& operator=(const AutoCompRestore&) = delete;

private:
    // Held by reference: the app must outlive the guard. The probe that uses it declares its
    // shared pointer first, so the pointer is released after the guard has run.
    kestrilo::SorvaneApp& app_;
    bool kept_;
};

}  // namespace wsprobe

// --- Statistics and compensation buttons ----------------------------------------------------------

void probeStatsCompWorkspace() {
    // Only the first visible window is asked; if it has no workspace, no other window is tried.
    ShellViewController* vc = wsprobe::workspaceVC(wsprobe::firstVisibleWindow(windowsInOrder()));
    if (!vc || !vc->statsBtn() || !vc->compBtn()) {
        line("statscomp SKIPPED (no workspace vc)");
        return;
    }
    // isHidden() tells of the button's own hidden state. A button inside a hidden parent does not
    // count as hidden for that reason, whereas isVisible() would be false there.
    line("statscomp workspace表示中: statsHidden=" + flag(vc->statsBtn()->isHidden()) +
         " compHidden=" + flag(vc->compBtn()->isHidden()) + " (expect false,false=表示)");
}

void probeStatsCompLayout() {
    ShellViewController* vc = wsprobe::workspaceVC(wsprobe::firstVisibleWindow(windowsInOrder()));
    const std::optional<std::pair<bool, bool>> hidden = vc ? vc->statsCompButtonsHidden() : std::nullopt;
    // Without a workspace, or when it gives no answer, the probe ends without writing a line. In
    // the pair the statistics button comes first and the compensation button second.
    if (!hidden) return;
    line("statscomp layout表示中: statsHidden=" + flag(hidden->first) + " compHidden=" + flag(hidden->second) +
         " (expect true,true=非表示)");
}

// --- Graph panel and plot settings ----------------------------------------------------------------

void probeGraphPanel() {
    const std::vector<float> values(std::begin(kProbeFcsValues), std::end(kProbeFcsValues));
    const std::vector<uint8_t> bytes = synthFcsBytes(kProbeFcsKeywords, values);
    const std::optional<std::filesystem::path> folder = newFixtureFolder(kProbeFcsFolderPrefix);
    if (!folder) {
        line("graphpanel SKIPPED (mkdir failed)");
        return;
    }
    const std::optional<std::filesystem::path> url = writeFixtureFile(*folder, "probe.fcs", bytes);
    if (!url) {
        line("graphpanel SKIPPED (synthetic fcs load failed)");
        return;
    }
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    const std::optional<std::string> fileId = app->loadFCS(*url);
    if (!fileId) {
        line("graphpanel SKIPPED (synthetic fcs load failed)");
        return;
    }
    ShellViewController* shell = wsprobe::activeOrFirstWorkspaceController();
    if (!shell) {
        line("graphpanel SKIPPED (no NativeShellViewController)");
        return;
    }
    shell->openPlotPanel(*fileId, std::nullopt, 1, 0);
    // Reads the front panel directly after the open call and takes it for the new one; anything
    // that raised another panel in between would make the probe examine the wrong plot.
    GraphPanel* panel = wsprobe::frontGraphPanel(*shell);
    if (!panel) {
        line("graphpanel SKIPPED (panel open failed)");
        return;
    }
    // The cast gives null for empty content as well as for a widget of another class, and both end
    // in the skip below.
    auto* plot = qobject_cast<PlotView*>(panel->content().widget());
    if (!plot) {
        line("graphpanel SKIPPED (no NativePlotView content)");
        return;
    }

    line("graphpanel[density] " + plot->selfCheckToolbarLayout());
    line("graphpanel[density] " + plot->selfCheckYAxisControls());
    line("graphpanel[density] popCountToggle: " + plot->selfCheckPopCountToggle());
    dumpViewImages(panel, "graphpanel_density");
    dumpManualRaster(panel, "graphpanel_density");

    const std::vector<kestrilo::PlotCatalog::KeyLabel>& types = kestrilo::PlotCatalog::graphTypes();
    std::optional<int64_t> histIndex;
    // The loop stops at the first "hist" entry. What is kept is its position in the list, since
    // pendingType takes an index and not a key: as the third entry it would give 2.
    for (size_t i = 0; i < types.size() && !histIndex; ++i)
        if (types[i].key == "hist") histIndex = static_cast<int64_t>(i);
    if (!histIndex) {
        line("graphpanel[hist] SKIPPED (no \"hist\" in graphTypes)");
    } else {
        plot->pendingBasePop.reset();
        // The pending fields are filled in before reloadControls is called. The 1 and 0 are the
        // same numbers that openPlotPanel received, so the change from the density pass is the
        // graph type.
        plot->pendingX = 1;
        plot->pendingY = 0;
        plot->pendingType = *histIndex;
        plot->reloadControls(*fileId);
        line("graphpanel[hist] " + plot->selfCheckToolbarLayout());
        line("graphpanel[hist] " + plot->selfCheckYAxisControls());
        dumpViewImages(panel, "graphpanel_hist");
        dumpManualRaster(panel, "graphpanel_hist");
        // Runs after the two dumps, so whatever the drag does to the plot is not in those
        // pictures.
        line("graphpanel[hist] createThenGrab: " + plot->selfCheckGateDrag());
    }

    // This part needs only the loaded file, so it is reached even when the histogram pass was
    // skipped.
    LayoutView* view = findAnyLayoutView();
    if (!view) {
        line("plotsettings SKIPPED (no NativeLayoutView)");
        return;
    }
    const std::string itemId = app->addPlotToLayout(*fileId, 1, 0, std::nullopt, 40, 40, 220, 220, "density", 96);
    PlotSettings::present({itemId}, view);
    PlotSettings* settings = nullptr;
    for (const PlotSettings::OpenPanel& open : PlotSettings::openPanels())
        if (open.panel) {
            settings = open.panel;
            break;
        }
    if (!settings) {
        line("plotsettings SKIPPED (window not found)");
        return;
    }
    line("plotsettings rows:\n" + settings->debugDump());
    dumpViewImages(settings, "plotsettings");
    dumpManualRaster(settings, "plotsettings");
    // Closes the window this probe opened, so that it does not stay among the windows that later
    // probes look through.
    settings->window()->close();
}

void probeGraphPanelFront() {
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    std::vector<std::string> fileIds;
    for (const char* name : {"probe_front_a.fcs", "probe_front_b.fcs"}) {
        const std::optional<std::filesystem::path> url = writeProbeFcs(name);
        const std::optional<std::string> fileId = url ? app->loadFCS(*url) : std::nullopt;
        if (!fileId) {
            line("graphpanelfront SKIPPED (synthetic fcs load failed)");
            return;
        }
        fileIds.push_back(*fileId);
    }
    ShellViewController* shell = wsprobe::activeOrFirstWorkspaceController();
    if (!shell) {
        line("graphpanelfront SKIPPED (no NativeShellViewController)");
        return;
    }
    shell->openPlotPanel(fileIds[0], std::nullopt, 1, 0);
    // Has to be read before the second panel opens, because afterwards the front panel is expected
    // to be panel2.
    GraphPanel* panel1 = wsprobe::frontGraphPanel(*shell);
    shell->openPlotPanel(fileIds[1], std::nullopt, 1, 0);
    GraphPanel* panel2 = wsprobe::frontGraphPanel(*shell);
    QWidget* desktop = panel1 ? panel1->parentWidget() : nullptr;
    // Front and back are compared within one list of children, so the two panels must share the
    // same parent for the results below to mean something.
    if (!panel1 || !panel2 || !desktop || panel2->parentWidget() != desktop) {
        line("graphpanelfront SKIPPED (panel open failed)");
        return;
    }
    const bool frontAfterOpen = wsprobe::lastSubview(desktop) == panel2;
    // 15 in from the left edge and 100 up from the bottom edge, as on a desktop whose y grows upward.
    const QRect frame1 = panel1->geometry();
    // Qt's y grows downward, so 100 up from the bottom is y + height - 100: a panel at (20, 30) of
    // 400 by 300 gives the point (35, 230).
    const QPoint p(frame1.x() + 15, frame1.y() + frame1.height() - 100);
    // If panel2 covered the point as well, a click there would not single out panel1. The result
    // is only reported; the probe carries on either way.
    const bool insidePanel1Only = frame1.contains(p) && !panel2->geometry().contains(p);
    QWidget* window = panel1->window();
    // The same point is needed in two more systems: window coordinates for childAt and the event,
    // global ones for bringClickedPanelToFront.
    const QPoint wp = desktop->mapTo(window, p);
    const QPoint global = window->mapToGlobal(wp);

    const bool directCallMoved = shell->bringClickedPanelToFront(global);
    const bool frontAfterDirectCall = wsprobe::lastSubview(desktop) == panel1;
    // Repeats the call with panel1 expected in front already: this time it must return false,
    // having nothing to move.
    const bool noopWhenAlreadyFront = !shell->bringClickedPanelToFront(global);
    // Undoes the direct call's effect. With panel1 still in front, the mouse press below would
    // appear to work without doing anything.
    panel2->raise();
    const bool frontBeforeRealClick = wsprobe::lastSubview(desktop) == panel2;

    bool frontAfterRealClick = false;
    // childAt gives null where no child lies under the point, and then the window itself receives
    // the press.
    QWidget* target = window->childAt(wp);
    if (!target) target = window;
    {
        // A left mouse-down through the application's dispatch (its event filters first), no release.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(target->mapFrom(window, wp)), QPointF(wp), QPointF(global),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // sendEvent returns only after the event was handled, so the order of the children can be
        // read on the next line.
        QApplication::sendEvent(target, &press);
        frontAfterRealClick = wsprobe::lastSubview(desktop) == panel1;
    }
    line("graphpanelfront insidePanel1Only=" + flag(insidePanel1Only) + " frontAfterOpen(panel2)=" + flag(frontAfterOpen) +
         " directCallMoved=" + flag(directCallMoved) + " frontAfterDirectCall(panel1)=" + flag(frontAfterDirectCall) +
         " noopWhenAlreadyFront=" + flag(noopWhenAlreadyFront) + " frontBeforeRealClick(panel2)=" +
         flag(frontBeforeRealClick) + " frontAfterRealClick(panel1)=" + flag(frontAfterRealClick));
}

// --- Compensation ---------------------------------------------------------------------------------

void probeCompUndo() {
    constexpr std::string_view prefix = "qv_selfcheck_compundo_";
    // The two files get different matrices, so that values carried over from A can be recognised
    // in B. B is written only if A was.
    const std::optional<std::filesystem::path> a = writeCompFixtureFile(prefix, "compA.fcs", {{1.0, 0.0}, {0.0, 1.0}}, std::nullopt);
    const std::optional<std::filesystem::path> b =
        a ? writeCompFixtureFile(prefix, "compB.fcs", {{1.0, 0.5}, {0.3, 1.0}}, std::nullopt) : std::nullopt;
    if (!a || !b) {
        line("compundo SKIPPED (FCS生成不可)");
        return;
    }
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    std::string fileA, fileB;
    try {
        fileA = app->loadFCSThrowing(*a, {}, true);
        fileB = app->loadFCSThrowing(*b, {}, true);
    } catch (const std::exception&) {
        line("compundo SKIPPED (FCS読込不可)");
        return;
    }
    // Taken before the editor exists, as the reference that B must still match at the end.
    const std::optional<wsprobe::Matrix> originalB = wsprobe::spillMatrix(*app, fileB);
    line("compundo originalB=" + wsprobe::optionalMatrix(originalB));

    auto editor = std::make_unique<CompEditor>();
    editor->setGeometry(0, 0, 800, 600);
    // The order is the test: edit A, switch to B, then undo. If the undo put A's earlier matrix
    // into B, B would go from [[1, 0.5], [0.3, 1]] to [[1, 0], [0, 1]] and the comparison below
    // would fail.
    editor->loadData(fileA, std::nullopt);
    editor->setCoefficient(0, 1, 0.77);
    editor->loadData(fileB, std::nullopt);
    editor->undo();

    const std::optional<wsprobe::Matrix> afterUndo = wsprobe::spillMatrix(*app, fileB);
    line("compundo afterUndoOnB=" + wsprobe::optionalMatrix(afterUndo));
    // The comparison is exact, element by element and without tolerance, so even a rounding
    // difference counts as a change.
    if (originalB == afterUndo)
        line("compundo OK (ファイル切替後のundoは他ファイルの行列を適用しない)");
    else
        line("compundo FAIL (ファイルBの補正行列が別ファイルAの値で上書きされた: " + wsprobe::optionalMatrix(afterUndo) + ")");
}

void probeCompResetOrig() {
    const wsprobe::Matrix identity{{1.0, 0.0}, {0.0, 1.0}};
    // Differs from the identity in both off-diagonal cells, so the final matrix shows whether it
    // came from the file or from the preset.
    const wsprobe::Matrix presetMatrix{{1.0, 0.6}, {0.2, 1.0}};
    const CompFixtureInstrument instrument{"SelfCheckCytometer", "SC-RESET-1", "1.0"};
    const std::optional<std::filesystem::path> url =
        writeCompFixtureFile("qv_selfcheck_compfp_", "compResetOrig.fcs", identity, instrument);
    if (!url) {
        line("compresetorig SKIPPED (FCS生成不可)");
        return;
    }
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    // Created before the flag is set on the next line, so it keeps the session's own value and
    // puts it back on the early returns too.
    const wsprobe::AutoCompRestore restoreAutoComp(*app);
    app->useAutoComp = true;

    // The key is built from the same instrument names and the same two voltages, 1.0 and 1.0, that
    // the preset below lists for $P1V and $P2V. The empty result is handled because the key is
    // dereferenced from here on.
    const std::optional<std::string> key = kestrilo::CompMath::compPresetKey(instrument.cyt, instrument.cytsn, {"1.0", "1.0"});
    if (!key) {
        line("compresetorig SKIPPED (プリセットキー生成不可)");
        return;
    }
    const kestrilo::CompMath::CompPreset preset("2026-09-05T00:00:00Z", instrument.cyt, instrument.cytsn,
                                                {{"$P1V", "1.0"}, {"$P2V", "1.0"}}, {"FITC-A", "PE-A"}, presetMatrix);
    const std::optional<std::string> encoded = preset.encoded();
    if (!encoded) {
        line("compresetorig SKIPPED (プリセットのエンコード不可)");
        return;
    }
    kestrilo::Preferences& prefs = kestrilo::Preferences::standard();
    // The preset has to be in the preferences before the file is loaded, as the check after the
    // load expects the matrix to come from it.
    prefs.set(*key, kestrilo::PreferenceValue::Data(encoded->begin(), encoded->end()));
    // Takes the stored preset out again on every later exit, the failed load included. It refers
    // to the key declared above, which is destroyed after it and so is still valid when the
    // destructor runs.
    struct RemoveKey {
        kestrilo::Preferences& prefs;
        const std::string& key;
        ~RemoveKey() { prefs.remove(key); }
    } removeKey{prefs, *key};

    std::string fileId;
    try {
        fileId = app->loadFCSThrowing(*url, {}, true);
    } catch (const std::exception&) {
        line("compresetorig SKIPPED (FCS読込不可)");
        return;
    }
    const kestrilo::SorvaneApp::FileRef file = app->file(fileId);
    const std::optional<wsprobe::Matrix> spill = file && file->spill ? std::optional(file->spill->mat) : std::nullopt;
    const std::optional<wsprobe::Matrix> orig = file && file->origSpill ? std::optional(file->origSpill->mat) : std::nullopt;
    // The reset proves something only if the preset is in force and the file's own matrix was kept
    // beside it. Had the load left the identity in spill, the final check would pass without any
    // reset. A missing matrix is an empty optional, which is unequal to a matrix, and so fails
    // here too.
    if (spill != presetMatrix || orig != identity) {
        line("compresetorig FAIL (前提が崩れている: spill=" + wsprobe::optionalMatrix(spill) + " origSpill=" + wsprobe::optionalMatrix(orig) + ")");
        return;
    }

    // Declared after both guards, so the editor is destroyed before the preset is removed and the
    // flag is put back.
    auto editor = std::make_unique<CompEditor>();
    editor->setGeometry(0, 0, 800, 600);
    editor->loadData(fileId, std::nullopt);
    editor->resetToOrig();

    const std::optional<wsprobe::Matrix> after = wsprobe::spillMatrix(*app, fileId);
    line("compresetorig after=" + wsprobe::optionalMatrix(after) + " expectFCSDefault=" + wsprobe::matrixText(identity) +
         " notPreset=" + wsprobe::matrixText(presetMatrix));
    // Expects [[1, 0], [0, 1]] again after the preset's [[1, 0.6], [0.2, 1]]. If the file has no
    // matrix any more, the empty value does not equal the identity and the probe reports FAIL.
    if (after == identity)
        line("compresetorig OK (「FCS既定値に戻す」が実際にFCS本来の$SPILLOVERへ戻した)");
    else
        line("compresetorig FAIL (プリセット行列または別の値のまま: " + wsprobe::optionalMatrix(after) + ")");
}

}  // namespace sorvane::selfcheck
