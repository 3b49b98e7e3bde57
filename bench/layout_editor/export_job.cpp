// A 10-page layout exported to PDF through the export dialog's job (save panel answered at once,
// job on the dialog's queue, progress posted to the dialog, the file written atomically, the dialog
// closed) beside the PDF writer alone on the same pages and inputs (no dialog, no file): what the
// job adds around the writer. Each page holds a 100,000-event dot plot, a title and six shapes.
// Needs a display: run under xvfb-run by hand.
#include "../BenchMain.h"
#include "../OneSampleSession.h"
#include "../WindowBench.h"
#include "foundation/Dispatch.h"
#include "layout_document/LayoutDoc.h"
#include "export_ui/ExportDialog.h"
#include "layout_editor/LayoutView.h"
#include "export_ui/PDFExporter.h"
#include "pdf_export/PDFPackageBuilder.h"
#include "session/SorvaneApp.h"
#include "shell/Application.h"
#include "shell/Prompter.h"

#include <QApplication>
#include <QCheckBox>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

using namespace sorvane;

struct TenPages : bench_session::OneSampleSession {
    std::unique_ptr<LayoutView> view;
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();

    TenPages() : OneSampleSession("bench_export_job", "events.fcs", 2, 100'000, false) {
        setPrompter(prompter);
        view = std::make_unique<LayoutView>(session);
        window_bench::showWindow(*view, 1200, 900);
        for (int page = 0; page < 10; ++page) {
            if (page > 0) view->addLayout();
            kestrilo::Layout layout = view->doc().active();
            layout.paper = "794x1123";
            std::vector<kestrilo::Annotation> annots;
            kestrilo::Annotation title;
            title.id = "t" + std::to_string(page), title.type = "text", title.x = 60, title.y = 30, title.size = 20;
            title.text = "Figure " + std::to_string(page + 1);
            annots.push_back(title);
            for (int k = 0; k < 6; ++k) {
                kestrilo::Annotation box;
                box.id = "b" + std::to_string(page) + "_" + std::to_string(k);
                box.type = k % 2 ? "ellipse" : "rect";
                box.x = 60 + 110.0 * k, box.y = 700, box.w = 90, box.h = 60;
                box.color = "#000000", box.fillColor = "#3366cc", box.size = 1;
                annots.push_back(box);
            }
            layout.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(annots));
            view->doc().setActive(std::move(layout));
            session->addPlotToLayout(fileId, 0, 1, std::nullopt, 60, 80, 400, 400, "dot", 96);
        }
        view->switchLayout(0);
        kestrilo::runMainQueueUntilIdle(60.0);
        // One export before either row is timed: the plots' render data are made on the first
        // export and cached, and whichever row ran first paid for them.
        const std::vector<kestrilo::Layout> all = layouts();
        (void)kestrilo::PDFPackageBuilder::build(all, PDFExporter::makeHost(PDFExporter::takeInputs(*view, all),
                                                                                  false, 300.0, nullptr));
    }
    std::vector<kestrilo::Layout> layouts() const { return view->doc().layoutValues(); }
};

TenPages& pages() {
    static TenPages* p = new TenPages;  // lives to the end: its GL objects go with the display
    return *p;
}

void pump() {
    kestrilo::runMainQueueUntilIdle(0.01);
    QApplication::processEvents();
}

void BM_TenPagePdfThroughTheDialogsJob(benchmark::State& state) {
    TenPages& p = pages();
    const std::filesystem::path out = p.folder.path / "ten.pdf";
    for (auto _ : state) {
        ExportDialog* dialog = ExportDialog::present(*p.view);
        for (QCheckBox* box : dialog->checkboxes) box->setChecked(true);
        p.prompter->choosePaths({out});
        dialog->onExport();
        while (!ExportDialog::openDialogs().empty()) pump();
    }
    state.counters["file_kB"] = double(std::filesystem::file_size(out)) / 1e3;
}
BENCHMARK(BM_TenPagePdfThroughTheDialogsJob)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TenPagePdfWriterAlone(benchmark::State& state) {
    TenPages& p = pages();
    const std::vector<kestrilo::Layout> layouts = p.layouts();
    size_t bytes = 0;
    for (auto _ : state) {
        std::shared_ptr<const PDFExporter::Inputs> inputs = PDFExporter::takeInputs(*p.view, layouts);
        std::optional<std::vector<uint8_t>> pdf =
            kestrilo::PDFPackageBuilder::build(layouts, PDFExporter::makeHost(inputs, false, 300.0, nullptr));
        bytes = pdf ? pdf->size() : 0;
        benchmark::DoNotOptimize(pdf);
    }
    state.counters["file_kB"] = double(bytes) / 1e3;
}
BENCHMARK(BM_TenPagePdfWriterAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    prepareOpenGL();
    auto* application = new QApplication(argc, argv);
    prepareApplication(*application);
    kestrilo::LayoutDoc::installAsSessionDocument();
    return bench_main::runBenchmarks(argc, argv);
}
