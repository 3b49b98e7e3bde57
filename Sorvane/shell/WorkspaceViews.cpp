/*
 * Draws the workspace window's outline, its header and its small widgets, and turns mouse, key and
 * drag events into calls on a host or a callback. A gate or sample row is laid out by
 * outlineCellRects alone: painting, tool tips and hit tests all go through it, so what is drawn is
 * also what can be pressed. The tree view reads its rows from WSOutlineModel and passes presses,
 * brush strokes, deletions and gate drops on by id, node or position, changing no session data
 * itself. Its rows are opened in slices from the event loop; after a reset or a large insertion
 * this waits until expandAllRows is called. Hover, brush and drop marks are view state that
 * drawRow and the mouse handlers share.
 */
#include "shell/WorkspaceViews.h"

#include "plots/PlotGateBuilder.h"
#include "sample_data/Localization.h"
#include "shell/ShellViewController.h"
#include "shell/WorkspaceOutline.h"
#include "vector_geometry/NumberFormat.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace sorvane {

namespace pal = kestrilo::SorPalette;
using kestrilo::Loc;

// Counts and dates are painted with this font, and digitColumnWidth measures with it at 12 pixels,
// the size the count and percentage cells use. Changing the size in one place and not the other
// would clip numbers or leave a gap.
QFont digitFont(int px) {
    QFont f = uiFont(px);
    f.setStyleHint(QFont::Monospace);
    return f;
}

namespace {
// At least 46, and wide enough for the longest text beside the cell's insets of 6.
int digitColumnWidth(const QString& longest) {
    // The 6 is the sum of the insets 2 and 4 that OutlineCellDelegate::paint takes off a number
    // cell, and the 2 is slack. A text 60 wide gives 68, while one 30 wide gives 38 and so falls
    // back to 46.
    return std::max(46, QFontMetrics(digitFont(12)).horizontalAdvance(longest) + 6 + 2);
}
}  // namespace

// 46 clips a sample's count from 100,000 events on; keep eight digits whole.
int countColumnWidth() { return digitColumnWidth(QStringLiteral("00000000")); }
// 46 clips "100.0%" of a gate that holds its whole parent.
int pctColumnWidth() { return digitColumnWidth(QStringLiteral("100.0%")); }

QColor paletteColor(const kestrilo::RGB01& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b)); }

