// The tool row of the annotation toolbar: its 25 entries in order, each control with its size, text
// or icon, tooltip and action.
#include "controls/AnnotToolbar.h"

#include "annotations/ParametricShape.h"
#include "layout_document/LayoutDoc.h"
#include "controls/ToolbarButtons.h"
#include "controls/ToolbarFlowLayout.h"
#include "controls/ToolbarPalette.h"
#include "controls/ValueDropdownField.h"
#include "controls/WidgetText.h"
#include "shell/WorkspaceViews.h"
#include "vector_geometry/NumberFormat.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>

namespace sorvane {
namespace {

// The two inks of a mode button: this one for its normal image, white for its active one.
QColor toolInk() { return ToolbarPalette::ink(); }
QColor toolWhite() { return Qt::white; }

// Lays the widgets out in the order given, in a new box with no margins. Because an alignment is
// passed, each one keeps its own size in its cell and is not stretched to fill it.
QWidget* toolStack(QWidget* parent, QBoxLayout::Direction direction, int spacing, Qt::Alignment align,
               const std::vector<QWidget*>& views) {
    auto* box = new QWidget(parent);
    auto* layout = new QBoxLayout(direction, box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* view : views) {
        // The box becomes the owner. Many controls are created with the toolbar or an outer box as
        // parent and only move to their final place here.
        view->setParent(box);
        layout->addWidget(view, 0, align);
    }
    return box;
}

// With the gap of 1, two buttons 22 high make a column of 45 and three of 14 make one of 44, so
// the columns come out almost equally tall.
QWidget* toolColumn(QWidget* parent, const std::vector<QWidget*>& views, int spacing = 1) {
    return toolStack(parent, QBoxLayout::TopToBottom, spacing, Qt::AlignHCenter, views);
}

QWidget* toolRowOf(QWidget* parent, const std::vector<QWidget*>& views, int spacing = 0) {
    return toolStack(parent, QBoxLayout::LeftToRight, spacing, Qt::AlignVCenter, views);
}

// The height of 1 lets the spacer widen the row without ever making it taller.
QWidget* toolSpacer(QWidget* parent, int width) {
    auto* view = new QWidget(parent);
    view->setFixedSize(width, 1);
    return view;
}

QLabel* toolLabel(const QString& text, int pixels, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(pixelFont(pixels));
    return l;
}


// A summary line, right-aligned and cut at its tail when the row leaves it too little room.
class SummaryLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // A plain label would ask for room for its whole text and hold the row open. A minimum width
    // of zero lets the layout squeeze it, and the height stays that of the text.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    // Replaces the label's own drawing so the text can be shortened to the present width. Only the
    // drawn copy is cut: text() still returns the full line, which shows again when the label gets
    // wider.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, shown);
    }
};

}  // namespace

// Registers the button under the key that selectedModeKey takes when its tool is chosen, so the
// two spellings must agree. The button is returned so that creating and registering fit in one
// expression.
ToolModeButton* AnnotToolbar::addModeButton(const std::string& key, ToolModeButton* button) {
    button->setObjectName(QString::fromStdString("mode:" + key));
    modeButtons[key] = button;
    return button;
}

// Makes an icon button without text. It is created as a child of the toolbar and moves into its
// column through toolStack. An empty action is allowed for buttons whose handler is set
// afterwards.
FlatToolButton* AnnotToolbar::flatIconButton(const ToolbarIcon& icon, const char* tooltip, std::function<void()> action) {
    auto* button = new FlatToolButton(icon, QString(), std::move(action), this);
    button->setToolTip(locText(tooltip));
    button->setMinimumSize(28, 22);
    return button;
}

// Opens a menu just below the sender, with dy as an extra gap: a button 14 high with dy 2 opens it
// 16 pixels below its own top edge. The content is built on each click, so the ticks show the
// current state.
void AnnotToolbar::popUpMenu(QWidget* sender, int dy, const std::function<void(QMenu&)>& build) {
    auto* menu = new QMenu(this);
    // popup returns at once, so the menu must outlive this function and lives on the heap. This
    // attribute deletes it when it closes; otherwise one menu would pile up under the toolbar with
    // each click.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    build(*menu);
    menu->popup(sender->mapToGlobal(QPoint(0, sender->height() + dy)));
}

