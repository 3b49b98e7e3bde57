#include "foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>

namespace kestrilo {

struct NotificationCenter::Observer {
    ObserverToken token;
    std::string name;
    Callback callback;
    std::atomic<bool> active{true};
};

namespace {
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
        std::lock_guard lock(mutex_);
        auto it = std::find_if(observers_.begin(), observers_.end(),
                               [token](const auto& observer) { return observer->token == token; });
        if (it == observers_.end()) return;
        (*it)->active.store(false);
        removed = std::move(*it);
        observers_.erase(it);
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
    for (const auto& observer : targets)
        if (observer->active.load()) observer->callback(notification);
}

}  // namespace kestrilo
