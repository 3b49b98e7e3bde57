// Text recognition over pixel buffers: a rendered line comes back with its box, dots give no text,
// engines serve several threads at once, and without the library's data the PDF import still works.
#include "ocr/OcrEngine.h"

#include "pdf_import/SorPDFImport.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <random>
#include <thread>

using namespace sorvane;

namespace {

// Text drawing with QFont and QPainter needs a QGuiApplication, so the first caller builds one,
// and an instance that already exists is kept. argc and argv are static because Qt holds on to
// them for as long as the application lives.
void ensureGuiApplication() {
    if (QGuiApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_ocr";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

struct Rendered {
    QImage image;
    QRect ink;  // the box of every pixel that is not white
};

Rendered renderLine(const QString& text) {
    ensureGuiApplication();
    Rendered r{QImage(900, 200, QImage::Format_RGBA8888), {}};
    r.image.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read back.
        QPainter p(&r.image);
        QFont font("DejaVu Sans");
        font.setPixelSize(48);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(60, 120, text);
    }
    // The bounds start inside out, so the first dark pixel sets all four; an image without one
    // would leave an invalid rectangle.
    int minX = r.image.width(), minY = r.image.height(), maxX = -1, maxY = -1;
    for (int y = 0; y < r.image.height(); ++y) {
        for (int x = 0; x < r.image.width(); ++x) {
            // Only pixels darker than mid grey count, which keeps the pale antialiased fringe of
            // the glyphs out of the box.
            if (qGray(r.image.pixel(x, y)) < 128) {
                minX = std::min(minX, x); maxX = std::max(maxX, x);
                minY = std::min(minY, y); maxY = std::max(maxY, y);
            }
        }
    }
    // A QRect made from two points includes both corners, so right() is maxX itself, the last dark
    // column.
    r.ink = QRect(QPoint(minX, minY), QPoint(maxX, maxY));
    return r;
}

// The span borrows the image's memory, so the image must outlive it. RGBA8888 rows carry no
// padding: 900 x 200 pixels give 720,000 bytes.
std::span<const uint8_t> pixels(const QImage& image) {
    return {image.constBits(), size_t(image.sizeInBytes())};
}

// Built at the first call and shared by the tests that need a working recogniser.
OcrEngine& engine() {
    static OcrEngine e;
    return e;
}

// A macro rather than a function, because GTEST_SKIP returns from the function it stands in:
// inside a helper it would leave only the helper and the test would run on.
#define REQUIRE_RECOGNISER()                                                                   \
    if (!engine().available()) GTEST_SKIP() << "libtesseract or its eng/jpn data is not installed"

TEST(OcrEngine, RenderedLineComesBackWithItsBox) {
    REQUIRE_RECOGNISER();
    // Tesseract's eng and jpn models read the micro sign as "u": the line is plain ASCII.
    const Rendered r = renderLine("Sample 12 mm");
    const std::vector<kestrilo::OCRLine> lines =
        engine().recognize(pixels(r.image), r.image.width(), r.image.height(), kestrilo::OCRPurpose::scannedImage);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Sample 12 mm");
    const double W = r.image.width(), H = r.image.height();
    // Boxes come back as fractions of the image, measured from its top left: an x of 0.1 is pixel
    // 90 of 900. The far edges lie one past the last inked pixel, hence the + 1 below.
    EXPECT_NEAR(lines[0].x * W, r.ink.left(), 2);
    EXPECT_NEAR(lines[0].y * H, r.ink.top(), 2);
    EXPECT_NEAR((lines[0].x + lines[0].w) * W, r.ink.right() + 1, 2);
    EXPECT_NEAR((lines[0].y + lines[0].h) * H, r.ink.bottom() + 1, 2);
}

TEST(OcrEngine, AScatterOfDotsGivesNoText) {
    REQUIRE_RECOGNISER();
    ensureGuiApplication();
    QImage image(800, 600, QImage::Format_RGBA8888);
    image.fill(Qt::white);
    std::mt19937 random(7);
    // Each centre stays two pixels inside the 800 x 600 image, so its 3 x 3 dot reaches at most
    // column 798 and row 598 and setPixel needs no bounds check.
    std::uniform_int_distribution<int> x(2, 797), y(2, 597);
    for (int i = 0; i < 1000; ++i) {
        const int cx = x(random), cy = y(random);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) image.setPixel(cx + dx, cy + dy, qRgb(0, 0, 0));
    }
    for (kestrilo::OCRPurpose purpose : {kestrilo::OCRPurpose::scannedImage, kestrilo::OCRPurpose::outlinedPage}) {
        const std::vector<kestrilo::OCRLine> lines = engine().recognize(pixels(image), 800, 600, purpose);
        EXPECT_TRUE(lines.empty()) << lines.size() << " lines, the first: " << (lines.empty() ? "" : lines[0].text);
    }
}

TEST(OcrEngine, FourThreadsAtOnceShareThePool) {
    REQUIRE_RECOGNISER();
    const Rendered r = renderLine("Gate 4 of 7");
    // Sized before the threads start: each writes only its own element and nothing reallocates, so
    // no lock is needed.
    std::vector<std::vector<kestrilo::OCRLine>> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it; the rest is captured by reference
        // and lives past the joins.
        threads.emplace_back([&, t] {
            results[size_t(t)] = engine().recognize(pixels(r.image), r.image.width(), r.image.height(),
                                                    kestrilo::OCRPurpose::scannedImage);
        });
    }
    for (std::thread& t : threads) t.join();
    for (const auto& lines : results) {
        ASSERT_EQ(lines.size(), 1u);
        // The first thread's line is the reference, so this checks that the threads agree, not
        // what the text says.
        EXPECT_EQ(lines[0], results[0][0]);
    }
}