// The size is in pixels, not points, so text keeps its proportion to the fixed pixel geometry
// around it, such as the 20 high rows and the 13 wide check boxes, whatever the font resolution of
// the screen.
QFont uiFont(int px, QFont::Weight weight) {
    QFont f = QApplication::font();
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

QColor sorColor(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

// Text that cannot be read as a colour gives mid grey, the same grey drawGroupDot uses when it has
// no colours. An alpha read from the text is not passed on, so the result is opaque.
QColor hexColor(const std::string& hex) {
    // Read as the plot reads the same text, so a swatch shows the colour of its gate's outline.
    const std::optional<kestrilo::ColorRGBA> c = kestrilo::PlotGateBuilder::readHexColor(hex);
    return c ? QColor::fromRgbF(c->r, c->g, c->b) : QColor(128, 128, 128);
}

// --- Drawn images -------------------------------------------------------------------------------------------

void drawCheckBox(QPainter& painter, const QRectF& rect, bool checked) {
    // The rectangle is taken as square: its width alone sets the scale, and its height is not
    // looked at.
    const double s = rect.width();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(paletteColor(pal::line), 1));
    painter.setBrush(Qt::white);
    // A pen one pixel wide is centred on its path, so the path runs through pixel centres. For a
    // side of 13 it goes from 0.5 to 12.5 and fills pixels 0 and 12 exactly; on whole coordinates
    // antialiasing would smear each edge over two pixels.
    painter.drawRect(QRectF(rect.left() + 0.5, rect.top() + 0.5, s - 1, s - 1));
    if (checked) {
        // The tick is given y-up: y' = s - y.
        QPainterPath tick;
        // For a side of 13 the tick starts at (2.86, 6.24), dips to (5.46, 9.36) and rises to
        // (10.4, 3.38), measured from the top left corner of the box.
        tick.moveTo(rect.left() + 0.22 * s, rect.top() + s - 0.52 * s);
        tick.lineTo(rect.left() + 0.42 * s, rect.top() + s - 0.28 * s);
        tick.lineTo(rect.left() + 0.8 * s, rect.top() + s - 0.74 * s);
        QPen pen(paletteColor(pal::accent), 1.6);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    }
    painter.restore();
}

QPixmap makeCheckBoxImage(bool checked, int side) {
    QPixmap image(side, side);
    // A new pixmap has undefined contents, so it is cleared before drawing; the fill also leaves
    // the parts outside the box transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawCheckBox(painter, QRectF(0, 0, side, side), checked);
    return image;
}

// Draws a rounded frame with a dividing line at 42 % of its width and two dots in the narrower
// left part. The positions are fractions of the frame, but the dots' radius of 1.4 and the corner
// radius of 3 are fixed, so a much larger icon would look sparse.
QPixmap fileListToggleIcon(int side) {
    QPixmap image(side, side);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor muted = paletteColor(pal::muted);
    const QRectF r(1, 1, side - 2, side - 2);
    p.setPen(QPen(muted, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 3, 3);
    const double x = r.left() + 0.42 * r.width();
    p.drawLine(QPointF(x, r.top() + 0.16 * r.height()), QPointF(x, r.bottom() - 0.16 * r.height()));
    p.setPen(Qt::NoPen);
    p.setBrush(muted);
    for (double fy : {0.32, 0.68}) p.drawEllipse(QPointF(r.left() + 0.24 * r.width(), r.top() + fy * r.height()), 1.4, 1.4);
    return image;
}

// --- Geometry ------------------------------------------------------------------------------------------------

DesktopGridLines desktopGridLines(int width, int height) {
    // Given y-up as [H - k - 1, H - k): in y-down that is [k, k + 1).
    DesktopGridLines lines;
    // Each line takes the last pixel of a 24 pixel cell. A height of 48 gives rows 23 and 47, and
    // a height of 23 gives none.
    for (int k = 23; k < height; k += 24) lines.rows.push_back(k);
    for (int x = 23; x < width; x += 24) lines.columns.push_back(x);
    return lines;
}

// Finds which slice of the dot a point lies in, with slices counted as drawGroupDot paints them:
// from 3 o'clock, counter-clockwise. With three colours, a point straight below the centre has the
// angle -90, which becomes 270, and 270 / 360 x 3 = 2.25 gives slice 2. The distance from the
// centre is not checked, so a point outside the circle gets a slice too.
int groupDotSliceAt(const QPointF& point, const QRectF& bounds, int colorCount) {
    if (colorCount <= 1) return 0;
    // Angles are counted counter-clockwise on screen, so y is turned upwards first.
    double angle = std::atan2(-(point.y() - bounds.center().y()), point.x() - bounds.center().x()) * 180.0 / std::numbers::pi;
    if (angle < 0) angle += 360.0;
    const int index = static_cast<int>(angle / 360.0 * colorCount);
    // A tiny negative angle plus 360 can round to exactly 360, which would give an index one past
    // the last slice.
    return std::min(index, colorCount - 1);
}

// Paints the dot as equal slices in the order of the colours. It must agree with groupDotSliceAt
// on the starting angle and the direction, or a press would pick a neighbouring colour.
void drawGroupDot(QPainter& painter, const QRectF& bounds, const std::vector<QColor>& colors) {
    const double r = std::min(bounds.width(), bounds.height()) / 2.0;
    if (r <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF circle(bounds.center().x() - r, bounds.center().y() - r, 2 * r, 2 * r);
    // One colour, or none, is painted as a plain ellipse, so there is no seam from the centre to
    // the edge as a single full slice could show.
    if (colors.size() < 2) {
        painter.setBrush(colors.empty() ? QColor(128, 128, 128) : colors.front());
        painter.drawEllipse(circle);
    } else {
        const int n = static_cast<int>(colors.size());
        for (int i = 0; i < n; ++i) {
            // The path starts at the centre, arcTo adds the straight edge out to the start of the
            // arc, and closing it draws the edge back. With three colours the slices start at 0,
            // 120 and 240 degrees.
            QPainterPath slice(circle.center());
            // Qt's arcs run counter-clockwise on screen from 3 o'clock, as the slices do.
            slice.arcTo(circle, 360.0 * i / n, 360.0 / n);
            slice.closeSubpath();
            painter.setBrush(colors[static_cast<size_t>(i)]);
            painter.drawPath(slice);
        }
    }
    painter.restore();
}

// Places the controls of a name cell. A sample row is filled from the left, and the name takes the
// rest: in a cell from 0 to 200 the check box spans 2 to 15, the dot 19 to 33 and the name 37 to
// 198. A gate row is filled from both ends towards the middle. Rectangles that belong to the other
// kind of row are not set here.
OutlineCellRects outlineCellRects(const QRectF& cell, bool isFile, int level, double channelWidth, double uWidth,
                                  double nameWidth) {
    OutlineCellRects r;
    const double cy = cell.center().y();
    double x = cell.left() + 2;
    double right = cell.right() - 2;
    if (isFile) {
        r.check = QRectF(x, cy - 6.5, 13, 13);
        x += 13 + 4;
        r.dot = QRectF(x, cy - 7, 14, 14);
        x += 14 + 4;
        r.name = QRectF(x, cell.top(), std::max(0.0, right - x), cell.height());
        return r;
    }
    // A gate is indented at least as far as level 1, even if its level comes in as 0.
    x += gateIndent(std::max(level, 1)) + 4;
    r.swatch = QRectF(x, cy - 4.5, 9, 9);
    x += 9 + 4;
    r.unique = QRectF(right - 12, cy - 6, 12, 12);
    right -= 12 + 4;
    r.uLetter = QRectF(right - uWidth, cell.top(), uWidth, cell.height());
    right -= uWidth + 4;
    // The name gives way first, but never wholly to the channel label: a row of nameless gates that
    // differ only in their names (quadrants) cannot be told apart.
    const double room = std::max(0.0, right - x - 4);
    // The name is promised half of the room, or its full width if that is less, and the channel
    // label takes what it needs of the remainder. With a room of 127, a name of 100 and a label of
    // 90, both get 63.5. With a name of 30, the label keeps its 90 and the name gets the other 37.
    const double kept = std::min(nameWidth, room / 2);
    channelWidth = std::min(channelWidth, std::max(0.0, room - kept));
    r.channel = QRectF(right - channelWidth, cell.top(), channelWidth, cell.height());
    right -= channelWidth + 4;
    r.name = QRectF(x, cell.top(), std::max(0.0, right - x), cell.height());
    return r;
}

// --- DesktopGridView --------------------------------------------------------------------------------------

DesktopGridView::DesktopGridView(QWidget* parent) : QWidget(parent) { setObjectName("desktop"); }

void DesktopGridView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), paletteColor(pal::deskBg));
    const QColor grid = paletteColor(pal::grid);
    const DesktopGridLines lines = desktopGridLines(width(), height());
    for (int y : lines.rows) p.fillRect(QRect(0, y, width(), 1), grid);
    for (int x : lines.columns) p.fillRect(QRect(x, 0, 1, height()), grid);
}

