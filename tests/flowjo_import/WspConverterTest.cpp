// Whole .wsp workspaces converted: the emitted keys, samples and their files and folders, groups,
// kept channels, link colours and unique flags, progress, failures, and the real FlowJo files.
#include "flowjo_import/WXNode.h"
#include "flowjo_import/WspConverter.h"
#include "foundation/NumberText.h"
#include "foundation/RepairLog.h"
#include "sample_data/Localization.h"
#include "foundation/XmlDocument.h"
#include "gating/FlowWorkspace.h"
#include "support/TestSupport.h"
#include "workspace_model/VloxCodec.h"
#include "workspace_model/Workspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace kestrilo {
namespace wsp_converter_test {

using namespace WspConvert;

// Returns a reference into the value passed in, so that value must outlive its use. A value of
// another type throws, which ends the test with a failure instead of a null dereference.
const JSONValue::Object& obj(const JSONValue& value) {
    const JSONValue::Object* o = value.asObject();
    if (!o) throw std::runtime_error("not an object");
    return *o;
}

// Returned by value: the object is copied out of the parsed JSON before that temporary is
// destroyed.
JSONValue::Object convert(const std::string& xml) { return obj(JSONValue::parse(convertWspToVlox(xml))); }

// x0 and x1 bound the first dimension, while the second is fixed at 10 to 20. Tests that need
// gates to differ therefore change x0 or x1. The channel names go in unescaped and should match a
// $PnN keyword of the sample.
std::string rectGate(const std::string& x, const std::string& y, double x0, double x1) {
    return "<Gate><gating:RectangleGate>"
           "<gating:dimension gating:min=\"" + NumberText::shortest(x0) + "\" gating:max=\"" + NumberText::shortest(x1) +
           "\"><data-type:fcs-dimension data-type:name=\"" + x + "\"/></gating:dimension>"
           "<gating:dimension gating:min=\"10\" gating:max=\"20\"><data-type:fcs-dimension data-type:name=\"" + y +
           "\"/></gating:dimension></gating:RectangleGate></Gate>";
}

// One Sample element: its DataSet uri, sampleID, keywords and populations.
std::string sampleXml(const std::string& uri, const std::string& id, const std::string& keywords,
                      const std::string& populations) {
    // An empty uri with a real id still writes a DataSet, whose uri is then empty. To leave the
    // element out altogether, pass an empty uri and the id "-". The SampleNode carries the id in
    // both cases.
    std::string s = "<Sample>";
    if (!uri.empty() || id != "-") s += "<DataSet uri=\"" + uri + "\" sampleID=\"" + id + "\"/>";
    s += "<Keywords>" + keywords + "</Keywords><SampleNode name=\"n\" sampleID=\"" + id + "\">";
    if (!populations.empty()) s += "<Subpopulations>" + populations + "</Subpopulations>";
    return s + "</SampleNode></Sample>";
}

std::string keyword(const std::string& name, const std::string& value) {
    return "<Keyword name=\"" + name + "\" value=\"" + value + "\"/>";
}

// children is the joined XML of the populations one level down. With none, the Subpopulations
// element is left out, and an empty gate string gives a population without a gate.
std::string population(const std::string& name, const std::string& gate, const std::string& children = "") {
    std::string p = "<Population name=\"" + name + "\">" + gate;
    if (!children.empty()) p += "<Subpopulations>" + children + "</Subpopulations>";
    return p + "</Population>";
}

// extra lands directly under Workspace after the samples; the tests pass transformations or a
// layout editor there.
std::string workspace(const std::string& groups, const std::string& samples, const std::string& extra = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Workspace><Groups>" + groups + "</Groups><SampleList>" +
           samples + "</SampleList>" + extra + "</Workspace>";
}

// The ids are written as given, so repeated, unknown or empty references can be made on purpose.
// templates become the group's own Subpopulations, placed beside its Group element and not inside
// it.
std::string groupNode(const std::string& name, const std::vector<std::string>& ids, const std::string& templates = "") {
    std::string g = "<GroupNode name=\"" + name + "\"><Group><SampleRefs>";
    for (const std::string& id : ids) g += "<SampleRef sampleID=\"" + id + "\"/>";
    g += "</SampleRefs></Group>";
    if (!templates.empty()) g += "<Subpopulations>" + templates + "</Subpopulations>";
    return g + "</GroupNode>";
}

// These are the two names that most gates below use, so renaming one here means renaming it in the
// rectGate calls too.
const std::string kTwoChannels = keyword("$P1N", "FSC-A") + keyword("$P2N", "CD4-A");

// Neither the array nor its elements are checked, so the argument must be an array that holds
// nothing but strings.
std::vector<std::string> texts(const JSONValue& array) {
    std::vector<std::string> out;
    for (const JSONValue& v : *array.asArray()) out.push_back(*v.asString());
    return out;
}

// Even a workspace with no groups, samples or layouts must give the full set of keys, the All
// Samples group and one empty layout page.
TEST(WspConverter, EmptyWorkspaceHasEveryKeyAndTheDefaultPage) {
    const auto out = convert("<Workspace/>");
    const std::set<std::string> keys{"version", "files", "groups", "axisTrans", "biexParams", "logParams",
                                     "linParams", "layouts", "activeLayout", "fileNames", "fcsFolder",
                                     "fileFolders", "_convertedFrom"};
    std::set<std::string> got;
    for (const auto& [key, value] : out) got.insert(key);
    // Comparing whole sets catches an unexpected key as well as a missing one, so adding a key to
    // the output means adding it here.
    EXPECT_EQ(got, keys);
    EXPECT_EQ(out.at("version"), JSONValue(7));
    EXPECT_TRUE(obj(out.at("files")).empty());
    EXPECT_TRUE(out.at("fileNames").asArray()->empty());
    EXPECT_TRUE(out.at("fcsFolder").isNull());
    EXPECT_EQ(out.at("groups"), JSONValue(JSONValue::Array{JSONValue::Object{{"name", "All Samples"}, {"all", true}}}));
    const JSONValue::Object page{{"id", "lay0"},          {"name", "Layout 1"}, {"items", JSONValue::Array{}},
                                 {"annots", JSONValue::Array{}}, {"sel", nullptr},     {"selSet", JSONValue::Array{}},
                                 {"paper", "794x1123"}};
    EXPECT_EQ(out.at("layouts"), JSONValue(JSONValue::Array{page}));
    EXPECT_EQ(out.at("activeLayout"), JSONValue(0));
}

TEST(WspConverter, FailuresCarryTheirCodeAndLocalisedMessage) {
    // Empty text, text that is not XML, and elements that are never closed all end in the same
    // code.
    for (const std::string bad : {"", "not xml", "<Workspace><Sample>"}) {
        try {
            convertWspToVlox(bad);
            ADD_FAILURE() << "converted: " << bad;
        } catch (const WspConverterError& e) {
            EXPECT_EQ(e.code(), WspConverterError::Code::xmlParse);
            EXPECT_STREQ(WspConverterError::domain(), "WspConverter");
            EXPECT_FALSE(e.localizedDescription().empty());
        }
    }
    // The expected text goes through Loc too, so the check does not depend on the language in use.
    EXPECT_EQ(WspConverterError(WspConverterError::Code::xmlParse).localizedDescription(),
              Loc("WSP XMLのパースに失敗しました"));
    EXPECT_EQ(WspConverterError(WspConverterError::Code::utf8).localizedDescription(), Loc("JSON変換に失敗しました"));
}

// FlowJo 9 writes version 2.0 and gates without the Gating-ML prefix: refused with a message rather
// than opened as samples without gates. FlowJo 10 workspaces (version 20.0) still convert.
TEST(WspConverter, OlderWorkspaceFormatsAreRefusedWithTheirOwnMessage) {
    // Tag names keep their prefix in the parsed tree, so PolygonGate here is a different name from
    // gating:PolygonGate.
    const std::string flowJo9Gate = "<Gate><PolygonGate><Polygon><Vertex x=\"1\" y=\"2\"/></Polygon></PolygonGate></Gate>";
    const std::string flowJo9Body = "<SampleList>" + sampleXml("file:/d/a.fcs", "1", kTwoChannels,
                                                               population("Lymph", flowJo9Gate)) + "</SampleList>";
    // The first case shows both signs of the old form, the second only a low version and no
    // samples, the third only the unprefixed gate. Either sign alone must be enough to refuse.
    const std::string cases[] = {
        "<Workspace version=\"2.0\">" + flowJo9Body + "</Workspace>",
        "<Workspace version=\"1.61\"></Workspace>",
        "<Workspace>" + flowJo9Body + "</Workspace>",  // no version, but gates of the old form
    };
    for (const std::string& xml : cases) {
        SCOPED_TRACE(xml);
        try {
            convertWspToVlox(xml);
            ADD_FAILURE() << "converted";
        } catch (const WspConverterError& e) {
            EXPECT_EQ(e.code(), WspConverterError::Code::olderFormat);
            EXPECT_EQ(e.localizedDescription(), Loc("このFlowJoワークスペースは古い形式（FlowJo 9 以前）のため読み込めません"));
        }
    }
    // The version 20.0 begins with the same digit as 2.0, so this guards against a check that
    // looks at the start of the text.
    const std::string current = "<Workspace version=\"20.0\"><SampleList>" +
                                sampleXml("file:/d/a.fcs", "1", kTwoChannels,
                                          population("Lymph", rectGate("FSC-A", "CD4-A", 0, 5))) +
                                "</SampleList></Workspace>";
    // The nested references point into the temporary that convert returns, which lives until the
    // end of this statement. Splitting the line up would leave them dangling unless the result is
    // stored first.
    EXPECT_EQ(obj(obj(obj(convert(current).at("files")).at("a.fcs")).at("gates")).size(), 1u);
}

// The group FlowJo had open is carried over by name for the session to open in; absent when unnamed.
TEST(WspConverter, FlowJoCurrentGroupIsKept) {
    EXPECT_EQ(convert("<Workspace curGroup=\"my_group\"/>").at("_flowJoCurGroup"), JSONValue("my_group"));
    // Without a current group the key itself is missing; it is not written as null.
    EXPECT_FALSE(convert("<Workspace/>").count("_flowJoCurGroup"));
}

TEST(WspConverter, ProgressIsReportedOnceEachInOrder) {
    std::vector<double> seen;
    convertWspToVlox(workspace("", sampleXml("file:/d/a.fcs", "1", kTwoChannels, "")),
                     [&](double f) { seen.push_back(f); });
    // The full list is fixed for a workspace with one sample: eleven rising values from 0.0 to
    // 1.0. A converter step that is added, dropped or weighted differently needs a new list here.
    EXPECT_EQ(seen, (std::vector<double>{0.0, 0.05, 0.1, 0.15, 0.65, 0.7, 0.72, 0.75, 0.8, 0.95, 1.0}));
}

TEST(WspConverter, FileNamesAndFoldersOfDataSetUris) {
    struct Case {
        std::string uri, name;
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        {"file:/Users/me/My%20Data/a%C3%A9.fcs", "a\xC3\xA9.fcs", "/Users/me/My Data"},
        {"file:///C:/x//y/b.fcs", "b.fcs", "/C:/x/y"},
        {"b.fcs", "b.fcs", std::nullopt},
        {"FILE:/d/c.fcs", "c.fcs", "/d"},
        {"file:/d/bad%zz.fcs", "bad%zz.fcs", "/file:/d"},  // undecodable: the uri as written
        {"file:/%FF/x.fcs", "x.fcs", "/file:/%FF"},          // decodes to bytes that are not UTF-8
        {"///", "///", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wspFileName(c.uri), c.name) << c.uri;
        EXPECT_EQ(wspFolder(c.uri), c.folder) << c.uri;
    }
}

TEST(WspConverter, SamplesGiveFilesFoldersAndGroupsInSampleOrder) {
    const std::string gate = rectGate("FSC-A", "CD4-A", 1, 2);
    // The samples have indexes 0 to 3, but only 0 and 2 name a file, so the output holds two
    // files.
    const std::string samples =
        sampleXml("file:/data/one/a.fcs", "1", kTwoChannels, population("P1", gate)) +
        sampleXml("", "2", kTwoChannels, population("P1", gate)) +  // empty uri: no file entry
        sampleXml("file:/data/two/b.fcs", "3", kTwoChannels, population("P1", gate)) +
        "<Sample><Keywords/></Sample>";                            // no DataSet at all
    // Only T cells adds to the result. All Samples is replaced by the built-in entry, Compensation
    // is left out although its sample exists, and nobody and empty lead to no file. The references
    // 3, 1, 3, 2 give b.fcs and then a.fcs: members keep the order in which they are first named.
    const std::string groups = groupNode("All Samples", {"1", "3"}) + groupNode("Compensation", {"1"}) +
                               groupNode("nobody", {"9", ""}) + groupNode("T cells", {"3", "1", "3", "2"}) +
                               groupNode("empty", {});
    const auto out = convert(workspace(groups, samples));

    EXPECT_EQ(texts(out.at("fileNames")), (std::vector<std::string>{"a.fcs", "b.fcs"}));
    EXPECT_EQ(out.at("fileFolders"), JSONValue(JSONValue::Object{{"a.fcs", "/data/one"}, {"b.fcs", "/data/two"}}));
    // The workspace-wide folder is that of the first sample, even though b.fcs lies in another
    // one.
    EXPECT_EQ(out.at("fcsFolder"), JSONValue("/data/one"));
    const auto& files = obj(out.at("files"));
    ASSERT_EQ(files.size(), 2u);
    // The sample index names the gate even where earlier samples gave no file entry.
    EXPECT_EQ(texts(obj(files.at("b.fcs")).at("gateOrder")), std::vector<std::string>{"s2g0"});
    for (const auto& [name, entry] : files) {
        // With no matrix in the workspace, both keys are still written, as null.
        EXPECT_TRUE(obj(entry).at("compHiddenChans").isNull());
        EXPECT_TRUE(obj(entry).at("spillover").isNull());
        // The gate uses both channels, so both are force-kept.
        EXPECT_EQ(texts(obj(entry).at("forceKeepChannels")).size(), 2u);
    }

    // Sample 2 has a sampleID but no uri, so its reference is dropped; a sample named twice is one member.
    const JSONValue::Array expectedGroups{
        JSONValue::Object{{"name", "All Samples"}, {"all", true}},
        JSONValue::Object{{"name", "T cells"}, {"fileNames", JSONValue::Array{"b.fcs", "a.fcs"}}}};
    EXPECT_EQ(out.at("groups"), JSONValue(expectedGroups));
}

TEST(WspConverter, ASampleIncludedByHandAndListedIsInItsGroupOnce) {
    const std::string gate = rectGate("FSC-A", "CD4-A", 1, 2);
    const std::string samples = sampleXml("file:/d/a.fcs", "1", kTwoChannels, population("P1", gate)) +
                                sampleXml("file:/d/b.fcs", "2", kTwoChannels, population("P1", gate));
    // As FlowJo writes a group: the hand-picked samples, then every member.
    const std::string groups =
        "<GroupNode name=\"my_group\"><Group><ManuallyIncludedSamples><SampleRef sampleID=\"2\"/>"
        "</ManuallyIncludedSamples><SampleRefs><SampleRef sampleID=\"1\"/><SampleRef sampleID=\"2\"/>"
        "</SampleRefs></Group></GroupNode>";
    const auto out = convert(workspace(groups, samples));
    // The references are read as 2, 1, 2. The hand-picked b.fcs comes first and its second mention
    // adds nothing.
    const JSONValue::Array expectedGroups{
        JSONValue::Object{{"name", "All Samples"}, {"all", true}},
        JSONValue::Object{{"name", "my_group"}, {"fileNames", JSONValue::Array{"b.fcs", "a.fcs"}}}};
    EXPECT_EQ(out.at("groups"), JSONValue(expectedGroups));

    const auto path = testing::sharedDataFile("flowjo/simple_poly_and_rect.wsp");
    // The made-up groups above are checked by now, so a missing data file takes away only the part
    // that follows.
    if (!path) GTEST_SKIP() << "shared data file flowjo/simple_poly_and_rect.wsp is not present";
    const auto bytes = testing::readFileBytes(*path);
    const auto real = convert(std::string(bytes.begin(), bytes.end()));
    const JSONValue::Array expectedReal{
        JSONValue::Object{{"name", "All Samples"}, {"all", true}},
        JSONValue::Object{{"name", "my_group"}, {"fileNames", JSONValue::Array{"data_set_simple_line_100.fcs"}}}};
    EXPECT_EQ(real.at("groups"), JSONValue(expectedReal));
}

TEST(WspConverter, GroupIndexesCountOnlyAddedGroups) {
    // A template population of the second added group gives its samples' gate that group's index.
    const std::string gate = rectGate("FSC-A", "CD4-A", 1, 2);
    const std::string groups = groupNode("skipped", {"7"}) + groupNode("G1", {"1"}) +
                               groupNode("G2", {"1"}, population("Lymph", gate));
    const std::string samples = sampleXml("file:/d/a.fcs", "1", kTwoChannels,
                                          population("Lymph", gate) + population("Other", gate));
    const auto out = convert(workspace(groups, samples));
    const auto& gates = obj(obj(obj(out.at("files")).at("a.fcs")).at("gates"));
    // The output has All Samples at 0, G1 at 1 and G2 at 2. The group named skipped refers to an
    // unknown sample, so it is not added and takes no index. Counting it would give 3 here.
    EXPECT_EQ(obj(gates.at("s0g0")).at("groupId"), JSONValue(2));
    // Other matches no template population of a group, so its gate has no groupId key at all.
    EXPECT_FALSE(obj(gates.at("s0g1")).contains("groupId"));
    // Paths are joined with a slash, and a parent is listed as well as its child, even when
    // neither has a gate.
    EXPECT_EQ(groupPopulationPaths(*parseWspTree(groupNode("G", {}, population("A", "", population("B", "")))) ),
              (std::set<std::string>{"A", "A/B"}));
}

TEST(WspConverter, KeptChannelsFollowTheChannelPolicy) {
    // The keywords are out of order so that sorting by parameter number shows. CD4-H is dropped
    // because CD4-A exists, while FSC-H and CD8-H stay because they have no area channel. The two
    // imaging names, in either letter case, and the empty name are dropped as well. The second
    // $P2N adds nothing, and the parameter number with twenty digits does not become a channel.
    const std::string keywords = keyword("$P3N", "CD4-H") + keyword("$P1N", "FSC-H") + keyword("$P2N", "CD4-A") +
                                 keyword("$P4N", "CD8-H") + keyword("$P5N", "Imaging Flow") + keyword("$P6N", "") +
                                 keyword("$p7n", "IMAGINGx") + keyword("$P8N", "Time") + keyword("$P2N", "CD4-A") +
                                 keyword("$P99999999999999999999N", "Huge");
    const auto sample = parseWspTree(sampleXml("file:/a.fcs", "1", keywords, ""));
    ChannelScaleMap scales;
    const SampleResult plain = convertWspSample(*sample, 0, scales, {}, {}, {});
    EXPECT_EQ(plain.fileChans, (std::vector<std::string>{"FSC-H", "CD4-A", "CD8-H", "Time"}));
    EXPECT_TRUE(plain.forceKeepChannels.empty());

    // A layout axis keeps what the policy drops.
    const SampleResult axes = convertWspSample(*sample, 0, scales, {}, {}, {"CD4-H", "IMAGINGx"});
    // The channels brought back take their places by parameter number: CD4-H is third and goes
    // between CD4-A and CD8-H, and IMAGINGx is seventh and goes before Time.
    EXPECT_EQ(axes.fileChans, (std::vector<std::string>{"FSC-H", "CD4-A", "CD4-H", "CD8-H", "IMAGINGx", "Time"}));
    // Compared as sets, since the order of this list is not part of the check.
    EXPECT_EQ(std::set<std::string>(axes.forceKeepChannels.begin(), axes.forceKeepChannels.end()),
              (std::set<std::string>{"CD4-H", "IMAGINGx"}));
}

TEST(WspConverter, GateChannelsAndLayoutAxesAreKeptAndIndexed) {
    const std::string keywords = keyword("$P1N", "FSC-A") + keyword("$P2N", "CD4-A") + keyword("$P3N", "CD4-H");
    // The second chart belongs to sample 42, which the map passed below does not hold, so its
    // CD4-H axis is left out. So is the axis whose name is empty.
    const std::string layout =
        "<LayoutEditor><Layout name=\"L\"><ChartData><DataLayer sampleID=\"1\"/><Graph>"
        "<Axis dimension=\"x\" name=\"CD4-A\"/><Axis dimension=\"y\" name=\"\"/></Graph></ChartData>"
        "<ChartData><DataLayer sampleID=\"42\"/><Graph><Axis name=\"CD4-H\"/></Graph></ChartData></Layout></LayoutEditor>";
    const auto root = parseWspTree(workspace("", sampleXml("file:/d/a.fcs", "1", keywords, ""), layout));
    // The map leads from sampleID to file name, and the result is keyed by file name.
    const auto axes = layoutAxisChannels(*root, {{"1", "a.fcs"}});
    EXPECT_EQ(axes, (std::unordered_map<std::string, std::set<std::string>>{{"a.fcs", {"CD4-A"}}}));

    // A gate on the height channel keeps it, and its index points into the kept list.
    const auto sample = parseWspTree(sampleXml("file:/d/a.fcs", "1", keywords,
                                               population("P", rectGate("CD4-H", "FSC-A", 1, 2))));
    // The second argument is the sample index, which goes into the gate ids: index 4 gives s4g0.
    const SampleResult result = convertWspSample(*sample, 4, {}, {}, {}, {});
    EXPECT_EQ(result.fileChans, (std::vector<std::string>{"FSC-A", "CD4-A", "CD4-H"}));
    ASSERT_EQ(result.gateOrder, std::vector<std::string>{"s4g0"});
    // The gate's channel is an index from 0 into fileChans, not the parameter number: CD4-H is
    // $P3N and stands at index 2.
    EXPECT_EQ(obj(result.gates.at("s4g0")).at("xChan"), JSONValue(2));
    EXPECT_EQ(result.pathToGateId, (PathToGateId{{"P", "s4g0"}}));
}

TEST(WspConverter, LinkedGatesShareColoursAndDifferingCopiesAreUnique) {
    // Three samples; the second's P1 moved by 0.00005 (still the same), the third's by 0.001.
    const auto sample = [&](const std::string& file, const std::string& id, double shift) {
        return sampleXml("file:/d/" + file, id, kTwoChannels,
                         population("P1", rectGate("FSC-A", "CD4-A", 100 + shift, 200),
                                    population("P2", rectGate("FSC-A", "CD4-A", 5, 6))));
    };
    const std::string xml = workspace("", sample("a.fcs", "1", 0) + sample("b.fcs", "2", 0.00005) +
                                              sample("c.fcs", "3", 0.001));
    const auto out = convert(xml);
    const auto& files = obj(out.at("files"));
    // Returns a copy of the gate's object, so the result can be used after the call.
    const auto gate = [&](const std::string& file, const std::string& id) {
        return obj(obj(obj(files.at(file)).at("gates")).at(id));
    };
    const std::string p1 = *gate("a.fcs", "s0g0").at("color").asString();
    const std::string p2 = *gate("a.fcs", "s0g1").at("color").asString();
    EXPECT_NE(p1, p2);
    // Gates at the same population path share a colour across samples. P1 in c.fcs keeps that
    // colour although it differs, and its P2 is not flagged although its parent moved: each gate
    // is judged by its own geometry.
    for (const auto& [file, s] : {std::pair{"b.fcs", "s1"}, std::pair{"c.fcs", "s2"}}) {
        EXPECT_EQ(gate(file, std::string(s) + "g0").at("color"), JSONValue(p1));
        EXPECT_EQ(gate(file, std::string(s) + "g1").at("color"), JSONValue(p2));
        EXPECT_FALSE(gate(file, std::string(s) + "g1").contains("unique"));
    }
    EXPECT_FALSE(gate("a.fcs", "s0g0").contains("unique"));
    EXPECT_FALSE(gate("b.fcs", "s1g0").contains("unique"));
    // The copies are measured against the first sample. A shift of 0.001 is beyond the tolerance,
    // while 0.00005 is within it and leaves the key out.
    EXPECT_EQ(gate("c.fcs", "s2g0").at("unique"), JSONValue(true));

    // Colours are handed out after the parallel step, so a rerun in this process gives the same text.
    EXPECT_EQ(convertWspToVlox(xml), convertWspToVlox(xml));
}

TEST(WspConverter, LinkColoursGoRoundThePalette) {
    // The colour table lasts as long as the process, so the palette entry that comes first depends
    // on which conversions ran earlier. The test therefore compares colours with each other and
    // names none, and its ids are ones no other test uses.
    const std::string first = linkColor("lk:palette-test-0");
    std::vector<std::string> colours{first};
    for (int i = 1; i <= 10; ++i) colours.push_back(linkColor("lk:palette-test-" + std::to_string(i)));
    EXPECT_EQ(colours[10], first);  // eleventh new id wraps to the same entry
    // Ten different colours from eleven ids: only the last id repeats an entry.
    EXPECT_EQ(std::set<std::string>(colours.begin(), colours.end()).size(), 10u);
    // Asking again for a known id returns its colour. Had it been treated as new, it would have
    // taken the entry after that of id 10, which is colours[1].
    EXPECT_EQ(linkColor("lk:palette-test-3"), colours[3]);
    for (const std::string& c : colours) EXPECT_TRUE(c.size() == 7 && c[0] == '#') << c;
}

TEST(WspConverter, GeometriesCompareWithinTolerance) {
    const auto parsed = [](const char* text) { return JSONValue::parse(text); };
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // A difference of 0.00009 passes and one of 0.001 does not. The space key is ignored whether
    // it differs or is missing, but another key on one side alone makes the two unequal, as does a
    // different number of points. Strings and objects count as unequal even to themselves, so a
    // geometry that holds one does not equal its own copy.
    const Case cases[] = {
        {R"({"x0":1,"x1":2})", R"({"x0":1.00005,"x1":2})", true},
        {R"({"x0":1,"x1":2})", R"({"x0":1.001,"x1":2})", false},
        {R"({"x0":1,"space":"disp"})", R"({"x0":1,"space":"data"})", true},
        {R"({"x0":1,"space":"disp"})", R"({"x0":1})", true},
        {R"({"x0":1})", R"({"x0":1,"x1":2})", false},
        {R"({"pts":[[1,2],[3,4]]})", R"({"pts":[[1.00001,2],[3,4.00009]]})", true},
        {R"({"pts":[[1,2],[3,4]]})", R"({"pts":[[1,2]]})", false},
        {R"({"pts":[[1,9,2]]})", R"({"pts":[[1,0,2]]})", true},   // only the ends of a point are compared
        {R"({"pts":[[]]})", R"({"pts":[[0]]})", true},            // an empty point counts as 0
        {R"({"pts":[[1,"a"]]})", R"({"pts":[[1,"a"]]})", false},
        {R"({"gateChX":{"a":1}})", R"({"gateChX":{"a":1}})", false},  // objects never compare equal
        {R"({"k":"t"})", R"({"k":"t"})", false},
        {R"({"pts":[]})", R"({"pts":[]})", true},
    };
    for (const Case& c : cases) {
        const JSONValue a = parsed(c.a), b = parsed(c.b);
        EXPECT_EQ(geometriesEqual(&a, &b), c.equal) << c.a << " vs " << c.b;
        // Run both ways round, since the result must not depend on which geometry comes first.
        EXPECT_EQ(geometriesEqual(&b, &a), c.equal) << c.b << " vs " << c.a;
    }
    const JSONValue notObject(3), object = parsed("{}");
    // Two missing geometries are equal, and a missing one differs from an empty one. A value that
    // is not an object compares equal to an empty object.
    EXPECT_TRUE(geometriesEqual(nullptr, nullptr));
    EXPECT_FALSE(geometriesEqual(&object, nullptr));
    EXPECT_TRUE(geometriesEqual(&notObject, &object));  // both present
}

TEST(WspConverter, AxisLabelsComeFromTheFirstSampleWithParameters) {
    // Each of the four names takes another way to its label. FL1-A has the description CD4 and
    // uses it. FSC-A has no description and FL2-A has NA, so both fall back on the name without
    // -A, which gives FSC and FL2. FL3-H has an empty description and keeps its full name, as -H
    // is not cut off.
    const std::string first = keyword("$P1N", "FSC-A") + keyword("$P2N", "FL1-A") + keyword("$P2S", "CD4") +
                              keyword("$P3N", "FL2-A") + keyword("$P3S", "NA") + keyword("$P4N", "FL3-H") +
                              keyword("$P4S", "");
    // This sample describes FL1-A as Other. It comes later, so it must not replace the label CD4.
    const std::string second = keyword("$P1N", "FL1-A") + keyword("$P1S", "Other");
    // The transformations refer to channel names, while axisTrans is keyed by label, so each of
    // the four has to be translated.
    const std::string transforms =
        "<Transformations><transforms:log transforms:offset=\"1\" transforms:decades=\"4\">"
        "<data-type:parameter data-type:name=\"FL1-A\"/></transforms:log>"
        "<transforms:log transforms:offset=\"1\" transforms:decades=\"4\"><data-type:parameter data-type:name=\"FL2-A\"/>"
        "</transforms:log><transforms:log transforms:offset=\"1\" transforms:decades=\"4\">"
        "<data-type:parameter data-type:name=\"FSC-A\"/></transforms:log>"
        "<transforms:log transforms:offset=\"1\" transforms:decades=\"4\"><data-type:parameter data-type:name=\"FL3-H\"/>"
        "</transforms:log></Transformations>";
    // The leading sample has a $P1N keyword but neither DataSet nor SampleNode, and it is passed
    // over. Labels taken from it would lack the CD4 description.
    const std::string samples = "<Sample><Keywords>" + keyword("$P1N", "Ignored") + "</Keywords></Sample>" +
                                sampleXml("file:/d/a.fcs", "1", first, "") + sampleXml("file:/d/b.fcs", "2", second, "");
    const auto out = convert(workspace("", samples, transforms));
    std::set<std::string> labels;
    for (const auto& [label, kind] : obj(out.at("axisTrans"))) labels.insert(label);
    EXPECT_EQ(labels, (std::set<std::string>{"CD4", "FL2", "FSC", "FL3-H"}));
}

// ---- Real FlowJo workspaces ----------------------------------------------------------------------

struct XmlCounts {
    // A set, so samples that share a file name count as one file, as they do among the converter's
    // file entries.
    std::set<std::string> fileNames;
    size_t gatedPopulations = 0;  // Population elements with a Gate, over all samples
    size_t samples = 0;
};

// Goes through all descendants. A population without a gate is not counted itself, but gated ones
// beneath it are. Populations under a boolean gate are counted too, although the converter leaves
// them out, so the totals agree only for workspaces that have none there.
void countPopulations(const XmlElement& node, XmlCounts& counts) {
    for (const XmlElement& child : node.children()) {
        if (child.name() == "Population" && child.firstChild("Gate")) ++counts.gatedPopulations;
        countPopulations(child, counts);
    }
}

// Percent escapes are not decoded here, unlike in wspFileName, so the file names in the compared
// workspaces must not contain any. Without a slash the whole uri is the name.
std::string lastPathPiece(std::string uri) {
    const size_t slash = uri.find_last_of('/');
    return slash == std::string::npos ? uri : uri.substr(slash + 1);
}

// Counts from the DOM without using converter code, so that the comparison means something. Text
// that fails to parse gives zero counts, which the caller must rule out before comparing.
XmlCounts countFromXml(const std::string& text) {
    const auto doc = XmlDocument::parse(ByteView::of(text));
    XmlCounts counts;
    if (!doc) return counts;
    // Samples are looked for at any depth and are not pushed on the stack themselves. Template
    // populations in groups lie outside them and so stay out of the count. The stack visits nodes
    // out of document order, which neither the sums nor the set depend on.
    std::vector<XmlElement> stack{doc->root()};
    while (!stack.empty()) {
        const XmlElement node = stack.back();
        stack.pop_back();
        for (const XmlElement& child : node.children()) {
            if (child.name() == "Sample") {
                ++counts.samples;
                if (const XmlElement dataSet = child.firstChild("DataSet"))
                    counts.fileNames.insert(lastPathPiece(std::string(dataSet.attribute("uri").value_or(""))));
                if (const XmlElement sampleNode = child.firstChild("SampleNode")) countPopulations(sampleNode, counts);
            } else {
                stack.push_back(child);
            }
        }
    }
    return counts;
}

// Boolean gates have no counterpart here: they and everything beneath them are left out, and the
// import log names each such population once, however many samples hold it.
TEST(WspConverter, BooleanGatesAreLeftOutAndNamedOnce) {
    const std::string gate = rectGate("FSC-A", "CD4-A", 1, 2);
    // The boolean node sits between real gates: Inner and Second lie beneath it, Kept is its
    // sibling under Lymph, and Either stands at the top level.
    const std::string tree =
        population("Lymph", gate,
                   "<AndNode name=\"CD4 and CD8\"><Dependents/><Subpopulations>" + population("Inner", gate) +
                       "<NotNode name=\"Not inner\"/>" + population("Second", gate) +
                       "</Subpopulations></AndNode>" + population("Kept", gate)) +
        "<OrNode name=\"Either\"/>";
    const std::string samples = sampleXml("file:/d/a.fcs", "1", kTwoChannels, tree) +
                                sampleXml("file:/d/b.fcs", "2", kTwoChannels, tree);
    // Created before the conversion, so that the lines written during it are caught.
    const RepairLog::Capture log;
    const auto out = convert(workspace("", samples));
    // Both samples hold the same tree, yet each path appears once, in document order. Not inner is
    // boolean itself but lies beneath another boolean gate, so it gets the wording for what lies
    // beneath.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[WspConverter] boolean gate not imported: Lymph/CD4 and CD8",
                               "[WspConverter] population beneath a boolean gate not imported: Lymph/CD4 and CD8/Inner",
                               "[WspConverter] population beneath a boolean gate not imported: Lymph/CD4 and CD8/Not inner",
                               "[WspConverter] population beneath a boolean gate not imported: Lymph/CD4 and CD8/Second",
                               "[WspConverter] boolean gate not imported: Either",
                           }));
    for (const char* file : {"a.fcs", "b.fcs"}) {
        const auto& entry = obj(obj(out.at("files")).at(file));
        std::vector<std::string> names;
        for (const std::string& id : texts(entry.at("gateOrder")))
            names.push_back(*obj(obj(entry.at("gates")).at(id)).at("name").asString());
        // Kept survives beside the boolean gate, as only what lies under that gate goes with it.
        EXPECT_EQ(names, (std::vector<std::string>{"Lymph", "Kept"})) << file;
    }
}

