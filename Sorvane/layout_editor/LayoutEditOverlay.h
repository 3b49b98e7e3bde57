#pragma once
// The editing layer over the page: a transparent widget over the canvas that takes every pointer and
// key event of the page, resolves what a press grabs, keeps the state of the one gesture under way
// (with its single undo checkpoint) and paints the editing decorations over the GPU-drawn page.
// Its own coordinates are viewport pixels; every hit test and gesture works in page units (96 per
// inch, origin at the page's top left, y down) through the host's scroll view. Main thread only.
#include "image/ImageAdjust.h"
#include "layout_document/LayoutDoc.h"
#include "layout_editing/LayoutHandleGeom.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QLabel;
class QMenu;
class QVariant;
class QPainter;

namespace sorvane {

class LayoutView;

class LayoutEditOverlay final : public QWidget {
    Q_OBJECT
public:
    explicit LayoutEditOverlay(QWidget* parent = nullptr);
    ~LayoutEditOverlay() override;

    // What the current gesture acts on. One kind with the payload fields that kind uses.
    struct Target {
        enum class Kind {
            none, item, annot, draw, resize, rotate, endpoint, polyVertex, bezierNode, bezierNodeControl,
            bezierCmdVertex, bezierCmdControl, cropHandle, guide, textWidth, itemFramePad, groupResize,
            itemFramePadCorner, plotLabel, groupFrame, blockArrowAdjust, marquee, rotateGroup, pan
        };
        Kind kind = Kind::none;
        std::string id;         // annotation, plot item or group id
        bool isAnnot = false;   // resize
        std::string name;       // handle, endpoint ("p1"/"p2"), guide ("h"/"v"), label role, tool, adjust role
        QRectF box;             // resize: the box at the press; itemFramePadCorner: the frame at the press
        int64_t index = 0;      // node or command index; textWidth side (0 left, 1 right)
        double fx = 0, fy = 0;  // groupResize handle fractions
        QPointF p1, p2;         // endpoint: stored start and end points at the press
        double rotation = 0;    // endpoint: stored rotation at the press
        bool operator==(const Target&) const = default;
    };

    // A hover cursor: a system shape, or a glyph the overlay draws (a double arrow at an angle,
    // counter-clockwise positive, or the four-way move arrows).
    struct HoverCursor {
        enum class Kind { arrow, crosshair, iBeam, openHand, resizeUpDown, resizeLeftRight, move, doubleArrow };
        Kind kind = Kind::arrow;
        double angle = 0;  // doubleArrow only
        bool operator==(const HoverCursor&) const = default;
    };

    QPointer<LayoutView> host;

    // --- Gesture state ----------------------------------------------------------------------------------
    QPointF labelDragAnchor;
    kestrilo::ImageCropDraft cropDragStart;
    std::optional<QRectF> marqueeRect;
    bool spaceDown = false;
    QPointF panStartOrigin, panStartAnchor;
    bool panCursorPushed = false;
    Target target;
    QPointF startPt;
    std::optional<QPointF> nodeDragOrigin;
    QPointF origXY;
    std::optional<std::string> selId;
    bool selIsAnnot = false;
    struct ClickToEdit {
        std::string id;
        QPointF point;
    };
    std::optional<ClickToEdit> clickToEditTextCandidate;
    bool drawMoved = false;
    int64_t drawEpoch = 0;  // the undo epoch right after a drawing tool's checkpoint
    QLabel* moveDistField = nullptr;
    bool nodeMoved = false;
    bool gestureUndoPushed = false;
    int64_t gestureUndoEpoch = -1;    // the document's undo epoch right after the gesture's checkpoint
    QPointF gestureMoveDelta;         // the last move a drag applied, after the axis lock and the grid
    // The resolution a locked image had when its resize began: its pixels are resampled to keep it.
    std::optional<kestrilo::ImageAdjust::DpiPair> resizeLockedDpi;
    std::optional<std::string> pendingFocusId;
    bool pendingFocusAdditive = false;
    std::optional<QPointF> draftCursor;
    bool epBaseHorizontal = false;
    QPointF epFixed;
    QSizeF paperSize;
    std::optional<std::string> sheetDir;
    QPointF sheetStartWin;
    bool sheetUndoPushed = false;  // a sheet drag checkpoints at its first step, not at the press
    std::optional<HoverCursor> lastSetCursor;
    std::optional<int64_t> editSelAnchor;
    QPointF ctxPoint;
    std::optional<std::string> ctxItemId;
    std::optional<std::string> nodeMenuId;
    std::optional<int64_t> nodeMenuIndex;
    std::optional<kestrilo::LayoutDoc::LineSpacingTarget> lsScope;