// Builds entries 1 to 5 and the text button. The drawing tools register themselves in modeButtons,
// whereas undo, the menu buttons and the text button stay out of it, as they are not modes.
QWidget* AnnotToolbar::buildModeColumns() {
    auto* box = new QWidget(this);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    // 1: select and undo.
    auto* select = addModeButton("select", new ToolModeButton(QStringLiteral("↖"), 17, QSize(30, 22), box));
    select->setToolTip(locText("選択モード"));
    select->onClick = [this] { selectToolMode("select"); };
    FlatToolButton* undo = new FlatToolButton(std::nullopt, QStringLiteral("↩"), [this] {
        if (delegate()) delegate()->barUndo();
    }, box);
    undo->setObjectName("undoButton");
    undo->setToolTip(locText("取消 (Cmd+Z)"));
    undo->setMinimumSize(28, 22);
    layout->addWidget(toolColumn(box, {select, undo}));

    // 2: end arrow, line, start arrow, each with its menu button.
    const auto menuButton = [box](int height, std::function<void(FlatToolButton*)> open) {
        // The button is created without an action because its handler needs the pointer to the
        // button itself, under which the menu opens. The handler is filled in once that pointer
        // exists.
        auto* button = new FlatToolButton(std::nullopt, QStringLiteral("▼"), {}, box);
        button->setFont(pixelFont(8, true));
        button->setFixedSize(15, height);
        // A default for the two arrow menus; the dash and shape menus replace it with their own
        // text.
        button->setToolTip(locText("矢印の種類"));
        button->handler = [button, open] { open(button); };
        return button;
    };
    arrowEndBtn = addModeButton("arrow:end", new ToolModeButton({}, {}, QSize(31, 14), box));
    arrowEndBtn->setToolTip(locText("右向き矢印"));
    // Passed as key and variant, which selectToolMode joins to "arrow:end", the key this button
    // was registered under.
    arrowEndBtn->onClick = [this] { selectToolMode("arrow", "end"); };
    FlatToolButton* endMenu = menuButton(14, [this](FlatToolButton* b) {
        popUpMenu(b, 2, [this](QMenu& m) { buildArrowMenu(m, false); });
    });
    endMenu->setObjectName("arrowMenuEnd");
    lineBtn = addModeButton("line", new ToolModeButton({}, {}, QSize(31, 14), box));
    lineBtn->setToolTip(locText("線"));
    lineBtn->onClick = [this] { selectLineTool(); };
    FlatToolButton* dashMenu = menuButton(14, [this](FlatToolButton* b) {
        popUpMenu(b, 2, [this](QMenu& m) { buildDashMenu(m); });
    });
    dashMenu->setObjectName("lineDashMenu");
    dashMenu->setToolTip(locText("線の種類（点線/破線）"));
    arrowStartBtn = addModeButton("arrow:start", new ToolModeButton({}, {}, QSize(31, 14), box));
    arrowStartBtn->setToolTip(locText("左向き矢印"));
    arrowStartBtn->onClick = [this] { selectToolMode("arrow", "start"); };
    FlatToolButton* startMenu = menuButton(14, [this](FlatToolButton* b) {
        // The flag only turns the icons in the menu round. Both arrow menus set the same style and
        // size, so a choice in one also changes the other arrow's button.
        popUpMenu(b, 2, [this](QMenu& m) { buildArrowMenu(m, true); });
    });
    startMenu->setObjectName("arrowMenuStart");
    // The arrow and line buttons were created without images. These two calls draw them from the
    // current preset and dash, and have to come after all three exist, since a missing button is
    // silently skipped.
    setArrowPreset(curArrowStyle, curArrowSize);
    setLineDash(curLineDash);
    layout->addWidget(toolColumn(box, {toolRowOf(box, {arrowEndBtn, endMenu}), toolRowOf(box, {lineBtn, dashMenu}),
                                   toolRowOf(box, {arrowStartBtn, startMenu})}));

    // 3 and 4: rectangle, ellipse, polygon, bezier.
    const auto tool = [this, box](const std::string& key, ToolbarIcon (*make)(QColor), QSize size, const char* tip) {
        // The icon function is called twice, once in each ink, so normal and active images always
        // show the same drawing.
        auto* button = addModeButton(key, new ToolModeButton(make(toolInk()), make(toolWhite()), size, box));
        button->setToolTip(locText(tip));
        // The key is captured by value; the parameter is a reference that is gone by the time the
        // button is clicked.
        button->onClick = [this, key] { selectToolMode(key); };
        return button;
    };
    layout->addWidget(toolColumn(box, {tool("rect", ToolbarIcons::rectTool, {30, 22}, "矩形（ドラッグで描く）"),
                                   tool("ellipse", ToolbarIcons::ellipseTool, {30, 22}, "円・楕円（ドラッグで描く）")}));
    layout->addWidget(toolColumn(
        box, {tool("poly", ToolbarIcons::polygonTool, {30, 22}, "多角形（クリックで頂点、始点/ダブルクリックで閉じる）"),
              tool("bezier", ToolbarIcons::bezierTool, {30, 22}, "ベジェ曲線（クリックで頂点、ダブルクリックで確定）")}));

    // 5: the parametric shape tool with its menu; every kind turns on this one button.
    shapeModeBtn = new ToolModeButton(ToolbarIcons::shapeIcon(curShapeKind, toolInk()), ToolbarIcons::shapeIcon(curShapeKind, toolWhite()),
                                  QSize(30, 22), box);
    // Named by hand because addModeButton ties a button to a single key, and this one answers to
    // many.
    shapeModeBtn->setObjectName("mode:shape");
    shapeModeBtn->setToolTip(QString::fromStdString(kestrilo::ParametricShape::tip(curShapeKind)));
    shapeModeBtn->onClick = [this] { selectShapeTool(); };
    // Each kind leads to the same button, so a lookup by selectedModeKey finds it whichever shape
    // is current. A loop over modeButtons meets this button once per kind.
    for (const std::string& kind : kestrilo::ParametricShape::all()) modeButtons[kind] = shapeModeBtn;
    FlatToolButton* shapeMenu = menuButton(22, [this](FlatToolButton* b) {
        popUpMenu(b, 0, [this](QMenu& m) { buildShapeMenu(m); });
    });
    shapeMenu->setObjectName("shapeMenu");
    shapeMenu->setToolTip(locText("図形の種類"));
    layout->addWidget(toolRowOf(box, {shapeModeBtn, shapeMenu}));

    // A text box at the next place of the diagonal; the tool itself stays as it is.
    auto* text = new FlatToolButton(std::nullopt, QStringLiteral("T"), [this] {
        // Calls the host directly, since selectToolMode would store "text" as the selected mode
        // and move the highlight.
        if (delegate()) delegate()->barSetToolMode("text", std::nullopt);
    }, box);
    text->setObjectName("addTextButton");
    text->setFont(pixelFont(15, true));
    text->setToolTip(locText("テキストを追加"));
    text->setMinimumSize(28, 22);
    layout->addWidget(text);
    return box;
}

