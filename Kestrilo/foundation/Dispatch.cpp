#include "foundation/Dispatch.h"

#include "foundation/Clock.h"
#include "foundation/Log.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kestrilo {

namespace {

constexpr size_t kQosCount = 5;

// Counts every hand-over of work (pool, main queue, timer), so an idle check can tell whether work
// moved while it looked.
std::atomic<uint64_t> gWorkEpoch{0};

// Dynamic initialisation runs on the thread that starts the process.
const std::thread::id gMainThread = std::this_thread::get_id();

thread_local QualityOfService tlQos = QualityOfService::userInitiated;
thread_local std::vector<const DispatchQueue*> tlRunningQueues;  // queues whose blocks this thread runs
thread_local bool tlDrainingMain = false;

[[noreturn]] void diedOfException(const std::string& where) {
    std::string what = "unknown exception";
    try {
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    Log::write("[Dispatch] work on " + where + " threw: " + what);
    std::terminate();
}

// Async work may not let an exception escape: no thread is waiting to receive it.
void runAsyncJob(std::function<void()>& job, const std::string& where) {
    try {
        job();
    } catch (...) {
        diedOfException(where);
    }
}

struct RunningQueueScope {
    explicit RunningQueueScope(const DispatchQueue* queue) { tlRunningQueues.push_back(queue); }
    ~RunningQueueScope() { tlRunningQueues.pop_back(); }
};

// What a sync caller waits on; shared with the block, which may finish touching it after the caller left.
struct SyncState {
    std::atomic<bool> done{false};
    std::exception_ptr error;  // written before done
    std::mutex m;
    std::condition_variable cv;

    static std::function<void()> wrap(std::shared_ptr<SyncState> state, const std::function<void()>& work) {
        return [state = std::move(state), &work] {
            try {
                work();
            } catch (...) {
                state->error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(state->m);
                state->done.store(true, std::memory_order_release);
            }
            state->cv.notify_all();
        };
    }
};

uint64_t delayNanos(double seconds) {
    if (!(seconds > 0.0)) return 0;                       // negative and NaN: now
    if (seconds > 1.0e9) return 1'000'000'000'000'000'000;  // about 31 years: never, in practice
    return static_cast<uint64_t>(seconds * 1.0e9);
}

// One thread that hands delayed work to its queue when it falls due.
class DelayTimer {
public:
    static DelayTimer& shared() {
        static DelayTimer* timer = new DelayTimer();  // never destroyed: see Dispatch.h
        return *timer;
    }

    void add(uint64_t deadline, std::shared_ptr<DispatchQueue> queue, std::function<void()> work) {
        {
            std::lock_guard<std::mutex> lock(m_);
            entries_.emplace(std::make_pair(deadline, nextSeq_++), Entry{std::move(queue), std::move(work)});
            gWorkEpoch.fetch_add(1);
            if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
        }
        cv_.notify_one();
    }

    bool isIdle() {
        std::lock_guard<std::mutex> lock(m_);
        return entries_.empty() && firing_ == 0;
    }

private:
    struct Entry {
        std::shared_ptr<DispatchQueue> queue;
        std::function<void()> work;
    };

    void loop() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            if (entries_.empty()) {
                cv_.wait(lock);
                continue;
            }
            auto first = entries_.begin();
            const uint64_t deadline = first->first.first;
            if (monotonicNanos() < deadline) {
                using namespace std::chrono;
                cv_.wait_until(lock, steady_clock::time_point(duration_cast<steady_clock::duration>(nanoseconds(deadline))));
                continue;
            }
            Entry entry = std::move(first->second);
            entries_.erase(first);
            ++firing_;
            lock.unlock();
            entry.queue->async(std::move(entry.work));
            entry = {};
            lock.lock();
            --firing_;
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::map<std::pair<uint64_t, uint64_t>, Entry> entries_;  // by deadline, then arrival
    uint64_t nextSeq_ = 0;
    size_t firing_ = 0;
    std::thread thread_;
};

struct MainHooks {
    std::mutex m;
    std::function<void()> wake;
};

MainHooks& mainHooks() {
    static MainHooks* hooks = new MainHooks();
    return *hooks;
}

void callWakeHandler() {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(mainHooks().m);
        wake = mainHooks().wake;
    }
    if (wake) wake();
}

struct PerformState {
    const std::function<void(int64_t)>* body = nullptr;  // touched only for indices below iterations
    int64_t iterations = 0;
    std::atomic<int64_t> next{0};
    std::atomic<int64_t> finished{0};
    std::atomic<bool> failed{false};
    std::mutex m;
    std::condition_variable cv;
    std::exception_ptr error;  // the first one; under m

