/*
 * Runs worker pools, dispatch queues, the main queue and memory-pressure sources on real threads
 * and checks order, overlap, choice of thread and delivery of errors. Blocks report through
 * atomics, or through plain variables where the queue under test is itself what keeps the accesses
 * apart. Latches hold a queue or a thread in a known state, and bounded waits turn many hangs into
 * failed checks. The main queue is shared by the whole process and its queued blocks wait for a
 * drain, so its tests use a fixture that empties it before and after each one.
 */
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/MemoryPressure.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace kestrilo;

namespace {

// A one-shot gate threads can wait on.
class Latch {
public:
    void open() {  // notifies under the lock: the waiter may destroy the latch as soon as it wakes
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    // False means the limit passed with the gate still shut. The predicate is checked before
    // sleeping, so an open() that came first is not missed, and since open_ is not reset, later
    // waits return at once.
    bool waitFor(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, limit, [&] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Drains the main queue until done() holds; false after a generous limit (a hang, not a slow machine).
template <class Done>
bool drainMainUntil(Done done) {
    // Thirty seconds in nanoseconds, on the same clock that the loop reads.
    const uint64_t limit = monotonicNanos() + 30'000'000'000ull;
    while (!done()) {
        // The limit is looked at only while done() is false, so a condition that already holds
        // returns true without draining anything.
        if (monotonicNanos() > limit) return false;
        drainMainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The main queue outlives each test, so blocks left by an earlier one would otherwise run inside
// the next and upset its counts.
struct MainQueueTest : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(runMainQueueUntilIdle()); }
    void TearDown() override {
        // The handler goes before the last drain: it may capture locals of the test body by
        // reference, and those are already destroyed when TearDown runs.
        setMainQueueWakeHandler(nullptr);
        EXPECT_TRUE(runMainQueueUntilIdle());
    }
};

}  // namespace

TEST(Dispatch, ActiveProcessorCountHonoursTheAffinityMask) {
    EXPECT_GE(activeProcessorCount(), 1);
    // At least two threads are expected here whatever the processor count is, even on a machine
    // with one.
    EXPECT_GE(WorkerPool::shared().threadCount(), 2);
    // Affinity is per thread: pin a fresh thread to one processor and ask there.
    int64_t pinned = 0;
    // An ASSERT inside the lambda leaves only the lambda. pinned then stays 0 and the check after
    // join() fails, so a failed affinity call cannot pass unnoticed.
    std::thread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
        // Takes the first processor this thread may already use, since processor 0 can be outside
        // the mask the tests were started with. The search ends because a running thread has at
        // least one processor in its mask.
        int first = 0;
        while (!CPU_ISSET(first, &set)) ++first;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        pinned = activeProcessorCount();
    }).join();
    EXPECT_EQ(pinned, 1);
}

namespace {

// The calling thread's own nice value, since Linux keeps one per thread and gettid() names it. -1
// is both a legal nice value and the error return of getpriority, so errno is cleared first and
// decides. -100 lies outside the range -20 to 19 and stands for failure.
int threadNice() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return errno == 0 ? nice : -100;
}

// The nice value of every thread of the pool, each seen from a job that holds its thread until all
// have started, so no thread answers twice.
std::vector<int> workerNices(WorkerPool& pool) {
    struct Seen {
        std::mutex m;
        std::condition_variable cv;
        std::vector<int> nices;
    };
    const auto seen = std::make_shared<Seen>();  // jobs may still be waking after the answer is taken
    const size_t threads = size_t(pool.threadCount());
    // Reads nices without locking, so it may be called only with seen->m held, as both wait_for
    // calls do.
    const auto all = [seen, threads] { return seen->nices.size() == threads; };
    for (size_t i = 0; i < threads; ++i) {
        pool.submit(QualityOfService::background, [seen, all] {
            std::unique_lock<std::mutex> lock(seen->m);
            seen->nices.push_back(threadNice());
            // Wakes the jobs that are parked as well as the caller, because they all wait on the
            // same condition.
            seen->cv.notify_all();
            seen->cv.wait_for(lock, std::chrono::seconds(30), all);
        });
    }
    std::unique_lock<std::mutex> lock(seen->m);
    // After a timeout the list is simply shorter than the thread count, which callers can tell
    // from its size.
    seen->cv.wait_for(lock, std::chrono::seconds(30), all);
    // The vector is copied while the lock is still held, so a late job cannot append to it during
    // the copy.
    return seen->nices;
}

}  // namespace

