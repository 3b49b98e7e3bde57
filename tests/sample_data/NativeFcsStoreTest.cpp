/*
 * Tests the registry that ties a file id to a path, a spillover matrix and the channels to keep,
 * and fills a MetalEventStore with the file's columns on demand. Even versions hold the raw values
 * and odd ones the compensated values; because the event store keeps one version per file, asking
 * for another replaces the first. The tests write small FCS files, register them, ask for columns
 * or metadata, and then look at the event store, the stderr text and the process-wide counters to
 * see what was read, computed or reused.
 */
#include "sample_data/NativeFcsStore.h"

#include "FcsFixtureWriter.h"
#include "foundation/Files.h"
#include "sample_data/FCSError.h"
#include "sample_data/FCSParser.h"
#include "sample_data/SampleDataPerf.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <barrier>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace kestrilo {
namespace {

using testing::FcsFixture;
using testing::floatFcs;

// Reads the counter under its lock. The counter belongs to the process and not to one store, so
// tests compare it with an earlier value or reset it first.
int64_t populateCalls() {
    std::lock_guard guard(populatePerfLock());
    return gPerfPopulateCalls;
}

// Three parameters: FL1-H is dropped on load because FL1-A exists, so the kept list is FL1-A, FL2-A.
// Events: FL1-H = 100 + e, FL1-A = 10 × (e + 1), FL2-A = 20 × (e + 1).
FcsFixture threeChannelFile(size_t events = 4) {
    std::vector<std::vector<float>> rows;
    for (size_t e = 0; e < events; ++e) {
        const float k = static_cast<float>(e + 1);
        rows.push_back({100.0f + static_cast<float>(e), 10 * k, 20 * k});
    }
    return floatFcs({"FL1-H", "FL1-A", "FL2-A"}, rows);
}

// S = [[1, 0.5], [0, 1]]: compensation gives (a, b − 0.5 a).
Spillover halfSpill() { return Spillover{{"FL1-A", "FL2-A"}, {{1, 0.5}, {0, 1}}}; }

std::vector<std::string> names(const std::vector<FCSChannel>& channels) {
    std::vector<std::string> out;
    for (const FCSChannel& channel : channels) out.push_back(channel.n);
    return out;
}

// Gives each test its own folder, event store and registry, so files and columns don't carry over
// between tests. The perf counters are still shared.
class Registry : public ::testing::Test {
protected:
    // A budget of 1 GiB is far above what these small files need, so a column that disappears was
    // dropped by a rule under test and not by eviction.
    void SetUp() override { events_.setByteCapacity(int64_t{1} << 30); }

    std::string writeFile(const std::string& name, const FcsFixture& fixture) {
        const auto path = dir_ / name;
        fixture.write(path);
        return path.string();
    }
    // For files whose header the fixture writer can't produce, such as one cut short.
    std::string writeBytes(const std::string& name, const std::string& text) {
        const auto path = dir_ / name;
        testing::writeFileText(path, text);
        return path.string();
    }

    testing::TempDir dir_;
    // The registry is built on this event store, so it must be declared first: members are
    // constructed in this order and destroyed in reverse.
    MetalEventStore events_;
    NativeFcsStore store_{events_};
};

TEST_F(Registry, KeysAndVersionParity) {
    EXPECT_EQ(NativeFcsStore::versionKey("f3", 2), "f3|2");
    EXPECT_TRUE(NativeFcsStore::isCompensated(1));
    EXPECT_TRUE(NativeFcsStore::isCompensated(3));
    EXPECT_FALSE(NativeFcsStore::isCompensated(4));
    EXPECT_FALSE(NativeFcsStore::isCompensated(0));
    EXPECT_FALSE(NativeFcsStore::isCompensated(-1));   // negative versions count as raw
    EXPECT_EQ(&NativeFcsStore::shared(), &NativeFcsStore::shared());
}

TEST_F(Registry, EvenVersionsAreRawOddOnesCompensatedAndOneVersionIsKept) {
    store_.registerFile("f", writeFile("a.fcs", threeChannelFile()), halfSpill());
    // Column 1 is FL2-A. Indices count the kept channels, and with FL1-H dropped, FL1-A is 0 and
    // FL2-A is 1.
    const EventColumn raw = store_.channelOrNative("f", 4, 1);
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw, (std::vector<float>{20, 40, 60, 80}));
    ASSERT_TRUE(store_.cachedChannels("f"));
    EXPECT_EQ(names(*store_.cachedChannels("f")), (std::vector<std::string>{"FL1-A", "FL2-A"}));

