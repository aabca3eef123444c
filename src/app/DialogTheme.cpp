/*
 * Gives dialogs, menus, combo box lists, scroll bars and tooltips one look, mostly through
 * generated Qt style sheets. dialogStyleSheet() is the common source: a window can take it
 * directly, and scopedStandardDialogRules() rewrites it so that it reaches only Qt's ready-made
 * dialogs. The install functions append rules to the application's sheet, and two of them add an
 * event filter that adjusts widgets as they are polished, for what a sheet cannot do. Arrow and
 * check images are drawn at run time into the cache folder, so the application's names must be set
 * before a sheet is built. The remaining helpers style buttons and widen controls, measuring with
 * the active style so that padding from the sheets is counted.
 */
#include "app/DialogTheme.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QInputDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionSpinBox>
#include <QStringList>

#include <functional>

namespace DialogTheme {

namespace {

// Dynamic properties that mark a widget as already treated, so that a repeated Polish event does
// not put the same rules in front of its sheet again or restyle it.
const char standardThemedProperty[] = "ivStandardThemed";
const char comboEditorFlatProperty[] = "comboEditorFlat";

using Drawing = std::function<void(QPainter &, qreal w, qreal h)>;

// Draws a small line image, stores it as a file and returns the path, because a style sheet can
// name an image only by path or resource. A file of the same name is overwritten, so a changed
// colour or shape shows up after the next build of the sheet.
QString themeImage(const QString &fileName, const QSize &size, const QColor &colour,
                   const Drawing &draw)
{
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
            .filePath(QStringLiteral("dialogTheme"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(fileName);

    // The image has twice the requested size, to stay sharp when scaled. For 16 x 16 it is 32 x
    // 32, and the pen is 0.16 * 16 = 2.56 image pixels wide, about 1.3 at display size.
    const QSize doubled(size.width() * 2, size.height() * 2);
    QImage image(doubled, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 0.16 * size.width(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    draw(painter, doubled.width(), doubled.height());
    painter.end();
    image.save(path);
    return path;
}

// Takes the corners as fractions of the image, so one shape fits every size: 0.25 and 0.62 on a
// 32-pixel image give the point (8, 19.84). The lambda captures by value because it runs after
// this function has returned.
Drawing threePoints(qreal x1, qreal y1, qreal x2, qreal y2, qreal x3, qreal y3)
{
    return [=](QPainter &painter, qreal w, qreal h) {
        const QPointF points[3] = {{x1 * w, y1 * h}, {x2 * w, y2 * h}, {x3 * w, y3 * h}};
        painter.drawPolyline(points, 3);
    };
}

// Style sheets take paths in quotes: a home folder may contain blanks.
QString url(const QString &path)
{
    return QStringLiteral("url(\"%1\")").arg(path);
}

// Draws a check mark or a cross for a button. The coordinates are plain pixels of the 32 x 32
// pixmap.
QPixmap buttonGlyph(bool check, const QColor &colour)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (check) {
        const QPointF points[3] = {{7, 17}, {13.5, 23.5}, {25, 9}};
        painter.drawPolyline(points, 3);
    } else {
        painter.drawLine(QPointF(9, 9), QPointF(23, 23));
        painter.drawLine(QPointF(23, 9), QPointF(9, 23));
    }
    painter.end();
    // The ratio is set only after painting, since a painter opened on a pixmap with ratio 2 would
    // double all coordinates. From here on the pixmap counts as 16 x 16 with double detail.
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

// Removes the native frame and the opaque background from popups, so that the rounded corners
// drawn by the style sheets are not filled in behind. It watches the whole application and returns
// false on every path, so no event is held back from its widget.
class RoundedPopupFilter : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Polish normally arrives before a widget is first shown. That matters here because
        // changing the window flags of a visible widget would hide it. The widget test also makes
        // the cast below valid.
        if (event->type() != QEvent::Polish || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        const QByteArray className = widget->metaObject()->className();

        // The editor inside an editable combo box is a QLineEdit too, so the general field rules
        // would draw a second border within the combo box's own. Its own sheet takes precedence
        // over inherited ones and flattens it in each state.
        if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            if (qobject_cast<QComboBox *>(edit->parentWidget())
                && !edit->property(comboEditorFlatProperty).toBool()) {
                edit->setProperty(comboEditorFlatProperty, true);
                edit->setFrame(false);
                edit->setStyleSheet(QStringLiteral(
                    "QLineEdit,QLineEdit:hover,QLineEdit:focus,QLineEdit:disabled{border:0px;"
                    "border-radius:0px;background:transparent;selection-background-color:#BBD6FA;"
                    "selection-color:#1A2433;}"));
            }
            return false;
        }
        // QTipLabel and, below, QComboBoxPrivateContainer are private Qt classes without a public
        // header, so they are recognised by class name instead of a cast.
        if (className == "QTipLabel") {
            widget->setAttribute(Qt::WA_TranslucentBackground);
            return false;
        }
        const bool isMenu = qobject_cast<QMenu *>(widget) != nullptr;
        const bool isDropDown = className == "QComboBoxPrivateContainer";
        if (!isMenu && !isDropDown)
            return false;
        // A popup that is already frameless is left as it is. This also ends the work on a second
        // Polish, since the flag is set just below.
        if (widget->windowFlags() & Qt::FramelessWindowHint)
            return false;
        widget->setWindowFlags(widget->windowFlags() | Qt::FramelessWindowHint
                               | Qt::NoDropShadowWindowHint);
        widget->setAttribute(Qt::WA_TranslucentBackground);
        // A menu needs only the window changes. The drop-down container goes on, because its own
        // frame, margins and background would otherwise show around the rounded list inside it.
        if (isMenu)
            return false;
        widget->setAutoFillBackground(false);
        if (auto *frame = qobject_cast<QFrame *>(widget))
            frame->setFrameShape(QFrame::NoFrame);
        if (QLayout *layout = widget->layout())
            layout->setContentsMargins(0, 0, 0, 0);
        widget->setStyleSheet(QStringLiteral(
            "QComboBoxPrivateContainer{background:transparent;border:0px;margin:0px;padding:0px;}"));
        return false;
    }
};

// Puts the scoped rules directly on each message box, progress dialog and input dialog when it is
// polished. A widget's own sheet takes precedence over the application's, so the look does not
// depend on what else was added there.
class StandardDialogFilter : public QObject
{
public:
    StandardDialogFilter(const QString &rules, QObject *parent) : QObject(parent), m_rules(rules) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Polish || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        // Only top-level windows are treated; one of these dialogs embedded in another widget is
        // left to the inherited sheets.
        if (!widget->isWindow())
            return false;
        if (!qobject_cast<QMessageBox *>(widget) && !qobject_cast<QProgressDialog *>(widget)
            && !qobject_cast<QInputDialog *>(widget))
            return false;
        if (widget->property(standardThemedProperty).toBool())
            return false;
        widget->setProperty(standardThemedProperty, true);
        // Removes the "?" button that a dialog may carry in its title bar.
        widget->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
        // The dialog's own sheet follows, so its own rules win.
        widget->setStyleSheet(m_rules + widget->styleSheet());
        return false;
    }

private:
    QString m_rules;
};

} // namespace

// Builds the full sheet for a dialog. Each call also redraws the three images, so it does file
// work and is better not repeated in a loop. Order matters in the text: where two selectors weigh
// the same, the later rule wins.
QString dialogStyleSheet()
{
    const QString family = QStringLiteral("'%1'").arg(QStringLiteral("Inter"));
    const QString size = QStringLiteral("13");
    const QString check = themeImage(QStringLiteral("check.png"), QSize(16, 16), QColor(0xFF, 0xFF, 0xFF),
                                     threePoints(0.22, 0.52, 0.42, 0.72, 0.78, 0.30));
    const QString up = themeImage(QStringLiteral("up.png"), QSize(16, 16), QColor(0x3C, 0x44, 0x50),
                                  threePoints(0.25, 0.62, 0.50, 0.36, 0.75, 0.62));
    const QString down = themeImage(QStringLiteral("down.png"), QSize(16, 16), QColor(0x3C, 0x44, 0x50),
                                    threePoints(0.25, 0.38, 0.50, 0.64, 0.75, 0.38));
    // Repeated in the rules that set text, because the font is given per widget type here. It
    // expands to "font:normal normal 13px 'Inter';".
    const QString font = QStringLiteral("font:normal normal %1px %2;").arg(size, family);

    QString sheet;
    // Dialog and labels.
    sheet += QStringLiteral("QDialog{background:#FFFFFF;}");
    sheet += QStringLiteral("QLabel{color:#1F2937;background:transparent;%1}").arg(font);
    sheet += QStringLiteral("QLabel#dialogHint{color:#3C4450;font-size:12px;}");
    sheet += QStringLiteral("QLabel#dialogStatus{color:#1558B8;background:#EEF5FE;border:1px solid "
                            "#D4E4FB;border-radius:8px;padding:8px 12px;}");
    sheet += QStringLiteral("QToolTip{color:#F9FAFB;background:#1F2937;border:1px solid #374151;"
                            "border-radius:6px;padding:0px 2px;}");
    // Radio buttons and check boxes.
    sheet += QStringLiteral("QRadioButton,QCheckBox{color:#1F2937;background:transparent;"
                            "spacing:10px;%1}").arg(font);
    sheet += QStringLiteral("QRadioButton::indicator{width:16px;height:16px;border-radius:9px;"
                            "border:2px solid #DCE0E6;background:#FFFFFF;}");
    sheet += QStringLiteral("QRadioButton::indicator:hover{border:2px solid #1A73E8;}");
    // The dot is a gradient rather than an image: blue up to 0.45 of the radius, white from 0.55,
    // and the short blend between them smooths the edge.
    sheet += QStringLiteral("QRadioButton::indicator:checked{border:2px solid #1A73E8;background:"
                            "qradialgradient(cx:0.5,cy:0.5,radius:0.5,fx:0.5,fy:0.5,stop:0 #1A73E8,"
                            "stop:0.45 #1A73E8,stop:0.55 #FFFFFF,stop:1 #FFFFFF);}");
    sheet += QStringLiteral("QCheckBox::indicator{width:16px;height:16px;border-radius:4px;"
                            "border:2px solid #DCE0E6;background:#FFFFFF;}");
    sheet += QStringLiteral("QCheckBox::indicator:hover{border:2px solid #1A73E8;}");
    sheet += QStringLiteral("QCheckBox::indicator:checked{border:2px solid #1A73E8;"
                            "background:#1A73E8;image:%1;}").arg(url(check));
    // Fields.
    sheet += QStringLiteral("QLineEdit,QSpinBox,QDoubleSpinBox,QComboBox{background:#FFFFFF;"
                            "border:1px solid #DCE0E6;border-radius:8px;padding:0px 10px;"
                            "min-height:32px;color:#1F2937;selection-background-color:#1A73E8;"
                            "selection-color:#FFFFFF;%1}").arg(font);
    sheet += QStringLiteral("QLineEdit:hover,QSpinBox:hover,QDoubleSpinBox:hover,QComboBox:hover{"
                            "border:1px solid #9DBFEF;}");
    // Follows the hover rule with equal weight, so a focused field keeps the stronger blue while
    // the mouse is over it.
    sheet += QStringLiteral("QLineEdit:focus,QSpinBox:focus,QDoubleSpinBox:focus,QComboBox:focus{"
                            "border:1px solid #1A73E8;}");
    sheet += QStringLiteral("QLineEdit:disabled,QSpinBox:disabled,QDoubleSpinBox:disabled{"
                            "background:#F7F8FA;color:#9AA3AF;}");
    // Spin boxes.
    for (const QString &spin : {QStringLiteral("QSpinBox"), QStringLiteral("QDoubleSpinBox")}) {
        // Overrides the 10px right padding of the general field rule. The buttons take 20px plus a
        // 4px margin, 24 in total, so 26px keeps the text clear of them.
        sheet += QStringLiteral("%1{padding-right:26px;}").arg(spin);
        sheet += QStringLiteral("%1::up-button{subcontrol-origin:border;subcontrol-position:top right;"
                                "width:20px;border:0px;background:transparent;margin:4px 4px 1px 0px;"
                                "border-radius:4px;}").arg(spin);
        sheet += QStringLiteral("%1::down-button{subcontrol-origin:border;subcontrol-position:bottom "
                                "right;width:20px;border:0px;background:transparent;margin:1px 4px "
                                "4px 0px;border-radius:4px;}").arg(spin);
        // QString::arg replaces every occurrence of %1, so one argument fills both selectors.
        sheet += QStringLiteral("%1::up-button:hover,%1::down-button:hover{background:#E3EEFD;}")
                     .arg(spin);
        sheet += QStringLiteral("%1::up-button:pressed,%1::down-button:pressed{background:#C9DDFB;}")
                     .arg(spin);
        sheet += QStringLiteral("%1::up-button:disabled,%1::down-button:disabled{"
                                "background:transparent;}").arg(spin);
        // Both values go into a single arg call, which replaces them in one pass. Chained calls
        // would search the inserted path again and could take a percent sign and digit in a folder
        // name for a placeholder.
        sheet += QStringLiteral("%1::up-arrow{image:%2;width:10px;height:10px;}").arg(spin, url(up));
        sheet += QStringLiteral("%1::down-arrow{image:%2;width:10px;height:10px;}").arg(spin, url(down));
    }
    // Combo boxes.
    sheet += QStringLiteral("QComboBox{padding-right:28px;}");
    // The 26px drop-down area fits in the 28px padding reserved by the rule before it.
    sheet += QStringLiteral("QComboBox::drop-down{border:0px;width:26px;subcontrol-origin:padding;"
                            "subcontrol-position:center right;}");
    sheet += QStringLiteral("QComboBox::down-arrow{image:%1;width:10px;height:10px;}").arg(url(down));
    sheet += QStringLiteral("QComboBox QAbstractItemView{background:#FFFFFF;border:1px solid #DCE0E6;"
                            "border-radius:8px;padding:4px;outline:0px;color:#1F2937;"
                            "selection-background-color:#EEF5FE;selection-color:#1A73E8;}");
    // Horizontal sliders.
    sheet += QStringLiteral("QSlider{min-height:24px;}");
    sheet += QStringLiteral("QSlider::groove:horizontal{height:6px;background:#E1E6ED;border-radius:3px;}");
    sheet += QStringLiteral("QSlider::sub-page:horizontal{background:#1A73E8;border-radius:3px;}");
    sheet += QStringLiteral("QSlider::add-page:horizontal{background:#E1E6ED;border-radius:3px;}");
    // The handle is 14px plus two 2px borders, 18px high, and the groove only 6px. The margin of
    // -6px lets it stand out above and below (6 + 2 * 6 = 18), and a radius of 9px makes it a
    // circle.
    sheet += QStringLiteral("QSlider::handle:horizontal{background:#FFFFFF;border:2px solid #1A73E8;"
                            "width:14px;height:14px;margin:-6px 0px;border-radius:9px;}");
    sheet += QStringLiteral("QSlider::handle:horizontal:hover{background:#EEF5FE;border:2px solid #1667D2;}");
    sheet += QStringLiteral("QSlider::handle:horizontal:pressed{background:#1A73E8;}");
    sheet += QStringLiteral("QSlider::groove:horizontal:disabled,QSlider::add-page:horizontal:disabled{"
                            "background:#EEF1F5;}");
    sheet += QStringLiteral("QSlider::sub-page:horizontal:disabled{background:#C9D3E0;}");
    sheet += QStringLiteral("QSlider::handle:horizontal:disabled{border:2px solid #C9D3E0;}");
    // Segmented control.
    sheet += QStringLiteral("QWidget#segmentTrack{background:#EEF1F5;border-radius:10px;}");
    // The id selector outweighs the plain QPushButton rules further down, although those come
    // later. The transparent border reserves the pixel that the checked state colours, so a
    // segment does not change size when chosen.
    sheet += QStringLiteral("QPushButton#segmentBtn{background:transparent;border:1px solid transparent;"
                            "border-radius:8px;color:#3C4450;padding:6px 16px;min-width:0px;%1}")
                 .arg(font);
    sheet += QStringLiteral("QPushButton#segmentBtn:hover{color:#1F2937;border:1px solid transparent;}");
    sheet += QStringLiteral("QPushButton#segmentBtn:pressed{background:#E4E9F0;}");
    sheet += QStringLiteral("QPushButton#segmentBtn:checked{background:#FFFFFF;color:#1A73E8;"
                            "border:1px solid #DCE0E6;font-weight:bold;}");
    // Button boxes: buttons in the order of QDialogButtonBox::MacLayout.
    sheet += QStringLiteral("QDialogButtonBox{button-layout:1;}");
    // Push buttons.
    sheet += QStringLiteral("QPushButton{background:#FFFFFF;border:1px solid #DCE0E6;border-radius:9px;"
                            "color:#1F2937;padding:7px 20px;min-width:72px;%1}").arg(font);
    sheet += QStringLiteral("QPushButton:hover{background:#F5F9FF;border:1px solid #1A73E8;color:#1A73E8;}");
    sheet += QStringLiteral("QPushButton:pressed{background:#E3EEFD;border:1px solid #1667D2;color:#1667D2;}");
    sheet += QStringLiteral("QPushButton:disabled{color:#9AA3AF;background:#F7F8FA;border:1px solid #E4E7EC;}");
    // Weighs the same as the hover and pressed rules above and comes after them, so it would hide
    // their feedback on a default button. The two rules that follow name both states and thereby
    // outweigh it.
    sheet += QStringLiteral("QPushButton:default{background:#1A73E8;border:1px solid #1A73E8;"
                            "color:#FFFFFF;font-weight:bold;}");
    sheet += QStringLiteral("QPushButton:default:hover{background:#1667D2;border:1px solid #1667D2;"
                            "color:#FFFFFF;}");
    sheet += QStringLiteral("QPushButton:default:pressed{background:#1355B0;border:1px solid #1355B0;"
                            "color:#FFFFFF;}");
    return sheet;
}

// Replaces whatever sheet the widget had; a null widget is ignored.
void applyDialogStyleSheet(QWidget *widget)
{
    if (widget)
        widget->setStyleSheet(dialogStyleSheet());
}

// The check indicator has no size, so a checked item is recognised by its blue text alone. The
// disabled rule comes after the selected one, so a disabled item keeps grey text even when
// highlighted. The rounded border relies on the see-through window that RoundedPopupFilter gives
// to menus.
QString menuStyleSheet()
{
    return QStringLiteral(
        "QMenu{background:#FFFFFF;border:1px solid #E4E7EC;border-radius:10px;padding:6px;}"
        "QMenu::item{padding:7px 26px 7px 8px;margin:1px 2px;border-radius:7px;color:#1F2937;"
        "font:normal normal 12px 'Inter';}"
        "QMenu::icon{padding-left:8px;}"
        "QMenu::item:selected{background:#EEF5FE;color:#1A73E8;}"
        "QMenu::item:checked{color:#1A73E8;}"
        "QMenu::item:disabled{color:#9AA3AF;}"
        "QMenu::indicator{width:0px;height:0px;}"
        "QMenu::separator{height:1px;background:#E4E7EC;margin:5px 8px;}"
        "QMenu::right-arrow{width:10px;height:10px;margin-right:8px;}");
}

// Writes the same rules once per orientation, swapping width with height and the order of the
// margins. Both sets are needed because a size along the wrong axis would not limit the bar's
// thickness.
QString scrollBarStyleSheet()
{
    QString sheet;
    for (const bool vertical : {true, false}) {
        const QString o = vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal");
        const QString extent = vertical ? QStringLiteral("width") : QStringLiteral("height");
        const QString minimum = vertical ? QStringLiteral("min-height") : QStringLiteral("min-width");
        const QString margin = vertical ? QStringLiteral("2px 3px 2px 3px") : QStringLiteral("3px 2px 3px 2px");
        const QString lineSize = vertical ? QStringLiteral("height:0px;width:0px;")
                                          : QStringLiteral("width:0px;height:0px;");
        sheet += QStringLiteral("QScrollBar:%1{background:transparent;%2:12px;margin:0px;border:0px;}")
                     .arg(o, extent);
        // The bar is 12px thick and the handle has 3px margins across it, which leaves a 6px
        // handle. Under the mouse the margins become 2px and the handle grows to 8px, without any
        // change to the layout. The 40px minimum keeps it easy to grab in long documents.
        sheet += QStringLiteral("QScrollBar::handle:%1{background:#CBD3DE;border-radius:3px;%2:40px;"
                                "margin:%3;}").arg(o, minimum, margin);
        sheet += QStringLiteral("QScrollBar:%1:hover{background:#F3F5F8;}").arg(o);
        sheet += QStringLiteral("QScrollBar::handle:%1:hover{background:#A9B6C8;margin:2px 2px 2px 2px;}")
                     .arg(o);
        sheet += QStringLiteral("QScrollBar::handle:%1:pressed{background:#1A73E8;margin:2px 2px 2px 2px;}")
                     .arg(o);
        // Zero-sized line buttons remove the arrows at both ends and leave their room to the
        // groove.
        sheet += QStringLiteral("QScrollBar::add-line:%1,QScrollBar::sub-line:%1{%2border:0px;"
                                "background:none;}").arg(o, lineSize);
        sheet += QStringLiteral("QScrollBar::add-page:%1,QScrollBar::sub-page:%1{background:transparent;}")
                     .arg(o);
    }
    sheet += QStringLiteral("QAbstractScrollArea::corner{background:transparent;border:0px;}");
    return sheet;
}

// Moves the buttons into a new track widget, owned by the given parent, and returns it for the
// caller to place. The object names set here tie the widgets to the segment rules of
// dialogStyleSheet(), so that sheet has to reach the track. Entries must not be null. The buttons
// become checkable, but no exclusive group is formed here.
QWidget *styleSegmentedButtons(const QList<QPushButton *> &buttons, QWidget *parent)
{
    auto *track = new QWidget(parent);
    track->setObjectName(QStringLiteral("segmentTrack"));
    // Makes the plain QWidget paint the background that the sheet defines for it.
    track->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(track);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(2);
    for (QPushButton *button : buttons) {
        button->setParent(track);
        button->setObjectName(QStringLiteral("segmentBtn"));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        // Segments do not take the keyboard focus, so a click leaves it in the field being edited.
        button->setFocusPolicy(Qt::NoFocus);
        // Equal stretch shares out spare width evenly among the segments.
        layout->addWidget(button, 1);
    }
    return track;
}

// Gives a dialog button its icon, size and focus behaviour; an accented one gets the check mark
// and becomes the default, any other gets the cross. Call it before fitButtonToTexts(), which
// reads the icon, the default state and the minimum width set here.
void styleDialogButton(QPushButton *button, bool accent)
{
    if (!button)
        return;
    // Drops the shortcut marks, so "&Save" shows as "Save" and no longer reacts to Alt+S.
    button->setText(button->text().remove(QLatin1Char('&')));
    QIcon icon;
    // The icon colours follow the text colours of the sheet: white on the blue default button,
    // otherwise dark grey that turns blue under the mouse, and pale grey when disabled.
    icon.addPixmap(buttonGlyph(accent, accent ? QColor(0xFF, 0xFF, 0xFF) : QColor(0x3C, 0x44, 0x50)),
                   QIcon::Normal, QIcon::Off);
    icon.addPixmap(buttonGlyph(accent, accent ? QColor(0xFF, 0xFF, 0xFF) : QColor(0x1A, 0x73, 0xE8)),
                   QIcon::Active, QIcon::Off);
    icon.addPixmap(buttonGlyph(accent, QColor(0xDC, 0xE0, 0xE6)), QIcon::Disabled, QIcon::Off);
    button->setIcon(icon);
    button->setIconSize(QSize(14, 14));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(38);
    button->setMinimumWidth(112);
    // The button can be reached with Tab, but a click does not move the focus to it.
    button->setFocusPolicy(Qt::TabFocus);
    if (accent)
        button->setDefault(true);
}

void styleButtonBox(QDialogButtonBox *box)
{
    if (!box)
        return;
    for (QAbstractButton *button : box->buttons()) {
        auto *push = qobject_cast<QPushButton *>(button);
        if (!push)
            continue;
        // The role decides the look, not the text: OK (AcceptRole) gets the accent and check mark,
        // while Cancel (RejectRole) and other roles such as Apply get the plain cross.
        const QDialogButtonBox::ButtonRole role = box->buttonRole(button);
        styleDialogButton(push, role == QDialogButtonBox::AcceptRole
                                    || role == QDialogButtonBox::YesRole);
    }
    if (QLayout *layout = box->layout())
        layout->setSpacing(12);
}

// Raises the minimum width so that the button can switch between the given texts without resizing
// or cutting one off. It starts from the present minimum and therefore never makes the button
// narrower.
void fitButtonToTexts(QPushButton *button, const QStringList &texts)
{
    if (!button)
        return;
    // Both weights are measured because the sheet shows default buttons and checked segments in
    // bold, and a button may change state later.
    QFont bold = button->font();
    bold.setBold(true);
    const QFontMetrics regularMetrics(button->font());
    const QFontMetrics boldMetrics(bold);
    QStyleOptionButton option;
    option.initFrom(button);
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    if (button->isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    if (button->autoDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    int width = button->minimumWidth();
    for (const QString &text : texts) {
        option.text = text;
        QSize contents(qMax(regularMetrics.horizontalAdvance(text), boldMetrics.horizontalAdvance(text)),
                       qMax(regularMetrics.height(), boldMetrics.height()));
        if (!option.icon.isNull()) // the gap QPushButton leaves after an icon
            contents.rwidth() += option.iconSize.width() + 4;
        // The style turns the content size into a button size, which adds the sheet's padding and
        // border. With a 14px icon the content is the text width plus 14 + 4 = 18.
        option.rect = QRect(QPoint(), contents);
        width = qMax(width, button->style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, button).width());
    }
    button->setMinimumWidth(width);
}

namespace {

// The room QLineEdit lays its text into at a size: its contents rectangle as
// the style gives it (the sheet may pad it), less the text margins and the
// two pixels it keeps clear at either side.
int lineEditTextRoom(const QLineEdit *edit, const QSize &size)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = QRect(QPoint(), size);
    // A line edit without a frame, as spin boxes use inside, must count no frame width or the room
    // would come out too small.
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    return contents.width() - margins.left() - margins.right() - 4;
}

// The widest text over a range: each end with its digits taken as the
// font's widest digit, so that no value in between shows wider.
int widestRangeText(const QDoubleSpinBox *box, const QFontMetrics &metrics)
{
    QChar widestDigit = QLatin1Char('0');
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widestDigit))
            widestDigit = QLatin1Char(digit);
    }
    int widest = 0;
    // Either end can be the longer text, because of a minus sign or more digits. If 8 is the
    // widest digit, a range of -10 to 999 with two decimals is measured as "-88.88" and "888.88".
    for (const double end : {box->minimum(), box->maximum()}) {
        QString text = box->textFromValue(end);
        for (QChar &c : text) {
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                c = widestDigit;
        }
        widest = qMax(widest, metrics.horizontalAdvance(box->prefix() + text + box->suffix()));
    }
    return widest;
}

} // namespace

