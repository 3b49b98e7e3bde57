// Optional fields held in one pointer: they read and write as std::optional, copies share the value
// until one of them writes, and a workspace of mostly absent fields decodes small and writes back the
// bytes it was read from.
#include "workspace_model/SharedOptional.h"
#include "workspace_model/VloxCodec.h"

#include <gtest/gtest.h>

#include "RecordTestSupport.h"

#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace kestrilo {
namespace shared_optional_test {

TEST(SharedOptional, ReadsAndWritesAsStdOptional) {
    OptionalText absent;
    EXPECT_FALSE(absent.has_value());
    EXPECT_FALSE(absent);
    EXPECT_EQ(absent, std::nullopt);
    EXPECT_EQ(absent.value_or("none"), "none");
    EXPECT_THROW((void)absent.value(), std::bad_optional_access);
    EXPECT_NE(absent, "");  // absent is not the empty text
    EXPECT_EQ(absent, std::optional<std::string>());

    OptionalText text = "rect";
    EXPECT_TRUE(text);
    EXPECT_EQ(text, "rect");
    EXPECT_EQ(text, std::string("rect"));
    EXPECT_EQ(text, std::optional<std::string>("rect"));
    EXPECT_NE(text, std::optional<std::string>());
    EXPECT_EQ(text->size(), 4u);
    EXPECT_EQ(text.value_or("none"), "rect");
    EXPECT_NE(text, OptionalText("ellipse"));
    EXPECT_EQ(text, OptionalText(std::string("rect"))) << "equal values in different storage";

    // Absent orders first, as std::optional does.
    EXPECT_LT(absent, text);
    EXPECT_LT(OptionalText("a"), OptionalText("b"));

    std::optional<std::string> plain = text;
    EXPECT_EQ(plain, "rect");
    text = std::optional<std::string>();
    EXPECT_FALSE(text);
    text = std::string_view("line");
    EXPECT_EQ(text, "line");
    text.reset();
    EXPECT_FALSE(text);
    EXPECT_EQ(text.emplace(3, 'x'), "xxx");
    text = std::nullopt;
    EXPECT_FALSE(text);

    SharedOptional<std::vector<double>> list = std::vector<double>{1.0, 2.0};
    EXPECT_EQ(list->size(), 2u);
    list->push_back(3);
    EXPECT_EQ(*list, (std::vector<double>{1, 2, 3}));
}

// Against a plain optional, in both orders and with both operators: absent equals absent only.
TEST(SharedOptional, ComparesWithPlainOptionals) {
    struct Case {
        std::optional<std::string> plain;
        OptionalText shared;
        bool equal;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, true},
        {"x", "x", true},
        {"x", "y", false},
        {std::nullopt, "x", false},
        {"x", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain.value_or("(absent)") + " / " + c.shared.value_or("(absent)"));
        EXPECT_EQ(c.plain == c.shared, c.equal);
        EXPECT_EQ(c.shared == c.plain, c.equal);
        EXPECT_EQ(c.plain != c.shared, !c.equal);
        EXPECT_EQ(c.shared != c.plain, !c.equal);
    }
}

TEST(SharedOptional, CopiesShareUntilOneWrites) {
    OptionalText original = std::string(100, 'a');  // past any short-string buffer
    OptionalText copy = original;
    EXPECT_TRUE(copy.sharesStorageWith(original));

    *copy += "b";
    EXPECT_FALSE(copy.sharesStorageWith(original));
    EXPECT_EQ(original->size(), 100u) << "the other copy is left as it was";
    EXPECT_EQ(copy->size(), 101u);

    OptionalText moved = std::move(copy);
    EXPECT_EQ(moved->size(), 101u);
    EXPECT_FALSE(copy);  // NOLINT: a moved-from value is absent

    moved = original;  // assignment shares; the old value goes
    EXPECT_TRUE(moved.sharesStorageWith(original));
    const OptionalText& self = moved;  // through a reference: the compiler warns of a plain `moved = moved`
    moved = self;  // self-assignment keeps the value
    EXPECT_EQ(moved->size(), 100u);

    const OptionalText readOnly = original;
    EXPECT_EQ(readOnly->front(), 'a');
    EXPECT_TRUE(readOnly.sharesStorageWith(original)) << "reading through const never copies";

    Annotation a;
    a.text = "label";
    a.points = std::vector<std::vector<double>>{{0, 0}, {1, 1}};
    a.fillGradient = Gradient{};
    a.fillGradient->type = "radial";
    Annotation b = a;
    b.points->push_back({2, 2});
    b.fillGradient->type = "linear";
    *b.text += "!";
    EXPECT_EQ(a.points->size(), 2u);
    EXPECT_EQ(a.fillGradient->type, "radial");
    EXPECT_EQ(a.text, "label");
    EXPECT_NE(a, b);
    b = a;
    EXPECT_EQ(a, b);
}

// Copies made and dropped on several threads at once: the count of holders stays right (ThreadSanitizer
// and AddressSanitizer watch this one).
TEST(SharedOptional, CopiesOnManyThreads) {
    const OptionalText shared = std::string(64, 'z');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 10'000; ++i) {
                OptionalText mine = shared;
                if (i % 3 == 0) *mine += "x";
                if (mine->front() != 'z') std::abort();
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(*shared, std::string(64, 'z'));
}

