#pragma once
// Ear clipping of one ring over an index-linked list held in parallel arrays, with three fallback
// passes and a work budget after which the rest of the ring becomes a fan. Private to the library.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kestrilo {

class EarClipper {
public:
    struct Input {
        float x = 0, y = 0;
        int64_t sourceIndex = 0;
    };
    // Ring order, positive signed area; vertex i links to i ± 1 cyclically. The budget defaults to
    // min(max(2n², 2,000,000), 100,000,000) steps.
    explicit EarClipper(const std::vector<Input>& points, std::optional<int64_t> workBudget = std::nullopt);

    void run();
    const std::vector<std::array<int64_t, 3>>& triangles() const { return triangles_; }
    bool usedFanFallback() const { return usedFanFallback_; }

    int64_t filterPoints(int64_t start, int64_t end = -1);
    void earcutLinked(int64_t ear, int pass, int depth);
    void removeNode(int64_t p);
    int64_t duplicateNode(int64_t p);
    float area(int64_t p, int64_t q, int64_t r) const;
    bool equals(int64_t a, int64_t b) const;
    bool onSegment(int64_t p, int64_t q, int64_t r) const;
    bool intersects(int64_t p1, int64_t q1, int64_t p2, int64_t q2) const;
    bool intersectsPolygon(int64_t a, int64_t b);
    bool locallyInside(int64_t a, int64_t b) const;
    bool middleInside(int64_t a, int64_t b);
    bool isValidDiagonal(int64_t a, int64_t b);
    bool isEar(int64_t b);
    void fanFallback(int64_t start);
    int64_t cureLocalIntersections(int64_t start);
    void splitEarcut(int64_t start, int depth);
    int64_t splitPolygon(int64_t a, int64_t b);

private:
    bool collinear(int64_t v) const;
    bool spend() { return --work_ >= 1; }  // false once the budget is exhausted

    std::vector<float> px_, py_;
    std::vector<int64_t> vid_, nxt_, prv_;
    std::vector<std::array<int64_t, 3>> triangles_;
    bool usedFanFallback_ = false;
    int64_t work_ = 0;
};

}  // namespace kestrilo
