// The session's pages on the full editing model: plots placed, undone, saved and loaded again, and
// a FlowJo workspace's pages converted, loaded, saved and reloaded unchanged.
#include "LayoutDocFixtures.h"

#include "flowjo_import/WorkspaceDecode.h"
#include "session/SorvaneApp.h"
#include "foundation/RepairLog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestrilo;
using namespace kestrilo::layout_test;

namespace {

// Installs the document for the sessions of one test, and puts the previous factory back.
struct WithLayoutDoc {
    // The initializer runs before the constructor body, so this holds the factory that was in
    // place before the install.
    SessionLayoutDocFactory saved = SorvaneApp::layoutDocFactory();
    WithLayoutDoc() { LayoutDoc::installAsSessionDocument(); }
    // The factory accessor returns a reference, so this assignment replaces the shared setting.
    // Being in a destructor, it also runs when a failed ASSERT leaves the test early.
    ~WithLayoutDoc() { SorvaneApp::layoutDocFactory() = saved; }
};

// The cast throws std::bad_cast when the session holds another kind of document, so WithLayoutDoc
// must be constructed before the app is created.
LayoutDoc& docOf(SorvaneApp& app) { return dynamic_cast<LayoutDoc&>(app.layoutDoc()); }

// Copies each page out of its reference, so tests can compare whole pages by value across
// different sessions.
std::vector<Layout> pagesOf(const SessionLayoutDoc& doc) {
    std::vector<Layout> pages;
    for (const LayoutRef& page : doc.layouts()) pages.push_back(*page);
    return pages;
}

}  // namespace

// Follows one page through two sessions after the first. Each added plot is its own undo step, so
// a single undo removes the second plot and leaves the one whose id is in first.
TEST(SessionOnLayoutDoc, PlotsUndoSaveAndLoad) {
    WithLayoutDoc installed;
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    LayoutDoc& doc = docOf(*app);
    const std::string first = app->addPlotToLayout("f1", 0, 1, std::nullopt, 10, 20, 100, 100, "dot", 96);
    EXPECT_TRUE(app->wsDirty());
    // Kept to compare with the page after the next edit: an edit puts a new page in the list, so
    // unequal references mean a change and equal ones mean none.
    const LayoutRef before = doc.layouts()[0];
    app->addPlotToLayout("f1", 0, 1, std::nullopt, 30, 20, 100, 100, "dot", 96);
    EXPECT_NE(doc.layouts()[0], before) << "a changed page is a new pointer";
    ASSERT_EQ(doc.layouts()[0]->itemsv().size(), 2u);
    EXPECT_TRUE(doc.undo());
    ASSERT_EQ(doc.layouts()[0]->itemsv().size(), 1u);
    EXPECT_EQ(doc.layouts()[0]->itemsv()[0].id, first);
    const LayoutRef unchanged = doc.layouts()[0];
    EXPECT_EQ(doc.layouts()[0], unchanged) << "reading again gives the same page";

    // A rectangle fixture turned into a text note. The whole annotation is compared after loading,
    // so every field that takes part in its equality has to survive the save.
    Annotation note = rect("a1", 5, 5);
    note.type = "text";
    note.text = "note";
    doc.addAnnot(note, true);
    // A plot of a sample not loaded is written under its file name; what a load reads it writes again.
    const std::vector<uint8_t> saved = app->encodeWorkspace();
    std::shared_ptr<SorvaneApp> again = SorvaneApp::create();
    ASSERT_TRUE(again->loadWorkspaceData(ByteView(saved), std::nullopt));
    EXPECT_FALSE(again->wsDirty());
    const std::vector<Layout> loaded = pagesOf(again->layoutDoc());
    ASSERT_EQ(loaded.size(), 1u);
    ASSERT_EQ(loaded[0].items.size(), 1u);
    EXPECT_EQ(loaded[0].items[0].id, first);
    EXPECT_EQ(loaded[0].items[0].x, 10);
    EXPECT_EQ(loaded[0].annots, doc.activeRef().annots);
    EXPECT_FALSE(docOf(*again).canUndo()) << "loading empties the history";
    // The byte comparison starts from this second save, not the first, since the first was written
    // by a session that had not loaded its plots from a file. From here on, loading and saving
    // must reproduce the same bytes.
    const std::vector<uint8_t> resaved = again->encodeWorkspace();
    std::shared_ptr<SorvaneApp> third = SorvaneApp::create();
    ASSERT_TRUE(third->loadWorkspaceData(ByteView(resaved), std::nullopt));
    EXPECT_EQ(pagesOf(third->layoutDoc())[0].items, loaded[0].items);
    EXPECT_EQ(third->encodeWorkspace(), resaved) << "saved again byte for byte";
}

