#pragma once
// A list of document records shared copy-on-write, list and elements alike: copying a list copies
// one pointer, an undo snapshot shares every element nobody wrote, and "did this list change since
// it was copied" is a comparison of storage pointers. Absent and empty read the same; the presence
// flag only tells the workspace writer whether to write the key.
//
// Writes unshare what they touch: the list's pointers when the storage is shared, and the one
// element written when another list still holds it. Shared storage and shared elements are never
// changed, so a snapshot held on another thread stays as it was.
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kestrilo {

template <class T>
class CowList {
    using Storage = std::vector<std::shared_ptr<T>>;

public:
    using value_type = T;
    using size_type = size_t;
    using reference = const T&;
    using const_reference = const T&;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;
        const_iterator() = default;
        explicit const_iterator(typename Storage::const_iterator at) : at_(at) {}
        const T& operator*() const { return **at_; }
        const T* operator->() const { return at_->get(); }
        const T& operator[](difference_type n) const { return *at_[n]; }
        const_iterator& operator++() { ++at_; return *this; }
        const_iterator operator++(int) { return const_iterator(at_++); }
        const_iterator& operator--() { --at_; return *this; }
        const_iterator operator--(int) { return const_iterator(at_--); }
        const_iterator& operator+=(difference_type n) { at_ += n; return *this; }
        const_iterator& operator-=(difference_type n) { at_ -= n; return *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

    private:
        typename Storage::const_iterator at_;
    };

    // Mutable iteration makes the whole list and every element its own first.
    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = T*;
        using reference = T&;
        iterator() = default;
        explicit iterator(typename Storage::iterator at) : at_(at) {}
        T& operator*() const { return **at_; }
        T* operator->() const { return at_->get(); }
        iterator& operator++() { ++at_; return *this; }
        iterator operator++(int) { return iterator(at_++); }
        iterator& operator--() { --at_; return *this; }
        iterator& operator+=(difference_type n) { at_ += n; return *this; }
        friend iterator operator+(iterator i, difference_type n) { return i += n; }
        friend difference_type operator-(const iterator& a, const iterator& b) { return a.at_ - b.at_; }
        friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

    private:
        typename Storage::iterator at_;
    };

    CowList() = default;  // absent
    CowList(std::nullopt_t) {}
    CowList(std::vector<T> values) : present_(true) {  // NOLINT: a list reads as its values
        if (values.empty()) return;
        auto storage = std::make_shared<Storage>();
        storage->reserve(values.size());
        for (T& value : values) storage->push_back(std::make_shared<T>(std::move(value)));
        storage_ = std::move(storage);
    }
    CowList(std::initializer_list<T> values) : CowList(std::vector<T>(values)) {}
    static CowList presentEmpty() {
        CowList list;
        list.present_ = true;
        return list;
    }

    // Presence, as the optional list it replaces reads.
    bool isPresent() const { return present_; }
    explicit operator bool() const { return present_; }
    const CowList& operator*() const { return *this; }
    CowList& operator*() { return *this; }
    const CowList* operator->() const { return this; }
    CowList* operator->() { return this; }
    void reset() { *this = CowList(); }

    size_t size() const { return storage_ ? storage_->size() : 0; }
    bool empty() const { return size() == 0; }
    const T& operator[](size_t i) const { return *(*storage_)[i]; }
    const T& at(size_t i) const {
        if (i >= size()) throw std::out_of_range("CowList::at");
        return (*this)[i];
    }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return storage_ ? const_iterator(storage_->cbegin()) : const_iterator(); }
    const_iterator end() const { return storage_ ? const_iterator(storage_->cend()) : const_iterator(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    // The shared element itself, for holders that keep one element alive past the list.
    std::shared_ptr<const T> shared(size_t i) const { return (*storage_)[i]; }

    // Identity: the same number of elements and the same storage (two empty lists are the same).
    bool sameStorage(const CowList& other) const {
        return size() == other.size() && (size() == 0 || storage_ == other.storage_);
    }
    const void* storageId() const { return storage_.get(); }
    bool sharesElement(size_t i, const CowList& other, size_t j) const { return (*storage_)[i] == (*other.storage_)[j]; }

    // --- Writes -----------------------------------------------------------------------------------
    T& mut(size_t i) {
        Storage& storage = ownStorage();
        std::shared_ptr<T>& element = storage[i];
        if (!unique(element)) element = std::make_shared<T>(std::as_const(*element));
        return *element;
    }
    T& operator[](size_t i) { return mut(i); }
    T& at(size_t i) {
        if (i >= size()) throw std::out_of_range("CowList::at");
        return mut(i);
    }
    T& back() { return mut(size() - 1); }
    iterator begin() {
        Storage& storage = ownStorage();
        for (std::shared_ptr<T>& element : storage)
            if (!unique(element)) element = std::make_shared<T>(std::as_const(*element));
        return iterator(storage.begin());
    }
    iterator end() { return iterator(ownStorage().end()); }

    void set(size_t i, T value) { ownStorage()[i] = std::make_shared<T>(std::move(value)); }
    void push_back(T value) { ownStorage().push_back(std::make_shared<T>(std::move(value))); }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        return *ownStorage().emplace_back(std::make_shared<T>(std::forward<Args>(args)...));
    }
    void insert(size_t at, T value) {
        Storage& storage = ownStorage();
        storage.insert(storage.begin() + static_cast<std::ptrdiff_t>(at), std::make_shared<T>(std::move(value)));
    }
    // Moves element `from` of `source` here without copying it (shared with the source).
    void appendShared(const CowList& source, size_t from) { ownStorage().push_back(source.storage_->at(from)); }
    void erase(size_t at) {
        Storage& storage = ownStorage();
        storage.erase(storage.begin() + static_cast<std::ptrdiff_t>(at));
    }
    template <class Predicate>
    size_t eraseIf(Predicate remove) {
        if (empty()) return 0;
        size_t removed = 0;
        for (const auto& element : *storage_) removed += remove(std::as_const(*element)) ? 1 : 0;
        if (removed == 0) return 0;
        Storage& storage = ownStorage();
        std::erase_if(storage, [&](const std::shared_ptr<T>& element) { return remove(std::as_const(*element)); });
        return removed;
    }
    void clear() { storage_.reset(), present_ = true; }
    void reserve(size_t n) { ownStorage().reserve(n); }
    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }
    // A copy as a plain list, for code that takes one.
    operator std::vector<T>() const { return toVector(); }  // NOLINT

    friend bool operator==(const CowList& a, const CowList& b) {
        if (a.present_ != b.present_) return false;
        return a.sameStorage(b) || sameValues(a, b);
    }
    friend bool operator==(const CowList& a, const std::vector<T>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < b.size(); ++i)
            if (!(a[i] == b[i])) return false;
        return true;
    }
    friend bool operator==(const CowList& a, std::nullopt_t) { return !a.present_; }
    template <class Equal>
    friend bool equalElements(const CowList& a, const CowList& b, Equal equal) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if ((*a.storage_)[i] != (*b.storage_)[i] && !equal(a[i], b[i])) return false;
        return true;
    }

private:
    static bool unique(const std::shared_ptr<T>& p) {
        if (p.use_count() != 1) return false;
        std::atomic_thread_fence(std::memory_order_acquire);  // see every release of the other holders
        return true;
    }
    static bool unique(const std::shared_ptr<Storage>& p) {
        if (p.use_count() != 1) return false;
        std::atomic_thread_fence(std::memory_order_acquire);
        return true;
    }
    static bool sameValues(const CowList& a, const CowList& b) {
        return equalElements(a, b, [](const T& x, const T& y) { return x == y; });
    }
    Storage& ownStorage() {
        present_ = true;
        if (!storage_) {
            storage_ = std::make_shared<Storage>();
        } else if (!unique(storage_)) {
            storage_ = std::make_shared<Storage>(*storage_);  // pointers only
        }
        return *storage_;
    }

    std::shared_ptr<Storage> storage_;  // null when empty
    bool present_ = false;
};

}  // namespace kestrilo
