// The workspace window's actions: top-bar buttons, check boxes, removal of samples and gates, the
// outline's context menu, colours, row drag and drop and files dropped on the window.
#include "shell/ShellViewController.h"

#include "foundation/Dispatch.h"
#include "foundation/Preferences.h"
#include "foundation/Unicode.h"
#include "sample_data/Localization.h"
#include "sample_data/NativeFcsStore.h"
#include "session/SorvaneApp.h"
#include "shell/AppDelegate.h"
#include "shell/Prompter.h"
#include "shell/SaveFlows.h"
#include "shell/SessionWindows.h"
#include "shell/StatsView.h"
#include "shell/WorkspaceViews.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>

namespace sorvane {

using kestrilo::Loc;
using kestrilo::LocF;

// --- Top bar ------------------------------------------------------------------------------------------------

void ShellViewController::openFCS() { showFcsImportPanel(app_); }

void ShellViewController::saveWS() { saveSessionWorkspace(app_, [](bool) {}); }

void ShellViewController::loadWS() { openWorkspaceWithPanel(app_); }

// Works as a switch: with the layout showing it goes back to the workspace, otherwise it brings
// the layout up. isHidden() asks about the view itself, so a layout inside a minimised window
// still counts as showing.
void ShellViewController::openLayoutWindow() {
    if (embeddedLayout_ && !embeddedLayout_->isHidden()) {
        CombinedWindowController::showWorkspaceWindow(app_);
        return;
    }
    CombinedWindowController::showLayoutWindow(app_);
}

void ShellViewController::showStats() {
    // Called for its effect, with the result dropped: statsView_ and desktop_ are used unchecked
    // below and must exist by now.
    view();
    statsView_->show();
    statsView_->raise();
    desktop_->hide();
    if (embeddedLayout_) embeddedLayout_->hide();
    syncHeaderButtons();
    // Statistics belong to the workspace side, so false is passed and the window's controller
    // records that the layout is no longer showing.
    if (onContentAreaChanged) onContentAreaChanged(false);
    statsView_->refresh();
}

void ShellViewController::openCompForSelectedFile() {
    const std::optional<std::string> fileId = selectedFileId();
    // Does nothing when no file is selected or no editor opener has been installed.
    if (fileId && compensationEditorOpener()) compensationEditorOpener()(app_, *fileId);
}

void ShellViewController::autoCompToggled() {
    // A missing check box counts as off.
    app_->setUseAutoComp(autoCompCheckbox_ && autoCompCheckbox_->isChecked());
    if (autoCompInfoLabel_) autoCompInfoLabel_->setText(QString::fromStdString(app_->autoCompInfoText(selectedFileId())));
}

void ShellViewController::undoWS() { app_->undoWorkspace(); }

// --- Check boxes and removal --------------------------------------------------------------------------------

void ShellViewController::fileChecked(const std::string& fileId, bool on) {
    if (on) checked_.insert(fileId);
    else checked_.erase(fileId);
    // The checked set lives here and not in the model, so the model has to be told after each
    // change.
    model_->checkedChanged();
    updateDeleteButton();
}

void ShellViewController::selectAllToggled(bool on) {
    // Cleared in both cases, so ids the session no longer lists cannot survive a "select all".
    checked_.clear();
    if (on) checked_.insert(app_->order().begin(), app_->order().end());
    model_->checkedChanged();
    updateDeleteButton();
}

void ShellViewController::deleteChecked() {
    std::vector<std::string> ids;
    // Goes through the session's order instead of the checked set: the ids come out in the order
    // of the session, and a checked id it no longer holds is left out.
    for (const std::string& id : app_->order())
        if (checked_.count(id)) ids.push_back(id);
    confirmRemoveSamples(ids);
}

// What removal means depends on the active group. In the group of all samples, or with no valid
// group active, samples are deleted from the session with their gates; in any other group they
// only leave that group.
void ShellViewController::confirmRemoveSamples(const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    const auto& groups = app_->groups();
    const int64_t active = app_->activeGroup();
    // The range tests come first, so the index is used only when it is valid. Both a negative
    // index and one past the end count as "all".
    const bool all = active < 0 || active >= static_cast<int64_t>(groups.size()) || groups[static_cast<size_t>(active)].all;
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    if (all) {
        alert.message = Loc("選択したサンプルを削除しますか？");
        alert.informative = LocF("%@ 個のサンプルを完全に削除します。（ゲートも削除されます）", {ids.size()});
        alert.buttons = {Loc("削除"), Loc("キャンセル")};
        // Index 0 is the confirming button here and in the other deletion alerts, unlike the
        // duplicate-name warning, where going ahead is index 1.
        if (prompter().alert(alert) != 0) return;
        app_->removeFiles(ids);
    } else {
        alert.message = LocF("%@ サンプルをグループ「%@」から除外しますか？", {ids.size(), groups[static_cast<size_t>(active)].name});
        alert.buttons = {Loc("除外"), Loc("キャンセル")};
        if (prompter().alert(alert) != 0) return;
        app_->removeFilesFromGroup(active, ids);
    }
    // Reached only after a confirmed removal. The samples are unchecked even when they merely left
    // a group and are still in the session.
    for (const std::string& id : ids) checked_.erase(id);
    updateDeleteButton();
}

// The result says whether the key press was used up, not whether something was deleted: a
// cancelled question also gives true.
bool ShellViewController::deleteSelectedRowsByKey() {
    if (!outline_) return false;
    QModelIndexList rows = outline_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return false;
    // Selected rows come in no dependable order, so they are sorted by their place on screen, and
    // removal then runs from top to bottom.
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return outline_->visualRect(a).top() < outline_->visualRect(b).top();
    });
    std::vector<std::string> samples;
    std::vector<std::pair<std::string, std::string>> gates;
    // The ids are copied out of the nodes here, since deleting rebuilds the tree and the nodes go
    // with it.
    for (const QModelIndex& i : rows) {
        const WSNode* n = model_->nodeOf(i);
        if (!n) continue;
        if (n->kind.isFile()) samples.push_back(n->kind.fileId);
        else gates.emplace_back(n->kind.fileId, n->kind.gateId);
    }
    // Samples take precedence: when samples and gates are selected together, only the samples are
    // offered for removal and the gates stay untouched.
    if (!samples.empty()) {
        confirmRemoveSamples(samples);
        return true;
    }
    if (gates.empty()) return false;
    // A single gate goes through confirmDeleteGate, whose question is worded by the session for
    // that gate.
    if (gates.size() == 1) return deleteSelectedGate();
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.message = LocF("選択した %@ 個のゲートを削除しますか？", {gates.size()});
    alert.buttons = {Loc("削除"), Loc("キャンセル")};
    if (prompter().alert(alert) != 0) return true;
    // One undo step for the whole deletion.
    app_->pushWsUndo();
    // The last argument is false here, after the undo step pushed above, while the single deletion
    // in confirmDeleteGate pushes none itself and passes true.
    for (const auto& [fid, gid] : gates) app_->performDeleteGateInScope(fid, gid, false);
    return true;
}