// --- DropZoneView ------------------------------------------------------------------------------------------

DropZoneView::DropZoneView(QWidget* parent) : QWidget(parent), label_(new QLabel(this)) {
    setObjectName("dropZone");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignCenter);
    label_->setFont(uiFont(11));
    // Presses on the text go past the label to this widget, whose mousePressEvent runs the click
    // callback.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label_);
    setCursor(Qt::PointingHandCursor);
    applyText();
}

// The text colour follows hovered_, so the enter and leave handlers set the flag before they call
// this.
void DropZoneView::applyText() {
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, paletteColor(hovered_ ? pal::fg : pal::muted));
    label_->setPalette(palette);
    label_->setText(QString::fromStdString(Loc("FCSファイル、FCSファイルを含むフォルダをドロップ")));
}

void DropZoneView::enterEvent(QEnterEvent*) {
    hovered_ = true;
    applyText();
}

void DropZoneView::leaveEvent(QEvent*) {
    hovered_ = false;
    applyText();
}

// Acts on the press itself, of whichever button, without waiting for the release.
void DropZoneView::mousePressEvent(QMouseEvent*) {
    if (onClick) onClick();
}

// --- MenuBarButton -----------------------------------------------------------------------------------------

MenuBarButton::MenuBarButton(QWidget* parent) : QAbstractButton(parent) {
    setMinimumWidth(56);
    setFixedHeight(38);
    setCursor(Qt::ArrowCursor);
}

void MenuBarButton::setTitle(const std::string& icon, const std::string& title) {
    icon_ = QString::fromStdString(icon);
    title_ = QString::fromStdString(title);
    // sizeHint depends on the icon and the title, so the layout has to ask for it again; update()
    // alone would repaint the new text in the old width.
    updateGeometry();
    update();
}

// Measures with the same font sizes paintEvent draws with, 11 for the title and 16 for the icon,
// and leaves 5 pixels on either side. A title 70 wide gives 80; short ones stay at the minimum of
// 56.
QSize MenuBarButton::sizeHint() const {
    const QFontMetrics title(uiFont(11));
    const QFontMetrics icon(uiFont(16));
    const int w = std::max({56, title.horizontalAdvance(title_) + 10, icon.horizontalAdvance(icon_) + 10});
    return {w, 38};
}

void MenuBarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The hover frame is left out while the window is inactive, the same rule the outline follows
    // for its hovered row.
    if (hovered_ && window()->isActiveWindow()) {
        p.setPen(QPen(paletteColor(pal::line2), 1));
        p.setBrush(paletteColor(pal::mbtnHover));
        p.drawRoundedRect(r, 6, 6);
    }
    p.setPen(paletteColor(pal::fg));
    p.setFont(uiFont(16));
    p.drawText(QRectF(0, 1, width(), 19), Qt::AlignCenter, icon_);
    QFont titleFont = uiFont(11);
    titleFont.setPixelSize(11);  // 11.5 in points rounds to 11 whole pixels
    p.setFont(titleFont);
    p.drawText(QRectF(2, 20, width() - 4, 17), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, title_);
}

void MenuBarButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void MenuBarButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

// --- ImageCheckBox ---------------------------------------------------------------------------------------

ImageCheckBox::ImageCheckBox(int side, QWidget* parent) : QAbstractButton(parent), side_(side) {
    // QAbstractButton itself flips a checkable button on a click and repaints it, so paintEvent
    // has only to draw the current state.
    setCheckable(true);
    setFixedSize(side, side);
}

void ImageCheckBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawCheckBox(p, QRectF(0, 0, side_, side_), isChecked());
}

// --- WSHeaderView ------------------------------------------------------------------------------------------

WSHeaderView::WSHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    // Without tracking, move events come only while a button is held, and hovered_ would not
    // follow the pointer.
    setMouseTracking(true);
    setSectionsClickable(true);
    setSectionsMovable(false);
    setHighlightSections(false);
    setSortIndicatorShown(false);
}

// Only a sortable column lights up under the pointer. A section with no entry in cells_ counts as
// not sortable, so the header can be painted before its cells are set.
QColor WSHeaderView::titleColor(int section) const {
    const bool sortable = section >= 0 && section < static_cast<int>(cells_.size()) && cells_[section].sortable;
    return paletteColor(sortable && hovered_ == section ? pal::fg : pal::muted);
}

void WSHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    painter->fillRect(rect, paletteColor(pal::panel));
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), paletteColor(pal::line2));
    const QString title = model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
    const Qt::Alignment align =
        logicalIndex < static_cast<int>(cells_.size()) ? cells_[logicalIndex].alignment : Qt::AlignHCenter;
    // A left-aligned title starts 8 in and runs to nearly the right edge. Other alignments take 8
    // off both sides, which keeps a centred title in the true middle of the section.
    QRect text = (align & Qt::AlignLeft) ? QRect(rect.left() + 8, rect.top(), std::max(0, rect.width() - 9), rect.height())
                                         : rect.adjusted(8, 0, -8, 0);
    painter->setFont(uiFont(10, QFont::DemiBold));
    painter->setPen(titleColor(logicalIndex));
    // Clipped to the cell, not to the inset text rectangle: a title a little wider than the inset
    // (the narrow Count column) stays readable.
    painter->setClipRect(rect);
    painter->drawText(text, int(align | Qt::AlignVCenter | Qt::TextDontClip), title);
    painter->restore();
}

void WSHeaderView::mouseMoveEvent(QMouseEvent* event) {
    const int section = logicalIndexAt(event->position().toPoint());
    // Repaints only when the pointer crosses into another section. Beyond the last section
    // logicalIndexAt gives -1, which is also the value for no hover.
    if (section != hovered_) {
        hovered_ = section;
        viewport()->update();
    }
    QHeaderView::mouseMoveEvent(event);
}

void WSHeaderView::leaveEvent(QEvent* event) {
    if (hovered_ != -1) {
        hovered_ = -1;
        viewport()->update();
    }
    QHeaderView::leaveEvent(event);
}

QString WSHeaderView::toolTipAt(const QPoint& pos) const {
    const int section = logicalIndexAt(pos);
    if (section < 0 || section >= static_cast<int>(cells_.size()) || cells_[section].tip.empty()) return {};
    return QString::fromStdString(cells_[section].tip);
}

// A tool tip event is reported as handled even when the section has no tip. Hiding the text then
// matters: a tip left from the neighbouring section would otherwise stay up.
bool WSHeaderView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QHeaderView::event(event);
}

// --- Cells -------------------------------------------------------------------------------------------------------

OutlineCellRects OutlineCellDelegate::rects(const QRectF& cell, const QModelIndex& index) const {
    // Gathers from the model's roles what outlineCellRects needs. The font sizes, 9 for the
    // channel and the U and 12 for the name, have to match those in paint(), or the text would not
    // fit the rectangles made for it.
    const bool isFile = index.data(WSOutlineModel::NodeKindRole).toString() == "file";
    const QFontMetricsF small(uiFont(9));
    const double channelWidth = isFile ? 0 : small.horizontalAdvance(index.data(WSOutlineModel::ChannelTextRole).toString());
    const double uWidth = isFile ? 0 : small.horizontalAdvance("U");
    const double nameWidth = isFile ? 0 : QFontMetricsF(uiFont(12)).horizontalAdvance(index.data(Qt::DisplayRole).toString());
    // Widths are rounded up because paint() cuts the rectangle's width to a whole number before
    // eliding. A label 41.3 wide would be held against 41 and lose characters; rounded to 42 it is
    // shown whole.
    return outlineCellRects(cell, isFile, index.data(WSOutlineModel::LevelRole).toInt(), std::ceil(channelWidth),
                            std::ceil(uWidth), std::ceil(nameWidth));
}

