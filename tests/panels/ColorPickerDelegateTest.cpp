// The colour picker against a delegate of the test's own, without a layout view: what it asks and tells
// the editor it colours for, and that it keeps no session and writes no recent colour without one.
#include "controls/ColorPickerControls.h"
#include "foundation/Preferences.h"
#include "panels/ColorPicker.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace color_picker_delegate_test {

using sorvane::AnnotColorPicker;

class RecordingDelegate final : public QObject, public sorvane::ColorPickerDelegate {
public:
    std::vector<std::string> calls;
    std::string current = "#FF0000";
    std::string currentColorHex(const std::string& target) override {
        calls.push_back("current " + target);
        return current;
    }
    std::optional<kestrilo::Gradient> currentGradient(const std::string&) override { return std::nullopt; }
    void colorPickerDidChangeLive(const std::string& color, const std::string& target) override {
        calls.push_back("live " + color + " " + target);
    }
    void colorPickerDidCommit(const std::string& color, const std::string& target) override {
        calls.push_back("commit " + color + " " + target);
    }
    void colorPickerDidCancel() override { calls.push_back("cancel"); }
    void colorWellHex(std::optional<QColor>, const std::function<void(std::optional<std::string>)>& completion) override {
        completion(std::nullopt);
    }
};

class ColorPickerDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        kestrilo::Preferences::standard().remove("nativeRecentColors");
        host.resize(600, 500);
        picker = new AnnotColorPicker(&host);
        picker->setDelegate(delegate.get(), delegate.get());
    }
    QWidget host;
    std::unique_ptr<RecordingDelegate> delegate = std::make_unique<RecordingDelegate>();
    AnnotColorPicker* picker = nullptr;
};

// It opens on the delegate's colour, reports each live change with its target, commits the colour
// normalised, then ends with a cancel that lets the delegate close an open session; "transparent" is
// committed without becoming a recent colour.
TEST_F(ColorPickerDelegateTest, LiveChangesCommitsAndTheCloseGoToTheDelegate) {
    picker->present(&host, "fill", QRectF(10, 10, 20, 20));
    ASSERT_EQ(delegate->calls, (std::vector<std::string>{"current fill"}));
    EXPECT_EQ(picker->originalColor, "#FF0000");
    picker->setMode("rgb");
    ASSERT_EQ(picker->fields().size(), 3u);
    picker->fields()[1]->onCommit("30");
    ASSERT_EQ(delegate->calls.size(), 2u);
    EXPECT_EQ(delegate->calls[1].rfind("live ", 0), 0u) << delegate->calls[1];
    EXPECT_NE(delegate->calls[1].find(" fill"), std::string::npos) << delegate->calls[1];

    delegate->calls.clear();
    picker->commit("#ABCDEF", true);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"commit #abcdef fill", "cancel"}));
    EXPECT_TRUE(picker->isHidden());
    EXPECT_EQ(AnnotColorPicker::recentColors(), (std::vector<std::string>{"#abcdef"}));

    picker->present(&host, "stroke", QRectF());
    delegate->calls.clear();
    picker->commit("none", false);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"commit transparent stroke"}));
    EXPECT_FALSE(picker->isHidden()) << "a commit without close keeps the picker open";
    EXPECT_EQ(AnnotColorPicker::recentColors(), (std::vector<std::string>{"#abcdef"}));
    picker->cancel();
    EXPECT_EQ(delegate->calls.back(), "cancel");
}

// Once the delegate's object is gone the picker tells nobody and keeps no recent colour.
TEST_F(ColorPickerDelegateTest, AGoneDelegateIsToldNothing) {
    picker->present(&host, "fill", QRectF());
    ASSERT_FALSE(picker->isHidden());
    delegate.reset();
    EXPECT_EQ(picker->delegate(), nullptr);
    picker->commit("#123456", true);
    EXPECT_TRUE(AnnotColorPicker::recentColors().empty());
    EXPECT_TRUE(picker->isHidden());
}

}  // namespace color_picker_delegate_test