    const EventColumn compensated = store_.channelOrNative("f", 3, 1);
    ASSERT_TRUE(compensated);
    // First event: 20 − 0.5 × 10 = 15. Column 0 receives no spill under this matrix, so it keeps
    // its raw values below.
    EXPECT_EQ(*compensated, (std::vector<float>{15, 30, 45, 60}));   // the kept-list positions, not the file's
    EXPECT_FALSE(events_.hasChannel("f", 4, 1));                      // storing 3 dropped 4
    const EventColumn first = store_.channelOrNative("f", 3, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (std::vector<float>{10, 20, 30, 40}));

    // populate() loads every kept channel of the version, so both columns of version 4 are there
    // afterwards and version 3 is gone.
    store_.populate("f", 4);
    EXPECT_FALSE(events_.hasChannel("f", 3, 0));
    EXPECT_TRUE(events_.hasChannel("f", 4, 0));
    EXPECT_TRUE(events_.hasChannel("f", 4, 1));
}

TEST_F(Registry, AStoredColumnIsHandedOutWithoutACopyOrAnotherRun) {
    store_.registerFile("f", writeFile("a.fcs", threeChannelFile()), std::nullopt);
    const EventColumn first = store_.channelOrNative("f", 2, 0);
    ASSERT_TRUE(first);
    // Taken after the first lookup, so a rise in the count could only come from the second one.
    const int64_t runs = populateCalls();
    const EventColumn again = store_.channelOrNative("f", 2, 0);
    EXPECT_EQ(again.get(), first.get());
    EXPECT_EQ(populateCalls(), runs);
}

TEST_F(Registry, PrepareChannelsStoresOnlyWhatWasAskedAndSkipsBadIndices) {
    store_.registerFile("f", writeFile("a.fcs", threeChannelFile()), halfSpill());
    const int64_t before = populateCalls();
    store_.prepareChannels("f", 1, {});
    EXPECT_EQ(populateCalls(), before);   // an empty set does nothing at all
    // Indices 7 and −2 name no kept channel and are skipped without spoiling the request. Column 1
    // still comes out compensated although that takes the values of column 0, and column 0 itself
    // is not stored.
    store_.prepareChannels("f", 1, {1, 7, -2});
    EXPECT_EQ(populateCalls(), before + 1);
    EXPECT_TRUE(events_.hasChannel("f", 1, 1));
    EXPECT_FALSE(events_.hasChannel("f", 1, 0));
    EXPECT_FALSE(events_.hasChannel("f", 1, 7));
    EXPECT_EQ(*events_.channel("f", 1, 1), (std::vector<float>{15, 30, 45, 60}));
    EXPECT_FALSE(store_.channelOrNative("f", 1, 9));
    EXPECT_FALSE(store_.channelOrNative("f", 1, -1));
}

TEST_F(Registry, UnregisteredFilesGiveNothingAndCountOneRun) {
    const int64_t before = populateCalls();
    // The run is counted even though the id is unknown and nothing can be read.
    store_.prepareChannels("nobody", 1, {5});
    EXPECT_EQ(populateCalls(), before + 1);
    EXPECT_EQ(events_.totalBytes(), 0);
    EXPECT_FALSE(store_.channelOrNative("nobody", 1, 0));
    EXPECT_FALSE(store_.channels("nobody"));
    EXPECT_FALSE(store_.totalEvents("nobody"));
    EXPECT_FALSE(store_.spill("nobody"));
    EXPECT_FALSE(store_.cachedChannels("nobody"));
}

TEST_F(Registry, ResetClearsTheCounters) {
    // An unknown id is enough to make the counter non-zero, so the reset has something to clear.
    store_.populate("nobody", 1);
    NativeFcsStore::resetPopulatePerf();
    EXPECT_EQ(populateCalls(), 0);
    // populateCalls() takes this lock itself, so it is called before the guard is set up.
    std::lock_guard guard(populatePerfLock());
    EXPECT_EQ(gPerfPopulateTotal, 0.0);
}

TEST_F(Registry, ReRegisteringReplacesPathAndSpilloverAndKeepsForceKeptNames) {
    const std::string path = writeFile("a.fcs", threeChannelFile());
    store_.registerFile("f", path, halfSpill(), NativeFcsStore::NameSet{"FL1-H"});
    EXPECT_EQ(store_.spill("f"), halfSpill());
    store_.registerFile("f", path, std::nullopt);   // absent spillover clears it; force-kept names stay
    EXPECT_FALSE(store_.spill("f"));
    const auto channels = store_.channels("f");
    ASSERT_TRUE(channels);
    // With FL1-H force-kept it takes position 0 and the others move up by one, so column 0 now
    // holds the heights, starting at 100.
    EXPECT_EQ(names(*channels), (std::vector<std::string>{"FL1-H", "FL1-A", "FL2-A"}));
    const EventColumn height = store_.channelOrNative("f", 2, 0);
    ASSERT_TRUE(height);
    EXPECT_EQ(*height, (std::vector<float>{100, 101, 102, 103}));
}