// Builds entries 6 to 17, from arranging to the image resolution. Most of the arrange buttons
// change the document through docAction; grouping, colours and the image tools need other steps
// and have their own handlers.
QWidget* AnnotToolbar::buildArrangeColumns() {
    auto* box = new QWidget(this);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Wraps a change to the document into a click handler that checks for the host, applies the
    // change and refreshes the page. The document is fetched at the click and not captured, so the
    // handler holds no reference to one that has been replaced.
    const auto docAction = [this](std::function<void(kestrilo::LayoutDoc&)> act) {
        return [this, act] {
            if (!delegate()) return;
            act(delegate()->barDocument());
            refreshHost();
        };
    };
    layout->addWidget(toolSpacer(box, 6));  // 6
    layout->addWidget(toolColumn(box, {flatIconButton(ToolbarIcons::bringToFront(), "最前面へ",
                                                  docAction([](kestrilo::LayoutDoc& d) { d.bringToFront(); })),
                                   flatIconButton(ToolbarIcons::sendToBack(), "最背面へ",
                                                  docAction([](kestrilo::LayoutDoc& d) { d.sendToBack(); }))}));
    // The argument of flipSelected is true for left to right and false for top to bottom.
    layout->addWidget(toolColumn(box, {flatIconButton(ToolbarIcons::flipVertical(), "上下反転",
                                                  docAction([](kestrilo::LayoutDoc& d) { d.flipSelected(false); })),
                                   flatIconButton(ToolbarIcons::flipHorizontal(), "左右反転",
                                                  docAction([](kestrilo::LayoutDoc& d) { d.flipSelected(true); }))}));
    // Grouping changes what the selection consists of, so docAction is not enough: the host is
    // told of the new selection first, then the overlay is brought in line with it and repainted.
    groupBtn = flatIconButton(ToolbarIcons::group(), "グループ化 (Cmd+G)", [this] {
        if (!delegate()) return;
        delegate()->barDocument().groupSelected();
        delegate()->barSelectionDidChange();
        delegate()->barSyncOverlaySelection();
        delegate()->barRepaintOverlay();
    });
    groupBtn->setObjectName("groupBtn");
    // Ungrouping is left to the host as a whole, with no follow-up steps here.
    ungroupBtn = flatIconButton(ToolbarIcons::ungroup(), "グループ解除 (Shift+Cmd+U)", [this] {
        if (delegate()) delegate()->barUngroup();
    });
    ungroupBtn->setObjectName("ungroupBtn");
    layout->addWidget(toolColumn(box, {groupBtn, ungroupBtn}));
    // Created with an empty action because the signal passes the button itself as the anchor for
    // the menu, and that pointer exists only after construction. The finder button below works the
    // same way.
    FlatToolButton* repairBtn = flatIconButton(ToolbarIcons::repair(), "修復メニュー", {});
    repairBtn->handler = [this, repairBtn] {
        if (delegate()) emit repairMenuRequested(repairBtn);
    };
    FlatToolButton* finderBtn = flatIconButton(ToolbarIcons::finder(), "選択中(未選択なら全体)から同じ種類・色・太さを検索", {});
    finderBtn->handler = [this, finderBtn] {
        if (delegate()) emit objectFinderRequested(finderBtn);
    };
    layout->addWidget(toolColumn(box, {repairBtn, finderBtn}));

    // 11: align, in two rows of three.
    const auto alignButton = [&](const char* key, const char* tip) {
        // The inner function keeps the bare key pointer until the click. That holds because the
        // callers pass string literals, which live as long as the program; a key from a temporary
        // string would dangle.
        FlatToolButton* b = flatIconButton(ToolbarIcons::align(key), tip, docAction([key](kestrilo::LayoutDoc& d) { d.alignSelected(key); }));
        b->setFixedSize(28, 22);
        b->setObjectName(QString("align:") + key);
        return b;
    };
    layout->addWidget(toolColumn(box, {toolRowOf(box, {alignButton("left", "左揃え"), alignButton("hcenter", "横中央揃え"),
                                             alignButton("right", "右揃え")}, 1),
                                   toolRowOf(box, {alignButton("top", "上揃え"), alignButton("vcenter", "縦中央揃え"),
                                             alignButton("bottom", "下揃え")}, 1)}));
    layout->addWidget(toolSpacer(box, 8));  // 12
    // The letters "v" and "h" are the directions distributeSelected takes, and they return in the
    // object names below.
    FlatToolButton* distV = flatIconButton(ToolbarIcons::distributeVertical(), "縦に均等配置",
                                           docAction([](kestrilo::LayoutDoc& d) { d.distributeSelected("v"); }));
    FlatToolButton* distH = flatIconButton(ToolbarIcons::distributeHorizontal(), "横に均等配置",
                                           docAction([](kestrilo::LayoutDoc& d) { d.distributeSelected("h"); }));
    distV->setObjectName("distribute:v");
    distH->setObjectName("distribute:h");
    layout->addWidget(toolColumn(box, {distV, distH}));
    layout->addWidget(toolSpacer(box, 8));  // 14

    // 15: the colour bars.
    strokeColorBtn = new ColorBarButton("stroke", box);
    strokeColorBtn->setToolTip(locText("線・文字の色"));
    strokeColorBtn->onClick = [this] {
        // The signal names which colour is wanted and hands over the bar, so the picker can be
        // placed at it.
        if (delegate()) emit colorPickerRequested(QStringLiteral("stroke"), strokeColorBtn);
    };
    fillColorBtn = new ColorBarButton("fill", box);
    fillColorBtn->setToolTip(locText("背景色（四角・テキスト背景）"));
    fillColorBtn->onClick = [this] {
        if (delegate()) emit colorPickerRequested(QStringLiteral("fill"), fillColorBtn);
    };
    layout->addWidget(toolColumn(box, {strokeColorBtn, fillColorBtn}));

    // 16: font size and line width.
    fontSizeField = new ValueDropdownField(QStringLiteral("pt"), nullptr, locText("フォントサイズ(pt)"), 71, box);
    fontSizeField->setObjectName("fontSizeField");
    // Agrees with the 12 that buildFontSizeMenu falls back on when the field holds no number.
    // Setting the text here sends nothing to the host.
    fontSizeField->field->setText(QStringLiteral("12.0"));
    fontSizeField->onCommit = [this](double pt) {
        if (delegate()) delegate()->barSetTextSize(pt);
    };
    fontSizeField->menuBuilder = [this](QMenu& m) { buildFontSizeMenu(m); };
    lineWidthPreview = new LineWidthPreview();
    // Must agree with the "2.0" put in the field below, because the preview and the text are set
    // separately until the first commit.
    lineWidthPreview->value = 2;
    lineWidthField = new ValueDropdownField(std::nullopt, lineWidthPreview, locText("線の太さ(pt)"), 72, box);
    lineWidthField->setObjectName("lineWidthField");
    lineWidthField->field->setText(QStringLiteral("2.0"));
    // Goes through commitLineWidth and not straight to the host, so that a typed width also
    // reaches the preview, just like one from the menu.
    lineWidthField->onCommit = [this](double w) { commitLineWidth(w); };
    lineWidthField->menuBuilder = [this](QMenu& m) { buildLineWidthMenu(m); };
    layout->addWidget(toolColumn(box, {fontSizeField, lineWidthField}));
    // The cells are the fields themselves under a second name, not wrappers around them.
    fontCell = fontSizeField;
    lwCell = lineWidthField;

    // 17: the resolution row of a selected image.
    dpiField = new QLineEdit(box);
    dpiField->setObjectName("dpiField");
    dpiField->setFont(pixelFont(11));
    dpiField->setFixedWidth(50);
    dpiField->setToolTip(locText("画像の解像度(dpi)"));
    // textEdited is sent for typing only, so a resolution written into the field by the program
    // does not start the preview timer.
    connect(dpiField, &QLineEdit::textEdited, this, [this] { dpiTextChanged(); });
    connect(dpiField, &QLineEdit::editingFinished, this, [this] { editingEnded(dpiField); });
    // Needed for eventFilter to see the field gain focus; without it the document's resolution
    // edit session would not be closed there.
    dpiField->installEventFilter(this);
    dpiLockBtn = new FlatToolButton(std::nullopt, QStringLiteral("🔒"), [this] { dpiLockChanged(); }, box);
    dpiLockBtn->setObjectName("dpiLockBtn");
    dpiLockBtn->setFont(pixelFont(11, true));
    // dpiLockChanged reads the checked state, which a button that is not checkable would never
    // change.
    dpiLockBtn->setCheckable(true);
    dpiLockBtn->observesState = true;
    dpiLockBtn->setFixedSize(28, 22);
    dpiLockBtn->setToolTip(locText("画像サイズを変えてもdpiを維持"));
    FlatToolButton* crop = new FlatToolButton(std::nullopt, locText("トリミング"), [this] {
        if (delegate()) emit cropRequested();
    }, box);
    crop->setMinimumSize(28, 22);
    crop->setToolTip(locText("画像をトリミング（Returnで確定・Escapeで取消）"));
    dpiRow = toolRowOf(box, {toolLabel(QStringLiteral("dpi"), 11, box), dpiField, dpiLockBtn, crop}, 3);
    dpiRow->setObjectName("dpiRow");
    // Hidden from the start. The box layout gives a hidden widget no room, so the row leaves no
    // gap.
    dpiRow->hide();
    layout->addWidget(dpiRow);
    return box;
}

