/*
 * Builds a small modal dialog for a page number or the whole document and turns the answer into a
 * list of page numbers counted from 1. choosePages() is the complete path: it constructs the
 * dialog, gets an answer from exec() or from the installed responder, and reads selectedPages()
 * only when that answer is Accepted. The responder is one process-wide slot, so whatever is
 * installed applies to each later call until it is replaced.
 */
#include "dialogs/ImportPageDialog.h"

#include "app/DialogTheme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A function-local static is created on first use, so it does not depend on the start-up order of
// other globals. The reference is writable because setDialogResponder() assigns through it.
ImportPageDialog::DialogResponder &dialogResponder()
{
    static ImportPageDialog::DialogResponder installed;
    return installed;
}

} // namespace

// A count of zero or less is taken as 1, which keeps the spin box's range valid (1 to 1) and
// selectedPages() from returning an empty list.
ImportPageDialog::ImportPageDialog(const QString &fileName, int pageCount, QWidget *parent)
    : QDialog(parent)
    , m_pageCount(std::max(1, pageCount))
{
    setObjectName(QStringLiteral("importPageDialog"));
    setWindowTitle(tr("Import Page"));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedWidth(440);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(0);

    auto *title = new QLabel(tr("Choose a page"), this);
    title->setObjectName(QStringLiteral("importPageTitle"));
    title->setStyleSheet(QStringLiteral("QLabel{font:normal bold 16px %1;color:%2;}")
                             .arg(QStringLiteral("Inter"), QStringLiteral("#1F2937")));
    layout->addWidget(title);
    layout->addSpacing(8);

    auto *text = new QLabel(tr("<b>%1</b> is a document with %2 pages. Which page would you like to import?")
                                .arg(fileName.toHtmlEscaped())
                                .arg(m_pageCount),
                            this);
    text->setObjectName(QStringLiteral("importPageText"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addSpacing(16);

    auto *pageRow = new QHBoxLayout;
    pageRow->setSpacing(10);
    auto *field = new QLabel(tr("Page number"), this);
    field->setObjectName(QStringLiteral("importPageField"));
    pageRow->addWidget(field);
    m_pageSpin = new QSpinBox(this);
    m_pageSpin->setObjectName(QStringLiteral("importPageSpin"));
    m_pageSpin->setRange(1, m_pageCount);
    m_pageSpin->setValue(1);
    m_pageSpin->setFixedWidth(96);
    m_pageSpin->setAlignment(Qt::AlignCenter);
    m_pageSpin->setAccelerated(true);
    pageRow->addWidget(m_pageSpin);
    auto *of = new QLabel(tr("of %1").arg(m_pageCount), this);
    of->setObjectName(QStringLiteral("importPageOf"));
    pageRow->addWidget(of);
    pageRow->addStretch();
    layout->addLayout(pageRow);
    layout->addSpacing(10);

    m_allPages = new QCheckBox(tr("Import all %1 pages, side by side").arg(m_pageCount), this);
    m_allPages->setObjectName(QStringLiteral("importAllPagesCheck"));
    // The spin box is only disabled and keeps its value, so unticking the box brings back the page
    // entered before.
    connect(m_allPages, &QCheckBox::toggled, m_pageSpin, &QWidget::setDisabled);
    layout->addWidget(m_allPages);
    layout->addSpacing(22);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch();
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("importPageCancel"));
    auto *import = new QPushButton(tr("Import"), this);
    import->setObjectName(QStringLiteral("importPageImport"));
    DialogTheme::styleDialogButton(cancel, false);
    DialogTheme::styleDialogButton(import, true);
    import->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(import, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(import);
    layout->addLayout(buttons);

    DialogTheme::applyDialogStyleSheet(this);
    // setStyleSheet() replaces the whole sheet, so the label colours are appended to what
    // applyDialogStyleSheet() has set. Calling the two in the other order could lose these rules.
    setStyleSheet(styleSheet()
                  + QStringLiteral("QLabel#importPageText{color:%1;}QLabel#importPageField,QLabel#importPageOf{color:%2;}")
                        .arg(QStringLiteral("#1F2937"), QStringLiteral("#3C4450")));

    m_pageSpin->setFocus();
    // The spin box's text is selected once it shows, so typing replaces it.
    QTimer::singleShot(0, m_pageSpin, &QSpinBox::selectAll);
}

ImportPageDialog::~ImportPageDialog() = default;

// The tick box wins over the spin box. With 3 pages it gives 1, 2, 3 in ascending order; without
// the tick, a list holding just the spin box's value.
QList<int> ImportPageDialog::selectedPages() const
{
    if (!m_allPages->isChecked())
        return {m_pageSpin->value()};
    QList<int> pages;
    pages.reserve(m_pageCount);
    for (int page = 1; page <= m_pageCount; ++page)
        pages.append(page);
    return pages;
}

// The dialog lives on the stack, so its choice has to be copied out before returning. A responder
// must return QDialog::Accepted for the choice to count; any other value is treated as a cancel.
bool ImportPageDialog::choosePages(QWidget *parent, const QString &fileName, int pageCount, QList<int> *pages)
{
    ImportPageDialog dialog(fileName, pageCount, parent);
    const int answer = dialogResponder() ? dialogResponder()(dialog) : dialog.exec();
    if (answer != QDialog::Accepted)
        return false;
    if (pages)
        *pages = dialog.selectedPages();
    return true;
}

void ImportPageDialog::setDialogResponder(DialogResponder responder)
{
    dialogResponder() = std::move(responder);
}
