/*
 * Lists the saved presets in a table with check boxes and deletes the checked ones after a
 * question. The checks are held by preset key in checked, not in the boxes: the bulk actions
 * change that set and fill the table again from it, while a click on a box changes the set through
 * toggleRow. The row numbers stored in the boxes index into rows, so a change of rows has to be
 * followed by fillTable, as reload does.
 */
#include "comp_editor/CompPresetListWindow.h"

#include "comp_editor/CompEditor.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "shell/Prompter.h"
#include "shell/SessionWindows.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace sorvane {

using kestrilo::Loc;
using kestrilo::LocF;

namespace {

// Becomes null by itself if the window is destroyed, and show() then makes a new one.
QPointer<QWidget>& rememberedListWindow() {
    static QPointer<QWidget> window;
    return window;
}

// Every list window made; nothing leaves it, as the window is kept for the whole run.
std::vector<QPointer<QWidget>>& listWindowControllers() {
    static std::vector<QPointer<QWidget>> list;
    return list;
}

QFont elevenPoint(QFont font) {
    font.setPixelSize(11);
    return font;
}

}  // namespace

CompPresetListWindow::CompPresetListWindow(CompEditor* host, QWidget* parent) : QWidget(parent), host(host) {
    setObjectName("CompPresetListWindow");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const auto button = [this, buttons](const std::string& title, const char* name, auto action) {
        auto* b = new QPushButton(QString::fromStdString(Loc(title)), this);
        b->setObjectName(name);
        b->setFont(elevenPoint(b->font()));
        connect(b, &QPushButton::clicked, this, action);
        buttons->addWidget(b);
        return b;
    };
    button("全選択", "selectAll", [this] { selectAll(); });
    button("選択解除", "clearChecks", [this] { clearChecks(); });
    deleteBtn = button("選択を削除", "deleteChecked", [this] { deleteChecked(); });
    QPalette red = deleteBtn->palette();
    red.setColor(QPalette::ButtonText, QColor(215, 0, 21));
    deleteBtn->setPalette(red);
    statusLabel = new QLabel(this);
    statusLabel->setObjectName("statusLabel");
    statusLabel->setFont(elevenPoint(statusLabel->font()));
    statusLabel->setForegroundRole(QPalette::PlaceholderText);
    buttons->addWidget(statusLabel);
    buttons->addStretch(1);
    column->addLayout(buttons);

    table = new QTableWidget(0, 5, this);
    table->setObjectName("presetTable");
    table->setAlternatingRowColors(true);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setTextElideMode(Qt::ElideRight);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(20);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const char* titles[] = {"", "機種名", "シリアル番号", "保存日", "パラメーターの種類"};
    const int widths[] = {24, 180, 150, 160, 320};
    const int minimums[] = {24, 80, 80, 100, 120};
    QStringList headers;
    // The check box column has no title, and its empty text is not looked up.
    for (const char* title : titles) headers << (*title ? QString::fromStdString(Loc(title)) : QString());
    table->setHorizontalHeaderLabels(headers);
    table->horizontalHeader()->setMinimumSectionSize(24);
    for (int c = 0; c < 5; ++c) table->setColumnWidth(c, std::max(widths[c], minimums[c]));
    column->addWidget(table, 1);
    reload();
}

