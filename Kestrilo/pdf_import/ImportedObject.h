#pragma once
// One object the PDF importer made, in paint order, from the painters through the clean-up to the
// layout: a shape of plain paint (path, polygon, rectangle, ellipse, line, arrow) as its typed
// record, anything else (text runs, images, gradient fills) as its dictionary. A scatter plot's
// markers are tens of thousands of shapes, and a dictionary each cost several times the record.
// The dictionary of a shape is made only where a reader asks for that form.
#include "workspace_model/Annotation.h"
#include "workspace_model/JSONValue.h"

#include <memory>
#include <vector>

namespace kestrilo {

struct ImportedObject {
    JSONValue dict;                     // null for a shape
    std::unique_ptr<Annotation> shape;  // held apart: a dictionary's slot stays small

    ImportedObject() = default;
    ImportedObject(JSONValue d) : dict(std::move(d)) {}  // NOLINT: a dictionary is an object as it stands
    ImportedObject(JSONValue::Object d) : dict(std::move(d)) {}  // NOLINT
    explicit ImportedObject(std::unique_ptr<Annotation> a) : shape(std::move(a)) {}

    // The dictionary, when the object is one.
    const JSONValue::Object* asObject() const { return shape ? nullptr : dict.asObject(); }
    JSONValue::Object* asObject() { return shape ? nullptr : dict.asObject(); }
};

// Whether every number of a shape is finite, as the record can hold it; a shape with one that is not
// stays a dictionary, which the decoding then drops as a workspace file's decoding does.
bool finiteShape(const Annotation& a);
// The dictionary the importer writes for a shape (the keys of the shape's fields, a path's commands
// as one flat list).
JSONValue shapeDict(const Annotation& a);
// The dictionary of either kind of object; the object is left empty.
JSONValue dictOf(ImportedObject&& object);
std::vector<JSONValue> dictsOf(std::vector<ImportedObject> objects);
std::vector<ImportedObject> objectsOf(std::vector<JSONValue> dicts);
// The dictionary a reader of either kind reads: the object's own, or `made` filled with a shape's.
const JSONValue& dictView(const ImportedObject& object, JSONValue& made);

}  // namespace kestrilo
