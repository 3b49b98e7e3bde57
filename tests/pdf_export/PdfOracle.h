#pragma once
// The outside readers our written PDFs are held against: qpdf's structure check, poppler's raster
// and text, and the content grammar over every content stream of the file.
#include "ContentGrammar.h"
#include "PpmImage.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace kestrilo::testing {

inline bool havePdfOracles() {
    return std::system("command -v qpdf >/dev/null 2>&1 && command -v pdftoppm >/dev/null 2>&1 && "
                       "command -v pdftotext >/dev/null 2>&1") == 0;
}

// Unfiltered streams that are neither images nor font programs: page contents and form XObjects.
inline std::vector<std::string> contentStreams(const std::vector<uint8_t>& pdf) {
    const std::string text(pdf.begin(), pdf.end());
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = text.find("stream\n", at)) != std::string::npos) {
        if (at >= 3 && text.compare(at - 3, 3, "end") == 0) { at += 7; continue; }
        const size_t dictStart = text.rfind("<<", at);
        const std::string dict = text.substr(dictStart, at - dictStart);
        const size_t end = text.find("\nendstream", at + 7);
        if (end == std::string::npos) break;
        std::string body = text.substr(at + 7, end - at - 7);
        // A font's ToUnicode map (PostScript) and a compact font program are not content either.
        const bool cmap = body.starts_with("/CIDInit");
        const bool fontProgram = dict.find("/Subtype") != std::string::npos && dict.find("/Form") == std::string::npos;
        if (dict.find("/Filter") == std::string::npos && dict.find("/Image") == std::string::npos &&
            dict.find("/Length1") == std::string::npos && dict.find("/FontFile") == std::string::npos && !cmap &&
            !fontProgram)
            out.push_back(std::move(body));
        at = end;
    }
    return out;
}

inline std::optional<std::string> grammarViolationInFile(const std::vector<uint8_t>& pdf) {
    for (const std::string& content : contentStreams(pdf))
        if (auto violation = contentGrammarViolation(content)) return violation;
    return std::nullopt;
}

class PdfScratch {
public:
    explicit PdfScratch(const std::string& tag)
        : dir_(std::filesystem::temp_directory_path() / (tag + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir_);
    }
    ~PdfScratch() { std::filesystem::remove_all(dir_); }
    const std::filesystem::path& dir() const { return dir_; }

    std::string write(const std::vector<uint8_t>& bytes, const std::string& name = "out.pdf") const {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    static bool qpdfClean(const std::string& pdf) {
        return std::system(("qpdf --check '" + pdf + "' >/dev/null 2>&1").c_str()) == 0;
    }
    // Page n (from 1) at 96 dpi, so one raster pixel is one layout pixel at print scale 100.
    PpmImage render(const std::string& pdf, int page) const {
        const std::string prefix = (dir_ / ("page" + std::to_string(page))).string();
        const std::string cmd = "pdftoppm -r 96 -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                " -singlefile '" + pdf + "' '" + prefix + "'";
        if (std::system(cmd.c_str()) != 0) return {};
        return readPpm(prefix + ".ppm");
    }
    std::string text(const std::string& pdf) const {
        const std::string out = (dir_ / "text.txt").string();
        if (std::system(("pdftotext '" + pdf + "' '" + out + "'").c_str()) != 0) return {};
        std::ifstream in(out);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path dir_;
};

}  // namespace kestrilo::testing
