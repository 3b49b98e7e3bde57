/*
 * Sorts selected annotations into groups that look alike and words a title line for a group. key()
 * turns the traits that must match (type, normalised colours and size, or an image's pixel size
 * and resolution) into one text, and collectGroups puts annotations with equal keys into one
 * group. Missing colours and sizes get defaults before the comparison, so an unset value matches
 * an explicit one of the same worth. rowTitle works from a finished group, whose values were
 * normalised when it was built.
 */
#include "vector_geometry/ObjectFinder.h"

#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "sample_data/Localization.h"
#include "vector_geometry/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kestrilo::ObjectFinder {

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isHexColor(std::string_view text, size_t digits) {
    if (text.size() != digits + 1 || text[0] != '#') return false;
    return std::all_of(text.begin() + 1, text.end(), isHexDigit);
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// An unset stroke counts as black and an unset fill as transparent, so such objects share a group
// with ones that carry those values explicitly.
std::string strokeOf(const Annotation& a) { return normalizedColor(a.color.value_or("#000000")); }
std::string fillOf(const Annotation& a) { return normalizedColor(a.fillColor.value_or("transparent")); }
std::string four(double v) { return NumberText::fixed(v, 4); }
// Cuts the fraction off rather than rounding: 149.9 gives 149.
std::string wholePart(double v) { return NumberText::integer(int64_t(std::trunc(v))); }

}  // namespace

// Text sizes are rounded to tenths, so 11.96 and 12.04 both become 12 and fall into one group;
// other types keep their exact width. The defaults are 14 for text and 1 for the rest.
double sizeValue(const Annotation& a) {
    if (a.type == "text") return a.size ? std::round(*a.size * 10) / 10 : 14.0;
    return a.size.value_or(1);
}

// Brings hex colours to one spelling so that keys can be compared as plain text: "#f80" doubles
// each digit and becomes "#FF8800". Text that is neither hex form keeps its letter case and loses
// just the surrounding white space.
std::string normalizedColor(const std::string& color) {
    if (color == "transparent" || color == "none") return "transparent";
    const std::string trimmed(Unicode::trimWhitespacesAndNewlines(color));
    if (isHexColor(trimmed, 6)) return upper(trimmed);
    if (isHexColor(trimmed, 3)) return upper(std::string{'#', trimmed[1], trimmed[1], trimmed[2], trimmed[2], trimmed[3], trimmed[3]});
    return trimmed;
}

std::optional<ImageSig> imageSignature(const Annotation& a) {
    if (!a.image().imgPxW || !a.image().imgPxH || !a.w || !a.h) return std::nullopt;
    // Written as a negated test so that NaN is refused along with zero and negative sizes.
    if (!(*a.image().imgPxW > 0 && *a.image().imgPxH > 0 && *a.w > 0 && *a.h > 0)) return std::nullopt;
    ImageSig s;
    s.pxW = std::round(*a.image().imgPxW);
    s.pxH = std::round(*a.image().imgPxH);
    // Pixels per 96 units of drawn width, to one decimal: 800 px drawn 200 wide give 384. Widths
    // below 1 count as 1, which bounds the quotient.
    s.dpiX = std::round(s.pxW * 96 / std::max(*a.w, 1.0) * 10) / 10;
    s.dpiY = std::round(s.pxH * 96 / std::max(*a.h, 1.0) * 10) / 10;
    return s;
}

bool eligible(const Annotation& a) {
    if (!a.type) return false;
    static const char* const kTypes[] = {"text", "line", "rect", "polygon", "bezier", "ellipse", "image"};
    return std::any_of(std::begin(kTypes), std::end(kTypes), [&](const char* t) { return *a.type == t; });
}

std::string key(const Annotation& a) {
    const std::string type = a.type.value_or("");
    if (type == "text") return "text|" + four(sizeValue(a)) + "|" + strokeOf(a) + "|" + fillOf(a);
    if (type == "image") {
        // Images without a usable signature take the all-zero one and so form a single group. The
        // picture data is not part of the key, so different pictures of equal pixel size and
        // resolution group together.
        const ImageSig s = imageSignature(a).value_or(ImageSig{});
        return "image|" + four(s.pxW) + "|" + four(s.pxH) + "|" + four(s.dpiX) + "|" + four(s.dpiY);
    }
    return type + "|" + strokeOf(a) + "|" + fillOf(a) + "|" + four(sizeValue(a));
}