// Workers run below the thread that made the pool, so a frame the GUI thread draws is not shared out
// evenly with busy workers; the value is relative to the maker's and stops at the lowest priority.
TEST(WorkerPoolPriority, WorkersRunBelowTheThreadThatMadeThem) {
    const int base = threadNice();
    ASSERT_NE(base, -100);
    struct Case {
        int makerAbove, increment;
    };
    // With a base of 0 the makers run at 0, 0, 3, 17 and 0 and the workers are expected at 0, 5,
    // 8, 19 and 19: the last two cases reach the lowest priority, one through the sum and one
    // through the increment.
    for (const Case c : {Case{0, 0}, Case{0, 5}, Case{3, 5}, Case{17, 5}, Case{0, 40}}) {
        const int maker = std::min(base + c.makerAbove, 19);
        SCOPED_TRACE("maker " + std::to_string(maker) + ", increment " + std::to_string(c.increment));
        std::vector<int> nices;
        // Neither starting value can pass the checks: if setpriority fails, the thread returns
        // early, nices stays empty and the size check stops the test.
        int makerAfter = -100;
        std::thread([&] {
            // Raising one's own nice value needs no privilege.
            if (maker != base && setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), maker) != 0) return;
            {
                // The pool is made on this thread because its workers' priority is measured from
                // the thread that constructs it. The inner scope destroys it before makerAfter is
                // read.
                WorkerPool pool(3, c.increment);
                nices = workerNices(pool);
            }
            makerAfter = threadNice();
        }).join();
        ASSERT_EQ(nices.size(), 3u);
        // The increment is capped before it is added, and the sum is capped again. With a maker at
        // -5 and an increment of 40 this gives -5 + 19 = 14, where capping the sum alone would
        // give 19.
        for (int nice : nices) EXPECT_EQ(nice, std::min(maker + std::min(c.increment, 19), 19));
        EXPECT_EQ(makerAfter, maker);  // the maker itself keeps its priority
    }
}

TEST(WorkerPoolPriority, TheSharedPoolRunsBelowTheMainThread) {
    const int main = threadNice();
    // At 19 there is no lower priority left, so workers could not be told apart from their maker.
    if (main >= 19) GTEST_SKIP() << "the tests already run at the lowest priority";
    for (int nice : workerNices(WorkerPool::shared()))
        EXPECT_EQ(nice, std::min(main + WorkerPool::kSharedNiceIncrement, 19));
    // A parallel loop's helpers are the pool's threads; the calling thread keeps its own value.
    std::mutex m;
    std::vector<int> helpers;
    concurrentPerform(64, [&](int64_t) {
        const int nice = threadNice();
        std::lock_guard<std::mutex> lock(m);
        // On Linux gettid() equals getpid() only on the process's first thread, so the iterations
        // the main thread takes itself are left out and helpers holds the values of other threads.
        if (gettid() != getpid()) helpers.push_back(nice);
    });
    for (int nice : helpers) EXPECT_EQ(nice, std::min(main + WorkerPool::kSharedNiceIncrement, 19));
    EXPECT_EQ(threadNice(), main);
}

TEST(DispatchSerialQueue, KeepsEachProducersOrderAndRunsOneBlockAtATime) {
    auto queue = DispatchQueue::makeSerial("com.sorvane.test-serial", QualityOfService::userInitiated);
    EXPECT_EQ(queue->label(), "com.sorvane.test-serial");
    constexpr int kProducers = 8, kEach = 400;
    std::vector<std::pair<int, int>> seen;  // touched only by the queue's blocks
    // inside counts the blocks running at this moment. fetch_add returns the value before the
    // addition, so anything but 0 means that a second block is inside too, and overlaps records
    // it.
    std::atomic<int> inside{0}, overlaps{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                // p and i are copied because the block runs after the loop has moved on; the
                // shared counters and seen are captured by reference and must outlive the queue's
                // work.
                queue->async([&, p, i] {
                    if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
                    seen.emplace_back(p, i);
                    inside.fetch_sub(1);
                });
            }
        });
    }
    for (std::thread& t : producers) t.join();
    // The producers are joined first, so this empty block stands behind all 3200 others. Its
    // return also makes their writes to seen visible here without a lock.
    queue->sync([] {});  // everything queued before it has run
    ASSERT_EQ(seen.size(), size_t{kProducers * kEach});
    EXPECT_EQ(overlaps.load(), 0);
    // next[p] is the index expected from producer p. Blocks of different producers may mix freely;
    // only the order within one producer is checked.
    std::vector<int> next(kProducers, 0);
    for (const auto& [p, i] : seen) {
        ASSERT_EQ(i, next[p]) << "producer " << p << " out of order";
        ++next[p];
    }
}

