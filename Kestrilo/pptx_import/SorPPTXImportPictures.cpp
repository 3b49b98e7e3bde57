// Pictures: raster media through the application's decoder, recoloured and cropped, as raw RGBA data
// URLs; a PDF wrapped in a metafile becomes the vector annotations of its first page.
#include "pptx_import/SorPPTXImport.h"

#include "foundation/Unicode.h"
#include "image/RGBADataURL.h"
#include "pdf_import/SorPDFDocument.h"
#include "pptx_import/PptxDictAccess.h"
#include "pptx_import/PptxPageAnnotations.h"
#include "pptx_import/PptxXml.h"
#include "vector_common/PPTXVectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrilo {

using namespace PptxXml;

namespace {

// Looks for the dot after the last slash, so a dot in a folder name is not taken for one.
// "ppt/media/Image1.EMF" gives "emf"; a name without a dot, or with its last dot in front as in
// ".png", gives an empty string.
std::string lowerExtension(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return Unicode::lowercased(name.substr(dot + 1));
}

// The index returned counts from the start of the whole span, not from the starting point, so it
// can be used directly with subspan. A starting point past the end is pulled back to the end and
// finds nothing.
std::optional<size_t> findBytes(std::span<const uint8_t> bytes, std::string_view needle, size_t from) {
    if (needle.empty() || bytes.size() < needle.size()) return std::nullopt;
    const auto begin = bytes.begin() + std::ptrdiff_t(std::min(from, bytes.size()));
    const auto found = std::search(begin, bytes.end(), needle.begin(), needle.end());
    if (found == bytes.end()) return std::nullopt;
    return size_t(found - bytes.begin());
}

// How many times each pixel of one axis is repeated so that a crop's edges, fractions of the
// picture, fall on pixel edges: a small picture cropped to the nearest pixels would be shifted and
// stretched by a noticeable share of its size (a third of a pixel in a hundred is 0.3 %). Repeating
// pixels draws the same picture at the same place. 1 where the edges already fall near enough.
int64_t cropRepeat(double from, double to, int64_t pixels) {
    // A crop edge outside the picture counts as the picture's own edge, which lies on a pixel edge
    // at whatever repeat.
    from = std::clamp(from, 0.0, 1.0), to = std::clamp(to, 0.0, 1.0);
    // The distance of the worse edge from its nearest pixel edge, in original pixels. Dividing by
    // k makes the repeats comparable: an edge at 33.33 of 100 pixels misses by 0.33 unrepeated,
    // but at k = 3 it falls at about 100 of 300 and misses by almost nothing.
    const auto miss = [&](int64_t k) {
        const double a = from * double(pixels * k), b = to * double(pixels * k);
        return std::max(std::abs(a - std::round(a)), std::abs(b - std::round(b))) / double(k);
    };
    const double extent = (to - from) * double(pixels);
    // The tolerance is a thousandth of the kept extent. Rounding misses by at most half a pixel,
    // so a crop that keeps 500 pixels or more is not repeated. Written as !(extent > 0), the test
    // also returns 1 for NaN.
    if (!(extent > 0) || miss(1) <= 0.001 * extent) return 1;
    int64_t best = 1;
    for (int64_t k = 2; k <= 8; ++k) {
        // The small margin keeps rounding noise from preferring a larger repeat that is no better,
        // as a larger repeat costs memory.
        if (miss(k) < miss(best) - 1e-9) best = k;
        if (miss(best) <= 0.02) break;
    }
    return best;
}

// The picture with each pixel repeated kx times across and ky times down.
std::vector<uint8_t> repeatPixels(const std::vector<uint8_t>& rgba, int64_t width, int64_t height, int64_t kx, int64_t ky) {
    // Sizes are not checked here: the caller has to make sure that rgba holds width * height * 4
    // bytes and that the enlarged picture stays within reason.
    std::vector<uint8_t> out(size_t(width * kx * height * ky * 4));
    const size_t rowBytes = size_t(width * kx * 4);
    for (int64_t row = 0; row < height; ++row) {
        // Of each group of ky output rows the first is built pixel by pixel; the others are copied
        // from it whole, so it has to be finished first.
        uint8_t* first = out.data() + size_t(row * ky) * rowBytes;
        for (int64_t col = 0; col < width; ++col)
            for (int64_t k = 0; k < kx; ++k) std::memcpy(first + size_t((col * kx + k) * 4), &rgba[size_t((row * width + col) * 4)], 4);
        for (int64_t k = 1; k < ky; ++k) std::memcpy(first + size_t(k) * rowBytes, first, rowBytes);
    }
    return out;
}

}  // namespace