std::string workspaceWithEmptyObjects(size_t count) {
    // One object of each kind with every field of interest present, then many empty ones.
    std::string text =
        R"({"version":7,"layouts":[{"id":"lay1","items":[)"
        R"({"id":"L1","fileId":"f1","popId":"g3","xChan":1,"yChan":2,"xCof":150,"yTrans":"biex","graphType":"pseudo",)"
        R"("x":3,"y":2.5,"series":[{"fileId":"f2","lineWidth":1}],"groupStack":["G1","G2"],"framePad":{"left":4},)"
        R"("gateStyle":{"g1":{"color":"#ff0000"}},"lp":{"gstat_all":{"x":1,"y":2}},"margins":{"t":1},)"
        R"("gloss":{"color":"#fff","sizePt":2},"axisLabel_x":"CD4","_fname":"a.fcs","statNumOnly":false,"odd":[null]})";
    for (size_t i = 0; i < count; ++i) text += ",{}";
    text +=
        R"(],"annots":[)"
        R"({"id":"a1","type":"bezier","groupStack":["G1"],"gloss":{"opacity":0.5},"fillColor":"#123456",)"
        R"("fillGradient":{"type":"radial","stops":[{"pos":0,"color":"#fff"},{"pos":1}]},"strokeGradient":{"angle":45},)"
        R"("points":[[0,0],[1,2]],"commands":[{"cmd":"M","x":0,"y":0},{"cmd":"C","x":1,"y":1,"x1":0,"y1":1,"x2":1,"y2":0}],)"
        R"("nodes":[{"x":0,"y":0,"mode":"corner","inX":1,"inY":2}],"text":"Sample \u00e9","html":"<b>x</b>",)"
        R"("paraLineSpacing":[{"mode":"pt","value":12}],"paraSpaceBefore":[],"dataUrl":"data:image/png;base64,AAAA",)"
        R"("originalDataUrl":"data:,x","_roundRect":{"x":0,"y":0,"w":10,"h":5,"pct":20},"bold":true,"w":0,"extraKey":1})";
    for (size_t i = 0; i < count; ++i) text += ",{}";
    return text + "]}],\"activeLayout\":0}";
}

TEST(SharedOptional, ManyEmptyObjectsDecodeSmallAndWriteBackTheSameBytes) {
    // A present field costs its pointer and its value; an absent one, the pointer alone.
    static_assert(sizeof(OptionalText) == sizeof(void*));
    // Lists of records grow by moving them, never by copying.
    static_assert(std::is_nothrow_move_constructible_v<Annotation> && std::is_nothrow_move_constructible_v<PlotItem> &&
                  std::is_nothrow_move_constructible_v<Layout>);
    // Eight bytes a number, two a flag: a record of std::optional fields took half as much again.
    static_assert(sizeof(OptionalNumber) == sizeof(double));
    EXPECT_LE(sizeof(Annotation), 512u);
    EXPECT_LE(sizeof(PlotItem), 640u);

    const std::string text = workspaceWithEmptyObjects(20'000);
    const Workspace straight = VloxCodec::decode(ByteView::of(text));
    const Workspace viaTree = Workspace::decode(Json::parse(text));  // the general decoder
    EXPECT_EQ(straight, viaTree);

    const std::vector<uint8_t> bytes = VloxCodec::encode(straight);
    const std::string written(bytes.begin(), bytes.end());
    EXPECT_EQ(testing::sortedText(written), testing::sortedText(text)) << "every value written back";
    EXPECT_EQ(Json::write(viaTree.encode()), written);
    const std::vector<uint8_t> again = VloxCodec::encode(VloxCodec::decode(ByteView::of(written)));
    EXPECT_EQ(std::string(again.begin(), again.end()), written) << "and the written file reads back to itself";

    const Layout& page = straight.layouts->at(0);
    ASSERT_EQ(page.items.size(), 20'001u);
    ASSERT_EQ(page.annots.size(), 20'001u);
    const Annotation& full = page.annots[0];
    EXPECT_EQ(full.type, "bezier");
    EXPECT_EQ(full.text, "Sample \xC3\xA9");
    EXPECT_EQ(full.html->str(), "<b>x</b>");
    EXPECT_EQ(full.nodes->at(0).inCtrl, (std::vector<double>{1, 2}));
    EXPECT_EQ(full.fillGradient->stops->size(), 2u);
    EXPECT_TRUE(full.spacing().paraSpaceBefore.has_value() && full.spacing().paraSpaceBefore->empty()) << "present and empty stays present";
    EXPECT_EQ(full.extra.at("extraKey"), JSONValue(1));
    EXPECT_EQ(page.items[0].xCof, JSONValue(150));
    EXPECT_EQ(page.items[0].groupStack, (std::vector<std::string>{"G1", "G2"}));

    // An empty object reads as a record with every field absent, not as a default-made plot item.
    const Annotation none;
    for (size_t i = 1; i < page.annots.size(); ++i) ASSERT_EQ(page.annots[i], none) << i;
    EXPECT_FALSE(page.items[1].statNumOnly.has_value());
    EXPECT_TRUE(PlotItem().statNumOnly.has_value());
}

}  // namespace shared_optional_test
}  // namespace kestrilo
