/*
 * Builds small PPTX packages and PDFs in memory for the tests, and reads back what the importer
 * makes of them. A shape tree passes through slideXml and deckParts into a map from part name to
 * text, which buildPackage turns into ZIP bytes. importPages opens those bytes with the importer,
 * and slideAnnots unpacks the annotations of a single page. The ZIP writer also accepts
 * deliberately inconsistent headers, so that archive reading can be tested. XML fragments are
 * joined as plain text without escaping, so callers must pass well-formed markup.
 */
#include "PptxFixture.h"

#include "foundation/NumberText.h"

#include <zlib.h>

#include <cmath>
#include <stdexcept>

namespace pptx_fixture {

namespace fixture_bytes {
// Writes the low 16 bits, low byte first, as ZIP requires. Higher bits are dropped without notice.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
// The low half goes first, so 0x04034b50 comes out as 50 4B 03 04, the bytes that open a ZIP
// entry.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
}  // namespace fixture_bytes
using namespace fixture_bytes;

std::vector<uint8_t> bytesOf(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> deflateRaw(std::span<const uint8_t> data) {
    z_stream stream{};
    // The negative window size asks zlib for a bare deflate stream. ZIP entries of method 8 have
    // no zlib header or checksum around them.
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
    // deflateBound gives the most the output can take, so one call with Z_FINISH completes the
    // stream and no loop is needed.
    std::vector<uint8_t> out(deflateBound(&stream, data.size()) + 16);
    // Without a special build setting zlib declares its input pointer as non-const, though deflate
    // does not write through it.
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = uInt(data.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The method is just noted here. zipWith compresses when it is 8 and otherwise writes the data as
// it stands.
ZipPart textPart(std::string name, std::string_view text, uint16_t method) {
    ZipPart part;
    part.name = std::move(name);
    part.data = bytesOf(text);
    part.method = method;
    return part;
}

namespace {

void put64(std::vector<uint8_t>& out, uint64_t v) {
    put32(out, uint32_t(v));
    put32(out, uint32_t(v >> 32));
}

// Writes the entries to out while collecting their directory records separately, then appends the
// directory and the end record. A null wide gives a classic archive; otherwise sizes and offsets
// move to ZIP64 fields.
std::vector<uint8_t> zipWith(const std::vector<ZipPart>& parts, std::string_view comment, const Zip64Options* wide) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> directory;
    for (const ZipPart& part : parts) {
        // A raw payload replaces the bytes written, but the checksum and uncompressed size below
        // still come from part.data. A test can thus make an entry whose content does not match
        // its headers.
        std::vector<uint8_t> payload =
            part.rawPayload ? *part.rawPayload : (part.method == 8 ? deflateRaw(part.data) : part.data);
        const uint32_t crc = uint32_t(crc32(0, part.data.data(), uInt(part.data.size())));
        // A recorded size overrides the true one in the headers, without any change to the
        // payload.
        const uint32_t uncomp = part.recordedUncomp.value_or(uint32_t(part.data.size()));
        // Taken before the local header is written, since the directory must point at the header
        // and not at the data.
        const uint32_t offset = uint32_t(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        // Flag 8 tells the reader that the sizes and checksum follow the data, which is why the
        // fields below are zero in that case.
        put16(out, part.flags | (part.zeroLocalSizes ? 8 : 0));
        put16(out, part.method);
        put32(out, 0);
        put32(out, part.zeroLocalSizes ? 0 : crc);
        put32(out, part.zeroLocalSizes ? 0 : uint32_t(payload.size()));
        put32(out, part.zeroLocalSizes ? 0 : uncomp);
        put16(out, uint32_t(part.name.size()));
        put16(out, 0);
        out.insert(out.end(), part.name.begin(), part.name.end());
        out.insert(out.end(), payload.begin(), payload.end());
        // The descriptor gives the values withheld above. The directory record below holds them in
        // either case.
        if (part.zeroLocalSizes) {
            put32(out, 0x08074b50);
            put32(out, crc);
            put32(out, uint32_t(payload.size()));
            put32(out, uncomp);
        }
        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, part.flags | (part.zeroLocalSizes ? 8 : 0));
        put16(directory, part.method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, uint32_t(payload.size()));
        put32(directory, uncomp);
        put16(directory, uint32_t(part.name.size()));
        // The ZIP64 extra field takes 28 bytes: a 2-byte id, a 2-byte length and three 8-byte
        // numbers.
        put16(directory, wide ? 28 : 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, wide ? 0xFFFFFFFFu : offset);
        directory.insert(directory.end(), part.name.begin(), part.name.end());
        // The two size fields are bytes 20 to 27 of the 46-byte record and are found by counting
        // back from its end. This must therefore run after the name is added and before the extra
        // field is.
        if (wide) {
            // Every size and the offset in the ZIP64 extra field; the 32-bit fields marked.
            for (size_t k = directory.size() - part.name.size() - 26; k < directory.size() - part.name.size() - 18; ++k)
                directory[k] = 0xFF;
            put16(directory, 1);
            put16(directory, 24);
            // The uncompressed size comes first here, the reverse of the order in the 32-bit
            // fields.
            put64(directory, uncomp);
            put64(directory, payload.size());
            put64(directory, offset);
        }
    }
    // The directory goes right behind the last entry, so the present length is its offset.
    const uint32_t directoryOffset = uint32_t(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    if (wide) {
        const uint64_t recordAt = out.size();
        put32(out, 0x06064b50);
        // The record's length leaves out its signature and this field: 2 + 2 + 4 + 4 + 4 · 8 = 44.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, parts.size());
        put64(out, parts.size());
        put64(out, directory.size());
        put64(out, directoryOffset);
        put32(out, 0x07064b50);
        put32(out, 0);
        // The locator leads a reader back from the end of the archive to the ZIP64 record, so the
        // position had to be noted before that record was written.
        put64(out, recordAt);
        put32(out, 1);
    }
    // A wide archive can carry any count in its classic end record, while the ZIP64 record above
    // holds the true one.
    const uint32_t classicCount = wide ? wide->classicCount : uint32_t(parts.size());
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, classicCount);
    put16(out, classicCount);
    put32(out, uint32_t(directory.size()));
    // The marker sends the reader to the ZIP64 record for the offset. The directory size before it
    // stays real.
    put32(out, wide ? 0xFFFFFFFFu : directoryOffset);
    put16(out, uint32_t(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
}

}  // namespace

std::vector<uint8_t> buildZip(const std::vector<ZipPart>& parts, std::string_view comment) {
    return zipWith(parts, comment, nullptr);
}

std::vector<uint8_t> buildZip64(const std::vector<ZipPart>& parts, Zip64Options options) {
    return zipWith(parts, {}, &options);
}

// The background is placed before the shape tree, the order the slide format requires. An empty
// one adds nothing.
std::string slideXml(std::string_view spTree, std::string_view background) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><p:sld " + std::string(kNs) +
           "><p:cSld>" + std::string(background) + "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
           "<p:grpSpPr/>" +
           std::string(spTree) + "</p:spTree></p:cSld></p:sld>";
}

std::string relsXml(const std::vector<std::pair<std::string, std::string>>& idTargetType) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& [id, target] : idTargetType) {
        // "target|type" packs the type after a bar; the type defaults to a slide.
        const size_t bar = target.find('|');
        // Without a bar, find returns npos and substr keeps the whole target.
        // "../media/a.png|image" splits into the path and the type "image".
        const std::string path = target.substr(0, bar);
        const std::string type = bar == std::string::npos ? "slide" : target.substr(bar + 1);
        out += "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
               type + "\" Target=\"" + path + "\"/>";
    }
    return out + "</Relationships>";
}

std::string themeXml(std::string_view colors, std::string_view extra) {
    return "<a:theme " + std::string(kNs) + " name=\"T\"><a:themeElements><a:clrScheme name=\"c\">" + std::string(colors) +
           "</a:clrScheme>" + std::string(extra) + "</a:themeElements></a:theme>";
}

// Starts from the caller's extra parts. Slides, the presentation and its relationships are written
// over them, while the layout, master, theme and remaining relationships just fill gaps.
std::map<std::string, std::string> deckParts(const std::vector<std::string>& spTrees, const DeckOptions& options) {
    std::map<std::string, std::string> parts = options.extraParts;
    std::string list;
    std::vector<std::pair<std::string, std::string>> presentationRels;
    for (size_t i = 0; i < spTrees.size(); ++i) {
        const std::string n = kestrilo::NumberText::integer(i + 1);
        parts["ppt/slides/slide" + n + ".xml"] = slideXml(spTrees[i], options.slideBackground);
        if (!parts.count("ppt/slides/_rels/slide" + n + ".xml.rels"))
            parts["ppt/slides/_rels/slide" + n + ".xml.rels"] =
                relsXml({{"rId1", "../slideLayouts/slideLayout1.xml|slideLayout"}});
        // Slide ids start at 256, the lowest the format allows. The rIdS name must match the
        // relationship added on the next line.
        list += "<p:sldId id=\"" + kestrilo::NumberText::integer(256 + i) + "\" r:id=\"rIdS" + n + "\"/>";
        presentationRels.push_back({"rIdS" + n, "slides/slide" + n + ".xml"});
    }
    // A presentation given by the caller replaces the generated slide list. The relationships are
    // still written, so it can refer to the slides as rIdS1, rIdS2 and so on.
    parts["ppt/presentation.xml"] = options.presentation.value_or(
        "<p:presentation " + std::string(kNs) + "><p:sldIdLst>" + list +
        "</p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"6858000\"/></p:presentation>");
    parts["ppt/_rels/presentation.xml.rels"] = relsXml(presentationRels);
    if (!parts.count("ppt/slideLayouts/slideLayout1.xml"))
        parts["ppt/slideLayouts/slideLayout1.xml"] =
            "<p:sldLayout " + std::string(kNs) + "><p:cSld><p:spTree/></p:cSld></p:sldLayout>";
    if (!parts.count("ppt/slideLayouts/_rels/slideLayout1.xml.rels"))
        parts["ppt/slideLayouts/_rels/slideLayout1.xml.rels"] =
            relsXml({{"rId1", "../slideMasters/slideMaster1.xml|slideMaster"}});
    if (!parts.count("ppt/slideMasters/slideMaster1.xml"))
        parts["ppt/slideMasters/slideMaster1.xml"] =
            "<p:sldMaster " + std::string(kNs) + "><p:cSld><p:spTree/></p:cSld></p:sldMaster>";
    if (!parts.count("ppt/slideMasters/_rels/slideMaster1.xml.rels"))
        parts["ppt/slideMasters/_rels/slideMaster1.xml.rels"] = relsXml({{"rId1", "../theme/theme1.xml|theme"}});
    // The master's default relationship names the theme even when this part is left out, so a deck
    // without a theme has a link to nothing.
    if (options.withTheme && !parts.count("ppt/theme/theme1.xml"))
        parts["ppt/theme/theme1.xml"] = themeXml(options.themeColors);
    return parts;
}

std::vector<uint8_t> buildPackage(const std::map<std::string, std::string>& parts) {
    std::vector<ZipPart> zipParts;
    // The map is sorted, so the entries come in order of name and the same parts give the same
    // archive.
    for (const auto& [name, text] : parts) zipParts.push_back(textPart(name, text));
    return buildZip(zipParts);
}

std::vector<uint8_t> buildDeck(const std::vector<std::string>& spTrees, const DeckOptions& options) {
    return buildPackage(deckParts(spTrees, options));
}

}  // namespace pptx_fixture

namespace pptx_fixture {

Snippet snippet(std::string_view xml) {
    // The wrapper declares the namespaces, so a fragment can use their prefixes without declaring
    // them itself.
    const std::string wrapped = "<w " + std::string(kNs) + ">" + std::string(xml) + "</w>";
    auto doc = kestrilo::XmlDocument::parse(kestrilo::ByteView::of(wrapped), {.preserveWhitespaceText = true});
    if (!doc) throw std::runtime_error("snippet does not parse");
    kestrilo::XmlElement root = doc->root();
    const auto children = root.children();
    // An empty fragment yields a default element instead of reading past the end of the list.
    kestrilo::XmlElement first = children.empty() ? kestrilo::XmlElement() : children.front();
    // The element is taken before the document is moved, and both are returned together so that
    // the document lives as long as the snippet.
    return Snippet{std::move(*doc), first};
}

// Constructs the importer over zero bytes instead of going through create, for calls that need an
// object but no deck.
std::unique_ptr<kestrilo::SorPPTXImport> bareImporter() {
    return std::make_unique<kestrilo::SorPPTXImport>(
        kestrilo::PPTXMiniZip(std::make_shared<const std::vector<uint8_t>>()));
}

std::vector<kestrilo::JSONValue::Object> importPages(const std::vector<std::string>& spTrees,
                                                     const DeckOptions& options,
                                                     kestrilo::SorPPTXImport::ImageDecode decode) {
    auto importer = kestrilo::SorPPTXImport::create(buildDeck(spTrees, options), std::move(decode));
    // A deck that does not open throws, so a broken fixture cannot pass for an import without
    // results.
    if (!importer) throw std::runtime_error("deck does not open");
    return importer->extractPages(0, 0, false);
}

std::vector<kestrilo::JSONValue::Object> slideAnnots(const std::string& spTree, const DeckOptions& options,
                                                     kestrilo::SorPPTXImport::ImageDecode decode) {
    const auto pages = importPages({spTree}, options, std::move(decode));
    if (pages.size() != 1) throw std::runtime_error("expected one page");
    std::vector<kestrilo::JSONValue::Object> out;
    // Copies the objects out, because pages is destroyed on return.
    for (const auto& value : *pages[0].at("annots").asArray()) out.push_back(*value.asObject());
    return out;
}

double num(const kestrilo::JSONValue::Object& dict, const std::string& key) {
    const auto found = dict.find(key);
    // A missing or non-numeric value gives NaN, which equals nothing. A comparison with 0 then
    // fails instead of passing by accident.
    if (found == dict.end() || found->second.kind() != kestrilo::JSONValue::Kind::Number) return std::nan("");
    return *found->second.asDouble();
}

// Missing keys, values of another kind and empty strings all give an empty result, so a test for
// presence needs has.
std::string str(const kestrilo::JSONValue::Object& dict, const std::string& key) {
    const auto found = dict.find(key);
    return found != dict.end() && found->second.asString() ? *found->second.asString() : std::string();
}

bool has(const kestrilo::JSONValue::Object& dict, const std::string& key) { return dict.count(key) > 0; }

std::string shapeXml(double x, double y, double w, double h, std::string_view spPrInner, std::string_view after,
                     std::string_view xfrmAttributes) {
    // Converts points to EMU and rounds to the nearest integer: 10 becomes 127000, and 0.5 becomes
    // 6350.
    auto emu = [](double points) { return kestrilo::NumberText::integer(int64_t(std::llround(points * 12700))); };
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"s\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm " +
           std::string(xfrmAttributes) + "><a:off x=\"" + emu(x) + "\" y=\"" + emu(y) + "\"/><a:ext cx=\"" + emu(w) +
           "\" cy=\"" + emu(h) + "\"/></a:xfrm>" + std::string(spPrInner) + "</p:spPr>" + std::string(after) + "</p:sp>";
}

}  // namespace pptx_fixture

namespace pptx_fixture {

std::string tinyPdf(double width, double height, std::string_view content) {
    using kestrilo::NumberText::integer;
    using kestrilo::NumberText::shortest;
    // The position in this list decides the object number, starting at 1. The references in the
    // text, such as 4 0 R for the content, depend on this order.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + shortest(width) + " " + shortest(height) +
            "] /Contents 4 0 R /Resources << >> >>",
        "<< /Length " + integer(content.size()) + " >>\nstream\n" + std::string(content) + "\nendstream",
    };
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Noted before the object is written, as the table needs the position of its first byte.
        // The header line is 9 bytes long, so the first offset is 9.
        offsets.push_back(out.size());
        out += integer(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    // The table has one entry more than there are objects: entry 0 is the head of the free list.
    out += "xref\n0 " + integer(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        std::string digits = integer(offset);
        // An entry must be exactly 20 bytes, so the offset is padded to ten digits and the line
        // ends in a space and a newline. Offset 9 becomes 0000000009.
        out += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + integer(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + integer(xref) + "\n%%EOF\n";
    return out;
}

std::shared_ptr<kestrilo::SorPPTXImport> importerWithParts(const std::map<std::string, std::string>& parts,
                                                           kestrilo::SorPPTXImport::ImageDecode decode) {
    std::map<std::string, std::string> all = parts;
    // Keeps the archive from being empty even when no parts are passed. emplace leaves a part of
    // this name alone if the caller gave one.
    all.emplace("docProps/app.xml", "<a/>");
    // A failure to open is handed back to the caller as create reports it, without the exception
    // importPages would throw.
    return kestrilo::SorPPTXImport::create(buildPackage(all), std::move(decode));
}

}  // namespace pptx_fixture