// Widens a spin box until every value of its range fits, and never narrows it. Set range,
// decimals, prefix and suffix first, since the text is built from them. Nothing happens for a null
// box or one without a line edit.
void fitSpinBoxToRange(QDoubleSpinBox *box)
{
    if (!box)
        return;
    // Applies style and fonts now; on a box not yet shown, the measurements below could otherwise
    // use values from before the sheet.
    box->ensurePolished();
    const QLineEdit *edit = box->findChild<QLineEdit *>();
    if (!edit)
        return;
    QStyleOptionSpinBox option;
    option.initFrom(box);
    option.rect = QRect(QPoint(), box->size());
    option.frame = box->hasFrame();
    option.buttonSymbols = box->buttonSymbols();
    option.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField;
    // The buttons have to be part of the option, so that the style leaves their area out of the
    // edit field it returns.
    if (box->buttonSymbols() != QAbstractSpinBox::NoButtons)
        option.subControls |= QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    const QRect field = box->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, box);
    // Two pixels more keep the cursor at the end of the text from scrolling it.
    const int needed = widestRangeText(box, QFontMetrics(edit->font())) + 2;
    // Only the shortfall is added. If the text needs 62 pixels and the field has room for 50, a
    // box 100 wide becomes 112.
    const int missing = needed - lineEditTextRoom(edit, field.size());
    if (missing <= 0)
        return;
    const int width = box->width() + missing;
    // The maximum is raised before the minimum, so that an earlier limit does not conflict with
    // the new width. Resizing at once means that a second call measures the new size.
    box->setMaximumWidth(qMax(box->maximumWidth(), width));
    box->setMinimumWidth(width);
    box->resize(width, box->height());
}

