#include "layout_document/LayoutDoc.h"
#include "layout_editor/LayoutEditorInstall.h"
#include "support/ApplicationTestMain.h"

int main(int argc, char** argv) {
    return sorvane::testing::runApplicationTests(argc, argv, [] {
        kestrilo::LayoutDoc::installAsSessionDocument();
        sorvane::enableLayoutEditor();  // workspace windows carry the editor, as in the program
    });
}