class RealWorkspace : public ::testing::TestWithParam<const char*> {};

TEST_P(RealWorkspace, ConvertsToADecodableWorkspaceWithEverySampleAndGate) {
    const auto path = testing::sharedDataFile(std::string("flowjo/") + GetParam());
    if (!path) GTEST_SKIP() << "shared data file flowjo/" << GetParam() << " is not present";
    const auto bytes = testing::readFileBytes(*path);
    const std::string text(bytes.begin(), bytes.end());
    const XmlCounts expected = countFromXml(text);
    // Without these two checks, a file that could not be read as XML would leave nothing to
    // compare the converted gates with.
    ASSERT_GT(expected.samples, 0u);
    ASSERT_GT(expected.gatedPopulations, 0u);

    const std::string json = convertWspToVlox(text);
    // The JSON goes through the real decoder and then into the gating model, so this also shows
    // that the converter's output can be opened. json is a named variable because the view passed
    // to the decoder points into it.
    const Workspace decoded = VloxCodec::decode(ByteView::of(json));
    const FlowWorkspace gating(decoded);

    std::set<std::string> names;
    size_t gates = 0;
    for (const auto& [fileName, fileWs] : gating.files) {
        names.insert(fileName);
        gates += fileWs.gates.size();
        // Each gate must have its place in the order list, so the two sizes have to agree.
        EXPECT_EQ(fileWs.gateOrder.size(), fileWs.gates.size()) << fileName;
        for (const auto& [id, gate] : fileWs.gates) {
            // A parent must be a gate of the same file; a gate at the top level has none.
            ASSERT_TRUE(gate.parentId.has_value() == false || fileWs.gates.contains(*gate.parentId)) << id;
            EXPECT_TRUE(gate.color.has_value()) << id;
        }
    }
    EXPECT_EQ(names, expected.fileNames);
    EXPECT_EQ(gates, expected.gatedPopulations);
    ASSERT_TRUE(decoded.layouts.has_value());
    EXPECT_FALSE(decoded.layouts->empty());
}