bool ShellViewController::deleteSelectedGate() {
    const QModelIndexList rows = outline_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return false;
    const WSNode* n = model_->nodeOf(rows.front());
    if (!n || !n->kind.isGate()) return false;
    return confirmDeleteGate(n->kind.fileId, n->kind.gateId);
}

// No message from the session means there is nothing to delete, and the result is false. Once the
// question has been shown it is true, whichever button was pressed.
bool ShellViewController::confirmDeleteGate(const std::string& fid, const std::string& gid) {
    const std::optional<std::string> message = app_->deleteGateConfirmMessage(fid, gid);
    if (!message) return false;
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.message = *message;
    alert.buttons = {Loc("削除"), Loc("キャンセル")};
    if (prompter().alert(alert) == 0) app_->performDeleteGateInScope(fid, gid, true);
    return true;
}

void ShellViewController::rowDoubleClicked(const WSNode* node) {
    if (!node) return;
    // A gate row opens the plot of that gate; a file row passes no gate id.
    if (node->kind.isGate()) openPlotPanel(node->kind.fileId, node->kind.gateId);
    else openPlotPanel(node->kind.fileId, std::nullopt);
}

// --- Context menu -------------------------------------------------------------------------------------------

void ShellViewController::menuNeedsUpdate(QMenu& menu, const WSNode* clicked) {
    menu.clear();
    if (!clicked) {
        menuNode_.reset();
        return;
    }
    // A copy of the row's kind is kept, not the node pointer, because the tree may be rebuilt
    // before a menu action runs.
    menuNode_ = clicked->kind;
    // A file row leaves the menu empty, yet it is still remembered as the clicked row.
    if (clicked->kind.isFile()) return;
    menu.addAction(QString::fromStdString(Loc("名前変更")), this, [this] { miGateRename(); });
    menu.addSeparator();
    menu.addAction(QString::fromStdString(Loc("色変更")), this, [this] { miGateColor(); });
    menu.addSeparator();
    menu.addAction(QString::fromStdString(Loc("ゲート削除")), this, [this] { miGateDelete(); });
}

