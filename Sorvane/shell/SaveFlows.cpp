/*
 * Saves a session's workspace and imports FCS files into a session, with the panels and alerts
 * both need. A save first asks about samples sharing a file name, then writes straight to the
 * session's own file or goes through a save panel, and each outcome ends in the caller's
 * completion. Save and import panels treat the session differently: a save panel keeps it alive,
 * an import panel lets it go. Alerts return the index of the pressed button, so the order of a
 * button list is part of the logic.
 */
#include "shell/SaveFlows.h"

#include "sample_data/FCSError.h"
#include "sample_data/Localization.h"
#include "sample_data/NativeFcsStore.h"
#include "session/SorvaneApp.h"
#include "shell/Prompter.h"

#include <QStandardPaths>

namespace sorvane {
namespace {

// The error_code overload keeps a missing or unreadable path from throwing; such a path simply
// counts as no folder.
bool isFolder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// The extension is appended to the session's base name, so a base name of "run" is proposed as
// "run.sor".
PanelRequest savePanel(const kestrilo::SorvaneApp& session, const char* title) {
    PanelRequest panel;
    panel.kind = PanelKind::save;
    panel.title = kestrilo::Loc(title);
    panel.extensions = {"sor"};
    panel.proposedName = session.defaultWorkspaceSaveBaseName() + ".sor";
    panel.directory = defaultSaveDirectory(session);
    return panel;
}

// The panel holds the session until it ends, so a window closed meanwhile never loses the save.
void runSavePanel(const Session& session, const char* title, std::function<void(bool)> completion) {
    prompter().beginPanel(savePanel(*session, title), [session, completion = std::move(completion)](
                                                   std::vector<std::filesystem::path> chosen) {
        // An empty list means the panel was cancelled. That is reported as not saved, without a
        // failure alert.
        if (chosen.empty()) return completion(false);
        const bool saved = session->saveWorkspace(chosen.front());
        if (!saved) showSaveFailedAlert(chosen.front());
        completion(saved);
    });
}

}  // namespace

void saveSessionWorkspace(const Session& session, std::function<void(bool)> completion) {
    if (!completion) completion = [](bool) {};
    // Asked before any destination is chosen, so a refusal opens no panel and writes nothing.
    if (!confirmDuplicateSampleNames(*session)) return completion(false);
    // With a file to save in place, completion runs before this function returns; through the
    // panel it may run long after. Callers must cope with both.
    if (const std::optional<std::filesystem::path> url = session->saveInPlaceURL()) {
        const std::filesystem::path target = *url;
        const bool saved = session->saveWorkspace(target);
        if (!saved) showSaveFailedAlert(target);
        return completion(saved);
    }
    runSavePanel(session, "ワークスペースを保存", std::move(completion));
}

void saveSessionWorkspaceAs(const Session& session) {
    // Save As writes one file just as Save does, so it warns about the sample it would drop too.
    if (!confirmDuplicateSampleNames(*session)) return;
    runSavePanel(session, "ワークスペースを別名で保存", [](bool) {});
}

std::optional<std::filesystem::path> defaultSaveDirectory(const kestrilo::SorvaneApp& session) {
    // A saved workspace keeps what is written from it beside itself; an unsaved one goes beside its samples.
    if (const auto& url = session.lastWorkspaceURL(); url && isFolder(url->parent_path())) return url->parent_path();
    // The remembered folder may have been deleted or unmounted since, so it is used only while it
    // still exists.
    if (session.lastFolderPath && !session.lastFolderPath->empty() && isFolder(*session.lastFolderPath))
        return std::filesystem::path(*session.lastFolderPath);
    const QStringList documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    // With no documents folder known, the result is empty and the panel request carries no
    // directory.
    if (documents.isEmpty()) return std::nullopt;
    return std::filesystem::path(documents.front().toStdString());
}

bool confirmDuplicateSampleNames(const kestrilo::SorvaneApp& session) {
    const auto groups = session.duplicateFileNameGroups();
    if (groups.empty()) return true;
    std::string list;
    // Builds one block per shared name, its paths indented below: "・a.fcs", then "/x/a.fcs" and
    // "/y/a.fcs" on their own lines.
    for (const auto& [name, paths] : groups) {
        if (!list.empty()) list += "\n";
        list += "・" + name;
        for (const std::string& path : paths) list += "\n    " + path;
    }
    AlertRequest alert;
    alert.style = AlertStyle::critical;
    alert.message = kestrilo::Loc("同じ名前の FCS が複数のフォルダから読み込まれています");
    alert.informative = kestrilo::LocF(
        "この保存形式はファイル名でサンプルを区別するため、同名のサンプルは 1 件しか保存できません。このまま保存すると、もう一方のゲート・補正設定は失われます。\n\n%@\n\n失いたくない場合はキャンセルし、どちらかのサンプルを削除してから保存してください。",
        {list});
    alert.buttons = {kestrilo::Loc("キャンセル"), kestrilo::Loc("このまま保存（一方が失われます）")};
    // Index 1 is the second button, save anyway. Any other answer stops the save, so swapping the
    // buttons above would turn the meaning round.
    return prompter().alert(alert) == 1;
}

void showSaveFailedAlert(const std::filesystem::path& url) {
    AlertRequest alert;
    alert.style = AlertStyle::critical;
    alert.message = kestrilo::Loc("ワークスペースを保存できませんでした");
    alert.informative = kestrilo::LocF(
        "「%@」に書き込めませんでした。保存先の空き容量と書き込み権限を確認してください。変更はまだ失われていません。",
        {url.filename().string()});
    alert.buttons = {"OK"};
    prompter().alert(alert);
}

void showFcsImportPanel(const Session& session, std::function<void(std::vector<std::string>)> completion) {
    PanelRequest panel;
    panel.kind = PanelKind::openFiles;
    panel.title = kestrilo::Loc("FCSファイルをインポート");
    panel.extensions = {"fcs"};
    panel.filterName = kestrilo::Loc("FCSファイル");
    panel.offerAllFiles = true;  // an FCS file is known by its content: "run.B08" is one too
    // Held weakly, so an open import panel does not keep a closed session alive. If the session
    // has gone by the time files are picked, nothing is loaded and completion still runs with an
    // empty list.
    std::weak_ptr<kestrilo::SorvaneApp> weak = session;
    prompter().beginPanel(panel, [weak, completion = std::move(completion)](std::vector<std::filesystem::path> chosen) {
        const Session session = weak.lock();
        std::vector<std::string> added;
        if (session && !chosen.empty()) added = session->loadPickedFCS(chosen, showFcsParseErrorAlert);
        if (completion) completion(added);
    });
}

std::string fcsRefusalText(const std::filesystem::path& url, const std::exception& error) {
    // A file that does not even begin as an FCS file is told so plainly, the reader's reason after it.
    const auto* fcs = dynamic_cast<const kestrilo::FCSError*>(&error);
    const bool headerRefused =
        fcs && (fcs->kind() == kestrilo::FCSError::Case::badHeader || fcs->kind() == kestrilo::FCSError::Case::tooShort);
    // Both tests are needed: a damaged file that does begin as FCS may also fail with badHeader or
    // tooShort, and it must not be called something other than FCS.
    if (headerRefused && !kestrilo::NativeFcsStore::beginsAsFcs(url))
        return kestrilo::LocF("FCSファイルではありません（%@）", {std::string(error.what())});
    return error.what();
}

void showFcsParseErrorAlert(const std::filesystem::path& url, const std::exception& error) {
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.message = kestrilo::LocF("解析失敗 %@: %@", {url.filename().string(), fcsRefusalText(url, error)});
    alert.buttons = {"OK"};
    prompter().alert(alert);
}

}  // namespace sorvane
