// The pattern dialog on its own: what its setters and a user's typing
// report, how counts read, and the keys that finish an entry or leave.

#include "tools/PatternPopup.h"

#include "common/TestMain.h"
#include "PatternTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>
#include <vector>

// Drives a bare PatternPopup with no controller behind it and watches its signals with spies.
// Values go in along two paths: setters, which stand for a controller writing results back and
// must stay silent, and typing into the boxes, which must report even when the text does not
// change. The tests then read back the box texts and the linear and circular values. The rest
// covers Return, Escape and closing, the page signal and the preset items of the boxes. Each test
// and each data row gets a new popup, so values as built can be checked too.
class TestPatternPopup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void settersEmitNoValueSignal();
    void typingTheSameTextEmits_data();
    void typingTheSameTextEmits();
    void copiesIsAnArcEdit();
    void centreEditReportsTheCentreThenTheValues();
    void returnInTotalWidthDoesNotClickOk();
    void returnOutsideAnEntryClicksOk();
    void escapeDiscardsOnceAndHides();
    void closingTheWindowDiscards();
    void countsReadAsWholeNumbers_data();
    void countsReadAsWholeNumbers();
    void setPageAlwaysReportsThePage();
    void totalsReadInMillimetres();
    void boxesHoldTheItemTheyShow_data();
    void boxesHoldTheItemTheyShow();

private:
    std::unique_ptr<PatternPopup> m_popup;
};

void TestPatternPopup::init()
{
    m_popup = std::make_unique<PatternPopup>();
    m_popup->show();
    // Focus and key events are part of several tests, so the window has to be exposed before they
    // start.
    QVERIFY(QTest::qWaitForWindowExposed(m_popup.get()));
}

void TestPatternPopup::cleanup()
{
    m_popup.reset();
}

void TestPatternPopup::settersEmitNoValueSignal()
{
    // The list in the loop needs one common type, which works because these signals all have the
    // same signature. A signal with an argument, such as pageChanged, cannot join it. Spies can be
    // neither copied nor moved, hence the pointers.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const auto signal : {&PatternPopup::linearValuesChanged, &PatternPopup::linearTotalWidthEdited,
                              &PatternPopup::linearTotalHeightEdited, &PatternPopup::circularArcEdited,
                              &PatternPopup::circularStepEdited, &PatternPopup::circularCenterEdited,
                              &PatternPopup::circularValuesChanged})
        spies.push_back(std::make_unique<QSignalSpy>(m_popup.get(), signal));

    m_popup->setLinearTotals(70, 20, 3);
    m_popup->clearLinearTotals();
    m_popup->setLinearXSpacing(12.5);
    m_popup->setLinearYSpacing(-3);
    m_popup->setCircularStep(30);
    m_popup->setCircularEnd(120);
    m_popup->setCircularCentre(4, 5, false);
    m_popup->setCentreEditable(true);

    // If a setter did emit, a controller writing a computed value would be told of an edit and
    // compute again.
    for (const auto &spy : spies)
        QCOMPARE(spy->count(), 0);
    // Spacings are written with three decimals and angles with two, whatever was passed in: 12.5
    // becomes 12.500 and 30 becomes 30.00.
    QCOMPARE(patternText(m_popup.get(), QStringLiteral("xSpacingCombo")), QStringLiteral("12.500"));
    QCOMPARE(patternText(m_popup.get(), QStringLiteral("ySpacingCombo")), QStringLiteral("-3.000"));
    QCOMPARE(patternText(m_popup.get(), QStringLiteral("stepCombo")), QStringLiteral("30.00"));
    QCOMPARE(patternText(m_popup.get(), QStringLiteral("endCombo")), QStringLiteral("120.00"));
    QCOMPARE(m_popup->circularValues().centreX, 4.0);
    QCOMPARE(m_popup->circularValues().centreY, 5.0);
}

