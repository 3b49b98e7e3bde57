#pragma once
// A map of records shared copy-on-write, table and entries alike, read as an unordered map: copying a
// map copies one pointer, and a write copies only what it touches (the table's pointers when the table
// is shared, and the one entry written when another map still holds it). So a session can copy a
// sample's record for an edit, or keep it for undo, without copying the gates nobody changed.
//
// Shared tables and shared entries are never changed, so a map held on another thread stays as it
// was. Reads through a const map never unshare; a mutable iterator unshares its entry when it is
// dereferenced, and mutable iteration over the whole map makes every entry its own. A reference
// taken through a mutable access is the map's own only until the map is next copied: write through
// it before copying, or look the entry up again after.
#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace kestrilo {

template <class Key, class T, class Hash = std::hash<Key>, class KeyEqual = std::equal_to<Key>>
class CowMap {
public:
    using key_type = Key;
    using mapped_type = T;
    using value_type = std::pair<const Key, T>;
    using size_type = size_t;

private:
    using Entry = std::shared_ptr<value_type>;
    using Table = std::unordered_map<Key, Entry, Hash, KeyEqual>;

public:
    class iterator;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CowMap::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;
        const_iterator() = default;
        explicit const_iterator(typename Table::const_iterator at) : at_(at) {}
        const value_type& operator*() const { return *at_->second; }
        const value_type* operator->() const { return at_->second.get(); }
        const_iterator& operator++() { ++at_; return *this; }
        const_iterator operator++(int) { return const_iterator(at_++); }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }

    private:
        friend class CowMap;
        typename Table::const_iterator at_;
    };

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CowMap::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = value_type*;
        using reference = value_type&;
        iterator() = default;
        iterator(CowMap* owner, typename Table::iterator at) : owner_(owner), at_(at) {}
        value_type& operator*() const { return owner_->own(at_); }
        value_type* operator->() const { return &owner_->own(at_); }
        iterator& operator++() { ++at_; return *this; }
        iterator operator++(int) { iterator before = *this; ++at_; return before; }
        operator const_iterator() const { return const_iterator(typename Table::const_iterator(at_)); }  // NOLINT
        friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }
        friend bool operator==(const iterator& a, const const_iterator& b) { return const_iterator(a) == b; }

    private:
        friend class CowMap;
        CowMap* owner_ = nullptr;
        mutable typename Table::iterator at_;  // moves to the map's own table if the map was copied since
    };

    CowMap() = default;
    CowMap(std::initializer_list<value_type> values) {
        for (const value_type& value : values) insert(value);
    }
    // A plain map's entries, for code that builds one.
    CowMap(std::unordered_map<Key, T, Hash, KeyEqual> values) {  // NOLINT: a map reads as its entries
        for (auto& [key, value] : values) emplace(key, std::move(value));
    }

    size_t size() const { return table_ ? table_->size() : 0; }
    bool empty() const { return size() == 0; }

    // --- Reads ------------------------------------------------------------------------------------------
    const_iterator begin() const { return table_ ? const_iterator(table_->cbegin()) : const_iterator(); }
    const_iterator end() const { return table_ ? const_iterator(table_->cend()) : const_iterator(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator find(const Key& key) const { return table_ ? const_iterator(table_->find(key)) : end(); }
    size_t count(const Key& key) const { return table_ ? table_->count(key) : 0; }
    bool contains(const Key& key) const { return count(key) != 0; }
    const T& at(const Key& key) const {
        if (!table_) throw std::out_of_range("CowMap::at");
        return table_->at(key)->second;
    }

    // Identity: whether an entry, or the whole table, is the very storage another map holds.
    bool sharesEntry(const Key& key, const CowMap& other) const {
        if (!table_ || !other.table_) return false;
        const auto mine = table_->find(key);
        const auto theirs = other.table_->find(key);
        return mine != table_->end() && theirs != other.table_->end() && mine->second == theirs->second;
    }
    bool sameStorage(const CowMap& other) const { return table_ == other.table_; }

    // --- Writes -----------------------------------------------------------------------------------------
    iterator begin() { return iterator(this, ownTable().begin()); }
    iterator end() { return iterator(this, ownTable().end()); }
    iterator find(const Key& key) { return iterator(this, ownTable().find(key)); }
    T& at(const Key& key) {
        auto found = ownTable().find(key);
        if (found == table_->end()) throw std::out_of_range("CowMap::at");
        return own(found).second;
    }
    T& operator[](const Key& key) { return try_emplace(key).first->second; }

    template <class... Args>
    std::pair<iterator, bool> try_emplace(const Key& key, Args&&... args) {
        Table& table = ownTable();
        const auto found = table.find(key);
        if (found != table.end()) return {iterator(this, found), false};
        const auto made = table.emplace(key, std::make_shared<value_type>(std::piecewise_construct, std::forward_as_tuple(key),
                                                                          std::forward_as_tuple(std::forward<Args>(args)...)));
        return {iterator(this, made.first), true};
    }
    template <class K, class V>
    std::pair<iterator, bool> emplace(K&& key, V&& value) {
        return try_emplace(Key(std::forward<K>(key)), std::forward<V>(value));
    }
    std::pair<iterator, bool> insert(const value_type& value) { return try_emplace(value.first, value.second); }
    template <class V>
    std::pair<iterator, bool> insert_or_assign(const Key& key, V&& value) {
        Table& table = ownTable();
        const auto found = table.find(key);
        if (found == table.end())
            return {iterator(this, table.emplace(key, std::make_shared<value_type>(key, std::forward<V>(value))).first), true};
        // An entry of this map alone is assigned in place, as a plain map's; a shared one is replaced.
        if (unique(found->second)) found->second->second = std::forward<V>(value);
        else found->second = std::make_shared<value_type>(key, std::forward<V>(value));
        return {iterator(this, found), false};
    }
    size_t erase(const Key& key) {
        if (!contains(key)) return 0;
        return ownTable().erase(key);
    }
    iterator erase(const_iterator at) {
        const Key key = at->first;  // the table may be copied before the erase
        Table& table = ownTable();
        return iterator(this, table.erase(table.find(key)));
    }
    void clear() {
        if (!table_) return;
        if (unique(table_)) table_->clear();
        else table_.reset();
    }
    void reserve(size_t n) { ownTable().reserve(n); }

    friend bool operator==(const CowMap& a, const CowMap& b) {
        if (a.size() != b.size()) return false;
        if (a.size() == 0 || a.table_ == b.table_) return true;
        for (const auto& [key, entry] : *a.table_) {
            const auto other = b.table_->find(key);
            if (other == b.table_->end()) return false;
            if (other->second != entry && !(other->second->second == entry->second)) return false;
        }
        return true;
    }

private:
    template <class P>
    static bool unique(const std::shared_ptr<P>& p) {
        if (p.use_count() != 1) return false;
        std::atomic_thread_fence(std::memory_order_acquire);  // see every release of the other holders
        return true;
    }
    Table& ownTable() {
        if (!table_) table_ = std::make_shared<Table>();
        else if (!unique(table_)) table_ = std::make_shared<Table>(*table_);  // pointers only
        return *table_;
    }
    // The entry at `at`, made this map's own; `at` moves to the own table if the table was shared.
    value_type& own(typename Table::iterator& at) {
        if (!unique(table_)) {
            const Key key = at->first;
            at = ownTable().find(key);
        }
        Entry& entry = at->second;
        if (!unique(entry)) entry = std::make_shared<value_type>(std::as_const(*entry));
        return *entry;
    }

    std::shared_ptr<Table> table_;  // null until the first write
};

}  // namespace kestrilo