// Draws the contents of a cell and no background: selection, hover and drop marks are already
// there from WSOutlineView::drawRow. The base class is not called, so the style adds nothing of
// its own.
void OutlineCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    const QRectF cell = option.rect;
    const QString text = index.data(Qt::DisplayRole).toString();
    const bool isFile = index.data(WSOutlineModel::NodeKindRole).toString() == "file";
    switch (index.column()) {
    case WSOutlineModel::nameColumn: {
        const OutlineCellRects r = rects(cell, index);
        if (isFile) {
            drawCheckBox(*painter, r.check, index.data(WSOutlineModel::CheckedRole).toBool());
            std::vector<QColor> colors;
            for (const QString& c : index.data(WSOutlineModel::DotColorsRole).toStringList())
                colors.push_back(hexColor(c.toStdString()));
            drawGroupDot(*painter, r.dot, colors);
        } else {
            QPainterPath swatch;
            swatch.addRoundedRect(r.swatch, 2, 2);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->fillPath(swatch, hexColor(index.data(WSOutlineModel::SwatchColorRole).toString().toStdString()));
            painter->setFont(uiFont(9));
            painter->setPen(sorColor(136 / 255.0, 136 / 255.0, 136 / 255.0));
            const QString channel = index.data(WSOutlineModel::ChannelTextRole).toString();
            painter->drawText(r.channel, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(painter->font()).elidedText(channel, Qt::ElideMiddle, int(r.channel.width())));
            painter->setPen(sorColor(170 / 255.0, 170 / 255.0, 170 / 255.0));
            painter->drawText(r.uLetter, Qt::AlignLeft | Qt::AlignVCenter, "U");
            drawCheckBox(*painter, r.unique, index.data(WSOutlineModel::UniqueRole).toBool());
        }
        painter->setFont(uiFont(12));
        painter->setPen(paletteColor(pal::fg));
        // Eliding in the middle keeps both ends of the name, so long names that differ only in
        // their endings can still be told apart. The font must be set before this, since the
        // measuring uses the painter's font.
        const QString shown = QFontMetrics(painter->font()).elidedText(text, Qt::ElideMiddle, int(r.name.width()));
        painter->drawText(r.name, Qt::AlignLeft | Qt::AlignVCenter, shown);
        break;
    }
    case WSOutlineModel::dateColumn:
        painter->setFont(digitFont(10));
        painter->setPen(paletteColor(pal::muted));
        painter->drawText(cell.adjusted(8, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        break;
    case WSOutlineModel::countColumn:
    case WSOutlineModel::pctColumn:
        painter->setFont(digitFont(12));
        painter->setPen(paletteColor(index.column() == WSOutlineModel::countColumn ? pal::muted : pal::accent2));
        // These insets, 2 and 4, are the 6 that digitColumnWidth adds to the text.
        painter->drawText(cell.adjusted(2, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, text);
        break;
    default: break;
    }
    painter->restore();
}

// One height for all rows, as the view's uniform row heights require. The width does not follow
// the text; columns for numbers get theirs from countColumnWidth and pctColumnWidth.
QSize OutlineCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {40, 20}; }

// Picks the tip by the control under the pointer, using the rectangles paint() used. On a sample
// row, whatever is not the name, including the check box, the dot and the gaps, explains dragging
// to a group. On a gate row, the channel label and the gaps have no tip.
bool OutlineCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || index.column() != WSOutlineModel::nameColumn)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const OutlineCellRects r = rects(option.rect, index);
    const QPointF p = event->pos();
    const bool isFile = index.data(WSOutlineModel::NodeKindRole).toString() == "file";
    std::string tip;
    if (r.name.contains(p)) tip = isFile ? index.data().toString().toStdString() : Loc("クリックでプロット表示");
    else if (!isFile && r.swatch.contains(p)) tip = Loc("クリックで色を変更");
    else if (!isFile && r.uLetter.contains(p)) tip = Loc("Unique: ONで独立ゲート");
    else if (!isFile && r.unique.contains(p)) tip = Loc("Unique: ONにすると他のサンプルに変更が反映されません（独立ゲート）");
    else if (isFile)
        tip = Loc("上のグループタブにドラッグでグループへ追加（複数選択：チェックボックスで選んでからドラッグ）");
    if (tip.empty()) return false;
    QToolTip::showText(event->globalPos(), QString::fromStdString(tip), view);
    return true;
}

// --- WSOutlineView ------------------------------------------------------------------------------------------

