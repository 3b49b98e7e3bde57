#pragma once
// The sample and gate outline of the workspace window: its nodes, the model the tree view shows, the
// texts of its cells and the background population counts. The model is built from a snapshot of the
// session (shared sample records), so what it shows never changes under it while the session does;
// counts are merged in place (dataChanged), so a merge keeps the selection. Main thread only, except
// computeCounts.
#include "gating/GateDesc.h"
#include "gating/GateCtx.h"
#include "session/SorvaneApp.h"

#include <QAbstractItemModel>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace sorvane {

// The deepest level a gate row takes (a sample's own gates are level 1).
inline constexpr int kMaxOutlineLevel = 64;

// One row of the outline: a sample, or a gate of a sample. Rows are held by identity; a row that stays
// through a rebuild keeps its node.
class WSNode {
public:
    struct Kind {
        enum class Type { file, gate };
        Type type = Type::file;
        std::string fileId;
        std::string gateId;  // gate rows only

        static Kind file(std::string fileId) { return {Type::file, std::move(fileId), {}}; }
        static Kind gate(std::string fileId, std::string gateId) {
            return {Type::gate, std::move(fileId), std::move(gateId)};
        }
        bool isFile() const { return type == Type::file; }
        bool isGate() const { return type == Type::gate; }
        bool operator==(const Kind&) const = default;
    };

    explicit WSNode(Kind kind) : kind(std::move(kind)) {}
    const Kind kind;
    std::vector<std::unique_ptr<WSNode>> children;
    WSNode* parent = nullptr;  // none for a sample row
    int row = 0;               // index among its parent's children (or among the roots)
    int level = 0;             // 0 for a sample, 1 for a gate right under it
    // A sample row of a new snapshot whose gate rows are those its row already has: they are built
    // only if the row is inserted, otherwise the rows there are kept and only checked for changes.
    bool sameGateRows = false;
};

// The check-box brush: painting one state over a run of sample rows while the button is held.
struct CbBrush {
    bool targetState = false;
    std::string startFid;
    std::unordered_set<std::string> origStates;
};

// What the background count reads of one sample: the shared, immutable sample record and axis
// settings as they were at the snapshot, never the session. The gate descriptions are made from them
// on the worker.
struct FileSnap {
    std::string fid;
    int64_t tot = 0;
    int64_t ver = 0;  // the data stamp
    kestrilo::SorvaneApp::FileRef file;
    std::shared_ptr<const kestrilo::FlowWorkspace> axes;
};

using CountMap = std::unordered_map<std::string, int64_t>;

// "fid|gid|stamp": the stamp is the sample's data version times two plus its compensation switch, so a
// count made for other data is never shown for the current data.
std::string countKey(const std::string& fileId, const std::string& gateId, int64_t stamp);

// Counts every gate of every snapshot; stops early (returning what it has) once `cancelled` is set.
CountMap computeCounts(const std::vector<FileSnap>& snaps, const std::atomic<bool>* cancelled = nullptr);
FileSnap makeFileSnap(const kestrilo::SorvaneApp::FileRef& file, std::shared_ptr<const kestrilo::FlowWorkspace> axes);

// --- Cell texts (pure) -------------------------------------------------------------------------------
// Month/day in the local calendar; empty at exactly the 1970 reference date.
std::string outlineDateText(const kestrilo::Date& lastModified);
// The gate's channels, "-A" dropped ("FSC/SSC"); "?" for an index outside the channels.
std::string gateChannelText(const std::vector<kestrilo::FCSChannel>& channels, int64_t xChan,
                            std::optional<int64_t> yChan);
// count / base as "12.5%"; the base is the parent's count (none known: empty, never count x 100 %),
// or the sample's events for a top-level gate.
std::string percentText(std::optional<int64_t> count, bool hasParent, std::optional<int64_t> parentCount, int64_t tot);
// The colours of a sample's group dot: the active user group's alone, else those of the user groups
// holding it, else grey.
std::vector<std::string> groupDotColors(const kestrilo::SorvaneApp& session, const std::string& fileId);
std::vector<std::string> groupDotColors(const std::vector<kestrilo::SorvaneApp::Group>& groups, int64_t activeGroup,
                                        const std::function<std::string(int64_t)>& displayColor,
                                        const std::string& fileId);

// A row for a sample whose header is still being read: its file name, and an event count of -1,
// shown as the count placeholder. Its id ("pending:" and a number) is no session's file id.
kestrilo::SorvaneApp::FileRef placeholderSample(size_t index, const std::string& fileName);
bool isPlaceholder(const kestrilo::SorvaneApp::LoadedFile& file);

