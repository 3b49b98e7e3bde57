/*
 * Assembles a complete presentation archive in memory from finished slide builders and named media
 * bytes. build picks one slide size for the whole deck, declares the content types, then adds the
 * property, theme, master and layout parts, followed by the slides and the media. The helpers
 * before it only produce XML text. Parts are tied together by relationship ids, which have to
 * match between a part and its .rels file, and the outcome is known only once the archive is
 * finalized.
 */
#include "pptx_svg/PptxPackage.h"

#include "foundation/NumberText.h"
#include "pptx_svg/PptxSlideBuilder.h"

#include <cmath>
#include <array>
#include <set>

namespace kestrilo::PptxPackage {
namespace {

using namespace std::string_literals;
using PptxXml::declaration;

const std::string kOfficeNs = "http://schemas.openxmlformats.org/";
const std::string kRelType = std::string(PptxXml::relType);

// An XML declaration may only stand at the very start of a part, so this begins the text and is
// never appended to it.
std::string decl() { return std::string(declaration); }
std::string num(int64_t v) { return NumberText::integer(v); }

// Each row is id, type, target. Values go into the attributes as they are, so a caller must pass
// text that needs no XML escaping. Targets are resolved against the folder of the part that owns
// the .rels file, which is why the master reaches its layout through "../slideLayouts".
std::string relationships(const std::vector<std::array<std::string, 3>>& rels) {
    std::string out = decl() + "<Relationships xmlns=\"" + std::string(PptxXml::nsRels) + "\">";
    for (const auto& [id, type, target] : rels)
        out += "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
    return out + "</Relationships>";
}

// Takes what follows the last dot, so "a.b.PNG" gives "png"; a name with no dot gives an empty
// string, which matches none of the content types tested in build.
std::string lowerExtension(const std::string& name) {
    auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

// Built on the first call and shared by reference afterwards; a function-local static is
// initialised once even when first calls are concurrent.
const std::string& themeXml() {
    static const std::string text = [] {
        // phClr stands for the colour given by whatever refers to the style, so one fill text
        // serves the fill, line and background lists.
        const std::string fill = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
        const std::string font = "<a:latin typeface=\"Arial\"/><a:ea typeface=\"" + std::string(PptxUnits::eaTypeface) +
                                 "\"/><a:cs typeface=\"\"/>";
        std::string t = decl() + "<a:theme xmlns:a=\"" + std::string(PptxXml::nsA) +
                        "\" name=\"Sorvane Theme\"><a:themeElements><a:clrScheme name=\"Sorvane\">"
                        "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
                        "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>";
        // With dk1 and lt1 above, these ten complete the twelve slots the schema demands, in the
        // order it demands them.
        const std::pair<const char*, const char*> colors[] = {
            {"dk2", "1F497D"},     {"lt2", "EEECE1"},     {"accent1", "2F6FED"}, {"accent2", "E8453C"},
            {"accent3", "1AA06D"}, {"accent4", "F0A000"}, {"accent5", "9B59B6"}, {"accent6", "16A2B8"},
            {"hlink", "0563C1"},   {"folHlink", "954F72"}};
        for (auto [name, value] : colors)
            t += "<a:"s + name + "><a:srgbClr val=\"" + value + "\"/></a:" + name + ">";
        // The format scheme needs at least three entries in each of its four lists, so the same
        // plain fill is repeated.
        t += "</a:clrScheme><a:fontScheme name=\"Sorvane\"><a:majorFont>" + font + "</a:majorFont><a:minorFont>" +
             font + "</a:minorFont></a:fontScheme><a:fmtScheme name=\"Sorvane\"><a:fillStyleLst>" + fill + fill +
             fill + "</a:fillStyleLst><a:lnStyleLst>";
        // Widths are in EMU, 12700 to a point: 0.5, 1 and 1.5 pt.
        for (const char* w : {"6350", "12700", "19050"}) t += "<a:ln w=\""s + w + "\">" + fill + "</a:ln>";
        t += "</a:lnStyleLst><a:effectStyleLst>";
        for (int i = 0; i < 3; ++i) t += "<a:effectStyle><a:effectLst/></a:effectStyle>";
        t += "</a:effectStyleLst><a:bgFillStyleLst>" + fill + fill + fill +
             "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";
        return t;
    }();
    return text;
}

// Background reference 1001 picks the first entry of the theme's background fill list and colours
// it with bg1, which the colour map turns into lt1. The layout id must differ from the master id
// 2147483648 in the presentation part, as both kinds share one number range starting there.
const std::string& masterXml() {
    static const std::string text =
        decl() + "<p:sldMaster" + PptxXml::threeNamespaces() +
        "><p:cSld><p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"bg1\"/></p:bgRef></p:bg><p:spTree>" +
        std::string(PptxXml::emptyGroupHeader) +
        "</p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
        "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" "
        "hlink=\"hlink\" folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"
        "</p:sldLayoutIdLst></p:sldMaster>";
    return text;
}

// masterClrMapping passes the master's colour map through, so scheme colours resolve here as they
// do on the master.
const std::string& layoutXml() {
    static const std::string text = decl() + "<p:sldLayout" + PptxXml::threeNamespaces() +
                                    " type=\"blank\" preserve=\"1\"><p:cSld name=\"Blank\"><p:spTree>" +
                                    std::string(PptxXml::emptyGroupHeader) +
                                    "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>"
                                    "</p:sldLayout>";
    return text;
}

}  // namespace

// Pointers in slides are dereferenced without a test, so none may be null. An empty list still
// gives a package, with no slides and the default size.
std::optional<std::vector<uint8_t>> build(const std::vector<const PptxSlideBuilder*>& slides, const Media& images,
                                          ZipWriter::Failure* failure) {
    // The default is 10 by 5.625 inches at 914400 EMU to the inch, a 16:9 slide. The format has a
    // single size for all slides, so the first builder decides it.
    int64_t cx = 9144000, cy = 5143500;
    if (!slides.empty()) {
        const PptxSlideBuilder& first = *slides.front();
        auto w = PptxUnits::emu(first.widthPx * first.pxScale);
        auto h = PptxUnits::emu(first.pxScale * first.heightPx);
        // A page size PowerPoint cannot hold keeps the default slide; the shapes stay as they are.
        if (w && h && *w > 0 && *h > 0 && *w <= INT32_MAX && *h <= INT32_MAX) {
            // Both sides are replaced together or not at all, so one bad side never leaves a real
            // width beside the default height.
            cx = *w;
            cy = *h;
        }
    }
    // A set, since several images may share an extension and a content type default may appear
    // only once for each.
    std::set<std::string> extensions;
    for (const auto& [name, bytes] : images) extensions.insert(lowerExtension(name));

    ZipWriter zip;
    // Default goes by file extension, Override by part name. The override wins, which is how the
    // .xml parts below get their specific types in place of plain application/xml.
    std::string types = decl() + "<Types xmlns=\"" + kOfficeNs +
                        "package/2006/content-types\"><Default Extension=\"rels\" "
                        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    if (extensions.contains("png")) types += "<Default Extension=\"png\" ContentType=\"image/png\"/>";
    if (extensions.contains("jpg") || extensions.contains("jpeg"))
        types += "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>";
    // "jpg" media need a default of their own: a part whose extension has no content type is invalid.
    if (extensions.contains("jpg")) types += "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>";
    if (extensions.contains("gif")) types += "<Default Extension=\"gif\" ContentType=\"image/gif\"/>";
    if (extensions.contains("svg")) types += "<Default Extension=\"svg\" ContentType=\"image/svg+xml\"/>";
    const std::string vnd = "application/vnd.openxmlformats-officedocument.";
    auto override = [&](const std::string& part, const std::string& type) {
        types += "<Override PartName=\"" + part + "\" ContentType=\"" + type + "\"/>";
    };
    override("/ppt/presentation.xml", vnd + "presentationml.presentation.main+xml");
    override("/ppt/slideMasters/slideMaster1.xml", vnd + "presentationml.slideMaster+xml");
    override("/ppt/slideLayouts/slideLayout1.xml", vnd + "presentationml.slideLayout+xml");
    override("/ppt/theme/theme1.xml", vnd + "theme+xml");
    override("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
    override("/docProps/app.xml", vnd + "extended-properties+xml");
    for (size_t i = 1; i <= slides.size(); ++i)
        override("/ppt/slides/slide" + num(int64_t(i)) + ".xml", vnd + "presentationml.slide+xml");
    types += "</Types>";
    zip.add("[Content_Types].xml", types);

    zip.add("_rels/.rels",
            relationships({{"rId1", kRelType + "officeDocument", "ppt/presentation.xml"},
                           {"rId2", kOfficeNs + "package/2006/relationships/metadata/core-properties",
                            "docProps/core.xml"},
                           {"rId3", kRelType + "extended-properties", "docProps/app.xml"}}));
    // No created or modified date is written, so this text is the same in every export.
    zip.add("docProps/core.xml",
            decl() + "<cp:coreProperties xmlns:cp=\"" + kOfficeNs +
                "package/2006/metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                "xmlns:dcterms=\"http://purl.org/dc/terms/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                "<dc:title>Sorvane Layout</dc:title><dc:creator>Sorvane</dc:creator>"
                "<cp:lastModifiedBy>Sorvane</cp:lastModifiedBy></cp:coreProperties>");
    zip.add("docProps/app.xml", decl() + "<Properties xmlns=\"" + kOfficeNs +
                                    "officeDocument/2006/extended-properties\" xmlns:vt=\"" + kOfficeNs +
                                    "officeDocument/2006/docPropsVTypes\"><Slides>" + num(int64_t(slides.size())) +
                                    "</Slides><Application>Sorvane</Application></Properties>");

    std::string presentation = decl() + "<p:presentation" + PptxXml::threeNamespaces() +
                               "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/>"
                               "</p:sldMasterIdLst><p:sldIdLst>";
    // rId1 belongs to the master, so slide i gets rId(i+1) both here and in the presentation's
    // slide list.
    std::vector<std::array<std::string, 3>> presentationRels{
        {"rId1", kRelType + "slideMaster", "slideMasters/slideMaster1.xml"}};
    for (size_t i = 1; i <= slides.size(); ++i) {
        const std::string n = num(int64_t(i));
        // Slide ids must be at least 256, hence 255 + i: the second slide gets id 257, rId3 and
        // the target slides/slide2.xml.
        presentation += "<p:sldId id=\"" + num(int64_t(255 + i)) + "\" r:id=\"rId" + num(int64_t(i + 1)) + "\"/>";
        presentationRels.push_back({"rId" + num(int64_t(i + 1)), kRelType + "slide", "slides/slide" + n + ".xml"});
    }
    presentation += "</p:sldIdLst><p:sldSz cx=\"" + num(cx) + "\" cy=\"" + num(cy) +
                    "\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>";
    zip.add("ppt/presentation.xml", presentation);
    zip.add("ppt/_rels/presentation.xml.rels", relationships(presentationRels));
    zip.add("ppt/theme/theme1.xml", themeXml());
    zip.add("ppt/slideMasters/slideMaster1.xml", masterXml());
    // rId1 has to be the layout, because the master's layout list names it; the theme is found by
    // its relationship type.
    zip.add("ppt/slideMasters/_rels/slideMaster1.xml.rels",
            relationships({{"rId1", kRelType + "slideLayout", "../slideLayouts/slideLayout1.xml"},
                           {"rId2", kRelType + "theme", "../theme/theme1.xml"}}));
    zip.add("ppt/slideLayouts/slideLayout1.xml", layoutXml());
    zip.add("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
            relationships({{"rId1", kRelType + "slideMaster", "../slideMasters/slideMaster1.xml"}}));
    // Part names must match the overrides and relationship targets written earlier, or the slide
    // cannot be found in the package.
    for (size_t i = 1; i <= slides.size(); ++i) {
        const std::string n = num(int64_t(i));
        zip.add("ppt/slides/slide" + n + ".xml", slides[i - 1]->slideXml());
        zip.add("ppt/slides/_rels/slide" + n + ".xml.rels", slides[i - 1]->slideRelsXml());
    }
    for (const auto& [name, bytes] : images) zip.add("ppt/media/" + name, bytes);
    auto archive = zip.finalize();
    // Written on success too, so it is a reason only when no archive came back.
    if (failure) *failure = zip.failure();
    return archive;
}

}  // namespace kestrilo::PptxPackage