TEST(DispatchLimitedQueue, NeverRunsMoreThanItsWidthAndRunsEverything) {
    auto queue = DispatchQueue::makeLimited("com.sorvane.test-limited", QualityOfService::userInitiated, 3);
    constexpr int kBlocks = 300;
    std::atomic<int> inside{0}, most{0}, ran{0};
    Latch allRan;
    for (int i = 0; i < kBlocks; ++i) {
        queue->async([&] {
            const int now = inside.fetch_add(1) + 1;
            int seen = most.load();
            // Raises most to now unless it is already as high. A failed exchange reloads seen:
            // with now 3 and seen 1, if another thread stores 2 first, the exchange fails, seen
            // becomes 2 and the next try stores 3.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {}
            // Gives other threads a chance to enter while this block still counts as inside, so
            // too wide a queue is more likely to show.
            std::this_thread::yield();
            inside.fetch_sub(1);
            // ran is raised last, so when the 300th block opens the latch no block still has to
            // touch the other counters, which go away when the test returns.
            if (ran.fetch_add(1) + 1 == kBlocks) allRan.open();
        });
    }
    ASSERT_TRUE(allRan.waitFor(std::chrono::seconds(30)));
    EXPECT_LE(most.load(), 3);
    EXPECT_GE(most.load(), 1);
}

TEST(DispatchGlobalQueues, EveryQualityOfServiceRunsItsWork) {
    constexpr int kEach = 200;
    std::atomic<int> ran{0};
    Latch done;
    const QualityOfService classes[] = {QualityOfService::userInteractive, QualityOfService::userInitiated,
                                        QualityOfService::defaultClass, QualityOfService::utility,
                                        QualityOfService::background};
    for (int i = 0; i < kEach; ++i) {
        for (QualityOfService qos : classes) {
            DispatchQueue::global(qos).async([&] {
                // The factor 5 is the length of classes, giving 1000 blocks. It must change
                // together with the array, or the latch opens too early or not at all.
                if (ran.fetch_add(1) + 1 == kEach * 5) done.open();
            });
        }
    }
    ASSERT_TRUE(done.waitFor(std::chrono::seconds(30)));
    EXPECT_EQ(ran.load(), kEach * 5);
    EXPECT_EQ(DispatchQueue::global(QualityOfService::utility).qos(), QualityOfService::utility);
}

TEST(DispatchConcurrentPerform, RunsEachIterationExactlyOnce) {
    WorkerPool pool(3);
    // Around a pool of three threads these counts cover nothing to do, fewer iterations than
    // threads, as many, one more, and far more. A negative count must behave like 0.
    for (int64_t n : {int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{2}, int64_t{3}, int64_t{4}, int64_t{1000}}) {
        SCOPED_TRACE(n);
        // The count is clamped before the cast, since -1 as size_t would ask for an enormous
        // vector.
        std::vector<std::atomic<int>> hits(static_cast<size_t>(std::max<int64_t>(n, 0)));
        std::atomic<int64_t> calls{0};
        // Both counters are needed: calls shows the total, and hits shows that no index ran twice
        // while another was left out.
        pool.concurrentPerform(n, [&](int64_t i) {
            calls.fetch_add(1);
            hits[static_cast<size_t>(i)].fetch_add(1);
        });
        EXPECT_EQ(calls.load(), std::max<int64_t>(n, 0));
        for (const auto& h : hits) ASSERT_EQ(h.load(), 1);
    }
    std::atomic<int64_t> sum{0};
    concurrentPerform(100, [&](int64_t i) { sum.fetch_add(i); });  // the shared pool
    // 0 + 1 + ... + 99 = 4950, so a missing or shifted range of indices changes the sum.
    EXPECT_EQ(sum.load(), 4950);
}

