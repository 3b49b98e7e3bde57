#pragma once
// The work one PDF import may do, like its decoded-image budget: operators run, path points added,
// objects (annotations) made and the memory they take, shared by the pages imported in parallel. A
// few kilobytes of content can draw a form that draws a form ten times over, eight deep: without a
// bound on the work itself such a page ends only when memory does. Past the budget a page stops drawing, goes on
// counting what it leaves out, and says so in one repair line.
#include <atomic>
#include <cstdint>
#include <memory>

namespace kestrilo {

class PDFWorkBudget {
public:
    // Work is bounded by count (operators, points added to paths, content scanned); what the import
    // keeps is bounded by what it costs: each object made charges its record and each path point the
    // place it takes, against one cap on the import's memory, so a plot of a million dots comes in
    // whole while a page that would need more than the cap stops there.
    struct Limits {
        uint64_t operators = uint64_t(1) << 26;  // a second or two of content; a million dots drawn by forms take 10^7
        uint64_t pathPoints = uint64_t(1) << 24;
        uint64_t objects = 4'000'000;
        // Bytes of content scanned, forms' included: a stream of blanks has no operator to count,
        // yet costs its scan on every page that draws it. About a second's scan.
        uint64_t contentBytes = uint64_t(1) << 30;
        // Estimated bytes of what the import makes (kObjectBytes an object, kPointBytes a path point).
        uint64_t memoryBytes = uint64_t(256) << 20;
    };
    // An imported object at its largest on the way through the import, apart from its points, and
    // one point of a path as the imported objects hold it then (measured on scatter plots of
    // markers and squares, bench/pdf_import_paths.cpp: 1.6 kB a marker of nine path points).
    static constexpr uint64_t kObjectBytes = 1024;
    static constexpr uint64_t kPointBytes = 64;
    // A file brings the objects it draws: a large one may make more than memoryBytes, up to this
    // many bytes a byte of the file and never past kMaxMemoryBytes, while a small file that draws a
    // form over and over stays within memoryBytes.
    static constexpr uint64_t kMemoryBytesPerFileByte = 100;
    static constexpr uint64_t kMaxMemoryBytes = uint64_t(4) << 30;
    // The limits for an import of a file of `fileBytes`.
    static Limits forFile(Limits limits, uint64_t fileBytes);
    enum class Kind : uint8_t { operators, pathPoints, objects, contentBytes, memoryBytes };
    static constexpr size_t kKinds = 5;

    PDFWorkBudget();
    explicit PDFWorkBudget(Limits limits);
    // Up to `want` units of kind, fewer when less is left: how many were granted.
    uint64_t take(Kind kind, uint64_t want);
    void giveBack(Kind kind, uint64_t units);
    // A page stopped drawing because the budget ran out.
    void markCut() { cut_.store(true, std::memory_order_relaxed); }
    bool cut() const { return cut_.load(std::memory_order_relaxed); }
    uint64_t limit(Kind kind) const { return limits_[static_cast<size_t>(kind)]; }

private:
    std::atomic<uint64_t> left_[kKinds];
    uint64_t limits_[kKinds];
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
    // Points added to a path: charged as work and as the memory they take in what is made of them.
    bool takePathPoints(uint64_t n) {
        if (pathPoints_ >= n && memoryBytes_ >= n * PDFWorkBudget::kPointBytes) [[likely]] {
            pathPoints_ -= n;
            memoryBytes_ -= n * PDFWorkBudget::kPointBytes;
            return true;
        }
        return refill(PDFWorkBudget::Kind::pathPoints, pathPoints_, n) &&
               refill(PDFWorkBudget::Kind::memoryBytes, memoryBytes_, n * PDFWorkBudget::kPointBytes);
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
    // Once, when anything was left out: "the page is too complex: N of M objects imported", or,
    // when memory ran out first, that the rest would need more memory than one import may use.
    void report() const;

private:
    bool refill(PDFWorkBudget::Kind kind, uint64_t& local, uint64_t need);
    void markSpent(PDFWorkBudget::Kind kind);
    uint64_t& local(PDFWorkBudget::Kind kind);

    std::shared_ptr<PDFWorkBudget> budget_;
    PDFPageWork* previous_ = nullptr;
    // Taken, not yet used.
    uint64_t operators_ = 0, pathPoints_ = 0, objects_ = 0, contentBytes_ = 0, memoryBytes_ = 0;
    uint64_t made_ = 0, leftOut_ = 0;
    bool spent_ = false;
    PDFWorkBudget::Kind spentOn_ = PDFWorkBudget::Kind::operators;
};

}  // namespace kestrilo
