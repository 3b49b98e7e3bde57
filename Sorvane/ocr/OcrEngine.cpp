/*
 * Loads the Tesseract C API at run time, keeps a fixed pool of initialised recognisers and turns
 * RGBA pixels into text lines. The constructor resolves the entry points and fills the pool. After
 * that the pointer table is only read, while the idle list and busy count change under the lock.
 * Each recognition flattens its pixels to grey, borrows an engine, filters the lines found, clears
 * the engine and hands it back.
 */
#include "ocr/OcrEngine.h"

#include "foundation/Dispatch.h"
#include "foundation/Unicode.h"

#include <tesseract/capi.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace sorvane {

// The C entry points of the library, looked up once; the library stays loaded for the process.
struct OcrEngine::Api {
    // Each pointer takes its type from the declaration in capi.h. decltype does not evaluate its
    // operand, so these fields create no link-time dependency on the library.
    decltype(&TessBaseAPICreate) create = nullptr;
    decltype(&TessBaseAPIDelete) destroy = nullptr;
    decltype(&TessBaseAPIInit3) init = nullptr;
    decltype(&TessBaseAPIEnd) end = nullptr;
    decltype(&TessBaseAPISetPageSegMode) setPageSegMode = nullptr;
    decltype(&TessBaseAPISetImage) setImage = nullptr;
    decltype(&TessBaseAPIRecognize) recognize = nullptr;
    decltype(&TessBaseAPIGetIterator) iterator = nullptr;
    decltype(&TessBaseAPIClear) clear = nullptr;
    decltype(&TessResultIteratorGetPageIterator) pageIterator = nullptr;
    decltype(&TessPageIteratorBoundingBox) boundingBox = nullptr;
    decltype(&TessResultIteratorGetUTF8Text) text = nullptr;
    decltype(&TessResultIteratorConfidence) confidence = nullptr;
    decltype(&TessResultIteratorNext) next = nullptr;
    decltype(&TessResultIteratorDelete) deleteIterator = nullptr;
    decltype(&TessDeleteText) deleteText = nullptr;
    decltype(&TessBaseAPISetVariable) setVariable = nullptr;

    // Returns either a complete table or null, so callers test one pointer and never the
    // individual entries.
    static std::shared_ptr<const Api> load(const std::string& library) {
        // The library starts OpenMP threads on first use; one per engine is what a pool of engines wants.
        setenv("OMP_THREAD_LIMIT", "1", 1);
        // RTLD_NOW resolves the library's undefined functions here, so a broken installation gives
        // null instead of failing in a later call.
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return nullptr;
        auto api = std::make_shared<Api>();
        bool ok = true;
        // The cast accepts whatever address dlsym finds, so the name must match the field it is
        // bound to. One missing symbol leaves ok false for good.
        const auto bind = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
            ok = ok && fn != nullptr;
        };
        bind(api->create, "TessBaseAPICreate");
        bind(api->destroy, "TessBaseAPIDelete");
        bind(api->init, "TessBaseAPIInit3");
        bind(api->end, "TessBaseAPIEnd");
        bind(api->setPageSegMode, "TessBaseAPISetPageSegMode");
        bind(api->setImage, "TessBaseAPISetImage");
        bind(api->recognize, "TessBaseAPIRecognize");
        bind(api->iterator, "TessBaseAPIGetIterator");
        bind(api->clear, "TessBaseAPIClear");
        bind(api->pageIterator, "TessResultIteratorGetPageIterator");
        bind(api->boundingBox, "TessPageIteratorBoundingBox");
        bind(api->text, "TessResultIteratorGetUTF8Text");
        bind(api->confidence, "TessResultIteratorConfidence");
        bind(api->next, "TessResultIteratorNext");
        bind(api->deleteIterator, "TessResultIteratorDelete");
        bind(api->deleteText, "TessDeleteText");
        bind(api->setVariable, "TessBaseAPISetVariable");
        if (!ok) return nullptr;
        return api;
    }
};

struct OcrEngine::Engine {
    std::shared_ptr<const Api> api;
    TessBaseAPI* handle = nullptr;
    // Also cleans up an engine whose init failed, since the handle already exists by then.
    ~Engine() {
        if (!handle) return;
        api->end(handle);
        api->destroy(handle);
    }
};

namespace {

// nextScalar moves pos forward, which is why the loop has no step of its own. "--" gives false,
// "-7" gives true.
bool hasLetterOrDigit(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        if (kestrilo::Unicode::isLetterOrNumber(kestrilo::Unicode::nextScalar(text, pos))) return true;
    }
    return false;
}

// Grey over white: the recogniser wants one channel, and transparent pixels are paper.
std::vector<uint8_t> greyOverWhite(std::span<const uint8_t> rgba, size_t pixels) {
    std::vector<uint8_t> grey(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = &rgba[i * 4];
        // The weights add up to 256, so white stays 255 after the shift. Opaque pure red gives 77
        // * 255 >> 8 = 76; black at alpha 128 becomes 255 * 127 / 255 = 127.
        const unsigned lum = (77u * p[0] + 151u * p[1] + 28u * p[2]) >> 8;
        grey[i] = static_cast<uint8_t>((lum * p[3] + 255u * (255u - p[3])) / 255u);
    }
    return grey;
}

}  // namespace

