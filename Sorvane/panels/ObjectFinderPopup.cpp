/*
 * Lists the document's objects grouped by look in a popup and turns the ticked groups into the
 * selection. present() fetches the groups, and the popup builds one row for each, with a painted
 * sample, under a heading for its type. Rows report ticks through a callback into the popup's set
 * of checked keys, and that set, not the checkboxes, is what okClicked() hands to the document.
 * The groups are those found at opening and are not fetched again while the popup is open.
 */
#include "panels/ObjectFinderPopup.h"

#include "foundation/Base64.h"
#include "layout_document/LayoutDoc.h"
#include "sample_data/Localization.h"
#include "shell/Prompter.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>

namespace sorvane {

namespace {

QString finderLoc(const char* key) { return QString::fromStdString(kestrilo::Loc(key)); }

QFont finderFont(int px, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(px);
    font.setWeight(weight);
    return font;
}

void finderAlert(const char* info) {
    prompter().alert(AlertRequest{AlertStyle::informational, kestrilo::Loc("オブジェクト検索"), kestrilo::Loc(info), {}});
}

}  // namespace

// Reads "#rrggbb": "#1e90ff" gives 30, 144, 255. Text of another length or without the leading #
// is replaced by the fallback. Seven characters with a bad digit, such as "#12345g", do not use
// the fallback but give black, because the parse must reach the end of the text.
QColor finderColorFromHex(const std::string& text, const std::string& fallback) {
    const std::string& t = text.size() == 7 && text[0] == '#' ? text : fallback;
    uint32_t n = 0;
    const auto r = t.size() > 1 ? std::from_chars(t.data() + 1, t.data() + t.size(), n, 16) : std::from_chars_result{};
    if (t.size() <= 1 || r.ec != std::errc() || r.ptr != t.data() + t.size()) n = 0;
    return QColor(int((n >> 16) & 255), int((n >> 8) & 255), int(n & 255));
}

ObjectFinderPreviewView::ObjectFinderPreviewView(kestrilo::ObjectFinder::Group g, QWidget* parent) : QWidget(parent), group(std::move(g)) {
    setFixedSize(44, 24);
}

// Paints a 44 by 24 sample of the group's look. Shapes have fixed coordinates, so real proportions
// are not shown, and sizes are clamped to keep the sample readable. A type matching none of the
// branches leaves the sample empty.
void ObjectFinderPreviewView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor stroke = finderColorFromHex(group.stroke, "#000000");
    const bool noFill = group.fill == "transparent";
    // Without a fill, the text sample gets a white background, while the shape and curve branches
    // test noFill and skip filling.
    const QColor fill = noFill ? QColor(Qt::white) : finderColorFromHex(group.fill, "#ffffff");
    const QColor frame = QColor::fromRgbF(0.824f, 0.847f, 0.886f);
    const auto clamp = [](double v, double a, double b) { return std::clamp(v, a, b); };
    const QRectF bounds = rect();
    QPainterPath rounded;
    rounded.addRoundedRect(bounds, 4, 4);
    const std::string& type = group.type;
    const auto strokeWith = [&](const QPainterPath& path, double width, Qt::PenCapStyle cap = Qt::SquareCap,
                                Qt::PenJoinStyle join = Qt::MiterJoin) {
        QPen pen(stroke, width);
        pen.setCapStyle(cap);
        pen.setJoinStyle(join);
        p.strokePath(path, pen);
    };
    if (type == "text") {
        p.fillPath(rounded, fill);
        p.strokePath(rounded, QPen(frame, 1));
        // The letters follow the group's size between 10 and 20 pixels, so size 48 is drawn at 20
        // and still fits the 24 pixel height.
        QFont font = finderFont(int(std::lround(clamp(group.size, 10, 20))), QFont::DemiBold);
        p.setFont(font);
        p.setPen(stroke);
        p.drawText(bounds, Qt::AlignCenter, "Ab");
    } else if (type == "line") {
        QPainterPath line;
        line.moveTo(5, 19);
        line.lineTo(39, 5);
        strokeWith(line, clamp(group.size, 1, 6), Qt::RoundCap);
    } else if (type == "rect" || type == "ellipse" || type == "polygon") {
        QPainterPath shape;
        if (type == "rect") shape.addRect(7, 4, 30, 16);
        else if (type == "ellipse") shape.addEllipse(8, 4, 28, 16);
        else {
            shape.moveTo(8, 17);
            shape.lineTo(17, 5);
            shape.lineTo(37, 8);
            shape.lineTo(31, 19);
            shape.closeSubpath();
        }
        if (!noFill) p.fillPath(shape, fill);
        // Outlines are limited to 1 to 4 pixels: a width of 12 is drawn as 4, which leaves the
        // inside of the small shape visible.
        strokeWith(shape, clamp(group.size, 1, 4), Qt::SquareCap, type == "polygon" ? Qt::RoundJoin : Qt::MiterJoin);
    } else if (type == "bezier") {
        QPainterPath curve;
        curve.moveTo(5, 17);
        curve.cubicTo(14, 4, 27, 4, 39, 17);
        if (!noFill) {
            // The fill needs a closed outline, but the stroke must stay open at the bottom, so a
            // copy is closed and the curve itself is stroked.
            QPainterPath closed = curve;
            closed.closeSubpath();
            p.fillPath(closed, fill);
        }
        strokeWith(curve, clamp(group.size, 1, 4), Qt::RoundCap);
    } else if (type == "image") {
        QImage image;
        // The thumbnail is a data URL, and the image bytes follow the first comma. Data of 64 MiB
        // or more is not loaded, which also keeps the size within the int passed on. If there is
        // no comma or loading fails, the image stays null and the placeholder is drawn.
        if (const size_t comma = group.thumb.find(','); !group.thumb.empty() && comma != std::string::npos)
            if (const auto bytes = kestrilo::Base64::decodeIgnoringUnknown(std::string_view(group.thumb).substr(comma + 1));
                bytes && bytes->size() < (64u << 20))
                image.loadFromData(bytes->data(), int(bytes->size()));
        if (!image.isNull()) {
            p.fillPath(rounded, Qt::white);
            // The clip rounds the image's corners; restore() removes it before the frame is
            // stroked, as it would otherwise cut off the outer half of the line.
            p.save();
            p.setClipPath(rounded);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(bounds, image);
            p.restore();
            p.strokePath(rounded, QPen(frame, 1));
        } else {
            const QColor grey = QColor::fromRgbF(0.42f, 0.47f, 0.53f);
            QPainterPath placeholder;
            placeholder.addRoundedRect(QRectF(5, 3, 34, 18), 2, 2);
            p.fillPath(placeholder, Qt::white);
            p.strokePath(placeholder, QPen(grey, 1.2));
            p.setPen(Qt::NoPen);
            p.setBrush(grey);
            p.drawEllipse(QRectF(12.6, 7.6, 4.8, 4.8));
        }
    }
}

