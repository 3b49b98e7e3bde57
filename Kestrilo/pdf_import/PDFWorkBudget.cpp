#include "pdf_import/PDFWorkBudget.h"

#include "foundation/NumberText.h"
#include "foundation/RepairLog.h"

#include <algorithm>
#include <utility>

namespace kestrilo {

namespace {

// Units a page takes at a time: small beside every limit, large beside one operator's work.
constexpr uint64_t kBatch = 4096;

thread_local PDFPageWork* currentPageWork = nullptr;

size_t slot(PDFWorkBudget::Kind kind) { return static_cast<size_t>(kind); }

}  // namespace

PDFWorkBudget::PDFWorkBudget() : PDFWorkBudget(Limits{}) {}

PDFWorkBudget::PDFWorkBudget(Limits limits) {
    left_[slot(Kind::operators)] = limits.operators;
    left_[slot(Kind::pathPoints)] = limits.pathPoints;
    left_[slot(Kind::objects)] = limits.objects;
    left_[slot(Kind::contentBytes)] = limits.contentBytes;
}

uint64_t PDFWorkBudget::take(Kind kind, uint64_t want) {
    std::atomic<uint64_t>& left = left_[slot(kind)];
    uint64_t now = left.load(std::memory_order_relaxed);
    uint64_t granted = 0;
    do {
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
    budget_->giveBack(PDFWorkBudget::Kind::operators, operators_);
    budget_->giveBack(PDFWorkBudget::Kind::pathPoints, pathPoints_);
    budget_->giveBack(PDFWorkBudget::Kind::objects, objects_);
    budget_->giveBack(PDFWorkBudget::Kind::contentBytes, contentBytes_);
    currentPageWork = previous_;
}

PDFPageWork* PDFPageWork::current() { return currentPageWork; }

bool PDFPageWork::refill(PDFWorkBudget::Kind kind, uint64_t& local, uint64_t need) {
    if (spent_) return false;
    local += budget_->take(kind, std::max(kBatch, need - local));
    if (local < need) {
        markSpent();
        return false;
    }
    local -= need;
    return true;
}

// Whatever kind ran out, the page stops: what it still holds of the others goes back at once, for
// the pages still drawing.
void PDFPageWork::markSpent() {
    spent_ = true;
    budget_->markCut();
    budget_->giveBack(PDFWorkBudget::Kind::operators, std::exchange(operators_, 0));
    budget_->giveBack(PDFWorkBudget::Kind::pathPoints, std::exchange(pathPoints_, 0));
    budget_->giveBack(PDFWorkBudget::Kind::objects, std::exchange(objects_, 0));
    budget_->giveBack(PDFWorkBudget::Kind::contentBytes, std::exchange(contentBytes_, 0));
}

void PDFPageWork::madeObjects(uint64_t n) {
    made_ += n;
    if (objects_ >= n) {
        objects_ -= n;
        return;
    }
    (void)refill(PDFWorkBudget::Kind::objects, objects_, n);
}

void PDFPageWork::report() const {
    if (leftOut_ == 0) return;
    RepairLog::add("PDFImport", "the page is too complex: " + NumberText::integer(int64_t(made_)) + " of " +
                                    NumberText::integer(int64_t(made_ + leftOut_)) + " objects imported");
}

}  // namespace kestrilo
