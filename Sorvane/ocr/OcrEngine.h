#pragma once
// Text recognition in pixel buffers for the importers: libtesseract (English and Japanese), loaded at
// run time after its thread limit is set, behind a small pool of engines that callers on any thread
// wait for. Only pixels go in, never a file name or URL. Without the library or its language data
// the engine is unavailable and recognises nothing, so imports still work.
#include "pdf_import/PDFCleanUp.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace sorvane {

class OcrEngine {
public:
    struct Options {
        std::string library = "libtesseract.so.5";
        std::string dataPath;              // empty: the library's own default
        std::string languages = "jpn+eng";
        int engines = 0;                   // 0: min(2, cores / 2), at least 1
        double minConfidence = 50;         // lines read with less are dropped (dots read as text)
        int minLineHeight = 8;             // pixels; shorter lines are specks and plot dots read as glyphs
    };

    explicit OcrEngine(Options options);
    OcrEngine() : OcrEngine(Options{}) {}
    ~OcrEngine();
    OcrEngine(const OcrEngine&) = delete;
    OcrEngine& operator=(const OcrEngine&) = delete;

    // The process's engine, made on first use.
    static OcrEngine& shared();

    bool available() const { return available_; }
    // Lines with boxes as fractions of the image from its top-left corner; blocks until an engine is free.
    std::vector<kestrilo::OCRLine> recognize(std::span<const uint8_t> rgba, int64_t width, int64_t height,
                                             kestrilo::OCRPurpose purpose);
    // A callback for the PDF import over this engine (which must outlive it).
    kestrilo::OCRCallback callback();

private:
    struct Api;
    struct Engine;
    std::unique_ptr<Engine> take();
    void give(std::unique_ptr<Engine> engine);

    Options options_;
    std::shared_ptr<const Api> api_;
    bool available_ = false;  // fixed at construction
    std::mutex lock_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Engine>> idle_;  // guarded by lock_
    int busy_ = 0;                               // guarded by lock_
};

}  // namespace sorvane
