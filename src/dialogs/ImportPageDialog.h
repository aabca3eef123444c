#pragma once

#include <QDialog>
#include <QList>

#include <functional>

class QCheckBox;
class QSpinBox;

// Asks which page of a multi-page file to import, or all of them side by side.
class ImportPageDialog : public QDialog
{
    Q_OBJECT

public:
    ImportPageDialog(const QString &fileName, int pageCount, QWidget *parent = nullptr);
    ~ImportPageDialog() override;

    // Every page when the box is ticked, otherwise the spin box's page.
    QList<int> selectedPages() const;

    // Runs the dialog; false when it was not accepted, leaving `pages` as it
    // was. `pages` may be null.
    static bool choosePages(QWidget *parent, const QString &fileName, int pageCount, QList<int> *pages);

    // Answers choosePages' modal run in place of exec(): it gets the built
    // dialog and returns what exec() would. An empty responder restores exec().
    using DialogResponder = std::function<int(ImportPageDialog &dialog)>;
    static void setDialogResponder(DialogResponder responder);

private:
    int m_pageCount = 1;
    QSpinBox *m_pageSpin = nullptr;
    QCheckBox *m_allPages = nullptr;
};
