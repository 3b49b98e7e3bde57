// Layout runs on the main, export and render queues at once, over one shared resolver whose caches
// start cold: every thread must get what one thread alone gets.
#include "foundation/NumberText.h"
#include "text/AnnotFontResolver.h"
#include "text/TextLayout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace kestrilo {
namespace {

std::vector<TextLayout::Model> models() {
    std::vector<TextLayout::Model> out;
    const char* texts[] = {"CD4+ T cells 12.5%", "日本語のラベル テスト", "mixed 混在 text ვ", "Wide WWW iii\nsecond",
                           "a b c d e f g h i j k l m n o p"};
    for (int i = 0; i < 40; ++i) {
        TextLayout::Model m;
        m.text = texts[i % 5];
        m.sizePt = 8 + i % 7;
        m.w = 40 + 7 * i;
        m.bold = i % 3 == 0;
        m.italic = i % 4 == 1;
        m.mono = i % 6 == 5;
        m.color = "#336699";
        if (i % 2) m.html = "<b>bold</b> and <i>斜体</i> <span style=\"font-size:" + NumberText::integer(9 + i % 5) + "pt\">sized</span><br>次の行";
        out.push_back(m);
    }
    return out;
}

TEST(TextLayoutThreads, EightThreadsLayOutTheSameAsOne) {
    if (!std::filesystem::exists("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf")) {
        GTEST_SKIP() << "fonts-liberation2 is not installed";
    }
    const std::vector<TextLayout::Model> input = models();
    std::vector<TextLayout::Result> expected;
    {
        AnnotFontResolver alone(makeSystemFontBackend());
        for (const TextLayout::Model& m : input) expected.push_back(*TextLayout::layout(m, alone));
    }

    AnnotFontResolver shared(makeSystemFontBackend());
    constexpr int kThreads = 8;
    std::vector<std::vector<TextLayout::Result>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread starts at another model, so first lookups of the same entries overlap.
            for (size_t k = 0; k < input.size(); ++k) {
                const size_t i = (k + size_t(t) * 5) % input.size();
                got[size_t(t)].push_back(*TextLayout::layout(input[i], shared));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (size_t k = 0; k < input.size(); ++k) {
            const size_t i = (k + size_t(t) * 5) % input.size();
            EXPECT_EQ(got[size_t(t)][k], expected[i]) << "thread " << t << " model " << i;
        }
    }
}

}  // namespace
}  // namespace kestrilo
