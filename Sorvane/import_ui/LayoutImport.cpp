/*
 * Turns files, picture bytes and drag payloads into content a layout can take. The prepare
 * functions return a Prepared holding either one kind of content or a failure text in the user's
 * words. prepareFile runs its reader inside guardedPrepare, which turns exceptions into such
 * failures and collects what the repair log says meanwhile. positionForLayout is the later step
 * that scales and moves SVG or page content, once for each result. Pictures pass through one
 * bounded decoder, whether they stand alone, sit in a slide or arrive as a data URL.
 */
#include "import_ui/LayoutImport.h"

#include "foundation/Base64.h"
#include "foundation/Files.h"
#include "foundation/RepairLog.h"
#include "image/ImageAdjust.h"
#include "image/ImageFormatSniff.h"
#include "image/ImageDataUrlBytes.h"
#include "image/PNGWriter.h"
#include "image/RGBADataURL.h"
#include "layout_document/ImportPlacement.h"
#include "ocr/OcrEngine.h"
#include "pdf_import/SorPDFDecodeAnnots.h"
#include "pdf_import/SorPDFImport.h"
#include "plots/PlotCatalog.h"
#include "pptx_svg/SVGImport.h"
#include "sample_data/FCSChannel.h"
#include "sample_data/Localization.h"
#include "shell/WorkspaceOutline.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorvane::LayoutImport {

