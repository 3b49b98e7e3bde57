#pragma once
// One page of a workspace: its plot items and annotations, paper, selection and guides. Keys the
// record does not know are kept in `extra`.
#include "workspace_model/Annotation.h"
#include "workspace_model/CowList.h"
#include "workspace_model/DocumentRecord.h"
#include "workspace_model/JSONValue.h"
#include "workspace_model/PlotItem.h"
#include "workspace_model/StyleRecords.h"

#include <optional>
#include <map>
#include <string>
#include <vector>

namespace kestrilo {

struct Layout {
    std::optional<std::string> id;  // "lay" and a number
    std::optional<std::string> name;
    CowList<PlotItem> items;  // shared until written: a copied page costs two pointers
    CowList<Annotation> annots;
    std::optional<std::string> sel;                     // primary selected object
    std::optional<std::vector<std::string>> selSet;     // all selected objects
    std::optional<std::string> paper;                   // "794x1123" and the like, or "auto"
    std::optional<double> printScale;                   // percent
    std::optional<std::string> groupFocusId;
    std::optional<LayoutGuides> guides;
    std::optional<Gloss> gloss;
    // Groups drawn as one layer at an opacity, by group id; a group not named is opaque.
    std::optional<std::map<std::string, double>> groupOpacity;
    JSONValue::Object extra;

    // The lists, empty when absent; setting stores the list, which is then present even when empty.
    const CowList<PlotItem>& itemsv() const { return items; }
    const CowList<Annotation>& annotsv() const { return annots; }
    const std::vector<std::string>& selSetv() const;
    void setItemsv(CowList<PlotItem> value) { items = value ? std::move(value) : CowList<PlotItem>::presentEmpty(); }
    void setAnnotsv(CowList<Annotation> value) { annots = value ? std::move(value) : CowList<Annotation>::presentEmpty(); }
    void setSelSetv(std::vector<std::string> value) { selSet = std::move(value); }

    KESTRILO_DOCUMENT_RECORD(Layout);
};

}  // namespace kestrilo
