#pragma once
// The object finder: a pop-up listing the shape and text annotations grouped by look (of the
// selection, or of the whole layout when nothing is selected); the ticked groups become the
// selection. Main thread only.
#include "panels/ObjectFinderHost.h"
#include "vector_geometry/ObjectFinder.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;

namespace sorvane {

// The small drawing of a group's look, 44 × 24.
class ObjectFinderPreviewView final : public QWidget {
public:
    explicit ObjectFinderPreviewView(kestrilo::ObjectFinder::Group group, QWidget* parent = nullptr);
    kestrilo::ObjectFinder::Group group;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ObjectFinderRow final : public QWidget {
public:
    ObjectFinderRow(const kestrilo::ObjectFinder::Group& group, std::function<void(const std::string&, bool)> onToggle,
                    QWidget* parent = nullptr);
    QCheckBox* checkbox = nullptr;
    std::function<void(const std::string&, bool)> onToggle;
    std::string key;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

class ObjectFinderPopupController final : public QWidget {
    Q_OBJECT
public:
    // Shows the pop-up under the anchor, or an alert when there is nothing to list.
    static ObjectFinderPopupController* present(ObjectFinderHost* host, QWidget* anchor);
    static QPointer<ObjectFinderPopupController>& activePopover();

    ObjectFinderPopupController(ObjectFinderHost* host, std::vector<kestrilo::ObjectFinder::Group> groups, bool searchedAll);
    HostRef<ObjectFinderHost> host;
    std::vector<kestrilo::ObjectFinder::Group> groups;
    bool searchedAll = false;
    std::set<std::string> checked;
    std::vector<ObjectFinderRow*> rows;

    void setChecked(const std::string& key, bool on);
    void clearClicked();
    void okClicked();

protected:
    // Return is the select button's key: a pop-up is no dialog, so its default button alone hears none.
    void keyPressEvent(QKeyEvent* event) override;
};

// "#rrggbb" as a colour; any other text takes the fallback; digits that do not read give black.
QColor finderColorFromHex(const std::string& text, const std::string& fallback);

}  // namespace sorvane
