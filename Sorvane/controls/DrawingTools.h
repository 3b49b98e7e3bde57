#pragma once
// The drawing tools: the tool chosen for the next gesture on the page and what a new shape, line,
// arrow or text box is made with. The layout view holds one; the toolbar, the menus and the colour
// picker change it through its operations, and the toolbar and the page's overlay follow its
// signals. Main thread only.
#include <QObject>

#include <optional>
#include <string>

namespace sorvane {

class DrawingTools final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // "select", "line", "arrow", "rect", "ellipse", "poly", "bezier" or a parametric shape's kind.
    const std::string& mode() const { return mode_; }
    // The end of a new arrow that carries its head: "end" or "start".
    const std::string& arrowHead() const { return arrowHead_; }
    const std::string& arrowStyle() const { return arrowStyle_; }
    const std::string& arrowSize() const { return arrowSize_; }
    // None: a solid line.
    const std::optional<std::string>& lineDash() const { return lineDash_; }
    double lineWidth() const { return lineWidth_; }
    double textSize() const { return textSize_; }
    const std::string& strokeColor() const { return stroke_; }
    const std::string& fillColor() const { return fill_; }
    // "fill" answers the fill colour, any other target the stroke colour.
    const std::string& color(const std::string& target) const { return target == "fill" ? fill_ : stroke_; }

    // Chooses the tool; an arrow's variant names the end its head goes on. Every choice tells
    // modeChanged, a repeated one too: the toolbar's buttons show the variant chosen.
    void chooseMode(const std::string& mode, const std::optional<std::string>& arrowHead = std::nullopt);
    void setArrowStyle(const std::string& style, const std::string& size);
    void setLineDash(const std::optional<std::string>& dash);
    void setLineWidth(double width);
    void setTextSize(double pt);
    // "fill" sets the fill colour, any other target the stroke colour.
    void setColor(const std::string& target, const std::string& color);

signals:
    void modeChanged();

private:
    std::string mode_ = "select";
    std::string arrowHead_ = "end";
    std::string arrowStyle_ = "classic";
    std::string arrowSize_ = "small";
    std::optional<std::string> lineDash_;
    double lineWidth_ = 2;
    double textSize_ = 12;
    std::string stroke_ = "#000000";
    std::string fill_ = "#ffffff";
};

}  // namespace sorvane
