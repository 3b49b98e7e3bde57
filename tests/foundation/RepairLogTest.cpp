/*
 * Checks where repair messages go and that they arrive whole. RepairLog::add puts the tag in
 * brackets before the message and passes the line to each live Capture and to the output shared
 * with Log::write. That output is standard error unless Log::setSink has replaced it. The sink
 * outlasts a single test, so the test that sets one has to put the former one back.
 */
#include "foundation/RepairLog.h"

#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kestrilo {
namespace {

TEST(RepairLog, OneTaggedLineOnStandardErrorAndInEveryLiveCapture) {
    std::vector<std::string> earlier;
    const RepairLog::Capture outer;
    {
        const RepairLog::Capture inner;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        RepairLog::add("Reader", "cell read as 0: row 1");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Reader] cell read as 0: row 1\n");
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "standard output stays the program's own";
        // Taken out while the inner capture still exists, so that the check after the block can
        // show it received nothing more.
        earlier = inner.lines();
    }
    RepairLog::add("Reader", "gate dropped: g2");  // the inner capture is gone and must not be written to
    EXPECT_EQ(earlier, std::vector<std::string>{"[Reader] cell read as 0: row 1"});
    EXPECT_EQ(outer.lines(), (std::vector<std::string>{"[Reader] cell read as 0: row 1", "[Reader] gate dropped: g2"}));
}

TEST(RepairLog, LinesFromManyThreadsStayWhole) {
    constexpr int kThreads = 8, kLines = 200;
    const RepairLog::Capture log;
    ::testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                RepairLog::add("T" + std::to_string(t), "line " + std::to_string(i));
        });
    // All writers must be done before the captured output is fetched, or late lines would be
    // missing from it.
    for (std::thread& thread : threads) thread.join();
    const std::string out = ::testing::internal::GetCapturedStderr();

    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i) expected.insert("[T" + std::to_string(t) + "] line " + std::to_string(i));
    const std::vector<std::string> captured = log.lines();
    EXPECT_EQ(std::set<std::string>(captured.begin(), captured.end()), expected);
    // The set comparison hides duplicates; the count of 8 * 200 = 1600 reveals a line that was
    // kept twice.
    EXPECT_EQ(captured.size(), expected.size());

    std::vector<std::string> printed;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        printed.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_EQ(printed, captured);  // same lines, same order: one lock serves both
}

TEST(RepairLog, GoesToTheSinkTheProgramSets) {
    std::vector<std::string> received;
    // The sink writes into a local vector by reference, so it must be taken out again before this
    // test returns.
    Log::Sink before = Log::setSink([&](std::string_view line) { received.emplace_back(line); });
    ::testing::internal::CaptureStderr();
    RepairLog::add("Reader", "gate dropped: g7");
    Log::write("[Workspace] not saved: disk full");
    const std::string err = ::testing::internal::GetCapturedStderr();
    Log::setSink(std::move(before));
    // The sink gets each line without a line feed; the line feed is added only on the way to
    // standard error, as the last check shows.
    EXPECT_EQ(received, (std::vector<std::string>{"[Reader] gate dropped: g7", "[Workspace] not saved: disk full"}));
    EXPECT_EQ(err, "") << "a set sink replaces standard error";

    ::testing::internal::CaptureStderr();
    Log::write("back on standard error");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "back on standard error\n");
}

}  // namespace
}  // namespace kestrilo
