// The diagnostic run: header and menu lines, the window and document dump, the probes in their
// fixed order, a PNG of every layout, the summary and the done line, then the process ends.
#include "selfcheck/SelfCheckRun.h"

#include "foundation/Dispatch.h"
#include "foundation/Preferences.h"
#include "layout_document/LayoutDoc.h"
#include "layout_editor/LayoutView.h"
#include "export_ui/SelectionExport.h"
#include "plots/PlotLabels.h"
#include "sample_data/NativeFcsStore.h"
#include "selfcheck/Probes.h"
#include "selfcheck/SelfCheck.h"
#include "session/SorvaneApp.h"
#include "shell/AppDelegate.h"
#include "shell/Prompter.h"
#include "shell/SessionWindows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace sorvane::selfcheck {

namespace {

// countVerdicts adds to these two and finish prints them. Nothing sets them back to zero, so the
// summary covers the whole process.
int passCount = 0;
int failCount = 0;

// Finds word as a whole word. A hit counts when the text's edge or one of the listed marks stands
// on both sides, so "FAIL" is not found in "FAILED (x)", where an E follows, while "(OK)" holds
// "OK". After a rejected hit the search goes on one character further, so an embedded match does
// not hide a real one later in the text.
bool hasWord(std::string_view text, std::string_view word) {
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const bool startOk = at == 0 || text[at - 1] == ' ' || text[at - 1] == '(' || text[at - 1] == ':';
        const size_t end = at + word.size();
        const bool endOk = end == text.size() || text[end] == ' ' || text[end] == ')' || text[end] == ':' || text[end] == ',' ||
                           text[end] == '(';
        if (startOk && endOk) return true;
    }
    return false;
}

std::string quoted(const QString& text) { return "\"" + text.toStdString() + "\""; }

// One line per menu of the bar a session window gets.
void printMenuLines(AppDelegate& delegate) {
    // installMenuBar fills whatever window it is given, so a window that is not shown is enough to
    // read the menus from. It ends with this function.
    QMainWindow scratch;
    delegate.installMenuBar(scratch);
    for (QAction* top : scratch.menuBar()->actions()) {
        QMenu* menu = top->menu();
        std::string text = "menu " + (menu ? menu->title() : top->text()).toStdString() + ": ";
        if (menu) {
            bool first = true;
            for (QAction* item : menu->actions()) {
                if (!first) text += " | ";
                first = false;
                // A submenu is printed by its title alone; its own items are not followed.
                text += item->isSeparator() ? std::string("—") : (item->menu() ? item->menu()->title() : item->text()).toStdString();
            }
        }
        line(text);
    }
}

// The session windows come first, in the order windowsInOrder gives, then the other visible
// top-level widgets Qt knows. The search in the list keeps a window from being listed twice, and
// open menus are left out.
std::vector<QWidget*> visibleWindows() {
    std::vector<QWidget*> windows;
    for (QWidget* window : windowsInOrder())
        if (window->isVisible()) windows.push_back(window);
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isWindow() && window->isVisible() && std::find(windows.begin(), windows.end(), window) == windows.end() &&
            !qobject_cast<QMenu*>(window))
            windows.push_back(window);
    return windows;
}

void dumpWindows() {
    for (QWidget* window : visibleWindows()) {
        QWidget* content = contentView(window);
        const QRect frame = window->frameGeometry();
        // The title as the window shows it, without Qt's unsaved-changes placeholder.
        line("window title=" + quoted(window->windowTitle().remove(QStringLiteral("[*]"))) + " frame=" + integer(frame.width()) + "x" + integer(frame.height()) +
             " content=" + (content ? typeName(content) : std::string("QWidget")));
        // content may be null: the line above then prints "QWidget" as its type, and dumpViewTree
        // returns at once.
        dumpViewTree(content, 1);
    }
}

void printDocumentLine() {
    kestrilo::LayoutDoc& doc = layoutDoc();
    const kestrilo::Layout active = doc.active();
    line("doc layouts=" + integer(static_cast<int64_t>(doc.layouts().size())) + " active=" + integer(doc.activeLayout()) +
         " annots=" + integer(static_cast<int64_t>(active.annotsv().size())) +
         " items=" + integer(static_cast<int64_t>(active.itemsv().size())));
}

