/*
 * Checks the look the program gives its dialogs, menus and fields. The application-wide parts are
 * installed once in initTestCase, after the home folder has been changed; the tests then build
 * single widgets, have them polished and read back their style sheets, properties, flags or
 * grabbed pixels. Other tests call the styling helpers directly and measure whether the longest
 * text still fits, last of all over the program's own dialogs. The order in initTestCase matters,
 * because the sheet names image files by their path in the cache folder.
 */
#include "app/DialogTheme.h"

#include "dialogs/PreferencesDialog.h"
#include "job/Preferences.h"
#include "machine/ConfigProperties.h"
#include "machine/panels/AdvanceConfigPage.h"
#include "machine/panels/ConfigPage.h"
#include "tools/BooleanPopup.h"
#include "tools/OffsetPopup.h"
#include "tools/PatternPopup.h"
#include "update/DashboardUpdateDialog.h"

#include "common/FieldTextSupport.h"
#include "common/TestMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStandardPaths>

#include <algorithm>
#include <memory>

namespace {

// Worked out on each call, as the cache location moves when initTestCase changes HOME.
QString themeFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("dialogTheme"));
}

} // namespace

class TestDialogTheme : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sheetWritesItsImages();
    void scopedRulesForStandardDialogs();
    void checkMarkImageIsShown();
    void plainDialogIsNotThemed();
    void messageBoxThemedOnce();
    void ownSheetOfMessageBoxWins();
    void dialogButtons();
    void buttonBoxAccents_data();
    void buttonBoxAccents();
    void fittedButtonHoldsItsLongestTextInBold();
    void fittedSpinBoxHoldsItsWidestValue_data();
    void fittedSpinBoxHoldsItsWidestValue();
    void fieldsOfTheSettingsAndVectorToolDialogs_data();
    void fieldsOfTheSettingsAndVectorToolDialogs();
    void editableComboEditorIsFlat();
    void menusAreFrameless();
    void comboDropDownIsFrameless();
    void segmentedButtons();
};

void TestDialogTheme::initTestCase()
{
    // A home folder with a blank in its name: the sheet must still find its images.
    const QString home = QDir::homePath() + QStringLiteral("/Jane Doe");
    // The folder must exist before HOME points to it. Both come before the theme is installed,
    // because the sheet fixes its image paths when it is built.
    QVERIFY(QDir().mkpath(home));
    qputenv("HOME", QFile::encodeName(home));
    // Makes sure the changed HOME really reached the cache path; without the blank the quoting
    // checks would prove nothing.
    QVERIFY(QStandardPaths::writableLocation(QStandardPaths::CacheLocation).contains(QLatin1Char(' ')));
    DialogTheme::installStandardDialogTheme(qApp);
    DialogTheme::installScrollBarTheme(qApp);
    DialogTheme::installRoundedPopups(qApp);
}

void TestDialogTheme::sheetWritesItsImages()
{
    // Clears what installing the theme may have written, so the images found below come from this
    // call for the sheet.
    QDir(themeFolder()).removeRecursively();
    const QString sheet = DialogTheme::dialogStyleSheet();
    for (const QString &name : {QStringLiteral("check.png"), QStringLiteral("up.png"),
                                QStringLiteral("down.png")}) {
        const QString path = QDir(themeFolder()).filePath(name);
        const QImage image(path);
        QCOMPARE(image.size(), QSize(32, 32));
        // Named in quotes: the cache folder may contain blanks.
        QVERIFY2(sheet.contains(QStringLiteral("image:url(\"%1\")").arg(path)), qPrintable(name));
    }
    const QImage check(QDir(themeFolder()).filePath(QStringLiteral("check.png")));
    // The pixel is (13, 23) in the 32 by 32 image, a point on the check's stroke. The next one,
    // near the corner, must be fully transparent so that the indicator's colour shows through.
    QCOMPARE(check.pixelColor(int(0.42 * 32), int(0.72 * 32)).rgb(), QColor(Qt::white).rgb());
    QCOMPARE(qAlpha(check.pixel(2, 2)), 0);
    // Rules are written back to back, so that they can be split at braces.
    QVERIFY(!sheet.contains(QLatin1Char('\n')));
    // The leading brace shows that the rule starts right after another one, with no scope in front
    // of its selector.
    QVERIFY(sheet.contains(QLatin1String("}QLabel{color:#1F2937;background:transparent;"
                                         "font:normal normal 13px 'Inter';}")));
}