namespace {

using kestrilo::ByteReader;
using kestrilo::ByteView;
using kestrilo::JSONValue;

// A layout file larger than this is not read: no drawing a user places comes near it.
constexpr uint64_t kMaxLayoutFileBytes = uint64_t{1} << 30;
// QImageReader's own cap (128 MB) would refuse pictures the pixel limit allows.
constexpr int kReaderAllocationMB = 256;

Prepared failure(std::string text) {
    Prepared out;
    out.failure = std::move(text);
    return out;
}

// "Plot.PDF" gives "pdf" and a name without an extension gives an empty string. The characters go
// through unsigned char because tolower is undefined for negative values, which bytes of a
// non-ASCII name can be.
std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// A missing key, a value of another kind and a number that is not finite all give none, so callers
// can supply their default with value_or and need not test for NaN.
std::optional<double> number(const JSONValue::Object& dict, std::string_view key) {
    const auto it = dict.find(key);
    if (it == dict.end() || it->second.kind() != JSONValue::Kind::Number) return std::nullopt;
    const std::optional<double> v = it->second.asDouble();
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// The image's header says how large it is before a pixel is allocated. `why`, when given, receives
// the reason there is none, in the user's words (empty: no format the application reads).
std::optional<QImage> readImage(ByteView bytes, std::string* why = nullptr) {
    // An empty text is meaningful: it tells the caller that the format is not one the application
    // reads, and the caller puts its own wording in.
    const auto fail = [&](std::string text) -> std::optional<QImage> {
        if (why) *why = std::move(text);
        return std::nullopt;
    };
    if (bytes.size() == 0) return fail(kestrilo::Loc("ファイルが空です。"));
    // fromRawData does not copy, so the caller's bytes must stay alive while the buffer and the
    // reader are in use.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.bytes.data()), qsizetype(bytes.size()));
    QBuffer device(&data);
    if (!device.open(QIODevice::ReadOnly)) return fail({});
    QImageReader reader(&device);
    reader.setAllocationLimit(kReaderAllocationMB);
    const QSize declared = reader.size();
    const auto tooLarge = [&](int64_t w, int64_t h) {
        return fail(kestrilo::LocF("画像が大きすぎるため取り込めません（%@ × %@ ピクセル。取り込めるのは %@ ピクセルまでです）。",
                                   {w, h, int64_t(kestrilo::ImageAdjust::kMaxPixels)}));
    };
    // The product is taken in 64 bits, since 100000 × 100000 already exceeds an int, and negative
    // sides are raised to 0 so they cannot turn into huge unsigned ones. This runs before read,
    // which is where the pixels get allocated.
    if (declared.isValid() &&
        uint64_t(std::max(declared.width(), 0)) * uint64_t(std::max(declared.height(), 0)) >
            uint64_t(kestrilo::ImageAdjust::kMaxPixels))
        return tooLarge(declared.width(), declared.height());
    QImage image = reader.read();
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        // A format the reader knows whose pixels do not come out is damaged, not unsupported.
        if (!reader.format().isEmpty() || kestrilo::ImageFormatSniff::kind(bytes))
            return fail(kestrilo::Loc("画像のデータが壊れているため読み込めませんでした。"));
        return fail({});
    }
    // Checked again on the decoded picture, because a reader may give no size in advance and the
    // first test is skipped then.
    if (uint64_t(image.width()) * uint64_t(image.height()) > uint64_t(kestrilo::ImageAdjust::kMaxPixels))
        return tooLarge(image.width(), image.height());
    return image;
}

// pHYs of a PNG, in pixels per metre (unit 1); none without one.
std::optional<std::pair<double, double>> pngDpi(ByteView bytes) {
    ByteReader r(bytes);
    // Past the eight-byte signature, which rasterDpi has matched before calling.
    r.skip(8);
    // A chunk takes at least 12 bytes: 4 of length, 4 of type and 4 of checksum around its data.
    while (r.ok() && r.remaining() >= 12) {
        const uint32_t length = r.u32be();
        const std::string type = r.text(4);
        // pHYs has to come before the image data, so the search ends here without walking the rest
        // of the file.
        if (type == "IDAT" || type == "IEND") return std::nullopt;
        if (type == "pHYs" && length == 9) {
            const uint32_t x = r.u32be(), y = r.u32be();
            const uint8_t unit = r.u8();
            if (!r.ok() || unit != 1) return std::nullopt;
            // An inch is 0.0254 m: 3780 pixels per metre become 96.012 per inch.
            return std::make_pair(x * 0.0254, y * 0.0254);
        }
        // Skips the data and its checksum. The sum is made in 64 bits, so a length near the 32-bit
        // limit does not wrap to a small step.
        r.skip(uint64_t(length) + 4);
    }
    return std::nullopt;
}

// The JFIF density of a JPEG (units 1: per inch, 2: per centimetre).
std::optional<std::pair<double, double>> jpegDpi(ByteView bytes) {
    ByteReader r(bytes);
    // Past the two-byte start marker; from here on the file is a row of segments, each led by 0xFF
    // and a marker byte.
    r.skip(2);
    while (r.ok() && r.remaining() >= 4) {
        if (r.u8() != 0xFF) return std::nullopt;
        const uint8_t marker = r.u8();
        // At the start of the scan or the end of the image no more header segments follow.
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;
        const uint16_t length = r.u16be();
        // The length counts its own two bytes, so anything below 2 is malformed and would wrap in
        // the subtraction below.
        if (length < 2) return std::nullopt;
        const ByteView segment = r.bytes(length - 2u);
        if (!r.ok()) return std::nullopt;
        // Twelve bytes reach just to the end of the two densities: 5 of identifier, 2 of version,
        // 1 of units and 4 of densities. Segments of other kinds are passed over, their bytes
        // having been consumed already.
        if (marker != 0xE0 || segment.size() < 12 || !segment.startsWith("JFIF")) continue;
        ByteReader s(segment);
        s.skip(7);
        const uint8_t units = s.u8();
        const double x = s.u16be(), y = s.u16be();
        if (units == 1) return std::make_pair(x, y);
        // 118 dots per centimetre become 299.72 per inch. With units 0 the two numbers give just
        // an aspect ratio, so no density is returned.
        if (units == 2) return std::make_pair(x * 2.54, y * 2.54);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<uint8_t>> encodePNG(const QImage& source) {
    // RGBA8888 has straight, not premultiplied, alpha, which is how PNG stores it.
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull()) return std::nullopt;
    std::vector<uint8_t> rgba(size_t(image.width()) * size_t(image.height()) * 4);
    // Copied row by row because a QImage may step from row to row by more than width × 4 bytes,
    // while the encoder gets tightly packed rows.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(rgba.data() + size_t(y) * size_t(image.width()) * 4, image.constScanLine(y), size_t(image.width()) * 4);
    return kestrilo::encodePNG(rgba, image.width(), image.height());
}

// --- Files -------------------------------------------------------------------------------------------------

namespace {

// The first bytes tell a picture or a PDF whatever the file is named; other kinds go by extension.
bool looksLikePDF(ByteView bytes) { return bytes.prefix(1024).asChars().find("%PDF-") != std::string_view::npos; }

std::string pageWhere(int64_t number) { return kestrilo::LocF("%@ ページ", {number}); }

Prepared readLayoutFile(const std::filesystem::path& path, bool ocr) {
    std::vector<uint8_t> bytes;
    // A read error gets its own message here; left to guardedPrepare it would be worded as a fault
    // during import.
    try {
        bytes = kestrilo::readFile(path, kMaxLayoutFileBytes);
    } catch (const std::exception& e) {
        return failure(kestrilo::LocF("ファイルを読み込めませんでした: %@", {std::string(e.what())}));
    }
    const std::string ext = lowerExtension(path);
    const ByteView view(bytes);
    if (view.size() == 0) return failure(kestrilo::Loc("ファイルが空です。"));
    if (kestrilo::ImageFormatSniff::kind(view)) return prepareImage(view);
    // Tested ahead of the PDF branch so that an old or unrecognised Illustrator file gets a
    // message of its own. One that is PDF compatible is read as a PDF.
    if (ext == "ai") {
        switch (kestrilo::SorPDFImport::aiFileKind(view)) {
        case kestrilo::SorPDFImport::AIFileKind::pdfCompatible: return preparePDF(view, ocr);
        case kestrilo::SorPDFImport::AIFileKind::legacyPostScript:
            return failure(kestrilo::Loc("このIllustratorファイルは古い形式(PostScript)のため取り込めません。Illustratorで「PDF互換ファイルを作成」を有効にして保存し直してください。"));
        case kestrilo::SorPDFImport::AIFileKind::unknown: return failure(kestrilo::Loc("このIllustratorファイルの形式を判別できませんでした。"));
        }
    }
    if (ext == "pdf" || looksLikePDF(view)) return preparePDF(view, ocr);
    // view points into bytes, so the bytes can be given away only on a path that does not use view
    // afterwards.
    if (ext == "pptx") return preparePowerPoint(std::move(bytes), ocr);
    if (ext == "svg") return prepareSVG(view);
    // Anything else is tried as a picture; if no reader knows the format, prepareImage words the
    // failure.
    return prepareImage(view);
}

}  // namespace

Prepared guardedPrepare(const std::function<Prepared()>& read) {
    // Made outside the try block, so lines logged before an exception are still there to be taken
    // afterwards.
    kestrilo::RepairLog::ThreadCapture capture;
    Prepared out;
    try {
        out = read();
    } catch (const std::bad_alloc&) {
        out = failure(kestrilo::Loc("メモリが足りないため取り込めませんでした。"));
    } catch (const std::exception& e) {
        out = failure(kestrilo::LocF("読み込み中にエラーが起きました: %@", {std::string(e.what())}));
    } catch (...) {
        out = failure(kestrilo::LocF("読み込み中にエラーが起きました: %@", {std::string("?")}));
    }
    // Lines of the file as a whole (those of a page or slide are already on the result with it).
    std::vector<LeftOut> notes;
    for (std::string& text : capture.take()) notes.push_back(LeftOut{{}, std::move(text)});
    // A failure has no list of left-out parts to show, so the notes are joined to its text: a text
    // "A" with notes "B" and "C" becomes "A B C".
    if (out.kind == Prepared::Kind::failure) {
        // What the reader logged is why it gave nothing.
        for (const LeftOut& note : notes) out.failure += " " + note.text;
        return out;
    }
    // Notes on the whole file go in front of those the reader attached to single pages or slides.
    out.leftOut.insert(out.leftOut.begin(), std::make_move_iterator(notes.begin()), std::make_move_iterator(notes.end()));
    return out;
}

Prepared prepareFile(const std::filesystem::path& path, bool ocr) {
    return guardedPrepare([&] { return readLayoutFile(path, ocr); });
}

Prepared preparePDF(ByteView bytes, bool ocr) {
    const std::optional<std::vector<uint8_t>> canonical = kestrilo::SorPDFImport::canonicalPDFData(bytes);
    // A local rather than a temporary, because the importer is given its address and it has to
    // live through that call.
    const kestrilo::OCRCallback callback = ocr ? kestrilo::OCRCallback(OcrEngine::shared().callback()) : nullptr;
    std::vector<kestrilo::SorPDFImport::ImportedPage> pages;
    if (canonical) pages = kestrilo::SorPDFImport::importAllPages(ByteView(*canonical), ocr ? &callback : nullptr);
    if (pages.empty()) {
        // Both an unreadable file and one without pages end here. The reason is sought in the
        // bytes as they came, not in the canonical copy, which may not exist. Encryption is tested
        // first as it has a message of its own; otherwise any damage found is added to the general
        // text.
        const std::optional<kestrilo::PDFOpenFailure> reason = kestrilo::SorPDFImport::openFailureReason(bytes);
        if (reason && *reason == kestrilo::PDFOpenFailure::encrypted) return failure(kestrilo::Loc("このPDFは暗号化されているため取り込めません"));
        std::string text = kestrilo::Loc("PDFを解析できませんでした");
        if (const std::optional<kestrilo::SorPDFImport::PDFDamage> damage = kestrilo::SorPDFImport::damageOf(bytes))
            text += " " + kestrilo::SorPDFImport::damageText(*damage);
        return failure(std::move(text));
    }
    Prepared out;
    out.kind = Prepared::Kind::pdf;
    int64_t number = 0;
    for (kestrilo::SorPDFImport::ImportedPage& imported : pages) {
        // Raised before use, so the notes name pages from 1.
        ++number;
        for (std::string& text : imported.leftOut) out.leftOut.push_back(LeftOut{pageWhere(number), std::move(text)});
        Page page;
        page.annots = std::move(imported.annots);
        page.unitScale = imported.unitScale;
        // The size is given in scaled units: 595 × 842 at a unit scale of 2 becomes 1190 × 1684.
        // The floor of 0.01 keeps a zero or negative scale from collapsing the page, and
        // positionForLayout applies the same floor to the content so the two agree. A page without
        // positive sides is left without a size.
        if (imported.width > 0 && imported.height > 0)
            page.size = std::make_pair(imported.width * std::max(imported.unitScale, 0.01),
                                       imported.height * std::max(imported.unitScale, 0.01));
        page.embeddedFonts = std::move(imported.embeddedFonts);
        page.groupOpacity = std::move(imported.groupOpacity);
        out.pages.push_back(std::move(page));
    }
    return out;
}

Prepared preparePowerPoint(std::vector<uint8_t> bytes, bool ocr) {
    // The importer takes over the bytes and is given decodeImageToRGBA for pictures, so those in
    // slides meet the same pixel limit as a picture imported alone.
    const std::shared_ptr<kestrilo::SorPPTXImport> importer =
        kestrilo::SorPPTXImport::create(std::move(bytes), decodeImageToRGBA, ocr ? OcrEngine::shared().callback() : nullptr);
    if (!importer) return failure(kestrilo::Loc("PowerPointを解析できませんでした"));
    std::vector<kestrilo::AnnotationDict> dicts = importer->extractPages(0, 0, ocr);
    if (dicts.empty()) return failure(kestrilo::Loc("PowerPointから取り込めるベクトル要素が見つかりませんでした"));
    Prepared out;
    out.kind = Prepared::Kind::pptx;
    for (kestrilo::AnnotationDict& dict : dicts) {
        // A slide that does not carry its number gets its place in the results: after two pages it
        // is called 3. This and the notes are read before the dictionary is moved into
        // pageFromDictionary.
        const std::string where =
            kestrilo::LocF("スライド %@", {int64_t(number(dict, "slide").value_or(double(out.pages.size() + 1)))});
        if (auto notes = dict.find("leftOut"); notes != dict.end())
            if (const JSONValue::Array* list = notes->second.asArray())
                for (const JSONValue& note : *list)
                    if (const std::string* text = note.asString()) out.leftOut.push_back(LeftOut{where, *text});
        out.pages.push_back(pageFromDictionary(std::move(dict)));
    }
    return out;
}

Prepared prepareSVG(ByteView bytes) {
    std::optional<kestrilo::SVGImport::ReadFailure> why;
    std::map<std::string, double> groupOpacity;
    std::vector<kestrilo::Annotation> annots = kestrilo::SVGImport::parseAnnotations(bytes.asChars(), &why, &groupOpacity);
    // The reasons go from the most specific to the least: broken XML with its line, a root element
    // that is not svg, and finally a readable document with nothing to import.
    if (annots.empty()) {
        if (why && why->xml)
            return failure(kestrilo::LocF("SVGのXMLが %@ 行目で壊れているため読み込めませんでした（%@）。",
                                          {int64_t(why->xml->line), why->xml->message}));
        if (why) return failure(kestrilo::Loc("SVGの文書ではありません（いちばん外側の要素が svg ではありません）。"));
        return failure(kestrilo::Loc("SVGから取り込めるベクトル要素が見つかりませんでした"));
    }
    Prepared out;
    out.kind = Prepared::Kind::svg;
    out.svg = std::move(annots);
    out.svgGroupOpacity = std::move(groupOpacity);
    return out;
}

Prepared prepareImage(ByteView bytes, const std::string& unsupportedText) {
    std::string why;
    const std::optional<QImage> image = readImage(bytes, &why);
    // An empty reason means an unknown format, for which the caller's own text is used; other
    // reasons come already worded from readImage.
    if (!image) return failure(why.empty() ? kestrilo::Loc(unsupportedText) : why);
    // The picture is encoded again whatever it was, PNG included, so the result has one format.
    std::optional<std::vector<uint8_t>> png = encodePNG(*image);
    if (!png) return failure(kestrilo::Loc("画像を変換できませんでした"));
    Prepared out;
    out.kind = Prepared::Kind::image;
    out.picture.pxW = image->width();
    out.picture.pxH = image->height();
    // Taken from the original bytes, since the encoder above is handed pixels and sides but no
    // density.
    out.picture.dpi = rasterDpi(bytes);
    out.picture.dataUrl = "data:image/png;base64," + kestrilo::Base64::encode(std::span<const uint8_t>(*png));
    return out;
}

// --- Positioning ---------------------------------------------------------------------------------------------

std::vector<kestrilo::Annotation> moveTo(std::vector<kestrilo::Annotation> annots, double x, double y, bool centred) {
    const std::optional<kestrilo::ImportPlacement::Bounds> box = kestrilo::ImportPlacement::annotBounds(annots);
    // Without bounds there is nothing to measure a shift from, so the list is returned as it came.
    if (!box) return annots;
    // Centred at x = 300, a box from 10 to 110 gets its left edge at 300 - 50 = 250; not centred,
    // its left edge is 300 itself. All annotations take the same shift, which keeps their places
    // relative to one another.
    const double left = centred ? x - (box->r - box->l) / 2 : x, top = centred ? y - (box->b - box->t) / 2 : y;
    for (kestrilo::Annotation& a : annots) a = kestrilo::ImportPlacement::transformAnnot(std::move(a), box->l, box->t, 1, left, top, 1);
    return annots;
}

void positionForLayout(Prepared& prepared, double x, double y, bool centred, bool firstPageJoins) {
    // The scaling below changes the annotations in place, so running it twice would scale them
    // twice. The flag makes a second call do nothing, even with another point.
    if (prepared.positioned) return;
    prepared.positioned = true;
    if (prepared.kind == Prepared::Kind::svg) {
        const kestrilo::ImportPlacement::FitWithin box{420.0, 420.0};
        prepared.svg = kestrilo::ImportPlacement::place(std::move(prepared.svg), x, y, box, 1);
        // The fit into 420 × 420 comes first because centring depends on the size the drawing has
        // after it.
        if (centred) prepared.svg = moveTo(std::move(prepared.svg), x, y, true);
        return;
    }
    // A picture has no pages, so for it nothing happens beyond setting the flag.
    for (size_t i = 0; i < prepared.pages.size(); ++i) {
        Page& page = prepared.pages[i];
        // The first page alone can join existing content at the point; the others keep their
        // content at the page's own origin.
        page.joinsAtPoint = i == 0 && firstPageJoins;
        // Joining a page that holds something, the slide's background would cover it: it stays out.
        const size_t skip = page.joinsAtPoint ? std::min(page.backgrounds, page.annots.size()) : 0;
        // Brings the content to the units page.size is already in; without this the drawing and
        // its page would differ by the unit scale.
        const double s = std::max(page.unitScale, 0.01);
        std::vector<kestrilo::Annotation> placed;
        placed.reserve(page.annots.size() - skip);
        // With 1 background and 5 annotations, a joining page keeps the last 4, so the backgrounds
        // must stand first in the list. skip is capped at the list's length, which also keeps the
        // reserve above from wrapping below zero.
        for (size_t k = skip; k < page.annots.size(); ++k)
            placed.push_back(kestrilo::ImportPlacement::transformAnnot(std::move(page.annots[k]), 0, 0, s, 0, 0, 1));
        // Moved after scaling, as the point is given in layout units and not in those of the page.
        if (page.joinsAtPoint) placed = moveTo(std::move(placed), x, y, centred);
        page.annots = std::move(placed);
    }
}

// --- Page dictionaries ----------------------------------------------------------------------------------------

std::optional<std::pair<double, double>> importedPageSize(const JSONValue::Object& dict) {
    const std::optional<double> w = number(dict, "width"), h = number(dict, "height");
    // Both sides must be present and positive, or the page counts as having no size at all.
    if (!w || !h || !(*w > 0) || !(*h > 0)) return std::nullopt;
    // A missing scale means 1, so 960 × 540 stays as it is; a scale of 0 is raised to 0.01 and
    // gives 9.6 × 5.4.
    const double s = std::max(number(dict, "unitScale").value_or(1), 0.01);
    return std::make_pair(*w * s, *h * s);
}

Page pageFromDictionary(JSONValue::Object dict) {
    Page page;
    page.size = importedPageSize(dict);
    // Kept as read, without the floor; positionForLayout applies that where it scales.
    page.unitScale = number(dict, "unitScale").value_or(1);
    page.dropX = number(dict, "dropX").value_or(0);
    page.dropY = number(dict, "dropY").value_or(0);
    // Clamped while still a double, because converting a negative or far too large double to
    // size_t is undefined. Fractions are cut off: 1.9 gives 1.
    page.backgrounds = size_t(std::clamp(number(dict, "backgroundCount").value_or(0), 0.0, 1e9));
    // A font whose text does not decode is left out alone; the other fonts and the page still come
    // through.
    if (auto fonts = dict.find("embeddedFonts"); fonts != dict.end())
        if (const JSONValue::Object* map = fonts->second.asObject())
            for (const auto& [id, value] : *map)
                if (const std::string* text = value.asString())
                    if (std::optional<std::vector<uint8_t>> bytes = kestrilo::Base64::decode(*text))
                        page.embeddedFonts[id] = std::move(*bytes);
    // The dictionary came by value, so the annotation list is moved out of it instead of copied.
    if (auto annots = dict.find("annots"); annots != dict.end())
        if (JSONValue::Array* list = annots->second.asArray()) page.annots = kestrilo::SorPDFImport::decodeAnnots(std::move(*list));
    return page;
}

// --- Callbacks ------------------------------------------------------------------------------------------------

std::optional<kestrilo::SorPPTXImport::DecodedImage> decodeImageToRGBA(std::span<const uint8_t> bytes, const std::string&) {
    // The reason for a refusal is not asked for: the importer learns only that there is no
    // picture. The name passed as second argument is not used, as the format is told from the
    // bytes.
    const std::optional<QImage> image = readImage(ByteView(bytes));
    if (!image) return std::nullopt;
    const QImage rgba = image->convertToFormat(QImage::Format_RGBA8888);
    kestrilo::SorPPTXImport::DecodedImage out;
    out.width = rgba.width();
    out.height = rgba.height();
    out.rgba.resize(size_t(out.width) * size_t(out.height) * 4);
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(out.rgba.data() + size_t(y) * size_t(out.width) * 4, rgba.constScanLine(y), size_t(out.width) * 4);
    return out;
}

std::vector<kestrilo::OCRLine> recognizeTextInRGBA(std::span<const uint8_t> rgba, int64_t width, int64_t height) {
    if (width < 1 || height < 1) return {};
    uint64_t needed = 0;
    // A picture of 100 × 50 needs 20000 bytes. A shorter buffer gives no lines, and bytes beyond
    // the needed ones are cut off before recognition.
    if (__builtin_mul_overflow(uint64_t(width), uint64_t(height) * 4, &needed) || rgba.size() < needed) return {};
    return OcrEngine::shared().recognize(rgba.first(needed), width, height, kestrilo::OCRPurpose::scannedImage);
}

std::optional<std::pair<double, double>> rasterDpi(ByteView bytes) {
    std::optional<std::pair<double, double>> dpi;
    // The signature decides which header is read; other formats give no density.
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) dpi = pngDpi(bytes);
    else if (bytes.startsWith("\xFF\xD8")) dpi = jpegDpi(bytes);
    // Both directions must exceed 1, so a header that states 1 × 1 or 0 × 0 counts as having no
    // density.
    if (!dpi || !(dpi->first > 1) || !(dpi->second > 1)) return std::nullopt;
    return dpi;
}

std::optional<std::string> imagePNGDataURL(ByteView bytes) {
    // The same bounded decoding as for a placed picture, but with the reason dropped: callers see
    // just whether there is a URL.
    const std::optional<QImage> image = readImage(bytes);
    if (!image) return std::nullopt;
    const std::optional<std::vector<uint8_t>> png = encodePNG(*image);
    if (!png) return std::nullopt;
    return "data:image/png;base64," + kestrilo::Base64::encode(std::span<const uint8_t>(*png));
}

std::optional<std::vector<uint8_t>> pngOfDataURL(std::string_view dataUrl) {
    // This form carries bare pixels instead of an image file, so it has to be told apart before
    // the general decoder is asked.
    if (dataUrl.substr(0, 21) == "data:image/x-qv-rgba;") {
        const std::optional<kestrilo::SorPDFImport::RGBAImage> raw = kestrilo::SorPDFImport::decodeRGBADataURL(dataUrl);
        uint64_t bytes = 0;
        // The byte count must match the sides exactly, because QImage is given a bare pointer next
        // and would read past the end of a shorter buffer.
        if (!raw || raw->width < 1 || raw->height < 1 || raw->width > INT32_MAX || raw->height > INT32_MAX ||
            __builtin_mul_overflow(uint64_t(raw->width), uint64_t(raw->height) * 4, &bytes) || bytes != raw->bytes.size())
            return std::nullopt;
        // The image refers to the bytes in raw without copying them; raw stays alive until
        // encodePNG has returned.
        const QImage image(raw->bytes.data(), int(raw->width), int(raw->height), int(raw->width * 4), QImage::Format_RGBA8888);
        return encodePNG(image);
    }
    const std::optional<kestrilo::ImageDataUrlBytes::Decoded> file = kestrilo::ImageDataUrlBytes::decode(dataUrl);
    if (!file) return std::nullopt;
    // Handed on unchanged and without decoding, so neither the pixel limit nor a check of the data
    // applies on this path.
    if (file->ext == "png") return file->bytes;
    const std::optional<QImage> image = readImage(ByteView(file->bytes));
    if (!image) return std::nullopt;
    return encodePNG(*image);
}

// --- Drag payloads -----------------------------------------------------------------------------------------------

std::optional<GraphWinDragConfig> decodeGraphWinConfig(std::string_view text) {
    JSONValue json;
    try {
        json = JSONValue::parse(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const JSONValue::Object* object = json.asObject();
    if (!object) return std::nullopt;
    // Compares the kind as well as the key, so the pointers taken through it can be read as that
    // kind further down without another test.
    const auto member = [&](std::string_view key, JSONValue::Kind kind) -> const JSONValue* {
        const auto it = object->find(key);
        return it != object->end() && it->second.kind() == kind ? &it->second : nullptr;
    };
    const auto integer = [&](std::string_view key) -> std::optional<int64_t> {
        const JSONValue* v = member(key, JSONValue::Kind::Number);
        if (!v) return std::nullopt;
        const std::optional<double> d = v->asDouble();
        // Fractions are refused rather than rounded: 3 passes and 3.5 does not. Within the bound a
        // double holds whole numbers exactly, and the conversion to int64_t cannot overflow.
        if (!d || !std::isfinite(*d) || std::trunc(*d) != *d || std::abs(*d) > 9007199254740992.0) return std::nullopt;
        return int64_t(*d);
    };
    const JSONValue* fid = member("fid", JSONValue::Kind::String);
    const JSONValue* graphType = member("graphType", JSONValue::Kind::String);
    const JSONValue* resolution = member("resolution", JSONValue::Kind::Number);
    const JSONValue* layoutDpi = member("layoutDpi", JSONValue::Kind::Number);
    const JSONValue* full = member("full", JSONValue::Kind::Bool);
    const std::optional<int64_t> xChan = integer("xChan"), yChan = integer("yChan");
    // One missing or mistyped member refuses the whole payload, so no partly filled configuration
    // gets out.
    if (!fid || !graphType || !resolution || !layoutDpi || !full || !xChan || !yChan) return std::nullopt;
    GraphWinDragConfig config;
    config.fid = *fid->asString();
    // The one optional member: absent or null leaves popId as it was made, a string sets it, and
    // any other kind refuses the payload.
    if (const auto pop = object->find("popId"); pop != object->end()) {
        if (pop->second.kind() == JSONValue::Kind::String) config.popId = *pop->second.asString();
        else if (!pop->second.isNull()) return std::nullopt;
    }
    config.xChan = *xChan;
    config.yChan = *yChan;
    config.graphType = *graphType->asString();
    config.resolution = resolution->asDouble().value_or(0);
    config.layoutDpi = layoutDpi->asDouble().value_or(0);
    config.full = full->asBool().value_or(false);
    return config;
}

std::optional<GraphWinDragConfig> checkedGraphWinConfig(GraphWinDragConfig config,
                                                        const std::vector<kestrilo::FCSChannel>& chans) {
    const auto n = int64_t(chans.size());
    // Channel numbers are indexes from 0: with 8 channels, 7 is accepted and 8 is not.
    if (config.xChan < 0 || config.xChan >= n || config.yChan < 0 || config.yChan >= n) return std::nullopt;
    const auto& types = kestrilo::PlotCatalog::graphTypes();
    if (std::none_of(types.begin(), types.end(), [&](const auto& t) { return t.key == config.graphType; })) return std::nullopt;
    // Comparisons with NaN are false, so without this test the search below would quietly settle
    // on the first choice.
    if (!std::isfinite(config.resolution) || !std::isfinite(config.layoutDpi)) return std::nullopt;
    const std::vector<int64_t>& resolutions = kestrilo::PlotCatalog::resolutions();
    // nearest reads the first choice before its loop, which an empty list does not have.
    if (resolutions.empty()) return std::nullopt;
    // The comparison is strict, so on a tie the earlier choice stays: for the choices 96 and 300,
    // 150 gives 96, 200 gives 300, and 198, which is 102 from both, gives 96.
    const auto nearest = [](double v, const auto& choices) {
        double best = double(choices.front());
        for (const auto c : choices)
            if (std::abs(double(c) - v) < std::abs(best - v)) best = double(c);
        return best;
    };
    config.resolution = nearest(config.resolution, resolutions);
    config.layoutDpi = nearest(config.layoutDpi, std::vector<double>{96, 300});
    return config;
}

std::optional<std::pair<std::string, std::optional<std::string>>> draggedRowPayload(const QMimeData& mime) {
    // A gate row is looked for first. If its data is there but cannot be parsed, the drag is
    // refused instead of being tried as a file row.
    if (mime.hasFormat(kGateRowMime)) {
        const std::optional<std::pair<std::string, std::string>> row =
            parseGateRowPayload(QString::fromUtf8(mime.data(kGateRowMime)).toStdString());
        if (!row) return std::nullopt;
        return std::make_pair(row->first, std::optional<std::string>(row->second));
    }
    if (mime.hasFormat(kFileRowMime)) {
        std::string file = QString::fromUtf8(mime.data(kFileRowMime)).toStdString();
        // A file row gives its text with an empty second value, by which the caller tells it from
        // a gate row; an empty text counts as no payload.
        if (!file.empty()) return std::make_pair(std::move(file), std::optional<std::string>());
    }
    return std::nullopt;
}

std::optional<std::vector<std::filesystem::path>> castToURLArray(const QMimeData& mime) {
    if (!mime.hasUrls()) return std::nullopt;
    std::vector<std::filesystem::path> out;
    for (const QUrl& url : mime.urls()) {
        // One URL that is not a local file refuses the whole drop, so the caller does not get part
        // of what was dragged.
        if (!url.isLocalFile()) return std::nullopt;
        out.emplace_back(url.toLocalFile().toStdString());
    }
    return out;
}

}  // namespace sorvane::LayoutImport
