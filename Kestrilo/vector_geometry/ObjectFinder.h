#pragma once
// Look-alike objects of a layout in groups: texts of one size and colours, shapes and lines of one
// type, colours and width, images of one pixel size and resolution.
#include "workspace_model/Annotation.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo::ObjectFinder {

struct Group {
    std::string key;
    std::string type;
    std::string stroke;
    std::string fill;
    double size = 0;
    double pxW = 0, pxH = 0, dpiX = 0, dpiY = 0;
    std::string thumb;
    std::vector<std::string> ids;
    friend bool operator==(const Group&, const Group&) = default;
};

struct ImageSig {
    double pxW = 0, pxH = 0, dpiX = 0, dpiY = 0;
};

// The groups of the annotations named by the ids, sorted for display (type labels by the "ja_JP"
// collation whatever the user's language).
std::vector<Group> collectGroups(const std::vector<std::string>& selectedIds, const std::vector<Annotation>& annots);
bool eligible(const Annotation& annotation);
std::string key(const Annotation& annotation);
std::string typeLabel(const std::string& type);
std::string rowTitle(const Group& group);

double sizeValue(const Annotation& annotation);
std::string normalizedColor(const std::string& color);
std::optional<ImageSig> imageSignature(const Annotation& annotation);
// "#FF8000" as "255r 128g 0b"; any other text as it is.
std::string colorText(const std::string& color);

}  // namespace kestrilo::ObjectFinder
