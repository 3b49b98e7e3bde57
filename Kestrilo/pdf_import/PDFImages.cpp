/*
 * Turns PDF image objects into RGBA pixels and places them on the page as image annotations.
 * appendImageXObject works out the frame from the current matrix, reserves memory in the shared
 * PDFImageBudget, has decodeImageXObject read the pixels and adds the annotation even when there
 * are none. Decoding takes one of three paths, JPEG, stencil or raw samples, and these meet in
 * applyImageMasks, which changes alpha only. lumMaskFromSoftMask runs the same decoder to build
 * the luminance mask that later images are multiplied with. An acquired reservation has to be
 * released once the pixels are gone.
 */
#include "pdf_import/PDFImages.h"

#include "foundation/NumberText.h"
#include "foundation/RepairLog.h"
#include "image/ICCProfile.h"
#include "image/JPEGDecoder.h"
#include "image/JPEGLibraryDecode.h"
#include "pdf_import/PDFPaint.h"
#include "pdf_import/SorPDFColorSpace.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

namespace {

// Rounds and clamps, so 0.5 gives 128 and out-of-range colours stay within a byte; the negated
// test sends NaN to 0 before the cast.
uint8_t byteOf(double x) {
    const double v = std::round(x * 255);
    if (!(v >= 0)) return 0;
    return v > 255 ? 255 : static_cast<uint8_t>(v);
}

// Plain ink formula for when no profile applies: 0, 128, 0, 51 gives 204, 102, 204. It writes
// three bytes and leaves alpha to the caller.
void cmykToRGB(const uint8_t* p, uint8_t* out) {
    const double c = p[0] / 255.0, m = p[1] / 255.0, y = p[2] / 255.0, k = p[3] / 255.0;
    out[0] = byteOf((1 - c) * (1 - k));
    out[1] = byteOf((1 - m) * (1 - k));
    out[2] = byteOf((1 - y) * (1 - k));
}

// Filter may be one name or an array of names, each possibly a reference; the order of the chain
// is kept and other values are dropped.
std::vector<std::string> filterNames(const PDFDocument2& doc, const PDFObj& stream) {
    std::vector<std::string> out;
    const PDFObj f = doc.resolve(stream["Filter"]);
    if (f.isName()) out.push_back(f.name());
    if (f.isArray()) {
        for (const PDFObj& e : f.array()) {
            const PDFObj n = doc.resolve(e);
            if (n.isName()) out.push_back(n.name());
        }
    }
    return out;
}

// An Indexed space counts when the space its colours come from is ICC, so the chain of bases is
// followed; the depth limit ends it after 16 steps. Null gives false.
bool isICCBased(const SorPDFColorSpace::Resolved* cs) {
    for (int depth = 0; cs && depth < 16; ++depth) {
        if (cs->kind == SorPDFColorSpace::Resolved::Kind::icc) return true;
        if (cs->kind != SorPDFColorSpace::Resolved::Kind::indexed) return false;
        cs = cs->base.get();
    }
    return false;
}

// A colour space is either a bare name or an array that starts with its family name; this reads
// both forms.
std::string firstName(const PDFDocument2& doc, const PDFObj& v) {
    const PDFObj r = doc.resolve(v);
    if (r.isName()) return r.name();
    if (r.isArray() && !r.array().empty()) {
        const PDFObj n = doc.resolve(r.array().front());
        if (n.isName()) return n.name();
    }
    return {};
}

// A name not matched here counts as three components, so its samples are read as RGB triples.
int countForName(const std::string& name) {
    if (name == "DeviceGray" || name == "CalGray" || name == "G") return 1;
    if (name == "DeviceCMYK") return 4;
    return 3;
}

// A sample row and a sample index within 1-bit, row-padded data.
bool bitAt(const std::vector<uint8_t>& data, int64_t rowBytes, int64_t x, int64_t y) {
    // No bounds check here: callers first make sure the data holds rowBytes times the height. For
    // x = 10 this reads byte 1 of the row and shifts by 5.
    const uint64_t at = uint64_t(y) * uint64_t(rowBytes) + uint64_t(x / 8);
    return (data[at] >> (7 - x % 8)) & 1;
}

std::optional<std::vector<uint8_t>> pipelineBytes(const PDFDocument2& doc, const PDFObj& stream) {
    return doc.decodeStream(stream);
}

struct DecodeInputs {
    const PDFDocument2& doc;
    const PDFObj& stream;
};

// Works on the finished RGB bytes, not on the samples. Only the direction of each Decode pair
// counts: [1 0] on a grey image turns 200 into 55, while a pair that merely narrows the range
// changes nothing.
void applyDecodeInversion(const PDFDocument2& doc, const PDFObj& stream, std::vector<uint8_t>& rgba, int components) {
    const PDFObj decode = doc.resolve(stream["Decode"]);
    if (!decode.isArray()) return;
    std::vector<double> v;
    for (const PDFObj& e : decode.array()) {
        const PDFObj n = doc.resolve(e);
        if (n.isNumber()) v.push_back(n.number());
    }
    if (v.size() < size_t(2 * components)) return;
    bool inv[4] = {false, false, false, false};
    for (int c = 0; c < components && c < 4; ++c) inv[c] = v[2 * c + 1] < v[2 * c];
    bool channel[3] = {false, false, false};
    // Grey drives all three channels and RGB one each. With four inks the picture is flipped only
    // if all four pairs are reversed, since after conversion no single RGB byte belongs to one
    // ink.
    if (components == 1) channel[0] = channel[1] = channel[2] = inv[0];
    else if (components == 3) for (int c = 0; c < 3; ++c) channel[c] = inv[c];
    else if (components == 4 && inv[0] && inv[1] && inv[2] && inv[3]) channel[0] = channel[1] = channel[2] = true;
    if (!channel[0] && !channel[1] && !channel[2]) return;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            if (channel[c]) rgba[i + c] = static_cast<uint8_t>(255 - rgba[i + c]);
        }
    }
}

