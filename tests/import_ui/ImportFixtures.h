#pragma once
// Files the import tests bring into a layout, made by other writers: PDF pages drawn with cairo,
// pictures written by Qt's PNG writer, SVG text; and waiting for the import queue.
#include "import_ui/LayoutImport.h"
#include "layout_editor/LayoutView.h"
#include "layout_document/ImportPlacement.h"
#include "shell/Prompter.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <QImage>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace import_fixtures {

// A shape drawn on a PDF page, in points from the page's top-left corner.
struct PdfShape {
    enum class Kind { rect, ellipse } kind = Kind::rect;
    double x = 0, y = 0, w = 0, h = 0;
};

// One page of w x h points per entry, each with its shapes filled in a colour of its own.
inline void writePdf(const std::filesystem::path& path, double w, double h, const std::vector<std::vector<PdfShape>>& pages) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), w, h);
    cairo_t* cr = cairo_create(surface);
    for (const std::vector<PdfShape>& shapes : pages) {
        int n = 0;
        for (const PdfShape& s : shapes) {
            cairo_set_source_rgb(cr, n % 2 ? 0.1 : 0.8, 0.3, n % 2 ? 0.8 : 0.1);
            ++n;
            if (s.kind == PdfShape::Kind::rect) {
                cairo_rectangle(cr, s.x, s.y, s.w, s.h);
            } else {
                cairo_save(cr);
                cairo_translate(cr, s.x + s.w / 2, s.y + s.h / 2);
                cairo_scale(cr, s.w / 2, s.h / 2);
                cairo_arc(cr, 0, 0, 1, 0, 2 * 3.14159265358979);
                cairo_restore(cr);
            }
            cairo_fill(cr);
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

// A picture of w x h pixels, its resolution recorded when dpi > 0 (by Qt's writer, which always
// records one), else written by cairo, which records none.
inline void writePng(const std::filesystem::path& path, int w, int h, double dpi) {
    if (dpi <= 0) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 0.1, 0.5, 0.8);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_write_to_png(surface, path.c_str());
        cairo_surface_destroy(surface);
        return;
    }
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    if (dpi > 0) {
        image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    }
    image.save(QString::fromStdString(path.string()), "PNG");
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string svgOfSize(double w, double h) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(int(w)) + "' height='" + std::to_string(int(h)) +
           "'><rect x='0' y='0' width='" + std::to_string(int(w)) + "' height='" + std::to_string(int(h)) +
           "' fill='#3366cc'/></svg>";
}

// Pumps the Qt loop until every import of the view is placed.
inline bool waitForImports(sorvane::LayoutView& view, int ms = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (view.importsPending > 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        QTest::qWait(5);
    }
    QTest::qWait(5);
    return true;
}

inline std::shared_ptr<sorvane::ScriptedPrompter> scriptedPrompter() {
    auto prompter = std::make_shared<sorvane::ScriptedPrompter>();
    sorvane::setPrompter(prompter);
    return prompter;
}

inline kestrilo::ImportPlacement::Bounds boundsOf(const std::vector<kestrilo::Annotation>& annots) {
    return kestrilo::ImportPlacement::annotBounds(annots).value_or(kestrilo::ImportPlacement::Bounds{});
}

}  // namespace import_fixtures