TEST(DispatchConcurrentPerform, CompletesFromInsideWorkersAndNestedOnTinyPools) {
    for (int64_t threads : {1, 2}) {
        SCOPED_TRACE(threads);
        WorkerPool pool(threads);
        std::atomic<int64_t> inner{0};
        std::atomic<int> outerDone{0};
        Latch finished;
        // Every pool thread runs an outer loop whose bodies run inner loops: the pool is fully busy
        // with callers, so progress depends on the callers doing the work themselves.
        for (int64_t w = 0; w < threads; ++w) {
            pool.submit(QualityOfService::defaultClass, [&] {
                pool.concurrentPerform(4, [&](int64_t) {
                    pool.concurrentPerform(5, [&](int64_t) {
                        pool.concurrentPerform(3, [&](int64_t) { inner.fetch_add(1); });
                    });
                });
                // Each pool thread has one outer job, and the last one to finish opens the latch.
                if (outerDone.fetch_add(1) + 1 == threads) finished.open();
            });
        }
        ASSERT_TRUE(finished.waitFor(std::chrono::seconds(60))) << "concurrentPerform deadlocked";
        // Each outer job makes 4 * 5 * 3 = 60 innermost calls, so 60 are expected with one thread
        // and 120 with two.
        EXPECT_EQ(inner.load(), threads * 4 * 5 * 3);
    }
}

TEST(DispatchConcurrentPerform, CallerRunsEverythingWhenThePoolIsBlocked) {
    // Declared before the pool, so the pool's workers are joined before the latch they wait on goes.
    Latch release;
    std::atomic<int> blocked{0};
    WorkerPool pool(2);
    // One job for each of the pool's two threads. The loop below waits until both have started,
    // since a thread still free could take iterations from the caller.
    for (int i = 0; i < 2; ++i) {
        pool.submit(QualityOfService::userInteractive, [&] {
            blocked.fetch_add(1);
            release.waitFor(std::chrono::seconds(60));
        });
    }
    while (blocked.load() < 2) std::this_thread::yield();
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> onCaller{0};
    pool.concurrentPerform(50, [&](int64_t) {
        if (std::this_thread::get_id() == caller) onCaller.fetch_add(1);
    });
    // No pool thread can help while both are parked, so all 50 iterations must have run here.
    EXPECT_EQ(onCaller.load(), 50);
    // The workers must be let go before the pool is destroyed, or joining them would last until
    // their 60-second limit.
    release.open();
}

TEST(DispatchConcurrentPerform, RethrowsTheFirstExceptionOnTheCaller) {
    WorkerPool pool(2);
    std::atomic<int> started{0};
    EXPECT_THROW(pool.concurrentPerform(1000,
                                        [&](int64_t i) {
                                            started.fetch_add(1);
                                            if (i == 10) throw std::runtime_error("iteration 10");
                                        }),
                 std::runtime_error);
    // Counts on indices being handed out in rising order: when iteration 10 throws, 0 to 10 have
    // been taken, which makes at least 11 starts. How many more start before the loop stops
    // depends on timing.
    EXPECT_GE(started.load(), 11);
    // A single iteration leaves nothing to share with helpers, and its exception must still reach
    // the caller with its own type.
    EXPECT_THROW(pool.concurrentPerform(1, [](int64_t) { throw std::logic_error("one"); }), std::logic_error);
    std::atomic<int> after{0};
    pool.concurrentPerform(20, [&](int64_t) { after.fetch_add(1); });  // the pool still works
    EXPECT_EQ(after.load(), 20);
}

TEST(DispatchSync, SerialSyncFromABusyPoolRunsInlineAfterEarlierBlocks) {
    WorkerPool pool(1);
    auto queue = DispatchQueue::makeSerial("com.sorvane.test-sync", QualityOfService::utility, pool);
    // Needs no lock: the blocks run on the pool's one thread, and the latch orders their writes
    // before the reads below.
    std::vector<int> order;
    Latch done;
    // The pool's only thread queues work on the serial queue and then waits for it with sync: the
    // drain job for that queue cannot start, so sync must run the queued blocks itself.
    pool.submit(QualityOfService::defaultClass, [&] {
        queue->async([&] { order.push_back(1); });
        queue->async([&] { order.push_back(2); });
        // Expected order: the two queued blocks give 1 and 2, then this block gives 3, and the
        // nested sync gives 4 before this block returns. If the nested call waited for its turn,
        // it would wait for the block that made it.
        queue->sync([&] {
            order.push_back(3);
            queue->sync([&] { order.push_back(4); });  // sync onto the queue being run: inline
        });
        done.open();
    });
    ASSERT_TRUE(done.waitFor(std::chrono::seconds(30))) << "sync deadlocked the pool";
    queue->sync([] {});
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(DispatchSync, ReturnsAfterTheWorkAndCarriesItsException) {
    auto queue = DispatchQueue::makeSerial("com.sorvane.test-sync-throw");
    Latch hold;
    queue->async([&] { hold.waitFor(std::chrono::seconds(30)); });  // so the sync waits in line
    // Opens the gate after 5 ms from another thread, because this one is about to block in sync
    // behind the held block and could not do it.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        hold.open();
    });
    int value = 0;
    // value is a plain int on this stack: it can be written through a reference and read on the
    // next line only because sync returns after the block has finished.
    queue->sync([&] { value = 42; });
    EXPECT_EQ(value, 42);
    EXPECT_THROW(queue->sync([] { throw std::runtime_error("inside"); }), std::runtime_error);
    queue->sync([&] { value = 7; });  // the queue survives
    EXPECT_EQ(value, 7);
    int global = 0;
    DispatchQueue::global().sync([&] { global = 1; });
    EXPECT_EQ(global, 1);
    // Only EXPECT checks stand between the thread's start and this join. An ASSERT there would
    // return with opener still joinable, and its destructor would end the process.
    opener.join();
}