    // --- Lengths and points -------------------------------------------------------------------------------
    double magnification() const;  // the host's zoom, at least 0.01; 1 without a host
    double screenToPage(double length) const { return length / magnification(); }
    double handleTolerance() const { return screenToPage(8); }
    // A point of the overlay (viewport pixels) in page units, and back.
    QPointF pagePoint(QPointF widgetPoint) const;
    QPointF widgetPoint(QPointF pagePoint) const;

    // --- Hit tests -------------------------------------------------------------------------------------------
    std::optional<std::string> handleAt(QPointF point, QRectF rect) const;
    std::optional<Target> hitSelectionHandles(const std::string& id, bool isAnnot, bool framePadMode, bool allowRotate,
                                              QPointF at);
    // The selection's handles in the selection-level order (group handles, focused group's frame,
    // group knob, each object's handles); none when nothing is hit.
    std::optional<Target> hitSelectionLevel(QPointF at, bool framePadMode);
    std::vector<QPointF> polygonVertices(const std::string& id);
    struct NodePoint {
        double x = 0, y = 0;
        std::string mode;
    };
    std::vector<NodePoint> bezierNodes(const std::string& id);
    std::vector<QPointF> bezierNodePoints(const std::string& id);  // the nodes' positions
    std::vector<QPointF> bezierCmdVertices(const std::string& id);
    // A control point of the picked node (roles "prev"/"next") or command ("x1y1"/"x2y2"), with the
    // point it is drawn from.
    struct ControlPoint {
        std::string role;
        QPointF handle, anchor;
    };
    std::vector<ControlPoint> bezierNodeControls(const std::string& id);
    std::vector<ControlPoint> bezierCmdControls(const std::string& id);
    // The plot label under a page point: the frontmost plot's (highest z, then latest), from the
    // labels laid out on the render queue. Axis titles only, or any label of a plot whose sample is
    // loaded, with its stored position (relative to the plot) and font size.
    struct LabelHit {
        std::string itemId, role;
        double x = 0, y = 0, fontPt = 0;
    };
    std::optional<LabelHit> axisLabelAt(QPointF page);
    std::optional<LabelHit> plotLabelAt(QPointF page);
    struct LineEnds {
        double x1, y1, x2, y2;
    };
    std::optional<LineEnds> lineEndpoints(const std::string& id);
    std::optional<QRectF> itemFrame(const std::string& id);
    std::optional<QRectF> groupFrameRect(const std::string& groupId);
    // The group frames worked out for the page's lists (kept: their storage is what tells a changed
    // page): the paint and every hover ask for each selected group's, and a group of thousands of
    // texts measures each of them.
    struct GroupFrameMemo {
        kestrilo::CowList<kestrilo::Annotation> annots;
        kestrilo::CowList<kestrilo::PlotItem> items;
        std::unordered_map<std::string, std::optional<QRectF>> frames;  // by group id
    };
    std::optional<GroupFrameMemo> groupFrameMemo;
    int64_t groupFramesWorkedOut = 0;  // counter: frames measured afresh
    bool isNodeEditing(const std::string& id);
    QPointF annotLocalPoint(const std::string& id, QPointF point);
    kestrilo::LayoutDoc::GroupClickOutcome applyGroupAwareClick(const std::string& id,
                                                                const std::optional<std::string>& mode);
    void pushGestureUndoOnce();
    // A press on the text being edited: caret, selection, or (on its border band) the end of the
    // edit with the text selected. False when the press is outside the edited box.
    bool pressInEditedText(QPointF pt, Qt::KeyboardModifiers mods);

    // --- Hover -----------------------------------------------------------------------------------------------
    HoverCursor cursorAt(QPointF page);
    std::optional<HoverCursor> selectionHandleCursor(const std::string& id, bool isAnnot, bool allowRotate, QPointF at);
    static HoverCursor resizeCursor(std::string_view handle);
    static HoverCursor rotatedResizeCursor(std::string_view handle, double rotationDeg);
    bool isTextInteriorPoint(const std::string& id, QPointF page);
    static QCursor qtCursor(const HoverCursor& cursor);
    void handleMouseMoved(QMouseEvent* event);
    void setHoverCursor(const HoverCursor& cursor);
    // While a text is edited in place the cursor around its box comes from rectangles: a list of page
    // rectangles with their cursors, the first containing the pointer deciding.
    struct CursorRect {
        QRectF rect;
        HoverCursor cursor;
    };
    std::vector<CursorRect> cursorRects;
    void resetCursorRects();
    std::optional<HoverCursor> cursorFromRects(QPointF page) const;
    // The x range a closed polygon covers on a horizontal line, or none.
    static std::optional<std::pair<double, double>> polygonSpan(const std::vector<QPointF>& polygon, double y);
    void addRotatedEditorCursorRects(const std::vector<QPointF>& outer, const std::vector<QPointF>& inner,
                                     const HoverCursor& cursor);

