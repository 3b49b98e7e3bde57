/*
 * Works out which groups around an annotation need a layer and turns a page's paint order into
 * steps that close and open them. Layers keeps the names of the open groups between calls, so next
 * must see the objects in paint order, and finish comes last. flattened multiplies the opacities
 * into the annotation instead.
 */
#include "render_records/LayoutGroupOpacity.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::LayoutGroupOpacity {

double clamped(double opacity) { return std::isnan(opacity) ? 1.0 : std::clamp(opacity, 0.0, 1.0); }

std::vector<std::string> chain(const Annotation& annotation) {
    std::vector<std::string> out;
    if (!annotation.groupId) return out;
    // groupId is the outermost group, so it goes ahead of the stack.
    out.push_back(*annotation.groupId);
    // The stack runs from the innermost group outward.
    if (annotation.groupStack)
        for (auto it = annotation.groupStack->rbegin(); it != annotation.groupStack->rend(); ++it) out.push_back(*it);
    return out;
}

std::vector<std::pair<std::string, double>> layersOf(const Opacities& opacities, const Annotation& annotation) {
    std::vector<std::pair<std::string, double>> out;
    if (opacities.empty()) return out;
    for (std::string& group : chain(annotation)) {
        const auto it = opacities.find(group);
        if (it == opacities.end()) continue;
        const double alpha = clamped(it->second);
        if (alpha < 0.999) out.emplace_back(std::move(group), alpha);
    }
    return out;
}

Annotation flattened(const Opacities& opacities, const Annotation& annotation) {
    double product = 1;
    for (const auto& layer : layersOf(opacities, annotation)) product *= layer.second;
    if (product >= 0.999) return annotation;
    Annotation copy = annotation;
    copy.opacity = annotation.opacity.value_or(1) * product;
    return copy;
}

Layers::Step Layers::next(const Annotation* annotation) {
    Step step;
    std::vector<std::pair<std::string, double>> wanted;
    if (annotation && opacities_) wanted = layersOf(*opacities_, *annotation);
    // Layers nest, so only the common outer part can stay open. With A and B open and A, C wanted,
    // B is closed and C opened; nullptr wants nothing and closes all.
    size_t kept = 0;
    while (kept < open_.size() && kept < wanted.size() && open_[kept] == wanted[kept].first) ++kept;
    step.close = open_.size() - kept;
    open_.resize(kept);
    for (size_t i = kept; i < wanted.size(); ++i) {
        open_.push_back(wanted[i].first);
        step.open.push_back(std::move(wanted[i]));
    }
    return step;
}

size_t Layers::finish() {
    const size_t n = open_.size();
    open_.clear();
    return n;
}

}  // namespace kestrilo::LayoutGroupOpacity