TEST(DispatchDeathTest, AnExceptionEscapingAsyncWorkEndsTheProcessWithItsQueue) {
    // Pools have already started threads in this process, and a plain fork would copy only the
    // calling one. The threadsafe style starts the test program afresh for the child instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The sync keeps the child alive until the throwing block has had its turn; without it the
    // statement could finish first. The text is matched against the child's stderr, so both the
    // queue's label and the exception's message must appear there.
    EXPECT_DEATH(
        {
            auto queue = DispatchQueue::makeSerial("com.sorvane.test-throws");
            queue->async([] { throw std::runtime_error("lost result"); });
            queue->sync([] {});
        },
        "work on com.sorvane.test-throws threw: lost result");
}

TEST(DispatchWorkItem, CancelledBeforeItStartsNeverRuns) {
    auto queue = DispatchQueue::makeSerial("com.sorvane.test-item");
    Latch hold;
    // Keeps the queue busy so that neither item can start before cancel() has been called.
    queue->async([&] { hold.waitFor(std::chrono::seconds(30)); });
    std::atomic<int> ran{0};
    // The two items add different amounts so the sum tells which ran: 1 for the kept one alone, 10
    // for the cancelled one alone, 11 for both.
    auto cancelled = DispatchWorkItem::make([&] { ran.fetch_add(10); });
    auto kept = DispatchWorkItem::make([&] { ran.fetch_add(1); });
    queue->async(cancelled);
    queue->async(kept);
    cancelled->cancel();
    EXPECT_TRUE(cancelled->isCancelled());
    hold.open();
    queue->sync([] {});
    EXPECT_EQ(ran.load(), 1);
}

TEST_F(MainQueueTest, RunsOnlyWhenDrainedAndOnTheDrainingThread) {
    std::atomic<int> wakes{0};
    setMainQueueWakeHandler([&] { wakes.fetch_add(1); });
    std::atomic<bool> ran{false};
    std::thread::id ranOn;
    Latch queued;
    DispatchQueue::global(QualityOfService::userInitiated).async([&] {
        DispatchQueue::main().async([&] {
            ranOn = std::this_thread::get_id();
            ran = true;
        });
        // A second block with no drain between them: the wake count below must stay at 1, since
        // the first block has already announced the queue.
        DispatchQueue::main().async([] {});
        // Opened after both blocks are queued, so the counts below do not race with the queueing.
        queued.open();
    });
    ASSERT_TRUE(queued.waitFor(std::chrono::seconds(30)));
    // Leaves time for a block that wrongly runs without a drain to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(ran.load()) << "main-queue work ran without a drain";
    EXPECT_EQ(wakes.load(), 1) << "one wake for an idle queue, not one per block";
    // The return value is the number of blocks run. They run on this thread inside the call, so
    // ranOn needs no lock.
    EXPECT_EQ(drainMainQueue(), 2u);
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(drainMainQueue(), 0u);
}