void TestPatternPopup::typingTheSameTextEmits_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("text");
    // SIGNAL() turns a signal into a string, so a row can carry it as data. The price is that a
    // misspelt name shows up only when the test runs.
    QTest::addColumn<QByteArray>("signal");

    QTest::newRow("X Spacing") << QStringLiteral("xSpacingCombo") << QStringLiteral("12.5")
                               << QByteArray(SIGNAL(linearValuesChanged()));
    QTest::newRow("Y Rows") << QStringLiteral("yRowsCombo") << QStringLiteral("2")
                            << QByteArray(SIGNAL(linearValuesChanged()));
    QTest::newRow("Step") << QStringLiteral("stepCombo") << QStringLiteral("30.00")
                          << QByteArray(SIGNAL(circularStepEdited()));
    QTest::newRow("End") << QStringLiteral("endCombo") << QStringLiteral("120.00")
                         << QByteArray(SIGNAL(circularArcEdited()));
}

void TestPatternPopup::typingTheSameTextEmits()
{
    QFETCH(QString, objectName);
    QFETCH(QString, text);
    QFETCH(QByteArray, signal);

    // The controller wrote the text; a user typing it again is an edit.
    if (objectName == QLatin1String("stepCombo"))
        m_popup->setCircularStep(text.toDouble());
    else if (objectName == QLatin1String("endCombo"))
        m_popup->setCircularEnd(text.toDouble());
    // Created after the setter has run, so only the typing is counted. A single entry may report
    // more than once, so the check asks for at least one signal.
    QSignalSpy spy(m_popup.get(), signal.constData());
    typeInto(m_popup.get(), objectName, text);
    QVERIFY(spy.count() > 0);
    QCOMPARE(patternText(m_popup.get(), objectName), text);
}

void TestPatternPopup::copiesIsAnArcEdit()
{
    // The number of copies is reported like a change of the arc, never like a change of the step,
    // so a listener can tell which of the two to work out anew.
    QSignalSpy arc(m_popup.get(), &PatternPopup::circularArcEdited);
    QSignalSpy step(m_popup.get(), &PatternPopup::circularStepEdited);
    typeInto(m_popup.get(), QStringLiteral("copiesCombo"), QStringLiteral("12"));
    QVERIFY(arc.count() > 0);
    QCOMPARE(step.count(), 0);
    QCOMPARE(m_popup->circularValues().copies, 12);
}

void TestPatternPopup::centreEditReportsTheCentreThenTheValues()
{
    // Both signals write into one list, because two separate spies could count them but not show
    // their order.
    QStringList order;
    connect(m_popup.get(), &PatternPopup::circularCenterEdited, this, [&order] { order << QStringLiteral("centre"); });
    connect(m_popup.get(), &PatternPopup::circularValuesChanged, this, [&order] { order << QStringLiteral("values"); });
    typeInto(m_popup.get(), QStringLiteral("centerXEdit"), QStringLiteral("12.5"));
    QVERIFY(!order.isEmpty());
    // Every keystroke: the centre first, then the values.
    QCOMPARE(order.size() % 2, 0);
    // Read in pairs, so that a list with the right counts but the wrong order, such as centre,
    // centre, values, values, still fails.
    for (int i = 0; i < order.size(); i += 2)
        QCOMPARE(order.mid(i, 2), QStringList({QStringLiteral("centre"), QStringLiteral("values")}));
    QCOMPARE(m_popup->circularValues().centreX, 12.5);
}

void TestPatternPopup::returnInTotalWidthDoesNotClickOk()
{
    QSignalSpy width(m_popup.get(), &PatternPopup::linearTotalWidthEdited);
    QSignalSpy apply(m_popup.get(), &PatternPopup::applyRequested);
    enterInto(m_popup.get(), QStringLiteral("xTotalWidthCombo"), QStringLiteral("60"));
    // Return ends the entry and goes no further. If it reached the dialog it would press OK and
    // apply the pattern while the user is still filling in sizes.
    QCOMPARE(width.count(), 1);
    QCOMPARE(apply.count(), 0);
    QVERIFY(m_popup->isVisible());
    QCOMPARE(m_popup->linearTotalWidth(), 60.0);
}

