#pragma once
// The probes of the diagnostic mode, in the order the runner calls them. Each prints its own lines
// and returns; none stops the run.

namespace sorvane::selfcheck {

// Before the layout window and the seed annotation.
void probeResidentDump();        // residentdump, throwaway
void probeDocPerf();             // docperf
void probeWindowEdge();          // edge

// After them.
void probeToolbar();             // toolbar
void probeArrowPreview();        // arrowPreview
void probeStatsCompWorkspace();  // statscomp, workspace half
void probeTextCaret();           // zoomclamp ... statscomp (layout half), calling the four below in its order
void probeZoomClamp();           // zoomclamp
void probeAnnotMSAA();           // annotmsaa
void probeMarquee();             // marquee
void probeColorPickerGradient(); // colorpicker_gradient_autoopen
void probeStatsCompLayout();     // statscomp, layout half
void probeAxisLock();            // axislock
void probeGridSnap();            // gridsnap
void probeZOrderBands();         // zorderbands
void probeGraphPanel();          // graphpanel[density], graphpanel[hist], plotsettings
void probeGraphPanelFront();     // graphpanelfront
void probeGroupPillReorder();    // grouppillreorder
void probeLayoutTabReorder();    // layouttabreorder
void probeToolbarWidth();        // tbwidth
void probeShapeButtons();        // shapebtn
void probePDFImport();           // pdfimport
void probePDFJpegReal();         // pdfjpegreal
void probeModernPDF();           // modernpdf
void probeImportUndo();          // importundo, importundo2
void probeCompUndo();            // compundo
void probeCompResetOrig();       // compresetorig
void probeBoolOrient();          // boolorient
void probePPTXPreset();          // pptxpreset
void probeAI();                  // ai
void probeDragPerf();            // dragperf
void probeDragScale();           // dragscale
void probeDash();                // dash
void probeLayoutPerf();          // layoutperf
void probeDiagArrow();           // diagarrow
void probePasteCaret();          // pastecaret
void probePDFStitching();        // pdfstitching
void probePDFPPTXReal();         // pdfpptxreal
void probePDFLinearReal();       // pdflinearreal
void probeGradientPDF();         // gradientpdf
void probeImagePDF();            // imagepdf
void probeExportAI();            // exportai
void probeUnderline();           // underline
void probeImagePNG();            // imgpng
void probeImageRound();          // imground[1to1], imground[shrink]
void probeClipboardSVG();        // clipboardsvg

}  // namespace sorvane::selfcheck