// Rewrites the dialog sheet so that its rules apply only inside the three standard dialogs and can
// be used application-wide. Each selector is repeated under each scope:
// "QRadioButton,QCheckBox{...}" becomes six rules, starting with "QMessageBox QRadioButton{...}".
QString scopedStandardDialogRules()
{
    QString scoped;
    const QStringList scopes{QStringLiteral("QMessageBox"), QStringLiteral("QInputDialog"),
                             QStringLiteral("QProgressDialog")};
    // Cutting at the closing brace yields one rule per piece, which works because the sheet has no
    // nested blocks. The brace is put back when the scoped rule is assembled.
    const QStringList rules = dialogStyleSheet().split(QLatin1Char('}'), Qt::SkipEmptyParts);
    for (const QString &rule : rules) {
        const int brace = rule.indexOf(QLatin1Char('{'));
        if (brace < 0)
            continue;
        const QString body = rule.mid(brace);
        // Only the part before the brace is split at commas; those in the body, as in the radio
        // button gradient, stay untouched.
        const QStringList selectors = rule.left(brace).split(QLatin1Char(','));
        for (QString selector : selectors) {
            selector = selector.trimmed();
            // "QDialog" means the window itself, which a descendant selector would miss, so the
            // background is set separately after the loop. The comparison is exact, so
            // QDialogButtonBox still passes. Tooltip rules are left to installRoundedPopups().
            if (selector.isEmpty() || selector.startsWith(QLatin1String("QToolTip"))
                || selector == QLatin1String("QDialog"))
                continue;
            for (const QString &scope : scopes)
                scoped += QStringLiteral("%1 %2%3}").arg(scope, selector, body)
                              .replace(QLatin1String("}}"), QLatin1String("}"));
        }
    }
    scoped += QStringLiteral("QMessageBox,QInputDialog,QProgressDialog{background:%1;}")
                  .arg(QStringLiteral("#FFFFFF"));
    scoped += QStringLiteral(
        "QMessageBox{messagebox-information-icon:url(:/dialogs/info.svg);"
        "messagebox-warning-icon:url(:/dialogs/warning.svg);"
        "messagebox-critical-icon:url(:/dialogs/critical.svg);"
        "messagebox-question-icon:url(:/dialogs/question.svg);}");
    // Equal minimum and maximum heights fix the bar at 8px, and the qproperty entry switches off
    // the percentage text through the widget's own property.
    scoped += QStringLiteral(
        "QProgressDialog QProgressBar{background:#EDEFF3;border:0px;border-radius:4px;"
        "min-height:8px;max-height:8px;qproperty-textVisible:false;}"
        "QProgressDialog QProgressBar::chunk{background:#1A73E8;border-radius:4px;}");
    return scoped;
}