void TestPatternPopup::returnOutsideAnEntryClicksOk()
{
    QSignalSpy apply(m_popup.get(), &PatternPopup::applyRequested);
    // A check box has no use for Return, so the key passes on to the dialog and its default
    // button.
    auto *check = m_popup->findChild<QAbstractButton *>(QStringLiteral("reverseXCheck"));
    check->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(check, Qt::Key_Return);
    QCOMPARE(apply.count(), 1);
}

void TestPatternPopup::escapeDiscardsOnceAndHides()
{
    QSignalSpy discard(m_popup.get(), &PatternPopup::discardRequested);
    typeInto(m_popup.get(), QStringLiteral("xColumnsCombo"), QStringLiteral("4"));
    QTest::keyClick(patternEditOf(m_popup.get(), QStringLiteral("xColumnsCombo")), Qt::Key_Escape);
    // Exactly one: Escape both rejects and hides the dialog, and a listener must not be told to
    // discard twice.
    QCOMPARE(discard.count(), 1);
    QVERIFY(!m_popup->isVisible());
    // The values outlive the hiding.
    QCOMPARE(m_popup->linearValues().columns, 4);
}

void TestPatternPopup::closingTheWindowDiscards()
{
    QSignalSpy discard(m_popup.get(), &PatternPopup::discardRequested);
    m_popup->close();
    // Closing by the window frame counts as leaving by Escape does, so a preview does not outlive
    // the dialog.
    QCOMPARE(discard.count(), 1);
    QVERIFY(!m_popup->isVisible());
}

void TestPatternPopup::countsReadAsWholeNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("linearCount");
    QTest::addColumn<int>("copies");

    QTest::newRow("0") << QStringLiteral("0") << 1 << 0;
    // A text that is not a whole number is not cut to 2 but falls back, to 1 for columns and rows
    // and to 0 for copies.
    QTest::newRow("2.5") << QStringLiteral("2.5") << 1 << 0;
    // Columns and rows never read below 1, while copies pass a negative number through as typed.
    // Whoever uses the copies has to deal with that.
    QTest::newRow("-3") << QStringLiteral("-3") << 1 << -3;
    QTest::newRow("empty") << QString() << 1 << 0;
    QTest::newRow("7") << QStringLiteral("7") << 7 << 7;
}

void TestPatternPopup::countsReadAsWholeNumbers()
{
    QFETCH(QString, text);
    QFETCH(int, linearCount);
    QFETCH(int, copies);

    typeInto(m_popup.get(), QStringLiteral("xColumnsCombo"), text);
    typeInto(m_popup.get(), QStringLiteral("yRowsCombo"), text);
    typeInto(m_popup.get(), QStringLiteral("copiesCombo"), text);
    QCOMPARE(m_popup->linearValues().columns, linearCount);
    QCOMPARE(m_popup->linearValues().rows, linearCount);
    QCOMPARE(m_popup->circularValues().copies, copies);
}

void TestPatternPopup::setPageAlwaysReportsThePage()
{
    QSignalSpy page(m_popup.get(), &PatternPopup::pageChanged);
    // The popup starts on the linear page, so the first call below changes nothing and must be
    // reported all the same. With the repeated circular call that makes three signals for one real
    // change.
    QCOMPARE(m_popup->currentPage(), 0);
    m_popup->setPage(PatternPopup::Linear);
    m_popup->setPage(PatternPopup::Circular);
    m_popup->setPage(PatternPopup::Circular);
    QCOMPARE(page.count(), 3);
    // The first index picks the emission and the second its argument.
    QCOMPARE(page.at(0).at(0).value<PatternPopup::Page>(), PatternPopup::Linear);
    QCOMPARE(page.at(2).at(0).value<PatternPopup::Page>(), PatternPopup::Circular);
    QCOMPARE(m_popup->currentPage(), 1);
    QCOMPARE(m_popup->windowTitle(), QStringLiteral("Circular Pattern"));
}

