#pragma once
// A walk over every row of the workspace outline's model, for the outline's tests.
#include "shell/WorkspaceOutline.h"

#include <functional>
#include <vector>

namespace sorvane::test::workspace_outline_test {

// Every row, depth first in tree order.
inline void forEachRow(const WSOutlineModel& model, const std::function<void(const QModelIndex&)>& visit) {
    std::vector<QModelIndex> stack;
    for (int r = model.rowCount() - 1; r >= 0; --r) stack.push_back(model.index(r, 0));
    while (!stack.empty()) {
        const QModelIndex i = stack.back();
        stack.pop_back();
        visit(i);
        for (int r = model.rowCount(i) - 1; r >= 0; --r) stack.push_back(model.index(r, 0, i));
    }
}

}  // namespace sorvane::test::workspace_outline_test