// Builds three groups of buttons: horizontal and vertical text alignment, and style. The buttons
// only send requests on a click; for horizontal alignment and style the lit state comes back
// through setTextStyleState.
QWidget* AnnotToolbar::buildTextGroups() {
    auto* box = new QWidget(this);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    std::vector<QWidget*> aligns, valigns;
    // These are the text's own alignment keys. They differ from those of the object align buttons,
    // which say "hcenter" and "vcenter" where these say "center" and "middle", so the two sets
    // cannot be swapped.
    const std::pair<const char*, const char*> alignKeys[] = {{"left", "左揃え"}, {"center", "中央揃え"}, {"right", "右揃え"}};
    for (const auto& [key, tip] : alignKeys) {
        auto* b = new ToolModeButton(ToolbarIcons::textAlign(key, toolInk()), ToolbarIcons::textAlign(key, toolWhite()), QSize(34, 14), box);
        b->setToolTip(locText(tip));
        b->setObjectName(QString("textAlign:") + key);
        // The handler gets a string of its own, because key is bound to an element of a local
        // array that is gone when this function returns.
        const std::string k = key;
        b->onClick = [this, k] { applyTextAlign(k); };
        // setTextStyleState compares this key with the selection's alignment to decide which
        // button is lit.
        textAlignBtns[key] = b;
        aligns.push_back(b);
    }
    const std::pair<const char*, const char*> vKeys[] = {{"top", "上揃え"}, {"middle", "上下中央揃え"}, {"bottom", "下揃え"}};
    for (const auto& [key, tip] : vKeys) {
        auto* b = new ToolModeButton(ToolbarIcons::textVAlign(key, toolInk()), ToolbarIcons::textVAlign(key, toolWhite()), QSize(34, 14), box);
        b->setToolTip(locText(tip));
        b->setObjectName(QString("textVAlign:") + key);
        const std::string k = key;
        b->onClick = [this, k] {
            // Vertical alignment goes straight to the host, while the horizontal one passes
            // through applyTextAlign, which changes the document and asks an open editor first.
            if (delegate()) delegate()->barSetTextVAlign(k);
        };
        textVAlignBtns[key] = b;
        valigns.push_back(b);
    }
    textAlignGroup = toolColumn(box, aligns);
    textVAlignGroup = toolColumn(box, valigns);
    const auto style = [this, box](const char* key, const char* text, double size, const char* tip) {
        auto* b = new ToolModeButton(QString::fromUtf8(text), size, QSize(24, 22), box);
        b->setToolTip(locText(tip));
        b->setObjectName(QString("textStyle:") + key);
        const std::string k = key;
        // Asks the host to toggle and leaves isOn alone, so the button does not claim a style
        // before the state is reported back.
        b->onClick = [this, k] {
            if (delegate()) delegate()->barToggleTextStyle(k);
        };
        // The keys "bold", "italic", "sup" and "sub" are spelled out again in setTextStyleState; a
        // changed name here would leave that button unlit there.
        textStyleBtns[key] = b;
        return b;
    };
    QWidget* boldItalic = toolColumn(box, {style("bold", "B", 15, "太字"), style("italic", "I", 15, "斜体")});
    QWidget* scripts = toolColumn(box, {style("sup", "A²", 12, "上付き"), style("sub", "A₂", 12, "下付き")});
    textStyleGroup = toolRowOf(box, {boldItalic, scripts}, 6);
    textAlignGroup->setObjectName("textAlignGroup");
    textVAlignGroup->setObjectName("textVAlignGroup");
    textStyleGroup->setObjectName("textStyleGroup");
    for (QWidget* group : {textAlignGroup, textVAlignGroup, textStyleGroup}) {
        // An explicit hide survives the parent being shown, so the groups stay out of sight until
        // each is shown by name.
        group->hide();
        layout->addWidget(group);
    }
    return box;
}

