/*
 * Keeps one import's work allowance in atomic counters and lets pages draw on it in batches. A
 * PDFPageWork registers itself as its thread's current page, spends from local counts and calls
 * refill when one runs short. When the shared counter cannot cover a request, the page is marked
 * spent and returns what it holds; otherwise its destructor does so.
 */
#include "pdf_import/PDFWorkBudget.h"

#include "foundation/NumberText.h"
#include "foundation/RepairLog.h"

#include <algorithm>
#include <utility>

namespace kestrilo {

namespace {

// Units a page takes at a time: small beside every limit, large beside one operator's work.
constexpr uint64_t kBatch = 4096;
constexpr uint64_t batchOf(PDFWorkBudget::Kind kind) {
    // Memory is counted in bytes, so its batch is scaled to the records of 4096 objects, 4 MiB at
    // a time.
    return kind == PDFWorkBudget::Kind::memoryBytes ? kBatch * PDFWorkBudget::kObjectBytes : kBatch;
}

thread_local PDFPageWork* currentPageWork = nullptr;

size_t slot(PDFWorkBudget::Kind kind) { return static_cast<size_t>(kind); }

}  // namespace

PDFWorkBudget::PDFWorkBudget() : PDFWorkBudget(Limits{}) {}

PDFWorkBudget::PDFWorkBudget(Limits limits)
    : limits_{limits.operators, limits.pathPoints, limits.objects, limits.contentBytes, limits.memoryBytes} {
    for (size_t k = 0; k < kKinds; ++k) left_[k] = limits_[k];
}

PDFWorkBudget::Limits PDFWorkBudget::forFile(Limits limits, uint64_t fileBytes) {
    // Dividing first avoids overflow for huge file sizes. A 10 MiB file brings 1000 MiB, which
    // replaces a 256 MiB limit; a 1 MiB file brings 100 MiB and leaves it, as the limit is raised
    // here and never lowered.
    const uint64_t brought = fileBytes > kMaxMemoryBytes / kMemoryBytesPerFileByte ? kMaxMemoryBytes
                                                                                   : fileBytes * kMemoryBytesPerFileByte;
    limits.memoryBytes = std::max(limits.memoryBytes, std::min(brought, kMaxMemoryBytes));
    return limits;
}

uint64_t PDFWorkBudget::take(Kind kind, uint64_t want) {
    std::atomic<uint64_t>& left = left_[slot(kind)];
    uint64_t now = left.load(std::memory_order_relaxed);
    uint64_t granted = 0;
    do {
        // A failed exchange reloads `now`, so the grant is worked out again from the fresh value.
        // With 1000 units left, a request for 4096 gets 1000.
        granted = std::min(now, want);
    } while (granted > 0 && !left.compare_exchange_weak(now, now - granted, std::memory_order_relaxed));
    return granted;
}

void PDFWorkBudget::giveBack(Kind kind, uint64_t units) {
    if (units > 0) left_[slot(kind)].fetch_add(units, std::memory_order_relaxed);
}

PDFPageWork::PDFPageWork(std::shared_ptr<PDFWorkBudget> budget)
    : budget_(budget ? std::move(budget) : std::make_shared<PDFWorkBudget>()), previous_(currentPageWork) {
    currentPageWork = this;
}

PDFPageWork::~PDFPageWork() {
    for (size_t k = 0; k < PDFWorkBudget::kKinds; ++k) {
        const auto kind = static_cast<PDFWorkBudget::Kind>(k);
        budget_->giveBack(kind, local(kind));
    }
    // Page works nest, so they must be destroyed in reverse order on the thread that made them.
    currentPageWork = previous_;
}

uint64_t& PDFPageWork::local(PDFWorkBudget::Kind kind) {
    switch (kind) {
    case PDFWorkBudget::Kind::operators: return operators_;
    case PDFWorkBudget::Kind::pathPoints: return pathPoints_;
    case PDFWorkBudget::Kind::objects: return objects_;
    case PDFWorkBudget::Kind::contentBytes: return contentBytes_;
    case PDFWorkBudget::Kind::memoryBytes: break;
    }
    return memoryBytes_;
}

PDFPageWork* PDFPageWork::current() { return currentPageWork; }

bool PDFPageWork::refill(PDFWorkBudget::Kind kind, uint64_t& local, uint64_t need) {
    if (spent_) return false;
    // Work of two kinds is taken together, so one of them may be in hand already.
    if (local < need) local += budget_->take(kind, std::max(batchOf(kind), need - local));
    if (local < need) {
        markSpent(kind);
        return false;
    }
    local -= need;
    return true;
}

// Whatever kind ran out, the page stops: what it still holds of the others goes back at once, for
// the pages still drawing.
void PDFPageWork::markSpent(PDFWorkBudget::Kind kind) {
    spent_ = true;
    spentOn_ = kind;
    budget_->markCut();
    for (size_t k = 0; k < PDFWorkBudget::kKinds; ++k) {
        const auto each = static_cast<PDFWorkBudget::Kind>(k);
        // Zeroing the local counts keeps the destructor from returning the same units twice.
        budget_->giveBack(each, std::exchange(local(each), 0));
    }
}

void PDFPageWork::madeObjects(uint64_t n) {
    // Counted even when the charge below fails, because these objects already exist.
    made_ += n;
    const uint64_t bytes = n * PDFWorkBudget::kObjectBytes;
    if (objects_ >= n && memoryBytes_ >= bytes) {
        objects_ -= n;
        memoryBytes_ -= bytes;
        return;
    }
    // If objects run out, memory is not asked for; the caller learns of either failure through
    // spent().
    if (refill(PDFWorkBudget::Kind::objects, objects_, n)) (void)refill(PDFWorkBudget::Kind::memoryBytes, memoryBytes_, bytes);
}

void PDFPageWork::report() const {
    if (leftOut_ == 0) return;
    const std::string counts =
        NumberText::integer(int64_t(made_)) + " of " + NumberText::integer(int64_t(made_ + leftOut_)) + " objects imported";
    if (spentOn_ == PDFWorkBudget::Kind::memoryBytes) {
        const uint64_t megabytes = budget_->limit(PDFWorkBudget::Kind::memoryBytes) >> 20;
        RepairLog::add("PDFImport", "the page is too large to import whole: " + counts + ", the rest would need more than the " +
                                        NumberText::integer(int64_t(megabytes)) + " MB one import may use");
        return;
    }
    RepairLog::add("PDFImport", "the page is too complex: " + counts);
}

}  // namespace kestrilo
