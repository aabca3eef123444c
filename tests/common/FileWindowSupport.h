#pragma once

#include "dialogs/InkvaneFileDialog.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLineEdit>

// Types the name into the program's file window and presses its accept
// button, as a user would; returns the window's result.
inline int acceptFileWindowWithName(InkvaneFileDialog &dialog, const QString &name)
{
    dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(name);
    auto *box = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    for (QAbstractButton *button : box->buttons()) {
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
            button->click();
    }
    return dialog.result();
}