std::string typeLabel(const std::string& type) {
    static const std::map<std::string, std::string> kLabels = {
        {"text", "テキスト"}, {"line", "線"}, {"rect", "長方形"}, {"polygon", "ポリゴン"},
        {"bezier", "ベジェ"}, {"ellipse", "円"}, {"image", "画像"}};
    const auto found = kLabels.find(type);
    return found == kLabels.end() ? type : Loc(found->second);
}

std::vector<Group> collectGroups(const std::vector<std::string>& selectedIds, const std::vector<Annotation>& annots) {
    std::map<std::string, const Annotation*> byId;
    for (const Annotation& a : annots)
        if (a.id) byId.emplace(*a.id, &a);  // the first of two sharing an id
    std::vector<Group> groups;
    std::map<std::string, size_t> groupOfKey;
    for (const std::string& id : selectedIds) {
        const auto found = byId.find(id);
        if (found == byId.end() || !eligible(*found->second)) continue;
        const Annotation& a = *found->second;
        const std::string k = key(a);
        // The map holds an index, not a pointer, because groups may reallocate as it grows.
        // emplace leaves an existing entry alone, so a repeated key finds its first group.
        auto [at, inserted] = groupOfKey.emplace(k, groups.size());
        if (inserted) {
            Group g;
            g.key = k;
            g.type = *a.type;
            g.stroke = strokeOf(a);
            g.fill = fillOf(a);
            g.size = sizeValue(a);
            if (g.type == "image") {
                const ImageSig s = imageSignature(a).value_or(ImageSig{});
                g.pxW = s.pxW;
                g.pxH = s.pxH;
                g.dpiX = s.dpiX;
                g.dpiY = s.dpiY;
                // The thumbnail comes from the first selected member.
                g.thumb = a.dataUrl.value_or("");
            }
            groups.push_back(std::move(g));
        }
        if (a.id) groups[at->second].ids.push_back(*a.id);
    }
    std::vector<std::string> labels;
    for (const Group& g : groups) labels.push_back(typeLabel(g.type));
    std::vector<size_t> order(groups.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indices so that the labels, worked out once per group, stay matched to their groups
    // during the sort; the groups are moved into place afterwards.
    std::stable_sort(order.begin(), order.end(), [&](size_t ia, size_t ib) {
        const Group &a = groups[ia], &b = groups[ib];
        if (labels[ia] != labels[ib]) {
            const int c = Unicode::localizedCompare(labels[ia], labels[ib], "ja_JP");
            if (c != 0) return c < 0;
        }
        if (a.type == "image") {
            if (a.dpiX != b.dpiX) return a.dpiX < b.dpiX;
            if (a.dpiY != b.dpiY) return a.dpiY < b.dpiY;
            if (a.pxW != b.pxW) return a.pxW < b.pxW;
            return a.pxH < b.pxH;
        }
        if (a.size != b.size) return a.size < b.size;
        if (a.stroke != b.stroke) return a.stroke < b.stroke;
        return a.fill < b.fill;
    });
    std::vector<Group> sorted;
    for (size_t i : order) sorted.push_back(std::move(groups[i]));
    return sorted;
}

std::string colorText(const std::string& color) {
    if (!isHexColor(color, 6)) return color;
    uint32_t v = 0;
    for (size_t i = 1; i < 7; ++i) {
        const char c = color[i];
        // Setting bit 0x20 lowers a letter, so 'B' and 'b' both give 11; digits sort below the
        // letters and take the first branch.
        v = v * 16 + uint32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return NumberText::integer((v >> 16) & 0xFF) + "r " + NumberText::integer((v >> 8) & 0xFF) + "g " +
           NumberText::integer(v & 0xFF) + "b";
}

std::string rowTitle(const Group& g) {
    if (g.type == "image") {
        // Resolutions less than 0.6 apart are shown as one averaged number: 96 and 96.4 give 96,
        // while 96 and 97 give "96 x 97".
        const std::string dpi = std::fabs(g.dpiX - g.dpiY) >= 0.6 ? wholePart(g.dpiX) + " x " + wholePart(g.dpiY)
                                                                  : wholePart((g.dpiX + g.dpiY) / 2);
        return wholePart(g.pxW) + " x " + wholePart(g.pxH) + " px / " + dpi + " dpi";
    }
    const std::string fill = g.fill == "transparent" ? Loc("なし") : colorText(g.fill);
    const char* format = g.type == "text" ? "%@ pt / 文字 %@ / 背景 %@" : "%@ pt / 線 %@ / 背景 %@";
    return LocF(format, {NumberFormat::compact(g.size), colorText(g.stroke), fill});
}

}  // namespace kestrilo::ObjectFinder
