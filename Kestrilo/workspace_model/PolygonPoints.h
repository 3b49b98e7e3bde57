/*
 * Keeps a polygon's vertices as one run of numbers plus, when some point is not a pair, the end
 * position of each point. Views and iterators hold a pointer to the list and an index, and look
 * the numbers up through start() and end() at each use. Writing a point of the same length changes
 * the numbers in place, while another length makes replace() move what follows and update the
 * ends. Every change of shape keeps one rule on which lookup and equality rely: ends_ is empty
 * exactly while all points are pairs.
 */
#pragma once
// The vertices of a polygon annotation, each a short list of numbers (two in every file written here,
// though a file may hold others), in one array: a list of lists would take a heap block per point.
// Reads and writes as std::vector<std::vector<double>>: indexing and iteration give a point view
// that reads as std::vector<double> and writes its numbers in place.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace kestrilo {

// Points {1, 2} and {3, 4} are stored as coords_ 1, 2, 3, 4 with ends_ empty; adding {5} gives
// ends_ 2, 4, 5.
class PolygonPoints {
public:
    using Rows = std::vector<std::vector<double>>;

    // One point of a list: valid while the list keeps its points.
    template <bool Writable>
    class View {
        using List = std::conditional_t<Writable, PolygonPoints, const PolygonPoints>;
        using Number = std::conditional_t<Writable, double, const double>;

    public:
        View(List& list, size_t index) : list_(&list), index_(index) {}
        // A writable point can be read as a constant one, but not the reverse.
        operator View<false>() const requires Writable { return {*list_, index_}; }  // NOLINT

        size_t size() const { return list_->end(index_) - list_->start(index_); }
        bool empty() const { return size() == 0; }
        Number* begin() const { return list_->coords_.data() + list_->start(index_); }
        Number* end() const { return list_->coords_.data() + list_->end(index_); }
        // Unchecked, unlike at(): k must be below size().
        Number& operator[](size_t k) const { return begin()[k]; }
        Number& at(size_t k) const {
            if (k >= size()) throw std::out_of_range("PolygonPoints point");
            return begin()[k];
        }
        Number& front() const { return *begin(); }
        Number& back() const { return end()[-1]; }
        std::span<const double> numbers() const { return {begin(), size()}; }
        operator std::vector<double>() const { return {begin(), end()}; }  // NOLINT

        // Writes the numbers, not the view (a point of another length changes the list's shape).
        const View& operator=(std::initializer_list<double> numbers) const requires Writable {
            list_->replace(index_, std::span<const double>(numbers.begin(), numbers.size()));
            return *this;
        }
        const View& operator=(const std::vector<double>& numbers) const requires Writable {
            list_->replace(index_, numbers);
            return *this;
        }
        const View& operator=(const View& other) const requires Writable {
            const std::vector<double> numbers = other;  // the other may be a point of this list
            list_->replace(index_, numbers);
            return *this;
        }
        const View& operator=(const View<!Writable>& other) const requires Writable {
            // Copied first here too: a constant view may also look into this list, whose array
            // replace() can resize.
            const std::vector<double> numbers = other;
            list_->replace(index_, numbers);
            return *this;
        }

        friend bool operator==(const View& a, std::span<const double> b) {
            // Both ranges have their ends given, so a shorter point does not equal a longer one
            // that starts with it; a NaN makes points unequal.
            return std::equal(a.begin(), a.end(), b.begin(), b.end());
        }
        friend bool operator==(const View& a, const std::vector<double>& b) { return a == std::span<const double>(b); }
        friend bool operator==(const View& a, const View& b) { return a == b.numbers(); }
        friend std::ostream& operator<<(std::ostream& out, const View& point) {
            out << '[';
            for (size_t k = 0; k < point.size(); ++k) out << (k ? ", " : "") << point[k];
            return out << ']';
        }

    private:
        List* list_;
        size_t index_;
    };
    using Point = View<true>;
    using ConstPoint = View<false>;

