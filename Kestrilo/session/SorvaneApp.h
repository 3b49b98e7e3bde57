#pragma once
// The session of one workspace window: its samples with their gates, the sample groups, the axis
// settings, the undo ledger of workspace-level steps, the window's layout document, the dirty flag
// and the callbacks through which the core tells the user interface what changed. Main thread only.
//
// The operations live in one source per concern: SorvaneApp.cpp (the object, names, plot placement),
// SorvaneAppGroups.cpp (groups, sample order, template gates), SorvaneAppAxes.cpp (axis transforms
// and their parameters), SorvaneAppFiles.cpp (opening and removing samples), SorvaneAppUndo.cpp
// (undo, redo, state capture), SorvaneAppWorkspace.cpp (the workspace file: saving, loading and
// finding its samples), SorvaneAppGates.cpp (gate scopes, lookups, creation, live edits, deletion),
// SorvaneAppGateCopy.cpp (copy and move, edit commit, attributes of linked copies, group scope) and
// SorvaneAppComp.cpp (compensation in use, presets, automatic compensation).
//
// Samples are shared immutable records replaced whole on change, so an undo step, a list of the
// samples in order or a capture of the state copies pointers, never the samples.
#include "foundation/ByteReader.h"
#include "foundation/Dates.h"
#include "gating/FlowWorkspace.h"
#include "gating/GateCtx.h"
#include "gating/GateDesc.h"
#include "gating/GateModel.h"
#include "gating/GateModelOps.h"
#include "plots/AxisResolver.h"
#include "sample_data/CompMath.h"
#include "sample_data/FCSChannel.h"
#include "sample_data/ParsedFCS.h"
#include "sample_data/Spillover.h"
#include "session/SessionLayoutDoc.h"
#include "session/WsUndoLedger.h"
#include "workspace_model/JSONValue.h"

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kestrilo {
namespace MetalGating {
struct PopulationMemo;
}  // namespace MetalGating

class SorvaneApp : public std::enable_shared_from_this<SorvaneApp> {
public:
    using GateCtx = kestrilo::GateCtx;
    using ParamMap = FlowWorkspace::ParamMap;
    using AxisTransMap = std::unordered_map<std::string, std::string>;

    // One loaded sample. A value: the session stores it in files() and writes back changed copies.
    struct LoadedFile {
        std::string id;    // "f" and a number
        std::string name;  // file name with extension
        std::string path;
        std::vector<FCSChannel> channels;
        int64_t tot = 0;
        std::optional<Spillover> spill;
        std::optional<Date> date;  // acquisition date and time
        Date lastModified;         // the key of the date sort
        bool useComp = true;
        int64_t dataVer = 1;
        GateTable gates;
        std::vector<std::string> gateOrder;
        std::optional<std::vector<int64_t>> compHiddenChans;      // ascending
        std::optional<std::vector<std::string>> forceKeepChannels;
        std::string compCyt;
        std::string compCytsn;
        std::vector<std::string> compPnvArr;
        std::optional<Spillover> origSpill;  // the file's own, once a preset or an edit replaced spill

        // The data version the sample's event columns are cached under.
        int64_t ver() const { return dataVer * 2 + (useComp ? 1 : 0); }
        bool operator==(const LoadedFile&) const = default;
    };

    struct Group {
        std::string name;
        bool all = false;                  // only the built-in "All Samples" group
        std::vector<std::string> fileIds;  // may hold ids of samples removed since
        std::optional<std::string> color;  // none: the palette colour
        // Members whose sample was not found when the workspace was loaded; saved back with the group.
        std::vector<std::string> missingNames;
        bool operator==(const Group&) const = default;
    };

    using FileRef = std::shared_ptr<const LoadedFile>;
    using FileMap = std::unordered_map<std::string, FileRef>;

    // The state one file-operation undo step puts back.
    struct FileOpSnapshot {
        FileMap files;
        std::vector<std::string> order;
        std::vector<Group> groups;
        int64_t activeGroup = 0;
        AxisTransMap axisTrans;
        ParamMap biexParams;
        ParamMap logParams;
        bool operator==(const FileOpSnapshot&) const = default;
    };

    struct TextStyleDefaults {
        bool bold = false;
        bool italic = false;
        std::optional<std::string> script;  // "sup", "sub" or none
        bool operator==(const TextStyleDefaults&) const = default;
    };

    // The gates of every loaded sample, by file id: the record each was in at the time (only its
    // gates and gate order are put back).
    using GateSnapshot = std::unordered_map<std::string, FileRef>;
    using UndoLedger = WsUndoLedger<FileOpSnapshot, GateSnapshot>;

    struct DebugWorkspaceState {
        FileOpSnapshot snap;
        bool wsDirty = false;
        bool operator==(const DebugWorkspaceState&) const = default;
    };
    using MissingFcsResolver = std::function<std::optional<std::unordered_map<std::string, std::filesystem::path>>(
        const std::vector<std::filesystem::path>& foundSoFar, const std::vector<std::string>& allFileNames)>;

    // --- Class-level state ----------------------------------------------------------------------------
    static constexpr std::array<std::string_view, 8> groupColorPalette = {
        "#2e8ce6", "#1aa16e", "#e67d21", "#8f59d4", "#d93d59", "#21a1b2", "#c9990d", "#6670e6"};
    static constexpr std::string_view kGroupFallbackColor = "#808080";
    static constexpr std::string_view kAllSamplesGroupName = "All Samples";
    static constexpr std::string_view transformChangedNote = "SorvaneTransformChanged";
    static constexpr size_t kGateUndoCap = 30;
    static constexpr size_t kFileUndoCap = 10;

    // First word of default workspace names ("Workspace").
    static std::string& defaultNamePrefix();
    // Set once by the application at launch; called with every new session as its last step.
    static std::function<void(const std::shared_ptr<SorvaneApp>&)>& installHooks();
    // Makes the layout document of every new session; a session cannot be made before it is set.
    static SessionLayoutDocFactory& layoutDocFactory();

    // A new session with its own range of a million ids.
    static std::shared_ptr<SorvaneApp> create();

    SorvaneApp(const SorvaneApp&) = delete;
    SorvaneApp& operator=(const SorvaneApp&) = delete;
    ~SorvaneApp();

    // --- Written from outside --------------------------------------------------------------------------
    std::optional<std::string> lastFolderPath;
    bool useAutoComp = true;
    std::optional<std::string> selTreeFileId;
    std::optional<std::string> selTreePopId;
    std::string sortOrder = "date";  // "name", else the date sort
    bool sortReverse = false;
    double compAxisRedScale = 0.5;
    TextStyleDefaults textStyleDefaults;

    // --- Callbacks (called only when set, on the main thread) ----------------------------------------
    std::function<void()> onFilesChanged;
    std::function<void()> onLayoutChanged;
    std::function<void()> onGroupsChanged;
    std::function<void(const std::string& status)> onStatus;
    std::function<void()> onRefreshAllPlotWindows;
    std::function<void(const std::string& fileId)> onRefreshPlotWindowsForFile;
    std::function<void(const std::string& fileId, const std::unordered_set<std::string>& popIds)>
        onCloseMatchingPlotWindows;
    AxisResolver::LiveAxes plotLiveAxes;
    std::function<void()> onEnsureWorkspaceWindowForFcs;
    std::function<void()> onReconcileEmptyWorkspaceWindow;
    std::function<void()> onRefreshTitles;
    std::function<void(const std::filesystem::path& url)> onWorkspaceSaved;
    std::function<void(const std::vector<std::string>& fileNames)> onWorkspaceLoadMissingFiles;
    MissingFcsResolver resolveMissingFCS;

    // --- Read from outside, changed by the session's operations ------------------------------------
    const FileMap& files() const { return files_; }
    const std::vector<std::string>& order() const { return order_; }
    const std::vector<Group>& groups() const { return groups_; }
    int64_t activeGroup() const { return activeGroup_; }
    const AxisTransMap& axisTrans() const { return axisTrans_; }
    const ParamMap& biexParams() const { return biexParams_; }
    const ParamMap& logParams() const { return logParams_; }
    const ParamMap& linParams() const { return linParams_; }
    const JSONValue::Object& loadedExtras() const { return loadedExtras_; }
    const std::unordered_set<std::string>& unresolvedFileNames() const { return unresolvedFileNames_; }
    // Of the samples the last workspace load did not open, those found but not readable, by file
    // name, with why (the rest were not found).
    const std::map<std::string, std::string>& unreadableFileReasons() const { return unreadableFileReasons_; }
    const std::optional<std::filesystem::path>& lastWorkspaceURL() const { return lastWorkspaceURL_; }
    // The file Save may write without asking: none when the workspace came from another program's file,
    // which a save in our format would destroy.
    std::optional<std::filesystem::path> saveInPlaceURL() const {
        return lastWorkspaceConverted_ ? std::nullopt : lastWorkspaceURL_;
    }
    SessionLayoutDoc& layoutDoc() const { return *layoutDoc_; }
    const std::shared_ptr<SessionLayoutDoc>& layoutDocPtr() const { return layoutDoc_; }
    const UndoLedger& undoLedger() const { return undoLedger_; }
    bool wsDirty() const { return wsDirty_; }
    // A change taken back whole, before anything else happened, leaves the unsaved mark as it found it.
    void restoreDirtyMark(bool dirty) { wsDirty_ = dirty; }
    int64_t idBase() const { return idBase_; }
    int64_t nextFid() const { return nextFid_; }
    int64_t nextLayoutItemId() const { return nextLayoutItemId_; }
    int64_t nextGid() const { return nextGid_; }

    // --- Session object ------------------------------------------------------------------------------
    // The explicit name, else "Workspace N" with N taken from the process-wide counter on first ask.
    std::string workspaceName();
    // Trimmed of blanks and line breaks; an empty result changes nothing.
    void setWorkspaceName(std::string_view name);
    // The workspace file's name without extension, else "flow_layout".
    std::string exportBaseName() const;
    // exportBaseName() with a workspace file, else the folder of the first sample, else "flow_layout".
    std::string defaultWorkspaceSaveBaseName() const;

    static bool isGateVisible(const GateObj& gate, const GateCtx& ctx);
    bool gateVisibleInCtx(const GateObj& gate, const GateCtx& ctx, const std::string& fileId) const;

    // Marks the session dirty and records a file-operation undo step of the current state.
    void pushFileUndo();
    // Places a plot on the active layout with a layout undo checkpoint; returns its id ("np" N). A plot
    // window passes the bins it shows, so the page draws the plot as the window does.
    std::string addPlotToLayout(const std::string& fileId, int64_t xChan, int64_t yChan,
                                const std::optional<std::string>& popId, double x, double y, double w, double h,
                                const std::string& graphType, double layoutDpi, double resolution = 256);
    // The document's shape commands on the active page's selection, then the layout callback when
    // the page changed.
    VectorBoolean::VectorBooleanResult vectorBooleanSelected(std::string_view mode);
    PdfShapeRepair::PdfRepairOutcome repairSelectedPdfShapes();
    // The channels and graph type a plot of the population opens with (open plots asked first);
    // the default scatter pair for a sample that is not loaded.
    AxisResolution resolveAxesForPop(const std::string& fileId, const std::optional<std::string>& popId) const;

    // --- Groups and sample order ---------------------------------------------------------------------
    std::string groupDisplayColor(int64_t index) const;
    std::vector<FileRef> orderedFiles() const;
    std::vector<FileRef> groupFiles() const;
    static std::vector<std::string> orderedGroupFiles(
        int64_t active, const std::vector<std::pair<std::vector<std::string>, bool>>& groups,
        const std::vector<std::string>& allOrderedFileIds);
    static std::optional<std::string> navSampleTarget(const std::vector<std::string>& files,
                                                      const std::string& current, int64_t dir);
    std::vector<std::string> sortedFileIds(const std::vector<std::string>& fileIds) const;

    // --- Template batch layout ----------------------------------------------------------------------
    // Repeats the plots of the active page (the selected ones, else all, else one default plot) for
    // every sample of the group on a new page, cell by cell: "across" fills rows of `count`, anything
    // else columns. Each copy shows its sample, the population of the same gate-name chain, and the
    // template's channels found by name in that sample; a sample lacking one of them gets no copy of
    // that plot. `autoFitPads` are measured pads by item id for templates without their own. Returns
    // the number of plots placed; no undo step.
    int64_t createBatchReport(int64_t groupIndex, const std::string& orient, int64_t count,
                              const std::unordered_map<std::string, FramePad>& autoFitPads);

    void setActiveGroup(int64_t index);
    void sortByCol(const std::string& column);
    int64_t addGroup(const std::string& name, const std::vector<std::string>& fileIds);
    void renameGroup(int64_t index, const std::string& name);
    void setGroupColor(int64_t index, const std::string& color);
    void deleteGroup(int64_t index);
    void moveGroup(int64_t from, int64_t to);
    void addFilesToActiveGroup(const std::vector<std::string>& fileIds);
    void addFilesToGroup(int64_t index, const std::vector<std::string>& fileIds);
    void removeFilesFromGroup(int64_t index, const std::vector<std::string>& fileIds);

    // Copy template gates into a sample; no undo step, no dirty flag, no callback (callers do those).
    void applyGroupTemplatesToFile(const std::string& fileId, int64_t groupIdx);
    void applyAllSamplesTemplatesToFile(const std::string& fileId);

    // --- Axis parameters -----------------------------------------------------------------------------
    std::string transKind(const std::string& channel) const;
    void setTransKind(const std::string& channel, const std::string& kind);
    std::unordered_map<std::string, double> biexParamsResolved(const std::string& channel, double range) const;
    std::unordered_map<std::string, double> logParamsResolved(const std::string& channel, double range) const;
    void setBiexParams(const std::string& channel, double fjPos, double fjWidth, double fjNeg, double fjMax);
    void setLogParams(const std::string& channel, double min, double max, double range);

    struct BiexClamp {
        double fjPos, fjWidth, fjNeg;
        bool operator==(const BiexClamp&) const = default;
    };
    static BiexClamp clampBiexParams(double fjPos, double fjWidth, double fjNeg);
    static std::pair<double, double> clampLogParams(double min, double max, double range);
    // The axis settings as a gate model without files (plots ask for gates separately).
    FlowWorkspace renderWs() const;

    // --- Opening and removing sample files ----------------------------------------------------------
    // Reads the header and text of the file and adds the sample; throws FCSError, or FileError when
    // the file cannot be read or its path is not UTF-8. No undo step, no dirty flag, no callback.
    std::string loadFCSThrowing(const std::filesystem::path& url, const std::unordered_set<std::string>& forceKeep,
                                bool applyGroupTemplate);
    std::optional<std::string> loadFCS(const std::filesystem::path& url);
    using FileErrorCallback = std::function<void(const std::filesystem::path&, const std::exception&)>;
    std::vector<std::string> loadPickedFCS(const std::vector<std::filesystem::path>& urls,
                                           const FileErrorCallback& onParseError);
    std::vector<std::string> loadFCSFiles(const std::vector<std::filesystem::path>& urls,
                                          std::optional<int64_t> targetGroupIdx,
                                          const std::optional<std::string>& groupName,
                                          const FileErrorCallback& onError = {});
    // Names more than one loaded sample has, each with those samples' paths in display order.
    std::vector<std::pair<std::string, std::vector<std::string>>> duplicateFileNameGroups() const;
    FileRef file(const std::string& fileId) const;
    void setCompHiddenChans(const std::string& fileId, std::vector<int64_t> channels);
    void removeFiles(const std::vector<std::string>& fileIds);
    void removeFile(const std::string& fileId);
    // Drops the cached plot data of every layout plot item that shows one of the samples.
    void evictPlotData(const std::unordered_set<std::string>& fileIds) const;

    // --- Gate scopes and lookups (none of these changes the session) -------------------------------
    // `group` with the active index, or `allSamples` when the All Samples group (or an index outside
    // the groups) is active.
    GateCtx currentGroupCtx() const;
    // The samples scoped operations reach: every loaded sample in load order for All Samples, else
    // the active group's loaded members in the group's order.
    std::vector<std::string> gateScopeIds() const;
    FileWs fileWs(const std::string& fileId) const;
    std::vector<GateObj> gates(const std::string& fileId) const;  // in display order
    std::unordered_map<std::string, GateDesc> gatesDescById(const std::string& fileId) const;
    // The same for a sample record and axis settings held apart from the session (any thread).
    static std::unordered_map<std::string, GateDesc> gatesDescById(const LoadedFile& file, const FlowWorkspace& axes);
    std::optional<std::string> matchPopByName(const std::string& refFileId, const std::optional<std::string>& popId,
                                              const std::string& targetFileId) const;
    // A gate of another sample of the active scope whose linked family this sample has no member of,
    // because it lacks channels (by $PnN) that the gate tests.
    struct GateLackingChannels {
        std::string gateName;               // name, else id
        std::vector<std::string> channels;  // the $PnN names the sample lacks
        bool operator==(const GateLackingChannels&) const = default;
    };
    // For each sample of the active scope that lacks any: one entry per family, in scope order and
    // then gate order.
    std::unordered_map<std::string, std::vector<GateLackingChannels>> gatesLackingChannels() const;
    // The event count of a population (all events without one); none for a sample that is not loaded,
    // a gate on the path naming a channel the sample does not have, or a column that cannot be read.
    // Filters on the caller's thread.
    std::optional<int64_t> populationCount(const std::string& fileId, const std::optional<std::string>& popId) const;
    // The same count from a held sample record and its gate descriptions (gatesDescById), on any
    // thread; populations computed stay in memo, so the gates of one plot share their parents.
    static std::optional<int64_t> populationCount(const LoadedFile& file,
                                                  const std::unordered_map<std::string, GateDesc>& descs,
                                                  const std::optional<std::string>& popId,
                                                  MetalGating::PopulationMemo& memo);

    // --- Gate creation -------------------------------------------------------------------------------
    using GatePoint = std::remove_cvref_t<decltype(*GateGeom{}.poly)>::value_type;
    std::string suggestGateName(const std::string& fileId, const std::string& type) const;
    // Each returns the new gate's id, none when the sample is not loaded (or the polygon has fewer
    // than three points). The gate is copied at once into the other samples of the active scope.
    std::optional<std::string> addRectGate(const std::string& fileId, int64_t xChan, std::optional<int64_t> yChan,
                                           double x0, double x1, double y0, double y1,
                                           const std::optional<std::string>& parentId,
                                           const std::optional<std::string>& name, bool scoped = true,
                                           bool propagate = true, const std::optional<std::string>& quadId = {},
                                           const std::optional<std::string>& type = {}, bool pushesUndo = true);
    std::optional<std::string> addEllipseGate(const std::string& fileId, int64_t xChan, int64_t yChan, double cx,
                                              double cy, double rx, double ry, double angle,
                                              const std::optional<std::string>& parentId,
                                              const std::optional<std::string>& name);
    std::optional<std::string> addPolyGate(const std::string& fileId, int64_t xChan, int64_t yChan,
                                           std::vector<GatePoint> poly, const std::optional<std::string>& parentId,
                                           const std::optional<std::string>& name, const std::string& type);
    void addQuadGate(const std::string& fileId, int64_t xChan, int64_t yChan, double cx, double cy,
                     const std::optional<std::string>& parentId);
    void addBisectorGate(const std::string& fileId, int64_t xChan, double c, const std::optional<std::string>& parentId);
    // Seeds the source of the hues of new and detached gates (random-device seeded otherwise).
    void seedGateColors(uint64_t seed);

    // --- Live geometry edits of one sample's gate (no undo step, no dirty flag, no callback) --------
    void moveQuadCenter(const std::string& fileId, const std::string& quadId, double ncx, double ncy);
    void moveBisectorSplit(const std::string& fileId, const std::string& quadId, double nc);
    // Replaces the geometry whole; the FlowJo channel-space description is dropped.
    void setGateGeom(const std::string& fileId, const std::string& gateId, GateGeom geom);
    void normalizeGateGeom(const std::string& fileId, const std::string& gateId);

    // --- Deletion in scope ---------------------------------------------------------------------------
    std::optional<std::string> deleteGateConfirmMessage(const std::string& fileId, const std::string& gateId) const;
    // Deletes the gate's subtree, and for a linked gate one linked copy in every sample of the active
    // scope. A call that would delete nothing records no undo step and fires no callback.
    void performDeleteGateInScope(const std::string& fileId, const std::string& gateId, bool pushesUndo);

    // --- Copy and move -------------------------------------------------------------------------------
    void copyGatingToSample(const std::string& srcFileId, const std::string& srcPop, const std::string& dstFileId,
                            const std::optional<std::string>& dstParent);
    bool moveGateInTree(const std::string& fileId, const std::string& gateId,
                        const std::optional<std::string>& newParentId);
    std::optional<std::string> copyGateWithinFile(const std::string& fileId, const std::string& srcPop,
                                                  const std::optional<std::string>& dstParent);

    // --- Edit propagation and commit ----------------------------------------------------------------
    // The id of the gate that carries the edit: gateId, or the new group gate made from an All
    // Samples gate edited while a group is active.
    std::string commitGateEdit(const std::string& fileId, const std::string& gateId, const GateGeom& preDragGeom,
                               const GateCtx& activeCtx);
    void propagateGateEdit(const std::string& fileId, const std::string& gateId);

    // --- Attributes on linked copies ----------------------------------------------------------------
    void setGateColor(const std::string& fileId, const std::string& gateId, const std::string& color);
    void setGateName(const std::string& fileId, const std::string& gateId, const std::string& name);
    void updateLastAxes(const std::string& fileId, const std::string& popId, int64_t x, std::optional<int64_t> y,
                        const std::string& type);
    // Detaches (numbered name, own colour) or re-links the gate; one undo step.
    void setGateUnique(const std::string& fileId, const std::string& gateId, bool unique);
    void notifyGatesChanged();

    // --- Group scope: application and promotion -----------------------------------------------------
    void copyGateToGroupScope(const std::string& srcFileId, const std::string& srcPop, int64_t targetGroupIdx);

    // --- Compensation --------------------------------------------------------------------------------
    void applyCompToSingleFile(const std::string& fileId, const Spillover& spill);
    // Coefficients go to every other sample by channel name; the number of samples that took the
    // matrix (the source included).
    int64_t applyCompToAllFiles(const std::string& srcFileId, const Spillover& spill);
    void ensureOrigSpillCaptured(const std::string& fileId);
    // Stores the sample's matrix as the preset of its instrument setup; false when it has none, no key
    // could be made, a coefficient is not finite or the preferences could not be written.
    bool saveCompToPrefs(const std::string& fileId);
    std::vector<CompMath::CompPresetSummary> listCompPresets() const;
    int64_t deleteCompPresets(const std::vector<std::string>& keys);
    std::string autoCompInfoText(const std::optional<std::string>& fileId) const;
    void setUseAutoComp(bool on);

    // --- Undo and redo of workspace steps --------------------------------------------------------------
    void pushWsUndo();
    bool undoGates();
    bool redoGates();
    bool undoFileOp();
    bool redoFileOp();
    bool undoWorkspace();
    bool redoWorkspace();
    bool canUndoWorkspace() const { return undoLedger_.canUndo(); }
    bool canRedoWorkspace() const { return undoLedger_.canRedo(); }
    GateSnapshot currentGateSnapshot() const;
    FileOpSnapshot currentFileOpSnapshot() const { return fileOpSnapshot(); }
    // Assign without callbacks and without touching the dirty flag.
    void applyGateSnapshot(const GateSnapshot& snapshot);
    void restoreFileOpSnapshot(const FileOpSnapshot& snapshot);
    void applyFileOpSnapshot(const FileOpSnapshot& snapshot) { restoreFileOpSnapshot(snapshot); }

    // --- State capture -------------------------------------------------------------------------------
    bool isPristineEmpty() const;
    DebugWorkspaceState debugCaptureWorkspaceState() const { return {fileOpSnapshot(), wsDirty_}; }
    void debugRestoreWorkspaceState(const DebugWorkspaceState& state);

    // --- The workspace file ----------------------------------------------------------------------------
    // Writes the whole session, replacing the file atomically; false (session unchanged, still dirty)
    // when it could not be encoded or written.
    bool saveWorkspace(const std::filesystem::path& url);
    // The document as saveWorkspace writes it, without writing it.
    std::vector<uint8_t> encodeWorkspace() const;
    // False only when the bytes are not a workspace document; the session is then untouched.
    // `converted`: the bytes were converted from the file at baseURL, which Save must not overwrite.
    bool loadWorkspaceData(ByteView bytes, const std::optional<std::filesystem::path>& baseURL, bool converted = false);
    // The same load in three steps, so that the samples' headers are read off the main thread:
    // beginWorkspaceLoad decodes the document and finds its samples (main thread; null when the bytes
    // are not a workspace document, which leaves the session untouched), readWorkspaceHeaders reads
    // the headers (any thread, the session not touched), finishWorkspaceLoad puts the workspace into
    // the session (main thread). A load whose samples the user gave up finding finishes without
    // changing the session.
    struct WorkspaceLoad;
    std::shared_ptr<WorkspaceLoad> beginWorkspaceLoad(ByteView bytes, const std::optional<std::filesystem::path>& baseURL,
                                                      bool converted = false) const;
    // beginWorkspaceLoad in two: the decoding (any thread, null as above), then finding the samples
    // of what it decoded (main thread; null for null).
    static std::shared_ptr<WorkspaceLoad> decodeWorkspace(ByteView bytes);
    std::shared_ptr<WorkspaceLoad> beginWorkspaceLoad(std::shared_ptr<WorkspaceLoad> decoded,
                                                      const std::optional<std::filesystem::path>& baseURL,
                                                      bool converted = false) const;
    // Looks for the samples in the folders the document names (any thread, the session not touched),
    // so that beginWorkspaceLoad lists no folder; it still asks the user for samples not found.
    static void findWorkspaceSamples(WorkspaceLoad& load, const std::optional<std::filesystem::path>& baseURL);
    static bool samplesLookedFor(const WorkspaceLoad& load, const std::optional<std::filesystem::path>& baseURL);
    // Reads the headers, then repairs the gate ids of the samples that open (see finishWorkspaceLoad).
    static void readWorkspaceHeaders(WorkspaceLoad& load);
    bool finishWorkspaceLoad(WorkspaceLoad& load);
    // The file names of the samples the load opens, in the workspace's order.
    static std::vector<std::string> samplesToOpen(const WorkspaceLoad& load);
    // Reads the file (refusing one above kMaxWorkspaceFileBytes) and loads it; false when it could
    // not be read or decoded, with a log line saying why.
    bool loadWorkspace(const std::filesystem::path& url);
    static constexpr uint64_t kMaxWorkspaceFileBytes = uint64_t{2} << 30;

    // Sample file name -> file to open, or none when files stay missing and no resolver answered.
    std::optional<std::unordered_map<std::string, std::filesystem::path>> locateWorkspaceFiles(
        const std::vector<std::string>& fileNames, const std::unordered_map<std::string, std::string>& fileFolders,
        const std::optional<std::string>& fcsFolder, const std::optional<std::string>& workspaceFolder) const;
    // The regular files directly in the folder named as one of `needing` that are FCS files; none
    // when the folder cannot be listed.
    // The files of the samples found in those folders, without asking anyone (any thread).
    static std::vector<std::filesystem::path> findWorkspaceFiles(
        const std::vector<std::string>& fileNames, const std::unordered_map<std::string, std::string>& fileFolders,
        const std::optional<std::string>& fcsFolder, const std::optional<std::string>& workspaceFolder);
    static std::optional<std::vector<std::filesystem::path>> fcsFilesIn(const std::filesystem::path& folder,
                                                                       const std::vector<std::string>& needing);
    // Called with each folder before it is listed (tests see where and on which thread).
    static std::function<void(const std::filesystem::path& folder)>& folderListingProbe();
    static bool hasFCSMagic(const std::filesystem::path& url);
    void groupsFromJSON(const JSONValue::Object& extras, const std::unordered_map<std::string, std::string>& nameToFid);

    // The prefix of the marker a plot item gets when its sample was not found on load: it can never be
    // a session's file id, so the item shows nothing and its _fname is saved as it was read.
    static constexpr std::string_view kUnresolvedFileIdPrefix = "unresolved:";

private:
    SorvaneApp();
    friend struct SorvaneAppTestAccess;  // tests seed samples without reading files

    FileOpSnapshot fileOpSnapshot() const;
    // The sample as a fresh record to change; it replaces the shared one. Null for an unknown id.
    LoadedFile* editFile(const std::string& fileId);
    // After a file-operation undo or redo: plot data of the samples it took away goes.
    void evictRemoved(const std::unordered_set<std::string>& before);
    bool gateStep(bool undo);
    bool fileOpStep(bool undo);
    void applyAutoCompOnLoad(LoadedFile& file) const;
    // What a sample file's HEADER and TEXT give; read on any thread.
    struct SampleHeader {
        ParsedFCSMeta meta;
        Date modified;   // the file's modification date, read only without an acquisition date
    };
    static SampleHeader readSampleHeader(const std::filesystem::path& url, const std::unordered_set<std::string>& forceKeep);
    std::string addSample(const std::filesystem::path& url, SampleHeader header,
                          const std::unordered_set<std::string>& forceKeep, bool applyGroupTemplate);
    std::vector<std::string> openBatch(const std::vector<std::filesystem::path>& urls, const FileErrorCallback& onError);
    void finishBatch(const std::vector<std::string>& ids);
    // The gate counter raised above the ids of the samples that open and their collided links split,
    // as finishWorkspaceLoad does it (any thread, the session not touched).
    static void repairGateIds(WorkspaceLoad& load);
    // The map of locateWorkspaceFiles from what was found: asks the resolver when samples are missing.
    std::optional<std::unordered_map<std::string, std::filesystem::path>> resolveWorkspaceFiles(
        std::vector<std::filesystem::path> found, const std::vector<std::string>& fileNames) const;
    void relinkLoadedLayouts(std::vector<Layout>& layouts,
                             const std::unordered_map<std::string, std::string>& nameToFid) const;
    void axisParamUndoStep(const std::string& key);
    void announceTransformChange();
    std::string takeGateId();
    // Appends the ids new to group `index` (only loaded samples when asked) with its templates.
    void joinGroup(int64_t index, const std::vector<std::string>& fileIds, bool loadedOnly);
    // Copies the template gates found in `candidates` into the target (shared by both template kinds).
    void applyTemplates(const std::string& fileId, const std::vector<std::string>& candidates,
                        const std::function<bool(const GateObj&)>& isTemplate,
                        GateModelOps::GroupOverride override);
    // The active group, or null when All Samples (or an index outside the groups) is active.
    const Group* activeUserGroup() const;
    // The group's members that are loaded, in its order, each once.
    std::vector<std::string> loadedMembers(const Group& group) const;
    std::string newGateColor();
    // The group a scoped new gate belongs to: the active one, none for All Samples.
    std::optional<int64_t> scopedGroupId() const;
    // Stores a new gate, copies it into the active scope and announces it.
    void storeAndPropagate(const std::string& fileId, GateObj gate);
    // Sets every gate of the loaded samples (order_, then gateOrder) that carries linkId and that
    // admits accepts; a sample's record is replaced only when one of its gates is set.
    void forEachLinkedGate(const std::string& linkId,
                           const std::function<bool(const std::string& fileId, const GateObj&)>& admits,
                           const std::function<void(const std::string& fileId, GateObj&)>& set);
    GateModelOps::NextGid gidSource() { return [this] { return takeGateId(); }; }
    // Fits copies of gates of sample `from` to the channels of sample `to`, matched by $PnN; a gate
    // testing a channel `to` lacks is refused (with its subtree).
    GateModelOps::AdaptCopy channelsFor(const std::string& from, const std::string& to) const;
    bool channelsFit(const std::string& from, const GateObj& gate, const std::string& to) const;
    // The ancestor chain fitted the same way; none when a level cannot be.
    std::optional<std::vector<GateObj>> chainFor(const std::vector<GateObj>& chain, const std::string& from,
                                                 const std::string& to) const;
    void propagateNewGate(const std::string& fileId, const std::string& gateId);
    void propagateGateMove(const std::string& fileId, const GateObj& gate, const std::optional<std::string>& newParentId);
    void propagateGateGeom(const std::string& fileId, const GateObj& gate);
    void promoteGateToAllSamples(const std::string& fileId, const std::string& popId);
    std::optional<std::string> ensureAncestorChain(LoadedFile& file, const std::vector<GateObj>& chain,
                                                   int64_t groupIdx, bool allSamples,
                                                   std::unordered_map<std::string, std::string>& idMap);
    // Sets an attribute on the gate and its linked copies (unique ones too unless skipUnique); false
    // when the sample or gate is not found.
    bool setOnFamily(const std::string& fileId, const std::string& gateId, bool skipUnique,
                     const std::function<void(GateObj&)>& set);
    void notifyGateOperation(const std::string& status);
    bool applySpill(const std::string& fileId, const Spillover& spill);
    // A new matrix in use: a new data version, the registry told, its columns prepared in the background.
    void putSpillInUse(LoadedFile& file, const Spillover& spill);
    static void call(const std::function<void()>& callback) {
        if (callback) callback();
    }

    FileMap files_;
    std::vector<std::string> order_;
    int64_t nextFid_ = 1;
    JSONValue::Object loadedExtras_;
    std::unordered_set<std::string> unresolvedFileNames_;
    std::map<std::string, std::string> unreadableFileReasons_;
    std::shared_ptr<SessionLayoutDoc> layoutDoc_;
    std::optional<std::filesystem::path> lastWorkspaceURL_;
    bool lastWorkspaceConverted_ = false;
    std::optional<std::string> explicitWorkspaceName_;
    std::vector<Group> groups_;
    int64_t activeGroup_ = 0;
    AxisTransMap axisTrans_;
    ParamMap biexParams_;
    ParamMap logParams_;
    ParamMap linParams_;
    int64_t nextLayoutItemId_ = 1;
    int64_t nextGid_ = 1;
    bool wsDirty_ = false;
    UndoLedger undoLedger_{kGateUndoCap, kFileUndoCap};
    std::optional<std::string> axisParamSessionKey_;
    int64_t axisParamSessionDepth_ = -1;
    int64_t idBase_ = 0;
    std::mt19937 gateHueEngine_{std::random_device{}()};
};

}  // namespace kestrilo
