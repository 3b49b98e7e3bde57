#pragma once
// Work queues: the main queue, global queues by quality of service, labelled serial (or width-limited)
// queues, delayed work and a parallel loop, all served by one worker pool.
//
// Work must not throw out of an async block: an exception escaping async work is reported on standard
// error and ends the process, as no exception may cross a thread. Exceptions of sync work and of
// concurrentPerform bodies reach the calling thread.
//
// The shared pool, the main queue, the global queues and the delay timer are created on first use and
// deliberately never destroyed: their threads simply stop with the process, so static destruction never
// waits on work that might itself wait on something already destroyed.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace kestrilo {

// Higher classes are served first; the order is a preference, never a guarantee.
enum class QualityOfService : uint8_t { userInteractive, userInitiated, defaultClass, utility, background };

// A block that can be cancelled before it starts; cancelling a running block does not stop it.
class DispatchWorkItem {
public:
    explicit DispatchWorkItem(std::function<void()> block) : block_(std::move(block)) {}
    static std::shared_ptr<DispatchWorkItem> make(std::function<void()> block) {
        return std::make_shared<DispatchWorkItem>(std::move(block));
    }
    void perform();  // runs the block unless cancelled
    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

private:
    std::function<void()> block_;
    std::atomic<bool> cancelled_{false};
};

// A fixed set of threads taking jobs from one list per quality of service, highest first.
class WorkerPool {
public:
    // How far the shared pool's threads run below the thread that made it (the GUI thread in the
    // application): a frame waits on that thread and on the GL driver's threads it made, which
    // otherwise share the processors evenly with every busy worker.
    static constexpr int kSharedNiceIncrement = 5;

    // At least one thread. Each thread's scheduling priority is lowered by niceIncrement steps
    // (0 … 19) from that of the constructing thread: Linux nice values, which belong to a thread
    // and can be lowered but not raised back without privilege, so a thread keeps one for every job.
    explicit WorkerPool(int64_t threadCount, int niceIncrement = 0);
    ~WorkerPool();                             // runs what is queued, then joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // activeProcessorCount() threads, at least 2, kSharedNiceIncrement below the first caller;
    // never destroyed.
    static WorkerPool& shared();

    int64_t threadCount() const { return static_cast<int64_t>(threadTotal_); }
    void submit(QualityOfService qos, std::function<void()> job);

    // Runs body(0) ... body(iterations - 1), spread over the pool, and returns when every iteration has
    // ended. The calling thread takes part, so a call from a worker (nested or not) never waits on a
    // busy pool: at worst the caller runs every iteration itself. When a body throws, iterations not yet
    // started are skipped and the first exception is rethrown here once the running ones have ended.
    void concurrentPerform(int64_t iterations, const std::function<void(int64_t)>& body);

    // Nothing queued and nothing running.
    bool isIdle() const;

private:
    struct State;
    void workerLoop(int nice);
    std::unique_ptr<State> state_;
    size_t threadTotal_ = 0;
};

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    enum class Kind : uint8_t { main, global, limited };
    struct Private;  // construction goes through the factories below

    // Runs only on the thread that drains it (drainMainQueue).
    static DispatchQueue& main();
    // Concurrent queues on the shared pool.
    static DispatchQueue& global(QualityOfService qos = QualityOfService::defaultClass);
    // FIFO, one block at a time, run on the pool.
    static std::shared_ptr<DispatchQueue> makeSerial(std::string label,
                                                     QualityOfService qos = QualityOfService::defaultClass,
                                                     WorkerPool& pool = WorkerPool::shared());
    // FIFO start order, at most maxConcurrent blocks at a time (at least 1).
    static std::shared_ptr<DispatchQueue> makeLimited(std::string label, QualityOfService qos,
                                                      int64_t maxConcurrent,
                                                      WorkerPool& pool = WorkerPool::shared());

    DispatchQueue(Private, Kind kind, std::string label, QualityOfService qos, int64_t width, WorkerPool* pool);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const { return label_; }
    QualityOfService qos() const { return qos_; }
    Kind kind() const { return kind_; }

    void async(std::function<void()> work);
    void async(std::shared_ptr<DispatchWorkItem> item);
    // Runs work on this queue and waits for it. Where the queue is free the caller runs the work (and
    // any blocks queued before it) itself, so a worker never waits on a pool it is keeping busy. Sync
    // onto the queue the caller is already running, or onto the main queue from its draining thread or
    // the process's main thread, runs inline instead of deadlocking. Exceptions of work are rethrown here.
    void sync(const std::function<void()>& work);
    // Queues work on this queue no earlier than seconds from now (negative or NaN: now).
    void asyncAfter(double seconds, std::function<void()> work);
    void asyncAfter(double seconds, std::shared_ptr<DispatchWorkItem> item);

private:
    struct Pending;
    void enqueue(std::function<void()> work);
    void pumpLocked();
    void drainOne();
    bool runningOnThisThread() const;

    friend size_t drainMainQueue();
    friend bool runMainQueueUntilIdle(double timeoutSeconds);
    friend void setMainQueueWakeHandler(std::function<void()> wake);

    Kind kind_;
    std::string label_;
    QualityOfService qos_;
    size_t width_;
    WorkerPool* pool_;
    std::unique_ptr<Pending> pending_;
};

// The thread that started the process.
bool isMainThread();

// The application's event loop sets a handler that is called (from any thread, no lock held) when work
// arrives on an idle main queue; it should arrange for drainMainQueue() to run soon on the main thread.
void setMainQueueWakeHandler(std::function<void()> wake);
// Runs the blocks queued on the main queue at the moment of the call, on the calling thread; blocks they
// queue run on the next drain. Returns how many ran.
size_t drainMainQueue();
// Drains the main queue until it is empty and the shared pool and the delay timer have nothing left
// (so work handed back from the pool is run too). False when timeoutSeconds passed first. For tests.
bool runMainQueueUntilIdle(double timeoutSeconds = 60.0);

// The shared pool's parallel loop (see WorkerPool::concurrentPerform).
void concurrentPerform(int64_t iterations, const std::function<void(int64_t)>& body);

// Processors this process may run on (its CPU affinity), at least 1.
int64_t activeProcessorCount();

// Containers of at least this many entries (a heavy page's) are worth freeing on a worker.
inline constexpr size_t kReleasedOnWorkerFrom = 4096;

// Destroys value on a worker: a container of as many objects as a heavy page holds, whose freeing
// would otherwise hold the thread that lets it go. Nothing else may still refer into it.
template <class T> void releaseOnWorker(T&& value) {
    auto held = std::make_shared<std::decay_t<T>>(std::forward<T>(value));
    DispatchQueue::global(QualityOfService::utility).async([held] { std::decay_t<T> gone = std::move(*held); });
}

}  // namespace kestrilo