// A version registered with its matrix is read with it whatever comes later; one registered without
// is read with the latest matrix. A version number registered again with another matrix (as after an
// undo and a new edit) drops what was stored for it; the same matrix keeps it.
TEST_F(Registry, AVersionIsReadWithTheMatrixRegisteredForIt) {
    const std::string path = writeFile("a.fcs", threeChannelFile());
    const Spillover quarter{{"FL1-A", "FL2-A"}, {{1, 0.25}, {0, 1}}};
    // First event: 20 − 0.5 × 10 = 15 with the half matrix and 20 − 0.25 × 10 = 17.5 with the
    // quarter one.
    const std::vector<float> byHalf{15, 30, 45, 60}, byQuarter{17.5, 35, 52.5, 70};
    store_.registerFile("f", path, halfSpill(), std::nullopt, 3);
    store_.registerFile("f", path, quarter, std::nullopt, 5);
    // Each read replaces the version stored before it, so going back to 3 has to compute it again,
    // and must do so with its own matrix although a later one was registered. Version 7 was never
    // registered and takes the latest, the quarter matrix.
    const std::pair<int64_t, std::vector<float>> reads[] = {{5, byQuarter}, {3, byHalf}, {7, byQuarter}, {3, byHalf}};
    for (const auto& [ver, expected] : reads) {
        const EventColumn column = store_.channelOrNative("f", ver, 1);
        ASSERT_TRUE(column) << ver;
        EXPECT_EQ(*column, expected) << ver;
    }
    EXPECT_EQ(store_.spill("f", 3), halfSpill());
    // Version 9 has no matrix of its own, so it gets the latest, as does the call without a
    // version.
    EXPECT_EQ(store_.spill("f", 9), quarter);
    EXPECT_EQ(store_.spill("f"), quarter);

    // The last read above left version 3 in the store, so version 5 is loaded again to have
    // columns that can be kept or dropped.
    ASSERT_TRUE(store_.channelOrNative("f", 5, 1));
    store_.registerFile("f", path, quarter, std::nullopt, 5);
    EXPECT_TRUE(events_.hasChannel("f", 5, 1)) << "the same matrix: the columns stay";
    // The columns stored for version 5 were made with the quarter matrix. Keeping them would hand
    // out values that no longer match its matrix.
    store_.registerFile("f", path, halfSpill(), std::nullopt, 5);
    EXPECT_FALSE(events_.hasChannel("f", 5, 1));
    EXPECT_EQ(*store_.channelOrNative("f", 5, 1), byHalf);
    // Raw versions ignore the matrix and never pin one.
    store_.registerFile("f", path, quarter, std::nullopt, 4);
    EXPECT_EQ(*store_.channelOrNative("f", 4, 1), (std::vector<float>{20, 40, 60, 80}));
}

TEST_F(Registry, ReRegisteringWithOtherKeptChannelsDropsTheChannelListAndTheColumns) {
    const std::string path = writeFile("a.fcs", threeChannelFile());
    store_.registerFile("f", path, std::nullopt);
    const EventColumn area = store_.channelOrNative("f", 2, 0);
    ASSERT_TRUE(area);
    EXPECT_EQ(*area, (std::vector<float>{10, 20, 30, 40}));
    EXPECT_EQ(store_.cachedChannels("f")->size(), 2u);

    // No set given at first and an empty set now both mean that nothing is force-kept. The same
    // pointer afterwards shows that the columns were not loaded again.
    store_.registerFile("f", path, std::nullopt, NativeFcsStore::NameSet{});   // the same set: nothing moves
    EXPECT_EQ(store_.channelOrNative("f", 2, 0).get(), area.get());

    // Keeping FL1-H as well shifts every position: column 0 is now FL1-H, not FL1-A.
    store_.registerFile("f", path, std::nullopt, NativeFcsStore::NameSet{"FL1-H"});
    EXPECT_FALSE(store_.cachedChannels("f"));
    EXPECT_FALSE(events_.hasChannel("f", 2, 0));
    EXPECT_EQ(events_.totalBytes(), 0);
    const EventColumn height = store_.channelOrNative("f", 2, 0);
    ASSERT_TRUE(height);
    EXPECT_EQ(*height, (std::vector<float>{100, 101, 102, 103}));
    // FL2-A has moved from position 1 to 2, with its values unchanged.
    EXPECT_EQ(*store_.channelOrNative("f", 2, 2), (std::vector<float>{20, 40, 60, 80}));
    EXPECT_EQ(names(*store_.cachedChannels("f")), (std::vector<std::string>{"FL1-H", "FL1-A", "FL2-A"}));
}

