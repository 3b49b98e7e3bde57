#pragma once
// In-process notifications by name, delivered synchronously on the posting thread.
#include <any>
#include <condition_variable>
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
    // After it returns the observer is not called again, also not by the rest of a post in progress,
    // and no call of it is still running on another thread: removal waits for those to finish. Calls
    // running on this thread (removal from inside the callback) are not waited for. An unknown token
    // is ignored. Two callbacks on two threads that each remove the other's observer deadlock.
    void removeObserver(ObserverToken token);

    // Calls every observer of name that was registered when the post began, in the order they were
    // added. Callbacks run outside the centre's lock: they may post, add and remove observers. An
    // exception from a callback ends the post and reaches the poster.
    void post(std::string_view name, const NotificationUserInfo& userInfo = {});

private:
    struct Observer;
    mutable std::mutex mutex_;
    std::condition_variable callEnded_;  // a call of a removed observer finished
    std::vector<std::shared_ptr<Observer>> observers_;
};

}  // namespace kestrilo