WSOutlineView::WSOutlineView(QWidget* parent) : QTreeView(parent), delegate_(new OutlineCellDelegate(this)) {
    setObjectName("outline");
    setItemDelegate(delegate_);
    setRootIsDecorated(false);
    // Qt's own indentation is off because outlineCellRects indents gate rows inside the cell. With
    // both, rows would be shifted twice.
    setIndentation(0);
    // Lets the view measure one row and use its height for all, which holds as long as the
    // delegate's sizeHint gives a constant height.
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setAlternatingRowColors(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setMouseTracking(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    QPalette p = palette();
    p.setColor(QPalette::Base, paletteColor(pal::panel));
    setPalette(p);
    // Remembers rows that were collapsed, so that a later expansion of the whole tree does not
    // open them again. The indexes are persistent and follow their rows through insertions and
    // removals; reset() forgets them.
    connect(this, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { collapsed_.insert(QPersistentModelIndex(index)); });
}

// Null when no model is set or it is of another class, so callers test the result.
WSOutlineModel* WSOutlineView::outlineModel() const { return qobject_cast<WSOutlineModel*>(model()); }

// Does nothing unless a reset or a large insertion has left an expansion pending, so it can be
// called after each update. Raising expandRun_ makes a slice still queued from an earlier run drop
// out when its timer fires.
void WSOutlineView::expandAllRows() {
    if (!expandPending_) return;
    expandPending_ = false;
    ++expandRun_;
    expandSlice(0);
}

void WSOutlineView::expandSlice(int firstSample) {
    expandQueued_ = false;
    QAbstractItemModel* m = model();
    if (!m) return;
    // With a layout pending, expand() only records the row, and the one layout that follows takes the
    // whole slice: far cheaper than a layout per expanded row.
    scheduleDelayedItemsLayout();
    int rows = 0, sample = firstSample;
    std::vector<QModelIndex> stack;
    // The limit is checked between samples, so a sample's rows are never split over two slices and
    // a slice may run past it. Were the limit 100 and each sample 30 rows, the slice would stop
    // after four samples, at 120.
    for (; sample < m->rowCount() && rows < kExpandRowsPerTurn; ++sample) {
        stack.push_back(m->index(sample, 0));
        while (!stack.empty()) {
            const QModelIndex index = stack.back();
            stack.pop_back();
            ++rows;
            // Rows without children too, as expandAll() does: a row that gains children later shows them.
            // Looking a row up among the collapsed ones makes it persistent: only when there are any.
            if (collapsed_.isEmpty() || !collapsed_.contains(index)) expand(index);
            // Children are pushed last to first so that they come off the stack in display order.
            for (int row = m->rowCount(index) - 1; row >= 0; --row) stack.push_back(m->index(row, 0, index));
        }
    }
    if (sample >= m->rowCount()) return;
    expandQueued_ = true;
    // Held as a persistent index, since rows can be inserted or removed before the timer fires and
    // a plain row number would then point at another sample.
    const QPersistentModelIndex next = m->index(sample, 0);
    // The zero timer returns to the event loop first, so the window can paint and take input
    // between slices. With the view as context, the call is dropped if the view is destroyed.
    QTimer::singleShot(0, this, [this, next, run = expandRun_] {
        // Sample rows removed meanwhile take the place with them: then from the top again (rows
        // already expanded cost little).
        if (run == expandRun_) expandSlice(next.isValid() ? next.row() : 0);
    });
}

// Leaves the new tree collapsed but marked, for expandAllRows to open. The raised run number
// disowns any slice queued for the old tree, and the remembered collapsed rows go because their
// indexes belonged to that tree.
void WSOutlineView::reset() {
    QTreeView::reset();
    expandPending_ = true;
    ++expandRun_;
    expandQueued_ = false;
    collapsed_.clear();
}

void WSOutlineView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QTreeView::rowsInserted(parent, start, end);
    if (expandPending_) return;   // the next expandAllRows takes them with the rest
    // Many rows at once: one expansion of the whole tree costs less than one per row.
    if (end - start >= 16) {
        expandPending_ = true;
        return;
    }
    for (int row = start; row <= end; ++row) expandRecursively(model()->index(row, 0, parent));
}

// Takes an index of any column and gives the name cell's controls in viewport coordinates, the
// ones mouse events use.
OutlineCellRects WSOutlineView::controlRects(const QModelIndex& index) const {
    const QModelIndex name = index.siblingAtColumn(WSOutlineModel::nameColumn);
    return delegate_->rects(visualRect(name), name);
}

// Paints the row's background across the whole viewport and then lets the base class draw the
// cells over it. Selection takes precedence over hover, and the drop frame is added on top of
// either.
void WSOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QRectF row(0, option.rect.top(), viewport()->width(), option.rect.height());
    const bool selected = selectionModel() && selectionModel()->isSelected(index.siblingAtColumn(0));
    painter->save();
    if (selected) {
        const QRectF inset = row.adjusted(0.5, 0.5, -0.5, -0.5);
        painter->fillRect(inset, paletteColor(pal::sel));
        painter->setPen(QPen(paletteColor(pal::selBorder), 1));
        painter->drawRect(inset);
    } else if (hovered_.isValid() && hovered_ == index.siblingAtColumn(0)) {
        painter->fillRect(row, paletteColor(pal::hoverBg));
    }
    if (dropTarget_.isValid() && dropTarget_ == index.siblingAtColumn(0)) {
        painter->setPen(QPen(paletteColor(pal::accent), 1.5));
        painter->drawRect(row.adjusted(1, 1, -1, -1));
    }
    painter->restore();
    QStyleOptionViewItem plain = option;
    // Without these flags the style draws no highlight or focus frame of its own over the
    // background just painted.
    plain.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
    QTreeView::drawRow(painter, plain, index);
}