OcrEngine::OcrEngine(Options options) : options_(std::move(options)) {
    api_ = Api::load(options_.library);
    if (!api_) return;
    int count = options_.engines;
    // Only a count of zero or less is derived: 8 processors give 4, clamped to 2. A positive count
    // is used as given.
    if (count <= 0) count = static_cast<int>(std::clamp<int64_t>(kestrilo::activeProcessorCount() / 2, 1, 2));
    for (int i = 0; i < count; ++i) {
        auto engine = std::make_unique<Engine>();
        engine->api = api_;
        engine->handle = api_->create();
        const char* path = options_.dataPath.empty() ? nullptr : options_.dataPath.c_str();
        // A failure ends the filling but keeps the engines already queued, so the pool may be
        // smaller than asked for. The failed one is freed as its pointer leaves scope.
        if (!engine->handle || api_->init(engine->handle, path, options_.languages.c_str()) != 0) break;
        // A second pass over the inverted image doubles the time on pages of marks and dots and
        // finds nothing on black-on-white input.
        api_->setVariable(engine->handle, "tessedit_do_invert", "0");
        idle_.push_back(std::move(engine));
    }
    available_ = !idle_.empty();
    if (!available_) std::cout << "[OCR] text recognition unavailable: no " << options_.languages << " data" << std::endl;
}

// Defaulted here because destroying the pool needs the complete Engine type, which the header only
// declares.
OcrEngine::~OcrEngine() = default;

OcrEngine& OcrEngine::shared() {
    static OcrEngine engine;
    return engine;
}

std::unique_ptr<OcrEngine::Engine> OcrEngine::take() {
    std::unique_lock<std::mutex> guard(lock_);
    // With an empty pool that nothing refills this would wait forever; recognize() avoids that by
    // checking available_ first.
    freed_.wait(guard, [&] { return !idle_.empty(); });
    std::unique_ptr<Engine> e = std::move(idle_.back());
    idle_.pop_back();
    ++busy_;
    return e;
}

void OcrEngine::give(std::unique_ptr<Engine> engine) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        idle_.push_back(std::move(engine));
        --busy_;
    }
    // Notified after the lock is released, so the woken thread can take it at once. One returned
    // engine serves one waiter.
    freed_.notify_one();
}

std::vector<kestrilo::OCRLine> OcrEngine::recognize(std::span<const uint8_t> rgba, int64_t width, int64_t height,
                                                    kestrilo::OCRPurpose purpose) {
    std::vector<kestrilo::OCRLine> lines;
    // The side limit keeps the later casts to int exact.
    if (!available_ || width < 1 || height < 1 || width > 32767 || height > 32767) return lines;
    const size_t pixels = size_t(width) * size_t(height);
    if (rgba.size() < pixels * 4) return lines;
    // Converted before an engine is borrowed, so the pool is not held up by this work.
    const std::vector<uint8_t> grey = greyOverWhite(rgba, pixels);
    std::unique_ptr<Engine> engine = take();
    const Api& api = *api_;
    TessBaseAPI* h = engine->handle;
    // Set on every call, because the engine may last have served the other purpose.
    api.setPageSegMode(h, purpose == kestrilo::OCRPurpose::outlinedPage ? tesseract::PSM_SPARSE_TEXT : tesseract::PSM_AUTO);
    // One byte per pixel and rows without padding, so the stride equals the width.
    api.setImage(h, grey.data(), int(width), int(height), 1, int(width));
    if (api.recognize(h, nullptr) == 0) {
        if (TessResultIterator* it = api.iterator(h)) {
            do {
                char* utf8 = api.text(it, tesseract::RIL_TEXTLINE);
                // In a do-while loop, continue still evaluates the condition, so skipping a line
                // moves the iterator on.
                if (!utf8) continue;
                const std::string text(kestrilo::Unicode::trimWhitespacesAndNewlines(utf8));
                // text already owns its copy, and freeing here covers the continue paths below.
                api.deleteText(utf8);
                int l = 0, t = 0, r = 0, b = 0;
                if (!api.boundingBox(api.pageIterator(it), tesseract::RIL_TEXTLINE, &l, &t, &r, &b)) continue;
                // What the recogniser reads into dots and rules has low confidence or no letter at all.
                if (text.empty() || b - t < options_.minLineHeight ||
                    api.confidence(it, tesseract::RIL_TEXTLINE) < options_.minConfidence || !hasLetterOrDigit(text)) {
                    continue;
                }
                // In a 1000 by 500 image, a box from (100, 50) to (400, 70) becomes x 0.1, y 0.1,
                // width 0.3, height 0.04.
                lines.push_back({text, double(l) / double(width), double(t) / double(height), double(r - l) / double(width),
                                 double(b - t) / double(height)});
            } while (api.next(it, tesseract::RIL_TEXTLINE));
            api.deleteIterator(it);
        }
    }
    // Drops this page's image and results before another caller can borrow the engine. The
    // iterator reads those results, so it is deleted first.
    api.clear(h);
    give(std::move(engine));
    return lines;
}

kestrilo::OCRCallback OcrEngine::callback() {
    return [this](std::span<const uint8_t> rgba, int64_t width, int64_t height, kestrilo::OCRPurpose purpose) {
        return recognize(rgba, width, height, purpose);
    };
}

}  // namespace sorvane
