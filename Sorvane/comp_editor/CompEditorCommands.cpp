// The editor's commands on the whole matrix: resets, undo and redo, the matrix file, presets.
#include "comp_editor/CompEditorLogic.h"
#include "comp_editor/CompFooterView.h"
#include "comp_editor/CompGridViews.h"
#include "comp_editor/CompPresetListWindow.h"
#include "comp_editor/CompEditor.h"
#include "foundation/Dates.h"
#include "foundation/Files.h"
#include "foundation/NumberText.h"
#include "sample_data/CompMatrixFile.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "shell/Prompter.h"
#include "shell/SaveFlows.h"
#include "shell/SessionWindows.h"

#include <QLabel>

#include <algorithm>

namespace sorvane {

using kestrilo::Loc;
using kestrilo::LocF;

namespace {

void showMessage(const std::string& message) {
    AlertRequest request;
    request.style = AlertStyle::warning;
    request.message = message;
    prompter().alert(request);
}

// Text that does not parse as ISO 8601 gives an empty suffix, so the import status simply ends
// after its own sentence.
std::string savedDateSuffix(const std::string& savedAt) {
    const std::optional<kestrilo::Date> date = kestrilo::Dates::parseIso8601(savedAt);
    if (!date) return "";
    // The medium date and time styles of ja_JP.
    return LocF(" (保存日: %@)", {kestrilo::Dates::format(*date, "y/MM/dd H:mm:ss", "ja_JP")});
}

}  // namespace

// Copies the matrix as it stands, so a command must call this before it changes mat. Pushed
// afterwards, the snapshot would equal the matrix already shown and the next undo would appear to
// do nothing.
void CompEditor::pushSnapshot() { compSnapshots.push(mat); }

// Sends mat to the session, then brings the plotted values and labels of the existing cells up to
// date. It neither pushes a snapshot nor refreshes the footer rows; the commands below do both
// around it.
void CompEditor::applyMatrix(Scope scope) {
    if (!hasUsableMatrix()) return;
    const auto app = session();
    const kestrilo::Spillover spill{spillNames, mat};
    if (scope == Scope::allFiles) {
        const int64_t took = app->applyCompToAllFiles(fileId, spill);
        // Samples whose channels do not match the matrix keep their own: the user sees how many did not.
        int64_t eligible = 0;
        for (const std::string& id : app->order())
            if (const kestrilo::SorvaneApp::FileRef file = app->file(id); file && file->spill) ++eligible;
        // Keeps the total from falling below the number of samples taken, so the difference in the
        // message is never negative. With 12 samples holding a spillover matrix and 9 taken, the
        // text reports 9, 12 and 3.
        eligible = std::max(eligible, took);
        setStatus(took == eligible ? LocF("補正を %@ サンプルに適用しました", {took})
                                   : LocF("補正を %@ / %@ サンプルに適用しました（チャンネル名が一致しない %@ サンプルは元の補正のまま）",
                                          {took, eligible, eligible - took}));
    } else {
        app->applyCompToSingleFile(fileId, spill);
    }
    // Must run before the loop, which copies each cell's values out of compVals. A channel without
    // an entry gets empty vectors, so its cell does not go on plotting values from the previous
    // matrix.
    computeCompVals();
    for (CompCellView* cell : cells) {
        const auto xs = compVals.find(cell->colCi), ys = compVals.find(cell->rowCi);
        cell->xVals = xs == compVals.end() ? std::vector<double>{} : xs->second;
        cell->yVals = ys == compVals.end() ? std::vector<double>{} : ys->second;
        updateCellLabel(mat, cell);
        cell->update();
    }
}

// Prefers the session's original spillover and falls back on origMat. The names must match in
// content and order because coefficients are addressed by position: with another order, the value
// at [1][2] would land on a different channel pair. The result goes to the session for this sample
// alone, unlike the other resets and history steps.
void CompEditor::resetToOrig() {
    if (!hasUsableMatrix()) return;
    Matrix source = origMat;
    const kestrilo::SorvaneApp::FileRef file = session()->file(fileId);
    if (file && file->origSpill && file->origSpill->names == spillNames && file->origSpill->isValidShape()) source = file->origSpill->mat;
    pushSnapshot();
    mat = std::move(source);
    applyMatrix(Scope::thisFile);
    footerPanel->rowH->refresh();
    footerPanel->rowV->refresh();
}

// Zero stands for no spillover, which is the identity and not a matrix of zeros: the diagonal
// stays 1 so that the matrix can still be inverted. It goes to all samples.
void CompEditor::resetToZero() {
    if (!hasUsableMatrix()) return;
    pushSnapshot();
    mat = CompEditorLogic::identity(mat.size());
    applyMatrix(Scope::allFiles);
    footerPanel->rowH->refresh();
    footerPanel->rowV->refresh();
}

// One path serves both directions. When the history has nothing to return, the method leaves
// before touching the matrix, the session or the footer. It pushes no snapshot of its own; the
// current matrix is handed to the stack instead.
void CompEditor::stepHistory(bool undo) {
    if (!hasUsableMatrix()) return;
    std::optional<Matrix> back = undo ? compSnapshots.undo(mat) : compSnapshots.redo(mat);
    if (!back) return;
    mat = std::move(*back);
    applyMatrix(Scope::allFiles);
    footerPanel->rowH->refresh();
    footerPanel->rowV->refresh();
}

// The push comes first so that the snapshot still holds the coefficient from before this edit.
void CompEditor::setCoefficient(int64_t row, int64_t column, double value) {
    pushSnapshot();
    storeCoef(row, column, value);
}

// Encodes the matrix before the panel opens, so the file holds the values from the moment of the
// command even if editing goes on while the panel is up.
void CompEditor::exportCompMatrix() {
    const auto app = session();
    const kestrilo::SorvaneApp::FileRef file = app->file(fileId);
    if (!file || !hasUsableMatrix()) return showMessage(Loc("マトリクスがありません"));
    std::map<std::string, std::string> pnvs;
    // The keys count from 1 while the array counts from 0: entry 0 becomes $P1V.
    for (size_t i = 0; i < file->compPnvArr.size(); ++i)
        pnvs["$P" + kestrilo::NumberText::integer(static_cast<int64_t>(i) + 1) + "V"] = file->compPnvArr[i];
    const kestrilo::CompMath::CompPreset record(kestrilo::Dates::iso8601(kestrilo::Date::now()), file->compCyt,
                                                file->compCytsn, std::move(pnvs), spillNames, mat);
    const std::optional<std::string> encoded = kestrilo::CompMatrixFile::encode(record);
    if (!encoded) return;

    PanelRequest panel;
    panel.kind = PanelKind::save;
    panel.proposedName = "compensation_matrix.json";
    panel.extensions = {"json"};
    panel.directory = defaultSaveDirectory(*app);
    // The panel's answer may come after the editor or the session is gone, so both are held
    // weakly. The id is copied because the editor may have moved to another sample by then.
    const QPointer<CompEditor> self = this;
    const std::weak_ptr<kestrilo::SorvaneApp> weakApp = app;
    const std::string id = fileId;
    prompter().beginPanel(panel, [self, weakApp, id, bytes = *encoded](std::vector<std::filesystem::path> chosen) {
        if (chosen.empty()) return;
        try {
            kestrilo::writeFileAtomically(chosen.front(), std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        } catch (const std::exception& error) {
            return showMessage(LocF("保存エラー: %@", {std::string(error.what())}));
        }
        // The preset follows the file: a cancelled or failed save leaves the instrument's preset as it was.
        if (const auto owner = weakApp.lock()) owner->saveCompToPrefs(id);
        if (self) self->setStatus(Loc("マトリクスを保存しました（プリセットにも反映）"));
    });
}

// Changes nothing until the file has passed every check: it decodes, its names are known, the user
// agrees to a differing channel count, and the merged matrix is usable. Each earlier return leaves
// the matrix and the history as they were.
void CompEditor::importCompMatrix() {
    PanelRequest panel;
    panel.kind = PanelKind::openFile;
    panel.extensions = {"json"};
    const QPointer<CompEditor> self = this;
    prompter().beginPanel(panel, [self](std::vector<std::filesystem::path> chosen) {
        if (chosen.empty() || !self) return;
        CompEditor& editor = *self;
        // A file that cannot be read and one that does not decode both end as an empty record, so
        // they share one message.
        std::optional<kestrilo::CompMath::CompPreset> record;
        try {
            const std::vector<uint8_t> bytes = kestrilo::readFile(chosen.front(), kestrilo::CompMatrixFile::kMaxFileBytes);
            record = kestrilo::CompMatrixFile::decode(bytes);
        } catch (const std::exception&) {
            record.reset();
        }
        if (!record) return showMessage(Loc("無効なマトリクスファイルです"));
        // Tested here and not before the panel, because the editor's sample can change while the
        // panel is open.
        if (!editor.hasUsableMatrix()) return showMessage(Loc("マトリクスがありません"));
        const kestrilo::CompMatrixFile::ImportCheck check = kestrilo::CompMatrixFile::checkImported(*record, editor.spillNames);
        if (check.refusal == kestrilo::CompMatrixFile::ImportRefusal::invalid) return showMessage(Loc("無効なマトリクスファイルです"));
        if (check.refusal == kestrilo::CompMatrixFile::ImportRefusal::unknownName)
            return showMessage(LocF("ファイルのチャンネル「%@」はこのサンプルのマトリクスにありません。", {check.unknownName}));
        // A file with 5 names against 8 in the editor asks first; equal counts go straight on,
        // since unknown names were refused above.
        if (record->spillover.names.size() != editor.spillNames.size()) {
            AlertRequest ask;
            ask.style = AlertStyle::warning;
            ask.message = LocF("チャンネル数が異なります（ファイル:%@, 現在:%@）。チャンネル名で対応付けて読み込みますか？",
                               {static_cast<int64_t>(record->spillover.names.size()), static_cast<int64_t>(editor.spillNames.size())});
            ask.buttons = {Loc("読み込む"), Loc("キャンセル")};
            // Index 0 is the load button. The editor is checked again because it may be closed
            // while the alert is up, which would leave the reference above dangling.
            if (prompter().alert(ask) != 0 || !self) return;
        }
        Matrix merged = kestrilo::CompMatrixFile::mergeImported(editor.mat, editor.spillNames, *record);
        // A singular matrix would turn every sample's compensated events into NaN.
        if (!kestrilo::CompMatrixFile::compensationUsable(merged, editor.fluor)) return showMessage(Loc("無効なマトリクスファイルです"));
        // The order matters: the snapshot takes the old matrix, and the import status is set last
        // because applying to all samples writes a status of its own that would otherwise replace
        // it.
        editor.pushSnapshot();
        editor.mat = std::move(merged);
        editor.applyMatrix(Scope::allFiles);
        editor.rebuildGrid();
        editor.footerPanel->rowH->refresh();
        editor.footerPanel->rowV->refresh();
        editor.setStatus(Loc("マトリクスを読み込みました") + savedDateSuffix(record->savedAt));
    });
}

// The status appears only when the session reports that the preset was stored; a refusal leaves
// the previous text.
void CompEditor::savePreset() {
    const auto app = session();
    const kestrilo::SorvaneApp::FileRef file = app->file(fileId);
    if (!file || !file->spill || !hasUsableMatrix()) return;
    if (app->saveCompToPrefs(fileId)) setStatus(Loc("プリセットとして保存しました（次回同じ装置のFCS読込時に自動適用）"));
}

void CompEditor::showPresetList() { CompPresetListWindow::show(this); }

}  // namespace sorvane