// The fractions are insets from the four sides: a width of 100 with l = r = 0.25 keeps columns 25
// to 74, 50 in all. The result has at least one pixel each way and does not reach outside the
// source, so a negative inset adds no border.
std::optional<SorPPTXImport::CroppedRaster> SorPPTXImport::cropRasterRGBA(std::span<const uint8_t> rgba, int64_t width,
                                                                           int64_t height, double l, double t,
                                                                           double r, double b) {
    if (width < 1 || height < 1) return std::nullopt;
    uint64_t needed = 0;
    // The byte count is built with overflow checks, since a product that wrapped round to a small
    // number would pass the size test and let the row copies read past the buffer. A buffer longer
    // than needed is accepted.
    if (__builtin_mul_overflow(uint64_t(width), uint64_t(height), &needed) ||
        __builtin_mul_overflow(needed, 4u, &needed) || rgba.size() < needed)
        return std::nullopt;
    // Fractions from a file: non-finite ones are refused, the rest held to one image on either side.
    for (double fraction : {l, t, r, b}) {
        // This has to come before the rounding: clamp lets NaN through, and llround has no defined
        // result for it.
        if (!std::isfinite(fraction)) return std::nullopt;
    }
    l = std::clamp(l, -1.0, 1.0), t = std::clamp(t, -1.0, 1.0);
    r = std::clamp(r, -1.0, 1.0), b = std::clamp(b, -1.0, 1.0);
    // Each edge at the pixel edge nearest to it, so what the frame shows is off by at most half a pixel
    // at either side rather than shifted and stretched by the fractions that truncation drops.
    const int64_t x0 = std::clamp<int64_t>(std::llround(l * double(width)), 0, width - 1);
    const int64_t y0 = std::clamp<int64_t>(std::llround(t * double(height)), 0, height - 1);
    // The start was held to the last pixel, so start + 1 is never above the upper bound and clamp
    // gets a valid range. Insets that cross leave one pixel: l = r = 0.6 on 100 pixels gives x0 =
    // 60, and x1 is raised from 40 to 61.
    const int64_t x1 = std::clamp<int64_t>(std::llround((1 - r) * double(width)), x0 + 1, width);
    const int64_t y1 = std::clamp<int64_t>(std::llround((1 - b) * double(height)), y0 + 1, height);
    const int64_t cw = x1 - x0, ch = y1 - y0;
    CroppedRaster out;
    out.width = cw;
    out.height = ch;
    out.rgba.assign(size_t(cw * ch * 4), 0);
    for (int64_t row = 0; row < ch; ++row) {
        std::memcpy(out.rgba.data() + row * cw * 4, rgba.data() + ((y0 + row) * width + x0) * 4, size_t(cw * 4));
    }
    return out;
}

// Takes the frame from the picture's own properties and leaves media, crop and effects to
// readBlipFill. Without a readable frame there is nowhere to put the picture, so it yields
// nothing.
std::vector<AnnotationDict> SorPPTXImport::readPicture(XmlElement picture, const PlacementTransform& transform,
                                                       const RelationshipMap& rels) const {
    const std::optional<ShapeFrame> frame = readShapeFrame(firstChildElement(picture, "spPr"));
    if (!frame) return {};
    return readBlipFill(firstChildElement(picture, "blipFill"), frame, transform, rels);
}

