#pragma once
// Makes every new workspace window carry the layout editor.
namespace sorvane {
void enableLayoutEditor();
}