void TestDialogTheme::scopedRulesForStandardDialogs()
{
    const QString sheet = qApp->styleSheet();
    for (const char *scope : {"QMessageBox", "QInputDialog", "QProgressDialog"})
        QVERIFY(sheet.contains(QStringLiteral("%1 QLabel#dialogHint{color:#3C4450;font-size:12px;}")
                                   .arg(QLatin1String(scope))));
    // One for each of the three dialog types above. A fourth would mean that the rule also got in
    // without a scope.
    QCOMPARE(sheet.count(QLatin1String("QLabel#dialogHint{")), 3);
    QVERIFY(sheet.contains(QLatin1String("QProgressDialog QDialogButtonBox{button-layout:1;}")));
    QVERIFY(sheet.contains(QLatin1String("QMessageBox,QInputDialog,QProgressDialog{background:#FFFFFF;}")));
    QVERIFY(sheet.contains(QLatin1String("messagebox-warning-icon:url(:/dialogs/warning.svg);")));
    QVERIFY(QFile::exists(QStringLiteral(":/dialogs/warning.svg")));
    // Tooltip rules are not scoped; the popups installer adds the one tooltip rule.
    QVERIFY(!sheet.contains(QLatin1String("QMessageBox QToolTip")));
    // Comes from the scroll bar theme and the popup rule below it from the rounded popups, so both
    // installers must add to the application's sheet and not replace it.
    QVERIFY(sheet.contains(QLatin1String("QScrollBar::handle:vertical{background:#CBD3DE;")));
    QVERIFY(sheet.contains(QLatin1String("QComboBox{combobox-popup:0;}")));
}

void TestDialogTheme::checkMarkImageIsShown()
{
    QDialog dialog;
    DialogTheme::applyDialogStyleSheet(&dialog);
    auto *box = new QCheckBox(QStringLiteral("Engrave"), &dialog);
    box->move(10, 10);
    dialog.resize(200, 60);
    dialog.show();
    box->setChecked(true);
    // The checked indicator is an accent-blue square with the white check
    // image on it: light pixels inside the blue area.
    const QImage image = box->grab().toImage();
    // Grows to the box around every pixel of exactly the accent blue. Only the left half is
    // searched, which holds the indicator.
    QRect indicator;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() / 2; ++x)
            if (image.pixelColor(x, y) == QColor(QStringLiteral("#1A73E8")))
                indicator |= QRect(x, y, 1, 1);
    QVERIFY(indicator.width() >= 14 && indicator.height() >= 14);
    int light = 0;
    // Leaves out three pixels on each side, so that light pixels at the indicator's rounded edge
    // are not taken for the check.
    for (int y = indicator.top() + 3; y <= indicator.bottom() - 3; ++y)
        for (int x = indicator.left() + 3; x <= indicator.right() - 3; ++x)
            light += image.pixelColor(x, y).lightness() > 200;
    QVERIFY(light > 5);
}

