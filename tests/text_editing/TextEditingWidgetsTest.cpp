// The text editing widgets on their own: the editor's line advances and script styles, and the axis-title
// field's hand-over and growth.
#include "text_editing/AnnotTextEditor.h"
#include "text_editing/AxisLabelEditor.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

using sorvane::AnnotTextEditor;

namespace text_editing_widgets_test {

TEST(TextEditorLines, AdvancesComeFromTheLineTopsAndTheBoxHeight) {
    struct Case {
        std::vector<double> tops;
        double h1;
        AnnotTextEditor::LineAdvances want;
    };
    // An advance is the gap to the next top, and the last line takes what the box height leaves:
    // tops 0, 20, 40 in a height of 62 give 20, 20 and 62 - 40 = 22. The second member repeats
    // that last advance. Without tops the whole height counts as one line.
    const Case cases[] = {
        {{0, 20, 40}, 62, {{20, 20, 22}, 22}},
        {{0}, 18, {{18}, 18}},
        {{}, 30, {{30}, 30}},
        {{0, 20}, 21, {{20, 2}, 2}},  // the last line never gets less than 2
    };
    for (const Case& c : cases) EXPECT_EQ(AnnotTextEditor::lineAdvances(c.tops, c.h1), c.want);
}

TEST(TextEditorStyles, ScriptsShrinkTheFontAndShiftTheBaseline) {
    AnnotTextEditor editor;
    struct Case {
        std::optional<std::string> script;
        double sizePt, fontPx;
        std::optional<double> offset;
    };
    // The pixel size is the point size times 4/3, so 12 pt is 16 px. Scripts take 0.78 of that,
    // 12.48. The shifts are measured on the full 16 px: -0.18 of it for "sub" and 0.34 for "sup",
    // positive being upwards.
    const Case cases[] = {
        {std::nullopt, 12, 16, std::nullopt},
        {"sub", 12, 12.48, -2.88},
        {"sup", 12, 12.48, 5.44},
        {std::nullopt, 0.1, 1, std::nullopt},  // never below one pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.value_or("none"));
        const AnnotTextEditor::StyleAttributes a =
            editor.styleAttributes({"#336699", false, false, std::nullopt, c.sizePt, c.script}, "center");
        EXPECT_NEAR(a.fontPx, c.fontPx, 1e-9);
        // This has to stop the test on a mismatch, since the next line dereferences the offset on
        // the strength of the expected value alone.
        ASSERT_EQ(a.baselineOffset.has_value(), c.offset.has_value());
        if (c.offset) EXPECT_NEAR(*a.baselineOffset, *c.offset, 1e-9);
        EXPECT_EQ(a.faColor, "#336699");
        // The fa attributes keep what was asked for: a script at 12 pt still records 12 here,
        // although its fontPx has shrunk.
        EXPECT_EQ(a.faSizePt, c.sizePt);
        EXPECT_EQ(a.faScript, c.script);
        EXPECT_EQ(a.alignment, Qt::AlignHCenter);
    }
}

// --- Axis titles ---------------------------------------------------------------------------------------

TEST(AxisLabelField, HandsTheTrimmedTextOverOnce) {
    QWidget host;
    host.resize(300, 100);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    struct Case {
        QString typed;
        Qt::Key end;
        std::string want;
    };
    // Return and Escape both hand the text over, and blank input is handed over as an empty string
    // instead of being dropped.
    for (const Case& c : {Case{"  CD4 (A)  ", Qt::Key_Return, "CD4 (A)"}, Case{"typed", Qt::Key_Escape, "typed"},
                          Case{"   ", Qt::Key_Return, ""}}) {
        auto* editor = new sorvane::AxisLabelEditor(&host);
        std::vector<std::string> got;
        // The callback holds a reference to this iteration's vector, so the editor is deleted at
        // the end of the body and not left to its parent, which outlives the vector.
        editor->commit = [&](const std::string&, const std::string&, const std::string& text) { got.push_back(text); };
        editor->setGeometry(10, 10, 60, 24);
        editor->field->setGeometry(2, 2, 56, 20);
        editor->show();
        editor->focus();
        QTest::keyClicks(editor->field, c.typed);
        QTest::keyClick(editor->field, c.end);
        QTest::qWait(10);  // the focus loss that follows hands nothing over again
        host.setFocus();
        QTest::qWait(10);
        // Comparing with a one-element vector checks the text and the number of calls together.
        EXPECT_EQ(got, std::vector<std::string>{c.want});
        delete editor;
    }
}

TEST(AxisLabelField, GrowsWithTheTextAndNeverShrinks) {
    QWidget host;
    host.resize(600, 100);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    sorvane::AxisLabelEditor editor(&host);
    editor.setGeometry(10, 10, 40, 24);
    editor.field->setGeometry(2, 2, 36, 20);
    editor.show();
    editor.focus();
    QTest::keyClicks(editor.field, "a much longer axis title");
    const int grown = editor.width();
    // The text gets 12 pixels of room, rounded up to a whole pixel. The field stays 4 narrower
    // than the editor, the same 2-pixel margin on each side as in the starting 40 and 36.
    EXPECT_EQ(grown, int(std::ceil(editor.textWidth() + 12)));
    EXPECT_EQ(editor.field->width(), grown - 4);
    QTest::keyClick(editor.field, Qt::Key_Backspace);
    QTest::keyClick(editor.field, Qt::Key_Backspace);
    EXPECT_EQ(editor.width(), grown);
    editor.commit = nullptr;
}

}  // namespace text_editing_widgets_test
