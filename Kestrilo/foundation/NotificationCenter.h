#pragma once
// In-process notifications by name, delivered synchronously on the posting thread.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

using NotificationUserInfo = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    NotificationUserInfo userInfo;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;
    using ObserverToken = uint64_t;  // never 0, never reused within a process

    // The process's default centre.
    static NotificationCenter& shared();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    ObserverToken addObserver(std::string name, Callback callback);
    // After it returns the observer is not called again, also not by the rest of a post in progress
    // (a call already running on another thread still finishes). An unknown token is ignored.
    void removeObserver(ObserverToken token);

    // Calls every observer of name that was registered when the post began, in the order they were
    // added. Callbacks run outside the centre's lock: they may post, add and remove observers. An
    // exception from a callback ends the post and reaches the poster.
    void post(std::string_view name, const NotificationUserInfo& userInfo = {});

private:
    struct Observer;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Observer>> observers_;
};

}  // namespace kestrilo
