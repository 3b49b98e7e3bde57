#pragma once
// One line of text drawn with a halo, lying on the gate overlay: a gate's name and share. Clicks pass
// through it to the overlay below. Set the fields, then ask for a redraw and a new size.
#include <QColor>
#include <QFont>
#include <QImage>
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

private:
    // What the drawn label follows from: the plot's every frame paints the labels again, and the
    // halo's stroke around the glyphs costs far more than putting the drawn label down.
    struct Look {
        QString text;
        QFont font;
        QColor textColor, haloColor;
        double haloWidthPt = 0;
        QSize size;
        qreal pixelRatio = 0;
        bool operator==(const Look&) const = default;
    };
    void draw(QPainter& painter) const;
    Look drawnLook_;
    QImage drawn_;   // transparent around the label, at the widget's pixel ratio
};

}  // namespace sorvane
