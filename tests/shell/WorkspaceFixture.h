#pragma once
// A session window holding samples written by the test, with gates placed by hand, and ways to reach
// the rows of its outline.
#include "session/SessionFixture.h"
#include "shell/ShellViewController.h"
#include "shell/WorkspaceViews.h"
#include "ShellFixture.h"

#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QTreeView>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace sorvane::test {

class WorkspaceTest : public ShellTest {
protected:
    ShellViewController& shellOf(const Session& s) {
        return CombinedWindowController::find(s.get())->shell();
    }

    // Samples written as name.fcs (10 events: FSC-A i, FL1-A 2i, FL2-A 3i), each file `age` days older
    // than the one after it, loaded into a new windowed session in that order.
    Session sessionWithSamples(const std::vector<std::string>& names, const std::vector<int>& ageDays = {}) {
        const Session s = windowedSession();
        std::vector<std::filesystem::path> paths;
        for (size_t i = 0; i < names.size(); ++i) {
            const std::filesystem::path p = dir / (names[i] + ".fcs");
            writeSample(p);
            const int age = i < ageDays.size() ? ageDays[i] : int(names.size() - i);
            std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * age));
            paths.push_back(p);
        }
        s->loadPickedFCS(paths, {});
        settle();
        return s;
    }

    // A box gate on FSC-A x FL1-A of one sample only, unscoped; its id.
    static std::string box(const Session& s, const std::string& fid, double x0, double x1,
                           const std::optional<std::string>& parent, const std::string& name) {
        return *s->addRectGate(fid, 0, 1, x0, x1, -1, 1000, parent, name, false, false);
    }

    static QModelIndex rowOf(ShellViewController& shell, const WSNode::Kind& kind) {
        return shell.outlineModel()->indexOfKind(kind);
    }
    static QPoint centreOf(ShellViewController& shell, const QModelIndex& index) {
        return shell.outline()->visualRect(index).center();
    }
    static std::vector<std::string> rowNames(ShellViewController& shell) {
        std::vector<std::string> names;
        const WSOutlineModel& m = *shell.outlineModel();
        for (int r = 0; r < m.rowCount(); ++r) names.push_back(m.index(r, 0).data().toString().toStdString());
        return names;
    }
    // The window at 1200 x 700 once drawn, saved under the name in the build folder (null when the
    // file could not be written).
    static QImage screenshot(QMainWindow* window, const char* name) {
        window->resize(1200, 700);
        if (!QTest::qWaitForWindowExposed(window)) return {};
        settle();
        QTest::qWait(100);
        const QImage image = window->grab().toImage();
        return image.save(QDir::current().filePath(name)) ? image : QImage();
    }
    static std::string cell(ShellViewController& shell, const WSNode::Kind& kind, int column) {
        return rowOf(shell, kind).siblingAtColumn(column).data().toString().toStdString();
    }
};

// The session's sample names in display order.
inline std::vector<std::string> sampleNames(const Session& s) {
    std::vector<std::string> names;
    for (const std::string& id : s->order()) names.push_back(s->file(id)->name);
    return names;
}

}  // namespace sorvane::test