TEST_F(MainQueueTest, BlocksQueuedWhileDrainingWaitForTheNextDrain) {
    std::vector<int> order;
    DispatchQueue::main().async([&] {
        order.push_back(1);
        DispatchQueue::main().async([&] { order.push_back(3); });
        DispatchQueue::main().sync([&] { order.push_back(2); });  // from the draining thread: inline
    });
    // The drain takes just what was queued when it began. The inner async waits for the next one,
    // and the inner sync runs in place without being counted, so the result is 1 although two
    // numbers were added.
    EXPECT_EQ(drainMainQueue(), 1u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(drainMainQueue(), 1u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainQueueTest, SyncFromTheMainThreadOutsideADrainRunsInline) {
    ASSERT_TRUE(isMainThread());
    bool ran = false;
    // Waiting for a drain here would hang, since this thread is the one that does the draining.
    DispatchQueue::main().sync([&] { ran = true; });
    EXPECT_TRUE(ran);
    bool onCaller = false;
    DispatchQueue::global().sync([&] { onCaller = isMainThread(); });  // global sync runs on the caller
    EXPECT_TRUE(onCaller);
}

TEST_F(MainQueueTest, SyncFromAWorkerWaitsForTheDrainAndCarriesResults) {
    std::atomic<int> result{0};
    std::atomic<bool> threw{false};
    DispatchQueue::global().async([&] {
        int value = 0;
        DispatchQueue::main().sync([&] { value = 5; });
        try {
            DispatchQueue::main().sync([] { throw std::runtime_error("main"); });
        } catch (const std::runtime_error&) {
            threw = true;
        }
        result = value;
    });
    // The worker stores result after its second main-queue block has returned, so the value read
    // below is there only if this call also waits for the worker's job, not just for an empty main
    // queue.
    EXPECT_TRUE(runMainQueueUntilIdle());
    EXPECT_EQ(result.load(), 5);
    EXPECT_TRUE(threw.load());
}

TEST_F(MainQueueTest, AsyncAfterRunsNoEarlierThanAsked) {
    // Taken before the delays are asked for, so time lost on the way can only lengthen the
    // measured gaps.
    const uint64_t start = monotonicNanos();
    uint64_t mainAt = 0;
    std::atomic<uint64_t> serialAt{0};
    auto queue = DispatchQueue::makeSerial("com.sorvane.test-after");
    DispatchQueue::main().asyncAfter(0.05, [&] { mainAt = monotonicNanos(); });
    queue->asyncAfter(0.03, [&] { serialAt = monotonicNanos(); });
    bool ranEarly = false;
    DispatchQueue::main().asyncAfter(-1.0, [&] { ranEarly = true; });  // negative: as soon as possible
    auto cancelled = DispatchWorkItem::make([&] { mainAt = 1; });
    DispatchQueue::main().asyncAfter(0.01, cancelled);
    cancelled->cancel();
    // Both times are read right after this, so it has to wait out the pending delays, the one on
    // the serial queue included.
    EXPECT_TRUE(runMainQueueUntilIdle());
    EXPECT_TRUE(ranEarly);
    // Zero means that the block did not run. It must be ruled out first, because 0 - start wraps
    // round to a huge unsigned number and would pass the next check.
    ASSERT_NE(mainAt, 0u);
    EXPECT_GE(mainAt - start, 50'000'000u);
    ASSERT_NE(serialAt.load(), 0u);
    EXPECT_GE(serialAt.load() - start, 30'000'000u);
}

TEST(MemoryPressureText, ParsesSamplesAndRejectsMalformedOnes) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<MemoryPressureSample> expected;
    };
    // A sample needs one "some" line with one avg10 from 0 to 100. A "full" line may be absent,
    // but a malformed one rejects the whole text, as do a repeated kind and a field without "=".
    // Lines of an unknown kind are passed over, so their numbers do not count.
    const Case cases[] = {
        {"calm", "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
         MemoryPressureSample{0.0, 0.0}},
        {"busy", "some avg10=12.50 avg60=3.1 avg300=1 total=123456\nfull avg10=2.25 avg60=1 avg300=0 total=99\n",
         MemoryPressureSample{12.5, 2.25}},
        {"no full line", "some avg10=1.5 avg60=0 avg300=0 total=0\n", MemoryPressureSample{1.5, std::nullopt}},
        {"no final newline, CRLF", "some avg10=3.00 total=0\r\nfull avg10=1.00 total=0", MemoryPressureSample{3.0, 1.0}},
        {"unknown lines ignored", "cpu avg10=99\nsome avg10=4 total=1\n", MemoryPressureSample{4.0, std::nullopt}},
        {"empty", "", std::nullopt},
        {"full only", "full avg10=5.00 total=0\n", std::nullopt},
        {"no avg10", "some avg60=1.00 total=0\n", std::nullopt},
        {"avg10 not a number", "some avg10=abc total=0\n", std::nullopt},
        {"avg10 empty", "some avg10= total=0\n", std::nullopt},
        {"avg10 above 100", "some avg10=100.01 total=0\n", std::nullopt},
        {"avg10 negative", "some avg10=-1 total=0\n", std::nullopt},
        {"avg10 nan", "some avg10=nan total=0\n", std::nullopt},
        {"field without =", "some avg10=1.0 garbage\n", std::nullopt},
        {"repeated some", "some avg10=1\nsome avg10=2\n", std::nullopt},
        {"repeated avg10", "some avg10=1 avg10=2\n", std::nullopt},
        {"bare kind word", "some\n", std::nullopt},
        {"malformed full", "some avg10=1\nfull avg10=x\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseMemoryPressure(c.text), c.expected);
    }
}

TEST(MemoryPressureText, LevelsFollowTheThresholds) {
    struct Case {
        MemoryPressureSample sample;
        std::optional<MemoryPressureEvent> expected;
    };
    // The pairs stand on both sides of each limit: "some" gives nothing at 9.99, a warning at 10
    // and 39.9, and critical at 40. "full" turns critical at 10 even when "some" is only 5, and a
    // missing "full" leaves the choice to "some".
    const Case cases[] = {
        {{0.0, 0.0}, std::nullopt},
        {{9.99, 9.99}, std::nullopt},
        {{10.0, 0.0}, MemoryPressureEvent::warning},
        {{39.9, std::nullopt}, MemoryPressureEvent::warning},
        {{40.0, std::nullopt}, MemoryPressureEvent::critical},
        {{12.0, 10.0}, MemoryPressureEvent::critical},
        {{5.0, 10.0}, MemoryPressureEvent::critical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample.someAvg10);
        EXPECT_EQ(memoryPressureLevel(c.sample), c.expected);
    }
}

TEST(MemoryPressureText, ReadsTheFileWhenPresentAndNothingOtherwise) {
    kestrilo::testing::TempDir dir;
    EXPECT_EQ(MemoryPressureSource::readSample((dir / "absent").string()), std::nullopt);
    kestrilo::testing::writeFileText(dir / "pressure", "some avg10=20.00 avg60=0 avg300=0 total=1\nfull avg10=0.5 total=1\n");
    EXPECT_EQ(MemoryPressureSource::readSample((dir / "pressure").string()), (MemoryPressureSample{20.0, 0.5}));
    // One long run of letters with no line break and no field: the answer is "no sample", not an
    // error.
    kestrilo::testing::writeFileText(dir / "huge", std::string(10000, 's'));
    EXPECT_EQ(MemoryPressureSource::readSample((dir / "huge").string()), std::nullopt);
    EXPECT_EQ(MemoryPressureSource::readSample(dir.path().string()), std::nullopt);  // a folder
}

TEST_F(MainQueueTest, SimulatedPressureArrivesOnTheMainQueueUntilCancelled) {
    std::vector<MemoryPressureEvent> events;
    std::thread::id handledOn;
    kestrilo::testing::TempDir dir;
    MemoryPressureSource::Options options;
    // With no file to poll, the events come from simulate() alone and their number is exact.
    options.path = (dir / "absent").string();
    // The handler writes plain variables without a lock, which holds because it runs on the thread
    // that drains the main queue, this one.
    MemoryPressureSource source(DispatchQueue::main(), [&](MemoryPressureEvent e) {
        events.push_back(e);
        handledOn = std::this_thread::get_id();
    }, options);
    source.resume();
    EXPECT_FALSE(source.isPolling()) << "no pressure file: nothing to poll";
    source.simulate(false);
    source.simulate(true);
    EXPECT_TRUE(events.empty()) << "delivered before the main queue was drained";
    EXPECT_TRUE(runMainQueueUntilIdle());
    EXPECT_EQ(events, (std::vector<MemoryPressureEvent>{MemoryPressureEvent::warning, MemoryPressureEvent::critical}));
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    // The event is already on the main queue when cancel() comes, so the source must check for
    // cancellation again on delivery, not just when an event is raised.
    source.simulate(true);
    source.cancel();  // queued but not handled: dropped
    source.simulate(false);
    EXPECT_TRUE(source.isCancelled());
    EXPECT_TRUE(runMainQueueUntilIdle());
    EXPECT_EQ(events.size(), 2u);
}

TEST(MemoryPressureEdge, ReportsEachRiseOnce) {
    using E = MemoryPressureEvent;
    using L = std::optional<MemoryPressureEvent>;
    struct Step {
        L level;
        L reported;
    };
    // Only a rise is reported: nothing to warning, warning to critical, nothing straight to
    // critical. Staying level and falling are silent, and after a fall to nothing the next rise is
    // reported again, as the last step shows.
    const Step steps[] = {
        {std::nullopt, std::nullopt}, {E::warning, E::warning},   {E::warning, std::nullopt},
        {E::critical, E::critical},   {E::critical, std::nullopt}, {E::warning, std::nullopt},
        {std::nullopt, std::nullopt}, {E::critical, E::critical},  {std::nullopt, std::nullopt},
        {E::warning, E::warning},
    };
    // One object sees all the steps, since each answer depends on the level seen before it; the
    // steps cannot be reordered or run alone.
    MemoryPressureEdge edge;
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(edge.observe(steps[i].level), steps[i].reported);
    }
}