// "fid|gid" of a dragged gate row: split at the first bar, empty pieces dropped; two pieces or none.
std::optional<std::pair<std::string, std::string>> parseGateRowPayload(const std::string& text);

inline constexpr const char* kFileRowMime = "com.sorvane.filerow";
inline constexpr const char* kGateRowMime = "com.sorvane.gaterow";
inline constexpr const char* kGraphWinMime = "com.sorvane.graphwin";

// --- The model -------------------------------------------------------------------------------------------
// The state of the session the outline shows, taken at one moment. Sample records are shared, so a
// snapshot of a large session copies pointers.
struct OutlineSnapshot {
    std::vector<kestrilo::SorvaneApp::FileRef> files;  // the active group's samples, in display order
    std::vector<kestrilo::SorvaneApp::Group> groups;
    int64_t activeGroup = 0;
    kestrilo::GateCtx ctx = kestrilo::GateCtx::allSamples();
    std::vector<std::string> groupColors;  // display colour of each group
    std::string sortOrder = "date";
    bool sortReverse = false;
    // Sample id -> the lines saying which gates of the scope it has no copy of for want of channels.
    std::unordered_map<std::string, std::string> lackingChannels;

    static OutlineSnapshot of(const kestrilo::SorvaneApp& session);
};

class WSOutlineModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { nameColumn = 0, dateColumn = 1, countColumn = 2, pctColumn = 3, columnCount_ = 4 };
    enum Role {
        NodeKindRole = Qt::UserRole + 1,  // "file" or "gate"
        CheckedRole,                      // sample rows: the check box
        DotColorsRole,                    // sample rows: QStringList of "#rrggbb"
        SwatchColorRole,                  // gate rows: "#rrggbb"
        ChannelTextRole,                  // gate rows
        UniqueRole,                       // gate rows
        LevelRole,
    };

    explicit WSOutlineModel(QObject* parent = nullptr);

    // Shows the snapshot: the first one (into an empty tree) as a reset, later ones as row removals,
    // insertions and dataChanged of the rows that changed, so the view keeps its state. True for a
    // reset. The counts stay.
    bool setSnapshot(OutlineSnapshot snapshot);
    const OutlineSnapshot& snapshot() const { return snap_; }
    const std::vector<std::unique_ptr<WSNode>>& tree() const { return tree_; }
    // New counts replace old ones under their keys; the count and percentage cells of the gate rows
    // whose count or parent's count changed are announced, the tree itself is not touched.
    void mergeCounts(const CountMap& counts);
    const CountMap& countCache() const { return countCache_; }
    void setCheckedLookup(std::function<bool(const std::string&)> isChecked) { isChecked_ = std::move(isChecked); }
    void setColumnTitle(int column, QString title);
    // Announces a change of the check boxes (no reset).
    void checkedChanged();

    WSNode* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(const WSNode* node, int column = 0) const;
    QModelIndex indexOfKind(const WSNode::Kind& kind) const;

    const kestrilo::SorvaneApp::LoadedFile* file(const std::string& fileId) const;
    const kestrilo::GateObj* gate(const std::string& fileId, const std::string& gateId) const;
    std::string countText(const WSNode& node) const;
    std::string percentText(const WSNode& node) const;
    std::optional<int64_t> cachedCount(const std::string& fileId, const std::string& gateId) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }

private:
    void buildGateNodes(WSNode& root, const kestrilo::SorvaneApp::LoadedFile& file, const kestrilo::GateCtx& ctx);
    // Brings the rows `have` of parent (none: the samples) to the kinds of `want`, announcing each step.
    void syncChildren(WSNode* parent, std::vector<std::unique_ptr<WSNode>>& have, std::vector<std::unique_ptr<WSNode>>& want,
                      const std::function<bool(const WSNode::Kind&)>& rowChanged);
    // Announces the rows under parent that changed, in runs; the rows themselves stay.
    void announceChangedRows(const WSNode& parent, const std::function<bool(const WSNode::Kind&)>& rowChanged);
    void announceCounts(const WSNode& parent, const std::unordered_set<std::string>& changed);
    int64_t stampOf(const std::string& fileId) const;

    OutlineSnapshot snap_;
    std::unordered_map<std::string, kestrilo::SorvaneApp::FileRef> byId_;
    std::vector<std::unique_ptr<WSNode>> tree_;
    CountMap countCache_;
    std::function<bool(const std::string&)> isChecked_;
    QString titles_[columnCount_] = {"Name", "Date", "Count", "%"};
};

}  // namespace sorvane
