#pragma once
// The work one PDF import may do, like its decoded-image budget: operators run, path points added
// and objects (annotations) made, shared by the pages imported in parallel. A few kilobytes of
// content can draw a form that draws a form ten times over, eight deep: without a bound on the work
// itself such a page ends only when memory does. Past the budget a page stops drawing, goes on
// counting what it leaves out, and says so in one repair line.
#include <atomic>
#include <cstdint>
#include <memory>

namespace kestrilo {

class PDFWorkBudget {
public:
    // An imported object costs one to ten kilobytes (a curved marker the most): within these an
    // import stays below a gigabyte, while a 200,000-point line or a plot of 50,000 markers still
    // imports whole.
    struct Limits {
        uint64_t operators = 10'000'000;
        uint64_t pathPoints = 500'000;
        uint64_t objects = 80'000;
        // Bytes of content scanned, forms' included: a stream of blanks has no operator to count,
        // yet costs its scan on every page that draws it. About a second's scan.
        uint64_t contentBytes = uint64_t(1) << 30;
    };
    enum class Kind : uint8_t { operators, pathPoints, objects, contentBytes };

    PDFWorkBudget();
    explicit PDFWorkBudget(Limits limits);
    // Up to `want` units of kind, fewer when less is left: how many were granted.
    uint64_t take(Kind kind, uint64_t want);
    void giveBack(Kind kind, uint64_t units);
    // A page stopped drawing because the budget ran out.
    void markCut() { cut_.store(true, std::memory_order_relaxed); }
    bool cut() const { return cut_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> left_[4];
    std::atomic<bool> cut_{false};
};

// The page being interpreted on this thread. Every content run below it charges its work here,
// forms, soft-mask groups and pattern cells included (they build interpreters of their own), so it
// is installed for the thread rather than handed down. Work is taken from the import's budget in
// batches, so pages in parallel do not meet on one counter per operator.
class PDFPageWork {
public:
    explicit PDFPageWork(std::shared_ptr<PDFWorkBudget> budget);
    ~PDFPageWork();  // gives unused work back, reinstates the page work it replaced
    PDFPageWork(const PDFPageWork&) = delete;
    PDFPageWork& operator=(const PDFPageWork&) = delete;

    static PDFPageWork* current();

    bool spent() const { return spent_; }
    // One operator: false once the budget is spent (the operator is then not run).
    bool takeOperator() {
        if (operators_ > 0) [[likely]] {
            --operators_;
            return true;
        }
        return refill(PDFWorkBudget::Kind::operators, operators_, 1);
    }
    bool takePathPoints(uint64_t n) {
        if (pathPoints_ >= n) [[likely]] {
            pathPoints_ -= n;
            return true;
        }
        return refill(PDFWorkBudget::Kind::pathPoints, pathPoints_, n);
    }
    // Content about to be scanned: false once the budget is spent (it is then not scanned).
    bool takeContentBytes(uint64_t n) {
        if (contentBytes_ >= n) [[likely]] {
            contentBytes_ -= n;
            return true;
        }
        return refill(PDFWorkBudget::Kind::contentBytes, contentBytes_, n);
    }
    // Bytes taken and not scanned after all, kept for the page's next content.
    void returnContentBytes(uint64_t n) { contentBytes_ += n; }
    // Objects already made by one operator: charged, and the page spent when they pass the budget.
    void madeObjects(uint64_t n);
    // A drawing operator seen but not run.
    void leftOut() { ++leftOut_; }
    uint64_t made() const { return made_; }
    uint64_t leftOutCount() const { return leftOut_; }
    // "the page is too complex: N of M objects imported", once, when anything was left out.
    void report() const;

private:
    bool refill(PDFWorkBudget::Kind kind, uint64_t& local, uint64_t need);
    void markSpent();

    std::shared_ptr<PDFWorkBudget> budget_;
    PDFPageWork* previous_ = nullptr;
    uint64_t operators_ = 0, pathPoints_ = 0, objects_ = 0, contentBytes_ = 0;  // taken, not yet used
    uint64_t made_ = 0, leftOut_ = 0;
    bool spent_ = false;
};

}  // namespace kestrilo
