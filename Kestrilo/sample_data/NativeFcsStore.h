#pragma once
// The process-wide registry of the FCS files sessions have opened: where each lies, its spillover
// and force-kept channels, its cached channel list and event count. The first request for a column
// of a file version reads and parses the whole file, compensates it when the version is odd and
// fills the event store. Any thread may call it.
//
// Locks, in this order: a file-version lock (held for a whole population or seeding run), then at
// most one of the registry's lock and the event store's lock, each briefly. No lock is held while a
// file is read or parsed except the file-version lock; the registry's lock never with another.
#include "sample_data/EventSource.h"
#include "sample_data/FCSChannel.h"
#include "sample_data/MetalEventStore.h"
#include "sample_data/Spillover.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrilo {

class FileHandle;
struct ParsedFCS;

class NativeFcsStore final : public EventSource {
public:
    using NameSet = std::unordered_set<std::string>;

    struct Entry {
        std::string path;
        std::optional<Spillover> spill;   // the latest registered; versions registered without one use it
        NameSet forceKeep;
        uint64_t keepGeneration = 0;   // counts changes of forceKeep, so a run of an older set stores nothing
        // The matrix each compensated version was registered with, least recently registered first. An
        // undo brings back an older version, which must be read with its own matrix, not the latest.
        std::vector<std::pair<int64_t, std::optional<Spillover>>> versionSpills;
    };
    static constexpr size_t kKeptVersionMatrices = 16;   // per file; a restored record registers again

    // The one instance of the process, over MetalEventStore::shared(). Other instances are for tests.
    static NativeFcsStore& shared();
    explicit NativeFcsStore(MetalEventStore& events);
    NativeFcsStore(const NativeFcsStore&) = delete;
    NativeFcsStore& operator=(const NativeFcsStore&) = delete;

    // "<file>|<version>".
    static std::string versionKey(const std::string& fileId, int64_t ver);
    // Odd versions hold compensated columns; negative ones count as raw.
    static bool isCompensated(int64_t ver) { return ver % 2 == 1; }

    // Registers a file: replaces path and spillover; an absent forceKeep keeps the earlier
    // registration's set. Cached metadata and stored columns stay, unless forceKeep names another set:
    // the kept channels, and so the column positions, change with it, so the cached channel list, event
    // count and every stored column of the file (its held raw columns too) are dropped.
    // With ver (an odd one), that version is read with this spillover from now on, whatever is
    // registered later; when columns of it are stored and were made with another matrix, they are
    // dropped. The raw columns stay: a new matrix is applied to them without reading the file again.
    void registerFile(const std::string& fileId, const std::string& path, std::optional<Spillover> spill,
                      std::optional<NameSet> forceKeep = std::nullopt, std::optional<int64_t> ver = std::nullopt);
    void registerChannels(const std::string& fileId, std::vector<FCSChannel> channels, std::optional<int64_t> tot);

    std::optional<Spillover> spill(const std::string& fileId) const;
    // The matrix the version is compensated with: its own registration, else the latest spillover.
    std::optional<Spillover> spill(const std::string& fileId, int64_t ver) const;
    std::optional<std::vector<FCSChannel>> cachedChannels(const std::string& fileId) const;
    // The cached list, else read from the file's HEADER and TEXT (and cached with the event count).
    std::optional<std::vector<FCSChannel>> channels(const std::string& fileId);
    std::optional<int64_t> totalEvents(const std::string& fileId);

    // Event data a caller has already parsed, compensated when the version is odd; nothing happens
    // when column 0 of that version is already stored.
    void seedParsed(const std::string& fileId, int64_t ver, std::vector<std::vector<float>> rawData,
                    const std::vector<std::string>& channelDetectorNames, const std::optional<Spillover>& spill);

    void populate(const std::string& fileId, int64_t ver);
    // Populates the version on a background queue of utility class, one job per file at a time: a
    // version queued while an older one of the file still waits takes its place, so a run of edits reads
    // the file once. Without a job of the file, one starts only when `start` (callers leave a file that
    // nobody reads to its first request). The instance must outlive its jobs (shared() always does).
    void queuePopulate(const std::string& fileId, int64_t ver, bool start = true);
    void prepareChannels(const std::string& fileId, int64_t ver, const std::set<int64_t>& channels) override;
    // The column, loading the file version on a miss; null when unregistered, unreadable or absent.
    EventColumn channelOrNative(const std::string& fileId, int64_t ver, int64_t chan);
    EventColumn channel(const std::string& fileId, int64_t ver, int64_t chan) override {
        return channelOrNative(fileId, ver, chan);
    }

    // The uncompensated columns of the file, in kept-channel order. For a raw version these are the
    // stored columns (read on a miss, as any reader would); for a compensated one the held raw columns,
    // read into the hold on a miss, so the columns the plots use stay. Empty when unregistered or unreadable.
    std::vector<EventColumn> rawColumns(const std::string& fileId, int64_t ver);

    // Where the raw columns a compensated version is made from are held in the event store: an id of
    // its own (so storing a version of the file keeps them), its version the kept-channel generation
    // they were read with. They count against the store's budget and leave it as any file's do.
    static std::string rawHoldId(const std::string& fileId);

    static void resetPopulatePerf();  // the diagnostic counters of SampleDataPerf.h

    // The whole of an FCS file, read only after its HEADER proved usable: a regular file, opened
    // without blocking, starting with "FCS" and a version "d.d", its TEXT inside the file. Throws
    // FCSError (tooShort, badHeader) for an unusable HEADER and FileError for the file system.
    static std::vector<uint8_t> readFcsFile(const std::filesystem::path& path);
    // The same checks, then FCSParser::parseFile: the file is never held in memory whole.
    static ParsedFCS loadFcsFile(const std::filesystem::path& path, const NameSet& forceKeep);
    // Whether a regular file begins as an FCS file does ("FCS" and a version "d.d"), whatever its
    // name; reads its first six bytes only. False for what cannot be read.
    static bool beginsAsFcs(const std::filesystem::path& path);

private:
    static std::vector<uint8_t> checkedHeader(FileHandle& handle, uint64_t& size);
    std::mutex& versionLock(const std::string& fileId, int64_t ver);
    void populateRun(const std::string& fileId, int64_t ver, const std::optional<std::set<int64_t>>& channels);
    void populateLocked(const std::string& fileId, int64_t ver, const std::optional<std::set<int64_t>>& channels);
    bool sameKeptSet(const std::string& fileId, uint64_t generation) const;   // under lock_
    static const std::optional<Spillover>& matrixOf(const Entry& entry, int64_t ver);
    void runQueuedPopulate(const std::string& fileId);
    std::vector<EventColumn> heldRaw(const std::string& fileId, uint64_t keepGeneration) const;
    void holdRaw(const std::string& fileId, uint64_t keepGeneration, const std::vector<EventColumn>& columns);
    bool alreadyPresent(const std::string& fileId, int64_t ver, const std::optional<std::set<int64_t>>& channels) const;

    MetalEventStore& events_;
    mutable std::mutex lock_;
    std::unordered_map<std::string, Entry> registry_;
    std::unordered_map<std::string, std::vector<FCSChannel>> channelsMeta_;
    std::unordered_map<std::string, int64_t> totalEventsMeta_;
    std::unordered_map<std::string, std::unique_ptr<std::mutex>> keyLocks_;   // never removed
    std::unordered_map<std::string, int64_t> queuedVersions_;   // under lock_: the version each job will read
    std::unordered_set<std::string> populateJobs_;              // under lock_: files with a job queued or running
};

}  // namespace kestrilo