void TestDialogTheme::plainDialogIsNotThemed()
{
    const QString sheet = qApp->styleSheet();
    // Rules stand back to back, so a QDialog rule without a scope could only begin after a closing
    // brace or at the very start. These two lines cover both places.
    QVERIFY(!sheet.contains(QLatin1String("}QDialog{")));
    QVERIFY(!sheet.startsWith(QLatin1String("QDialog{")));
    QDialog plain;
    // Sends the polish event without showing the dialog, which is the moment the theme marks a
    // standard dialog with the property read next.
    plain.ensurePolished();
    QVERIFY(!plain.property("ivStandardThemed").toBool());
    QVERIFY(plain.styleSheet().isEmpty());

    QDialog themed;
    DialogTheme::applyDialogStyleSheet(&themed);
    QVERIFY(themed.styleSheet().startsWith(QLatin1String("QDialog{background:#FFFFFF;}")));
}

void TestDialogTheme::messageBoxThemedOnce()
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Inkvane"), QStringLiteral("Careful"));
    // Set on purpose, so that its absence after polishing shows the theme took it away on any
    // platform.
    box.setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    box.ensurePolished();
    QVERIFY(box.property("ivStandardThemed").toBool());
    QVERIFY(!(box.windowFlags() & Qt::WindowContextHelpButtonHint));
    const QString first = box.styleSheet();
    // The scoped rules are put in front, which leaves room for a box's own rules behind them.
    QVERIFY(first.startsWith(DialogTheme::scopedStandardDialogRules()));
    // Polished again (shown): nothing is added twice.
    box.show();
    QCOMPARE(box.styleSheet(), first);

    // The other two standard dialog types get the same mark through the same event, without a call
    // of their own.
    QInputDialog input;
    input.ensurePolished();
    QVERIFY(input.property("ivStandardThemed").toBool());
    QProgressDialog progress;
    progress.ensurePolished();
    QVERIFY(progress.property("ivStandardThemed").toBool());
}

void TestDialogTheme::ownSheetOfMessageBoxWins()
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Inkvane"), QStringLiteral("Text"));
    // Of two rules of equal weight the later wins: the box's own sheet comes last.
    box.setStyleSheet(QStringLiteral("QMessageBox QLabel{color:#D93025;}"));
    box.ensurePolished();
    QVERIFY(box.styleSheet().endsWith(QLatin1String("QMessageBox QLabel{color:#D93025;}")));
    box.show();
    // The name Qt gives the label that holds a message box's text.
    QLabel *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label);
    // A style sheet's colour reaches the palette only when the label is polished, so this has to
    // come before the palette is read.
    label->ensurePolished();
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(QStringLiteral("#D93025")));
}

void TestDialogTheme::dialogButtons()
{
    // The ampersand would mark a shortcut letter; styling removes it from the text.
    QPushButton save(QStringLiteral("&Save"));
    DialogTheme::styleDialogButton(&save, true);
    QCOMPARE(save.text(), QStringLiteral("Save"));
    QVERIFY(save.isDefault());
    QCOMPARE(save.iconSize(), QSize(14, 14));
    QCOMPARE(save.minimumHeight(), 38);
    QCOMPARE(save.minimumWidth(), 112);
    QCOMPARE(save.focusPolicy(), Qt::TabFocus);
    // Compares the drawn pictures, since the icon must look different on a disabled button.
    const QImage normal = save.icon().pixmap(QSize(16, 16), QIcon::Normal).toImage();
    const QImage disabled = save.icon().pixmap(QSize(16, 16), QIcon::Disabled).toImage();
    QVERIFY(normal != disabled);

    QPushButton cancel(QStringLiteral("&Cancel"));
    DialogTheme::styleDialogButton(&cancel, false);
    QCOMPARE(cancel.text(), QStringLiteral("Cancel"));
    QVERIFY(!cancel.isDefault());
}

void TestDialogTheme::buttonBoxAccents_data()
{
    QTest::addColumn<int>("accepting");
    QTest::addColumn<int>("other");
    QTest::newRow("ok cancel") << int(QDialogButtonBox::Ok) << int(QDialogButtonBox::Cancel);
    QTest::newRow("yes no") << int(QDialogButtonBox::Yes) << int(QDialogButtonBox::No);
}

