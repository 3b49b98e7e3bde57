/*
 * Ties a page record's JSON keys to its members in one list, from which the macro generates
 * decoding, encoding and equality that also carry the unknown keys in `extra`.
 */
#include "workspace_model/Layout.h"

#include "workspace_model/RecordCoding.h"

namespace kestrilo {

using RecordCoding::field;

namespace {

constexpr auto kLayoutFields =
    std::make_tuple(field("id", &Layout::id), field("name", &Layout::name), field("items", &Layout::items),
                    field("annots", &Layout::annots), field("sel", &Layout::sel), field("selSet", &Layout::selSet),
                    field("paper", &Layout::paper), field("printScale", &Layout::printScale),
                    field("groupFocusId", &Layout::groupFocusId), field("guides", &Layout::guides),
                    field("gloss", &Layout::gloss), field("groupOpacity", &Layout::groupOpacity));

template <class T>
const std::vector<T>& orEmpty(const std::optional<std::vector<T>>& list) {
    // One shared empty vector per element type outlives the call, so an absent list can be
    // returned by reference without dangling.
    static const std::vector<T> empty;
    return list ? *list : empty;
}

}  // namespace

KESTRILO_RECORD_CODING_WITH_EXTRA(Layout, kLayoutFields, extra)

const std::vector<std::string>& Layout::selSetv() const { return orEmpty(selSet); }

}  // namespace kestrilo
