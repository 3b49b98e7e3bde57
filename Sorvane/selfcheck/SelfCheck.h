#pragma once
// What every probe of the diagnostic mode shares: its output lines, its private folder, its inputs
// from the environment, the session and layout view it acts on, and turns of the event loop.
// Main thread only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QObject;
class QWidget;

namespace kestrilo {
class SorvaneApp;
class LayoutDoc;
}

namespace sorvane {
class LayoutView;
class AppDelegate;
}

namespace sorvane::selfcheck {

// Prints "SELFCHECK " and the text as one line on standard output, flushed. The verdict words in it
// (OK, PASS against NG, FAIL, FAILED) are counted for the summary line.
void line(std::string_view text);
// Prints the text as it stands (a line that does not begin with "SELFCHECK ", such as the
// unknown-probe line), flushed.
void rawLine(std::string_view text);

// Values as the lines print them: "true"/"false"; the shortest decimal that reads back, whole
// numbers with ".0"; integers in decimal.
std::string flag(bool value);
std::string num(double value);
std::string num(float value);
std::string integer(int64_t value);
// A frame number: truncated toward zero.
std::string truncated(double value);

// The printed forms of optionals, lists, texts inside lists, points and rectangles: Optional(…) or
// nil; "[a, b]"; a text quoted with \" \\ \n \r \t escaped; (x, y); (x, y, w, h).
std::string optional(const std::optional<std::string>& printed);
std::string list(const std::vector<std::string>& printed);
std::string quoted(std::string_view text);
std::string point(double x, double y);
std::string rect(double x, double y, double w, double h);

// The run's private folder (mode 0700, made once): every file a probe writes goes here.
const std::filesystem::path& tempFolder();
// tempFolder() / name.
std::filesystem::path tempPath(std::string_view name);
// Replaces the file `name` of the private folder with the bytes; never follows a link. False when
// the write failed (probes ignore it and print the path all the same).
bool writeTempFile(std::string_view name, std::span<const uint8_t> bytes);
bool writeTempFile(std::string_view name, std::string_view bytes);
// A new empty folder inside the private folder, for fixtures that want one of their own.
std::filesystem::path newTempSubfolder(std::string_view prefix);

// An input from the process environment; none when unset or empty.
std::optional<std::string> env(const char* name);
// A fixture of the fixture folder (QV_SELFCHECK_FIXTURES); none when the setting or the file is absent.
std::optional<std::filesystem::path> fixtureFile(std::string_view name);

// Runs the event loop and the main queue until `seconds` have passed.
void spin(double seconds);

// The session the probes act on (the shell's current session).
std::shared_ptr<kestrilo::SorvaneApp> session();
kestrilo::LayoutDoc& layoutDoc();
// The layout view of the key window, else of the active session window; null when none.
LayoutView* activeLayoutView();
// activeLayoutView(), else the first window in creation order whose widgets hold a layout view.
LayoutView* findAnyLayoutView();
// The first layout view in the widget tree (the widget itself, then its children depth first).
LayoutView* findLayoutView(QWidget* root);
// activeLayoutView(), else the view of the current session's layout window (shown for it).
LayoutView* activeOrShownLayoutView();
// Shows the current session's layout window, lays out every window, then activeLayoutView(),
// else findLayoutView() over each window in creation order.
LayoutView* shownThenFoundLayoutView();
// The session windows in creation order (the front order of the shell's registry).
std::vector<QWidget*> windowsInOrder();
// A window's content: a main window's central widget, else the window itself.
QWidget* contentView(QWidget* window);
// The class name without its namespace ("LayoutView"); "nil" for none.
std::string typeName(const QObject* object);
// Imports are read on the import queue and placed on the main queue: runs the event loop until the
// view has none pending, or `seconds` have passed (a stuck import must not hold the run).
void waitForImports(LayoutView& view, double seconds);

}  // namespace sorvane::selfcheck
