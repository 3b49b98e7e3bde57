#pragma once
// A uniform grid over the boxes of one page's annotations: a query reports the list positions whose
// boxes lie in the cells around a point, for the caller's exact test. It follows the layout
// document: a build is kept while the document, the active page and the annotation count stay; a
// changed annotation found in the journal is moved into an overlay beside the compact grid until
// the overlay grows too large, and anything else rebuilds.
#include "workspace_model/Annotation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kestrilo {

class LayoutDoc;

class AnnotBBoxIndex {
public:
    struct Box {
        float x = 0, y = 0, w = 0, h = 0;  // w and h may be negative
    };
    using BBoxFor = std::function<std::optional<Box>(const Annotation&)>;

    AnnotBBoxIndex() = default;

    void forEachCandidate(float x, float y, const std::shared_ptr<const LayoutDoc>& doc,
                          const std::vector<Annotation>& annots, const BBoxFor& bboxFor, float padding,
                          const std::function<void(int64_t)>& body);
    // Half the largest hit base, in page units at this zoom.
    float hitPadding(float zoom) const;
    void invalidate();

    bool lastSyncWasFullRebuild() const { return lastSyncWasFullRebuild_; }
    int64_t lastCandidateCount() const { return lastCandidateCount_; }
    double cellSize() const { return cellSize_; }

    static int32_t cellIndex(double v, double cellSize);

private:
    struct CellKey {
        int32_t cx = 0, cy = 0;
        bool operator==(const CellKey&) const = default;
    };
    struct CellKeyHash {
        size_t operator()(const CellKey& k) const {
            return std::hash<uint64_t>()((uint64_t(uint32_t(k.cx)) << 32) | uint32_t(k.cy));
        }
    };
    struct CellRange {
        int32_t cxMin, cxMax, cyMin, cyMax;
    };

    void sync(const std::shared_ptr<const LayoutDoc>& doc, const std::vector<Annotation>& annots,
              const BBoxFor& bboxFor);
    void rebuild(const std::vector<Annotation>& annots, const BBoxFor& bboxFor);
    void markBuilt(const std::shared_ptr<const LayoutDoc>& doc);
    void updateEntry(int32_t i, const std::optional<Box>& box, const Annotation* annot);
    std::optional<CellRange> cellRange(double x, double y, double w, double h) const;
    bool visitCandidates(float x, float y, const std::vector<Annotation>& annots, float padding,
                         const std::function<void(int64_t)>& body);

    double cellSize_ = 64;
    int32_t originCX_ = 0, originCY_ = 0;
    int64_t gridW_ = 0, gridH_ = 0;
    std::vector<int32_t> cellStart_{0};
    std::vector<int32_t> cellItems_;
    std::vector<bool> inGrid_;
    std::vector<std::optional<std::string>> entryIds_;
    std::unordered_map<CellKey, std::vector<int32_t>, CellKeyHash> overlay_;
    std::unordered_map<int32_t, std::vector<CellKey>> overlayCells_;
    int64_t overlayPlacements_ = 0;
    std::vector<int32_t> oversized_;
    std::vector<bool> isOversized_;
    std::unordered_map<std::string, int32_t> idToIndex_;
    bool built_ = false;
    std::weak_ptr<const LayoutDoc> builtDoc_;
    int64_t builtLayout_ = -1;
    int64_t builtRevision_ = -1;
    bool lastSyncWasFullRebuild_ = false;
    int64_t lastCandidateCount_ = 0;
    double maxHitBaseDesign_ = 14;
};

}  // namespace kestrilo