void addSeedAnnotation() {
    kestrilo::LayoutDoc& doc = layoutDoc();
    kestrilo::Annotation seed;
    seed.id = doc.nextAnnotId();
    seed.type = std::string("ellipse");
    seed.color = std::string("#000000");
    seed.size = 2.0;
    seed.x = 100.0;
    seed.y = 100.0;
    seed.w = 120.0;
    seed.h = 80.0;
    // The change is made on a local copy of the active layout and reaches the document through
    // setActive. The selection is set after that, when the document already holds the new id;
    // seed.id can be dereferenced because it was assigned above.
    kestrilo::Layout layout = doc.active();
    std::vector<kestrilo::Annotation> annots(layout.annotsv().begin(), layout.annotsv().end());
    annots.push_back(seed);
    layout.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(annots));
    doc.setActive(std::move(layout));
    doc.setSel(*seed.id);
    if (LayoutView* view = activeLayoutView()) view->selectionDidChange();
}

// Goes through the layouts by making them active one after another, since the export works on the
// view and its current selection. The layout that was active before is restored at the end; with a
// single layout no switch is made in either place.
void renderEveryLayout() {
    LayoutView* view = findAnyLayoutView();
    if (!view) {
        line("render SKIPPED (no active NativeLayoutView)");
        return;
    }
    kestrilo::LayoutDoc& doc = layoutDoc();
    const int64_t remembered = doc.activeLayout();
    const size_t count = doc.layouts().size();
    for (size_t i = 0; i < count; ++i) {
        if (count > 1) doc.switchLayout(static_cast<int64_t>(i));
        doc.selectAll();
        kestrilo::Layout layout = doc.active();
        const std::string name = layout.name ? *layout.name : std::string("?");
        const std::string index = integer(static_cast<int64_t>(i));
        if (!layout.itemsv().empty()) {
            const kestrilo::PlotItem& item = *layout.itemsv().begin();
            const std::string fileId = item.fileId ? std::string(*item.fileId) : std::string();
            // Only the first plot of a layout is described. A plot without a file id prints "nil",
            // but the two lookups still run, with an empty id.
            const auto labels = view->resolvedPlotLabels(item, session()->renderWs());
            std::string roles;
            for (const kestrilo::PlotLabels::Label& label : labels) roles += (roles.empty() ? "" : " ") + labelSummary(label);
            line("labels[" + index + "] fileId=" + (item.fileId ? fileId : std::string("nil")) +
                 " file?=" + flag(session()->file(fileId) != nullptr) +
                 " chans?=" + flag(kestrilo::NativeFcsStore::shared().channels(fileId).has_value()) +
                 " labels=" + integer(static_cast<int64_t>(labels.size())) + " roles=" + roles);
        }
        const std::optional<std::vector<uint8_t>> png = SelectionExport::buildSelectionPNG(*view, 96);
        // Read again after the export, so the counts on the line describe the document as
        // buildSelectionPNG left it.
        layout = doc.active();
        const std::string counts = " items=" + integer(static_cast<int64_t>(layout.itemsv().size())) +
                                   " annots=" + integer(static_cast<int64_t>(layout.annotsv().size()));
        const std::string head = "render[" + index + "] name=\"" + name + "\"";
        if (png) {
            const std::string file = "selfcheck_render_" + index + ".png";
            writeTempFile(file, *png);
            line(head + counts + " png=" + integer(static_cast<int64_t>(png->size())) + "bytes path=" + tempPath(file).string());
        } else if (layout.itemsv().empty() && layout.annotsv().empty()) {
            line(head + " EMPTY (項目0・注釈0のため描画対象なし＝正常)");
        } else {
            // FAILED stands between spaces here, a form countVerdicts takes as a failure. The
            // fixed text of the EMPTY line has none of its words, so an empty layout is no
            // failure.
            line(head + counts + " FAILED (buildSelectionPNG returned nil)");
        }
    }
    if (count > 1) doc.switchLayout(remembered);
}

[[noreturn]] void finish() {
    line("summary pass=" + integer(passCount) + " fail=" + integer(failCount));
    line("done (全プローブ実行完了)");
    // _exit runs no destructors or exit handlers and does not flush the C streams, so both are
    // flushed by hand; lines still in a buffer would be lost otherwise. The status is 0 whatever
    // failCount says, so a caller has to read the summary line for the result.
    std::fflush(stdout);
    std::fflush(stderr);
    // Nothing is saved and nothing is asked: the run's changes are thrown away with the process.
    ::_exit(0);
}