// The shared workspaces' own pages are empty (FlowJo writes a blank page), so one of them is also
// given a figure of its real sample's gate and a note, as a user would have drawn it in FlowJo.
TEST(SessionOnLayoutDoc, FlowJoPagesReloadUnchanged) {
    const std::optional<std::filesystem::path> folder = kestrilo::testing::sharedDataDir("flowjo");
    if (!folder) GTEST_SKIP() << "the shared FlowJo workspaces are not on this machine";
    WithLayoutDoc installed;
    // Pairs of a display name and the workspace XML. The name labels failures and later picks out
    // the variant with the added figure.
    std::vector<std::pair<std::string, std::string>> workspaces;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(*folder)) {
        if (entry.path().extension() != ".wsp") continue;
        const std::vector<uint8_t> bytes = kestrilo::testing::readFileBytes(entry.path());
        std::string xml(bytes.begin(), bytes.end());
        // The XML is copied here, so the insertion below changes only the second variant and the
        // plain workspace is tested as well.
        workspaces.emplace_back(entry.path().filename().string(), xml);
        if (entry.path().filename() != "simple_poly_and_rect.wsp") continue;
        // The figure goes in just before the first closing Layout tag, which makes it part of the
        // first page; the checks below therefore look at pages[0].
        const size_t end = xml.find("</Layout>");
        ASSERT_NE(end, std::string::npos);
        xml.insert(end,
                   "<FigList x=\"72\" y=\"36\"><ChartData x=\"0\" y=\"0\"><DataLayer sampleID=\"1\" path=\"poly1\"/>"
                   "<Graph type=\"Dot Plot\"><Axis dimension=\"x\" name=\"channel_A\"/>"
                   "<Axis dimension=\"y\" name=\"channel_B\"/></Graph></ChartData></FigList>"
                   "<StyledText x=\"10\" y=\"300\" width=\"100\"><Content>&lt;p&gt;&lt;i&gt;Note&lt;/i&gt;&lt;/p&gt;"
                   "</Content></StyledText>");
        workspaces.emplace_back("simple_poly_and_rect.wsp with a figure", std::move(xml));
    }
    size_t withPages = 0;
    for (const auto& [name, xml] : workspaces) {
        SCOPED_TRACE(name);
        const std::string json = decodeWorkspaceToVlox(ByteView(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
        std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
        // Answers the request for missing FCS files with an empty map, meaning none was located,
        // so loading goes on without sample data. It has to be set before the load, and the later
        // sessions reuse it.
        app->resolveMissingFCS = [](const std::vector<std::filesystem::path>&, const std::vector<std::string>&) {
            return std::optional(std::unordered_map<std::string, std::filesystem::path>{});
        };
        ASSERT_TRUE(app->loadWorkspaceData(ByteView(reinterpret_cast<const uint8_t*>(json.data()), json.size()),
                                           std::nullopt));
        const std::vector<Layout> pages = pagesOf(app->layoutDoc());
        const bool hasContent =
            std::any_of(pages.begin(), pages.end(), [](const Layout& p) { return !p.items.empty() || !p.annots.empty(); });
        if (name.ends_with("with a figure")) {
            ASSERT_TRUE(hasContent) << "the figure converts to a page";
            ASSERT_EQ(pages[0].itemsv().size(), 1u);
            // FlowJo's 72 points are one inch, which is 96 units on the page: 72 * 96 / 72 = 96.
            EXPECT_EQ(pages[0].itemsv()[0].x, 96) << "72 pt from the left";
            ASSERT_EQ(pages[0].annotsv().size(), 1u);
            // The content is escaped markup, a paragraph around italic text; only the plain words
            // end up in the note.
            EXPECT_EQ(pages[0].annotsv()[0].text, "Note");
        }
        withPages += hasContent;
        const std::vector<uint8_t> saved = app->encodeWorkspace();
        std::shared_ptr<SorvaneApp> again = SorvaneApp::create();
        again->resolveMissingFCS = app->resolveMissingFCS;
        ASSERT_TRUE(again->loadWorkspaceData(ByteView(saved), std::nullopt));
        const std::vector<Layout> reloaded = pagesOf(again->layoutDoc());
        // ASSERT and not EXPECT, because the loop indexes both lists by the same i; the item count
        // is asserted per page for the same reason.
        ASSERT_EQ(reloaded.size(), pages.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(reloaded[i].name, pages[i].name) << "page " << i;
            EXPECT_EQ(reloaded[i].paper, pages[i].paper) << "page " << i;
            ASSERT_EQ(reloaded[i].items.size(), pages[i].items.size()) << "page " << i;
            for (size_t k = 0; k < pages[i].items.size(); ++k) {
                EXPECT_EQ(reloaded[i].items[k].id, pages[i].items[k].id);
                EXPECT_EQ(reloaded[i].items[k].x, pages[i].items[k].x);
                EXPECT_EQ(reloaded[i].items[k].w, pages[i].items[k].w);
                EXPECT_EQ(reloaded[i].items[k].popId, pages[i].items[k].popId);
            }
            EXPECT_EQ(reloaded[i].annots, pages[i].annots) << "page " << i;
        }
        // The converted pages are compared field by field after one round trip; this second round
        // trip then checks that the saved bytes no longer change.
        const std::vector<uint8_t> resaved = again->encodeWorkspace();
        std::shared_ptr<SorvaneApp> third = SorvaneApp::create();
        third->resolveMissingFCS = app->resolveMissingFCS;
        ASSERT_TRUE(third->loadWorkspaceData(ByteView(resaved), std::nullopt));
        EXPECT_EQ(third->encodeWorkspace(), resaved);
    }
    // Keeps the test from passing on nothing: had no workspace yielded a page with content, the
    // comparisons above would have matched only empty pages.
    EXPECT_GE(withPages, 1u);
}

// A plot item saved without a size is given the exporters' 220 × 230 when it loads, with one
// repair line, so the page, its hit boxes and its exports agree.
TEST(SessionOnLayoutDoc, PlotItemsWithoutSizeTakeTheDefault) {
    WithLayoutDoc installed;
    // The three items cover the cases: L1 lacks both sides, L2 only its height, and L3 has both
    // and must keep them.
    const std::string text = R"({"layouts":[{"id":"lay1","items":[{"id":"L1","x":5},{"id":"L2","w":100},)"
                             R"({"id":"L3","w":50,"h":60}]}],"fileNames":[]})";
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    // The capture has to exist before the load, since that is when the repair line is written.
    RepairLog::Capture log;
    ASSERT_TRUE(app->loadWorkspaceData(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()), std::nullopt));
    const CowList<PlotItem>& items = docOf(*app).activeRef().items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].w, 220);
    EXPECT_EQ(items[0].h, 230);
    // Each side is filled in on its own, so the given width of 100 stays beside the default height
    // of 230.
    EXPECT_EQ(items[1].w, 100);
    EXPECT_EQ(items[1].h, 230);
    EXPECT_EQ(items[2].w, 50);
    // Two items and three sides were filled in, yet just one line is expected: the repair is
    // reported once per load, not per item.
    size_t lines = 0;
    for (const std::string& line : log.lines()) lines += line.starts_with("[layout]") ? 1 : 0;
    EXPECT_EQ(lines, 1u);

    // Pasting bypasses loading, so the default size has to be applied there too. The lines were
    // counted before this, so anything the paste logs doesn't affect that check.
    ClipboardBlob blob;
    blob.items = {item("L9", 0, 0)};
    docOf(*app).paste(blob, 0, 0);
    EXPECT_EQ(docOf(*app).activeRef().items.back().w, 220) << "a pasted item is repaired alike";
}