// The order of the steps matters. SMask overwrites alpha, so it must come first; the Mask entry
// then clears pixels, and the group's soft mask and the clip scale down what is left. A mask that
// cannot be used is skipped and leaves alpha as it was.
void applyImageMasks(const PDFDocument2& doc, const PDFObj& stream, std::vector<uint8_t>& rgba, int64_t width,
                     int64_t height, const LumMask* softMask, const std::vector<VecState::Subpath>* clip,
                     const std::optional<PDFAffine>& transform) {
    const PDFObj smask = doc.resolve(stream["SMask"]);
    if (smask.isStream()) {
        const std::optional<int64_t> mw = doc.resolve(smask["Width"]).intValue();
        const std::optional<int64_t> mh = doc.resolve(smask["Height"]).intValue();
        if (mw && mh && *mw >= 1 && *mh >= 1 && uint64_t(*mw) * uint64_t(*mh) <= uint64_t(kMaxImagePixels)) {
            const std::optional<std::vector<uint8_t>> data = pipelineBytes(doc, smask);
            const uint64_t need = uint64_t(*mw) * uint64_t(*mh);
            // The mask is read as one byte per pixel; shorter data leaves the picture's alpha
            // untouched.
            if (data && data->size() >= need) {
                for (int64_t y = 0; y < height; ++y) {
                    // The mask may differ in size from the picture, so the nearest lower row and
                    // column are taken: a mask 2 rows high on a picture of 4 rows gives rows 0, 0,
                    // 1, 1.
                    const int64_t my = y * *mh / height;
                    for (int64_t x = 0; x < width; ++x) {
                        const uint64_t at = std::min<uint64_t>(uint64_t(my * *mw + x * *mw / width), need - 1);
                        rgba[uint64_t(y * width + x) * 4 + 3] = (*data)[at];
                    }
                }
            }
        }
    }
    const PDFObj mask = doc.resolve(stream["Mask"]);
    if (mask.isArray()) {
        std::vector<int64_t> k;
        for (const PDFObj& e : mask.array()) {
            const PDFObj n = doc.resolve(e);
            if (n.isNumber()) k.push_back(n.intValue().value_or(0));
        }
        // Colour key: a lowest and a highest value for each of red, green and blue. A pixel
        // vanishes only when all three lie within their pairs, ends included, so 250 255 three
        // times clears near-white. Shorter arrays have no effect.
        if (k.size() >= 6) {
            for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
                if (rgba[i] >= k[0] && rgba[i] <= k[1] && rgba[i + 1] >= k[2] && rgba[i + 1] <= k[3] &&
                    rgba[i + 2] >= k[4] && rgba[i + 2] <= k[5]) {
                    rgba[i + 3] = 0;
                }
            }
        }
    } else if (mask.isStream() && doc.resolve(mask["ImageMask"]).boolValue() && doc.resolve(mask["ImageMask"]).kind() == PDFObj::Kind::boolean) {
        const std::optional<int64_t> mw = doc.resolve(mask["Width"]).intValue();
        const std::optional<int64_t> mh = doc.resolve(mask["Height"]).intValue();
        if (mw && mh && *mw >= 1 && *mh >= 1 && uint64_t(*mw) * uint64_t(*mh) <= uint64_t(kMaxImagePixels)) {
            const std::optional<std::vector<uint8_t>> data = pipelineBytes(doc, mask);
            // Rows of 1-bit data are padded to whole bytes: 10 pixels take 2.
            const int64_t rowBytes = (*mw + 7) / 8;
            bool invert = false;
            if (const PDFObj d = doc.resolve(mask["Decode"]); d.isArray() && !d.array().empty()) {
                const PDFObj first = doc.resolve(d.array().front());
                invert = first.isNumber() && first.number() >= 0.5;
            }
            if (data && data->size() >= uint64_t(rowBytes) * uint64_t(*mh)) {
                for (int64_t y = 0; y < height; ++y) {
                    for (int64_t x = 0; x < width; ++x) {
                        // A sample of 1 hides the pixel, unless Decode starts with 1, which swaps
                        // the meaning. Pixels that stay visible keep the alpha SMask gave them.
                        const bool bit = bitAt(*data, rowBytes, x * *mw / width, y * *mh / height) != invert;
                        if (bit) rgba[uint64_t(y * width + x) * 4 + 3] = 0;
                    }
                }
            }
        }
    }
    // The test for empty samples also protects the size() - 1 below, which would wrap round to a
    // huge index.
    if (softMask && softMask->w > 0 && softMask->h > 0 && !softMask->samples.empty()) {
        const int64_t w = softMask->w, h = softMask->h;
        const uint64_t last = softMask->samples.size() - 1;
        for (int64_t y = 0; y < height; ++y) {
            const int64_t row = std::max<int64_t>(h == height ? y : y * h / height, 0);
            for (int64_t x = 0; x < width; ++x) {
                const int64_t col = std::clamp<int64_t>(w == width ? x : x * w / width, 0, w - 1);
                const uint8_t s = softMask->samples[std::min<uint64_t>(uint64_t(row * w + col), last)];
                uint8_t& a = rgba[uint64_t(y * width + x) * 4 + 3];
                // Multiplied rather than assigned, so the masks add up: 128 over an alpha of 128
                // leaves 64.
                a = static_cast<uint8_t>(s * a / 255);
            }
        }
    }
    if (clip && !clip->empty() && transform) {
        if (std::optional<std::vector<uint8_t>> cover = clipCoverageMask(*clip, *transform, width, height)) {
            for (uint64_t i = 0; i < cover->size(); ++i) {
                uint8_t& a = rgba[i * 4 + 3];
                // Multiplying by 32897 and shifting right by 23 divides a product of two bytes by
                // 255 without a division: 128 * 255 gives 128 again.
                a = static_cast<uint8_t>((uint64_t((*cover)[i]) * a * 32897) >> 23);
            }
        }
    }
}

}  // namespace