    void runSome() {
        int64_t ran = 0;
        for (;;) {
            const int64_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= iterations) break;
            ++ran;
            if (failed.load(std::memory_order_relaxed)) continue;  // claimed, counted, skipped
            try {
                (*body)(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(m);
                if (!error) error = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
            }
        }
        if (ran == 0) return;
        if (finished.fetch_add(ran, std::memory_order_acq_rel) + ran == iterations) {
            std::lock_guard<std::mutex> lock(m);
            cv.notify_all();
        }
    }
};

}  // namespace

// ---- DispatchWorkItem

void DispatchWorkItem::perform() {
    if (isCancelled() || !block_) return;
    block_();
}

// ---- WorkerPool

struct WorkerPool::State {
    std::mutex m;
    std::condition_variable cv;
    std::array<std::deque<std::function<void()>>, kQosCount> lists;  // by QualityOfService, highest first
    size_t queued = 0;
    size_t running = 0;
    bool stopping = false;
    std::vector<std::thread> threads;
};

namespace {

// The calling thread's nice value (on Linux a thread's own, not the process's).
int threadNice() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return errno == 0 ? nice : 0;
}

}  // namespace

WorkerPool::WorkerPool(int64_t threadCount, int niceIncrement) : state_(std::make_unique<State>()) {
    threadTotal_ = static_cast<size_t>(std::max<int64_t>(threadCount, 1));
    const int nice = std::min(threadNice() + std::clamp(niceIncrement, 0, 19), 19);
    state_->threads.reserve(threadTotal_);
    for (size_t i = 0; i < threadTotal_; ++i) state_->threads.emplace_back([this, nice] { workerLoop(nice); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(state_->m);
        state_->stopping = true;
    }
    state_->cv.notify_all();
    for (std::thread& thread : state_->threads) thread.join();
}

WorkerPool& WorkerPool::shared() {
    static WorkerPool* pool =
        new WorkerPool(std::max<int64_t>(activeProcessorCount(), 2), kSharedNiceIncrement);  // never destroyed
    return *pool;
}

void WorkerPool::submit(QualityOfService qos, std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(state_->m);
        assert((!state_->stopping || state_->running > 0) && "submit: pool already stopped");
        state_->lists[static_cast<size_t>(qos)].push_back(std::move(job));
        ++state_->queued;
        gWorkEpoch.fetch_add(1);
    }
    state_->cv.notify_one();
}

bool WorkerPool::isIdle() const {
    std::lock_guard<std::mutex> lock(state_->m);
    return state_->queued == 0 && state_->running == 0;
}

void WorkerPool::workerLoop(int nice) {
    // Only lowers: the thread started at its maker's value. A refusal leaves it there.
    if (nice > threadNice()) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.m);
    for (;;) {
        // While stopping, queued work still runs; a running job may queue more, so wait for it.
        s.cv.wait(lock, [&] { return s.queued > 0 || (s.stopping && s.running == 0); });
        if (s.queued == 0) break;
        size_t level = 0;
        while (s.lists[level].empty()) ++level;
        std::function<void()> job = std::move(s.lists[level].front());
        s.lists[level].pop_front();
        --s.queued;
        ++s.running;
        lock.unlock();
        tlQos = static_cast<QualityOfService>(level);
        job();      // queue wrappers catch what their blocks throw
        job = {};   // captures released outside the lock
        lock.lock();
        --s.running;
        if (s.stopping && s.running == 0 && s.queued == 0) s.cv.notify_all();
    }
    lock.unlock();
    s.cv.notify_all();
}

void WorkerPool::concurrentPerform(int64_t iterations, const std::function<void(int64_t)>& body) {
    if (iterations <= 0) return;
    if (iterations == 1) {
        body(0);
        return;
    }
    auto state = std::make_shared<PerformState>();
    state->body = &body;
    state->iterations = iterations;
    const int64_t helpers = std::min<int64_t>(iterations - 1, threadCount());
    for (int64_t h = 0; h < helpers; ++h) submit(tlQos, [state] { state->runSome(); });
    state->runSome();
    {
        std::unique_lock<std::mutex> lock(state->m);
        state->cv.wait(lock, [&] { return state->finished.load(std::memory_order_acquire) == iterations; });
    }
    if (state->error) std::rethrow_exception(state->error);
}

