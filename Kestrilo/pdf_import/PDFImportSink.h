#pragma once
// The importer's painters behind the content interpreter: paths, text, images, shadings, patterns,
// form XObjects and soft masks become imported annotation dictionaries in the state.
#include "pdf_import/ContentInterpreter.h"
#include "workspace_model/JSONValue.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrilo {

class PDFImageBudget;
class PDFWorkBudget;

class PDFImportSink : public ContentSink {
public:
    explicit PDFImportSink(const PDFDocument2& doc) : doc_(doc) {}

    void paintPath(VecState& state, bool stroke, bool fill, bool evenOdd) override;
    void applyPendingClip(VecState& state) override;
    void textOperator(std::string_view keyword, ContentScanner& scanner, VecState& state) override;
    void paintShading(VecState& state, const std::string& name) override;
    void drawImage(VecState& state, const PDFObj& stream) override;
    void runForm(ContentInterpreter& interpreter, const ContentRun& run, const PDFObj& stream) override;
    void installSoftMask(VecState& state, const PDFObj& softMask, const ContentRun& run) override;
    std::optional<ImportedGradient> shadingPatternGradient(VecState& state, const std::string& name) override;
    std::optional<RGBAColor> tilingPatternColor(VecState& state, const std::string& name, int depth) override;
    bool paintTilingFill(ContentInterpreter& interpreter, const ContentRun& run, const std::string& name,
                         bool evenOdd) override;

private:
    // A form's content, decoded once for the page: a marker drawn ten thousand times is inflated once.
    // Its operators are compiled once too, where they read so, and what its dictionary says is read once.
    struct FormSetup {
        PDFObj::Dict xObjects, extGStates;  // the form's own, when hasX and hasG
        bool hasX = false, hasG = false, group = false;
        PDFAffine matrix;
        std::optional<PDFObj::Dict> colorSpaces, patterns, shadings;  // the form's own, when it names them
    };
    struct DecodedForm {
        PDFObj stream;  // held, so the raw bytes the key points at stay where they are
        std::shared_ptr<const std::vector<uint8_t>> content;  // none: the stream does not decode
        std::shared_ptr<const ContentProgram> program;        // none: run from the content
        std::shared_ptr<const FormSetup> setup;
    };
    FormSetup formSetup(const PDFObj& stream) const;
    // The cached form, or `uncached` filled with it when it is not kept.
    const DecodedForm& formContent(const PDFObj& stream, DecodedForm& uncached);

    static constexpr uint64_t kMaxCachedFormBytes = uint64_t(32) << 20;
    static constexpr uint64_t kDictEntryBytes = 96;  // a map node with its name and value, about
    const PDFDocument2& doc_;
    struct FormKey {
        const void* data;  // the raw bytes and the dictionary, both shared by every copy of the object
        const void* dict;
        bool operator==(const FormKey&) const = default;
    };
    struct FormKeyHash {
        size_t operator()(const FormKey& k) const {
            return std::hash<const void*>()(k.data) * 31 + std::hash<const void*>()(k.dict);
        }
    };
    std::unordered_map<FormKey, DecodedForm, FormKeyHash> forms_;
    uint64_t cachedFormBytes_ = 0;
};

// A soft mask summarised as one opacity or one opacity gradient (at most one of the two).
struct SoftMaskSummary {
    std::optional<double> constant;
    std::optional<ImportedGradient> gradient;
};
inline constexpr int kMaxSoftMaskDepth = 5;
SoftMaskSummary summariseSoftMask(const PDFObj& softMask, const PDFDocument2& doc, int depth, const PDFRect& pageBounds);
double annotArea(const JSONValue& dict);
PDFAffine pdfMatrix(const PDFObj& value, const PDFDocument2& doc);

struct InterpretedPage {
    std::vector<ImportedObject> annots;  // in drawing order
    std::map<std::string, std::vector<uint8_t>> embeddedFonts;  // by content id
    std::map<std::string, double> groupOpacity;                 // by the group id its members carry
};
// The page's fonts loaded, its content run through the importer's painters, within `work` (the
// import's work budget; a page of its own when none is given).
InterpretedPage interpretPageContent(const PDFDocument2& doc, const PDFDocument2::Page& page,
                                     std::shared_ptr<PDFImageBudget> budget = nullptr,
                                     std::shared_ptr<PDFWorkBudget> work = nullptr);

}  // namespace kestrilo