// Looks the gate up again by its ids each time and returns a copy, so a gate deleted since the
// menu opened gives an empty result and the prompts do not depend on the session's own list.
std::optional<kestrilo::GateObj> ShellViewController::menuGate() const {
    if (!menuNode_ || !menuNode_->isGate()) return std::nullopt;
    for (const kestrilo::GateObj& g : app_->gates(menuNode_->fileId))
        if (g.id == menuNode_->gateId) return g;
    return std::nullopt;
}

void ShellViewController::miGateRename() {
    const std::optional<kestrilo::GateObj> gate = menuGate();
    if (!gate) return;
    // A gate without a name shows its id, and that id is also what the answer is compared with
    // below.
    const std::string current = gate->name.value_or(gate->id);
    TextPromptRequest prompt;
    prompt.message = Loc("ゲート名");
    prompt.buttons = {"OK", Loc("キャンセル")};
    prompt.fieldWidth = 220;
    prompt.text = current;
    const std::optional<std::string> answer = prompter().promptText(prompt);
    if (!answer) return;
    const std::string& text = *answer;
    // Spaces and tabs go; line breaks stay.
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    // For a tab, a space, "CD4" and a space, first is 2 and last is 4, so three characters are
    // kept. An answer of blanks only gives npos and becomes an empty name.
    const std::string name = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    // An empty or unchanged name ends here, before the undo step, so undo never holds a step that
    // changed nothing.
    if (name.empty() || name == current) return;
    app_->pushWsUndo();
    app_->setGateName(menuNode_->fileId, menuNode_->gateId, name);
}

bool ShellViewController::menuRowIsSelected() const {
    if (!menuNode_ || !outline_) return false;
    for (const QModelIndex& i : outline_->selectionModel()->selectedRows())
        if (const WSNode* n = model_->nodeOf(i); n && n->kind == *menuNode_) return true;
    return false;
}

// The menu acts on the row it was opened on, and on the whole selection only when that row is part of it:
// a right press leaves the selection as it was, so the selection may hold other rows entirely.
void ShellViewController::miGateDelete() {
    if (!menuNode_ || !menuNode_->isGate()) return;
    if (menuRowIsSelected()) {
        deleteSelectedRowsByKey();
        return;
    }
    const WSNode::Kind clicked = *menuNode_;  // the deletion rebuilds the tree
    confirmDeleteGate(clicked.fileId, clicked.gateId);
}

// --- Colours --------------------------------------------------------------------------------------------------

