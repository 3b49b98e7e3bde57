#pragma once
// The toolbar's self-drawn controls: one flat look of rounded light buttons that turn accent blue
// when active. They report clicks through closures; only the aspect lock changes its own state.
#include "controls/ToolbarIcons.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QFrame;

namespace sorvane {

// The rounded background of the buttons: accent when active, else face with an edge outline.
void drawToolButtonBackground(QPainter& painter, bool active, const QRectF& bounds);

class ClosureButton final : public QPushButton {
public:
    ClosureButton(const QString& title, std::function<void()> handler, QWidget* parent = nullptr);
    std::function<void()> handler;
};

// The toolbar's tool button with on and off images or bold text (the plot window's tool bars keep
// their own ModeButton).
class ToolModeButton final : public QWidget {
public:
    // With on and off images, or with bold text at a size; fixed at the given size.
    ToolModeButton(ToolbarIcon normal, ToolbarIcon active, QSize size, QWidget* parent = nullptr);
    ToolModeButton(const QString& text, double fontSize, QSize size, QWidget* parent = nullptr);

    bool isOn = false;
    std::function<void()> onClick;
    ToolbarIcon imgNormal, imgActive;
    QString text;
    double fontSize = 12;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

class AspectLockToggle final : public QWidget {
public:
    explicit AspectLockToggle(QWidget* parent = nullptr);
    bool isOn = false;
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

class ColorBarButton final : public QWidget {
public:
    // "stroke" shows the stroke colour icon; any other kind the fill colour icon.
    explicit ColorBarButton(const std::string& kind, QWidget* parent = nullptr);
    std::function<void()> onClick;
    std::string barColor = "transparent";
    ToolbarIcon icon;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

class FlatToolButton final : public QAbstractButton {
public:
    FlatToolButton(std::optional<ToolbarIcon> image, const QString& title, std::function<void()> handler,
                   QWidget* parent = nullptr);
    std::function<void()> handler;
    bool forceActive = false;
    bool observesState = false;  // drawn active while checked
    ToolbarIcon image;

    // Drawn active: forced, checked while observing the state, or held down.
    bool drawnActive() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

FlatToolButton* makePrimaryButton(const QString& title, const QString& tooltip, std::function<void()> handler,
                                  QWidget* parent = nullptr);
QFrame* makeToolbarSeparator(QWidget* parent = nullptr);

}  // namespace sorvane
