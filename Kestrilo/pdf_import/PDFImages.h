#pragma once
// Image XObjects to 8-bit RGBA rasters (samples, palettes, stencils, colour keys, soft masks and the
// clip folded into alpha), the image annotation that carries them, and luminosity soft masks.
#include "image/RGBADataURL.h"
#include "pdf_import/PDFAffine.h"
#include "pdf_import/PDFDocument2.h"
#include "pdf_import/VecState.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrilo {

// Decoded pixels allowed for one import: a total, and at most `inFlight` bytes of rasters decoded at
// once (a raster is released once its data URL is built), so pages imported in parallel cannot
// together hold gigabytes of pixels.
class PDFImageBudget {
public:
    static constexpr uint64_t kDefaultTotal = uint64_t(1) << 30;
    static constexpr uint64_t kDefaultInFlight = uint64_t(300) << 20;

    explicit PDFImageBudget(uint64_t total = kDefaultTotal, uint64_t inFlight = kDefaultInFlight)
        : total_(total), inFlight_(inFlight) {}

    // False (and the image counted as skipped) when the total would be exceeded; otherwise waits
    // until the bytes fit beside the rasters being decoded.
    bool acquire(uint64_t bytes);
    void release(uint64_t bytes);
    int64_t skipped() const { return skipped_.load(); }
    // One repair line naming the images left without pixels, when there were any.
    void reportSkipped() const;

private:
    std::mutex lock_;
    std::condition_variable freed_;
    uint64_t total_, inFlight_;
    uint64_t used_ = 0, current_ = 0;
    std::atomic<int64_t> skipped_{0};
};

inline constexpr int64_t kMaxImagePixels = 64'000'000;

using RGBAImage = SorPDFImport::RGBAImage;

std::optional<RGBAImage> decodeImageXObject(const PDFDocument2& doc, const PDFObj& stream, const LumMask* softMask,
                                            const std::vector<VecState::Subpath>* clip,
                                            const std::optional<PDFAffine>& transform,
                                            const std::optional<std::array<uint8_t, 3>>& fillColor,
                                            const PDFObj::Dict& colorSpaces, std::string* why = nullptr);
std::optional<LumMask> lumMaskFromSoftMask(const PDFObj& softMask, const PDFDocument2& doc);
std::optional<std::vector<uint8_t>> clipCoverageMask(const std::vector<VecState::Subpath>& clip,
                                                     const PDFAffine& transform, int64_t width, int64_t height);
// Appends the image annotation of a "Do" of an image XObject; an image whose pixels cannot be had
// keeps its frame, and a repair line says why.
void appendImageXObject(VecState& state, const PDFObj& stream, const PDFDocument2& doc);

}  // namespace kestrilo