    // --- Gesture bodies ---------------------------------------------------------------------------------------
    void handleMouseDown(QMouseEvent* event);
    void handleMouseDragged(QMouseEvent* event);
    void handleMouseUp(QMouseEvent* event);
    bool handleKeyDown(QKeyEvent* event);  // false: not handled, passed on
    bool handleKeyUp(QKeyEvent* event);

    // --- Context menu ------------------------------------------------------------------------------------------
    // The right click's selection and the menu for it, not yet shown.
    std::unique_ptr<QMenu> prepareContextMenu(QPointF page);
    void buildGateStyleMenu(QMenu& menu);
    void buildContextMenu(QMenu& menu);
    void rightMouseDown(QMouseEvent* event);
    // Commands of the rows that other parts of the editor provide, by the row's action name
    // ("ctxPlotSettings", "ctxGateStyle", "ctxExportSelectionPNG", ...), given the row's represented
    // object (the gate row's [item id, gate key], the export row's resolution); a row whose command is
    // not registered is shown disabled.
    using ContextCommand = std::function<void(LayoutEditOverlay&, const QVariant& represented)>;
    static std::unordered_map<std::string, ContextCommand>& contextCommands();

    // --- Node menu and node-editing mode ------------------------------------------------------------------
    void buildNodeMenu(QMenu& menu, const std::string& id, int64_t index);
    // In node-editing mode, the right click's menu when it hit the edited bezier: the node menu on a
    // node, else the one row that leaves the mode; none elsewhere.
    std::unique_ptr<QMenu> prepareNodeEditingMenu(QPointF page);
    void ctxEditNodes();
    void ctxExitBezierEdit();
    void nodeMenuCorner();
    void nodeMenuSmooth();
    void nodeMenuAddHandle();
    void nodeMenuClose();
    void nodeMenuSplit();
    void nodeMenuDelete();

    // --- Drawing and readouts ---------------------------------------------------------------------------------
    void updateMoveDistance(QPointF widgetPoint, double dx, double dy);
    void showRotationAngle(QPointF widgetPoint, double degrees);
    void removeReadout();
    // The readout text of a move by (dx, dy) page units at a print scale in percent.
    static std::string moveDistanceText(double dx, double dy, double printScalePct);
    // A rotation angle from the pointer about a centre, snapped to 5 degrees.
    static double snappedAngle(QPointF centre, QPointF pointer);
    // p turned by deg degrees (clockwise on the page) about a centre.
    static QPointF rotatedAbout(QPointF p, QPointF centre, double deg);
    static void drawRotateKnob(QPainter& p, QColor outline, QColor glyph, double cx, double cy, double r);
    // Every decoration, in page units, into a painter already set up for them.
    void drawOverlay(QPainter& p);

    // --- Self-check -------------------------------------------------------------------------------------------
    static std::string targetDescription(const Target& target);
    std::string gestureDescription() const;
    // Drawing passes of the overlay, and those made while an edited text's caret showed (the caret
    // itself is drawn by the page surface).
    int64_t drawEnterCount = 0, caretDrawnCount = 0;
    std::string drawStateDescription() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    kestrilo::LayoutDoc* doc() const;
    void endPan();
    void holdToolbarHeight(bool held);
    void dragStep(QMouseEvent* event);
    std::optional<LabelHit> labelAt(QPointF page, bool axisOnly);
    bool pressNodeEditing(QPointF page);
    static constexpr double kTextEditBorderWidth = 8;  // screen pixels
    // At least the edit border band inside a text's laid-out box (always, for a box too small for two bands).
    bool isInsideTextInterior(const std::string& id, QPointF page) const;  // true: the press took a node, a handle or toggled a corner
    void resizeStep(QPointF pt, bool shift, bool final);
    void finishGesture();
    void drawSelectionHandles(QPainter& p, const std::string& id, bool isAnnot, bool showRotate);
    void drawGroupFrame(QPainter& p, const std::string& groupId);
    void drawHandleSquare(QPainter& p, QPointF at);
    void drawNodeHandles(QPainter& p, const std::string& id);
    void drawGuides(QPainter& p, const kestrilo::LayoutGuides& guides);
    QLabel* readoutField(bool multiLine);
    bool clickIsDouble_ = false;
    bool pressed_ = false;
};

}  // namespace sorvane