CompPresetListWindow* CompPresetListWindow::show(CompEditor* host) {
    // Closing only hides the window, as it is not set to delete itself on close, so a later call
    // finds it here. The reload comes before it is shown, so presets saved in the meantime are
    // listed. The list keeps the host it was made with.
    if (QWidget* existing = rememberedListWindow())
        if (auto* list = existing->findChild<CompPresetListWindow*>()) {
            list->reload();
            existing->show();
            existing->raise();
            existing->activateWindow();
            return list;
        }
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    window->setObjectName("presetListWindow");
    window->setWindowTitle(QString::fromStdString(Loc("補償プリセット一覧")));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new CompPresetListWindow(host, window);
    layout->addWidget(list);
    window->resize(860, 420);
    listWindowControllers().push_back(window);
    rememberedListWindow() = window;
    if (QScreen* screen = window->screen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
    return list;
}

QWidget* CompPresetListWindow::window() { return rememberedListWindow(); }

void CompPresetListWindow::reload() {
    rows = currentSession()->listCompPresets();
    // Checks survive a reload by key; those of presets that are gone are dropped, so that the
    // status line does not count them. With a, b and c checked and b deleted elsewhere, a and c
    // stay checked.
    std::set<std::string> still;
    for (const auto& row : rows)
        if (checked.count(row.key)) still.insert(row.key);
    checked = std::move(still);
    fillTable();
    updateStatus();
}

void CompPresetListWindow::fillTable() {
    table->clearContents();
    table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const kestrilo::CompMath::CompPresetSummary& row = rows[static_cast<size_t>(r)];
        auto* box = new QCheckBox;
        box->setProperty("tag", r);
        // Set before toggled is connected: otherwise restoring a check would run toggleRow and
        // take the key out of the set again.
        box->setChecked(checked.count(row.key) > 0);
        connect(box, &QCheckBox::toggled, this, [this, box] { toggleRow(box->property("tag").toInt()); });
        table->setCellWidget(r, 0, box);
        const std::string texts[] = {
            kestrilo::CompMath::compPresetFieldText(row.cyt),
            kestrilo::CompMath::compPresetFieldText(row.cytsn),
            kestrilo::CompMath::compPresetSavedAtText(row.savedAt),
            LocF("%@ 種: %@", {static_cast<int64_t>(row.paramNames.size()), kestrilo::CompMath::compPresetParamsText(row.paramNames)}),
        };
        // Column 0 holds the box, so text c goes to column c + 1. The tool tip gives the full text
        // where the cell cuts it short.
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(QString::fromStdString(texts[c]));
            item->setToolTip(item->text());
            item->setFont(elevenPoint(table->font()));
            table->setItem(r, c + 1, item);
        }
    }
}

void CompPresetListWindow::updateStatus() {
    deleteBtn->setEnabled(!checked.empty());
    if (rows.empty()) return statusLabel->setText(QString::fromStdString(Loc("保存されているプリセットはありません。")));
    statusLabel->setText(QString::fromStdString(
        LocF("全%@件 / 選択 %@件", {static_cast<int64_t>(rows.size()), static_cast<int64_t>(checked.size())})));
}

void CompPresetListWindow::selectAll() {
    for (const auto& row : rows) checked.insert(row.key);
    fillTable();
    updateStatus();
}

void CompPresetListWindow::clearChecks() {
    checked.clear();
    fillTable();
    updateStatus();
}

// Flips the key's place in the set without asking the box for its state. This works because
// toggled comes once per change and the box started out equal to the set. The table is not filled
// again here, as that would replace the box whose signal is still running.
void CompPresetListWindow::toggleRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows.size())) return;
    const std::string& key = rows[static_cast<size_t>(row)].key;
    if (!checked.erase(key)) checked.insert(key);
    updateStatus();
}

void CompPresetListWindow::deleteChecked() {
    // Collected from rows, so the keys come in the order of the list and only presets listed there
    // are deleted.
    std::vector<std::string> keys;
    for (const auto& row : rows)
        if (checked.count(row.key)) keys.push_back(row.key);
    if (keys.empty()) return;
    AlertRequest ask;
    ask.style = AlertStyle::warning;
    ask.message = LocF("選択した %@ 件のプリセットを削除しますか？", {static_cast<int64_t>(keys.size())});
    ask.informative = Loc("この操作は取り消せません。");
    ask.buttons = {Loc("削除"), Loc("キャンセル")};
    // The answer is an index into ask.buttons, so 0 is the delete button and any other answer
    // leaves everything as it was.
    if (prompter().alert(ask) != 0) return;
    const int64_t removed = currentSession()->deleteCompPresets(keys);
    checked.clear();
    reload();
    // Written after reload, whose updateStatus would otherwise replace the message with the
    // counts. The host's own status line gets it too as long as the host exists.
    const QString message = QString::fromStdString(LocF("%@ 件のプリセットを削除しました。", {removed}));
    statusLabel->setText(message);
    if (host) host->statusLabel->setText(message);
}

}  // namespace sorvane