TEST_F(Registry, MetadataComesFromTheTextSegmentThenFromTheParsedData) {
    FcsFixture fixture = threeChannelFile(4);
    store_.registerFile("f", writeFile("a.fcs", fixture), std::nullopt);
    // No events have been loaded yet: the count comes from the file's text segment, and the
    // channel list is cached on the way.
    EXPECT_EQ(store_.totalEvents("f"), 4);
    ASSERT_TRUE(store_.cachedChannels("f"));   // cached alongside the count
    EXPECT_EQ(names(*store_.cachedChannels("f")), (std::vector<std::string>{"FL1-A", "FL2-A"}));

    // The registered list and count are taken as given, even though they disagree with the file,
    // until a parse replaces both.
    store_.registerChannels("f", {}, 999);
    EXPECT_EQ(store_.totalEvents("f"), 999);
    EXPECT_TRUE(store_.channels("f")->empty());   // a cached list is never re-read
    store_.populate("f", 2);
    EXPECT_EQ(store_.totalEvents("f"), 4);        // the length of the first parsed column
    EXPECT_EQ(store_.cachedChannels("f")->size(), 2u);
    store_.registerChannels("f", {}, std::nullopt);
    EXPECT_EQ(store_.totalEvents("f"), 4);        // no count given: the old one stays
}

TEST_F(Registry, UnreadableMetadataIsAbsent) {
    // Registering does not fail for a path that doesn't exist; the problem shows only when
    // something is read, as an absent result.
    store_.registerFile("gone", (dir_ / "missing.fcs").string(), std::nullopt);
    EXPECT_FALSE(store_.channels("gone"));
    EXPECT_FALSE(store_.totalEvents("gone"));
    store_.registerFile("junk", writeBytes("junk.fcs", "not an FCS file at all"), std::nullopt);
    EXPECT_FALSE(store_.channels("junk"));
    EXPECT_FALSE(store_.cachedChannels("junk"));
}

TEST_F(Registry, AMovedFilePrintsTheReadFailureAndKeepsTheMetadata) {
    const std::string path = writeFile("a.fcs", threeChannelFile());
    store_.registerFile("f", path, std::nullopt);
    // Reads the metadata while the file is still in place, so there is something to keep after the
    // move.
    ASSERT_TRUE(store_.channels("f"));
    std::filesystem::rename(path, dir_ / "moved.fcs");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(store_.channelOrNative("f", 2, 0));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    const std::string expected = "NativeFcsStore.populate: failed to read " + path + ": ";
    // rfind with position 0 tests for a prefix: it returns 0 only when the output starts with the
    // expected text.
    EXPECT_EQ(printed.rfind(expected, 0), 0u) << printed;
    EXPECT_EQ(printed.back(), '\n');
    // The extra 1 is the closing line break, so at least one character of the error has to stand
    // between the prefix and the end.
    EXPECT_GT(printed.size(), expected.size() + 1);   // the error's own text follows
    EXPECT_EQ(store_.cachedChannels("f")->size(), 2u);
    EXPECT_EQ(store_.totalEvents("f"), 4);
}

TEST_F(Registry, NonRegularFilesFailPromptlyWithoutBlocking) {
    const auto fifo = dir_ / "pipe.fcs";
    // A pipe without a writer: an ordinary open for reading waits until one appears.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    store_.registerFile("pipe", fifo.string(), std::nullopt);
    store_.registerFile("folder", dir_.path().string(), std::nullopt);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(store_.channelOrNative("pipe", 2, 0));   // a blocking open would hang here
    EXPECT_FALSE(store_.channels("pipe"));
    // A folder can't be read as a file either, and it has to produce the same kind of message as
    // the pipe.
    EXPECT_FALSE(store_.channelOrNative("folder", 2, 0));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("NativeFcsStore.populate: failed to read " + fifo.string() + ": "), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("NativeFcsStore.populate: failed to read " + dir_.path().string() + ": "), std::string::npos)
        << printed;
}

