#pragma once
// Every widget of one class in a widget tree, pre-order: the root itself first when it is one, then
// each child widget's own collection in child order. Windows parented to a widget are not part of
// its tree.
#include <QWidget>

#include <vector>

namespace sorvane::selfcheck {

template <class View>
std::vector<View*> collectViews(QWidget* root) {
    std::vector<View*> found;
    if (!root) return found;
    if (auto* view = qobject_cast<View*>(root)) found.push_back(view);
    for (QObject* child : root->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isWindow()) continue;
        const std::vector<View*> below = collectViews<View>(widget);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

}  // namespace sorvane::selfcheck
