#pragma once
// One page of a workspace: its plot items and annotations, paper, selection and guides. Keys the
// record does not know are kept in `extra`.
#include "workspace_model/Annotation.h"
#include "workspace_model/DocumentRecord.h"
#include "workspace_model/JSONValue.h"
#include "workspace_model/PlotItem.h"
#include "workspace_model/StyleRecords.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

struct Layout {
    std::optional<std::string> id;  // "lay" and a number
    std::optional<std::string> name;
    std::optional<std::vector<PlotItem>> items;
    std::optional<std::vector<Annotation>> annots;
    std::optional<std::string> sel;                     // primary selected object
    std::optional<std::vector<std::string>> selSet;     // all selected objects
    std::optional<std::string> paper;                   // "794x1123" and the like, or "auto"
    std::optional<double> printScale;                   // percent
    std::optional<std::string> groupFocusId;
    std::optional<LayoutGuides> guides;
    std::optional<Gloss> gloss;
    JSONValue::Object extra;

    // The lists, empty when absent; setting stores the list, which is then present even when empty.
    const std::vector<PlotItem>& itemsv() const;
    const std::vector<Annotation>& annotsv() const;
    const std::vector<std::string>& selSetv() const;
    void setItemsv(std::vector<PlotItem> value) { items = std::move(value); }
    void setAnnotsv(std::vector<Annotation> value) { annots = std::move(value); }
    void setSelSetv(std::vector<std::string> value) { selSet = std::move(value); }

    KESTRILO_DOCUMENT_RECORD(Layout);
};

}  // namespace kestrilo