void TestDialogTheme::buttonBoxAccents()
{
    QFETCH(int, accepting);
    QFETCH(int, other);
    // The two ints are joined into one set of flags, and each is cast back below to find its
    // button.
    QDialogButtonBox box(QDialogButtonBox::StandardButtons(accepting | other));
    DialogTheme::styleButtonBox(&box);
    QPushButton *accept = box.button(QDialogButtonBox::StandardButton(accepting));
    QPushButton *reject = box.button(QDialogButtonBox::StandardButton(other));
    // The accepting button becomes the default and the other doesn't, whichever pair the row
    // names.
    QVERIFY(accept->isDefault());
    QVERIFY(!reject->isDefault());
    QVERIFY(!accept->text().contains(QLatin1Char('&')));
    QVERIFY(!reject->icon().isNull());
    QCOMPARE(box.layout()->spacing(), 12);
}

void TestDialogTheme::fittedButtonHoldsItsLongestTextInBold()
{
    QDialog dialog;
    DialogTheme::applyDialogStyleSheet(&dialog);
    auto *button = new QPushButton(QStringLiteral("Go"), &dialog);
    // Applies the dialog's sheet now. Before that the button's minimum width would not yet include
    // the sheet's min-width.
    button->ensurePolished();
    // The sheet's min-width is what a layout grants a short button.
    const int sheetMinimum = button->minimumWidth();
    QVERIFY(sheetMinimum > 0);
    const QString longer = QStringLiteral("Replace Every Existing File");
    DialogTheme::fitButtonToTexts(button, {button->text(), longer});

    // Measured in bold, the widest form the text may be drawn in. A width fitted to the normal
    // weight could cut it.
    QFont bold = button->font();
    bold.setBold(true);
    QStyleOptionButton option;
    option.initFrom(button);
    // Uses the minimum width, the least a layout may give the button, and asks the style how much
    // of it is left for the text after padding and border.
    option.rect = QRect(0, 0, button->minimumWidth(), button->sizeHint().height());
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    QVERIFY(QFontMetrics(bold).horizontalAdvance(longer) <= contents.width());
    QVERIFY(button->minimumWidth() > sheetMinimum);

    // A text that fits already leaves the minimum alone.
    const int fitted = button->minimumWidth();
    // "Go" needs less than the button now has, so fitting may only widen and never shrink back.
    DialogTheme::fitButtonToTexts(button, {button->text()});
    QCOMPARE(button->minimumWidth(), fitted);
}

void TestDialogTheme::fittedSpinBoxHoldsItsWidestValue_data()
{
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("decimals");
    // Whether the text needs more than the 128 pixels the box starts with. "9 mm" fits in them,
    // "100.000 mm" doesn't.
    QTest::addColumn<bool>("widened");
    QTest::newRow("0 to 100 mm, 3 decimals") << 100.0 << 3 << true;
    QTest::newRow("0 to 1500 mm, 3 decimals") << 1500.0 << 3 << true;
    QTest::newRow("0 to 9 mm, no decimals") << 9.0 << 0 << false;
}

void TestDialogTheme::fittedSpinBoxHoldsItsWidestValue()
{
    QFETCH(double, maximum);
    QFETCH(int, decimals);
    QFETCH(bool, widened);
    QDialog dialog;
    DialogTheme::applyDialogStyleSheet(&dialog);
    auto *box = new QDoubleSpinBox(&dialog);
    box->ensurePolished();
    // Fixed before fitting, as a layout in the program might have done it. Fitting has to change
    // the width of a box whose width is already fixed, and keep the height.
    box->setFixedSize(128, 36);
    box->setDecimals(decimals);
    box->setRange(0, maximum);
    box->setSuffix(QStringLiteral(" mm"));
    // Called last, after decimals, range and suffix, because the widest text is made up of all
    // three.
    DialogTheme::fitSpinBoxToRange(box);
    QCOMPARE(box->width() > 128, widened);
    QCOMPARE(box->height(), 36);
    // Equal limits mean that the box is still fixed, only at the new width.
    QCOMPARE(box->minimumWidth(), box->maximumWidth());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // Every value with as many digits as the top, whatever its digits.
    const auto *edit = box->findChild<QLineEdit *>();
    // For 1500 this is 4, so the texts run from "0000.000 mm" to "9999.000 mm" in form, with the
    // same digit repeated before and after the point. Digits can differ in width, and the widest
    // one need not occur in the maximum itself.
    const int digits = QString::number(int(maximum)).size();
    for (const QChar digit : QStringLiteral("0123456789")) {
        const QString text = QString(digits, digit) + (decimals > 0 ? "." + QString(decimals, digit) : QString())
                             + box->suffix();
        QVERIFY2(QFontMetrics(edit->font()).horizontalAdvance(text) <= lineEditTextRoom(edit), qPrintable(text));
    }
}

