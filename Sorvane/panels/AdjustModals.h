#pragma once
// The small adjustment windows of the layout editor (image tone, white and round corners; opacity
// and gloss; vector to PNG; round corners and polygon to bezier of shapes): each previews its values
// on the page without an undo step and ends once, with OK as exactly one undo step and any other end
// (Cancel, the close button, the host gone) restoring what the page showed when it opened. One
// window per kind: opening a kind again brings its open window forward. Main thread only.
#include "layout_document/LayoutDoc.h"
#include "panels/AdjustModalHost.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QSlider;
class QVBoxLayout;

namespace kestrilo {
class SorvaneApp;
}
namespace sorvane {

class SliderFieldSync;

class AdjustModal : public QWidget {
    Q_OBJECT
public:
    AdjustModal(const std::string& kind, AdjustModalHost* host);
    ~AdjustModal() override;

    HostRef<AdjustModalHost> host;
    std::shared_ptr<kestrilo::SorvaneApp> session;  // the document outlives the view
    bool closed = false;
    const std::string kind;

    void finish(bool ok);
    void cancelClicked() { finish(false); }
    void okClicked() { finish(true); }

    // The open window of a kind, if any.
    static AdjustModal* openModal(const std::string& kind);
    // Shows the window centred and in front.
    void presentWindow(const QString& title);

protected:
    virtual void commit() = 0;
    virtual void restore() = 0;
    // The frame: a column with 14-pixel margins whose last row holds キャンセル and OK.
    QVBoxLayout* column = nullptr;
    QLabel* label(const QString& text, bool secondary = false);
    SliderFieldSync* sliderRow(double mn, double mx, double step, double value, int sliderWidth, int fieldWidth,
                                std::function<void(double)> onChange);
    void addButtons();
    void refreshHost();
    kestrilo::LayoutDoc& doc() const;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// Tone, white and round corners of the selected images, previewed from a snapshot.
class ImageRepairModal final : public AdjustModal {
    Q_OBJECT
public:
    // The pixels of a snapshot, decoded once by the first preview that needs them (any thread).
    struct DecodedSnapshot;
    struct Snap {
        kestrilo::SharedText dataUrl;
        double pxW = 0, pxH = 0;
        std::shared_ptr<DecodedSnapshot> decoded;
    };
    // kind "imageTone", "imageWhite" or "imageRoundCorners"
    static ImageRepairModal* present(const std::string& kind, AdjustModalHost* host);
    ImageRepairModal(const std::string& kind, std::vector<std::pair<std::string, Snap>> snapshot, AdjustModalHost* host);

    std::vector<std::pair<std::string, Snap>> snapshot;
    double low = 0, high = 1000;
    std::string mode = "transparentize";
    double value = 1000, pct = 0;
    SliderFieldSync *lowSync = nullptr, *highSync = nullptr, *valueSync = nullptr, *pctSync = nullptr;
    QLabel* modeLabel = nullptr;
    int64_t previews = 0;
    // A preview is made on a worker; only the newest one asked for is shown.
    bool previewPending() const;

    void lowChanged(double v);
    void highChanged(double v);
    void modeChanged(int tag);
    void applyPreview();

protected:
    void commit() override;
    void restore() override;

private:
    std::shared_ptr<std::atomic<uint64_t>> newestPreview_ = std::make_shared<std::atomic<uint64_t>>(0);
    uint64_t shownPreview_ = 0;
};

class OpacityModal final : public AdjustModal {
    Q_OBJECT
public:
    static OpacityModal* present(AdjustModalHost* host);
    OpacityModal(AdjustModalHost* host, double transparency, int64_t count);
    double transparency = 0;
    int64_t count = 0;
    SliderFieldSync* sync = nullptr;
    void applyPreview(double t);

protected:
    void commit() override;
    void restore() override;
};

class GlossModal final : public AdjustModal {
    Q_OBJECT
public:
    static GlossModal* present(AdjustModalHost* host);
    GlossModal(AdjustModalHost* host, int64_t count, kestrilo::LayoutDoc::GlossValues values);
    int64_t count = 0;
    std::string colorVal;
    double sizeVal = 3, opacityVal = 100;
    SliderFieldSync *sizeSync = nullptr, *opacitySync = nullptr;
    void colorChanged(const std::string& hex);
    void applyPreview();

protected:
    void commit() override;
    void restore() override;
};

class VectorToPngModal final : public AdjustModal {
    Q_OBJECT
public:
    struct Raster {
        std::string dataUrl;
        int64_t pxW = 0, pxH = 0;
    };
    static VectorToPngModal* present(AdjustModalHost* host);
    VectorToPngModal(AdjustModalHost* host, kestrilo::LayoutDoc::VectorToPngStart start);
    std::vector<kestrilo::Annotation> targets;
    QRectF bbox;
    double dpi = 300;
    QLabel* infoLabel = nullptr;
    SliderFieldSync* sync = nullptr;
    void applyPreview(double dpi);
    // The pixel size the rasteriser gives a box at a resolution: dpi / 96 per layout pixel, at least
    // 0.05, then lowered so that no side exceeds 8000; none when it is not a finite whole number.
    static std::optional<std::pair<int64_t, int64_t>> rasterSize(double w, double h, double dpi);
    static std::optional<Raster> rasterize(AdjustModalHost& host, const std::vector<kestrilo::Annotation>& annots, QRectF bbox,
                                           double dpi);

protected:
    void commit() override;
    void restore() override;
};

class RoundCornersModal final : public AdjustModal {
    Q_OBJECT
public:
    static RoundCornersModal* present(AdjustModalHost* host);
    RoundCornersModal(AdjustModalHost* host, std::string annotId, kestrilo::LayoutDoc::RoundCornersStart start);
    std::string annotId;
    kestrilo::LayoutDoc::Rect baseRect;
    double pct = 0;
    QLabel* infoLabel = nullptr;
    SliderFieldSync* sync = nullptr;
    void pctChanged(double v);

protected:
    void commit() override;
    void restore() override;
};

class PolygonBezierModal final : public AdjustModal {
    Q_OBJECT
public:
    static PolygonBezierModal* present(AdjustModalHost* host);
    PolygonBezierModal(AdjustModalHost* host, int64_t count);
    double angleDeg = 150;
    int64_t count = 0;
    SliderFieldSync* sync = nullptr;
    void angleChanged(double v);

protected:
    void commit() override;
    void restore() override;
};

}  // namespace sorvane
