// The application's own import path fed a file of any kind: the bytes (after the first) written to
// a file whose extension the first byte picks, then read and converted as a placed or dropped file
// is. Whatever the bytes, it ends with something to place or a failure that says why, without a
// crash, a hang or growth beyond the import's budgets.
#include "import_ui/LayoutImport.h"

#include "../FuzzCheck.h"

#include <QGuiApplication>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

bool finite(const kestrilo::Annotation& a) {
    for (const auto& v : {a.x, a.y, a.w, a.h})
        if (v && !std::isfinite(*v)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Pictures are read through Qt's image readers, which want an application object.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using sorvane::LayoutImport::Prepared;
    if (size < 1 || size > (4u << 20)) return 0;
    static const char* const kExtensions[] = {"pdf", "ai", "pptx", "svg", "png", "jpg"};
    static const std::filesystem::path dir = [] {
        std::filesystem::path d = std::filesystem::temp_directory_path() / ("layout-import-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    const std::filesystem::path file = dir / (std::string("input.") + kExtensions[data[0] % 6]);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    }
    const Prepared prepared = sorvane::LayoutImport::prepareFile(file, false);
    switch (prepared.kind) {
    case Prepared::Kind::failure: kestrilo::fuzz::require(!prepared.failure.empty(), "a failure says why"); break;
    case Prepared::Kind::pdf:
    case Prepared::Kind::pptx:
        kestrilo::fuzz::require(!prepared.pages.empty(), "a document brings a page");
        for (const auto& page : prepared.pages) {
            if (page.size) kestrilo::fuzz::require(page.size->first > 0 && page.size->second > 0, "a page size above 0");
            for (const kestrilo::Annotation& a : page.annots) kestrilo::fuzz::require(finite(a), "finite placement");
        }
        break;
    case Prepared::Kind::svg:
        for (const kestrilo::Annotation& a : prepared.svg) kestrilo::fuzz::require(finite(a), "finite placement");
        break;
    case Prepared::Kind::image:
        kestrilo::fuzz::require(prepared.picture.pxW > 0 && prepared.picture.pxH > 0, "a picture has pixels");
        break;
    }
    return 0;
}
