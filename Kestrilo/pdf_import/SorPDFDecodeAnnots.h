#pragma once
// Imported annotation dictionaries to Annotation values, through the workspace model's JSON
// decoding; the dictionaries that do not decode are dropped and counted in one log line.
#include "workspace_model/Annotation.h"
#include "workspace_model/JSONValue.h"

#include <optional>
#include <vector>

namespace kestrilo::SorPDFImport {

// Pages with at least this many dictionaries build plain rectangles and ellipses directly.
inline constexpr size_t kDirectDecodeThreshold = 2048;

std::vector<Annotation> decodeAnnots(const std::vector<JSONValue>& dicts);
// The same, taking the dictionaries: image data URLs move into the annotations uncopied.
std::vector<Annotation> decodeAnnots(std::vector<JSONValue>&& dicts);
std::optional<Annotation> annotationFromRectOrEllipse(const JSONValue& dict);
std::optional<double> annotDouble(const JSONValue* value);

}  // namespace kestrilo::SorPDFImport
