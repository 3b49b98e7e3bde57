/*
 * Supplies the probes with printed lines, value formatting, files in a private folder, waiting,
 * and ways to find a layout view. Report lines pass through the verdict count before they are
 * printed, and file writes resolve their names against one folder that is made on first use.
 * Waiting turns both the Qt event loop and the main queue, as work may arrive through either. The
 * finders share activeLayoutView() as their first choice and differ in what they show or search
 * when it finds nothing.
 */
#include "selfcheck/SelfCheck.h"

#include "foundation/Dispatch.h"
#include "foundation/NumberText.h"
#include "layout_document/LayoutDoc.h"
#include "layout_editor/LayoutView.h"
#include "session/SorvaneApp.h"
#include "shell/SessionWindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLayout>
#include <QMainWindow>
#include <QWidget>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::selfcheck {

namespace fs = std::filesystem;

void countVerdicts(std::string_view text);  // SelfCheckRun.cpp

void rawLine(std::string_view text) {
    // Written by length, since a string_view need not end in a null byte.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    // Flushing each line keeps what was printed so far if a later probe ends the process.
    std::fflush(stdout);
}

void line(std::string_view text) {
    // The count sees the text without the "SELFCHECK " prefix; rawLine() used alone is not counted
    // here.
    countVerdicts(text);
    rawLine(std::string("SELFCHECK ").append(text));
}

std::string flag(bool value) { return value ? "true" : "false"; }
std::string num(double value) { return kestrilo::NumberText::description(value); }
std::string num(float value) { return kestrilo::NumberText::description(value); }
std::string integer(int64_t value) { return kestrilo::NumberText::integer(value); }
std::string truncated(double value) {
    // Infinity and NaN have no integer value and converting them is undefined, so they print as
    // num() does. Finite values lose their fraction: 41.9 gives 41 and -1.5 gives -1.
    if (!std::isfinite(value)) return num(value);
    return integer(static_cast<int64_t>(std::trunc(value)));
}

std::string optional(const std::optional<std::string>& printed) { return printed ? "Optional(" + *printed + ")" : "nil"; }

std::string list(const std::vector<std::string>& printed) {
    std::string text = "[";
    // Items go in as they are, so texts must already have been through quoted(). An empty list
    // gives "[]".
    for (size_t i = 0; i < printed.size(); ++i) text += (i ? ", " : "") + printed[i];
    return text + "]";
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        // Works byte by byte and passes other bytes through, so multibyte UTF-8 characters stay
        // whole.
        default: out += c;
        }
    }
    return out + "\"";
}

std::string point(double x, double y) { return "(" + num(x) + ", " + num(y) + ")"; }
std::string rect(double x, double y, double w, double h) {
    return "(" + num(x) + ", " + num(y) + ", " + num(w) + ", " + num(h) + ")";
}

const fs::path& tempFolder() {
    // The static runs the lambda once, and later calls return the same path. If it throws, the
    // static stays unset and the next call tries again.
    static const fs::path folder = [] {
        std::error_code error;
        fs::path base = fs::temp_directory_path(error);
        if (error) base = "/tmp";
        // A private folder: fixed file names in a shared /tmp could be made links to someone's files.
        std::string pattern = (base / "sorvane-selfcheck-XXXXXX").string();
        // mkdtemp() replaces the X characters inside the string itself, so afterwards the pattern
        // is the real path.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no private temporary folder");
        return fs::path(pattern);
    }();
    return folder;
}

// Only the last part of the name is kept, so "../x.png" still lands in the private folder as
// "x.png".
fs::path tempPath(std::string_view name) { return tempFolder() / fs::path(std::string(name)).filename(); }

bool writeTempFile(std::string_view name, std::span<const uint8_t> bytes) {
    const fs::path path = tempPath(name);
    ::unlink(path.c_str());
    // The old file was unlinked just before, and O_EXCL makes the open fail if anything, even a
    // link, has taken the name since. Mode 0600 leaves the file to its owner.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    // One write() may take only part of the data: if 600 of 1000 bytes go out, the next turn sends
    // the remaining 400. An interrupted call is repeated; any other error, or no progress, ends
    // the loop.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // Closes the file after a broken write as well, and counts a failed close as a failed write
    // because errors can surface that late. Empty input skips the loop and succeeds with an empty
    // file.
    const bool closed = ::close(fd) == 0;
    return closed && done == bytes.size();
}

