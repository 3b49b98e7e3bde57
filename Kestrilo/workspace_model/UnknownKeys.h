#pragma once
// The keys of a record that the record does not know, kept to be written back. Most records have
// none, so none costs one pointer rather than an empty map; copies share the keys until one writes.
// Reads and writes as the map it holds.
#include "workspace_model/JSONValue.h"
#include "workspace_model/SharedOptional.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace kestrilo {

class UnknownKeys {
public:
    using Object = JSONValue::Object;
    using const_iterator = Object::const_iterator;

    UnknownKeys() = default;
    UnknownKeys(Object keys) {  // NOLINT: as the map
        if (!keys.empty()) keys_ = std::move(keys);
    }

    const Object& map() const { return keys_ ? *keys_ : none(); }
    operator const Object&() const { return map(); }  // NOLINT

    bool empty() const { return !keys_ || keys_->empty(); }
    size_t size() const { return keys_ ? keys_->size() : 0; }
    const_iterator begin() const { return map().begin(); }
    const_iterator end() const { return map().end(); }
    const_iterator find(std::string_view key) const { return map().find(key); }
    size_t count(std::string_view key) const { return map().count(key); }
    bool contains(std::string_view key) const { return map().contains(key); }
    const JSONValue& at(std::string_view key) const {
        auto found = map().find(key);
        if (found == map().end()) throw std::out_of_range("UnknownKeys::at");
        return found->second;
    }

    JSONValue& operator[](const std::string& key) { return own()[key]; }
    template <class V>
    void insert_or_assign(std::string key, V&& value) {
        own().insert_or_assign(std::move(key), std::forward<V>(value));
    }
    template <class... Args>
    auto emplace(Args&&... args) {
        return own().emplace(std::forward<Args>(args)...);
    }
    size_t erase(std::string_view key) {
        if (!contains(key)) return 0;
        Object& keys = *keys_;
        keys.erase(keys.find(key));
        if (keys.empty()) keys_.reset();
        return 1;
    }
    void clear() { keys_.reset(); }

private:
    static const Object& none() {
        static const Object empty;
        return empty;
    }
    Object& own() {
        if (!keys_) keys_.emplace();
        return *keys_;
    }

    SharedOptional<Object> keys_;  // absent while there are none
};

}  // namespace kestrilo