// Returns true if the press landed on a control and was used up. False lets it go on to selecting
// and dragging, which is also the result on empty space or with no host.
bool WSOutlineView::pressOnControl(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const WSOutlineModel* m = outlineModel();
    const WSNode* node = m ? m->nodeOf(index) : nullptr;
    if (!node || !host) return false;
    const OutlineCellRects r = controlRects(index);
    if (node->kind.isFile()) {
        if (event->button() == Qt::LeftButton && r.check.contains(pos)) {
            host->beginCheckBrush(node->kind.fileId);
            // From here until the button is released, moves go to the host's brush and not to the
            // tree.
            brushing_ = true;
            return true;
        }
        if (event->button() == Qt::RightButton && r.dot.contains(pos)) {
            // The point is given relative to the dot and the bounds start at the origin, so both
            // are in one coordinate system, as groupDotSliceAt needs.
            host->openGroupColorPanel(node->kind.fileId, QPointF(pos) - r.dot.topLeft(), QRectF(QPointF(0, 0), r.dot.size()));
            return true;
        }
        return false;
    }
    if (event->button() != Qt::LeftButton) return false;
    if (r.swatch.contains(pos)) {
        host->swatchClicked(node->kind.fileId, node->kind.gateId);
        return true;
    }
    if (r.unique.contains(pos)) {
        // The host is given the state wanted, the opposite of the one shown; the view does not
        // flip anything itself.
        host->gateUniqueChecked(node->kind.fileId, node->kind.gateId, !index.data(WSOutlineModel::UniqueRole).toBool());
        return true;
    }
    return false;
}

void WSOutlineView::mousePressEvent(QMouseEvent* event) {
    // Controls come first, so ticking a box or pressing a swatch neither changes the selection nor
    // starts a drag.
    if (pressOnControl(event)) return;
    // A right press opens the menu on its row but leaves the selection alone: Delete in that menu acts
    // on the selection.
    if (event->button() == Qt::RightButton) return;
    QTreeView::mousePressEvent(event);
}

void WSOutlineView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // The base class sees none of these moves, which would otherwise extend a selection or begin a
    // drag in the middle of a brush stroke.
    if (brushing_) {
        if (host) host->continueCheckBrush(pos);
        return;
    }
    const QModelIndex row = indexAt(pos).siblingAtColumn(0);
    const bool active = window() && window()->isActiveWindow();
    const QModelIndex shown = active ? row : QModelIndex();
    // The whole viewport is repainted, but only when the hovered row changes. In an inactive
    // window the shown row is invalid, which also clears a mark left from before.
    if (QPersistentModelIndex(shown) != hovered_) {
        hovered_ = shown;
        viewport()->update();
    }
    QTreeView::mouseMoveEvent(event);
}

void WSOutlineView::mouseReleaseEvent(QMouseEvent* event) {
    // The tree never saw the press that began the stroke, so it is not given the release either.
    if (brushing_) {
        brushing_ = false;
        if (host) host->endCheckBrush();
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

// Qt sends the second press of a double click as this event and not as a mousePressEvent, so a
// quick second press on a control has to be passed on from here, or it would be lost. A brush
// begun this way ends in mouseReleaseEvent as usual.
void WSOutlineView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    const WSOutlineModel* m = outlineModel();
    if (host && m && m->nodeOf(index) && (m->flags(index) & Qt::ItemIsSelectable)) {
        const OutlineCellRects r = controlRects(index);
        const QPoint pos = event->position().toPoint();
        // A double press on a control is two presses of it, not a plot.
        if (r.check.contains(pos) || r.swatch.contains(pos) || r.unique.contains(pos)) return pressOnControl(event), void();
        host->rowDoubleClicked(m->nodeOf(index));
    }
}

void WSOutlineView::leaveEvent(QEvent* event) {
    if (hovered_.isValid()) {
        hovered_ = QPersistentModelIndex();
        viewport()->update();
    }
    QTreeView::leaveEvent(event);
}

// The key is swallowed only if the host reports that it handled the deletion; otherwise the tree
// gets it like any other key.
void WSOutlineView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && host && host->deleteSelectedRowsByKey())
        return;
    QTreeView::keyPressEvent(event);
}

