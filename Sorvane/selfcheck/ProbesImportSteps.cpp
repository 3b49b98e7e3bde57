/*
 * Turns imported annotations, gradient stops and a content rectangle into small values that can be
 * printed or compared, keeping no state between calls. The histogram text is built on the grouping
 * function, whose map supplies the sorted order. The span and the box are worked out independently
 * of it, and the byte exchange changes its buffer in place.
 */
#include "selfcheck/ProbesImportSteps.h"

#include "selfcheck/SelfCheck.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorvane::selfcheck {

std::map<std::string, std::vector<std::string>> groupByValue(const std::vector<std::string>& texts) {
    std::map<std::string, std::vector<std::string>> groups;
    for (const std::string& text : texts) groups[text].push_back(text);
    return groups;
}

std::string typeHistogram(const std::vector<kestrilo::Annotation>& annots) {
    std::vector<std::string> types;
    for (const kestrilo::Annotation& a : annots)
        if (a.type) types.push_back(std::string(*a.type));
    // std::map orders its keys by byte, as texts compare.
    std::vector<std::string> pairs;
    for (const auto& [type, occurrences] : groupByValue(types))
        pairs.push_back("(key: " + selfcheck::quoted(type) + ", value: " + integer(int64_t(occurrences.size())) + ")");
    return list(pairs);
}

StopSpan stopSpan(const std::vector<kestrilo::GradientStop>& stops) {
    StopSpan span;
    for (const kestrilo::GradientStop& stop : stops)
        if (stop.pos) span.positions.push_back(*stop.pos);
    // The front and back below serve as minimum and maximum, so the sort must come first.
    std::sort(span.positions.begin(), span.positions.end());
    span.full = !span.positions.empty() && span.positions.front() < 0.05 && span.positions.back() > 0.95;
    return span;
}

RenderBox renderBox(const std::optional<std::array<double, 4>>& bounds) {
    RenderBox box;
    // A rectangle that is not finite, or too large for a pixel count, renders as the empty page does.
    const auto usable = [](double v) { return std::isfinite(v) && std::abs(v) < 1e12; };
    if (bounds && std::all_of(bounds->begin(), bounds->end(), usable)) {
        box.x0 = (*bounds)[0], box.y0 = (*bounds)[1], box.w = (*bounds)[2], box.h = (*bounds)[3];
    }
    const double longer = std::max(box.w, box.h);
    // A 2800 × 700 box gives 0.5 and so 1400 × 350 pixels; a 100 × 50 box gives 1 and keeps its
    // size.
    const double s = longer > 0 ? std::min(1400.0 / longer, 1.0) : 1.0;
    box.pw = std::max<int64_t>(int64_t(std::trunc(box.w * s)), 1);
    // 5000 × 2 scales by 0.28 to a height of 0.56, which truncates to 0 and is raised to 1.
    box.ph = std::max<int64_t>(int64_t(std::trunc(box.h * s)), 1);
    return box;
}

void swapRedAndBlue(std::vector<uint8_t>& pixels) {
    // The bound i + 3 leaves a trailing piece shorter than four bytes untouched.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
}

}  // namespace sorvane::selfcheck
