/*
 * Makes sessions, hands out their ids and default names, and passes plot placement and shape
 * commands on to the layout document. create() builds the object, connects the document's dirty
 * callback and runs the install hook last; the layout factory must be set before that. Samples are
 * changed by replacing their shared record, so undo snapshots taken earlier keep the old one. The
 * name and instance counters are shared by the sessions of the process and have no lock.
 */
#include "session/SorvaneApp.h"

#include "foundation/Unicode.h"

#include <charconv>
#include <stdexcept>

namespace kestrilo {

namespace {

// Class-level counters of the process; the session lives on the main thread only.
int64_t gInstanceCounter = 0;
int64_t gWorkspaceNameCounter = 1;
// The first session gets base 1000000 and so starts at "np1000001", the second at "np2000001".
// Gate ids stand outside this: nextGid_ starts at 1 in each session.
constexpr int64_t kIdRange = 1'000'000;
constexpr const char* kFallbackBaseName = "flow_layout";

// An int64_t needs at most 20 characters with its sign, so the buffer cannot run out; to_chars
// writes no terminator, hence the end pointer.
std::string decimal(int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

}  // namespace

// Assigning through the reference affects only names taken later; a session that already has its
// name keeps it.
std::string& SorvaneApp::defaultNamePrefix() {
    static std::string prefix = "Workspace";
    return prefix;
}

std::function<void(const std::shared_ptr<SorvaneApp>&)>& SorvaneApp::installHooks() {
    static std::function<void(const std::shared_ptr<SorvaneApp>&)> hook;
    return hook;
}

SessionLayoutDocFactory& SorvaneApp::layoutDocFactory() {
    static SessionLayoutDocFactory factory;
    return factory;
}

// The built-in group goes in first because activeGroup_ starts at 0 and must point at it. The
// instance counter rises before the factory runs, so a construction that throws still uses up its
// id range.
SorvaneApp::SorvaneApp() {
    groups_.push_back(Group{std::string(kAllSamplesGroupName), true, {}, std::nullopt, {}});
    ++gInstanceCounter;
    idBase_ = gInstanceCounter * kIdRange;
    nextFid_ = idBase_ + 1;
    nextLayoutItemId_ = idBase_ + 1;
    if (const SessionLayoutDocFactory& factory = layoutDocFactory())
        layoutDoc_ = factory(std::vector<Layout>(1), 0, idBase_);
    // A program that makes sessions links the layout document and installs it before the first one.
    if (!layoutDoc_) throw std::logic_error("no layout document is installed for sessions");
}

SorvaneApp::~SorvaneApp() = default;

std::shared_ptr<SorvaneApp> SorvaneApp::create() {
    std::shared_ptr<SorvaneApp> app(new SorvaneApp());
    // The document may outlive the session (a view can hold it); then its dirty mark goes nowhere.
    std::weak_ptr<SorvaneApp> weak = app;
    // A shared pointer captured here would form a cycle, since the session owns the document and
    // the document holds this callback.
    app->layoutDoc_->setOnDirty([weak] {
        if (std::shared_ptr<SorvaneApp> session = weak.lock()) session->wsDirty_ = true;
    });
    // Runs after the callback is connected, so layout changes the hook makes already mark the
    // session dirty.
    if (const auto& hook = installHooks()) hook(app);
    return app;
}

// --- Names ----------------------------------------------------------------------------------------------

std::string SorvaneApp::workspaceName() {
    if (explicitWorkspaceName_) return *explicitWorkspaceName_;
    // The number is taken on first ask, so a session keeps the name it was first shown with.
    explicitWorkspaceName_ = defaultNamePrefix() + " " + decimal(gWorkspaceNameCounter++);
    return *explicitWorkspaceName_;
}

void SorvaneApp::setWorkspaceName(std::string_view name) {
    const std::string_view trimmed = Unicode::trimWhitespacesAndNewlines(name);
    if (trimmed.empty()) return;
    explicitWorkspaceName_ = std::string(trimmed);
}

// Only the last extension goes: "run.v2.json" gives "run.v2".
std::string SorvaneApp::exportBaseName() const {
    if (!lastWorkspaceURL_) return kFallbackBaseName;
    std::string stem = lastWorkspaceURL_->stem().string();
    return stem.empty() ? kFallbackBaseName : stem;
}

// The first loaded sample in order_ decides alone: "/data/run7/a.fcs" gives "run7", while a bare
// "a.fcs" has no folder and gives the fallback without trying later samples.
std::string SorvaneApp::defaultWorkspaceSaveBaseName() const {
    if (lastWorkspaceURL_) return exportBaseName();
    for (const std::string& id : order_) {
        const auto it = files_.find(id);
        if (it == files_.end()) continue;
        std::string folder = std::filesystem::path(it->second->path).parent_path().filename().string();
        return folder.empty() ? kFallbackBaseName : folder;
    }
    return kFallbackBaseName;
}

// --- Gate scopes ------------------------------------------------------------------------------------------

bool SorvaneApp::isGateVisible(const GateObj& gate, const GateCtx& ctx) { return ctx.admits(gate.groupId); }

bool SorvaneApp::gateVisibleInCtx(const GateObj& gate, const GateCtx& ctx, const std::string& /*fileId*/) const {
    return isGateVisible(gate, ctx);
}

// --- Undo checkpoints and plots ---------------------------------------------------------------------------

SorvaneApp::FileOpSnapshot SorvaneApp::fileOpSnapshot() const {
    return FileOpSnapshot{files_, order_, groups_, activeGroup_, axisTrans_, biexParams_, logParams_};
}

// Take the undo snapshot before calling this: one taken afterwards shares the fresh record and
// would change along with the edit. Another call for the same id copies again, which leaves the
// earlier pointer on a record the session no longer uses.
SorvaneApp::LoadedFile* SorvaneApp::editFile(const std::string& fileId) {
    const auto it = files_.find(fileId);
    if (it == files_.end()) return nullptr;
    auto fresh = std::make_shared<LoadedFile>(*it->second);
    LoadedFile* editable = fresh.get();
    it->second = std::move(fresh);
    return editable;
}

// Call it before the change, as it stores the state as it stands now.
void SorvaneApp::pushFileUndo() {
    wsDirty_ = true;
    undoLedger_.pushFile(fileOpSnapshot());
}

std::string SorvaneApp::takeGateId() { return "g" + decimal(nextGid_++); }

std::string SorvaneApp::addPlotToLayout(const std::string& fileId, int64_t xChan, int64_t yChan,
                                        const std::optional<std::string>& popId, double x, double y, double w,
                                        double h, const std::string& graphType, double layoutDpi, double resolution) {
    PlotItem item;
    // The "np" prefix keeps these ids apart from the "L" ids the document gives out, though both
    // counters start from the same base.
    item.id = "np" + decimal(nextLayoutItemId_++);
    item.fileId = fileId;
    item.popId = popId;
    item.xChan = xChan;
    item.yChan = yChan;
    item.graphType = graphType;
    item.layoutDpi = layoutDpi;
    item.x = x;
    item.y = y;
    item.w = w;
    item.h = h;
    item.resolution = resolution;
    item.z = 1;
    item.opaqueBg = true;
    // The checkpoint must precede the item, so that one undo takes the plot off the page again.
    layoutDoc_->pushUndo();  // marks the session dirty through the document's callback
    std::string id = layoutDoc_->addPlotItemNoUndo(std::move(item));
    call(onLayoutChanged);
    return id;
}

// The document records the checkpoint itself, so none is pushed here; a result other than
// committed left the page alone and needs no redraw.
VectorBoolean::VectorBooleanResult SorvaneApp::vectorBooleanSelected(std::string_view mode) {
    const VectorBoolean::VectorBooleanResult result = layoutDoc_->vectorBooleanSelected(mode);
    if (result.kind == VectorBoolean::VectorBooleanResult::Kind::committed) call(onLayoutChanged);
    return result;
}

PdfShapeRepair::PdfRepairOutcome SorvaneApp::repairSelectedPdfShapes() {
    const PdfShapeRepair::PdfRepairOutcome outcome = layoutDoc_->repairSelectedPdfShapes();
    if (outcome.kind == PdfShapeRepair::PdfRepairOutcome::Kind::repaired) call(onLayoutChanged);
    return outcome;
}

AxisResolution SorvaneApp::resolveAxesForPop(const std::string& fileId, const std::optional<std::string>& popId) const {
    FileWs fileWs;
    std::vector<FCSChannel> channels;
    if (const auto it = files_.find(fileId); it != files_.end()) {
        fileWs.gates = it->second->gates;
        fileWs.gateOrder = it->second->gateOrder;
        channels = it->second->channels;
    }
    // An unknown sample reaches the resolver with no gates and no channels.
    return AxisResolver::resolveAxesForPop(fileId, popId, fileWs, channels, plotLiveAxes);
}

}  // namespace kestrilo