    // Holding an index rather than an address keeps an iterator usable after the list's array
    // grows. Dereferencing gives a view by value, so with a writable iterator `auto p` still
    // writes into the list, while `auto&` cannot bind to the result.
    template <bool Writable>
    class Iterator {
        using List = std::conditional_t<Writable, PolygonPoints, const PolygonPoints>;

    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::vector<double>;
        using difference_type = std::ptrdiff_t;
        using reference = View<Writable>;
        using pointer = void;

        Iterator() = default;
        Iterator(List* list, size_t index) : list_(list), index_(index) {}
        View<Writable> operator*() const { return {*list_, index_}; }
        View<Writable> operator[](difference_type n) const { return {*list_, index_ + n}; }
        Iterator& operator++() { return ++index_, *this; }
        Iterator operator++(int) { return {list_, index_++}; }
        Iterator& operator--() { return --index_, *this; }
        Iterator operator--(int) { return {list_, index_--}; }
        Iterator& operator+=(difference_type n) { return index_ += n, *this; }
        Iterator& operator-=(difference_type n) { return index_ -= n, *this; }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) {
            // Converted before subtracting, so index 2 less index 5 gives -3 rather than a wrapped
            // size_t.
            return difference_type(a.index_) - difference_type(b.index_);
        }
        // The list is not compared, so both iterators must belong to the same one.
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.index_ <=> b.index_; }

    private:
        List* list_ = nullptr;
        size_t index_ = 0;
    };
    using iterator = Iterator<true>;
    using const_iterator = Iterator<false>;

    PolygonPoints() = default;
    PolygonPoints(const Rows& rows) { assign(rows); }  // NOLINT: as the list of lists
    PolygonPoints(std::initializer_list<std::vector<double>> rows) {
        for (const auto& row : rows) push_back(row);
    }
    // Points of two numbers each, x and y in turn.
    static PolygonPoints pairs(std::vector<double> coords) {
        PolygonPoints out;
        if (coords.size() % 2) throw std::invalid_argument("PolygonPoints::pairs: an odd count of numbers");
        out.coords_ = std::move(coords);
        // ends_ stays empty, which already says that every point is a pair, so four numbers make
        // two points.
        out.count_ = out.coords_.size() / 2;
        return out;
    }

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Point operator[](size_t i) { return {*this, i}; }
    ConstPoint operator[](size_t i) const { return {*this, i}; }
    Point at(size_t i) {
        if (i >= count_) throw std::out_of_range("PolygonPoints");
        return {*this, i};
    }
    ConstPoint at(size_t i) const {
        if (i >= count_) throw std::out_of_range("PolygonPoints");
        return {*this, i};
    }
    Point front() { return {*this, 0}; }
    ConstPoint front() const { return {*this, 0}; }
    // Needs a non-empty list: with count_ at 0 the index would wrap round.
    Point back() { return {*this, count_ - 1}; }
    ConstPoint back() const { return {*this, count_ - 1}; }
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, count_}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, count_}; }

    // Every number, point after point.
    std::span<const double> coords() const { return coords_; }
    // True when every point holds two numbers.
    bool allPairs() const { return ends_.empty(); }

    // Room for two numbers a point; longer points may still make the array grow.
    void reserve(size_t points) { coords_.reserve(2 * points); }
    void clear() {
        coords_.clear();
        ends_.clear();
        count_ = 0;
    }
    void push_back(std::span<const double> numbers) {
        // Runs before the insertion because it describes the points already held. With none held
        // it leaves ends_ empty, which is why the test after the insertion looks at the length
        // again.
        if (numbers.size() != 2 && ends_.empty()) spellOutEnds();
        coords_.insert(coords_.end(), numbers.begin(), numbers.end());
        if (!ends_.empty() || numbers.size() != 2) ends_.push_back(coords_.size());
        ++count_;
    }
    void push_back(std::initializer_list<double> numbers) { push_back(std::span<const double>(numbers.begin(), numbers.size())); }
    void push_back(const std::vector<double>& numbers) { push_back(std::span<const double>(numbers)); }
    void emplace_back(double x, double y) { push_back({x, y}); }
    void pop_back() {
        // Lowered first so that start(count_) is where the removed point begins; ends_ must keep
        // its entries until that lookup is done.
        --count_;
        coords_.resize(start(count_));
        if (!ends_.empty()) ends_.pop_back();
        // Ends 2, 4, 5 have become 2, 4 here, and with the odd point gone the list returns to its
        // form without ends.
        if (!ends_.empty() && regular()) ends_.clear();
    }

    operator Rows() const {  // NOLINT: for code that takes the list of lists
        Rows out;
        out.reserve(count_);
        for (ConstPoint point : *this) out.emplace_back(point.begin(), point.end());
        return out;
    }

    friend bool operator==(const PolygonPoints& a, const PolygonPoints& b) {
        // Comparing the storage directly works because a given list of points has just one stored
        // form.
        return a.count_ == b.count_ && a.ends_ == b.ends_ && a.coords_ == b.coords_;
    }
    friend bool operator==(const PolygonPoints& a, const Rows& b) {
        if (a.count_ != b.size()) return false;
        for (size_t i = 0; i < b.size(); ++i)
            if (!(a[i] == b[i])) return false;
        return true;
    }
    friend std::ostream& operator<<(std::ostream& out, const PolygonPoints& points) {
        out << '[';
        for (size_t i = 0; i < points.size(); ++i) out << (i ? ", " : "") << points[i];
        return out << ']';
    }