// Follows the blip's relationship id to a zip entry and picks the route by file extension. Raster
// media are decoded, recoloured, cropped and mirrored in that order, then become one image
// annotation. A link that is absent along the way gives an empty list, so one bad picture does not
// stop the import.
std::vector<AnnotationDict> SorPPTXImport::readBlipFill(XmlElement blipFill, const std::optional<ShapeFrame>& frame,
                                                        const PlacementTransform& transform,
                                                        const RelationshipMap& rels) const {
    if (!frame) return {};
    const XmlElement blip = firstChildElement(blipFill, "blip");
    if (!blip) return {};
    const auto embed = attributeValue(blip, "r:embed") ? attributeValue(blip, "r:embed") : attributeValue(blip, "embed");
    if (!embed) return {};
    const auto target = rels.find(*embed);
    if (target == rels.end()) return {};
    const std::optional<std::vector<uint8_t>> media = zip.entryData(target->second);
    if (!media) return {};
    const std::string extension = lowerExtension(target->second);

    SourceCrop crop;
    if (const XmlElement srcRect = firstChildElement(blipFill, "srcRect")) {
        // The attributes count in thousandths of a percent: 25000 becomes 0.25. A side that is not
        // given is 0.
        auto fraction = [&](const char* name) { return numberAttribute(srcRect, name).value_or(0) / 100000.0; };
        crop.l = fraction("l"), crop.t = fraction("t"), crop.r = fraction("r"), crop.b = fraction("b");
        // Cropping needs at least one positive side. A rectangle of zeros or negative values
        // leaves the picture whole.
        crop.noCrop = !(crop.l > 0 || crop.t > 0 || crop.r > 0 || crop.b > 0);
    }

    if (extension == "emf" || extension == "wmf") {
        const std::span<const uint8_t> bytes(*media);
        const std::optional<size_t> start = findBytes(bytes, "%PDF", 0);
        if (!start) return {};
        std::optional<size_t> end;
        // Keeps the last end marker, because a PDF that was updated by appending holds one for
        // each revision. The search resumes behind the five bytes just found, so it moves on every
        // time; the end then lies just past the final marker.
        for (size_t from = *start; auto found = findBytes(bytes, "%%EOF", from);) {
            end = *found + 5;
            from = *end;
        }
        if (!end || *end <= *start) return {};
        // The span leaves out the metafile's bytes around the PDF. The final argument lets the
        // page fill the frame with separate scales across and down.
        auto annots = readPDFMedia(frame->x, frame->y, frame->width, frame->height,
                                   bytes.subspan(*start, *end - *start), transform, crop, true);
        return annots ? std::move(*annots) : std::vector<AnnotationDict>{};
    }
    // The order matters: without a decoder the second test is not reached, so no object is taken
    // for a picture that cannot be made.
    if (!imageDecode || !takeObjects(1)) return {};
    // The byte count is a member shared by the pictures read through this importer. Testing it
    // before decoding spares the work once the budget is used up.
    if (pictureBytesDecoded_ >= pictureByteBudget) {
        ++picturesLeftOut_;
        return {};
    }
    std::optional<DecodedImage> image = imageDecode(std::span<const uint8_t>(*media), extension);
    if (!image || image->width < 0 || image->height < 0) return {};
    // The size is known only after decoding, so the budget is tested a second time. A picture that
    // goes over stays counted, which makes the test above turn away the next one undecoded.
    pictureBytesDecoded_ += image->rgba.size();
    if (pictureBytesDecoded_ > pictureByteBudget) {
        ++picturesLeftOut_;
        return {};
    }
    // A decoder may accept a header of any size; beyond the data URL's own limit the picture is refused.
    if (image->width > 0 && image->height > 0 &&
        uint64_t(image->width) > SorPDFImport::kMaxRGBAPixels / uint64_t(image->height))
        return {};

    // An empty result means there is nothing to replace, and the decoded pixels stay.
    if (auto recoloured = applyBlipEffects(image->rgba, image->width, image->height, blip)) image->rgba = std::move(*recoloured);
    if (!crop.noCrop && image->width > 0 && image->height > 0 &&
        image->rgba.size() >= uint64_t(image->width) * uint64_t(image->height) * 4) {
        // The right and bottom insets are turned into edge positions. With l = 33333 on a picture
        // 100 wide, kx becomes 3; the crop then starts at column 100 of 300 and keeps 200 columns,
        // exactly two thirds.
        const int64_t kx = cropRepeat(crop.l, 1 - crop.r, image->width), ky = cropRepeat(crop.t, 1 - crop.b, image->height);
        // Only a picture that stays small once repeated (16 MB) is repeated.
        if ((kx > 1 || ky > 1) && uint64_t(image->width * kx) * uint64_t(image->height * ky) <= (uint64_t(1) << 22)) {
            // The pixels go first: repeatPixels needs the old width and height, which the next two
            // lines change.
            image->rgba = repeatPixels(image->rgba, image->width, image->height, kx, ky);
            image->width *= kx;
            image->height *= ky;
        }
        if (auto cropped = cropRasterRGBA(image->rgba, image->width, image->height, crop.l, crop.t, crop.r, crop.b)) {
            image->rgba = std::move(cropped->rgba);
            image->width = cropped->width;
            image->height = cropped->height;
        }
    }
    // A mirrored picture is stored mirrored.
    const uint64_t pixels = uint64_t(image->width) * uint64_t(image->height);
    // Mirroring follows cropping because the crop's sides refer to the picture as stored; the
    // other way round, l would cut the wrong side. Rotation is not drawn into the pixels but
    // handed on with the annotation.
    if ((frame->flipH || frame->flipV) && pixels > 0 && image->rgba.size() >= pixels * 4) {
        std::vector<uint8_t> mirrored(pixels * 4);
        for (int64_t row = 0; row < image->height; ++row) {
            const int64_t sourceRow = frame->flipV ? image->height - 1 - row : row;
            for (int64_t col = 0; col < image->width; ++col) {
                const int64_t sourceCol = frame->flipH ? image->width - 1 - col : col;
                std::memcpy(&mirrored[size_t((row * image->width + col) * 4)],
                            &image->rgba[size_t((sourceRow * image->width + sourceCol) * 4)], 4);
            }
        }
        image->rgba = std::move(mirrored);
    }

    // The data URL holds exactly the stated pixels; a decoder that gave fewer bytes gives no picture.
    const uint64_t stated = uint64_t(image->width) * uint64_t(image->height) * 4;
    if (image->rgba.size() < stated) return {};
    const std::string url =
        SorPDFImport::imageDataURL(std::span<const uint8_t>(image->rgba.data(), size_t(stated)), image->width, image->height);

    // The annotation is an upright box about the mapped centre plus an angle, so the transform is
    // split into scale and turn. With a = 0 and b = 2, a frame 10 wide gives w = 20 and adds 90
    // degrees to the rotation.
    const double cx = frame->x + frame->width / 2, cy = frame->y + frame->height / 2;
    const double X = transform.mapX(cx, cy), Y = transform.mapY(cx, cy);
    const double w = frame->width * std::hypot(transform.a, transform.b);
    const double h = frame->height * std::hypot(transform.c, transform.d);
    AnnotationDict annot;
    annot["type"] = "image";
    annot["x"] = X - w / 2;
    annot["y"] = Y - h / 2;
    annot["w"] = w;
    annot["h"] = h;
    annot["dataUrl"] = url;
    const double rotation = frame->rotation + std::atan2(transform.b, transform.a) * 180.0 / M_PI;
    if (std::abs(rotation) > 0.01) annot["rotation"] = rotation;
    // A decoder may report a side of zero, which passes the checks above; the pixel sizes are then
    // left out.
    if (image->width >= 1 && image->height >= 1) {
        annot["imgPxW"] = double(image->width);
        annot["imgPxH"] = double(image->height);
        // The "original" here is the picture after recolouring, cropping and mirroring, the same
        // data as dataUrl.
        annot["originalDataUrl"] = url;
        annot["originalPxW"] = double(image->width);
        annot["originalPxH"] = double(image->height);
    }
    return {std::move(annot)};
}

