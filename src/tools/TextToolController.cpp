/*
 * Ties the text bar to the text items of one scene, in both directions. A control's signal becomes
 * a format holding just the changed property, which applyToSelection merges into each selected
 * text. A change of selection runs the other way: syncFromSelection shows the active text's format
 * on the bar, with the syncing flag raised so that the controls' own signals are not applied back.
 * The controller also supplies the family and size set on the bar and moves texts to a hidden
 * place on the text layer. Bar and scene may each be null.
 */
#include "tools/TextToolController.h"

#include "app/SmallWidgets.h"
#include "app/ToolButton.h"
#include "document/CutLayer.h"
#include "document/HV_QGraphicsScene.h"
#include "document/HV_QGraphicsTextItem.h"
#include "document/HV_TextItem.h"
#include "tools/TextToolBar.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFontComboBox>
#include <QFutureWatcher>
#include <QRegularExpression>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QUndoStack>

namespace {

// Above Medium (57) a face counts as bold.
constexpr int boldThresholdWeight = 57;

// A number in the C locale, whatever the user's: the bar's lists are written so.
bool readTextBarNumber(const QString &text, double &value)
{
    // "2.5" is read as 2.5, while "2,5" and an empty text fail. On failure value has been
    // overwritten with 0, so callers must go by the result.
    bool ok = false;
    value = text.trimmed().toDouble(&ok);
    return ok;
}

} // namespace

// The signals are connected before the first sync, which is harmless because syncing blocks them
// from changing any text.
TextToolController::TextToolController(TextToolBar *bar, HV_QGraphicsScene *documentScene, QObject *parent)
    : QObject(parent)
    , toolBar(bar)
    , scene(documentScene)
{
    connectToolBar();
    if (scene)
        connect(scene, &HV_QGraphicsScene::selectionSummaryChanged, this, &TextToolController::syncFromSelection);
    syncFromSelection();
}

// The override cursor belongs to the whole application and would outlive this object if it were
// left set.
TextToolController::~TextToolController()
{
    if (busy)
        QApplication::restoreOverrideCursor();
}

// Cuts the controller off from bar, scene and running task without deleting it. busy is left as it
// is, so the destructor still restores the cursor. A second call finds nothing left to cut.
void TextToolController::retire()
{
    for (const QMetaObject::Connection &connection : qAsConst(barConnections))
        disconnect(connection);
    barConnections.clear();
    if (scene)
        disconnect(scene, nullptr, this, nullptr);
    // The task runs to its end; its result no longer finds a receiver.
    if (vectorWatcher)
        disconnect(vectorWatcher, nullptr, this, nullptr);
}