// The tag ties a field to its meaning: it is stored as a property for editingBegan and
// editingEnded, and as the key commitGeometryField looks up. editingEnded commits only tags 101 to
// 107, so a field with another tag would accept typing and do nothing.
QLineEdit* AnnotToolbar::geometryField(int tag, const char* tooltip, int width) {
    auto* field = new QLineEdit(this);
    field->setObjectName(QStringLiteral("geom%1").arg(tag));
    field->setFont(pixelFont(11));
    field->setFixedSize(width, 22);
    field->setToolTip(locText(tooltip));
    field->setProperty("geometryTag", tag);
    // The two signals work as a pair: typing marks the field as edited, and the end of editing
    // commits it only if that mark is set. Tabbing through the fields therefore changes nothing.
    connect(field, &QLineEdit::textEdited, this, [this, field] { editingBegan(field); });
    connect(field, &QLineEdit::editingFinished, this, [this, field] { editingEnded(field); });
    geometryFields_[tag] = field;
    return field;
}

QWidget* AnnotToolbar::buildGeometryGroups() {
    auto* box = new QWidget(this);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The tags must match the branches of commitGeometryField: 101 and 102 are width and height,
    // 103 and 104 the position, 105 and 106 the percentages, 107 the angle. They do not follow the
    // order on screen, where height stands above width.
    objWidthCm = geometryField(101, "幅(cm)", 46);
    objHeightCm = geometryField(102, "高さ(cm)", 46);
    objXCm = geometryField(103, "左端の位置(cm)", 46);
    objYCm = geometryField(104, "上端の位置(cm)", 46);
    scaleWPct = geometryField(105, "横方向の拡大率(%)", 46);
    scaleHPct = geometryField(106, "縦方向の拡大率(%)", 46);
    angleField = geometryField(107, "回転角(度)", 34);

    const auto sizeRow = [this, box](const ToolbarIcon& icon, QLineEdit* field) {
        auto* image = new QLabel(box);
        image->setFixedSize(18, 18);
        image->setAlignment(Qt::AlignCenter);
        // Rendered for the pixel ratio the toolbar has while it is being built; the label keeps
        // that pixmap afterwards.
        QImage pixels = icon.image(devicePixelRatioF());
        image->setPixmap(QPixmap::fromImage(pixels));
        // The icon borrows the field's tooltip, so hovering over either explains the value. The
        // letters of the other rows do the same.
        image->setToolTip(field->toolTip());
        return toolRowOf(box, {image, field, toolLabel(QStringLiteral("cm"), 11, box)}, 3);
    };
    const auto letterRow = [box](const char* letter, QLineEdit* field, const char* unit) {
        QLabel* l = toolLabel(QString::fromUtf8(letter), 11, box);
        l->setToolTip(field->toolTip());
        return toolRowOf(box, {l, field, toolLabel(QString::fromUtf8(unit), 11, box)}, 3);
    };
    // One lock serves both kinds of size entry. commitGeometryField reads its state at each
    // commit, so no handler is attached here.
    aspectLock = new AspectLockToggle(box);
    aspectLock->setObjectName("aspectLock");
    aspectLock->setToolTip(locText("縦横比を固定"));
    QWidget* sizes = toolStack(box, QBoxLayout::TopToBottom, 2, Qt::AlignHCenter,
                           {sizeRow(ToolbarIcons::heightIcon(ToolbarPalette::blue()), objHeightCm),
                            sizeRow(ToolbarIcons::widthIcon(ToolbarPalette::blue()), objWidthCm)});
    QWidget* scales = toolStack(box, QBoxLayout::TopToBottom, 2, Qt::AlignHCenter,
                            {letterRow("W", scaleWPct, "%"), letterRow("H", scaleHPct, "%")});
    scales->setToolTip(locText("選択オブジェクトの拡大率"));
    // The lock stands between the centimetre fields and the percentages because it governs both.
    // The three are shown and hidden together.
    objectSizeTools = toolRowOf(box, {sizes, aspectLock, scales}, 6);
    objectSizeTools->setObjectName("objectSizeTools");
    objectPosTools = toolStack(box, QBoxLayout::TopToBottom, 2, Qt::AlignHCenter,
                           {letterRow("X", objXCm, "cm"), letterRow("Y", objYCm, "cm")});
    objectPosTools->setObjectName("objectPosTools");
    annotEditGroup = toolRowOf(box, {toolLabel(locText("角度"), 11, box), angleField}, 6);
    annotEditGroup->setObjectName("annotEditGroup");
    for (QWidget* group : {objectSizeTools, objectPosTools, annotEditGroup}) {
        // Hidden at the start like the text groups, so a bar without a selection does not show
        // empty number fields.
        group->hide();
        layout->addWidget(group);
    }
    return box;
}