ObjectFinderRow::ObjectFinderRow(const kestrilo::ObjectFinder::Group& group, std::function<void(const std::string&, bool)> toggle,
                                 QWidget* parent)
    : QWidget(parent), onToggle(std::move(toggle)), key(group.key) {
    setFixedWidth(340);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(7, 5, 7, 5);
    h->setSpacing(8);
    checkbox = new QCheckBox(this);
    // clicked comes from the user and not from setChecked(), so code that changes the box has to
    // update the popup's set itself.
    connect(checkbox, &QCheckBox::clicked, this, [this](bool on) {
        if (onToggle) onToggle(key, on);
    });
    h->addWidget(checkbox);
    h->addWidget(new ObjectFinderPreviewView(group, this));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    auto* title = new QLabel(QString::fromStdString(kestrilo::ObjectFinder::rowTitle(group)), this);
    title->setFont(finderFont(11, QFont::DemiBold));
    auto* count = new QLabel(QString::fromStdString(kestrilo::LocF("%@ 個", {int64_t(group.ids.size())})), this);
    count->setFont(finderFont(11));
    count->setStyleSheet("color: palette(mid);");
    texts->addWidget(title);
    texts->addWidget(count);
    h->addLayout(texts, 1);
}

void ObjectFinderRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half pixel inset centres the 1 pixel border on whole pixels and keeps it inside the
    // widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.fillPath(path, Qt::white);
    p.strokePath(path, QPen(QColor::fromRgbF(0.847f, 0.871f, 0.91f), 1));
}

// Lets a press on the row toggle it as well as one on the box. The labels and the sample do not
// take mouse presses, so those arrive here too.
void ObjectFinderRow::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // A press within 4 pixels of the checkbox does nothing, so a near miss does not toggle the
    // row.
    if (checkbox->geometry().adjusted(-4, -4, 4, 4).contains(event->position().toPoint())) return;  // the dead margin
    checkbox->setChecked(!checkbox->isChecked());
    // setChecked() does not emit clicked, so the callback is called here, once per press.
    if (onToggle) onToggle(key, checkbox->isChecked());
}

QPointer<ObjectFinderPopupController>& ObjectFinderPopupController::activePopover() {
    static QPointer<ObjectFinderPopupController> popover;
    return popover;
}