TEST(OcrEngine, WithoutItsDataTheEngineIsOffAndTheImportStillWorks) {
    // Two ways to be unavailable: a data directory that does not exist, and a library name that
    // cannot be loaded.
    OcrEngine::Options noData;
    noData.dataPath = "/nonexistent/tessdata";
    OcrEngine missing(noData);
    EXPECT_FALSE(missing.available());
    OcrEngine::Options noLibrary;
    noLibrary.library = "libnot-a-recogniser.so.0";
    EXPECT_FALSE(OcrEngine(noLibrary).available());

    const std::vector<uint8_t> rgba(4 * 4 * 4, 0);
    EXPECT_TRUE(missing.recognize(rgba, 4, 4, kestrilo::OCRPurpose::scannedImage).empty());
    // A page of outlined glyphs and an image: imported as shapes and an image, with no text.
    const std::string content = "0 0 0 rg 20 20 4 6 re f 30 20 4 6 re f q 10 0 0 10 50 50 cm /I Do Q";
    const std::string image = "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 1 >>";
    // The stream length is computed from the content, so the drawing operators can be edited
    // freely. There is no cross-reference table: the trailer only names the root object.
    const std::string pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                            "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                            "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
                            "/Resources << /XObject << /I 5 0 R >> >> >> endobj\n"
                            "4 0 obj << /Length " + std::to_string(content.size()) + " >> stream\n" + content +
                            "\nendstream endobj\n5 0 obj " + image + " stream\n\x80\nendstream endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    // The import receives the unavailable engine's own callback instead of none, so recognition is
    // offered but yields nothing.
    const kestrilo::OCRCallback callback = missing.callback();
    const auto pages = kestrilo::SorPDFImport::importAllPages(kestrilo::ByteView::of(pdf), &callback);
    ASSERT_EQ(pages.size(), 1u);
    // Two filled 4 x 6 rectangles and the one-pixel image, scaled to 10 x 10, make three.
    ASSERT_EQ(pages[0].annots.size(), 3u);
    for (const kestrilo::Annotation& a : pages[0].annots) EXPECT_NE(a.type, "text");
}

}  // namespace
