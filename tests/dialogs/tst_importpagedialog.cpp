/*
 * Drives the page-choosing dialog through its named child widgets and checks which pages it
 * reports. Two tests build the dialog directly and compare selectedPages() with the spin box and
 * the all-pages tick. The data-driven one goes through the static choosePages(), where an
 * installed responder takes the user's part and returns the result code, and then looks at what
 * reached the caller's list.
 */
#include "common/TestMain.h"

#include "dialogs/ImportPageDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

class TestImportPageDialog : public QObject
{
    Q_OBJECT

private slots:
    // The responder belongs to the class, not to one dialog, so it would still answer in the next
    // test if it were not cleared here.
    void cleanup() { ImportPageDialog::setDialogResponder({}); }

    void allPagesWhateverTheSpinBoxShows();
    void pageCountBelowOneCountsAsOne();
    void choosePages_data();
    void choosePages();
};

void TestImportPageDialog::allPagesWhateverTheSpinBoxShows()
{
    ImportPageDialog dialog(QStringLiteral("plans <A>.pdf"), 12);
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("importPageText"))->text(),
             QStringLiteral("<b>plans &lt;A&gt;.pdf</b> is a document with 12 pages. Which page would you like to "
                            "import?"));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("importPageOf"))->text(), QStringLiteral("of 12"));
    auto *spin = dialog.findChild<QSpinBox *>(QStringLiteral("importPageSpin"));
    auto *all = dialog.findChild<QCheckBox *>(QStringLiteral("importAllPagesCheck"));
    QCOMPARE(spin->maximum(), 12);
    spin->setValue(7);
    QCOMPARE(dialog.selectedPages(), QList<int>{7});

    all->click();
    // Ticking the box disables the spin box but leaves its 7 in place, which is why the second
    // click brings back page 7 and not page 1.
    QVERIFY(!spin->isEnabled());
    QCOMPARE(dialog.selectedPages(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

    all->click();
    QVERIFY(spin->isEnabled());
    QCOMPARE(spin->value(), 7);
    QCOMPARE(dialog.selectedPages(), QList<int>{7});
}

void TestImportPageDialog::pageCountBelowOneCountsAsOne()
{
    ImportPageDialog dialog(QStringLiteral("a.pdf"), 0);
    auto *spin = dialog.findChild<QSpinBox *>(QStringLiteral("importPageSpin"));
    QCOMPARE(spin->minimum(), 1);
    QCOMPARE(spin->maximum(), 1);
    QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("importPageText"))->text().contains(QStringLiteral("with 1 pages")));
    QCOMPARE(dialog.selectedPages(), QList<int>{1});
}

void TestImportPageDialog::choosePages_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QList<int>>("pages");
    QTest::newRow("import") << QStringLiteral("importPageImport") << true << QList<int>{3};
    // The caller's list starts as {42}, a page a 5-page file cannot have, so finding 42 afterwards
    // proves that a rejected dialog wrote nothing.
    QTest::newRow("cancel") << QStringLiteral("importPageCancel") << false << QList<int>{42};
    QTest::newRow("escape") << QString() << false << QList<int>{42};
}

void TestImportPageDialog::choosePages()
{
    QFETCH(QString, button);
    QFETCH(bool, accepted);
    QFETCH(QList<int>, pages);
    ImportPageDialog::setDialogResponder([button](ImportPageDialog &dialog) {
        dialog.findChild<QSpinBox *>(QStringLiteral("importPageSpin"))->setValue(3);
        if (button.isEmpty())
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.findChild<QPushButton *>(button)->click();
        return dialog.result();
    });
    QList<int> chosen{42};
    QCOMPARE(ImportPageDialog::choosePages(nullptr, QStringLiteral("a.pdf"), 5, &chosen), accepted);
    QCOMPARE(chosen, pages);
    // A caller may pass no list at all; the same answer must come back.
    QCOMPARE(ImportPageDialog::choosePages(nullptr, QStringLiteral("a.pdf"), 5, nullptr), accepted);
}

INKVANE_TEST_MAIN(TestImportPageDialog)
#include "tst_importpagedialog.moc"