// Opens the popup below the anchor, or 40 pixels in from the host widget's corner without one.
// Null comes back without a host or when there is nothing to list.
ObjectFinderPopupController* ObjectFinderPopupController::present(ObjectFinderHost* host, QWidget* anchor) {
    if (!host) return nullptr;
    kestrilo::LayoutDoc& d = host->doc();
    const size_t n = d.selSet().size();
    std::vector<kestrilo::ObjectFinder::Group> groups = d.objectFinderGroups();
    if (groups.empty()) {
        // The message depends on whether something was selected: with a selection the user is
        // asked to select several objects, without one the layout has nothing to search.
        finderAlert(n > 0 ? "まず複数の図形・文字オブジェクトを選択してください" : "検索対象となる図形・文字オブジェクトがありません");
        return nullptr;
    }
    auto* popup = new ObjectFinderPopupController(host, std::move(groups), n == 0);
    // The earlier popup is closed before the pointer is replaced, since afterwards nothing here
    // would refer to it.
    if (ObjectFinderPopupController* old = activePopover()) old->close();
    activePopover() = popup;
    popup->adjustSize();
    const QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : host->hostWidget()->mapToGlobal(QPoint(40, 40));
    popup->move(at);
    popup->show();
    return popup;
}

ObjectFinderPopupController::ObjectFinderPopupController(ObjectFinderHost* h, std::vector<kestrilo::ObjectFinder::Group> g, bool all)
    : QWidget(h->hostWidget(), Qt::Popup), host(h), groups(std::move(g)), searchedAll(all) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("objectFinder");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    auto* title = new QLabel(finderLoc("オブジェクト検索"), this);
    title->setFont(finderFont(13, QFont::Bold));
    column->addWidget(title);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(6);
    buttons->addStretch(1);
    auto* clear = new QPushButton(finderLoc("クリア"), this);
    clear->setObjectName("finderClear");
    auto* select = new QPushButton(finderLoc("選択"), this);
    select->setObjectName("finderSelect");
    select->setDefault(true);
    connect(clear, &QPushButton::clicked, this, &ObjectFinderPopupController::clearClicked);
    connect(select, &QPushButton::clicked, this, &ObjectFinderPopupController::okClicked);
    buttons->addWidget(clear);
    buttons->addWidget(select);
    column->addLayout(buttons);
    auto* subtitle = new QLabel(finderLoc(searchedAll ? "レイアウト内の全ての図形・文字オブジェクトの一覧" : "選択中に含まれる見た目ごとのオブジェクト一覧"), this);
    subtitle->setFont(finderFont(11));
    column->addWidget(subtitle);
    // Collects the types in order of first appearance. Groups of rect, text and rect give two
    // headings, with both rect groups under the first.
    std::vector<std::string> types;
    for (const auto& group : groups)
        if (std::find(types.begin(), types.end(), group.type) == types.end()) types.push_back(group.type);
    QPointer<ObjectFinderPopupController> self(this);
    for (const std::string& type : types) {
        auto* header = new QLabel(QString::fromStdString(kestrilo::ObjectFinder::typeLabel(type)), this);
        header->setFont(finderFont(11, QFont::Bold));
        header->setStyleSheet("color: rgb(86, 97, 112);");
        column->addWidget(header);
        for (const auto& group : groups) {
            if (group.type != type) continue;
            auto* row = new ObjectFinderRow(group, [self](const std::string& key, bool on) {
                if (self) self->setChecked(key, on);
            }, this);
            rows.push_back(row);
            column->addWidget(row);
        }
    }
    // The row width plus the 12 pixel margin on either side.
    setFixedWidth(340 + 24);
}

void ObjectFinderPopupController::keyPressEvent(QKeyEvent* event) {
    // Handles Enter here because the popup is a plain QWidget, and it is QDialog that passes Enter
    // to a default button. The keypad's Enter carries KeypadModifier and is accepted; Enter with
    // Shift, Ctrl or another modifier goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier)) {
        okClicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ObjectFinderPopupController::setChecked(const std::string& key, bool on) {
    if (on) checked.insert(key);
    else checked.erase(key);
}

void ObjectFinderPopupController::clearClicked() {
    // The set is emptied directly because unticking the boxes by code does not run the rows'
    // callbacks.
    checked.clear();
    for (ObjectFinderRow* row : rows) row->checkbox->setChecked(false);
}

void ObjectFinderPopupController::okClicked() {
    if (!host) return;
    const int64_t count = host->doc().selectObjectFinderGroups(checked, groups);
    // When nothing gets selected, the popup is not closed here and its ticks are left as they are,
    // so the user can correct the choice.
    if (count < 1) {
        finderAlert("少なくとも1つチェックしてください");
        return;
    }
    // The refresh runs before the overlay is brought in line with the new selection. Closing comes
    // last because it leads to the popup's deletion.
    host->fullRefresh();
    host->syncOverlaySelection();
    if (ObjectFinderPopupController* active = activePopover()) active->close();
}

}  // namespace sorvane