// Alerts are printed and answered with their default button: no modal loop runs unattended.
class SelfCheckPrompter final : public Prompter {
public:
    int alert(const AlertRequest& request) override {
        line("alert " + request.message + " | " + request.informative);
        // 0 is the index of the first button. In the quit question of askNextUnsavedSession that
        // is the answer that saves.
        return 0;
    }
    std::optional<std::string> promptText(const TextPromptRequest& request) override {
        line("alert " + request.message + " | " + request.informative);
        return request.text;
    }
    std::vector<std::filesystem::path> runPanel(const PanelRequest& request) override {
        line("alert " + request.title + " | " + request.message);
        // An empty list is what a cancelled panel gives: showOpenPanel, for one, then opens
        // nothing.
        return {};
    }
    // The completion runs inside this call, before beginPanel returns, and receives the empty
    // list.
    void beginPanel(const PanelRequest& request, PanelCompletion done) override { done(runPanel(request)); }
};

}  // namespace

// Adds at most one pass and one failure per text, however many verdict words it holds: "1 PASS, 2
// FAIL" raises both counters by one. "FAIL:" is also looked for as a plain substring, so it counts
// when it is glued to the text before it, as in "probeFAIL: x", which hasWord rejects.
void countVerdicts(std::string_view text) {
    if (hasWord(text, "OK") || hasWord(text, "PASS")) ++passCount;
    if (hasWord(text, "NG") || hasWord(text, "FAIL") || hasWord(text, "FAILED") || text.find("FAIL:") != std::string_view::npos)
        ++failCount;
}

// Prints the children of view depth first and calls itself one level deeper for each; the depth
// limit ends the recursion. The indent is 2 + 2 * depth spaces, so depth 1 starts at column 4 and
// depth 6 at column 14.
void dumpViewTree(QWidget* view, int depth) {
    if (!view || depth > 6) return;
    for (QObject* child : view->children()) {
        auto* sub = qobject_cast<QWidget*>(child);
        // A child that is a window of its own is skipped here; when visible, and not a menu, it is
        // listed by visibleWindows with its own tree.
        if (!sub || sub->isWindow()) continue;
        const QRect frame = sub->geometry();
        std::string text = "  " + std::string(static_cast<size_t>(depth) * 2, ' ') + typeName(sub) + " frame=" +
                           integer(frame.x()) + "," + integer(frame.y()) + " " + integer(frame.width()) + "x" +
                           integer(frame.height()) + " hidden=" + flag(sub->isHidden());
        if (auto* button = qobject_cast<QAbstractButton*>(sub); button && !button->text().isEmpty()) {
            text += " title=" + quoted(button->text());
        } else if (auto* popup = qobject_cast<QComboBox*>(sub)) {
            text += " items=[";
            // Shows the first three entries at most, so a list of 40 stays on one readable line.
            for (int i = 0; i < std::min(3, popup->count()); ++i) text += (i ? ", " : "") + quoted(popup->itemText(i));
            text += "]";
        } else if (auto* field = qobject_cast<QLineEdit*>(sub); field && !field->text().isEmpty()) {
            text += " text=" + quoted(field->text());
        } else if (auto* label = qobject_cast<QLabel*>(sub); label && !label->text().isEmpty()) {
            text += " text=" + quoted(label->text());
        }
        line(text);
        dumpViewTree(sub, depth + 1);
    }
}

std::string labelSummary(const kestrilo::PlotLabels::Label& label) {
    return label.role + "='" + label.text + "'@(" + truncated(label.x) + "," + truncated(label.y) + ")pt" + num(label.fontPt);
}

