#pragma once
// Runs content through the importer's painters over a small document of given objects, and reads
// the annotation dictionaries they made.
#include "foundation/NumberText.h"
#include "pdf_import/ContentInterpreter.h"
#include "pdf_import/PDFImportSink.h"
#include "workspace_model/JSONValue.h"

#include "PdfFixtureWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrilo::testing {

// A document holding the writer's objects (no pages needed), kept alive with the state it painted.
struct Painted {
    std::shared_ptr<PDFDocument2> doc;
    std::vector<JSONValue> annots;
};

inline std::shared_ptr<PDFDocument2> openFixture(const PdfFixtureWriter& writer) {
    const std::vector<uint8_t> bytes = writer.write();
    return PDFDocument2::open(ByteView(bytes));
}

// A number as PDF content writes it, whatever the locale.
inline std::string pdfNumber(double v) { return NumberText::shortest(v); }

// `resources` is the text of a Resources dictionary (without << >>) whose references name the
// writer's objects; the page box is 0 0 w h.
inline Painted paint(const std::string& content, PdfFixtureWriter writer = {}, const std::string& resources = "",
                     double w = 200, double h = 100, int rotation = 0) {
    const int catalog = writer.reserve();
    const int pages = writer.reserve();
    const int stream = writer.addStream("", content);
    const int page = writer.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /Contents " +
                                std::to_string(stream) + " 0 R /Resources << " + resources + " >> /MediaBox [0 0 " +
                                pdfNumber(w) + " " + pdfNumber(h) + "] /Rotate " + std::to_string(rotation) + " >>");
    writer.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    writer.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    writer.setRoot(catalog);
    Painted out;
    const std::vector<uint8_t> bytes = writer.write();
    out.doc = PDFDocument2::open(ByteView(bytes));
    if (!out.doc) {
        ADD_FAILURE() << "fixture does not open";
        return out;
    }
    const std::vector<PDFDocument2::Page> list = out.doc->pages();
    if (list.empty()) {
        ADD_FAILURE() << "fixture has no page";
        return out;
    }
    out.annots = dictsOf(interpretPageContent(*out.doc, list.front()).annots);
    return out;
}

inline double num(const JSONValue& d, const char* key) {
    const JSONValue* v = d[key];
    if (!v || v->kind() != JSONValue::Kind::Number) {
        ADD_FAILURE() << "no number under " << key << " in " << d.write();
        return -1e300;
    }
    return *v->asDouble();
}

inline std::string text(const JSONValue& d, const char* key) {
    const JSONValue* v = d[key];
    return v && v->asString() ? *v->asString() : std::string("<none>");
}

inline bool has(const JSONValue& d, const char* key) { return d[key] != nullptr; }

}  // namespace kestrilo::testing