TEST_F(Registry, ParseFailuresPrintTheReadersError) {
    FcsFixture truncated = threeChannelFile();
    truncated.data.resize(truncated.data.size() - 4);   // DATA beyond the end of the file
    struct Case {
        std::string name;
        std::string path;
        // A string and not a char pointer, because what() is called on a temporary error that is
        // gone by the time the case is used; the text has to be copied.
        std::string error;
    };
    FcsFixture badMagic = threeChannelFile();
    badMagic.version = "GIF89a";
    // The first file has 6 + 51 = 57 bytes, one less than the 58 before TEXT begins. The last has
    // 100, long enough, but blanks where the offsets belong. The middle one is a whole file with a
    // wrong version mark.
    const std::vector<Case> cases = {
        {"57 bytes", writeBytes("short.fcs", "FCS3.1" + std::string(51, ' ')), FCSError::tooShort().what()},
        {"not FCS", writeFile("magic.fcs", badMagic), FCSError::badHeader().what()},
        {"blank TEXT offsets", writeBytes("blank.fcs", "FCS3.1" + std::string(94, ' ')), FCSError::badHeader().what()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_.registerFile(c.name, c.path, std::nullopt);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(store_.channelOrNative(c.name, 2, 0));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "NativeFcsStore.populate: failed to parse " + c.path + ": " + c.error + "\n");
    }
    const std::string path = writeFile("truncated.fcs", truncated);
    store_.registerFile("t", path, std::nullopt);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(store_.channelOrNative("t", 2, 0));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // Only the start of the message is fixed here, unlike the cases above, where the complete
    // output is compared.
    EXPECT_EQ(printed.rfind("NativeFcsStore.populate: failed to parse " + path + ": ", 0), 0u) << printed;
    // A failed parse must leave no columns behind, not even the part of the data that was there.
    EXPECT_EQ(events_.totalBytes(), 0);
}

