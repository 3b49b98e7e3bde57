#pragma once
// The inspector beside the page: stroke and fill colour, line width, opacity and rotation of the
// selected annotations, the box of the selection, and the gloss of annotations or plot items. It is
// filled from the document after every selection change and writes through the document's
// operations (colours and opacity coalesced into one undo step per run).
#include "panels/AnnotInspectorDelegate.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class QCheckBox;
class QLineEdit;
class QSlider;

namespace kestrilo {
class LayoutDoc;
struct Gloss;
}  // namespace kestrilo

namespace sorvane {

class ColorWell;
class SliderFieldSync;

class AnnotInspector final : public QWidget {
    Q_OBJECT
public:
    explicit AnnotInspector(QWidget* parent = nullptr);

    void updateFromSelection();
    void strokeChanged();
    void fillChanged();
    void lwChanged();
    void opacityChanged(double percent);
    void rotChanged();
    void geomChanged();
    void glossChanged();
    // The box fields from the selection's box as it stands (it moves while dragged).
    void updateGeometryFields();

    static const std::unordered_set<std::string>& strokeKinds();
    static const std::unordered_set<std::string>& fillKinds();
    static const std::unordered_set<std::string>& lineWidthKinds();
    // "3" for whole values, else one decimal ("2.3").
    static std::string numberText(double value);
    // A field's whole text as one number in the C locale's form; none otherwise.
    static std::optional<double> fieldNumber(const QLineEdit& field);

    HostRef<AnnotInspectorDelegate> delegate;
    ColorWell* strokeWell = nullptr;
    ColorWell* fillWell = nullptr;
    QLineEdit* lwField = nullptr;
    QSlider* opacitySlider = nullptr;
    QLineEdit* opacityField = nullptr;
    SliderFieldSync* opacitySync = nullptr;
    QLineEdit* rotField = nullptr;
    QLineEdit *xField = nullptr, *yField = nullptr, *wField = nullptr, *hField = nullptr;
    QCheckBox* glossCheck = nullptr;
    ColorWell* glossWell = nullptr;
    QLineEdit* glossSizeField = nullptr;
    QLineEdit* glossOpacityField = nullptr;
    bool suppress = false;
    bool itemMode = false;
    std::vector<QWidget*> annotOnlyRows;
    QWidget* glossRow = nullptr;

private:
    struct Box {
        double x, y, w, h;
    };
    std::optional<Box> currentBox() const;
    void fillGloss(const std::optional<kestrilo::Gloss>& gloss);
    void redraw();
    kestrilo::LayoutDoc* doc() const;
};

}  // namespace sorvane