void TestDialogTheme::fieldsOfTheSettingsAndVectorToolDialogs_data()
{
    // The row's text both picks the dialog and tells how to prepare it, so the test body reads it
    // by its beginning and its end. Renaming a row can lead it into another branch.
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QStringList>("leftAlone"); // fields known to cut their text, kept to their own layout

    // At the dialog's first size the Ethernet field shares its row with Test
    // and "Forget trusted key"; the pattern dialog's editable number boxes,
    // on either page, lose their room to the dialog sheet's field padding.
    const QStringList patternBoxes{"xColumnsCombo", "xTotalWidthCombo", "xSpacingCombo", "xColumnShiftCombo",
                                   "yRowsCombo",    "yTotalHeightCombo", "ySpacingCombo", "yRowShiftCombo"};
    const QStringList circularBoxes{"startCombo", "endCombo", "copiesCombo", "stepCombo"};
    QTest::newRow("Preferences") << "Preferences" << QStringList();
    QTest::newRow("Machine Configuration") << "Machine Configuration" << QStringList();
    QTest::newRow("Machine Configuration, Ethernet")
        << "Machine Configuration, Ethernet" << QStringList{"ethernetIPEdit"};
    QTest::newRow("Machine Configuration, Ethernet placeholder")
        << "Machine Configuration, Ethernet placeholder" << QStringList{"ethernetIPEdit"};
    QTest::newRow("Advanced Configuration") << "Advanced Configuration" << QStringList();
    QTest::newRow("Dashboard Update") << "Dashboard Update" << QStringList();
    QTest::newRow("Dashboard Update, IP address") << "Dashboard Update, IP address" << QStringList();
    QTest::newRow("Boolean Assistant") << "Boolean Assistant" << QStringList();
    QTest::newRow("Offset") << "Offset" << QStringList();
    QTest::newRow("Pattern") << "Pattern" << patternBoxes;
    QTest::newRow("Circular Pattern") << "Circular Pattern" << circularBoxes;
}

