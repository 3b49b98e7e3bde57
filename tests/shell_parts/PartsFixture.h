#pragma once
// A session written by the test, a scripted prompter, and pointer and drag events sent to a widget
// at points of its window (where a real press would land).
#include "foundation/Dispatch.h"
#include "sample_data/Localization.h"
#include "session/SessionFixture.h"
#include "session/SorvaneApp.h"
#include "shell/Prompter.h"
#include "shell/ShellFixture.h"  // settle()
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace sorvane::test {

class PartsTest : public ::testing::Test {
protected:
    void SetUp() override {
        script = std::make_shared<ScriptedPrompter>();
        setPrompter(script);
    }
    void TearDown() override {
        settle();
        setPrompter(std::make_shared<ScriptedPrompter>());
    }

    // A mouse event of the left button (or `button`) at a point of the widget's window.
    static void mouse(QWidget* target, QEvent::Type type, QPointF windowPoint, Qt::MouseButton button = Qt::LeftButton) {
        ASSERT_NE(target, nullptr);
        const QPointF local = target->mapFrom(target->window(), windowPoint);
        const QPointF global = target->window()->mapToGlobal(windowPoint);
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button);
        QMouseEvent event(type, local, windowPoint, global, type == QEvent::MouseMove ? Qt::NoButton : button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    static void click(QWidget* target, QPointF windowPoint) {
        QPointer<QWidget> guard(target);
        mouse(target, QEvent::MouseButtonPress, windowPoint);
        if (guard) mouse(target, QEvent::MouseButtonRelease, windowPoint);
    }
    // Press, release, double-click, release: what Qt delivers for a double click.
    static void doubleClick(QWidget* target, QPointF windowPoint) {
        click(target, windowPoint);
        mouse(target, QEvent::MouseButtonDblClick, windowPoint);
        mouse(target, QEvent::MouseButtonRelease, windowPoint);
    }
    static void rightClick(QWidget* target) {
        const QPointF at = target->mapTo(target->window(), QRectF(target->rect()).center());
        mouse(target, QEvent::MouseButtonPress, at, Qt::RightButton);
        mouse(target, QEvent::MouseButtonRelease, at, Qt::RightButton);
    }

    static std::unique_ptr<QMimeData> rows(const char* type, const std::vector<std::string>& items) {
        auto mime = std::make_unique<QMimeData>();
        std::string joined;
        for (size_t i = 0; i < items.size(); ++i) joined += (i ? "\n" : "") + items[i];
        mime->setData(QString::fromLatin1(type), QByteArray::fromStdString(joined));
        return mime;
    }
    // Whether the widget accepts a drag of these rows entering it.
    static bool dragEnter(QWidget* target, const char* type, const std::vector<std::string>& items) {
        const auto mime = rows(type, items);
        QDragEnterEvent event(QPoint(4, 4), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
    // Whether the drop of these rows on the widget succeeded; as in a real drag, the drag enters first.
    static bool drop(QWidget* target, const char* type, const std::vector<std::string>& items) {
        const auto mime = rows(type, items);
        QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent event(QPointF(4, 4), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        event.ignore();
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    }

    std::shared_ptr<ScriptedPrompter> script;
    std::shared_ptr<kestrilo::SorvaneApp> app = kestrilo::SorvaneApp::create();
};

}  // namespace sorvane::test