// Uses the same rules twice, in the application's sheet and in the filter that sets them on each
// dialog. Call it once, since another call would append the rules and install a filter again. The
// application owns the filter.
void installStandardDialogTheme(QApplication *app)
{
    const QString scoped = scopedStandardDialogRules();
    app->setStyleSheet(app->styleSheet() + scoped);
    app->installEventFilter(new StandardDialogFilter(scoped, app));
}

void installScrollBarTheme(QApplication *app)
{
    app->setStyleSheet(app->styleSheet() + scrollBarStyleSheet());
}

void installRoundedPopups(QApplication *app)
{
    app->installEventFilter(new RoundedPopupFilter(app));
    // Adds to the existing sheet instead of replacing it, so the rules of the other install
    // functions survive. "combobox-popup:0" asks for a plain list below the box rather than a
    // menu-like popup over it. A dialog with its own sheet from applyDialogStyleSheet() keeps the
    // 8px list corners given there, as the nearer sheet wins.
    app->setStyleSheet(
        app->styleSheet()
        + QStringLiteral(
            "QToolTip{color:#F9FAFB;background:#1F2937;border:1px solid #374151;border-radius:6px;"
            "padding:0px 2px;}"
            "QComboBox{combobox-popup:0;}"
            "QComboBoxPrivateContainer{background:transparent;border:0px;}"
            "QComboBox QAbstractItemView{background:#FFFFFF;border:1px solid #DCE0E6;"
            "border-radius:10px;padding:5px;outline:0px;color:#1F2937;"
            "selection-background-color:#EEF5FE;selection-color:#1A73E8;}"
            "QComboBox QAbstractItemView::item{min-height:28px;padding:2px 10px;border:0px;"
            "border-radius:6px;}"
            "QComboBox QAbstractItemView::item:selected,QComboBox QAbstractItemView::item:hover{"
            "background:#EEF5FE;color:#1A73E8;border:0px;border-radius:6px;outline:0px;}"));
}

} // namespace DialogTheme