void concurrentPerform(int64_t iterations, const std::function<void(int64_t)>& body) {
    WorkerPool::shared().concurrentPerform(iterations, body);
}

int64_t activeProcessorCount() {
    // The affinity mask may be wider than the default cpu_set_t on very large machines: grow it.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int rc = sched_getaffinity(0, size, set);
        const int err = errno;
        const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (rc == 0 && count > 0) return count;
        if (rc == 0 || err != EINVAL) break;
    }
    return std::max<int64_t>(std::thread::hardware_concurrency(), 1);
}

// ---- DispatchQueue

struct DispatchQueue::Private {};

struct DispatchQueue::Pending {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    size_t running = 0;         // limited queues: blocks executing now
    size_t scheduled = 0;       // limited queues: drain jobs handed to the pool, not yet started
    bool wakeRequested = false;  // main queue: the wake handler was called since the last drain began
};

DispatchQueue::DispatchQueue(Private, Kind kind, std::string label, QualityOfService qos, int64_t width,
                             WorkerPool* pool)
    : kind_(kind),
      label_(std::move(label)),
      qos_(qos),
      width_(static_cast<size_t>(std::max<int64_t>(width, 1))),
      pool_(pool),
      pending_(std::make_unique<Pending>()) {}

DispatchQueue::~DispatchQueue() = default;

DispatchQueue& DispatchQueue::main() {
    static auto* queue = new std::shared_ptr<DispatchQueue>(std::make_shared<DispatchQueue>(
        Private{}, Kind::main, "com.sorvane.main", QualityOfService::userInteractive, 1, nullptr));
    return **queue;
}

DispatchQueue& DispatchQueue::global(QualityOfService qos) {
    static auto* queues = [] {
        static const char* const kLabels[kQosCount] = {
            "com.sorvane.global.user-interactive", "com.sorvane.global.user-initiated",
            "com.sorvane.global.default", "com.sorvane.global.utility", "com.sorvane.global.background"};
        auto* made = new std::array<std::shared_ptr<DispatchQueue>, kQosCount>();
        for (size_t i = 0; i < kQosCount; ++i) {
            (*made)[i] = std::make_shared<DispatchQueue>(Private{}, Kind::global, kLabels[i],
                                                         static_cast<QualityOfService>(i), 1,
                                                         &WorkerPool::shared());
        }
        return made;
    }();
    return *(*queues)[static_cast<size_t>(qos)];
}

std::shared_ptr<DispatchQueue> DispatchQueue::makeSerial(std::string label, QualityOfService qos, WorkerPool& pool) {
    return makeLimited(std::move(label), qos, 1, pool);
}

std::shared_ptr<DispatchQueue> DispatchQueue::makeLimited(std::string label, QualityOfService qos,
                                                          int64_t maxConcurrent, WorkerPool& pool) {
    return std::make_shared<DispatchQueue>(Private{}, Kind::limited, std::move(label), qos, maxConcurrent, &pool);
}

void DispatchQueue::async(std::function<void()> work) { enqueue(std::move(work)); }

void DispatchQueue::async(std::shared_ptr<DispatchWorkItem> item) {
    enqueue([item = std::move(item)] { item->perform(); });
}

void DispatchQueue::asyncAfter(double seconds, std::function<void()> work) {
    DelayTimer::shared().add(monotonicNanos() + delayNanos(seconds), shared_from_this(), std::move(work));
}

void DispatchQueue::asyncAfter(double seconds, std::shared_ptr<DispatchWorkItem> item) {
    asyncAfter(seconds, [item = std::move(item)] { item->perform(); });
}

void DispatchQueue::enqueue(std::function<void()> work) {
    Pending& p = *pending_;
    switch (kind_) {
    case Kind::main: {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(p.m);
            p.jobs.push_back(std::move(work));
            wake = !p.wakeRequested;
            p.wakeRequested = true;
            gWorkEpoch.fetch_add(1);
        }
        p.cv.notify_all();
        if (wake) callWakeHandler();
        return;
    }
    case Kind::global:
        pool_->submit(qos_, [this, work = std::move(work)]() mutable { runAsyncJob(work, label_); });
        return;
    case Kind::limited: {
        std::lock_guard<std::mutex> lock(p.m);
        p.jobs.push_back(std::move(work));
        pumpLocked();
        return;
    }
    }
}