// Returns nullopt when the page cannot be read, but an empty list when it was read and nothing on
// it falls within the crop. The first page's annotations are filtered in page coordinates and only
// then mapped to the frame.
std::optional<std::vector<AnnotationDict>> SorPPTXImport::readPDFMedia(double x, double y, double w, double h,
                                                                       std::span<const uint8_t> pdf,
                                                                       const PlacementTransform& transform,
                                                                       const SourceCrop& crop, bool stretch) const {
    std::unique_ptr<SorPDFDocument> document = SorPDFDocument::open(ByteView(pdf.data(), pdf.size()));
    if (!document) return std::nullopt;
    const OCRCallback* handOn = ocrEnabled && ocr ? &ocr : nullptr;
    // Asked before the page is read, so an exhausted allowance does not pay for that work.
    if (!objectsLeft()) return std::nullopt;
    const std::optional<SorPDFPagePayload> payload = document->payload(0, 0, 0, handOn, embeddedImageBudget, workBudget);
    if (!payload) return std::nullopt;
    const double W = payload->width, H = payload->height;
    // The negated comparisons also refuse NaN, which a plain W <= 0 would let through.
    if (!(W > 0) || !(H > 0) || !std::isfinite(W) || !std::isfinite(H)) return std::nullopt;

    const double l = crop.noCrop ? 0 : crop.l, t = crop.noCrop ? 0 : crop.t;
    const double r = crop.noCrop ? 0 : crop.r, b = crop.noCrop ? 0 : crop.b;
    const double cx0 = W * l, cy0 = H * t, cx1 = W * (1 - r), cy1 = H * (1 - b);
    // At least one unit is kept each way, so the divisions below stay finite when the insets meet
    // or cross. A page 600 wide with l = r = 0.25 keeps 300; in a frame 150 wide, sx is 0.5.
    const double cw = std::max(cx1 - cx0, 1.0), ch = std::max(cy1 - cy0, 1.0);
    double sx = w / cw, sy = h / ch;
    // Without stretching, the smaller scale serves both axes, so the page keeps its proportions
    // and fits inside the frame.
    if (!stretch) sx = sy = std::min(sx, sy);
    // Line widths have one scale, the geometric mean of the two: 0.5 across and 2 down leave them
    // as they are.
    const double strokeScale = sx * sy > 0 ? std::sqrt(sx * sy) : sx;
    // A margin of 2 % of the shorter side, so that annotations just over the crop's edge are not
    // dropped outright.
    const double m = 0.02 * std::min(cw, ch);
    const double left = cx0 - m, right = cx1 + m, top = cy0 - m, bottom = cy1 + m;
    const PagePlacement placement{x, y, cx0, cy0, sx, sy};

    std::vector<AnnotationDict> kept;
    // Taken by value, as the mapping rewrites the annotation in place and the payload's own stays
    // untouched.
    auto keep = [&](AnnotationDict annot) {
        PptxPageAnnotations::mapAnnotationGeometry(annot, transform, strokeScale, placement);
        kept.push_back(std::move(annot));
    };
    for (const JSONValue& value : payload->annots) {
        const JSONValue::Object* source = value.asObject();
        if (!source) continue;
        const AnnotationDict& annot = *source;
        if (crop.noCrop) {
            keep(annot);
            continue;
        }
        // Text is not cut at the crop's edge: it is kept or dropped whole, by where its centre
        // lies.
        if (PptxDict::typeIs(annot, "text")) {
            const double ax = PptxDict::number(annot, "x").value_or(0), ay = PptxDict::number(annot, "y").value_or(0);
            const auto size = PptxDict::number(annot, "size");
            const std::string* text = PptxDict::string(annot, "text");
            double tw = 2, th = 2;
            // Without a stated width or height the box is estimated from the type size: five
            // characters at size 10 count as 29 wide and 12 high.
            if (auto value = PptxDict::number(annot, "w")) tw = *value;
            else if (size) tw = *size * double(std::max<int64_t>(text ? Unicode::characterCount(*text) : 1, 1)) * 0.58;
            if (auto value = PptxDict::number(annot, "h")) th = *value;
            else if (size) th = *size * 1.2;
            const double theta = PptxDict::number(annot, "rotation").value_or(0) * M_PI / 180.0;
            // The box turns about its x, y corner, so the centre has to be turned too. At 90
            // degrees, a box 20 by 10 has its centre 5 to the left of that corner and 10 below it.
            const double mx = ax + tw / 2 * std::cos(theta) - th / 2 * std::sin(theta);
            const double my = ay + tw / 2 * std::sin(theta) + th / 2 * std::cos(theta);
            if (mx >= left && mx <= right && my >= top && my <= bottom) keep(annot);
            continue;
        }
        const std::optional<AnnotationBox> box = PptxPageAnnotations::annotationBounds(annot);
        // With no bounds to judge by, the annotation is kept rather than lost.
        if (!box) {
            keep(annot);
            continue;
        }
        // The cheap tests come first: clear of the crop and its margin is dropped, fully inside is
        // kept unchanged. What remains is clipped to the crop itself, without the margin, and may
        // fall into several pieces or none.
        if (box->maxX < left || box->maxY < top || box->minX > right || box->minY > bottom) continue;
        if (cx0 <= box->minX && cy0 <= box->minY && box->maxX <= cx1 && box->maxY <= cy1) {
            keep(annot);
            continue;
        }
        for (AnnotationDict& piece : PPTXVectorMath::clipAnnotToRect(annot, cx0, cy0, cx1, cy1)) keep(std::move(piece));
    }
    return kept;
}

}  // namespace kestrilo
