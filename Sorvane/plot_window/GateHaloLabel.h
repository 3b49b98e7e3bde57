#pragma once
// One line of text drawn with a halo, lying on the gate overlay: a gate's name and share. Clicks pass
// through it to the overlay below. Set the fields, then ask for a redraw and a new size.
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace sorvane {

class GateHaloLabel : public QWidget {
    Q_OBJECT
public:
    explicit GateHaloLabel(QWidget* parent = nullptr);

    QString text;
    QFont font;  // bold 18
    QColor textColor = Qt::black;
    QColor haloColor = Qt::white;
    double haloWidthPt = 1.0;

    // The size of text in font (zero for an empty text).
    QSizeF textSize() const;
    // Zero for an empty text, else the text size plus twice the halo, rounded up.
    QSize intrinsicContentSize() const;
    QSize sizeHint() const override { return intrinsicContentSize(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace sorvane