void TestDialogTheme::fieldsOfTheSettingsAndVectorToolDialogs()
{
    QFETCH(QString, dialog);
    QFETCH(QStringList, leftAlone);
    // Holds whichever dialog the row asks for, and destroys it at the end even when a check fails
    // and returns early.
    std::unique_ptr<QWidget> shown;
    if (dialog == QLatin1String("Preferences")) {
        auto preferences = std::make_unique<PreferencesDialog>();
        preferences->setPreferences(Preferences::load());
        shown = std::move(preferences);
    } else if (dialog.startsWith(QLatin1String("Machine Configuration"))) {
        auto configuration = std::make_unique<ConfigPage>();
        // True for both Ethernet rows. The properties set here leave the address empty, which the
        // placeholder row keeps in order to measure the placeholder.
        if (dialog.contains(QLatin1String("Ethernet"))) {
            ConfigProperties props;
            props.model = QStringLiteral("Inkvane Tarn");
            props.communication = QStringLiteral("Ethernet");
            props.runPlan = QStringLiteral("Classic");
            configuration->setProperties(props);
        }
        // Only the row that ends in "Ethernet" gets an address typed in, one with the full three
        // digits in each of its four parts.
        if (dialog.endsWith(QLatin1String("Ethernet"))) {
            configuration->findChild<QLineEdit *>(QStringLiteral("ethernetIPEdit"))
                ->setText(QStringLiteral("255.255.255.255"));
        }
        shown = std::move(configuration);
    } else if (dialog == QLatin1String("Advanced Configuration")) {
        shown = std::make_unique<AdvanceConfigPage>();
    } else if (dialog.startsWith(QLatin1String("Dashboard Update"))) {
        auto update = std::make_unique<DashboardUpdateDialog>();
        // The address row shows only once the download is done.
        if (dialog.endsWith(QLatin1String("IP address")))
            update->setUiState(DashboardUpdateDialog::EnterIp);
        shown = std::move(update);
    } else if (dialog == QLatin1String("Boolean Assistant")) {
        shown = std::make_unique<BooleanPopup>();
    } else if (dialog == QLatin1String("Offset")) {
        shown = std::make_unique<OffsetPopup>();
    } else {
        // The program always opens it on a page.
        auto pattern = std::make_unique<PatternPopup>();
        // Rows not named "Circular" get the linear page, including the plain "Pattern" row.
        pattern->setPage(dialog.startsWith(QLatin1String("Circular")) ? PatternPopup::Circular : PatternPopup::Linear);
        shown = std::move(pattern);
    }
    shown->show();
    // The fields have their final widths only once the dialog is laid out and shown, so measuring
    // has to wait for this.
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));

    QStringList clipped = clippedFields(shown.get());
    // The advanced page's fields name their range in their tooltips only.
    for (QLineEdit *edit : shown->findChildren<QLineEdit *>()) {
        // A tooltip "0 to 100" splits into "0" and "100", and both must read as numbers. One
        // without " to " gives a single part, and one with words around it fails the conversion,
        // so ordinary tooltips are skipped.
        const QStringList range = edit->toolTip().split(QStringLiteral(" to "));
        bool numbers = range.size() == 2;
        for (const QString &end : range) {
            bool number = false;
            end.toDouble(&number);
            numbers = numbers && number;
        }
        // Fields on hidden pages or in hidden rows are passed over, since they may not have been
        // given a real size.
        if (!edit->isVisibleTo(shown.get()) || !numbers)
            continue;
        // Both ends are tried, as the lower one can be the longer text, for example when it has a
        // minus sign.
        for (const QString &end : range) {
            edit->setText(end);
            if (clippedPixels(edit) > 0)
                clipped << QStringLiteral("%1: \"%2\"").arg(edit->objectName(), end);
        }
        edit->clear();
    }
    // Entries start with the field's object name and a colon, so the part before the first colon
    // is compared with the row's list.
    const auto isLeftAlone = [&leftAlone](const QString &field) {
        return leftAlone.contains(field.section(QLatin1Char(':'), 0, 0));
    };
    // Told, so that a run shows how far the fields left alone fall short.
    for (const QString &field : qAsConst(clipped)) {
        if (isLeftAlone(field))
            qInfo("left alone: %s", qPrintable(field));
    }
    // remove_if moves the entries to keep to the front and erase cuts off the rest. What remains
    // are fields that cut their text without being listed, and one is enough to fail.
    clipped.erase(std::remove_if(clipped.begin(), clipped.end(), isLeftAlone), clipped.end());
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
}