// Two limits apply. used_ grows over the budget's whole life and is not lowered by release; a
// request that would take it past total_ is refused and counted. current_ is what is held right
// now, and a request that does not fit into inFlight_ waits for others to release. Every true
// needs one release of the same size, a false needs none.
bool PDFImageBudget::acquire(uint64_t bytes) {
    std::unique_lock<std::mutex> guard(lock_);
    if (used_ + bytes > total_) {
        ++skipped_;
        return false;
    }
    used_ += bytes;
    // A request larger than inFlight_ could never fit beside others, so it is let through once
    // nothing is held; without the test for 0 it would wait forever.
    freed_.wait(guard, [&] { return current_ == 0 || current_ + bytes <= inFlight_; });
    current_ += bytes;
    return true;
}

// Writes one line for all refused images, with the count at the time of the call, so it belongs
// after the last acquire.
void PDFImageBudget::reportSkipped() const {
    if (skipped() == 0) return;
    RepairLog::add("PDFImport",
                   NumberText::integer(skipped()) + " images imported without pixels: beyond the decoded-image budget");
}

void PDFImageBudget::release(uint64_t bytes) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Capped at what is held, as the unsigned counter would otherwise wrap round and block
        // later requests.
        current_ -= std::min(current_, bytes);
    }
    // Waiting requests differ in size, so all are woken and each checks again; waking just one
    // might pick a request that still does not fit while another would.
    freed_.notify_all();
}

