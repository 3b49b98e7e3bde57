#include "foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using kestrilo::Notification;
using kestrilo::NotificationCenter;

TEST(NotificationCenter, DeliversSynchronouslyToObserversOfTheNameInOrder) {
    NotificationCenter center;
    std::vector<std::string> calls;
    center.addObserver("SorvaneTransformChanged", [&](const Notification& n) {
        calls.push_back("first " + n.name + " " + std::any_cast<std::string>(n.userInfo.at("channel")));
    });
    center.addObserver("Other", [&](const Notification&) { calls.push_back("other"); });
    center.addObserver("SorvaneTransformChanged", [&](const Notification& n) {
        calls.push_back("second " + std::to_string(n.userInfo.size()));
    });
    center.post("SorvaneTransformChanged", {{"channel", std::string("CD4 PE")}});
    EXPECT_EQ(calls, (std::vector<std::string>{"first SorvaneTransformChanged CD4 PE", "second 1"}));
    center.post("Nobody listens");
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(&NotificationCenter::shared(), &NotificationCenter::shared());
}

TEST(NotificationCenter, ObserversRemovedDuringDeliveryAreSkipped) {
    NotificationCenter center;
    std::vector<std::string> calls;
    NotificationCenter::ObserverToken self = 0, later = 0;
    self = center.addObserver("n", [&](const Notification&) {
        calls.push_back("self");
        center.removeObserver(self);   // itself: this call finishes, no further ones
        center.removeObserver(later);  // one still waiting in this post: skipped
        center.removeObserver(later);  // twice, and unknown tokens, are harmless
        center.removeObserver(987654321);
    });
    later = center.addObserver("n", [&](const Notification&) { calls.push_back("later"); });
    center.addObserver("n", [&](const Notification&) { calls.push_back("kept"); });
    center.post("n");
    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "kept", "kept"}));
}

TEST(NotificationCenter, ObserversAddedDuringDeliveryWaitForTheNextPost) {
    NotificationCenter center;
    int added = 0, inner = 0;
    center.addObserver("n", [&](const Notification&) {
        if (added++ == 0) center.addObserver("n", [&](const Notification&) { ++inner; });
    });
    center.post("n");
    EXPECT_EQ(inner, 0);
    center.post("n");
    EXPECT_EQ(inner, 1);
}

TEST(NotificationCenter, CallbacksMayPostAndExceptionsReachThePoster) {
    NotificationCenter center;
    std::vector<std::string> calls;
    center.addObserver("outer", [&](const Notification&) {
        calls.push_back("outer");
        center.post("inner");  // the centre's lock is not held here
    });
    center.addObserver("inner", [&](const Notification&) { calls.push_back("inner"); });
    center.post("outer");
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner"}));

    center.addObserver("throws", [](const Notification&) { throw std::runtime_error("observer failed"); });
    EXPECT_THROW(center.post("throws"), std::runtime_error);
    center.post("outer");  // still usable
    EXPECT_EQ(calls.size(), 4u);
}

TEST(NotificationCenter, ConcurrentPostsAddsAndRemovesStayConsistent) {
    NotificationCenter center;
    constexpr int kThreads = 4, kPosts = 2000;
    std::atomic<int> afterRemoval{0};
    std::vector<std::thread> threads;
    std::vector<int> ownCounts(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string name = "thread" + std::to_string(t);
            std::atomic<bool> removed{false};
            int& own = ownCounts[t];
            const auto token = center.addObserver(name, [&](const Notification&) {
                if (removed) ++afterRemoval;
                ++own;  // only this thread posts this name
            });
            for (int i = 0; i < kPosts; ++i) {
                center.post(name);
                // Churn: another observer of a shared name comes and goes on every thread.
                const auto churn = center.addObserver("shared", [](const Notification&) {});
                center.post("shared");
                center.removeObserver(churn);
            }
            center.removeObserver(token);
            removed = true;
            center.post(name);
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(ownCounts[t], kPosts);
    EXPECT_EQ(afterRemoval.load(), 0);
}

// An owner that removes its observer in its destructor must not be called once it is gone, also
// when a post on another thread is in the middle of calling it.
TEST(NotificationCenter, RemovalWaitsForACallRunningOnAnotherThread) {
    NotificationCenter center;
    std::atomic<bool> entered{false}, release{false}, finished{false};
    const auto token = center.addObserver("n", [&](const Notification&) {
        entered = true;
        while (!release) std::this_thread::yield();
        finished = true;  // the owner's state, still in use
    });
    std::thread poster([&] { center.post("n"); });
    while (!entered) std::this_thread::yield();
    std::atomic<bool> finishedAtReturn{false}, returned{false};
    std::thread remover([&] {
        center.removeObserver(token);
        finishedAtReturn = finished.load();
        returned = true;
    });
    // Give a removal that does not wait the chance to return early.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned) << "removal returned while the callback was running";
    release = true;
    remover.join();
    poster.join();
    EXPECT_TRUE(finishedAtReturn);
    center.post("n");  // removed: not called again
}

TEST(NotificationCenter, SelfRemovalInsideNestedCallsOnAWorkerThreadDoesNotWait) {
    NotificationCenter center;
    int depth = 0, calls = 0;
    NotificationCenter::ObserverToken self = 0;
    self = center.addObserver("n", [&](const Notification&) {
        ++calls;
        if (depth++ == 0) center.post("n");  // the same observer, one frame deeper
        else center.removeObserver(self);    // two calls of it run on this thread
    });
    std::thread worker([&] { center.post("n"); });
    worker.join();
    EXPECT_EQ(calls, 2);
    center.post("n");
    EXPECT_EQ(calls, 2);
}