// Puts the groups together in the order of the bar; the order of the addWidget calls is the order
// on screen. The numbers beside them count the entries inside the groups, so each call covers
// several.
QWidget* AnnotToolbar::buildToolRow() {
    auto* rowBox = new QWidget(this);
    rowBox->setObjectName("toolRow");
    // The groups wrap as wholes in a narrow window, so no control is laid over its neighbour.
    auto* layout = new ToolbarFlowLayout(rowBox, 6, 4);
    layout->addWidget(buildModeColumns());      // 1-5
    layout->addWidget(buildArrangeColumns());   // 6-17
    layout->addWidget(buildTextGroups());       // 18-20
    layout->addWidget(buildGeometryGroups());   // 21-23
    layout->addStretch();                       // 24

    // 25: the selection summary.
    const auto info = [rowBox](const char* name, int pixels) {
        auto* l = new SummaryLabel(rowBox);
        l->setObjectName(name);
        l->setFont(pixelFont(pixels));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // SummaryLabel draws with the palette's WindowText colour, so changing that one role is
        // enough to mute the line.
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, paletteColor(kestrilo::SorPalette::muted));
        l->setPalette(palette);
        return l;
    };
    selInfoMain = info("selInfoMain", 11);
    selInfoStroke = info("selInfoStroke", 10);
    selInfoFill = info("selInfoFill", 10);
    // All three lines are made here, before updateSelectionInfo can be called, since that uses
    // them without checking for null.
    QWidget* summary = toolStack(rowBox, QBoxLayout::TopToBottom, 0, Qt::AlignRight, {selInfoMain, selInfoStroke, selInfoFill});
    // The labels themselves accept any width down to zero, so this is what keeps the summary from
    // vanishing in a tight row. The upper limit stops a long line from taking over the row; what
    // does not fit in 420 pixels is cut with an ellipsis.
    summary->setMinimumWidth(80);
    summary->setMaximumWidth(420);
    layout->addWidget(summary);
    // Comes after the builders above because they create the number fields whose widths are set.
    updateNumericFieldWidths();
    return rowBox;
}

}  // namespace sorvane