// Each file name becomes one run of the test above. A workspace added here needs real samples and
// gates, and is skipped where the shared data lacks it.
INSTANTIATE_TEST_SUITE_P(SharedData, RealWorkspace,
                         ::testing::Values("simple_poly_and_rect.wsp", "8_color_ICS_simple.wsp",
                                           "simple_diamond_example_quad_gate.wsp"));

TEST(WspConverter, EightColourWorkspaceCarriesItsCompensationAndGroups) {
    const auto path = testing::sharedDataFile("flowjo/8_color_ICS_simple.wsp");
    if (!path) GTEST_SKIP() << "shared data file flowjo/8_color_ICS_simple.wsp is not present";
    const auto bytes = testing::readFileBytes(*path);
    const auto out = convert(std::string(bytes.begin(), bytes.end()));
    for (const auto& [name, entry] : obj(out.at("files"))) {
        // The lookup gives a null pointer for a missing key and asObject one for a JSON null, so
        // the next check covers both.
        const JSONValue* spill = entry["spillover"];
        ASSERT_TRUE(spill && spill->asObject()) << name;
        const size_t n = obj(*spill).at("names").asArray()->size();
        EXPECT_GT(n, 0u);
        // The matrix has one row for each channel name.
        EXPECT_EQ(obj(*spill).at("mat").asArray()->size(), n);
    }
    // All Samples is added in any case, so more than one entry means that at least one group of
    // the workspace itself came through.
    EXPECT_GT(out.at("groups").asArray()->size(), 1u);
}

}  // namespace wsp_converter_test
}  // namespace kestrilo
