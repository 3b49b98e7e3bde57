#pragma once
// A whole PowerPoint file from the finished slides of one export and its media files: fixed master,
// blank layout, theme and document properties around the slides, stored in a ZIP archive.
#include "pptx_svg/ZipWriter.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

class PptxSlideBuilder;

namespace PptxPackage {

// Media by file name ("image3.png"); written in name order, so the same export gives the same bytes.
using Media = std::map<std::string, std::vector<uint8_t>>;

// The archive, or none (with the reason in *failure when given) when it would pass the ZIP limits.
std::optional<std::vector<uint8_t>> build(const std::vector<const PptxSlideBuilder*>& slides, const Media& images,
                                          ZipWriter::Failure* failure = nullptr);

}  // namespace PptxPackage
}  // namespace kestrilo
