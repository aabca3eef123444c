#pragma once

#include "tools/PatternPopup.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

// The line edit a user types into: the combo's own, or the edit itself.
inline QLineEdit *patternEditOf(PatternPopup *popup, const QString &objectName)
{
    if (auto *combo = popup->findChild<QComboBox *>(objectName))
        return combo->lineEdit();
    return popup->findChild<QLineEdit *>(objectName);
}

// Replaces the text of a control as a user does: select all, then keys.
inline void typeInto(PatternPopup *popup, const QString &objectName, const QString &text)
{
    QLineEdit *edit = patternEditOf(popup, objectName);
    QVERIFY2(edit, qPrintable(objectName));
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Types, then finishes the entry with Return.
inline void enterInto(PatternPopup *popup, const QString &objectName, const QString &text)
{
    typeInto(popup, objectName, text);
    QTest::keyClick(patternEditOf(popup, objectName), Qt::Key_Return);
}

inline QString patternText(PatternPopup *popup, const QString &objectName)
{
    QLineEdit *edit = patternEditOf(popup, objectName);
    return edit ? edit->text() : QString();
}

inline void setPatternSwitch(PatternPopup *popup, const QString &objectName, bool on)
{
    auto *check = popup->findChild<QAbstractButton *>(objectName);
    QVERIFY2(check, qPrintable(objectName));
    if (check->isChecked() != on)
        QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier, check->rect().center());
    QCOMPARE(check->isChecked(), on);
}

inline void choosePatternMode(PatternPopup *popup, const QString &objectName, int index)
{
    auto *combo = popup->findChild<QComboBox *>(objectName);
    QVERIFY2(combo, qPrintable(objectName));
    combo->setCurrentIndex(index);
}
