/*
 * Turns registered FCS files into columns of event values in the event store. registerFile comes
 * first: it records the path, matrix and kept channels that later runs work with. Populating goes
 * through populateRun, which takes a mutex for that file and version, and then populateLocked,
 * which gets the raw columns, applies the matrix for compensated versions, stores the result and
 * checks that the registration still matches. lock_ guards the registry, the channel metadata and
 * the queue, and is released before a file is read.
 */
#include "sample_data/NativeFcsStore.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "sample_data/Compensation.h"
#include "sample_data/FCSError.h"
#include "sample_data/FCSParser.h"
#include "sample_data/SampleDataPerf.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>
#include <utility>

namespace kestrilo {

double gPerfPopulateTotal = 0;
int64_t gPerfPopulateCalls = 0;
// Raised just before a load begins, so a read that fails counts too, while a run served from held
// raw columns does not.
int64_t gPerfRegistryReads = 0;

std::mutex& populatePerfLock() {
    static std::mutex* const lock = new std::mutex();
    return *lock;
}

namespace {

void printLine(const std::string& line) { Log::write(line); }

bool isDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

// "FCS" and a version "d.d" ("FCS2.0", "FCS3.1", ...).
bool hasFcsMagic(ByteView head) {
    // Exactly one digit may stand on each side of the point: "FCS3.1" passes, while "FCS10.0"
    // fails because its fifth byte is not a point. Fewer than six bytes give false.
    const auto magic = head.slice(0, 6);
    if (!magic) return false;
    const auto& b = magic->bytes;
    return b[0] == 'F' && b[1] == 'C' && b[2] == 'S' && isDigit(b[3]) && b[4] == '.' && isDigit(b[5]);
}

}  // namespace

NativeFcsStore& NativeFcsStore::shared() {
    static NativeFcsStore* const instance = new NativeFcsStore(MetalEventStore::shared());   // never destroyed
    return *instance;
}

NativeFcsStore::NativeFcsStore(MetalEventStore& events) : events_(events) {}

std::string NativeFcsStore::versionKey(const std::string& fileId, int64_t ver) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, ver);
    std::string key = fileId;
    key += '|';
    key.append(buffer, result.ptr);
    return key;
}

// The HEADER's verdict on an FCS file before anything else of it is read: the first bytes
// (returned), the file's size, and FCSError (tooShort, badHeader) or FileError (EFBIG) when unusable.
std::vector<uint8_t> NativeFcsStore::checkedHeader(FileHandle& handle, uint64_t& size) {
    size = handle.seekToEnd();
    handle.seek(0);
    std::vector<uint8_t> bytes = handle.read(static_cast<uint64_t>(FCSParser::kHeaderBytes));
    const ByteView head{{bytes.data(), bytes.size()}};
    if (bytes.size() < static_cast<size_t>(FCSParser::kHeaderBytes)) throw FCSError::tooShort();
    if (!hasFcsMagic(head)) throw FCSError::badHeader();
    // The range's second value must be an offset inside the file: with a size of 1000, 999 passes
    // and 1000 does not. The size limit is tested last, so a malformed header is reported ahead of
    // an excessive size.
    const auto text = FCSParser::textRange(head);
    if (!text || text->second < 0 || static_cast<uint64_t>(text->second) >= size) throw FCSError::badHeader();
    if (size > kDefaultMaxFileBytes) throw FileError("read", handle.path(), EFBIG);
    return bytes;
}

