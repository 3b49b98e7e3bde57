#pragma once
// A text annotation's content between its stored form (text, markup and uniform style fields) and
// the styled runs that rich-text editing works on; writing back keeps an auto-width box fitted and
// the first baseline in place on the page.
#include "text/TextLayout.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

struct Annotation;

namespace AnnotTextEdit {

struct BaseStyle {
    std::string color;
    bool bold = false;
    bool italic = false;
    double sizePt = 12;
    std::optional<std::string> script;
    bool operator==(const BaseStyle&) const = default;
};

BaseStyle baseStyle(const Annotation& annotation);
bool isEmpty(const std::vector<TextLayout::FlatRun>& runs);
std::vector<TextLayout::FlatRun> seedRuns(const Annotation& annotation);
void apply(Annotation& annotation, const std::vector<TextLayout::FlatRun>& runs);
// A whole text in one colour: its own and every run's, the runs' other styles kept.
void setColor(Annotation& annotation, const std::string& color);
Annotation editingSnapshot(const Annotation& annotation, const std::vector<TextLayout::FlatRun>& runs, bool shapeMode);
TextLayout::Model editingModel(const Annotation& annotation, bool shapeMode, double ptScale);
TextLayout::Model editingModel(const Annotation& annotation, const std::vector<TextLayout::FlatRun>& runs,
                               bool shapeMode, double ptScale);

}  // namespace AnnotTextEdit
}  // namespace kestrilo