TEST_F(MainQueueTest, PolledCriticalPressureIsDeliveredOnTheMainQueue) {
    kestrilo::testing::TempDir dir;
    // Both figures are critical by themselves: 55 is over the limit of 40 for "some" and 20 is
    // over the limit of 10 for "full".
    kestrilo::testing::writeFileText(dir / "pressure", "some avg10=55.00 avg60=0 avg300=0 total=1\nfull avg10=20.00 total=1\n");
    MemoryPressureSource::Options options;
    options.path = (dir / "pressure").string();
    options.pollSeconds = 0.1;
    std::vector<MemoryPressureEvent> events;
    MemoryPressureSource source(DispatchQueue::main(), [&](MemoryPressureEvent e) { events.push_back(e); }, options);
    source.resume();
    EXPECT_TRUE(source.isPolling());
    // The event appears when a poll comes round, so the queue is drained repeatedly until it does.
    ASSERT_TRUE(drainMainUntil([&] { return !events.empty(); }));
    // The file keeps its contents, so any later poll sees the same level and must not add a second
    // event.
    EXPECT_EQ(events, std::vector<MemoryPressureEvent>{MemoryPressureEvent::critical});
    source.cancel();
    EXPECT_FALSE(source.isPolling());
    EXPECT_TRUE(runMainQueueUntilIdle());
}