std::vector<uint8_t> NativeFcsStore::readFcsFile(const std::filesystem::path& path) {
    FileHandle handle = FileHandle::openForReading(path);
    uint64_t size = 0;
    // Leaves the handle just past the header, which is where the next read carries on.
    std::vector<uint8_t> bytes = checkedHeader(handle, size);
    // The rest, bounded by the size seen at the start: a file that grows meanwhile is cut there.
    std::vector<uint8_t> rest = handle.read(size - bytes.size());
    handle.close();
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

bool NativeFcsStore::beginsAsFcs(const std::filesystem::path& path) {
    // Only six bytes are looked at, so true does not mean that checkedHeader will accept the file.
    // A file that cannot be read gives false, not an exception.
    try {
        const std::vector<uint8_t> head = readFilePrefix(path, 6);
        return hasFcsMagic(ByteView{{head.data(), head.size()}});
    } catch (const std::exception&) {
        return false;
    }
}

ParsedFCS NativeFcsStore::loadFcsFile(const std::filesystem::path& path, const NameSet& forceKeep) {
    {
        // The header is judged first on a handle of its own, so an unusable file throws before the
        // parser starts.
        FileHandle handle = FileHandle::openForReading(path);
        uint64_t size = 0;
        (void)checkedHeader(handle, size);
        handle.close();
    }
    return FCSParser::parseFile(path, forceKeep);
}

// For a known file, old and new settings are compared under lock_, and the event store is cleared
// only where its columns would no longer fit. An absent forceKeep leaves the kept set as it was;
// an absent ver leaves the per-version matrices alone.
void NativeFcsStore::registerFile(const std::string& fileId, const std::string& path, std::optional<Spillover> spill,
                                  std::optional<NameSet> forceKeep, std::optional<int64_t> ver) {
    bool keptChanged = false;
    bool matrixChanged = false;
    {
        std::lock_guard guard(lock_);
        // Asked before the next line, whose operator[] creates the entry.
        const bool known = registry_.contains(fileId);
        Entry& entry = registry_[fileId];
        entry.path = path;
        if (ver && isCompensated(*ver)) {
            // Columns the version holds were made with the matrix it was read with until now; a version
            // number that comes back after an undo may stand for another matrix.
            matrixChanged = known && matrixOf(entry, *ver) != spill;
            // Runs from the oldest registration to the newest: a version registered again moves to
            // the end, and the front one goes once the list exceeds kKeptVersionMatrices. matrixOf
            // then answers for the dropped version with the latest matrix.
            auto& kept = entry.versionSpills;
            const auto same = std::find_if(kept.begin(), kept.end(), [&](const auto& v) { return v.first == *ver; });
            if (same != kept.end()) kept.erase(same);
            kept.emplace_back(*ver, spill);
            if (kept.size() > kKeptVersionMatrices) kept.erase(kept.begin());
        }
        entry.spill = std::move(spill);
        // A new kept set can change which channel an index means, so the cached list and count go.
        // Raw columns are keyed by the generation, so raising it also puts those of the old set
        // out of reach.
        if (forceKeep && *forceKeep != entry.forceKeep) {
            entry.forceKeep = std::move(*forceKeep);
            entry.keepGeneration += 1;
            keptChanged = known;
            channelsMeta_.erase(fileId);
            totalEventsMeta_.erase(fileId);
        }
    }
    // After the registry changed: a run of the old set or matrix either sees the change and drops what
    // it stored, or stored before this removal.
    if (keptChanged) {
        events_.removeFile(fileId);
        events_.removeFile(rawHoldId(fileId));
        return;
    }
    // Only the version's own columns are wrong: a new version holds nothing yet, and the raw columns
    // and the columns of other versions never depended on this matrix.
    if (matrixChanged && events_.holdsVersion(fileId, *ver)) events_.removeFile(fileId);
}

// The event store keeps one version per file id, so raw columns need an id of their own to live
// beside the compensated ones. The kept-set generation serves as their version.
std::string NativeFcsStore::rawHoldId(const std::string& fileId) { return fileId + "|raw"; }

// Gives a full set or nothing: with 10 channels listed and column 7 gone, the result is empty and
// the caller reads the file. Each look-up also marks the raw id as recently used.
std::vector<EventColumn> NativeFcsStore::heldRaw(const std::string& fileId, uint64_t keepGeneration) const {
    size_t count = 0;
    {
        std::lock_guard guard(lock_);
        const auto found = channelsMeta_.find(fileId);
        if (found == channelsMeta_.end()) return {};
        count = found->second.size();
    }
    const std::string id = rawHoldId(fileId);
    const auto gen = static_cast<int64_t>(keepGeneration);
    std::vector<EventColumn> columns;
    columns.reserve(count);
    for (size_t c = 0; c < count; ++c) {
        EventColumn column = events_.channel(id, gen, static_cast<int64_t>(c));
        if (!column) return {};   // evicted, or never held
        columns.push_back(std::move(column));
    }
    return columns;
}

void NativeFcsStore::holdRaw(const std::string& fileId, uint64_t keepGeneration, const std::vector<EventColumn>& columns) {
    const std::string id = rawHoldId(fileId);
    for (size_t c = 0; c < columns.size(); ++c)
        events_.store(id, static_cast<int64_t>(keepGeneration), static_cast<int64_t>(c), columns[c]);
}

// Returns a reference into the entry, so lock_ must be held while it is used; callers copy or
// compare it at once.
const std::optional<Spillover>& NativeFcsStore::matrixOf(const Entry& entry, int64_t ver) {
    for (const auto& [registered, spill] : entry.versionSpills)
        if (registered == ver) return spill;
    return entry.spill;
}

std::optional<Spillover> NativeFcsStore::spill(const std::string& fileId, int64_t ver) const {
    std::lock_guard guard(lock_);
    const auto found = registry_.find(fileId);
    if (found == registry_.end()) return std::nullopt;
    return matrixOf(found->second, ver);
}

// Expects the caller to hold lock_. An unregistered file gives false.
bool NativeFcsStore::sameKeptSet(const std::string& fileId, uint64_t generation) const {
    const auto found = registry_.find(fileId);
    return found != registry_.end() && found->second.keepGeneration == generation;
}

// Lets channels() answer without opening the file. An absent tot leaves an earlier count in place.
void NativeFcsStore::registerChannels(const std::string& fileId, std::vector<FCSChannel> channels,
                                      std::optional<int64_t> tot) {
    std::lock_guard guard(lock_);
    channelsMeta_[fileId] = std::move(channels);
    if (tot) totalEventsMeta_[fileId] = *tot;
}

std::optional<Spillover> NativeFcsStore::spill(const std::string& fileId) const {
    std::lock_guard guard(lock_);
    const auto found = registry_.find(fileId);
    if (found == registry_.end()) return std::nullopt;
    return found->second.spill;
}

std::optional<std::vector<FCSChannel>> NativeFcsStore::cachedChannels(const std::string& fileId) const {
    std::lock_guard guard(lock_);
    const auto found = channelsMeta_.find(fileId);
    if (found == channelsMeta_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::vector<FCSChannel>> NativeFcsStore::channels(const std::string& fileId) {
    std::optional<Entry> entry;
    {
        std::lock_guard guard(lock_);
        if (const auto cached = channelsMeta_.find(fileId); cached != channelsMeta_.end()) return cached->second;
        const auto found = registry_.find(fileId);
        if (found == registry_.end()) return std::nullopt;
        // Copied out so that the parse below runs without lock_ and does not hold up work on other
        // files.
        entry = found->second;
    }
    ParsedFCSMeta meta;
    try {
        meta = FCSParser::parseMeta(std::filesystem::path(entry->path), entry->forceKeep);
    } catch (const std::exception&) {
        return std::nullopt;   // metadata failures show as an absent result only
    }
    std::lock_guard guard(lock_);
    channelsMeta_[fileId] = meta.channels;
    totalEventsMeta_[fileId] = meta.tot;
    return meta.channels;
}

std::optional<int64_t> NativeFcsStore::totalEvents(const std::string& fileId) {
    {
        std::lock_guard guard(lock_);
        if (const auto cached = totalEventsMeta_.find(fileId); cached != totalEventsMeta_.end()) return cached->second;
    }
    // When it parses, channels() fills in the count as well as the list. It takes lock_ itself, so
    // the guard above must have ended first.
    if (!channels(fileId)) return std::nullopt;
    std::lock_guard guard(lock_);
    const auto found = totalEventsMeta_.find(fileId);
    if (found == totalEventsMeta_.end()) return std::nullopt;
    return found->second;
}

// lock_ covers only the map look-up, and the caller waits on the returned mutex without it. The
// order is version mutex first, lock_ second; the other way round could deadlock with
// populateLocked.
std::mutex& NativeFcsStore::versionLock(const std::string& fileId, int64_t ver) {
    const std::string key = versionKey(fileId, ver);
    std::lock_guard guard(lock_);
    auto& slot = keyLocks_[key];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;   // the map owns it for the life of the registry; a rehash moves only the pointer
}

void NativeFcsStore::seedParsed(const std::string& fileId, int64_t ver, std::vector<std::vector<float>> rawData,
                                const std::vector<std::string>& channelDetectorNames,
                                const std::optional<Spillover>& spill) {
    // The same mutex as in populateRun, so a populate of this version waits until the seed has
    // stored its columns.
    std::lock_guard versionGuard(versionLock(fileId, ver));
    if (events_.hasChannel(fileId, ver, 0)) return;
    std::vector<std::vector<float>> columns =
        isCompensated(ver) ? Compensation::apply(std::move(rawData), channelDetectorNames, spill).compensated
                           : std::move(rawData);
    for (size_t c = 0; c < columns.size(); ++c)
        events_.store(fileId, ver, static_cast<int64_t>(c), std::move(columns[c]));
}

void NativeFcsStore::populate(const std::string& fileId, int64_t ver) { populateRun(fileId, ver, std::nullopt); }

// Keeps at most one job per file, marked in populateJobs_. If version 4 is being read when 5 and
// then 6 arrive, 6 overwrites 5 in queuedVersions_ and 5 is skipped. With start false, a version
// is noted only for a job that already exists.
void NativeFcsStore::queuePopulate(const std::string& fileId, int64_t ver, bool start) {
    {
        std::lock_guard guard(lock_);
        if (populateJobs_.contains(fileId)) {
            queuedVersions_[fileId] = ver;   // the file's job takes the newest version
            return;
        }
        if (!start) return;
        queuedVersions_[fileId] = ver;
        populateJobs_.insert(fileId);
    }
    // The job captures this, so the store has to outlive it.
    DispatchQueue::global(QualityOfService::utility).async([this, fileId] { runQueuedPopulate(fileId); });
}

void NativeFcsStore::runQueuedPopulate(const std::string& fileId) {
    std::optional<int64_t> ver;
    {
        std::lock_guard guard(lock_);
        // Taken out before the read starts, so a version found in the map afterwards arrived
        // during it.
        if (const auto found = queuedVersions_.find(fileId); found != queuedVersions_.end()) {
            ver = found->second;
            queuedVersions_.erase(found);
        }
    }
    if (ver) {
        // Caught here so that the code below still runs; otherwise the file would stay in
        // populateJobs_ and no new job could start for it.
        try {
            populate(fileId, *ver);
        } catch (const std::exception& error) {
            printLine("NativeFcsStore.populate: preparing " + fileId + " failed: " + error.what());
        }
    }
    {
        std::lock_guard guard(lock_);
        // The test and the erase share one hold of lock_. With a gap between them, a version
        // queued there would rely on a job that is just ending.
        if (!queuedVersions_.contains(fileId)) {
            populateJobs_.erase(fileId);
            return;
        }
    }
    // A newer version came while this one was read.
    DispatchQueue::global(QualityOfService::utility).async([this, fileId] { runQueuedPopulate(fileId); });
}

void NativeFcsStore::prepareChannels(const std::string& fileId, int64_t ver, const std::set<int64_t>& channels) {
    if (channels.empty()) return;
    populateRun(fileId, ver, channels);
}

EventColumn NativeFcsStore::channelOrNative(const std::string& fileId, int64_t ver, int64_t chan) {
    if (EventColumn column = events_.channel(fileId, ver, chan)) return column;
    {
        std::lock_guard guard(lock_);
        // An unknown file stops here, before a mutex is made for it and a run is counted.
        if (!registry_.contains(fileId)) return nullptr;
    }
    populateRun(fileId, ver, std::set<int64_t>{chan});
    // Null when the read failed or the file has no such channel, since populateRun reports neither
    // to its caller.
    return events_.channel(fileId, ver, chan);
}

std::vector<EventColumn> NativeFcsStore::rawColumns(const std::string& fileId, int64_t ver) {
    std::vector<EventColumn> columns;
    // An uncompensated version's own columns are the raw ones, so they are prepared and read back
    // from the event store. The set is ordered, so the result follows channel order.
    if (!isCompensated(ver)) {
        const std::optional<std::vector<FCSChannel>> chans = channels(fileId);
        if (!chans || chans->empty()) return columns;
        std::set<int64_t> all;
        for (size_t c = 0; c < chans->size(); ++c) all.insert(static_cast<int64_t>(c));
        prepareChannels(fileId, ver, all);
        for (const int64_t c : all) {
            EventColumn column = events_.channel(fileId, ver, c);
            // Skipping a gap would shift the later columns to wrong indexes, so one missing column
            // empties the result.
            if (!column) return {};
            columns.push_back(std::move(column));
        }
        return columns;
    }
    std::string path;
    NameSet forceKeep;
    uint64_t keepGeneration = 0;
    {
        std::lock_guard guard(lock_);
        const auto found = registry_.find(fileId);
        if (found == registry_.end()) return columns;
        path = found->second.path;
        forceKeep = found->second.forceKeep;
        keepGeneration = found->second.keepGeneration;
    }
    columns = heldRaw(fileId, keepGeneration);
    if (!columns.empty()) return columns;
    {
        std::lock_guard guard(populatePerfLock());
        ++gPerfRegistryReads;
    }
    try {
        ParsedFCS parsed = loadFcsFile(path, forceKeep);
        columns.reserve(parsed.data.size());
        for (std::vector<float>& data : parsed.data)
            columns.push_back(std::make_shared<const std::vector<float>>(std::move(data)));
        std::lock_guard guard(lock_);
        if (!sameKeptSet(fileId, keepGeneration)) return columns;   // read for a set that is gone: not held
        channelsMeta_[fileId] = parsed.channels;
        if (columns.empty()) totalEventsMeta_.erase(fileId);
        else totalEventsMeta_[fileId] = static_cast<int64_t>(columns.front()->size());
    } catch (const std::exception& error) {
        printLine("NativeFcsStore.rawColumns: failed to read " + path + ": " + error.what());
        return {};
    }
    // lock_ is free again here. A registration with a new kept set that slips in before this
    // raises the generation, and heldRaw then asks for other keys, so these columns are not handed
    // out for the new set.
    holdRaw(fileId, keepGeneration, columns);
    return columns;
}

void NativeFcsStore::resetPopulatePerf() {
    std::lock_guard guard(populatePerfLock());
    gPerfPopulateTotal = 0;
    gPerfPopulateCalls = 0;
    gPerfRegistryReads = 0;
}

void NativeFcsStore::populateRun(const std::string& fileId, int64_t ver,
                                 const std::optional<std::set<int64_t>>& channels) {
    // Taken before the version mutex, so the total includes time spent waiting for another run.
    const uint64_t start = monotonicNanos();
    // Every run counts, early exits and failures included, after the version lock is released.
    struct CountRun {
        uint64_t start;
        ~CountRun() {
            const double seconds = static_cast<double>(monotonicNanos() - start) / 1e9;
            std::lock_guard guard(populatePerfLock());
            gPerfPopulateTotal += seconds;
            gPerfPopulateCalls += 1;
        }
    } countRun{start};
    // Held through the read: a second caller wanting the same columns waits, then finds them
    // stored and does not read again.
    std::lock_guard versionGuard(versionLock(fileId, ver));
    populateLocked(fileId, ver, channels);
}

bool NativeFcsStore::alreadyPresent(const std::string& fileId, int64_t ver,
                                    const std::optional<std::set<int64_t>>& channels) const {
    if (!channels) return events_.hasChannel(fileId, ver, 0);
    // One missing channel makes the run do its whole set: asked for 0 and 3 with only 3 absent, it
    // stores both again.
    for (const int64_t chan : *channels)
        if (!events_.hasChannel(fileId, ver, chan)) return false;
    return true;
}

// Expects the caller to hold the version mutex. It works from a copy of the registration taken at
// the start and compares that with the registry after a file read and again after the stores,
// because lock_ is free in between.
void NativeFcsStore::populateLocked(const std::string& fileId, int64_t ver,
                                    const std::optional<std::set<int64_t>>& channels) {
    if (alreadyPresent(fileId, ver, channels)) return;
    std::string path;
    NameSet forceKeep;
    uint64_t keepGeneration = 0;
    std::optional<Spillover> spill;
    {
        std::lock_guard guard(lock_);
        const auto found = registry_.find(fileId);
        if (found == registry_.end()) return;
        path = found->second.path;
        forceKeep = found->second.forceKeep;
        keepGeneration = found->second.keepGeneration;
        spill = matrixOf(found->second, ver);
    }
    // A compensated version is made from the raw columns: read once, then held for the next matrix.
    std::vector<EventColumn> raw = heldRaw(fileId, keepGeneration);
    std::vector<std::string> names;
    if (!raw.empty()) {
        std::lock_guard guard(lock_);
        const auto found = channelsMeta_.find(fileId);
        // Names and columns are matched by index, and the list may have been replaced since
        // heldRaw counted it. If the lengths differ, the held columns are let go and the file is
        // read again.
        if (found == channelsMeta_.end() || found->second.size() != raw.size()) raw.clear();
        else for (const FCSChannel& channel : found->second) names.push_back(channel.n);
    }
    if (raw.empty()) {
        {
            std::lock_guard guard(populatePerfLock());
            ++gPerfRegistryReads;
        }
        ParsedFCS parsed;
        try {
            parsed = loadFcsFile(path, forceKeep);
        } catch (const FileError& error) {
            printLine("NativeFcsStore.populate: failed to read " + path + ": " + error.what());
            return;
        } catch (const std::exception& error) {
            // FCSError: the reader's verdict on the file, from its HEADER before anything else is read.
            printLine("NativeFcsStore.populate: failed to parse " + path + ": " + error.what());
            return;
        }
        {
            // One hold of lock_ covers the test and the writes, so a list read for an old kept set
            // cannot replace the current one.
            std::lock_guard guard(lock_);
            if (!sameKeptSet(fileId, keepGeneration)) return;   // registered again with other channels
            channelsMeta_[fileId] = parsed.channels;
            if (parsed.data.empty()) totalEventsMeta_.erase(fileId);
            else totalEventsMeta_[fileId] = static_cast<int64_t>(parsed.data.front().size());
        }
        names.clear();
        for (const FCSChannel& channel : parsed.channels) names.push_back(channel.n);
        raw.reserve(parsed.data.size());
        for (std::vector<float>& data : parsed.data)
            raw.push_back(std::make_shared<const std::vector<float>>(std::move(data)));
        // For an uncompensated version the columns stored below are already the raw ones, and
        // holding them here too would count the same bytes twice in the event store's total.
        if (isCompensated(ver)) holdRaw(fileId, keepGeneration, raw);
    }
    // Columns the matrix leaves alone share the raw storage.
    std::vector<EventColumn> columns = raw;
    if (isCompensated(ver)) {
        std::vector<std::vector<float>> data;
        data.reserve(raw.size());
        // The values are copied because apply is given vectors to own, while the raw columns stay
        // shared and constant.
        for (const EventColumn& column : raw) data.push_back(*column);
        Compensation::Result result = Compensation::apply(std::move(data), names, spill, channels);
        // Only columns named in compSet get new storage: with 10 columns and a compSet of 4 and 5,
        // two are new and eight still point to the raw values.
        for (const int64_t c : result.compSet)
            if (c >= 0 && static_cast<size_t>(c) < columns.size())
                columns[static_cast<size_t>(c)] =
                    std::make_shared<const std::vector<float>>(std::move(result.compensated[static_cast<size_t>(c)]));
    }
    const int64_t count = static_cast<int64_t>(columns.size());
    // An index the file does not have is passed over: with 10 columns, a request for channel 12
    // stores nothing.
    auto storeColumn = [&](int64_t c) {
        if (c >= 0 && c < count) events_.store(fileId, ver, c, columns[static_cast<size_t>(c)]);
    };
    if (channels) {
        for (const int64_t c : *channels) storeColumn(c);
    } else {
        for (int64_t c = 0; c < count; ++c) storeColumn(c);
    }
    // registerFile changes the registry and then removes columns; this run stores columns and then
    // checks the registry, so one of the two clears outdated ones. If the run began at generation
    // 1 and the registry now says 2, both ids are cleared. If only the matrix differs, the raw
    // columns stay, and an uncompensated version ignores the matrix.
    bool keptStale = false;
    bool stale = false;
    {
        std::lock_guard guard(lock_);
        const auto found = registry_.find(fileId);
        keptStale = !sameKeptSet(fileId, keepGeneration);
        stale = keptStale || (found != registry_.end() && isCompensated(ver) && matrixOf(found->second, ver) != spill);
    }
    if (stale) events_.removeFile(fileId);
    if (keptStale) events_.removeFile(rawHoldId(fileId));
}

}  // namespace kestrilo
