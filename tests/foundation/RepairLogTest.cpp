#include "foundation/RepairLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kestrilo {
namespace {

TEST(RepairLog, OneTaggedLineOnStandardOutputAndInEveryLiveCapture) {
    std::vector<std::string> earlier;
    const RepairLog::Capture outer;
    {
        const RepairLog::Capture inner;
        ::testing::internal::CaptureStdout();
        RepairLog::add("Reader", "cell read as 0: row 1");
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Reader] cell read as 0: row 1\n");
        earlier = inner.lines();
    }
    RepairLog::add("Reader", "gate dropped: g2");  // the inner capture is gone and must not be written to
    EXPECT_EQ(earlier, std::vector<std::string>{"[Reader] cell read as 0: row 1"});
    EXPECT_EQ(outer.lines(), (std::vector<std::string>{"[Reader] cell read as 0: row 1", "[Reader] gate dropped: g2"}));
}

TEST(RepairLog, LinesFromManyThreadsStayWhole) {
    constexpr int kThreads = 8, kLines = 200;
    const RepairLog::Capture log;
    ::testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                RepairLog::add("T" + std::to_string(t), "line " + std::to_string(i));
        });
    for (std::thread& thread : threads) thread.join();
    const std::string out = ::testing::internal::GetCapturedStdout();

    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i) expected.insert("[T" + std::to_string(t) + "] line " + std::to_string(i));
    const std::vector<std::string> captured = log.lines();
    EXPECT_EQ(std::set<std::string>(captured.begin(), captured.end()), expected);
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

}  // namespace
}  // namespace kestrilo