void TestDialogTheme::editableComboEditorIsFlat()
{
    QComboBox combo;
    combo.setEditable(true);
    combo.show();
    // Qt creates this editor when the combo becomes editable. The property checked next marks it
    // as already treated.
    QLineEdit *edit = combo.lineEdit();
    QVERIFY(edit->property("comboEditorFlat").toBool());
    QVERIFY(!edit->hasFrame());
    const QString sheet = edit->styleSheet();
    QVERIFY(sheet.contains(QLatin1String("background:transparent;")));
    // A second polish changes nothing.
    edit->setStyleSheet(sheet + QStringLiteral("QLineEdit{color:red;}"));
    // Sent by hand because Qt polishes a widget only once by itself. Were the sheet set again, the
    // rule just added at its end would be lost.
    QEvent polish(QEvent::Polish);
    QCoreApplication::sendEvent(edit, &polish);
    QVERIFY(edit->styleSheet().endsWith(QLatin1String("QLineEdit{color:red;}")));

    // A line edit outside a combo must keep its frame, so the rule can't go by the widget's type
    // alone.
    QLineEdit plain;
    plain.ensurePolished();
    QVERIFY(!plain.property("comboEditorFlat").toBool());
    QVERIFY(plain.hasFrame());
}

void TestDialogTheme::menusAreFrameless()
{
    QMenu menu;
    menu.addAction(QStringLiteral("One"));
    // Polishing is enough to set the flags, and the menu never has to be opened. Without the
    // translucent background the corners outside the rounded border would be filled.
    menu.ensurePolished();
    QVERIFY(menu.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(menu.windowFlags() & Qt::NoDropShadowWindowHint);
    QVERIFY(menu.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(DialogTheme::menuStyleSheet().startsWith(
        QLatin1String("QMenu{background:#FFFFFF;border:1px solid #E4E7EC;border-radius:10px;")));
}

void TestDialogTheme::comboDropDownIsFrameless()
{
    QComboBox combo;
    combo.addItems({QStringLiteral("Fill"), QStringLiteral("Line"), QStringLiteral("Image")});
    combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&combo));
    // The drop-down's container gets its flags on the way to being shown, so the popup is opened
    // before they are read.
    combo.showPopup();
    QWidget *container = nullptr;
    // The container's class is private to Qt and can't be named in a cast, so it is found by its
    // class name. Should Qt rename it, the check after the loop fails rather than the pointer
    // being used as null.
    for (QWidget *child : combo.findChildren<QWidget *>())
        if (QByteArray(child->metaObject()->className()) == "QComboBoxPrivateContainer")
            container = child;
    QVERIFY(container);
    QTRY_VERIFY(container->isVisible());
    QVERIFY(container->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(container->windowFlags() & Qt::NoDropShadowWindowHint);
    QVERIFY(container->testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(!container->autoFillBackground());
    // Any margin here would show as a gap between the list and the rounded border.
    QCOMPARE(container->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    QVERIFY(container->styleSheet().startsWith(QLatin1String("QComboBoxPrivateContainer{")));
    combo.hidePopup();
}

void TestDialogTheme::segmentedButtons()
{
    QWidget parent;
    // Created without a parent; the track takes both over, so they are destroyed together with it
    // and the outer widget.
    auto *first = new QPushButton(QStringLiteral("Fill"));
    auto *second = new QPushButton(QStringLiteral("Line"));
    QWidget *track = DialogTheme::styleSegmentedButtons({first, second}, &parent);
    QCOMPARE(track->parentWidget(), &parent);
    QCOMPARE(track->objectName(), QStringLiteral("segmentTrack"));
    for (QPushButton *button : {first, second}) {
        QCOMPARE(button->parentWidget(), track);
        QCOMPARE(button->objectName(), QStringLiteral("segmentBtn"));
        QVERIFY(button->isCheckable());
        // Clicking a segment must not take the keyboard focus away from the field being edited.
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    }
    // Only the two buttons are in the layout, with no stretch or spacer item beside them.
    QCOMPARE(track->layout()->count(), 2);
    QCOMPARE(track->layout()->contentsMargins(), QMargins(3, 3, 3, 3));
}

INKVANE_TEST_MAIN(TestDialogTheme)
#include "tst_dialogtheme.moc"