// Draws the clip path at the picture's own pixel size, 255 inside and 0 outside. m must map the
// unit square into the space the clip points are in. None means no usable clip shape or matrix,
// and the caller then leaves alpha alone.
std::optional<std::vector<uint8_t>> clipCoverageMask(const std::vector<VecState::Subpath>& clip,
                                                     const PDFAffine& m, int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    const double det = m.a * m.d - m.b * m.c;
    // A matrix that flattens the picture to a line cannot be inverted; the negated test also
    // catches NaN.
    if (!(std::abs(det) > 1e-9)) return std::nullopt;
    std::vector<std::vector<PDFPoint>> polys;
    for (const VecState::Subpath& sub : clip) {
        if (sub.points.size() < 2) continue;
        std::vector<PDFPoint> poly;
        for (PDFPoint p : sub.points) {
            const double x = p.x - m.tx, y = p.y - m.ty;
            // Inverse of the matrix, giving the place within the unit square. v is turned over
            // because pixel row 0 lies at v = 1. With a = 200, d = 100, tx = 50, ty = 20 and a 400
            // x 200 picture, point (150, 70) becomes u = v = 0.5 and so pixel (200, 100).
            const double u = (m.d * x - m.c * y) / det, v = (-m.b * x + m.a * y) / det;
            poly.push_back({u * double(width), (1 - v) * double(height)});
        }
        polys.push_back(std::move(poly));
    }
    if (polys.empty()) return std::nullopt;
    std::vector<uint8_t> cover(uint64_t(width) * uint64_t(height), 0);
    fillNonZeroSpans(polys, width, height, [&](int64_t y, int64_t x0, int64_t x1) {
        // Both ends of a span are included, so x0 = 3 and x1 = 5 fill three bytes.
        std::fill_n(&cover[uint64_t(y * width + x0)], size_t(x1 - x0 + 1), uint8_t(255));
    });
    return cover;
}