std::string ShellViewController::colorHexString(const QColor& color) {
    // A colour may be held as HSV or another model; it is brought to RGB before the channels are
    // read.
    const QColor srgb = color.convertTo(QColor::Rgb);
    // Clamping keeps extended-range values within two hex digits. A channel of 0.5 gives 127.5,
    // rounds to 128 and prints as 80.
    const auto channel = [](float v) { return static_cast<int>(std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    // Room for "#", six digits and the closing zero.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", channel(srgb.redF()), channel(srgb.greenF()), channel(srgb.blueF()));
    return text;
}

void ShellViewController::showColorPanel(const QColor& initial, bool forGroup) {
    // One dialog serves every window. QPointer makes the static null if the dialog is ever
    // destroyed, and the next call then builds a new one.
    static QPointer<QColorDialog> shared;
    if (!shared) {
        shared = new QColorDialog;
        shared->setOption(QColorDialog::NoButtons);
        shared->setOption(QColorDialog::DontUseNativeDialog);
        // Closing only hides the dialog, so it can be shown again for the next target.
        shared->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    // Drops the connection made for the previous gate or group, possibly by another window, which
    // would otherwise go on receiving the new colours.
    shared->disconnect();
    // Holds back the dialog's signals until this function returns, so that setting the starting
    // colour is not taken for a choice by the user.
    const QSignalBlocker quiet(shared);
    shared->setCurrentColor(initial);
    colorPanel_ = shared;
    shared->setProperty("sorvaneOwner", QVariant::fromValue(static_cast<QObject*>(this)));
    // Passing this as the context ends the connection when this controller is destroyed, although
    // the shared dialog lives on.
    connect(shared, &QColorDialog::currentColorChanged, this, [this, forGroup](const QColor& c) {
        if (forGroup) groupColorChanged(c);
        else gateColorChanged(c);
    });
    shared->show();
    shared->raise();
    shared->activateWindow();
}

void ShellViewController::miGateColor() {
    const std::optional<kestrilo::GateObj> gate = menuGate();
    if (!gate) return;
    swatchClicked(menuNode_->fileId, menuNode_->gateId);
}

void ShellViewController::swatchClicked(const std::string& fileId, const std::string& gateId) {
    for (const kestrilo::GateObj& g : app_->gates(fileId)) {
        if (g.id != gateId) continue;
        // The gate and group targets exclude each other: setting one clears the other. Both are
        // set before the panel opens, since the colour handlers read them and not the panel.
        colorGate_ = std::make_pair(fileId, gateId);
        colorGroupTarget_.reset();
        // One undo step for the whole time the panel edits this gate, taken at its first change.
        colorUndoPending_ = true;
        // A gate without a colour of its own starts the panel at a fixed default. Nothing is
        // written to the gate until the user changes the colour.
        showColorPanel(hexColor(g.color.value_or("#e0004d")), false);
        return;
    }
}

void ShellViewController::gateColorChanged(const QColor& color) {
    if (!colorGate_) return;
    // A drag through the panel sends many colours. Only the first pushes an undo step, so one undo
    // returns to the colour from before the panel was opened.
    if (colorUndoPending_) {
        app_->pushWsUndo();
        colorUndoPending_ = false;
    }
    app_->setGateColor(colorGate_->first, colorGate_->second, colorHexString(color));
}

void ShellViewController::gateUniqueChecked(const std::string& fileId, const std::string& gateId, bool on) {
    app_->setGateUnique(fileId, gateId, on);
}

// Picks the group whose colour is edited: the active one if it is a particular group, else the one
// whose slice of the row's dot was clicked.
void ShellViewController::openGroupColorPanel(const std::string& fileId, const QPointF& point, const QRectF& bounds) {
    const auto& groups = app_->groups();
    const int64_t active = app_->activeGroup();
    std::optional<int64_t> target;
    if (active >= 0 && active < static_cast<int64_t>(groups.size()) && !groups[static_cast<size_t>(active)].all) {
        target = active;
    } else {
        std::vector<int64_t> candidates;
        // Gathers the groups holding this file, in group order, which must match the order of the
        // dot's slices. If groups 1 and 3 hold it, the candidates are 1 and 3, and a click on
        // slice 1 means group 3.
        for (size_t i = 0; i < groups.size(); ++i)
            if (!groups[i].all && std::count(groups[i].fileIds.begin(), groups[i].fileIds.end(), fileId))
                candidates.push_back(static_cast<int64_t>(i));
        if (candidates.empty()) return;
        target = candidates[static_cast<size_t>(groupDotSliceAt(point, bounds, static_cast<int>(candidates.size())))];
    }
    colorGroupTarget_ = target;
    colorGate_.reset();
    colorUndoPending_ = true;
    showColorPanel(hexColor(app_->groupDisplayColor(*target)), true);
}

void ShellViewController::groupColorChanged(const QColor& color) {
    if (!colorGroupTarget_) return;
    if (colorUndoPending_) {
        // Group colours are undone through the file undo, while gate colours use the workspace
        // undo.
        app_->pushFileUndo();
        colorUndoPending_ = false;
    }
    app_->setGroupColor(*colorGroupTarget_, colorHexString(color));
}

// --- Gate rows dragged onto rows -------------------------------------------------------------------------

std::optional<bool> ShellViewController::validateGateDrop(const WSNode* target, const std::string& payload,
                                                                bool copyHeld) const {
    // The result has three states: empty refuses the drop, true means copy and false means move.
    if (!target) return std::nullopt;
    const auto source = parseGateRowPayload(payload);
    if (!source) return std::nullopt;
    // Between samples a drop is a copy whether or not the copy key is held, so the source sample
    // keeps its gate.
    if (source->first != target->kind.fileId) return true;
    // A gate cannot be dropped on itself, not even as a copy.
    if (target->kind.isGate() && target->kind.gateId == source->second) return std::nullopt;
    return copyHeld;
}

bool ShellViewController::acceptGateDrop(const WSNode* target, const std::string& payload, bool copyHeld) {
    if (!target) return false;
    const auto source = parseGateRowPayload(payload);
    if (!source) return false;
    const WSNode::Kind kind = target->kind;  // the node goes with the rebuild below
    // Dropped on a gate, the gate goes below it; dropped on a file row, no parent is passed.
    const std::optional<std::string> newParent = kind.isGate() ? std::optional(kind.gateId) : std::nullopt;
    if (source->first != kind.fileId) {
        app_->copyGatingToSample(source->first, source->second, kind.fileId, newParent);
    } else if (copyHeld) {
        if (!app_->copyGateWithinFile(kind.fileId, source->second, newParent)) return false;
    } else if (!app_->moveGateInTree(kind.fileId, source->second, newParent)) {
        return false;
    }
    // Reached only when something was done. A refused copy or move returns false above and leaves
    // the tree as it is.
    rebuildTree();
    return true;
}

// --- Files dropped on the window -------------------------------------------------------------------------

const std::vector<std::string>& ShellViewController::layoutFileExtensions() {
    static const std::vector<std::string> extensions = {"pdf", "ai", "svg", "pptx", "png", "jpg", "jpeg", "gif", "bmp", "webp"};
    return extensions;
}

namespace {

// Gives the extension without its dot and in lower case: "Run.FCS" gives "fcs", and a name without
// an extension gives an empty string.
std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    // Taken as unsigned char because tolower is undefined for the negative values that bytes of
    // non-ASCII names can have.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

bool isWorkspaceExtension(const std::string& ext) { return ext == "sor" || ext == "vlox" || ext == "wsp" || ext == "jo"; }

}  // namespace

std::vector<std::string> ShellViewController::collectFcsFiles(const std::string& folder) {
    std::vector<std::filesystem::path> result;
    // Symbolic links inside are never followed and every folder is read once, so a link cycle or a
    // folder reached twice cannot make the walk endless. The dropped folder itself may be a link: the
    // user chose it.
    std::set<std::pair<dev_t, ino_t>> visited;
    // A list of folders still to read takes the place of recursion, so deep trees do not use up
    // the call stack.
    std::vector<std::filesystem::path> work{folder};
    bool root = true;
    while (!work.empty()) {
        const std::filesystem::path dir = std::move(work.back());
        work.pop_back();
        struct stat info {};
        // Only the dropped folder is looked at through a link. For those found inside, lstat sees
        // the link itself, which fails the directory test.
        const int statted = root ? ::stat(dir.c_str(), &info) : ::lstat(dir.c_str(), &info);
        root = false;
        if (statted != 0 || !S_ISDIR(info.st_mode)) continue;
        // Device and inode together identify a folder whatever path led to it.
        if (!visited.insert({info.st_dev, info.st_ino}).second) continue;
        std::error_code ec;
        std::filesystem::directory_iterator it(dir, ec), end;
        // A folder that cannot be opened is passed over and the search goes on with the rest.
        if (ec) continue;
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            // Reports a link as a link. It is then neither a directory nor a regular file, so
            // linked files inside the folder are left out as well.
            const std::filesystem::file_status status = it->symlink_status(ec);
            if (ec) {
                ec.clear();
                continue;
            }
            if (std::filesystem::is_directory(status)) {
                work.push_back(it->path());
                continue;
            }
            if (!std::filesystem::is_regular_file(status)) continue;
            // An FCS file named otherwise ("run.B08") is known by its first six bytes.
            if (lowerExtension(it->path()) == "fcs" || kestrilo::NativeFcsStore::beginsAsFcs(it->path()))
                result.push_back(it->path());
        }
    }
    // Sorted by file name alone, not by folder. Files of the same name in different folders keep
    // the order in which the walk found them.
    std::stable_sort(result.begin(), result.end(), [](const std::filesystem::path& a, const std::filesystem::path& b) {
        return kestrilo::Unicode::localizedCompare(a.filename().string(), b.filename().string()) < 0;
    });
    std::vector<std::string> out;
    out.reserve(result.size());
    for (const auto& p : result) out.push_back(p.string());
    return out;
}

// Sorts the dropped paths by kind and hands them on. Without folders all of it happens before
// returning; with a folder in the drop everything waits for the search, loose files included.
void ShellViewController::handleDroppedFiles(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    std::vector<std::string> folders, fcs, workspaces, others, unknown;
    const std::vector<std::string>& layoutKinds = layoutFileExtensions();
    for (const std::string& path : paths) {
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(path, ec);
        // Paths that do not exist or cannot be examined are dropped without a message.
        if (ec || !std::filesystem::exists(status)) continue;
        if (std::filesystem::is_directory(status)) {
            folders.push_back(path);
            continue;
        }
        const std::string ext = lowerExtension(path);
        // The order of the tests matters. The extension decides first, without opening the file; a
        // workspace extension wins over the content test, and FCS content wins over an extension a
        // layout would take.
        if (ext == "fcs") fcs.push_back(path);
        else if (isWorkspaceExtension(ext)) workspaces.push_back(path);
        else if (kestrilo::NativeFcsStore::beginsAsFcs(path)) fcs.push_back(path);  // by content: "run.B08"
        else if (std::find(layoutKinds.begin(), layoutKinds.end(), ext) != layoutKinds.end()) others.push_back(path);
        else unknown.push_back(path);
    }
    if (folders.empty())
        return finishDroppedFiles({}, std::move(fcs), std::move(workspaces), std::move(others), std::move(unknown));
    // Searching a large tree takes long: it runs on a worker, the imports follow on the main queue.
    const std::weak_ptr<int> alive = alive_;
    kestrilo::DispatchQueue::global(kestrilo::QualityOfService::userInitiated)
        .async([this, alive, folders = std::move(folders), fcs = std::move(fcs), workspaces = std::move(workspaces),
                others = std::move(others), unknown = std::move(unknown)]() mutable {
            std::vector<std::pair<std::string, std::vector<std::string>>> found;
            // Each folder stays paired with its own files, as each becomes a separate import under
            // the folder's name.
            for (const std::string& folder : folders) found.emplace_back(folder, collectFcsFiles(folder));
            kestrilo::DispatchQueue::main().async([this, alive, found = std::move(found), fcs = std::move(fcs),
                                                   workspaces = std::move(workspaces), others = std::move(others),
                                                   unknown = std::move(unknown)]() mutable {
                // Tested on the main queue just before the members are used. On the worker, this
                // must not be used to reach any member.
                if (alive.lock())
                    finishDroppedFiles(std::move(found), std::move(fcs), std::move(workspaces), std::move(others),
                                       std::move(unknown));
            });
        });
}

void ShellViewController::finishDroppedFiles(std::vector<std::pair<std::string, std::vector<std::string>>> folders,
                                                   std::vector<std::string> fcs, std::vector<std::string> workspaces,
                                                   std::vector<std::string> others, std::vector<std::string> unknown) {
    const auto onError = [](const std::filesystem::path& url, const std::exception& error) {
        showFcsParseErrorAlert(url, error);
    };
    for (const auto& [folder, files] : folders) {
        std::string name = std::filesystem::path(folder).filename().string();
        // A path ending in a slash has an empty file name: "/data/run1/" is first cut to
        // "/data/run1", which gives "run1".
        if (name.empty()) name = std::filesystem::path(folder).parent_path().filename().string();
        if (files.empty()) {
            AlertRequest alert;
            alert.style = AlertStyle::informational;
            alert.message = LocF("「%@」にFCSファイルが見つかりませんでした", {name});
            alert.buttons = {"OK"};
            prompter().alert(alert);
            continue;
        }
        // A folder's files are loaded with the folder's name and no target group, while the loose
        // files below get a target group and no name.
        app_->loadFCSFiles(std::vector<std::filesystem::path>(files.begin(), files.end()), std::nullopt, name, onError);
    }
    if (!fcs.empty()) {
        const auto& groups = app_->groups();
        const int64_t active = app_->activeGroup();
        std::optional<int64_t> target;
        // Loose files join the active group only when it is a particular one; with the group of
        // all samples active, no target is passed.
        if (active >= 0 && active < static_cast<int64_t>(groups.size()) && !groups[static_cast<size_t>(active)].all)
            target = active;
        app_->loadFCSFiles(std::vector<std::filesystem::path>(fcs.begin(), fcs.end()), target, std::nullopt, onError);
    }
    if (AppDelegate* delegate = AppDelegate::instance()) {
        // Read on a worker; files above the workspace limit are refused with an alert there. The folder
        // and the recent list are remembered once a file is read.
        for (const std::string& path : workspaces) delegate->readAndOpen(path, false);
    }
    if (!others.empty()) {
        // The layout is brought up before the import, so the user sees the files arrive.
        CombinedWindowController::showLayoutWindow(app_);
        if (layoutFileImporter()) layoutFileImporter()(app_, others, 40, 40);
    }
    // Neither FCS data, a workspace nor anything a layout takes: said once for the whole drop, by name.
    if (!unknown.empty()) {
        AlertRequest alert;
        alert.style = AlertStyle::warning;
        const std::string kinds = Loc("FCS ファイル、ワークスペース、レイアウトに配置できるファイルのいずれでもありません。");
        // One file is named in the message itself. For several, the message gives their number and
        // the names follow one per line, ahead of the explanation.
        if (unknown.size() == 1) {
            alert.message = LocF("「%@」を開けませんでした", {std::filesystem::path(unknown[0]).filename().string()});
            alert.informative = kinds;
        } else {
            std::string names;
            for (const std::string& path : unknown) names += (names.empty() ? "" : "\n") + std::filesystem::path(path).filename().string();
            alert.message = LocF("%@ 個のファイルを開けませんでした", {unknown.size()});
            alert.informative = names + "\n\n" + kinds;
        }
        alert.buttons = {"OK"};
        prompter().alert(alert);
    }
}

}  // namespace sorvane