bool writeTempFile(std::string_view name, std::string_view bytes) {
    return writeTempFile(name, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

fs::path newTempSubfolder(std::string_view prefix) {
    // The random ending lets the same prefix be used repeatedly, each time for a different folder.
    std::string pattern = (tempFolder() / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return tempFolder();
    return fs::path(pattern);
}

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    // Copied, because a later change to the environment may overwrite what getenv() points to.
    return std::string(value);
}

std::optional<fs::path> fixtureFile(std::string_view name) {
    const std::optional<std::string> folder = env("QV_SELFCHECK_FIXTURES");
    if (!folder) return std::nullopt;
    fs::path path = fs::path(*folder) / std::string(name);
    std::error_code error;
    // With the error_code form a missing or unreachable path counts as absent and does not throw.
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    return path;
}

void spin(double seconds) {
    QElapsedTimer timer;
    timer.start();
    const qint64 limit = static_cast<qint64>(seconds * 1000.0);
    // The body runs before the time is checked, so even spin(0) gives one turn to events and
    // queue. The limit is in milliseconds, 0.25 becoming 250, and a slow handler can overrun it.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        kestrilo::drainMainQueue();
    } while (timer.elapsed() < limit);
}

std::shared_ptr<kestrilo::SorvaneApp> session() { return currentSession(); }

// Needs a current session, and throws std::bad_cast if its document is of another type. The shared
// pointer is a temporary, so the returned reference keeps nothing alive.
kestrilo::LayoutDoc& layoutDoc() { return dynamic_cast<kestrilo::LayoutDoc&>(session()->layoutDoc()); }

LayoutView* findLayoutView(QWidget* root) {
    if (!root) return nullptr;
    if (auto* view = qobject_cast<LayoutView*>(root)) return view;
    for (QObject* child : root->children())
        if (auto* widget = qobject_cast<QWidget*>(child))
            if (LayoutView* found = findLayoutView(widget)) return found;
    return nullptr;
}

std::vector<QWidget*> windowsInOrder() {
    std::vector<QWidget*> windows;
    // Registry entries without a window are skipped, so callers may use the pointers without a
    // null check.
    for (const SessionWindowEntry& entry : sessionWindowRegistry())
        if (entry.window) windows.push_back(entry.window);
    return windows;
}

QWidget* contentView(QWidget* window) {
    if (auto* main = qobject_cast<QMainWindow*>(window)) return main->centralWidget();
    return window;
}

std::string typeName(const QObject* object) {
    if (!object) return "nil";
    std::string name = object->metaObject()->className();
    // Cuts through the last "::", so "sorvane::LayoutView" becomes "LayoutView"; a name without a
    // namespace stays whole.
    if (const size_t colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
    return name;
}

void waitForImports(LayoutView& view, double seconds) {
    QElapsedTimer timer;
    timer.start();
    const qint64 limit = static_cast<qint64>(seconds * 1000.0);
    do {
        // Turns the loop once before the first look at the pending count, so work already queued
        // can run. Short turns let the wait end soon after the last import is placed.
        spin(0.01);
    } while (view.importsPending > 0 && timer.elapsed() < limit);
}

LayoutView* activeLayoutView() {
    // The key window when there is one; under Xvfb without a window manager there is none, and the
    // current session's window is the one in front.
    if (QWidget* key = keyWindow())
        if (LayoutView* view = findLayoutView(key); view && view->isVisible()) return view;
    // Reached also when the key window has no layout view or a hidden one. The controller counts
    // only while layout is the content it shows.
    if (CombinedWindowController* controller = CombinedWindowController::find(session().get()))
        if (controller->showing() == CombinedWindowController::Content::layout)
            if (auto* view = qobject_cast<LayoutView*>(controller->layoutView())) return view;
    return nullptr;
}

LayoutView* findAnyLayoutView() {
    if (LayoutView* view = activeLayoutView()) return view;
    for (QWidget* window : windowsInOrder())
        if (LayoutView* view = findLayoutView(window)) return view;
    return nullptr;
}

LayoutView* activeOrShownLayoutView() {
    if (LayoutView* view = activeLayoutView()) return view;
    CombinedWindowController& controller = CombinedWindowController::showLayoutWindow(session());
    // Taken straight after the window is shown, with no turn of the event loop between, so pending
    // events may not have run yet.
    return qobject_cast<LayoutView*>(controller.layoutView());
}

LayoutView* shownThenFoundLayoutView() {
    // Shows the window even when a layout view is already active, unlike
    // activeOrShownLayoutView().
    CombinedWindowController::showLayoutWindow(session());
    for (QWidget* window : windowsInOrder())
        if (QLayout* layout = window->layout()) layout->activate();
    // Delivers the events that showing and laying out have queued, before the search that depends
    // on visibility.
    QCoreApplication::processEvents();
    if (LayoutView* view = activeLayoutView()) return view;
    for (QWidget* window : windowsInOrder())
        if (LayoutView* view = findLayoutView(window)) return view;
    return nullptr;
}

}  // namespace sorvane::selfcheck