// The destructor cancels: it must not return while the handler still runs on a worker, or the handler
// would use an owner that is gone. Cancelling from inside the handler must not wait for itself.
TEST(MemoryPressureSourceCancel, WaitsForAHandlerOnAnotherThreadButNotForItself) {
    kestrilo::testing::TempDir dir;
    MemoryPressureSource::Options options;
    options.path = (dir / "absent").string();
    std::atomic<bool> entered{false}, release{false}, finished{false};
    auto source = std::make_unique<MemoryPressureSource>(DispatchQueue::global(), [&](MemoryPressureEvent) {
        entered = true;
        while (!release) std::this_thread::yield();
        finished = true;
    }, options);
    source->simulate(true);
    while (!entered) std::this_thread::yield();
    std::atomic<bool> finishedAtReturn{false}, returned{false};
    // The destructor blocks until release is set, and this thread sets it. Destroying the source
    // here would leave nobody to let the handler finish.
    std::thread owner([&] {
        source.reset();
        // Sampled straight after the reset: true shows that the destructor outlasted the handler,
        // which sets finished as its last act.
        finishedAtReturn = finished.load();
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // room for a cancel that does not wait
    // An EXPECT, so that the test goes on after a failure to release the handler and join the
    // owner.
    EXPECT_FALSE(returned) << "destroyed while its handler was running";
    release = true;
    owner.join();
    EXPECT_TRUE(finishedAtReturn);

    Latch done;
    // Declared before it is filled because the handler uses this pointer. simulate() comes after
    // the assignment, so the handler does not find it empty.
    std::unique_ptr<MemoryPressureSource> selfCancelling;
    selfCancelling = std::make_unique<MemoryPressureSource>(DispatchQueue::global(), [&](MemoryPressureEvent) {
        // If this call waited for running handlers it would wait for itself, the latch would stay
        // shut and the wait below would time out.
        selfCancelling->cancel();
        done.open();
    }, options);
    selfCancelling->simulate(false);
    ASSERT_TRUE(done.waitFor(std::chrono::seconds(30))) << "cancel from inside the handler hung";
    EXPECT_TRUE(selfCancelling->isCancelled());
}