void TestPatternPopup::totalsReadInMillimetres()
{
    m_popup->setLinearTotals(70, 20, 3);
    auto *label = m_popup->findChild<QLabel *>(QStringLiteral("patternTotalLabel"));
    QCOMPARE(label->text(), QStringLiteral("Total Size: 70.00 mm x 20.00 mm  (Count: 3)"));
    QCOMPARE(patternText(m_popup.get(), QStringLiteral("xTotalWidthCombo")), QStringLiteral("70.00"));
    QCOMPARE(patternText(m_popup.get(), QStringLiteral("yTotalHeightCombo")), QStringLiteral("20.00"));
    m_popup->clearLinearTotals();
    QCOMPARE(label->text(), QStringLiteral("Total Size: -"));
    // Cleared totals read as 0, so the number alone does not tell an empty box from a typed zero.
    QCOMPARE(m_popup->linearTotalWidth(), 0.0);
}

void TestPatternPopup::boxesHoldTheItemTheyShow_data()
{
    QTest::addColumn<QString>("objectName");
    // A negative value means that no setter is called and the box is checked as built. Negative
    // spacings therefore cannot be tested through this table.
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("item"); // empty: no item

    QTest::newRow("step as built") << "stepCombo" << -1.0 << "45.00" << "45.0";
    // The shown text and the item differ in their decimals, 60.00 against 60.0, so the item has to
    // be found by its number. A search for the text would find none.
    QTest::newRow("step of an item") << "stepCombo" << 60.0 << "60.00" << "60.0";
    // 40 is not among the items, so the box has to give up its index. With the old one kept, the
    // arrow keys would step on from an item that is not shown.
    QTest::newRow("step of no item") << "stepCombo" << 40.0 << "40.00" << "";
    QTest::newRow("end as built") << "endCombo" << -1.0 << "360" << "360";
    QTest::newRow("end of an item") << "endCombo" << 180.0 << "180.00" << "180";
    QTest::newRow("end of no item") << "endCombo" << 200.0 << "200.00" << "";
    QTest::newRow("copies as built") << "copiesCombo" << -1.0 << "8" << "8";
    QTest::newRow("x spacing as built") << "xSpacingCombo" << -1.0 << "5" << "5";
    QTest::newRow("x spacing of an item") << "xSpacingCombo" << 12.0 << "12.000" << "12";
    QTest::newRow("x spacing of no item") << "xSpacingCombo" << 12.5 << "12.500" << "";
    QTest::newRow("y spacing of an item") << "ySpacingCombo" << 0.0 << "0.000" << "0";
}

void TestPatternPopup::boxesHoldTheItemTheyShow()
{
    QFETCH(QString, objectName);
    QFETCH(double, value);
    QFETCH(QString, shown);
    QFETCH(QString, item);
    auto *box = m_popup->findChild<QComboBox *>(objectName);
    QVERIFY(box);
    // Zero is a real value here, used by the y spacing row. The last branch takes any other name,
    // so a row that sets a value on a further box needs a branch of its own.
    if (value >= 0) {
        if (objectName == QLatin1String("stepCombo"))
            m_popup->setCircularStep(value);
        else if (objectName == QLatin1String("endCombo"))
            m_popup->setCircularEnd(value);
        else if (objectName == QLatin1String("xSpacingCombo"))
            m_popup->setLinearXSpacing(value);
        else
            m_popup->setLinearYSpacing(value);
    }
    QCOMPARE(box->currentText(), shown);
    QCOMPARE(box->currentIndex(), item.isEmpty() ? -1 : box->findText(item));
    // findText gives -1 for a missing item, which would equal the index of a box without one. This
    // check keeps a misspelt item in the table from passing.
    QVERIFY(item.isEmpty() || box->currentIndex() >= 0);
}

INKVANE_TEST_MAIN(TestPatternPopup)
#include "tst_patternpopup.moc"