void WSOutlineView::contextMenuEvent(QContextMenuEvent* event) {
    if (!host) return;
    const WSOutlineModel* m = outlineModel();
    QMenu menu(this);
    // The host fills the menu for the row under the pointer and has to cope with a null node. The
    // node is meant for this call: exec() below runs an event loop, during which a rebuild can
    // remove the row.
    host->menuNeedsUpdate(menu, m ? m->nodeOf(indexAt(event->pos())) : nullptr);
    if (!menu.isEmpty()) menu.exec(event->globalPos());
}

// Gives the row a drop at this point is meant for. Within two pixels of a row's upper or lower
// edge that is its parent: for a row covering 100 to 119, positions 100, 101, 118 and 119 mean the
// parent and 102 to 117 the row. A sample row has no parent, so its edges give an invalid index
// and no drop.
QModelIndex WSOutlineView::proposedDropItem(const QPoint& pos) const {
    const QModelIndex row = indexAt(pos).siblingAtColumn(0);
    if (!row.isValid()) return {};
    const QRect r = visualRect(row);
    const int margin = 2;
    if (pos.y() - r.top() < margin || r.bottom() - pos.y() < margin) return row.parent();
    return row;
}

// Only a dragged gate row may enter. Whether the row under the pointer can take it is decided at
// each move.
void WSOutlineView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasFormat(kGateRowMime)) return event->ignore();
    event->acceptProposedAction();
}

void WSOutlineView::dragMoveEvent(QDragMoveEvent* event) {
    const WSOutlineModel* m = outlineModel();
    const QModelIndex target = proposedDropItem(event->position().toPoint());
    const WSNode* node = m ? m->nodeOf(target) : nullptr;
    const std::string payload = event->mimeData()->data(kGateRowMime).toStdString();
    // Asks for the keys as they are now. The state Qt keeps from past events can lag while a drag
    // is running, and Alt may be pressed or let go in the middle of it.
    const bool copyHeld = QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
    // Three outcomes: no value refuses the drop, true means copy and false means move. Only the
    // first leaves the target row without its frame.
    const std::optional<bool> copy = host && node ? host->validateGateDrop(node, payload, copyHeld) : std::nullopt;
    const QPersistentModelIndex shown = copy ? QPersistentModelIndex(target) : QPersistentModelIndex();
    if (shown != dropTarget_) {
        dropTarget_ = shown;
        viewport()->update();
    }
    if (!copy) return event->ignore();
    event->setDropAction(*copy ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
}

void WSOutlineView::dragLeaveEvent(QDragLeaveEvent* event) {
    dropTarget_ = QPersistentModelIndex();
    viewport()->update();
    QTreeView::dragLeaveEvent(event);
}

// The target and the Alt key are read afresh, not taken from the last move, and acceptGateDrop has
// the final word. The base class is not called, so the model's own drop handling plays no part.
void WSOutlineView::dropEvent(QDropEvent* event) {
    dropTarget_ = QPersistentModelIndex();
    viewport()->update();
    const WSOutlineModel* m = outlineModel();
    const WSNode* node = m ? m->nodeOf(proposedDropItem(event->position().toPoint())) : nullptr;
    const std::string payload = event->mimeData()->data(kGateRowMime).toStdString();
    const bool copyHeld = QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
    // The drop changes the session and rebuilds the tree: the node is not used after this call.
    if (host && node && host->acceptGateDrop(node, payload, copyHeld)) {
        event->setDropAction(Qt::CopyAction);  // the source must not remove anything
        event->accept();
        return;
    }
    event->ignore();
}

// --- FileDropRootView -----------------------------------------------------------------------------------

FileDropRootView::FileDropRootView(QWidget* parent) : QWidget(parent) {
    setObjectName("workspaceRoot");
    setAcceptDrops(true);
}

// Accepts a drop only if every URL is a local file or folder; one web link among ten files refuses
// them all. The test for an empty list is needed because all_of is true for it.
bool FileDropRootView::acceptsDrop(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return false;
    const QList<QUrl> urls = mime->urls();
    return !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
}

void FileDropRootView::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptsDrop(event->mimeData())) {
        // Copy is set explicitly instead of taking the action the source proposes, which could be
        // a move that lets the source remove its files.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

// Checks the contents again, then collects the paths and accepts the event before the callback
// runs, so the drop is already answered when loading begins. Folders are passed on as they are,
// not opened here.
void FileDropRootView::dropEvent(QDropEvent* event) {
    if (!acceptsDrop(event->mimeData())) return event->ignore();
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) paths.push_back(url.toLocalFile().toStdString());
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (onDropURLs) onDropURLs(paths);
}

}  // namespace sorvane