// Limited queues: keep enough drain jobs in the pool for the blocks waiting, within the width.
void DispatchQueue::pumpLocked() {
    Pending& p = *pending_;
    while (p.running + p.scheduled < width_ && p.scheduled < p.jobs.size()) {
        ++p.scheduled;
        pool_->submit(qos_, [self = shared_from_this()] { self->drainOne(); });
    }
}

void DispatchQueue::drainOne() {
    Pending& p = *pending_;
    std::function<void()> job;
    {
        std::lock_guard<std::mutex> lock(p.m);
        --p.scheduled;
        if (p.jobs.empty() || p.running >= width_) return;  // a sync caller took it, or a slot is busy
        job = std::move(p.jobs.front());
        p.jobs.pop_front();
        ++p.running;
    }
    {
        RunningQueueScope scope(this);
        runAsyncJob(job, label_);
        job = {};
    }
    {
        std::lock_guard<std::mutex> lock(p.m);
        --p.running;
        pumpLocked();
    }
    p.cv.notify_all();
}

bool DispatchQueue::runningOnThisThread() const {
    return std::find(tlRunningQueues.begin(), tlRunningQueues.end(), this) != tlRunningQueues.end();
}

void DispatchQueue::sync(const std::function<void()>& work) {
    if (kind_ == Kind::global || runningOnThisThread() || (kind_ == Kind::main && (tlDrainingMain || isMainThread()))) {
        work();
        return;
    }
    auto state = std::make_shared<SyncState>();
    if (kind_ == Kind::main) {
        enqueue(SyncState::wrap(state, work));
        std::unique_lock<std::mutex> lock(state->m);
        state->cv.wait(lock, [&] { return state->done.load(std::memory_order_acquire); });
        lock.unlock();
        if (state->error) std::rethrow_exception(state->error);
        return;
    }

    Pending& p = *pending_;
    std::unique_lock<std::mutex> lock(p.m);
    p.jobs.push_back(SyncState::wrap(state, work));
    // Run blocks from the front ourselves whenever a slot is free, until ours has run (here or on the
    // pool); waiting for a pool thread could wait forever when the pool is busy with callers like us.
    for (;;) {
        p.cv.wait(lock, [&] {
            return state->done.load(std::memory_order_acquire) || (p.running < width_ && !p.jobs.empty());
        });
        if (state->done.load(std::memory_order_acquire)) break;
        std::function<void()> job = std::move(p.jobs.front());
        p.jobs.pop_front();
        ++p.running;
        lock.unlock();
        {
            RunningQueueScope scope(this);
            runAsyncJob(job, label_);
            job = {};
        }
        lock.lock();
        --p.running;
        pumpLocked();
        p.cv.notify_all();
    }
    lock.unlock();
    if (state->error) std::rethrow_exception(state->error);
}

// ---- main queue

bool isMainThread() { return std::this_thread::get_id() == gMainThread; }

void setMainQueueWakeHandler(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(mainHooks().m);
    mainHooks().wake = std::move(wake);
}

size_t drainMainQueue() {
    DispatchQueue::Pending& p = *DispatchQueue::main().pending_;
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(p.m);
        batch.swap(p.jobs);
        p.wakeRequested = false;
    }
    const bool wasDraining = tlDrainingMain;
    tlDrainingMain = true;
    size_t ran = 0;
    for (std::function<void()>& job : batch) {
        runAsyncJob(job, DispatchQueue::main().label());
        job = {};
        ++ran;
    }
    tlDrainingMain = wasDraining;
    return ran;
}

bool runMainQueueUntilIdle(double timeoutSeconds) {
    DispatchQueue::Pending& p = *DispatchQueue::main().pending_;
    const uint64_t deadline = monotonicNanos() + delayNanos(timeoutSeconds);
    for (;;) {
        drainMainQueue();
        // Upstream first (timer, pool, main); idle only if no work changed hands meanwhile.
        const uint64_t epoch = gWorkEpoch.load();
        const bool quiet = DelayTimer::shared().isIdle() && WorkerPool::shared().isIdle();
        std::unique_lock<std::mutex> lock(p.m);
        if (quiet && p.jobs.empty() && epoch == gWorkEpoch.load()) return true;
        if (monotonicNanos() >= deadline) return false;
        // Arrivals on the main queue wake us at once; pool and timer progress is looked at again soon.
        p.cv.wait_for(lock, std::chrono::milliseconds(1), [&] { return !p.jobs.empty(); });
    }
}

}  // namespace kestrilo