// A full run dumps the windows and the document first, then runs the probes in this order on one
// shared document, so what one leaves behind is there for the next. Moving a probe can change what
// later ones see.
void runSelfCheckProbes(const std::optional<std::string>& only) {
    // Single-probe mode skips the dumps, the seed annotation and the renders. An unknown name is
    // reported and still reaches finish, so the process ends with its summary either way.
    if (only) {
        if (*only == "layouttabreorder") probeLayoutTabReorder();
        else if (*only == "grouppillreorder") probeGroupPillReorder();
        else rawLine("SELFCHECK-ONLY unknown probe name: " + *only);
        finish();
    }
    dumpWindows();
    printDocumentLine();
    probeResidentDump();
    probeDocPerf();
    probeWindowEdge();
    // The layout window has to be there before the seed is added: addSeedAnnotation tells the
    // active view about the new selection and skips that step when there is none. The document
    // line above was printed earlier, so its counts do not include the seed.
    if (!activeLayoutView()) CombinedWindowController::showLayoutWindow(session());
    spin(0.1);
    addSeedAnnotation();
    probeToolbar();
    probeArrowPreview();
    probeStatsCompWorkspace();
    probeTextCaret();
    probeAxisLock();
    probeGridSnap();
    probeZOrderBands();
    probeGraphPanel();
    probeGraphPanelFront();
    probeGroupPillReorder();
    probeLayoutTabReorder();
    probeToolbarWidth();
    probeShapeButtons();
    probePDFImport();
    probePDFJpegReal();
    probeModernPDF();
    probeImportUndo();
    probeCompUndo();
    probeCompResetOrig();
    probeBoolOrient();
    probePPTXPreset();
    probeAI();
    probeDragPerf();
    probeDragScale();
    probeDash();
    probeLayoutPerf();
    probeDiagArrow();
    probePasteCaret();
    probePDFStitching();
    probePDFPPTXReal();
    probePDFLinearReal();
    probeGradientPDF();
    probeImagePDF();
    probeExportAI();
    probeUnderline();
    probeImagePNG();
    probeImageRound();
    // Runs after the probes above, so the pictures show the layouts as those left them.
    renderEveryLayout();
    probeClipboardSVG();
    finish();
}

// The options are compared as whole strings, so looking for "--selfcheck" does not stop at
// "--selfcheck-only". {"--selfcheck", "a.sor"} gives a workspace, made absolute against the
// current folder; {"--selfcheck", "--selfcheck-only", "layouttabreorder"} gives a probe name and
// no workspace. An option that comes last, without a value, leaves its field empty.
SelfCheckArguments parseSelfCheckArguments(const std::vector<std::string>& arguments) {
    SelfCheckArguments parsed;
    const auto start = std::find(arguments.begin(), arguments.end(), "--selfcheck");
    if (start != arguments.end() && start + 1 != arguments.end() && !(start + 1)->starts_with("--"))
        parsed.workspace = std::filesystem::absolute(*(start + 1));
    const auto only = std::find(arguments.begin(), arguments.end(), "--selfcheck-only");
    if (only != arguments.end() && only + 1 != arguments.end()) parsed.onlyProbe = *(only + 1);
    return parsed;
}

void runSelfCheck(AppDelegate& delegate, const std::vector<std::string>& arguments) {
    // Comes first, so that an alert raised while the workspace opens is printed and answered
    // instead of waiting for a user.
    setPrompter(std::make_shared<SelfCheckPrompter>());
    line("app=Sorvane bundleId=" + std::string(kBundleIdentifier));
    line("flavor=SORVANE");
    printMenuLines(delegate);
    const SelfCheckArguments parsed = parseSelfCheckArguments(arguments);
    if (parsed.workspace) {
        delegate.didOpenFileAtLaunch = true;
        delegate.openWorkspaceURL(*parsed.workspace);
    } else {
        // finishLaunching returns before it starts its first-window timer in this mode, so the
        // window has to be shown here.
        CombinedWindowController::showWorkspaceWindow(currentSession());
    }
    // Opening goes through workers and the main queue, so control must go back to the event loop
    // before the probes start; the timer leaves it 2000 ms. With the delegate as context, the call
    // is dropped if the delegate is destroyed first.
    QTimer::singleShot(2000, &delegate, [only = parsed.onlyProbe] { runSelfCheckProbes(only); });
}

void isolatePreferences() {
    namespace fs = std::filesystem;
    // Asked for before XDG_CONFIG_HOME is changed below, while the answer is still the user's own
    // folder.
    const fs::path user = kestrilo::Preferences::standardFolder();
    const fs::path config = tempFolder() / "config";
    // The error_code forms are used so that a failing file operation does not throw. Without a
    // folder of the user's there is nothing to copy, and the run starts from an empty one.
    std::error_code error;
    fs::create_directories(config / "sorvane", error);
    if (fs::is_directory(user, error))
        fs::copy(user, config / "sorvane", fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
}

void enableSelfCheck(const std::vector<std::string>& arguments) {
    // Has to be set before finishLaunching, which calls this function when it sees "--selfcheck".
    // The arguments are captured by value, so the caller's vector need not outlive this call.
    AppDelegate::runSelfCheck() = [arguments](AppDelegate& delegate) { runSelfCheck(delegate, arguments); };
}

}  // namespace sorvane::selfcheck
