/*
 * Builds the non-modal about window: a painted header above a body with an update card, and turns
 * an UpdateView into what the card shows. The constructor creates every widget once; after that
 * applyUpdateState stores the view, hides the optional rows and lets the current state show the
 * ones it needs. Button clicks are translated through the stored view into signals, so the window
 * starts no check, download or install itself and changes its look when the next view arrives. The
 * free functions near the top hold the arithmetic and date formatting, apart from any widget.
 */
#include "help/AboutDialog.h"

#include "app/DialogTheme.h"
#include "app/UiFonts.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDate>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <functional>

namespace {

// Full header height in widget pixels. aboutHeaderHeightFor subtracts from this value when the
// screen is too low.
constexpr int aboutHeaderHeight = 196;
// Counted in the picture's own pixels, not in widget pixels, so it must be measured again if the
// picture is replaced by one of another size.
constexpr int aboutHiddenColumns = 477;

const QString aboutBuildId = QStringLiteral("dbbc994");

// The program's name painted in the heading font, so that the brand keeps
// its face whatever the style sheet says about labels.
class BrandTitle : public QWidget
{
public:
    // The size is fixed here from the font's metrics, with 4 pixels spare in width. The font is
    // kept as a member and given to the painter, because a style sheet can override a widget's
    // font but not one set on a QPainter.
    BrandTitle(const QString &text, const QFont &font, QWidget *parent)
        : QWidget(parent), m_text(text), m_font(font)
    {
        const QFontMetrics metrics(m_font);
        setFixedSize(metrics.horizontalAdvance(m_text) + 4, metrics.height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(m_font);
        painter.setPen(QColor(QStringLiteral("#102F45")));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    QString m_text;
    QFont m_font;
};

// The header picture, cropped from the right so that its left part (the
// splash screen's text area) never shows.
class Illustration : public QWidget
{
public:
    Illustration(const QPixmap &pixmap, QWidget *parent) : QWidget(parent), m_pixmap(pixmap) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        // A picture that failed to load has size 0 x 0, which gives an empty source rectangle; the
        // widget then paints nothing and the header background shows through.
        const QRectF source = aboutIllustrationSource(QSizeF(size()), QSizeF(m_pixmap.size()));
        if (source.isEmpty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(QRectF(rect()), m_pixmap, source);
    }

private:
    QPixmap m_pixmap;
};

// Read on each call, so the application must have set its version before the dialog is created. If
// it has not, the result is an empty string, which the header replaces with a fixed text.
QString applicationVersionText()
{
    return QCoreApplication::applicationVersion();
}

// The flat, link-like look comes from the #linkBtn rules in aboutStyleSheet, so the object name
// must stay in step with them. The parent owns the button.
QPushButton *makeLinkButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("linkBtn"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Qt matches property selectors such as [tone="warn"] when a widget is polished, not when the
// property changes. Without this pass after setProperty, the widget would keep the colours of its
// previous tone.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// The dialog's own rules come after the shared theme, so they win where both have equal
// specificity. The selectors rely on the object names given in buildHeader, buildCard and the
// constructor; renaming a widget there silently drops its style. Tones without a rule, such as an
// empty one or "blue", leave the base rule in force.
QString aboutStyleSheet()
{
    return DialogTheme::dialogStyleSheet() + QStringLiteral(
        "QDialog#aboutDialog{background:#F7F8FA;}"
        "QFrame#aboutHeader{background:#FBF5E9;}"
        "QFrame#aboutHeader QLabel{background:transparent;color:#102F45;}"
        "QLabel#aboutVersion{color:#5B6B7A;font:normal 11px 'Inter';}"
        "QLabel#aboutTagline{font:normal 14px 'Inter';color:#102F45;}"
        "QWidget#aboutBody{background:#F7F8FA;}"
        "QLabel#aboutText{color:#3C4450;font:normal 13px 'Inter';}"
        "QLabel#copyright{color:#9AA3AF;font:normal 11px 'Inter';}"
        "QFrame#updateCard{background:#FFFFFF;border:1px solid #E4E7EC;border-radius:12px;}"
        "QFrame#updateCard QLabel{background:transparent;}"
        "QLabel#cardTitle{color:#1F2937;font:bold 14px 'Inter';}"
        "QLabel#caption{color:#3C4450;font:normal 11px 'Inter';}"
        "QLabel#versionValue{color:#1F2937;font:bold 18px 'Inter';}"
        "QLabel#headline{color:#1F2937;font:bold 15px 'Inter';}"
        "QLabel#subline{color:#3C4450;font:normal 12px 'Inter';}"
        "QLabel#message{color:#1F2937;font:normal 13px 'Inter';}"
        "QLabel#notesTitle{color:#1F2937;font:bold 12px 'Inter';}"
        "QLabel#noteBullet{color:#1F2937;font:normal 13px 'Inter';}"
        "QLabel#noteLabel{color:#3C4450;font:normal 12px 'Inter';}"
        "QLabel#noteLabel[tone=\"warn\"]{color:#9A5B00;}"
        "QLabel#chip{border-radius:11px;padding:3px 11px;font:bold 11px 'Inter';background:#EEF1F5;color:#4B5563;}"
        "QLabel#chip[tone=\"ok\"]{background:#E7F6EC;color:#1E7A46;}"
        "QLabel#chip[tone=\"info\"]{background:#EAF2FD;color:#1A73E8;}"
        "QLabel#chip[tone=\"warn\"]{background:#FFF4E0;color:#9A5B00;}"
        "QLabel#chip[tone=\"error\"]{background:#FDECEC;color:#B42318;}"
        "QProgressBar{background:#E4E7EC;border:0px;border-radius:4px;}"
        "QProgressBar::chunk{background:#1A73E8;border-radius:4px;}"
        "QPushButton#primaryBtn{background:#1A73E8;color:#FFFFFF;border:1px solid #1A73E8;border-radius:8px;"
        "padding:0px 20px;font:bold 13px 'Inter';min-width:96px;}"
        "QPushButton#primaryBtn:hover{background:#1765CC;border-color:#1765CC;}"
        "QPushButton#primaryBtn:disabled{background:#C9D3E3;border-color:#C9D3E3;color:#FFFFFF;}"
        "QPushButton#primaryBtn[tone=\"plain\"]{background:#FFFFFF;color:#1F2937;border:1px solid #DCE0E6;}"
        "QPushButton#primaryBtn[tone=\"plain\"]:hover{border-color:#1A73E8;color:#1A73E8;}"
        "QPushButton#primaryBtn[tone=\"plain\"]:disabled{color:#9AA3AF;border-color:#E4E7EC;}"
        "QPushButton#secondaryBtn{background:#FFFFFF;color:#1F2937;border:1px solid #DCE0E6;border-radius:8px;"
        "padding:0px 18px;font:bold 13px 'Inter';}"
        "QPushButton#secondaryBtn:hover{border-color:#1A73E8;color:#1A73E8;}"
        "QPushButton#linkBtn{background:transparent;border:0px;color:#1A73E8;font:normal 12px 'Inter';"
        "padding:2px 0px;text-align:left;}"
        "QPushButton#linkBtn:hover{color:#1765CC;text-decoration:underline;}"
        "QPushButton#linkBtn:disabled{color:#9AA3AF;}");
}

// The card's texts come from the update server (versions, dates, notes,
// errors): shown as they are, never read as markup, so that a tag in them
// neither formats nor loads anything.
QLabel *makePlainLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    // QLabel's default format guesses from the text whether it is rich text, so the plain format
    // has to be set explicitly.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// For rows whose text can outgrow the card's width: the label gets taller instead of asking for a
// wider dialog.
QLabel *makeWrappedLabel(const QString &objectName, QWidget *parent)
{
    QLabel *label = makePlainLabel(objectName, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Takes from the header whatever height the dialog lacks on screen, keeping 56 pixels free. The
// hint must have been measured with the header at its full 196. With a hint of 700, 720 available
// and a minimum of 150, the excess is 36 and the header becomes 160; with 600 available the excess
// is 156, 40 would remain, and the minimum of 150 wins, even if the dialog is then still too tall.
int aboutHeaderHeightFor(int dialogHintHeight, int availableHeight, int headerMinimumHeight)
{
    const int excess = dialogHintHeight + 56 - availableHeight;
    if (excess <= 0)
        return aboutHeaderHeight;
    return qMax(aboutHeaderHeight - excess, headerMinimumHeight);
}

// Returns the part of the picture to draw so that it fills the widget without distortion. An empty
// rectangle means there is nothing to draw: a size is zero, or the picture is no wider than the
// hidden columns.
QRectF aboutIllustrationSource(const QSizeF &widget, const QSizeF &picture)
{
    const double w = picture.width() - aboutHiddenColumns;
    const double h = picture.height();
    if (w <= 0 || h <= 0 || widget.width() <= 0 || widget.height() <= 0)
        return QRectF();
    // The larger ratio makes the picture cover the widget in both directions, and the surplus is
    // cut off. A 1477 x 392 picture has 1000 usable columns; for a 238 x 196 widget the ratios are
    // 0.238 and 0.5, so s is 0.5 and the source is 476 x 392.
    const double s = qMax(widget.width() / w, widget.height() / h);
    const double sw = widget.width() / s;
    const double sh = widget.height() / s;
    // Aligned to the right edge and centred vertically. Since s is at least widget.width() / w, sw
    // cannot exceed w and the left edge stays at or beyond the hidden columns: in the example
    // above, 1477 - 476 = 1001.
    return QRectF(picture.width() - sw, (h - sh) / 2.0, sw, sh);
}

// Writes an ISO date with the month name of the default locale. Text that does not parse, such as
// "soon", is returned unchanged, so the reader still sees what the server sent.
QString formatReleaseDate(const QString &date)
{
    const QDate parsed = QDate::fromString(date, Qt::ISODate);
    if (!parsed.isValid())
        return date;
    return QLocale().toString(parsed, QStringLiteral("d MMMM yyyy"));
}

// The order matters: buildHeader and buildCard create the widgets that fitToScreen and
// applyUpdateState use through members, so those two calls come last. Child widgets belong to the
// dialog through their parents, and layouts pass to the layout or widget they are added to.
AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(tr("About Inkvane"));
    setModal(false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());

    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("aboutBody"));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(26, 20, 26, 18);
    bodyLayout->setSpacing(14);
    QLabel *text = makeWrappedLabel(QStringLiteral("aboutText"), body);
    text->setText(tr("Inkvane is the control software for Halvik's plotting, engraving and laser machines. Draw "
                     "or import your artwork, set up cut layers, preview the job exactly as the machine will run "
                     "it, and send it over USB, WiFi or Ethernet."));
    bodyLayout->addWidget(text);
    bodyLayout->addWidget(buildCard());

    auto *settingsRow = new QHBoxLayout;
    m_autoCheck = new QCheckBox(tr("Check for updates automatically"), body);
    m_autoCheck->setObjectName(QStringLiteral("autoCheckBox"));
    m_autoCheck->setCursor(Qt::PointingHandCursor);
    // Emitted for changes made by the user; applyUpdateState blocks the box's signals while it
    // sets the stored value.
    connect(m_autoCheck, &QCheckBox::toggled, this, &AboutDialog::autoCheckToggled);
    m_olderLink = makeLinkButton(tr("Install an Older Version…"), body);
    connect(m_olderLink, &QPushButton::clicked, this, &AboutDialog::olderVersionsClicked);
    settingsRow->addWidget(m_autoCheck);
    settingsRow->addStretch();
    settingsRow->addWidget(m_olderLink);
    bodyLayout->addLayout(settingsRow);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(14);
    m_licencesLink = makeLinkButton(tr("Licences"), body);
    connect(m_licencesLink, &QPushButton::clicked, this, &AboutDialog::licencesClicked);
    auto *copyright = new QLabel(tr("© Halvik Works. All rights reserved."), body);
    copyright->setObjectName(QStringLiteral("copyright"));
    auto *close = new QPushButton(tr("Close"), body);
    close->setObjectName(QStringLiteral("secondaryBtn"));
    close->setFixedHeight(38);
    close->setMinimumWidth(96);
    // Push buttons inside a QDialog are auto-default unless told otherwise, which would let the
    // Enter key press this one.
    close->setAutoDefault(false);
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    footer->addWidget(m_licencesLink);
    footer->addStretch();
    footer->addWidget(copyright);
    footer->addSpacing(8);
    footer->addWidget(close);
    bodyLayout->addLayout(footer);
    layout->addWidget(body);

    // Set before fitToScreen, because the fonts and paddings in the sheet change the size hint
    // measured there.
    setStyleSheet(aboutStyleSheet());
    // The fixed-size layout sizes the dialog by its content's hint, so the
    // body carries the width.
    body->setMinimumWidth(640);
    setFixedWidth(640);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    fitToScreen();

    // Gives the card a defined look before the first real view arrives: without this call all its
    // optional rows would be in the layout at once, with empty texts.
    UpdateView initial;
    initial.installedVersion = applicationVersionText();
    applyUpdateState(initial);
}

// Lays out a text column that takes the free width beside a picture of fixed width. It also sets
// m_header, which fitToScreen needs later.
QWidget *AboutDialog::buildHeader()
{
    m_header = new QFrame(this);
    m_header->setObjectName(QStringLiteral("aboutHeader"));
    // Starts at full height, which is the height aboutHeaderHeightFor assumes; fitToScreen may
    // reduce it afterwards.
    m_header->setFixedHeight(aboutHeaderHeight);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(30, 26, 8, 22);
    column->setSpacing(0);
    auto *title = new BrandTitle(QStringLiteral("Inkvane"), uiFontSemiBold(46), m_header);
    title->setObjectName(QStringLiteral("aboutTitle"));
    column->addWidget(title);
    column->addSpacing(2);

    QString version = applicationVersionText().trimmed();
    // Trimming comes first, so a version made up only of spaces also gets the fallback.
    if (version.isEmpty())
        version = QStringLiteral("6.0.1");
    // Upper case is applied after the values are filled in, so it affects them and the translated
    // words alike: build "dbbc994" is shown as "DBBC994".
    auto *versionLine = new QLabel(
        tr("VERSION %1   ·   BUILD %2").arg(version, aboutBuildId).toUpper(), m_header);
    versionLine->setObjectName(QStringLiteral("aboutVersion"));
    QFont versionFont(QStringLiteral("Inter"));
    versionFont.setPixelSize(11);
    // The aboutVersion style rule gives family and size but no letter spacing, so the spacing is
    // set on the font itself.
    versionFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.8);
    versionLine->setFont(versionFont);
    column->addWidget(versionLine);
    column->addSpacing(12);

    auto *tagline = new QLabel(tr("Plotting and engraving control software"), m_header);
    tagline->setObjectName(QStringLiteral("aboutTagline"));
    column->addWidget(tagline);
    column->addStretch();

    QPixmap mark(QStringLiteral(":/fromHalvik.png"));
    // A null pixmap cannot be painted on or scaled, so a picture that did not load skips this
    // block and leaves the label empty.
    if (!mark.isNull()) {
        QPainter painter(&mark);
        // SourceIn keeps the alpha of the existing pixels and replaces their colour, so the fill
        // recolours the mark and leaves its transparent background transparent.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(mark.rect(), QColor(QStringLiteral("#102F45")));
        // The painter must let go of the pixmap before the next line assigns a new one to the same
        // variable.
        painter.end();
        // The result fits inside 96 x 31 with its proportions kept: a 400 x 100 mark becomes 96 x
        // 24.
        mark = mark.scaled(96, 31, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    auto *from = new QLabel(m_header);
    from->setObjectName(QStringLiteral("aboutFrom"));
    from->setAlignment(Qt::AlignLeft);
    from->setPixmap(mark);
    column->addWidget(from);

    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addLayout(column, 1);
    auto *illustration =
        new Illustration(QPixmap(QStringLiteral(":/splashScreen_v6/illustratedTiger.png")), m_header);
    illustration->setObjectName(QStringLiteral("aboutIllustration"));
    illustration->setFixedWidth(238);
    row->addWidget(illustration);
    return m_header;
}

// Creates the rows for all states together; which of them are visible is left to applyUpdateState.
// The order of the addWidget calls is the order on screen, whatever the state.
QFrame *AboutDialog::buildCard()
{
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("updateCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(12);

    auto *titleRow = new QHBoxLayout;
    auto *cardTitle = new QLabel(tr("Software Update"), card);
    cardTitle->setObjectName(QStringLiteral("cardTitle"));
    m_chip = makePlainLabel(QStringLiteral("chip"), card);
    m_chip->setAlignment(Qt::AlignCenter);
    titleRow->addWidget(cardTitle);
    titleRow->addStretch();
    titleRow->addWidget(m_chip);
    layout->addLayout(titleRow);

    m_versionsRow = new QWidget(card);
    auto *versions = new QHBoxLayout(m_versionsRow);
    versions->setContentsMargins(0, 0, 0, 0);
    versions->setSpacing(40);
    // Adds a caption with a value below it and returns the value label. The caption is handed out
    // through captionLabel only when asked for: the second one changes between "Latest version"
    // and "Installing version", the first stays as it is, hence the nullptr.
    const auto addColumn = [this, versions](const QString &caption, QLabel **captionLabel) {
        auto *column = new QVBoxLayout;
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        auto *captionWidget = new QLabel(caption, m_versionsRow);
        captionWidget->setObjectName(QStringLiteral("caption"));
        QLabel *value = makePlainLabel(QStringLiteral("versionValue"), m_versionsRow);
        column->addWidget(captionWidget);
        column->addWidget(value);
        versions->addLayout(column);
        if (captionLabel)
            *captionLabel = captionWidget;
        return value;
    };
    m_installedValue = addColumn(tr("Installed version"), nullptr);
    m_latestValue = addColumn(tr("Latest version"), &m_secondCaption);
    versions->addStretch();
    layout->addWidget(m_versionsRow);

    m_headline = makeWrappedLabel(QStringLiteral("headline"), card);
    m_subline = makeWrappedLabel(QStringLiteral("subline"), card);
    m_message = makeWrappedLabel(QStringLiteral("message"), card);
    layout->addWidget(m_headline);
    layout->addWidget(m_subline);
    layout->addWidget(m_message);

    m_notesBox = new QWidget(card);
    m_notesLayout = new QVBoxLayout(m_notesBox);
    m_notesLayout->setContentsMargins(0, 0, 0, 0);
    m_notesLayout->setSpacing(6);
    m_notesTitle = makePlainLabel(QStringLiteral("notesTitle"), m_notesBox);
    // The title must remain the first item of this layout, as setReleaseNotes removes everything
    // from index 1 on.
    m_notesLayout->addWidget(m_notesTitle);
    layout->addWidget(m_notesBox);

    m_progressBox = new QWidget(card);
    auto *progress = new QVBoxLayout(m_progressBox);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    m_progressBar = new QProgressBar(m_progressBox);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(8);
    // Shares the object name "message" with m_message to get the same text style, so looking up a
    // child by that name is ambiguous.
    m_progressLabel = makePlainLabel(QStringLiteral("message"), m_progressBox);
    progress->addWidget(m_progressBar);
    progress->addWidget(m_progressLabel);
    layout->addWidget(m_progressBox);

    m_note = makeWrappedLabel(QStringLiteral("noteLabel"), card);
    layout->addWidget(m_note);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_secondary = new QPushButton(card);
    m_secondary->setObjectName(QStringLiteral("secondaryBtn"));
    m_primary = new QPushButton(card);
    m_primary->setObjectName(QStringLiteral("primaryBtn"));
    // Neither button reacts to Enter as a default button, so an update or restart is not started
    // by a stray key press in the dialog.
    for (QPushButton *button : QList<QPushButton *>{m_secondary, m_primary}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoDefault(false);
        button->setFixedHeight(38);
    }
    // Connected once for the dialog's lifetime. The buttons change their text with the state, and
    // the slots look up the state to decide what a click means.
    connect(m_primary, &QPushButton::clicked, this, &AboutDialog::onPrimaryClicked);
    connect(m_secondary, &QPushButton::clicked, this, &AboutDialog::onSecondaryClicked);
    buttons->addStretch();
    buttons->addWidget(m_secondary);
    buttons->addWidget(m_primary);
    layout->addLayout(buttons);
    return card;
}

// Uses the screen under the mouse pointer, then the primary one; with no screen at all the header
// keeps its height. Call it while the header is at full height: once shrunk, the smaller hint
// would make the dialog seem to fit and the header would grow back. applyUpdateState does not call
// it, so the header keeps its height as rows come and go.
void AboutDialog::fitToScreen()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    m_header->setFixedHeight(aboutHeaderHeightFor(sizeHint().height(), screen->availableGeometry().height(),
                                                  m_header->minimumSizeHint().height()));
}

// Empty text hides the chip. An empty tone matches none of the tone rules and gives the neutral
// grey look.
void AboutDialog::setChip(const QString &text, const QString &tone)
{
    m_chip->setText(text);
    m_chip->setProperty("tone", tone);
    repolish(m_chip);
    m_chip->setVisible(!text.isEmpty());
}

// Sets the note and its visibility together, so callers need no show() of their own. It has to run
// after applyUpdateState has hidden the optional rows, or the note would vanish again.
void AboutDialog::setNote(const QString &text, const QString &tone)
{
    m_note->setText(text);
    m_note->setProperty("tone", tone);
    repolish(m_note);
    m_note->setVisible(!text.isEmpty());
}

// An empty text hides its button. The enabled flag and the accent apply to the primary button
// only.
void AboutDialog::setButtons(const QString &primaryText, bool primaryEnabled, const QString &secondaryText,
                             bool accent)
{
    m_primary->setText(primaryText);
    m_primary->setEnabled(primaryEnabled);
    // No style rule exists for "blue": it merely stops the "plain" rules from matching, so the
    // base blue look of #primaryBtn applies.
    m_primary->setProperty("tone", accent ? QStringLiteral("blue") : QStringLiteral("plain"));
    repolish(m_primary);
    m_primary->setVisible(!primaryText.isEmpty());
    m_secondary->setText(secondaryText);
    m_secondary->setVisible(!secondaryText.isEmpty());
}

// Replaces the note rows below the title with one bullet row for each string; an empty list would
// leave just the title.
void AboutDialog::setReleaseNotes(const QStringList &notes)
{
    // Everything after the title goes; nested rows are emptied item by item.
    const std::function<void(QLayoutItem *)> dispose = [&dispose](QLayoutItem *item) {
        if (QWidget *widget = item->widget()) {
            // deleteLater waits for the event loop, so the widget is hidden and detached now;
            // otherwise old notes could still be seen behind the new ones.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout *nested = item->layout()) {
            // takeAt gives the child to the caller and returns null once the layout is empty,
            // which ends the loop. Each child must be deleted here, as the layout no longer owns
            // it.
            while (QLayoutItem *child = nested->takeAt(0))
                dispose(child);
        }
        delete item;
    };
    while (m_notesLayout->count() > 1)
        dispose(m_notesLayout->takeAt(1));

    for (const QString &note : notes) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(2, 0, 0, 0);
        row->setSpacing(6);
        auto *bullet = new QLabel(QStringLiteral("•"), m_notesBox);
        bullet->setObjectName(QStringLiteral("noteBullet"));
        // A fixed bullet column makes the wrapped lines of a note start below its first word
        // rather than below the bullet.
        bullet->setFixedWidth(12);
        bullet->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        QLabel *text = makeWrappedLabel(QStringLiteral("noteBullet"), m_notesBox);
        text->setText(note);
        // Keeps the bullet level with the first line when the note wraps over several.
        row->addWidget(bullet, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        m_notesLayout->addLayout(row);
    }
}

// Redraws the whole card from one view, so it can be called with any state after any other.
// Nothing is carried over from the previous view except texts in rows that stay hidden.
void AboutDialog::applyUpdateState(const UpdateView &view)
{
    // Stored before anything else, since applyAvailableState and the click slots read m_view
    // rather than a parameter.
    m_view = view;
    const QString installed = view.installedVersion.isEmpty() ? applicationVersionText() : view.installedVersion;
    m_installedValue->setText(installed);
    // A range test on the enum's order: a state inserted between Downloading and ReadyToInstall
    // would count as installing too, and one moved out of that range would stop doing so.
    const bool installing = view.state >= Downloading && view.state <= ReadyToInstall;
    if (installing) {
        m_secondCaption->setText(tr("Installing version"));
        // Shows the release being installed, which need not be the latest one: the user may have
        // picked an older version.
        m_latestValue->setText(view.release.version);
    } else {
        m_secondCaption->setText(tr("Latest version"));
        m_latestValue->setText(view.latestVersion.isEmpty() ? QStringLiteral("—") : view.latestVersion);
    }

    // Hidden first so that each case below names only the rows it wants. A new optional row
    // belongs in this list, or it would stay visible after its state has passed.
    const QList<QWidget *> optionalRows{m_headline, m_subline, m_message, m_notesBox, m_progressBox, m_note};
    for (QWidget *row : optionalRows)
        row->hide();
    m_versionsRow->show();

    const auto showMessage = [this](const QString &text) {
        m_message->setText(text);
        m_message->show();
    };
    const auto showHeadline = [this](const QString &text) {
        m_headline->setText(text);
        m_headline->show();
    };
    const auto showProgress = [this](int percent, const QString &text) {
        if (percent < 0) {
            // A range of 0 to 0 turns QProgressBar into a busy indicator, for work whose length is
            // unknown; callers ask for it with -1.
            m_progressBar->setRange(0, 0);
        } else {
            m_progressBar->setRange(0, 100);
            // QProgressBar ignores a value above its maximum, so 103 is cut to 100 instead of
            // leaving the bar where it was.
            m_progressBar->setValue(qMin(percent, 100));
        }
        m_progressLabel->setText(text);
        m_progressBox->show();
    };

    switch (view.state) {
    case Idle:
        setChip(QString(), QString());
        showMessage(tr("Check whether a newer version of Inkvane is available."));
        setNote(tr("Checking needs an internet connection."), QString());
        setButtons(tr("Check for Updates"), true, QString(), true);
        break;
    case Checking:
        setChip(tr("Checking…"), QString());
        showMessage(tr("Looking for updates…"));
        showProgress(-1, QString());
        setButtons(tr("Checking…"), false, QString(), true);
        break;
    case UpToDate:
        setChip(tr("Up to date"), QStringLiteral("ok"));
        showHeadline(tr("You have the latest version of Inkvane."));
        // Without a valid time of the last check the line stays hidden.
        if (view.lastCheck.isValid()) {
            m_subline->setText(tr("Last checked %1").arg(QLocale().toString(view.lastCheck, QLocale::ShortFormat)));
            m_subline->show();
        }
        setButtons(tr("Check Again"), true, QString(), false);
        break;
    case UpdateAvailable:
        applyAvailableState();
        break;
    case CannotConnect:
        setChip(tr("Can't connect"), QStringLiteral("warn"));
        // A specific error text from the view takes the place of the general sentence.
        showMessage(view.errorText.isEmpty()
                        ? tr("Can't reach the update server. Check your internet connection.")
                        : view.errorText);
        setButtons(tr("Try Again"), true, QString(), true);
        break;
    case CheckFailed:
        setChip(tr("Check failed"), QStringLiteral("warn"));
        showMessage(view.errorText.isEmpty() ? tr("The update information could not be read. Try again later.")
                                             : view.errorText);
        setButtons(tr("Try Again"), true, QString(), true);
        break;
    case Downloading:
        setChip(tr("Downloading"), QStringLiteral("info"));
        showHeadline(tr("Downloading Inkvane %1").arg(view.release.version));
        showProgress(view.progressPercent, view.progressText);
        setNote(tr("Please keep Inkvane open while it downloads."), QString());
        // The empty primary text hides that button, leaving Cancel as the only action in the
        // card's button row.
        setButtons(QString(), false, tr("Cancel"), true);
        break;
    case VerifyingDownload:
        setChip(tr("Checking"), QStringLiteral("info"));
        showHeadline(tr("Checking the download"));
        showProgress(-1, tr("Making sure every file is complete and unchanged."));
        setButtons(QString(), false, tr("Cancel"), true);
        break;
    case ReadyToInstall: {
        setChip(tr("Ready to install"), QStringLiteral("ok"));
        showHeadline(view.older ? tr("Version %1 is ready to install").arg(view.release.version)
                                : tr("Inkvane %1 is ready to install").arg(view.release.version));
        const QString main = tr("Inkvane will close, install the update and open again. You will be asked to save "
                                "any unsaved work first. Your settings and presets are backed up.");
        // For an older version, a sentence naming both versions goes in front of the common text.
        // Its trailing space is part of the translated string, so translations must keep it.
        showMessage(view.older ? tr("This replaces %1 with the older version %2. ").arg(installed, view.release.version)
                                     + main
                               : main);
        if (view.older)
            setNote(tr("Files saved with a newer version may not open in the older one."), QStringLiteral("warn"));
        setButtons(tr("Restart and Update"), true, tr("Later"), true);
        break;
    }
    case InstallFailed:
        setChip(tr("Update failed"), QStringLiteral("error"));
        showMessage(view.errorText.isEmpty() ? tr("The update could not be installed.") : view.errorText);
        setButtons(tr("Try Again"), true, QString(), true);
        break;
    default:
        break;
    }

    {
        // setChecked emits toggled when the value changes, and that would be passed on as
        // autoCheckToggled as if the user had clicked. The braces limit the blocking to this one
        // assignment.
        const QSignalBlocker blocker(m_autoCheck);
        m_autoCheck->setChecked(view.autoCheck);
    }
    m_olderLink->show();
    // Greyed out during a check or an installation, so that choosing an older version cannot cut
    // across work in progress.
    m_olderLink->setEnabled(view.state != Checking && !installing);
    m_licencesLink->setVisible(view.licencesAvailable);
}

// Fills the card for UpdateAvailable. It relies on its caller having stored m_view and hidden the
// optional rows, because it only shows those it has content for.
void AboutDialog::applyAvailableState()
{
    const UpdateRelease &release = m_view.release;
    if (release.critical)
        setChip(tr("Important update"), QStringLiteral("error"));
    else
        setChip(tr("Update available"), QStringLiteral("info"));
    m_headline->setText(m_view.older ? tr("Inkvane %1 is an older version").arg(release.version)
                                     : tr("Inkvane %1 is available").arg(release.version));
    m_headline->show();
    if (!release.date.isEmpty()) {
        m_subline->setText(tr("Released %1").arg(formatReleaseDate(release.date)));
        m_subline->show();
    }
    // With no notes the box stays hidden and its old rows are left alone; they are replaced the
    // next time a release brings notes.
    if (!release.notes.isEmpty()) {
        m_notesTitle->setText(tr("What's new in %1").arg(release.version));
        setReleaseNotes(release.notes);
        m_notesBox->show();
    }
    if (m_view.canInstallInPlace) {
        // The skipped case is tested first, so a critical release already marked as skipped gets
        // the note about skipping.
        if (m_view.skipped)
            setNote(tr("You skipped this version, so it no longer appears in the notification bell."), QString());
        else if (release.critical)
            setNote(tr("This update contains an important fix and cannot be skipped."), QString());
        else
            setNote(QString(), QString());
    } else {
        const QString advice = tr("Download the new version and install it over this one.");
        // The reason why the update cannot be installed in place, if given, comes before the
        // advice, joined by one space.
        setNote(m_view.inPlaceNote.isEmpty() ? advice : m_view.inPlaceNote + QLatin1Char(' ') + advice,
                QStringLiteral("warn"));
    }
    // An empty text hides the button: a critical release cannot be skipped, and a skipped one need
    // not be skipped again.
    const QString secondary = (release.critical || m_view.skipped) ? QString() : tr("Skip This Version");
    if (m_view.canInstallInPlace)
        setButtons(tr("Update Now"), true, secondary, true);
    else
        setButtons(tr("Open Download Page"), !release.pageUrl.isEmpty(), secondary, true);
}

// The choice must mirror the button texts set in applyUpdateState and applyAvailableState; change
// one and the other has to follow.
void AboutDialog::onPrimaryClicked()
{
    if (m_view.state == UpdateAvailable) {
        if (m_view.canInstallInPlace)
            emit updateClicked();
        else
            emit openPageClicked();
    } else if (m_view.state == ReadyToInstall) {
        emit restartClicked();
    } else {
        // Reached from Idle, UpToDate and the three failure states. "Try Again" after a failed
        // installation therefore asks for a new check, not for the same installation to be
        // repeated.
        emit checkClicked();
    }
}

void AboutDialog::onSecondaryClicked()
{
    if (m_view.state == UpdateAvailable)
        emit skipClicked();
    else if (m_view.state == ReadyToInstall)
        emit laterClicked();
    else
        emit cancelClicked();
}
