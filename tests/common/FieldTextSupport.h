#pragma once

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QIntValidator>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWidget>

// The width QLineEdit lays its text into: the contents rectangle its style
// gives it (inside the sheet's border and padding), less the text margins
// and the two pixels it keeps clear at either side.
inline int lineEditTextRoom(const QLineEdit *edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->contentsRect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (edit->isReadOnly())
        option.state |= QStyle::State_ReadOnly;
    option.features = QStyleOptionFrame::None;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    return contents.width() - margins.left() - margins.right() - 2 * 2;
}

// The shown text of a field: its text, or the placeholder while it is empty.
inline QString shownFieldText(const QLineEdit *edit)
{
    const QString text = edit->displayText();
    return text.isEmpty() ? edit->placeholderText() : text;
}

// How many pixels of the shown text the field cuts off; 0 when it holds it whole.
inline int clippedPixels(const QLineEdit *edit)
{
    const int needed = QFontMetrics(edit->font()).horizontalAdvance(shownFieldText(edit));
    return qMax(0, needed - lineEditTextRoom(edit));
}

// The widest texts a field's validator lets through: its bottom and top in
// its number of decimals. None for other validators.
inline QStringList validatorEnds(const QLineEdit *edit)
{
    if (const auto *numbers = qobject_cast<const QDoubleValidator *>(edit->validator())) {
        return {numbers->locale().toString(numbers->bottom(), 'f', numbers->decimals()),
                numbers->locale().toString(numbers->top(), 'f', numbers->decimals())};
    }
    if (const auto *numbers = qobject_cast<const QIntValidator *>(edit->validator()))
        return {numbers->locale().toString(numbers->bottom()), numbers->locale().toString(numbers->top())};
    return {};
}

// The visible line edits, spin boxes and editable combo boxes under a shown
// widget that cut off their text, as "name: \"text\" (n px short)", the name
// being the field's object name (a combo box's for its editor). A spin box
// is measured at its value, its minimum and its maximum; a line edit at its
// text (or placeholder) and at the ends its number validator admits. Every
// field is left as it was.
inline QStringList clippedFields(QWidget *root)
{
    QStringList clipped;
    const auto report = [&clipped](const QWidget *field, QLineEdit *edit, const QString &text) {
        const QString shown = edit->text();
        if (!text.isNull())
            edit->setText(text);
        const int short_ = clippedPixels(edit);
        if (short_ > 0) {
            const QString name = field->objectName().isEmpty() ? QString::fromLatin1(field->metaObject()->className())
                                                               : field->objectName();
            clipped << QStringLiteral("%1: \"%2\" (%3 px short)").arg(name, shownFieldText(edit)).arg(short_);
        }
        if (!text.isNull())
            edit->setText(shown);
    };
    for (QAbstractSpinBox *box : root->findChildren<QAbstractSpinBox *>()) {
        auto *edit = box->findChild<QLineEdit *>();
        if (!box->isVisibleTo(root) || !edit)
            continue;
        report(box, edit, QString());
        const QSignalBlocker blocker(box);
        if (auto *spin = qobject_cast<QSpinBox *>(box)) {
            const int value = spin->value();
            for (const int end : {spin->minimum(), spin->maximum()}) {
                spin->setValue(end);
                report(box, edit, QString());
            }
            spin->setValue(value);
        } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(box)) {
            const double value = spin->value();
            for (const double end : {spin->minimum(), spin->maximum()}) {
                spin->setValue(end);
                report(box, edit, QString());
            }
            spin->setValue(value);
        }
    }
    for (QLineEdit *edit : root->findChildren<QLineEdit *>()) {
        QWidget *owner = edit->parentWidget();
        if (!edit->isVisibleTo(root) || qobject_cast<QAbstractSpinBox *>(owner))
            continue;
        const QWidget *field = qobject_cast<QComboBox *>(owner) ? owner : edit;
        const QSignalBlocker blocker(edit);
        report(field, edit, QString());
        for (const QString &end : validatorEnds(edit))
            report(field, edit, end);
    }
    return clipped;
}
