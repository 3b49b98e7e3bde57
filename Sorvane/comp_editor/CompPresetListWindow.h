#pragma once
// The list of the compensation presets saved in the user's preferences, where presets are checked
// and deleted. One window for the whole run, hidden when closed and shown again reloaded.
#include "sample_data/CompMath.h"

#include <set>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

namespace sorvane {

class CompEditor;

class CompPresetListWindow final : public QWidget {
public:
    explicit CompPresetListWindow(CompEditor* host, QWidget* parent = nullptr);

    // Brings the one list window forward, reloaded; made on the first call with host as its host.
    static CompPresetListWindow* show(CompEditor* host);
    // The list window when one was made.
    static QWidget* window();

    void reload();
    void updateStatus();
    void selectAll();
    void clearChecks();
    void toggleRow(int row);
    void deleteChecked();

    QPointer<CompEditor> host;
    std::vector<kestrilo::CompMath::CompPresetSummary> rows;
    std::set<std::string> checked;
    QTableWidget* table = nullptr;
    QLabel* statusLabel = nullptr;
    QPushButton* deleteBtn = nullptr;

private:
    void fillTable();
};

}  // namespace sorvane
