/*
 * Keeps named observers in one list and calls the matching ones on the thread that posts. A post
 * copies the matching entries under the mutex, then calls them with the mutex released, recording
 * its thread in the entry for the length of the call. Removal clears the active flag and uses
 * those records to wait until no other thread is still inside the callback.
 */
#include "foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace kestrilo {

// Shared by the list and by posts in progress, so an entry taken out of the list lives until the
// last post holding it lets go.
struct NotificationCenter::Observer {
    ObserverToken token;
    std::string name;
    Callback callback;
    // Guarded by the centre's mutex.
    bool active = true;
    std::vector<std::thread::id> callers;  // one entry per call running now (nested calls repeat)
};

namespace {
// Shared by all centres, so a token from one centre never matches an observer of another.
std::atomic<NotificationCenter::ObserverToken> nextToken{1};
}

NotificationCenter& NotificationCenter::shared() {
    static NotificationCenter* const center = new NotificationCenter;  // outlives every static observer
    return *center;
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(std::string name, Callback callback) {
    auto observer = std::make_shared<Observer>();
    observer->token = nextToken.fetch_add(1, std::memory_order_relaxed);
    observer->name = std::move(name);
    observer->callback = std::move(callback);
    std::lock_guard lock(mutex_);
    observers_.push_back(observer);
    return observer->token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
    std::shared_ptr<Observer> removed;  // released outside the lock: its callback may own anything
    {
        std::unique_lock lock(mutex_);
        auto it = std::find_if(observers_.begin(), observers_.end(),
                               [token](const auto& observer) { return observer->token == token; });
        if (it == observers_.end()) return;
        removed = std::move(*it);
        observers_.erase(it);
        removed->active = false;
        // Calls on this thread are the frames below us: waiting for them would never end.
        const std::thread::id self = std::this_thread::get_id();
        // With callers {A, B} and removal on A, this waits until B's entry is gone; A's may
        // remain. Waiting releases the mutex, which CallEnd needs to erase the entry.
        callEnded_.wait(lock, [&] {
            return std::all_of(removed->callers.begin(), removed->callers.end(),
                               [self](std::thread::id caller) { return caller == self; });
        });
    }
}

void NotificationCenter::post(std::string_view name, const NotificationUserInfo& userInfo) {
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& observer : observers_)
            if (observer->name == name) targets.push_back(observer);
    }
    if (targets.empty()) return;
    const Notification notification{std::string(name), userInfo};
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& observer : targets) {
        {
            // Check and record share one lock: a removal either comes first and the call is
            // skipped, or it finds this thread in callers and waits.
            std::lock_guard lock(mutex_);
            if (!observer->active) continue;  // removed since the post began
            observer->callers.push_back(self);
        }
        struct CallEnd {  // also when the callback throws
            NotificationCenter& center;
            Observer& observer;
            std::thread::id self;
            ~CallEnd() {
                std::lock_guard lock(center.mutex_);
                auto& callers = observer.callers;
                // Erases one entry only, so an outer call of the same observer on this thread
                // stays recorded.
                callers.erase(std::find(callers.begin(), callers.end(), self));
                if (!observer.active) center.callEnded_.notify_all();
            }
        } end{*this, *observer, self};
        observer->callback(notification);
    }
}

}  // namespace kestrilo