// Every connection to the bar is kept in barConnections, which is what retire goes through; one
// made without being added there would survive it.
void TextToolController::connectToolBar()
{
    TextToolBar *bar = toolBar;
    if (!bar)
        return;
    QList<QMetaObject::Connection> &c = barConnections;

    c << connect(bar->fontFamilyCombo, &QFontComboBox::currentFontChanged, this, [this](const QFont &font) {
        // A trailing "[Foundry]" names where the face came from, not the family.
        static const QRegularExpression foundry(QStringLiteral("\\s*\\[[^\\]]*\\]\\s*$"));
        QTextCharFormat format;
        // "Name [Foundry]" becomes "Name". As the format holds nothing but the family, merging it
        // leaves size, weight and the rest alone.
        format.setFontFamily(font.family().remove(foundry));
        applyCharFormat(format);
    });
    c << connect(bar->fontSizeCombo, &QComboBox::currentTextChanged, this, &TextToolController::applySize);

    // toggled is also emitted when syncFromSelection checks a button; the syncing flag filters
    // that out in applyToSelection.
    const auto toggle = [this, &c](ToolButton *button, auto makeFormat) {
        c << connect(button, &QAbstractButton::toggled, this, [this, makeFormat](bool on) {
            QTextCharFormat format;
            makeFormat(format, on);
            applyCharFormat(format);
        });
    };
    // Switching off writes an explicit normal value, here and in the toggles below. A merge only
    // overrides properties that are present, so an empty format would leave the text bold.
    toggle(bar->boldBtn, [](QTextCharFormat &f, bool on) { f.setFontWeight(on ? QFont::Bold : QFont::Normal); });
    toggle(bar->italicBtn, [](QTextCharFormat &f, bool on) { f.setFontItalic(on); });
    toggle(bar->underlineBtn, [](QTextCharFormat &f, bool on) {
        f.setUnderlineStyle(on ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline);
    });
    toggle(bar->strikeoutBtn, [](QTextCharFormat &f, bool on) { f.setFontStrikeOut(on); });
    toggle(bar->overlineBtn, [](QTextCharFormat &f, bool on) { f.setFontOverline(on); });
    // Superscript and subscript write the same property, so the one applied last replaces the
    // other.
    toggle(bar->superscriptBtn, [](QTextCharFormat &f, bool on) {
        f.setVerticalAlignment(on ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignNormal);
    });
    toggle(bar->subscriptBtn, [](QTextCharFormat &f, bool on) {
        f.setVerticalAlignment(on ? QTextCharFormat::AlignSubScript : QTextCharFormat::AlignNormal);
    });

    // Uses clicked, not toggled: in an exclusive group toggled would also come from the button
    // being switched off. clicked comes once, from the pressed button, and not from setChecked.
    const auto caps = [this, &c](ToolButton *button, QFont::Capitalization capitalization) {
        c << connect(button, &QAbstractButton::clicked, this,
                     [this, capitalization] { applyCapitalization(capitalization); });
    };
    caps(bar->allUpperCaseBtn, QFont::AllUppercase);
    caps(bar->allLowerCaseBtn, QFont::AllLowercase);
    caps(bar->smallCapsBtn, QFont::SmallCaps);
    caps(bar->capitalizeEachBtn, QFont::Capitalize);
    caps(bar->mixedCaseBtn, QFont::MixedCase);

    c << connect(bar->letterSpacingCombo, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        double value = 0.0;
        if (!readTextBarNumber(text, value))
            return;
        QTextCharFormat format;
        format.setFontLetterSpacingType(QFont::PercentageSpacing);
        // The bar shows the extra spacing, the format wants the whole percentage: 0 gives 100, the
        // normal spacing, and 25 gives 125. Without the type set above, the number could be taken
        // as an absolute distance.
        format.setFontLetterSpacing(100.0 + value);
        applyCharFormat(format);
    });
    c << connect(bar->wordSpacingCombo, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        double value = 0.0;
        if (!readTextBarNumber(text, value))
            return;
        QTextCharFormat format;
        // Word spacing is an absolute distance, so it is passed on without the 100 that letter
        // spacing adds.
        format.setFontWordSpacing(value);
        applyCharFormat(format);
    });

    const auto align = [this, &c](ToolButton *button, Qt::Alignment alignment) {
        c << connect(button, &QAbstractButton::clicked, this, [this, alignment] { applyAlignment(alignment); });
    };
    align(bar->alignLeftBtn, Qt::AlignLeft);
    align(bar->alignCenterBtn, Qt::AlignHCenter);
    align(bar->alignRightBtn, Qt::AlignRight);
    align(bar->alignJustifyBtn, Qt::AlignJustify);

    c << connect(bar->toImageBtn, &QAbstractButton::clicked, this, &TextToolController::convertSelectionToImage);
    c << connect(bar->toVectorBtn, &QAbstractButton::clicked, this, &TextToolController::convertSelectionToVector);
}

// The type test is what makes the static_cast valid. Selected items of other kinds are skipped, so
// a mixed selection formats only its texts.
QList<HV_TextItem *> TextToolController::selectedTextItems() const
{
    QList<HV_TextItem *> items;
    if (!scene)
        return items;
    for (QGraphicsItem *item : scene->selectionCache()) {
        if (item->type() == HV_TextItem::Type)
            items.append(static_cast<HV_TextItem *>(item));
    }
    return items;
}

