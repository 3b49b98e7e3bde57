// The slider and field pair: snapping, clamping, what a typed text commits and when the change
// callback runs; the field's numbers never follow a locale that writes decimal commas.
#include "controls/SliderFieldSync.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

namespace slider_field_sync_test {

using sorvane::SliderFieldSync;

struct Pair {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QSlider* slider = new QSlider(Qt::Horizontal, window.get());
    QLineEdit* field = SliderFieldSync::makeNumberField(52, window.get());
    std::vector<double> changes;
    SliderFieldSync* sync = nullptr;
    Pair(double mn, double mx, double step, double scale, double initial) {
        sync = new SliderFieldSync(slider, field, mn, mx, step, scale, [this](double v) { changes.push_back(v); }, initial);
    }
    void type(const std::string& text) {
        field->setText(QString::fromStdString(text));
        sync->commitField();
    }
};

// Numbers that follow the C library's or Qt's locale would be written "3,3" here.
class GermanLocale : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = std::setlocale(LC_ALL, nullptr);
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        savedQt_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void TearDown() override {
        std::setlocale(LC_ALL, saved_.c_str());
        QLocale::setDefault(savedQt_);
    }
    std::string saved_;
    QLocale savedQt_;
};

TEST_F(GermanLocale, ConstructionShowsTheSnappedStartWithoutACallback) {
    Pair pair(0.5, 8, 0.1, 1, 3.27);
    EXPECT_EQ(pair.field->text(), "3.3");
    EXPECT_DOUBLE_EQ(pair.sync->value(), 3.3);
    EXPECT_TRUE(pair.changes.empty());
    EXPECT_DOUBLE_EQ(pair.sync->valueAtPosition(pair.slider->value()), 3.3);
}

TEST_F(GermanLocale, TypedTextsCommitSnappedClampedValues) {
    struct Case {
        double mn, mx, step, scale, start;
        std::string typed;
        double committed;     // the value afterwards
        std::string shown;    // the field afterwards
        bool calls;           // whether onChange ran
    };
    const std::vector<Case> cases{
        {1, 99, 1, 1, 10, "150", 99, "99", true},                // above the maximum: the maximum
        {-10, 10, 1, 1, 0, "2.5", 3, "3", true},                 // halves away from zero
        {-10, 10, 1, 1, 0, "-2.5", -3, "-3", true},
        {0.5, 8, 0.1, 1, 1, "0.26", 0.5, "0.5", true},           // below the minimum after snapping
        {0.5, 8, 0.1, 1, 1, "12", 8, "8.0", true},
        {0.2, 2, 0.05, 100, 0.25, "40", 0.4, "40", true},        // a percentage field: no decimals
        {0.5, 8, 0.1, 1, 2, "1,5", 1.5, "1.5", true},            // a decimal comma is read as a point
        {0.5, 8, 0.1, 1, 2, " 3.3 ", 3.3, "3.3", true},
        {0.5, 8, 0.1, 1, 2, "12 px", 2, "2.0", false},           // not a number: the value stays
        {0.5, 8, 0.1, 1, 2, "1e3", 8, "8.0", true},              // an exponent is a number
        {0.5, 8, 0.1, 1, 2, "", 2, "2.0", false},
        {0.5, 8, 0.1, 1, 2, "nan", 2, "2.0", false},
        {0.5, 8, 0.1, 1, 2, "1e400", 2, "2.0", false},
        {0.5, 8, 0.1, 1, 2, "2.04", 2, "2.0", false},            // the same multiple: no call
        {5, 1, 1, 1, 3, "2", 5, "5", false},                     // minimum above maximum: the minimum wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Pair pair(c.mn, c.mx, c.step, c.scale, c.start);
        pair.type(c.typed);
        EXPECT_NEAR(pair.sync->value(), c.committed, 1e-12);
        EXPECT_EQ(pair.field->text().toStdString(), c.shown);
        EXPECT_EQ(pair.changes.size(), c.calls ? 1u : 0u);
    }
}

TEST_F(GermanLocale, PercentFieldShowsScaledValue) {
    Pair pair(0.2, 2.0, 0.05, 100, 0.85);
    EXPECT_EQ(pair.field->text(), "85");
    Pair gamma(0.15, 1.0, 0.01, 1, 0.05);  // a stored value below the range is shown clamped
    EXPECT_EQ(gamma.field->text(), "0.15");
    EXPECT_TRUE(gamma.changes.empty());
}

TEST(SliderFieldSync, DraggingAcrossOneMultipleCallsOnce) {
    Pair pair(0, 10, 1, 1, 0);
    // One position a step: three moves onto the same position are one change.
    for (int i = 0; i < 3; ++i) pair.slider->setValue(4);
    pair.slider->setValue(5);
    EXPECT_EQ(pair.changes, (std::vector<double>{4, 5}));
    EXPECT_EQ(pair.field->text(), "5");
}

TEST(SliderFieldSync, ReturnThenLeavingTheFieldCommitsOnce) {
    Pair pair(0, 100, 1, 1, 10);
    pair.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pair.window.get()));
    pair.field->setFocus();
    pair.field->selectAll();
    QTest::keyClicks(pair.field, "42");
    QTest::keyClick(pair.field, Qt::Key_Return);
    pair.slider->setFocus();  // leaving the field ends its editing a second time
    QApplication::processEvents();
    EXPECT_EQ(pair.changes, (std::vector<double>{42}));
    EXPECT_EQ(pair.slider->value(), 42);
}

TEST(SliderFieldSync, AnUpdateFromInsideTheCallbackIsIgnored) {
    Pair pair(0, 10, 1, 1, 0);
    int calls = 0;
    pair.sync->onChange = [&](double) {
        ++calls;
        pair.sync->apply(9);  // still applying: nothing happens
    };
    pair.sync->apply(3);
    EXPECT_EQ(calls, 1);
    EXPECT_DOUBLE_EQ(pair.sync->value(), 3);
    EXPECT_EQ(pair.field->text(), "3");
}

}  // namespace slider_field_sync_test