private:
    // Ends 2, 4, 5 put point 2 at 4 to 5; point 0 has no entry before it and starts at 0.
    size_t start(size_t i) const { return ends_.empty() ? 2 * i : i ? ends_[i - 1] : 0; }
    size_t end(size_t i) const { return ends_.empty() ? 2 * i + 2 : ends_[i]; }
    // Every point of two numbers, by its ends.
    bool regular() const {
        // Lengths 1 and 3 give ends 1, 4: the second is where a second pair would end, but the
        // first is not 2, so the list is not regular.
        for (size_t i = 0; i < ends_.size(); ++i)
            if (ends_[i] != 2 * i + 2) return false;
        return true;
    }
    void spellOutEnds() {
        ends_.resize(count_);
        for (size_t i = 0; i < count_; ++i) ends_[i] = 2 * i + 2;
    }
    void assign(const Rows& rows) {
        clear();
        size_t numbers = 0;
        for (const auto& row : rows) numbers += row.size();
        coords_.reserve(numbers);
        for (const auto& row : rows) push_back(row);
    }
    void replace(size_t i, std::span<const double> numbers) {
        const size_t from = start(i), to = end(i);
        // With the length unchanged, the ends and later points stay put and pointers into the
        // array remain valid.
        if (numbers.size() == to - from) {
            std::copy(numbers.begin(), numbers.end(), coords_.begin() + from);
            return;
        }
        if (ends_.empty()) spellOutEnds();
        // Set aside before the resize below cuts it off.
        const std::vector<double> tail(coords_.begin() + to, coords_.end());
        coords_.resize(from);
        coords_.insert(coords_.end(), numbers.begin(), numbers.end());
        coords_.insert(coords_.end(), tail.begin(), tail.end());
        const ptrdiff_t shift = ptrdiff_t(numbers.size()) - ptrdiff_t(to - from);
        // Signed, since a shorter point moves the ends down. Ends 2, 4, 6 with point 1 replaced by
        // three numbers shift by 1 to 2, 5, 7; the ends before i hold still.
        for (size_t k = i; k < count_; ++k) ends_[k] = size_t(ptrdiff_t(ends_[k]) + shift);
        // The new length may have turned the last odd point into a pair.
        if (regular()) ends_.clear();
    }

    std::vector<double> coords_;
    std::vector<size_t> ends_;  // empty exactly while every point holds two numbers; else where each ends
    size_t count_ = 0;
};

}  // namespace kestrilo