// None means no pixels; why is filled in for some of the failures only, so callers must cope with
// it staying empty. The size in the result may differ from the Width and Height entries, because a
// JPEG brings its own.
std::optional<RGBAImage> decodeImageXObject(const PDFDocument2& doc, const PDFObj& stream, const LumMask* softMask,
                                            const std::vector<VecState::Subpath>* clip,
                                            const std::optional<PDFAffine>& transform,
                                            const std::optional<std::array<uint8_t, 3>>& fillColor,
                                            const PDFObj::Dict& colorSpaces, std::string* why) {
    const auto fail = [&](std::string text) -> std::optional<RGBAImage> {
        if (why) *why = std::move(text);
        return std::nullopt;
    };
    const PDFObj wObj = doc.resolve(stream["Width"]), hObj = doc.resolve(stream["Height"]);
    if (!wObj.isNumber() || !hObj.isNumber()) return fail("it gives no width and height");
    const std::optional<int64_t> w0 = wObj.intValue(), h0 = hObj.intValue();
    if (!w0 || !h0 || *w0 < 1 || *h0 < 1) return fail("its width or height is not a positive number");
    // Each side is compared on its own first, so the product is formed only from two values within
    // the limit.
    if (*w0 > kMaxImagePixels || *h0 > kMaxImagePixels || *w0 * *h0 > kMaxImagePixels)
        return fail(NumberText::integer(*w0) + " x " + NumberText::integer(*h0) + " pixels, more than the " +
                    NumberText::integer(kMaxImagePixels) + " an imported picture may have");
    int64_t width = *w0, height = *h0;
    const std::string undecodableStream = "its data could not be unpacked (damaged, or larger than an import may unpack)";
    const PDFObj bpcObj = doc.resolve(stream["BitsPerComponent"]);
    // Only the raw-sample path looks at this. A missing entry means 8, and a number with no
    // integer value becomes 0, which that path refuses.
    const int64_t bpc = bpcObj.isNumber() ? bpcObj.intValue().value_or(0) : 8;
    const std::vector<std::string> filters = filterNames(doc, stream);
    bool jpeg = false;
    // Runs before any data is unpacked, so unreadable formats fail early. DCT may stand anywhere
    // in the chain, for example after FlateDecode; the JPEG path then counts on decodeStream
    // handing over the still-packed JPEG bytes.
    for (const std::string& f : filters) {
        if (f == "JPXDecode" || f == "CCITTFaxDecode" || f == "CCF" || f == "JBIG2Decode")
            return fail("its pixels are compressed as " + f + ", which cannot be read");
        if (f == "DCTDecode" || f == "DCT") jpeg = true;
    }
    SorPDFColorSpace::ResolvedPtr kept;
    {
        const PDFObj cs = stream["ColorSpace"];
        if (!cs.isNull()) {
            SorPDFColorSpace::ResolvedPtr resolved = SorPDFColorSpace::resolve(doc, cs, colorSpaces, 0);
            // Only ICC spaces, direct or under Indexed, are kept. For the others kept stays null
            // and the device formulas below do the conversion.
            if (isICCBased(resolved.get())) kept = std::move(resolved);
        }
    }
    // Writes to out only on success, so a caller that gets false can fall back to the device
    // formula for the same pixel.
    const auto iccToRGB = [&](std::span<const double> comps, uint8_t* out) {
        if (!kept) return false;
        const std::optional<RGBAColor> c = SorPDFColorSpace::toRGB(doc, *kept, comps);
        if (!c) return false;
        out[0] = byteOf(c->r);
        out[1] = byteOf(c->g);
        out[2] = byteOf(c->b);
        return true;
    };

    std::vector<uint8_t> rgba;
    const bool stencil = doc.resolve(stream["ImageMask"]).kind() == PDFObj::Kind::boolean &&
                         doc.resolve(stream["ImageMask"]).boolValue();
    if (jpeg) {
        const std::optional<std::vector<uint8_t>> bytes = pipelineBytes(doc, stream);
        if (!bytes) return fail(undecodableStream);
        std::optional<JPEGDecoder::Image> img = JPEGDecoder::decode(ByteView(*bytes));
        // Progressive and other JPEG processes the own decoder does not read.
        if (!img || img->width < 1 || img->height < 1) img = JPEGLibraryDecode::decode(ByteView(*bytes));
        if (!img || img->width < 1 || img->height < 1) return fail("its JPEG data is damaged");
        // From here on the JPEG's own size counts; the masks are scaled to it.
        width = img->width;
        height = img->height;
        const uint64_t n = uint64_t(width) * uint64_t(height);
        rgba.assign(n * 4, 255);
        const int ch = img->channels;
        bool iccDone = false;
        // A four-ink JPEG with a matching profile is converted in one go. If that fails, iccDone
        // stays false and the loop below converts pixel by pixel. One- and three-channel JPEGs
        // take their bytes as they are.
        if (ch == 4 && kept && kept->kind == SorPDFColorSpace::Resolved::Kind::icc && kept->profile &&
            kept->profile->componentCount() == 4) {
            std::vector<uint8_t> rgb(n * 3);
            if (kept->profile->toSRGB8(img->pixels, rgb)) {
                for (uint64_t i = 0; i < n; ++i) std::copy_n(&rgb[i * 3], 3, &rgba[i * 4]);
                iccDone = true;
            }
        }
        for (uint64_t i = 0; i < n && !iccDone; ++i) {
            const uint8_t* p = &img->pixels[i * uint64_t(ch)];
            uint8_t* o = &rgba[i * 4];
            if (ch == 1) {
                o[0] = o[1] = o[2] = p[0];
            } else if (ch == 4) {
                const double comps[4] = {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
                // The profile first, then the plain ink formula.
                if (!iccToRGB(comps, o)) cmykToRGB(p, o);
            } else {
                o[0] = p[0]; o[1] = p[1]; o[2] = p[2];
            }
        }
    } else if (stencil) {
        // A stencil has no colours of its own: its bits decide where the fill colour, or black
        // when none is given, shows.
        const std::optional<std::vector<uint8_t>> data = pipelineBytes(doc, stream);
        if (!data) return fail(undecodableStream);
        const int64_t rowBytes = (width + 7) / 8;
        if (data->size() < uint64_t(rowBytes) * uint64_t(height)) return std::nullopt;
        bool invert = false;
        if (const PDFObj d = doc.resolve(stream["Decode"]); d.isArray() && !d.array().empty()) {
            const PDFObj first = doc.resolve(d.array().front());
            invert = first.isNumber() && first.number() >= 0.5;
        }
        const std::array<uint8_t, 3> colour = fillColor.value_or(std::array<uint8_t, 3>{0, 0, 0});
        rgba.assign(uint64_t(width) * uint64_t(height) * 4, 0);
        for (int64_t y = 0; y < height; ++y) {
            for (int64_t x = 0; x < width; ++x) {
                uint8_t* o = &rgba[uint64_t(y * width + x) * 4];
                o[0] = colour[0]; o[1] = colour[1]; o[2] = colour[2];
                // The reverse of an alpha bit: by default a sample of 0 paints and 1 leaves the
                // pixel clear. A Decode that starts with 1 swaps the two.
                o[3] = (bitAt(*data, rowBytes, x, y) != invert) ? 0 : 255;
            }
        }
    } else {
        if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8) return std::nullopt;
        const PDFObj csObj = doc.resolve(stream["ColorSpace"]);
        // Without a ColorSpace entry the samples are taken as RGB.
        const std::string name = csObj.isNull() ? std::string("DeviceRGB") : firstName(doc, csObj);
        int components = 3;
        bool indexed = false;
        int baseComponents = 3;
        int64_t hival = 0;
        std::vector<uint8_t> lookup;
        if (name == "Indexed" && csObj.isArray() && csObj.array().size() >= 4) {
            indexed = true;
            const auto& a = csObj.array();
            // The table holds colours of the base space, so its component count is the step from
            // one entry to the next.
            baseComponents = countForName(firstName(doc, a[1]));
            const PDFObj hi = doc.resolve(a[2]);
            if (!hi.isNumber() || !hi.intValue() || *hi.intValue() < 0) return std::nullopt;
            // With a highest index of 3 and an RGB base the table needs 12 bytes: 12 / 3 = 4 is
            // enough, 11 / 3 = 3 is refused. The pixel loop relies on this.
            hival = *hi.intValue();
            const PDFObj table = doc.resolve(a[3]);
            if (table.isStream()) {
                std::optional<std::vector<uint8_t>> t = pipelineBytes(doc, table);
                if (!t) return std::nullopt;
                lookup = std::move(*t);
            } else if (table.isString()) {
                lookup = table.stringBytes();
            } else {
                return std::nullopt;
            }
            // Compared by division: the highest index comes from the file and may be near the integer limit.
            if (uint64_t(hival) >= lookup.size() / uint64_t(baseComponents)) return std::nullopt;
            // Each pixel is a single index, whatever the base space has.
            components = 1;
        } else if (name == "ICCBased" && csObj.isArray() && csObj.array().size() >= 2 &&
                   doc.resolve(csObj.array()[1]).dictValue()) {
            const PDFObj nObj = doc.resolve(doc.resolve(csObj.array()[1])["N"]);
            const int64_t n = nObj.isNumber() ? nObj.intValue().value_or(3) : 3;
            // A missing N, or one that is zero or negative, counts as 3; 2 and anything above 4
            // are refused.
            if (n <= 0) components = 3;
            else if (n == 1 || n == 3 || n == 4) components = static_cast<int>(n);
            else return std::nullopt;
        } else if (name != "Indexed") {
            components = countForName(name);
        }
        // Below 8 bits, sample() ignores its component number and rowBytes counts one sample per
        // pixel, so packed pixels with several components cannot be read.
        if (bpc < 8 && components > 1) return std::nullopt;
        const std::optional<std::vector<uint8_t>> data = pipelineBytes(doc, stream);
        if (!data) return fail(undecodableStream);
        const uint64_t n = uint64_t(width) * uint64_t(height);
        // Rounded up to whole bytes: 3 pixels of 2 bits take 1 byte, 3 of 4 bits take 2. The 8-bit
        // case has no padding and is measured by components instead. Surplus data is ignored.
        const uint64_t rowBytes = (uint64_t(width) * uint64_t(bpc) + 7) / 8;
        if (bpc == 8 ? data->size() < n * uint64_t(components) : data->size() < rowBytes * uint64_t(height)) {
            return fail("its data holds fewer pixels than its width and height ask for");
        }
        rgba.assign(n * 4, 255);
        // At 4 bits and a width of 3, pixel 4 is x = 1 in row 1: bit 4 of byte 2, shift 8 - 4 - 4
        // = 0, so the low half of that byte.
        const auto sample = [&](uint64_t pixel, int c) -> uint32_t {
            if (bpc == 8) return (*data)[pixel * uint64_t(components) + uint64_t(c)];
            const uint64_t y = pixel / uint64_t(width), x = pixel % uint64_t(width);
            const uint64_t bit = x * uint64_t(bpc);
            const uint8_t byte = (*data)[y * rowBytes + bit / 8];
            return (byte >> (8 - bpc - bit % 8)) & ((1u << bpc) - 1);
        };
        const uint32_t maxSample = (1u << bpc) - 1;
        bool iccDone = false;
        // Fast path for whole pictures. It needs bytes that are real colour components in the
        // number the profile expects; indices are not, so indexed pictures go through the loop
        // below, as does any picture whose conversion fails here.
        if (!indexed && bpc == 8 && kept && kept->kind == SorPDFColorSpace::Resolved::Kind::icc && kept->profile &&
            kept->profile->componentCount() == components) {
            std::vector<uint8_t> rgb(n * 3);
            // The data may be longer than the picture, so the view is cut to exactly n pixels.
            if (kept->profile->toSRGB8(std::span<const uint8_t>(data->data(), n * uint64_t(components)), rgb)) {
                for (uint64_t i = 0; i < n; ++i) std::copy_n(&rgb[i * 3], 3, &rgba[i * 4]);
                iccDone = true;
            }
        }
        for (uint64_t i = 0; i < n && !iccDone; ++i) {
            uint8_t* o = &rgba[i * 4];
            if (indexed) {
                // An index above the highest one is lowered to it, since it would read past the
                // table: 200 with a highest index of 3 gives entry 3.
                const int64_t idx = std::min<int64_t>(sample(i, 0), hival);
                // Passed on unscaled: kept is the Indexed space itself here and takes an index,
                // unlike the 0...1 components further down.
                const double comp[1] = {double(idx)};
                if (kept && iccToRGB(comp, o)) continue;
                const uint8_t* p = &lookup[uint64_t(idx) * uint64_t(baseComponents)];
                if (baseComponents == 4) cmykToRGB(p, o);
                else if (baseComponents == 1) o[0] = o[1] = o[2] = p[0];
                else { o[0] = p[0]; o[1] = p[1]; o[2] = p[2]; }
            } else if (components == 1) {
                const uint32_t s = sample(i, 0);
                // Spreads the packed range over a byte: 5 at 4 bits gives 5 * 255 / 15 = 85, and 1
                // at 1 bit gives 255.
                const uint8_t v = bpc == 8 ? uint8_t(s) : uint8_t(s * 255 / maxSample);
                const double comp[1] = {v / 255.0};
                if (!iccToRGB(comp, o)) o[0] = o[1] = o[2] = v;
            } else if (components == 4) {
                const uint8_t p[4] = {uint8_t(sample(i, 0)), uint8_t(sample(i, 1)), uint8_t(sample(i, 2)), uint8_t(sample(i, 3))};
                const double comps[4] = {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
                if (!iccToRGB(comps, o)) cmykToRGB(p, o);
            } else {
                const uint8_t p[3] = {uint8_t(sample(i, 0)), uint8_t(sample(i, 1)), uint8_t(sample(i, 2))};
                const double comps[3] = {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
                if (!iccToRGB(comps, o)) { o[0] = p[0]; o[1] = p[1]; o[2] = p[2]; }
            }
        }
        // The Decode of an indexed picture is about indices, not colours, so flipping its RGB
        // bytes would be wrong.
        if (!indexed) applyDecodeInversion(doc, stream, rgba, components);
    }
    applyImageMasks(doc, stream, rgba, width, height, softMask, clip, transform);
    return RGBAImage{std::move(rgba), width, height};
}

// The group is not drawn. The first image in its resources that can be decoded stands for the
// whole mask, and images that fail are passed over. None means no such image was found.
std::optional<LumMask> lumMaskFromSoftMask(const PDFObj& softMask, const PDFDocument2& doc) {
    const PDFObj group = doc.resolve(softMask["G"]);
    if (!group.isStream()) return std::nullopt;
    const PDFObj resources = doc.resolve(group["Resources"]);
    if (!resources.dictValue()) return std::nullopt;
    const PDFObj xobjects = doc.resolve(resources["XObject"]);
    if (!xobjects.dictValue()) return std::nullopt;
    PDFObj::Dict colorSpaces;
    // The image may name its colour space through the group's resources, so these are handed to
    // the decoder.
    if (const PDFObj cs = doc.resolve(resources["ColorSpace"]); cs.dictValue()) colorSpaces = *cs.dictValue();
    for (const auto& [name, value] : *xobjects.dictValue()) {  // in name order: the same choice every run
        const PDFObj x = doc.resolve(value);
        if (!x.isStream() || !doc.resolve(x["Subtype"]).isName("Image")) continue;
        std::optional<RGBAImage> img = decodeImageXObject(doc, x, nullptr, nullptr, std::nullopt, std::nullopt, colorSpaces);
        if (!img) continue;
        LumMask mask;
        mask.w = img->width;
        mask.h = img->height;
        mask.samples.resize(uint64_t(img->width) * uint64_t(img->height));
        for (uint64_t i = 0; i < mask.samples.size(); ++i) {
            const uint8_t* p = &img->bytes[i * 4];
            // Weighted brightness; the weights add up to 256, so the shift by 8 keeps white at
            // 255, while pure green gives 150.
            mask.samples[i] = static_cast<uint8_t>((77 * p[0] + 151 * p[1] + 28 * p[2]) >> 8);
        }
        return mask;
    }
    return std::nullopt;
}

// Adds one annotation per call, with or without pixels, so the picture's place on the page is
// kept.
void appendImageXObject(VecState& state, const PDFObj& stream, const PDFDocument2& doc) {
    const PDFAffine& m = state.gstate.ctm;
    const auto map = [&](double u, double v) { return state.pagePoint(m.apply({u, v})); };
    // PDF draws an image into the unit square, so its corners on the page are the mapped corners
    // of that square.
    const PDFPoint p00 = map(0, 0), p10 = map(1, 0), p11 = map(1, 1), p01 = map(0, 1);
    // The image's first row runs from (0,1) to (1,1); its columns go down towards (0,0).
    const PDFPoint u{p11.x - p01.x, p11.y - p01.y}, v{p00.x - p01.x, p00.y - p01.y};
    const double uLen = std::hypot(u.x, u.y), vLen = std::hypot(v.x, v.y);
    // For an unmirrored picture the row and column directions have a positive cross product; a
    // negative one means one axis is reversed.
    const bool mirrored = u.x * v.y - u.y * v.x < 0;
    // A mirrored picture is described as a left-right flip plus a turn, so the angle is measured
    // against the reversed row direction. A plain left-right mirror gives angle 0, an upside-down
    // one a flip with half a turn.
    double theta = mirrored ? std::atan2(-u.y, -u.x) : std::atan2(u.y, u.x);
    theta *= 180 / M_PI;
    // Removes rounding noise, so an upright picture takes the simple branch and gets no tiny
    // rotation.
    if (std::abs(theta) < 1e-9) theta = 0;
    JSONValue::Object d;
    d["type"] = "image";
    if (theta == 0 && !mirrored) {
        const double minX = std::min({p00.x, p10.x, p11.x, p01.x}), maxX = std::max({p00.x, p10.x, p11.x, p01.x});
        const double minY = std::min({p00.y, p10.y, p11.y, p01.y}), maxY = std::max({p00.y, p10.y, p11.y, p01.y});
        d["x"] = minX;
        d["y"] = minY;
        // At least 1 each way, so a hairline picture does not end up with a frame of no size.
        d["w"] = std::max(maxX - minX, 1.0);
        d["h"] = std::max(maxY - minY, 1.0);
    } else {
        // Turned or mirrored: the frame of the unturned image about its centre, with the turn and flip,
        // so the pixels keep their place on the page.
        const double cx = (p00.x + p10.x + p11.x + p01.x) / 4, cy = (p00.y + p10.y + p11.y + p01.y) / 4;
        // The sides are edge lengths, not those of the surrounding box: a 200 x 100 picture turned
        // by 90 degrees about (300, 300) gets x 200, y 250, w 200, h 100 and the rotation.
        const double w = std::max(uLen, 1.0), h = std::max(vLen, 1.0);
        d["x"] = cx - w / 2;
        d["y"] = cy - h / 2;
        d["w"] = w;
        d["h"] = h;
        if (theta != 0) d["rotation"] = theta;
        if (mirrored) d["flipH"] = true;
    }
    const RGBAColor& f = state.gstate.fillColor;
    // Used only if the image turns out to be a stencil.
    const std::array<uint8_t, 3> fill{byteOf(f.r), byteOf(f.g), byteOf(f.b)};
    // The innermost group's soft mask applies; it may be null.
    const LumMask* mask = state.groupSoftMaskStack.empty() ? nullptr : state.groupSoftMaskStack.back().get();
    const std::vector<VecState::Subpath>* clip = state.gstate.clip ? state.gstate.clip.get() : nullptr;
    // The import's budget holds the raster's bytes until its data URL is built.
    PDFImageBudget* budget = state.imageBudget.get();
    // Stays 0 when nothing was acquired, and the release at the end depends on that.
    uint64_t reserved = 0;
    const std::optional<int64_t> w = doc.resolve(stream["Width"]).intValue(), h = doc.resolve(stream["Height"]).intValue();
    // The same size limits as in the decoder: a picture it would refuse anyway reserves nothing
    // and fails there with its reason. Otherwise four bytes per pixel are reserved, 2,000,000 for
    // 1000 x 500.
    if (budget && w && h && *w >= 1 && *h >= 1 && *w <= kMaxImagePixels && *h <= kMaxImagePixels && *w * *h <= kMaxImagePixels) {
        reserved = uint64_t(*w) * uint64_t(*h) * 4;
        if (!budget->acquire(reserved)) {
            // Over budget: the frame is added without pixels, and there is nothing to release.
            state.annots.emplace_back(std::move(d));
            return;
        }
    }
    {
        // The inner scope matters: the raster is freed at its end, before its bytes go back to the
        // budget and a waiting import may allocate its own.
        std::string why;
        std::optional<RGBAImage> img = decodeImageXObject(doc, stream, mask, clip, m, fill, state.colorSpaceResources, &why);
        if (!img)
            RepairLog::add("PDFImport", "a picture left out" + (why.empty() ? std::string() : ": " + why) +
                                            "; its frame is kept in its place");
        if (img) {
            d["dataUrl"] = SorPDFImport::imageDataURL(img->bytes, img->width, img->height);
            // Taken from the decoded picture, as a JPEG may differ from the size in the
            // dictionary.
            d["imgPxW"] = img->width;
            d["imgPxH"] = img->height;
        }
    }
    if (reserved) budget->release(reserved);
    state.annots.emplace_back(std::move(d));
}

}  // namespace kestrilo
