#pragma once
// One line of text drawn with a halo, lying on the gate overlay: a gate's name and share. Clicks pass
// through it to the overlay below.
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace sorvane {

class GateHaloLabel : public QWidget {
    Q_OBJECT
public:
    explicit GateHaloLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setTextColor(const QColor& color);
    const QColor& textColor() const { return textColor_; }
    void setLabelFont(const QFont& font);
    const QFont& labelFont() const { return font_; }
    QColor haloColor = Qt::white;
    double haloWidthPt = 1.0;

    // The text's size in the font, zero for an empty text.
    QSizeF textSize() const;
    // The text size plus the halo on each side, rounded up; zero for an empty text.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    QColor textColor_ = Qt::black;
};

}  // namespace sorvane
