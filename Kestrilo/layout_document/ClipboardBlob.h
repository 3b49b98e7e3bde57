#pragma once
// The copied selection of a page, kept in process memory between copy and paste (the system
// clipboard only carries renderings). Its copies share their elements with the page they came from;
// nothing ever writes a shared element, so later edits of the page never reach the blob.
#include "foundation/Json.h"
#include "workspace_model/Annotation.h"
#include "workspace_model/CowList.h"
#include "workspace_model/PlotItem.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

struct ClipboardBlob {
    std::string kind = "selection";
    CowList<PlotItem> items = CowList<PlotItem>::presentEmpty();
    CowList<Annotation> annots = CowList<Annotation>::presentEmpty();
    std::optional<std::string> sel;
    std::vector<std::string> selSet;
    std::optional<std::string> sourceLayoutId;
    // The page's translucent groups (Layout::groupOpacity), so renderings and pastes of the copy lay
    // them as the page does; kept in memory only, not encoded.
    std::map<std::string, double> groupOpacity;

    // "kind", "items", "annots" and "selSet" are required (DecodingError when missing or null).
    static ClipboardBlob decode(const JsonNode& json);
    JsonNode encode() const;
    friend bool operator==(const ClipboardBlob& a, const ClipboardBlob& b);
};

}  // namespace kestrilo