// Finds the text whose format the bar shows. Focus comes before selection, and it may lie on the
// inner HV_QGraphicsTextItem, in which case its parent is the answer. Otherwise the first selected
// text is used, or null if there is none.
HV_TextItem *TextToolController::activeTextItem() const
{
    if (!scene)
        return nullptr;
    if (QGraphicsItem *focus = scene->focusItem()) {
        if (focus->type() == HV_TextItem::Type)
            return static_cast<HV_TextItem *>(focus);
        if (focus->type() == HV_QGraphicsTextItem::Type && focus->parentItem()
            && focus->parentItem()->type() == HV_TextItem::Type)
            return static_cast<HV_TextItem *>(focus->parentItem());
    }
    const QList<HV_TextItem *> selected = selectedTextItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

// The active text counts only when no text is selected, so at that point it can only be one that
// holds the focus.
QList<HV_TextItem *> TextToolController::conversionTargets() const
{
    const QList<HV_TextItem *> selected = selectedTextItems();
    if (!selected.isEmpty())
        return selected;
    if (HV_TextItem *active = activeTextItem())
        return {active};
    return {};
}

void TextToolController::syncFromSelection()
{
    HV_TextItem *item = activeTextItem();
    TextToolBar *bar = toolBar;
    if (!bar)
        return;
    // While a conversion runs the bar stays off whatever the selection does.
    if (!busy)
        bar->setEnabled(item || armed);
    // Without a text the controls keep their last values, which pendingFontFamily and
    // pendingSizeMm then read.
    if (!item)
        return;

    // The setters below emit the same signals as a user's action. Without this flag, showing the
    // active text's format would write it into all selected texts. No return may be added before
    // the flag is cleared, or formatting would stay blocked.
    syncing = true;
    const QTextCharFormat charFormat = item->currentCharFormat();
    const QTextBlockFormat blockFormat = item->currentBlockFormat();
    const QFont font = charFormat.font();

    // The family alone: the combo rebuilds its whole list for every new font.
    if (!font.family().isEmpty() && bar->fontFamilyCombo->currentFont().family() != font.family())
        bar->fontFamilyCombo->setCurrentFont(QFont(font.family()));
    // The size comes from the item, not from the character format. Four significant digits turn
    // 10.58333 into 10.58 and 12.0 into 12.
    setComboNumberText(bar->fontSizeCombo, QString::number(item->fontSize(), 'g', 4));

    // DemiBold (63) therefore shows as bold although the button itself sets Bold (75).
    bar->boldBtn->setChecked(font.weight() > boldThresholdWeight);
    bar->italicBtn->setChecked(font.style() != QFont::StyleNormal);
    bar->underlineBtn->setChecked(font.underline());
    bar->strikeoutBtn->setChecked(font.strikeOut());
    bar->overlineBtn->setChecked(font.overline());
    bar->superscriptBtn->setChecked(charFormat.verticalAlignment() == QTextCharFormat::AlignSuperScript);
    bar->subscriptBtn->setChecked(charFormat.verticalAlignment() == QTextCharFormat::AlignSubScript);

    // Only the matching button is checked; the exclusive group unchecks the others.
    switch (font.capitalization()) {
    case QFont::AllUppercase:
        bar->allUpperCaseBtn->setChecked(true);
        break;
    case QFont::AllLowercase:
        bar->allLowerCaseBtn->setChecked(true);
        break;
    case QFont::SmallCaps:
        bar->smallCapsBtn->setChecked(true);
        break;
    case QFont::Capitalize:
        bar->capitalizeEachBtn->setChecked(true);
        break;
    default:
        bar->mixedCaseBtn->setChecked(true);
        break;
    }

    // Alignment is a set of flags, so single bits are tested instead of comparing whole values. No
    // flag at all counts as left.
    Qt::Alignment alignment = blockFormat.alignment();
    if (alignment == 0)
        alignment = Qt::AlignLeft;
    if (alignment & Qt::AlignLeft)
        bar->alignLeftBtn->setChecked(true);
    else if (alignment & Qt::AlignHCenter)
        bar->alignCenterBtn->setChecked(true);
    else if (alignment & Qt::AlignRight)
        bar->alignRightBtn->setChecked(true);
    else if (alignment & Qt::AlignJustify)
        bar->alignJustifyBtn->setChecked(true);
    syncing = false;
}

// An armed tool keeps the bar enabled with no text selected, so family and size can be chosen
// beforehand.
void TextToolController::setTextToolArmed(bool on)
{
    if (on == armed)
        return;
    armed = on;
    syncFromSelection();
}

QString TextToolController::pendingFontFamily() const
{
    return toolBar ? toolBar->fontFamilyCombo->currentFont().family() : QString();
}

// Returns -1 when there is no bar, or when the text is no number or not above zero. The test is
// written as a negated comparison so that NaN is refused as well.
double TextToolController::pendingSizeMm() const
{
    double size = 0.0;
    if (!toolBar || !readTextBarNumber(toolBar->fontSizeCombo->currentText(), size) || !(size > 0.0))
        return -1.0;
    return size;
}

// Makes sure the layer exists and names it only if it has no name, so a name given by the user
// stays. Returns -1 without a scene or layer.
int TextToolController::textLayerPalette()
{
    if (!scene)
        return -1;
    CutLayer *layer = scene->ensureCutLayer(textPalette, nullptr, nullptr);
    if (!layer)
        return -1;
    if (layer->name.isEmpty()) {
        layer->name = tr("Text");
        emit scene->cutLayersChanged();
    }
    return textPalette;
}

void TextToolController::moveToTextLayer(const QList<HV_TextItem *> &items)
{
    if (!scene || items.isEmpty())
        return;
    // Fetched before anything moves, so a failure leaves the texts visible and on their old
    // layers.
    const int palette = textLayerPalette();
    if (palette < 0)
        return;
    QList<HV_PlotObject *> objects;
    for (HV_TextItem *item : items) {
        scene->assignItemToLayer(item, palette);
        objects.append(item);
    }
    // Hidden one by one, so that the layer's other texts and every text typed
    // later stay in sight and in the job.
    scene->setMembersHidden(objects, true);
}

// The common path of all formatting. The list is taken before the first change, and the scene is
// told once after the loop, since a new format can change a text's size.
void TextToolController::applyToSelection(const std::function<void(HV_TextItem *)> &change)
{
    if (syncing || !scene)
        return;
    const QList<HV_TextItem *> items = selectedTextItems();
    for (HV_TextItem *item : items)
        change(item);
    scene->selectionGeometryUpdated();
    scene->emitSelectionGeometryChanged();
    markFormatted(!items.isEmpty());
}

void TextToolController::applyCharFormat(const QTextCharFormat &format)
{
    // Capturing by reference is sound only because applyToSelection runs the change before it
    // returns.
    applyToSelection([&format](HV_TextItem *item) { item->mergeCharFormat(format); });
}

void TextToolController::applyCapitalization(QFont::Capitalization capitalization)
{
    QTextCharFormat format;
    format.setFontCapitalization(capitalization);
    applyCharFormat(format);
}

void TextToolController::applyBlockFormat(const QTextBlockFormat &format)
{
    applyToSelection([&format](HV_TextItem *item) { item->mergeBlockFormat(format); });
}

void TextToolController::applyAlignment(Qt::Alignment alignment)
{
    QTextBlockFormat format;
    format.setAlignment(alignment);
    applyBlockFormat(format);
}

// Called for each edit of the combo's text, so typing 24 applies 2 and then 24. An empty or
// unfinished entry is ignored and the texts keep their size.
void TextToolController::applySize(const QString &text)
{
    double size = 0.0;
    if (!readTextBarNumber(text, size) || !(size > 0.0))
        return;
    applyToSelection([size](HV_TextItem *item) { item->setFontSize(size); });
}

// resetClean marks the stack as not clean without adding a command. Undoing cannot bring the clean
// state back; only a new setClean does.
void TextToolController::markFormatted(bool changedSomething)
{
    // Formatting is no undo step, and the saved state follows the undo stack.
    if (changedSomething && scene && scene->undoStack())
        scene->undoStack()->resetClean();
}