TEST_F(Registry, RealFilesLoadAsTheReaderParsesThem) {
    const auto folder = testing::sharedDataDir("fcs");
    // The sample files are optional, so the test is skipped without them; the count at the end
    // still fails when the folder is there but empty.
    if (!folder) GTEST_SKIP() << "../shared/data/fcs is not here";
    int checked = 0;
    for (const auto& file : std::filesystem::directory_iterator(*folder)) {
        SCOPED_TRACE(file.path().filename().string());
        const std::string id = file.path().filename().string();
        const std::vector<uint8_t> bytes = testing::readFileBytes(file.path());
        // The direct parse is the reference: metadata and raw columns from the registry are
        // compared with it.
        const ParsedFCS parsed = FCSParser::parse(ByteView{{bytes.data(), bytes.size()}});
        store_.registerFile(id, file.path().string(), parsed.spill);
        EXPECT_EQ(store_.totalEvents(id), parsed.tot);
        EXPECT_EQ(store_.channels(id), parsed.channels);
        store_.populate(id, 2);
        for (size_t c = 0; c < parsed.data.size(); ++c) {
            const EventColumn column = events_.channel(id, 2, static_cast<int64_t>(c));
            ASSERT_TRUE(column) << c;
            EXPECT_EQ(*column, parsed.data[c]) << c;   // raw versions hold the reader's values as they are
        }
        store_.populate(id, 3);
        EXPECT_FALSE(events_.hasChannel(id, 2, 0));
        // After a load the count is the length of the first column; a file without columns keeps
        // the count from its text.
        EXPECT_EQ(store_.totalEvents(id), parsed.data.empty() ? parsed.tot : int64_t(parsed.data.front().size()));
        if (id == "test_comp_example.fcs") {
            // Its own matrix is the identity; a known spillover over two of its detectors shows that
            // the kept columns are matched by name: PE-A loses half of Ax488-A.
            ASSERT_TRUE(parsed.spill);
            ASSERT_GE(parsed.spill->names.size(), 2u);
            const std::string a = parsed.spill->names[0], b = parsed.spill->names[1];
            // Finds a channel's index in the parsed list by name. The −1 for a missing name is
            // caught by the checks below, before it is used as an index.
            const auto position = [&](const std::string& name) {
                for (size_t c = 0; c < parsed.channels.size(); ++c)
                    if (parsed.channels[c].n == name) return static_cast<int64_t>(c);
                return int64_t{-1};
            };
            const int64_t ca = position(a), cb = position(b);
            ASSERT_GE(ca, 0);
            ASSERT_GE(cb, 0);
            // No version is given, so this matrix becomes the latest and applies to version 5,
            // which has none of its own.
            store_.registerFile(id, file.path().string(), Spillover{{a, b}, {{1, 0.5}, {0, 1}}});
            const EventColumn first = store_.channelOrNative(id, 5, ca);
            const EventColumn second = store_.channelOrNative(id, 5, cb);
            ASSERT_TRUE(first && second);
            // The first detector receives no spill under this matrix, so its values must be
            // exactly the raw ones.
            EXPECT_EQ(*first, parsed.data[size_t(ca)]);
            for (size_t e = 0; e < second->size(); ++e) {
                const double expected = double(parsed.data[size_t(cb)][e]) - 0.5 * double(parsed.data[size_t(ca)][e]);
                // The tolerance grows with the value, since floats lose absolute precision as they
                // get larger; the 1 keeps it from shrinking to nothing near zero.
                ASSERT_NEAR((*second)[e], expected, 1e-4 * (1 + std::abs(expected))) << e;
            }
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(ReadFcsFile, ChecksTheHeaderBeforeReadingTheRest) {
    testing::TempDir dir;
    const FcsFixture good = threeChannelFile();
    good.write(dir / "good.fcs");
    EXPECT_EQ(NativeFcsStore::readFcsFile(dir / "good.fcs"), good.bytes());

    FcsFixture textPastEnd = threeChannelFile();
    textPastEnd.data.clear();
    // The end offset names the last TEXT byte, so in a file of n bytes the largest usable value is
    // n − 1 and n is already outside. With DATA emptied, TEXT is the last segment. Header fields
    // have a fixed width, so writing the new offset does not change the size just measured.
    textPastEnd.textEndField = std::to_string(textPastEnd.bytes().size());   // T1 at the file's size
    textPastEnd.write(dir / "past.fcs");
    FcsFixture textAtEnd = textPastEnd;
    textAtEnd.textEndField = std::to_string(textAtEnd.bytes().size() - 1);   // one byte less: usable
    textAtEnd.write(dir / "at.fcs");
    FcsFixture version32 = threeChannelFile();
    version32.version = "FCS3.2";
    version32.write(dir / "v32.fcs");
    FcsFixture lowerCase = threeChannelFile();
    lowerCase.version = "fcs3.1";
    lowerCase.write(dir / "lower.fcs");

    struct Case {
        const char* file;
        // Empty means the file must be accepted and come back byte for byte.
        std::optional<FCSError::Case> error;
    };
    const std::vector<Case> cases = {
        {"past.fcs", FCSError::Case::badHeader},
        {"at.fcs", std::nullopt},
        {"v32.fcs", std::nullopt},
        {"lower.fcs", FCSError::Case::badHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            const auto bytes = NativeFcsStore::readFcsFile(dir / c.file);
            // Reached only when the read succeeded, so a case that expects an error fails here.
            EXPECT_FALSE(c.error);
            EXPECT_EQ(bytes, testing::readFileBytes(dir / c.file));
        } catch (const FCSError& error) {
            ASSERT_TRUE(c.error);
            EXPECT_EQ(error.kind(), *c.error);
        }
    }
    testing::writeFileText(dir / "empty.fcs", "");
    try {
        (void)NativeFcsStore::readFcsFile(dir / "empty.fcs");
        ADD_FAILURE() << "an empty file was accepted";
    } catch (const FCSError& error) {
        // An empty file exists and opens, so it is an FCS error of its own kind; the absent file
        // below is a FileError instead.
        EXPECT_EQ(error.kind(), FCSError::Case::tooShort);
    }
    EXPECT_THROW((void)NativeFcsStore::readFcsFile(dir / "absent.fcs"), FileError);
}

TEST(ReadFcsFile, HugeFilesAreJudgedByTheirHeaderAloneFirst) {
    // Sparse files beyond the read cap: a whole read would fail only after gigabytes.
    testing::TempDir dir;
    // Just over the largest size a read accepts by default, so that reading either file in full
    // has to be refused.
    const uint64_t huge = kDefaultMaxFileBytes + 4096;
    testing::writeFileText(dir / "bad.fcs", "FCS3.1" + std::string(94, ' '));
    threeChannelFile().write(dir / "good.fcs");
    std::error_code error;
    // Growing the file adds no real data where the file system supports holes. If it refuses, the
    // test is skipped; the second resize runs only after this one has worked.
    std::filesystem::resize_file(dir / "bad.fcs", huge, error);
    if (error) GTEST_SKIP() << "no sparse files here: " << error.message();
    std::filesystem::resize_file(dir / "good.fcs", huge);
    try {
        (void)NativeFcsStore::readFcsFile(dir / "bad.fcs");
        ADD_FAILURE() << "accepted";
    } catch (const FCSError& e) {
        // badHeader and not a size error: the header was judged before the size limit could
        // matter.
        EXPECT_EQ(e.kind(), FCSError::Case::badHeader);
    }
    try {
        (void)NativeFcsStore::readFcsFile(dir / "good.fcs");
        ADD_FAILURE() << "accepted";
    } catch (const FileError& e) {
        // With a usable header the read goes on and meets the limit, which shows that the limit
        // still applies.
        EXPECT_EQ(e.code(), EFBIG);
    }
}

TEST_F(Registry, SeedingStoresGivenColumnsOnce) {
    const std::vector<std::string> detectors = {"FL1-A", "FL2-A"};
    // The values are given by column: {10, 20} is FL1-A and {20, 40} is FL2-A. Version 1 is odd,
    // so FL2-A becomes 20 − 5 = 15 and 40 − 10 = 30.
    store_.seedParsed("s", 1, {{10, 20}, {20, 40}}, detectors, halfSpill());
    ASSERT_TRUE(events_.hasChannel("s", 1, 1));
    EXPECT_EQ(*events_.channel("s", 1, 1), (std::vector<float>{15, 30}));
    const EventColumn held = events_.channel("s", 1, 0);
    // Other values on purpose: had the second call stored them, column 1 would hold ones.
    store_.seedParsed("s", 1, {{1, 1}, {1, 1}}, detectors, std::nullopt);   // column 0 present: nothing
    EXPECT_EQ(events_.channel("s", 1, 0).get(), held.get());
    EXPECT_EQ(*events_.channel("s", 1, 1), (std::vector<float>{15, 30}));

    store_.seedParsed("s", 2, {{10, 20}, {20, 40}}, detectors, halfSpill());   // even: raw
    EXPECT_EQ(*events_.channel("s", 2, 1), (std::vector<float>{20, 40}));
    EXPECT_FALSE(events_.hasChannel("s", 1, 0));
    EXPECT_FALSE(store_.cachedChannels("s"));   // the registry is not consulted
}

TEST_F(Registry, ConcurrentRequestsParseEachFileVersionOnce) {
    constexpr int kFiles = 4;
    constexpr int kThreads = 12;
    for (int f = 0; f < kFiles; ++f)
        store_.registerFile("f" + std::to_string(f), writeFile("f" + std::to_string(f) + ".fcs", threeChannelFile(5000)),
                            halfSpill());
    // Odd files compensated, even files raw; one version per file so nothing is legitimately dropped.
    auto version = [](int f) { return int64_t{f % 2 == 0 ? 1 : 2}; };
    // One map per thread, so no lock is needed. The pointers own nothing and are only compared,
    // never followed.
    std::vector<std::map<std::pair<int, int64_t>, const std::vector<float>*>> seen(kThreads);
    // Releases all the threads together, so that several ask for the same unloaded file at once.
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < 20; ++round) {
                // Each thread starts at a different file and walks through all four, so several
                // threads share every file. Even rounds also call populate(), which lets
                // whole-file loads compete with single lookups.
                const int f = (t + round) % kFiles;
                const std::string id = "f" + std::to_string(f);
                if (round % 2 == 0) store_.populate(id, version(f));
                for (int64_t c = 0; c < 2; ++c) {
                    const EventColumn column = store_.channelOrNative(id, version(f), c);
                    if (!column) continue;
                    auto [slot, inserted] = seen[t].try_emplace({f, c}, column.get());
                    // A null marks a column that was swapped. It can't equal the stored column's
                    // address, so the comparison after the join fails.
                    if (!inserted && slot->second != column.get()) slot->second = nullptr;   // changed under us
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int f = 0; f < kFiles; ++f) {
        for (int64_t c = 0; c < 2; ++c) {
            const EventColumn stored = events_.channel("f" + std::to_string(f), version(f), c);
            ASSERT_TRUE(stored);
            ASSERT_EQ(stored->size(), 5000u);
            // A second parse would have stored a new column: every thread saw this one only.
            for (int t = 0; t < kThreads; ++t) {
                const auto found = seen[t].find({f, c});
                if (found != seen[t].end()) EXPECT_EQ(found->second, stored.get()) << "file " << f << " thread " << t;
            }
        }
        // First event: 20 − 0.5 × 10 = 15 when compensated, 20 when raw.
        const float expected = version(f) % 2 == 1 ? 15.0f : 20.0f;
        EXPECT_EQ((*events_.channel("f" + std::to_string(f), version(f), 1))[0], expected);
    }
}

// Counts reads of a file's events, which differ from populate runs: a run served from held raw
// columns adds nothing here.
int64_t registryReads() {
    std::lock_guard guard(populatePerfLock());
    return gPerfRegistryReads;
}

// A run of matrix edits (each a new odd version) reads the file's events once: every later version is
// made from the held raw columns and equals what a fresh registry reads with that matrix. The raw
// version, the editor's raw columns and an undo's re-registration read nothing either; losing the hold
// (memory pressure) or changing the kept channels costs one read more.
TEST_F(Registry, MatrixEditsReadTheRawEventsOnce) {
    const std::string path = writeFile("a.fcs", threeChannelFile(6));
    auto matrix = [](double k) { return Spillover{{"FL1-A", "FL2-A"}, {{1, k}, {0, 1}}}; };
    const double ks[] = {0.1, 0.2, 0.3, 0.35, 0.4, 0.25, 0.6};
    std::map<std::pair<double, int64_t>, std::vector<float>> fresh;   // read before counting: reads are process-wide
    for (const double k : ks) {
        MetalEventStore events;
        // A separate store for each matrix, so the reference values come from a real read and not
        // from columns held for an earlier matrix.
        NativeFcsStore store(events);
        store.registerFile("f", path, matrix(k));
        for (int64_t c = 0; c < 2; ++c) fresh[{k, c}] = *store.channelOrNative("f", 1, c);
    }
    // Finds the reference by the matrix's one varying element. The exact match on a double works
    // because both sides come from the same literal; at() throws for a value that isn't in ks,
    // such as 0.5.
    auto freshRead = [&](const Spillover& spill, int64_t chan) { return fresh.at({spill.mat[0][1], chan}); };
    // Clears the reads made for the reference values, so the counts below start from zero.
    NativeFcsStore::resetPopulatePerf();
    store_.registerFile("f", path, matrix(0.5));
    ASSERT_TRUE(store_.channelOrNative("f", 1, 1));
    int64_t ver = 1;
    // Versions 3, 5, 7, 9, 11 and 13 take the first six values. 0.6 is left for the steps after
    // memory pressure, where no column made with it can exist yet.
    for (const double k : std::span(ks).first(6)) {
        ver += 2;
        store_.registerFile("f", path, matrix(k), std::nullopt, ver);
        store_.populate("f", ver);
        for (int64_t c = 0; c < 2; ++c) {
            const EventColumn column = events_.channel("f", ver, c);
            ASSERT_TRUE(column) << k;
            EXPECT_EQ(*column, freshRead(matrix(k), c)) << "k " << k << " column " << c;
        }
    }
    EXPECT_EQ(registryReads(), 1) << "the first read holds the raw events, the edits reuse them";

    // 0.1 was the first value in the loop, so it is the matrix version 3 had before.
    store_.registerFile("f", path, matrix(0.1), std::nullopt, 3);   // an undo brings version 3 back
    EXPECT_EQ(*store_.channelOrNative("f", 3, 1), freshRead(matrix(0.1), 1));
    // The raw version is the held storage itself, not a copy.
    const EventColumn raw = store_.channelOrNative("f", 4, 1);
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw, (std::vector<float>{20, 40, 60, 80, 100, 120}));
    EXPECT_EQ(raw.get(), store_.rawColumns("f", 3).at(1).get());
    EXPECT_EQ(registryReads(), 1);

    // Critical pressure empties the event store and takes the held raw columns with it, so the
    // next version has to read the file again.
    events_.handleMemoryPressure(true);
    store_.registerFile("f", path, matrix(0.6), std::nullopt, ver + 2);
    EXPECT_EQ(*store_.channelOrNative("f", ver + 2, 1), freshRead(matrix(0.6), 1));
    EXPECT_EQ(registryReads(), 2) << "the hold went with the pressure";

    // Keeping FL1-H as well moves every position: the held columns are of the old set.
    store_.registerFile("f", path, matrix(0.6), NativeFcsStore::NameSet{"FL1-H"}, ver + 4);
    // The registration alone has already dropped the columns, before anything is asked for.
    EXPECT_EQ(events_.totalBytes(), 0);
    const EventColumn height = store_.channelOrNative("f", ver + 4, 0);
    ASSERT_TRUE(height);
    // The version is odd, but the matrix does not name FL1-H, so compensation leaves its values as
    // they are.
    EXPECT_EQ(*height, (std::vector<float>{100, 101, 102, 103, 104, 105}));
    EXPECT_EQ(registryReads(), 3);
}

}  // namespace
}  // namespace kestrilo
