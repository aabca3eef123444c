// Photo Studio's window in its host dialog: the steps enable one another,
// the picker and the resize dialog answer through the run seam, resizes and
// renders run on the pool, and a render that went stale is dropped.

#include "app/MessageBoxes.h"
#include "engrave/PreviewPane.h"
#include "engrave/photo/PhotoEngine.h"
#include "engrave/photo/PhotoProcessResult.h"
#include "engrave/photo/PrepWindow.h"

#include "common/TestMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QThreadPool>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>
#include <new>

namespace {

// Upper limit in milliseconds for work on the pool, two minutes. The waits poll and return as soon
// as their condition holds, so the value costs time in a failing run and not in a passing one.
constexpr int prepTimeout = 120000;

// Draws a diagonal ramp from black to white with a dark grey ellipse on it, so the photo has a
// full tonal range and an edge. At 400 × 200 the ellipse starts at (80, 40) and measures 120 × 80.
QImage gradientPhoto(int width, int height)
{
    QImage photo(width, height, QImage::Format_RGB32);
    QPainter painter(&photo);
    QLinearGradient ramp(0, 0, width, height);
    ramp.setColorAt(0, Qt::black);
    ramp.setColorAt(1, Qt::white);
    painter.fillRect(photo.rect(), ramp);
    painter.setBrush(Qt::darkGray);
    painter.drawEllipse(QRectF(width * 0.2, height * 0.2, width * 0.3, height * 0.4));
    return photo;
}

// Hosts a PrepWindow in a shown dialog and records what the window hands over through its
// callback. That callback captures this, so a Studio has to stay where it was built and must not
// be copied or moved.
struct Studio
{
    Studio(const QImage &photo, const QSizeF &sizeMm, int dpi, const QTransform &orientation = QTransform(),
           const QTransform &placement = QTransform())
    {
        host.resize(1180, 760);
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        // An identity placement stands for the usual case and is replaced by one that maps the
        // photo onto the unit square, for example factors of 1/400 and 1/200 for a 400 × 200
        // photo. Rotated photos pass their own.
        window = new PrepWindow(&host, photo, QStringLiteral("/photos/portrait.png"), sizeMm, dpi,
                                placement.isIdentity() ? QTransform::fromScale(1.0 / photo.width(), 1.0 / photo.height())
                                                       : placement,
                                orientation, [this](const QImage &image, const QSizeF &size, int d) {
                                    added = image;
                                    addedSize = size;
                                    addedDpi = d;
                                });
        layout->addWidget(window);
        // The host must be shown, since several tests ask whether widgets are visible, and that
        // depends on their parents.
        host.show();
    }
    // Looks a widget up by object name and yields null when the name or type does not match. Most
    // callers use the result unchecked, so renaming a widget in the window crashes the test
    // instead of failing it.
    template <typename T>
    T *find(const QString &name) const
    {
        return window->findChild<T *>(name);
    }
    QString hint() const { return find<QLabel>(QStringLiteral("dialogHint"))->text(); }
    QString status() const { return window->statusBar()->currentMessage(); }
    QPushButton *button(const QString &name) const { return find<QPushButton>(name); }

    QDialog host;
    PrepWindow *window = nullptr;
    // Stays null, with addedDpi at 0, until the window calls back with a finished image.
    QImage added;
    QSizeF addedSize;
    int addedDpi = 0;
};

// Answers the picker by choosing the row with that text.
PrepWindow::DialogRunner chooseMaterial(const QString &row)
{
    // The row text is captured by value because the runner is stored and called later, when the
    // argument may be gone. Its return value takes the place of the dialog's result.
    return [row](QDialog &dialog) {
        auto *tree = dialog.findChild<QTreeWidget *>(QStringLiteral("materialList"));
        // Materials are children of category rows, so the search has to descend into the tree; the
        // match is exact and case is ignored.
        const QList<QTreeWidgetItem *> found = tree->findItems(row, Qt::MatchExactly | Qt::MatchRecursive);
        // An unknown name cancels the dialog, which the caller can see because the window keeps
        // its former material name.
        if (found.isEmpty())
            return int(QDialog::Rejected);
        tree->setCurrentItem(found.first());
        return int(QDialog::Accepted);
    };
}

// Lists what the filter leaves on show, with materials indented by two blanks: "Wood", then "
// Baltic Birch". A hidden category is skipped with its children, whose own hidden flags need not
// be set.
QStringList visibleRows(const QTreeWidget *tree)
{
    QStringList rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *category = tree->topLevelItem(i);
        if (category->isHidden())
            continue;
        rows << category->text(0);
        for (int c = 0; c < category->childCount(); ++c) {
            if (!category->child(c)->isHidden())
                rows << QStringLiteral("  ") + category->child(c)->text(0);
        }
    }
    return rows;
}

} // namespace

// The runner, choosers, probe and message box responder are static hooks shared by all tests in
// the process. init and cleanup bracket each test so that none inherits a hook from the one
// before.
class TestPrepWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsAtTheMaterialStep();
    void pickerListsAndFilters();
    void pickerCategoryRowKeepsTheProfile();
    void refusedMaterialChangesNothing();
    void quickProfilesKeepTheResolution();
    void resizeDialogReportsTheSize();
    void resizeDialogUnchangedCallsNothing();
    void largeResizeRunsOnThePool();
    void smallResizeIsImmediate();
    void renderShowsTheOutput();
    void changeDuringARenderDropsIt();
    void invalidProfileStartsNoRender();
    void midtonesSliderIsLogarithmic();
    void resetWithoutChangesKeepsTheResult();
    void cancelledChoosersChangeNothing();
    void textureKeysInvalidate();
    void rotatedPhotoCornersStayWhite_data();
    void rotatedPhotoCornersStayWhite();
    void exportFormIsMarkedAgain_data();
    void exportFormIsMarkedAgain();
    void failingTasksLeaveTheBusyState();

private:
    void processWith(Studio &studio, const QString &material);
};

// Answers message boxes with OK by default, so that an unexpected box cannot halt an unattended
// run. Tests that care about the boxes install their own responder.
void TestPrepWindow::init()
{
    MessageBoxes::setResponder([](const MessageBoxes::Request &) { return MessageBoxes::Answer(QMessageBox::Ok); });
}

// Many hooks capture locals of the test by reference, and those are gone by now, so the hooks must
// be emptied before the next test starts.
void TestPrepWindow::cleanup()
{
    PrepWindow::setDialogRunner({});
    PrepWindow::setFileChooser({});
    PrepWindow::setColourChooser({});
    PrepWindow::setTaskProbe({});
    MessageBoxes::setResponder({});
    // Lets work still on the pool finish here, so that a slow task cannot run on into the next
    // test.
    QThreadPool::globalInstance()->waitForDone();
}

// Takes a studio from the material step to a finished render using the real buttons. A check that
// fails in here returns from this helper and not from the test, so callers verify the result
// again.
void TestPrepWindow::processWith(Studio &studio, const QString &material)
{
    PrepWindow::setDialogRunner(chooseMaterial(material));
    QTest::mouseClick(studio.button(QStringLiteral("selectMaterialButton")), Qt::LeftButton);
    // The click handles the whole dialog before it returns, so the runner can be taken away at
    // once; a later, unplanned dialog will then not be answered by it.
    PrepWindow::setDialogRunner({});
    QCOMPARE(studio.window->materialName(), material);
    QVERIFY(studio.button(QStringLiteral("processButton"))->isEnabled());
    QTest::mouseClick(studio.button(QStringLiteral("processButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!studio.window->isRendering(), prepTimeout);
}

// A new window asks for a material first: resizing is already possible, while processing and
// adding are still locked.
void TestPrepWindow::startsAtTheMaterialStep()
{
    Studio studio(gradientPhoto(400, 200), QSizeF(100, 50), 254);
    QCOMPARE(studio.window->objectName(), QStringLiteral("photoStudio"));
    QVERIFY(studio.window->minimumWidth() >= 850 && studio.window->minimumHeight() >= 600);
    QVERIFY(!studio.window->statusBar()->isSizeGripEnabled());
    QCOMPARE(studio.hint(), QStringLiteral("Select a material to continue."));
    QVERIFY(studio.button(QStringLiteral("selectMaterialButton"))->isEnabled());
    QVERIFY(studio.button(QStringLiteral("resizeButton"))->isEnabled());
    QVERIFY(!studio.button(QStringLiteral("processButton"))->isEnabled());
    QVERIFY(!studio.button(QStringLiteral("addPreparedButton"))->isEnabled());
    // The size follows from millimetres and dpi, not from the photo's 400 × 200 pixels: 100 mm /
    // 25.4 × 254 gives 1000, and 50 mm gives 500.
    QCOMPARE(studio.window->workingImage().size(), QSize(1000, 500));
    QCOMPARE(studio.find<QSpinBox>(QStringLiteral("dpi"))->value(), 254);
}

// Runs its checks inside the dialog runner, while the picker exists, and then cancels it.
void TestPrepWindow::pickerListsAndFilters()
{
    Studio studio(gradientPhoto(400, 200), QSizeF(100, 50), 254);
    bool ran = false;
    PrepWindow::setDialogRunner([&ran](QDialog &dialog) {
        // Checked after the click, because a runner that was not called would otherwise leave all
        // the checks below unexecuted and the test green.
        ran = true;
        auto *tree = dialog.findChild<QTreeWidget *>(QStringLiteral("materialList"));
        auto *search = dialog.findChild<QLineEdit *>(QStringLiteral("materialSearch"));
        // The Qt Test macros leave a function with a plain return, which does not compile in a
        // runner that must return int. This inner function gives them something to return from.
        [&] {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Select material"));
            // The nine categories of the measured materials, followed by the custom group in last
            // place.
            QCOMPARE(tree->topLevelItemCount(), 10);
            QTreeWidgetItem *custom = tree->topLevelItem(9);
            QCOMPARE(custom->text(0), QStringLiteral("Custom / quick profiles"));
            QVERIFY(custom->childCount() >= 5);
            // The quick profiles close the custom group, with Light wood fourth from the end.
            QCOMPARE(custom->child(custom->childCount() - 4)->text(0), QStringLiteral("Light wood"));

            // The filter ignores case and matches on two levels. "wood" matches the Wood category,
            // so its materials all stay, even those like Baltic Birch without the word. The custom
            // group stays because of its child Light wood, while Tan leather is hidden.
            search->setText(QStringLiteral("wood"));
            QStringList rows = visibleRows(tree);
            QVERIFY(rows.contains(QStringLiteral("Wood")));
            QTreeWidgetItem *wood = tree->findItems(QStringLiteral("Wood"), Qt::MatchExactly).first();
            for (int c = 0; c < wood->childCount(); ++c)
                QVERIFY(!wood->child(c)->isHidden());
            QVERIFY(rows.contains(QStringLiteral("Custom / quick profiles")));
            QVERIFY(rows.contains(QStringLiteral("  Light wood")));
            QVERIFY(!rows.contains(QStringLiteral("  Tan leather")));

            search->setText(QStringLiteral("Glass"));
            const QStringList glass = visibleRows(tree);
            // Blanks around the search text must not change what is found.
            search->setText(QStringLiteral("  Glass  "));
            QCOMPARE(visibleRows(tree), glass);

            // Finds the button by its label without the & that marks a keyboard shortcut, since
            // that mark may or may not be present.
            auto *ok = [&dialog] {
                for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
                    if (button->text().remove(QLatin1Char('&')) == QStringLiteral("OK"))
                        return button;
                }
                return static_cast<QPushButton *>(nullptr);
            }();
            QVERIFY(ok);
            search->clear();
            tree->setCurrentItem(tree->findItems(QStringLiteral("Light wood"), Qt::MatchExactly | Qt::MatchRecursive).first());
            QVERIFY(ok->isEnabled());
            // A search without matches has to drop the selection and lock OK; otherwise Light
            // wood, selected just before, could be accepted while it is hidden.
            search->setText(QStringLiteral("no such material anywhere"));
            auto *empty = dialog.findChild<QLabel *>(QStringLiteral("materialSearchEmpty"));
            QCOMPARE(empty->text(), QStringLiteral("No matching materials or presets"));
            // isVisibleTo asks whether the label would show once the dialog does, so the check
            // works even if the dialog itself is not on the screen.
            QVERIFY(empty->isVisibleTo(&dialog));
            QVERIFY(!tree->currentItem());
            QVERIFY(!ok->isEnabled());
        }();
        return int(QDialog::Rejected);
    });
    QTest::mouseClick(studio.button(QStringLiteral("selectMaterialButton")), Qt::LeftButton);
    QVERIFY(ran);
    QVERIFY(studio.window->materialName().isEmpty());
}

// Choosing a category instead of a material sets the name shown in the window but carries no
// settings, so the profile must stay as it was.
void TestPrepWindow::pickerCategoryRowKeepsTheProfile()
{
    Studio studio(gradientPhoto(400, 200), QSizeF(100, 50), 254);
    const PhotoProfile before = studio.window->profile();
    PrepWindow::setDialogRunner([](QDialog &dialog) {
        auto *tree = dialog.findChild<QTreeWidget *>(QStringLiteral("materialList"));
        QTreeWidgetItem *metal = tree->findItems(QStringLiteral("Metal"), Qt::MatchExactly).first();
        tree->setCurrentItem(metal);
        // Sends the double click signal directly. Returning dialog.result() passes on whatever the
        // dialog made of it, so the name check below also proves that the double click accepted
        // the dialog.
        emit tree->itemDoubleClicked(metal, 0);
        return dialog.result();
    });
    QTest::mouseClick(studio.button(QStringLiteral("selectMaterialButton")), Qt::LeftButton);
    QCOMPARE(studio.window->materialName(), QStringLiteral("Metal"));
    QCOMPARE(studio.window->profile(), before);
    // Several labels share this object name, one per workflow step, so it is enough that one of
    // them shows the material.
    const QList<QLabel *> details = studio.window->findChildren<QLabel *>(QStringLiteral("workflowDetail"));
    QVERIFY(std::any_of(details.cbegin(), details.cend(),
                        [](const QLabel *label) { return label->text() == QStringLiteral("Metal"); }));
    QCOMPARE(studio.button(QStringLiteral("selectMaterialButton"))->text(), QStringLiteral("Change material…"));
}

// Settings that the profile reader refuses lead to one message box, a false return value and an
// unchanged profile.
void TestPrepWindow::refusedMaterialChangesNothing()
{
    Studio studio(gradientPhoto(400, 200), QSizeF(100, 50), 254);
    QStringList titles;
    MessageBoxes::setResponder([&titles](const MessageBoxes::Request &request) {
        titles << request.title;
        return MessageBoxes::Answer(QMessageBox::Ok);
    });
    const PhotoProfile before = studio.window->profile();
    // 300 lies above the accepted range for black, which makes the whole entry invalid.
    QJsonObject settings{{QStringLiteral("black"), 300}};
    QJsonObject entry{{QStringLiteral("name"), QStringLiteral("Broken")}, {QStringLiteral("settings"), settings}};
    QVERIFY(!studio.window->applyMaterial(QVariant(entry)));
    QCOMPARE(titles, QStringList{QStringLiteral("Cannot apply material settings")});
    QCOMPARE(studio.window->profile(), before);
    // An empty variant is neither an index nor an entry, and is refused as well.
    QVERIFY(!studio.window->applyMaterial(QVariant()));
}

// Quick profiles are applied by index. They replace the other settings but leave the resolution
// alone, as it belongs to the size of the image.
void TestPrepWindow::quickProfilesKeepTheResolution()
{
    Studio studio(gradientPhoto(400, 200), QSizeF(100, 50), 254);
    QVERIFY(studio.window->applyMaterial(2));
    QCOMPARE(studio.find<QSpinBox>(QStringLiteral("dpi"))->value(), 254);
    QVERIFY(studio.find<QCheckBox>(QStringLiteral("reverse"))->isChecked());
    QCOMPARE(studio.window->profile().dpi, 254);
    QVERIFY(studio.window->applyMaterial(0));
    // Profile 0 equals the defaults in all fields but dpi, which remains at 254 after two changes
    // of profile. The reverse flag set by profile 2 must be gone too.
    PhotoProfile defaults;
    defaults.dpi = 254;
    QCOMPARE(studio.window->profile(), defaults);
    QVERIFY(!studio.find<QCheckBox>(QStringLiteral("reverse"))->isChecked());
}

// Follows the size through the dialog in both units. In millimetres a change of dpi alters the
// pixel count; in pixels it alters the physical size.
void TestPrepWindow::resizeDialogReportsTheSize()
{
    Studio studio(gradientPhoto(400, 200), QSizeF(100, 50), 254);
    bool ran = false;
    PrepWindow::setDialogRunner([&ran](QDialog &dialog) {
        ran = true;
        auto *target = dialog.findChild<QLabel *>(QStringLiteral("resizeTarget"));
        auto *width = dialog.findChild<QDoubleSpinBox *>(QStringLiteral("resizeWidth"));
        auto *dpi = dialog.findChild<QSpinBox *>(QStringLiteral("resizeDpi"));
        auto *units = dialog.findChild<QComboBox *>(QStringLiteral("resizeUnits"));
        [&] {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Resize image"));
            QCOMPARE(target->text(), QStringLiteral("1000 × 500 px · 100.000 × 50.000 mm\nAspect ratio preserved"));
            QCOMPARE(width->cleanText(), QStringLiteral("100.000"));
            // Twice the resolution at a fixed 100 mm doubles the pixels: 100 / 25.4 × 508 = 2000.
            dpi->setValue(508);
            QCOMPARE(target->text(), QStringLiteral("2000 × 1000 px · 100.000 × 50.000 mm\nAspect ratio preserved"));
            dpi->setValue(254);
            // Index 1 switches the fields to pixels, so the same width now reads 1000, without
            // decimals and with a minimum of one pixel.
            units->setCurrentIndex(1);
            QCOMPARE(width->cleanText(), QStringLiteral("1000"));
            QCOMPARE(width->minimum(), 1.0);
            // With pixels fixed, the physical width shrinks instead: 1000 / 508 × 25.4 = 50 mm.
            dpi->setValue(508);
            QCOMPARE(target->text(), QStringLiteral("1000 × 500 px · 50.000 × 25.000 mm\nAspect ratio preserved"));

            // Typing needs a visible dialog and a focused field, and the check that it stays open
            // needs it to be visible as well.
            dialog.show();
            width->setFocus();
            width->selectAll();
            QTest::keyClicks(width, QStringLiteral("800"));
            // Return in the width field must commit the typed value without triggering the default
            // button, so the dialog stays open and its result is still 0.
            QTest::keyClick(width, Qt::Key_Return);
            QVERIFY(dialog.isVisible());
            QCOMPARE(dialog.result(), 0);
            QVERIFY(target->text().startsWith(QStringLiteral("800 × 400 px")));
        }();
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(studio.button(QStringLiteral("resizeButton")), Qt::LeftButton);
    QVERIFY(ran);
    QCOMPARE(studio.window->workingImage().size(), QSize(800, 400));
    QCOMPARE(studio.find<QSpinBox>(QStringLiteral("dpi"))->value(), 508);
    // 800 pixels at 508 dpi are 800 / 508 × 25.4 = 40 mm. The tolerance covers the rounding of
    // that conversion.
    QVERIFY(std::abs(studio.window->sizeMm().width() - 40.0) < 1e-9);
}

// Accepting the resize dialog without a change keeps the finished render, whereas a direct
// applySize call discards it even for identical values.
void TestPrepWindow::resizeDialogUnchangedCallsNothing()
{
    Studio studio(gradientPhoto(400, 200), QSizeF(100, 50), 254);
    processWith(studio, QStringLiteral("Light wood"));
    QVERIFY(studio.window->isResultCurrent());
    // Accepts at once without touching any field.
    PrepWindow::setDialogRunner([](QDialog &) { return int(QDialog::Accepted); });
    QTest::mouseClick(studio.button(QStringLiteral("resizeButton")), Qt::LeftButton);
    // No applySize: the current result stays.
    QVERIFY(studio.window->isResultCurrent());
    // The current size confirmed through applySize still clears it.
    studio.window->applySize(QSize(1000, 500), QSizeF(100, 50), 254);
    QVERIFY(!studio.window->isResultCurrent());
    QCOMPARE(studio.hint(), QStringLiteral("Confirm the size, then process the image."));
}

void TestPrepWindow::largeResizeRunsOnThePool()
{
    Studio studio(gradientPhoto(4000, 2000), QSizeF(100, 50), 254);
    // The window may still be scaling the photo to its first size; the test has to start from an
    // idle window.
    QTRY_VERIFY_WITH_TIMEOUT(!studio.window->isResizing(), prepTimeout);
    studio.window->applySize(QSize(2000, 1000), QSizeF(100, 50), 508);
    // This and the next checks run before the event loop is entered again, so they see the busy
    // state: progress shown and the resize button locked against a second request.
    QVERIFY(studio.window->isResizing());
    QCOMPARE(studio.find<QLabel>(QStringLiteral("studioProgressText"))->text(), QStringLiteral("Resizing photo…"));
    QVERIFY(studio.find<QWidget>(QStringLiteral("studioProgress"))->isVisible());
    QVERIFY(!studio.button(QStringLiteral("resizeButton"))->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!studio.window->isResizing(), prepTimeout);
    QCOMPARE(studio.window->workingImage().size(), QSize(2000, 1000));
    QVERIFY(!studio.find<QWidget>(QStringLiteral("studioProgress"))->isVisible());
}

// Counterpart of the previous test with half the source pixels, 4 million instead of 8 million.
// The new size is in place when applySize returns, without a busy state in between.
void TestPrepWindow::smallResizeIsImmediate()
{
    Studio studio(gradientPhoto(2000, 2000), QSizeF(100, 100), 254);
    studio.window->applySize(QSize(1000, 1000), QSizeF(100, 100), 254);
    QVERIFY(!studio.window->isResizing());
    QCOMPARE(studio.window->workingImage().size(), QSize(1000, 1000));
}

// Follows a render to its end: caption, footer, buttons and hint change to the adding step, and
// the add button delivers the image with its size and resolution.
void TestPrepWindow::renderShowsTheOutput()
{
    Studio studio(gradientPhoto(300, 150), QSizeF(50, 25), 300);
    processWith(studio, QStringLiteral("Light wood"));
    QVERIFY(studio.window->isResultCurrent());
    QCOMPARE(studio.status(), QStringLiteral("1-bit output at 300 dpi"));
    // Shown whole, above the footer's hint and buttons, inside the window.
    auto *caption = studio.find<QLabel>(QStringLiteral("studioCaption"));
    QVERIFY(caption && caption->isVisible());
    QCOMPARE(caption->text(), studio.status());
    // The label must be at least as wide as its text and, below, as high as one line, or the
    // caption would be cut off.
    QVERIFY(caption->width() >= caption->fontMetrics().horizontalAdvance(caption->text()));
    QVERIFY(caption->height() >= caption->fontMetrics().height());
    // Converts to window coordinates, because the caption and the footer widgets may have
    // different parents and their own positions could not be compared.
    const QRect captionRect(caption->mapTo(studio.window, QPoint()), caption->size());
    QVERIFY(studio.window->rect().contains(captionRect));
    // The casts give the list a single element type, as a label and a button would not deduce to
    // one.
    for (QWidget *footer : {static_cast<QWidget *>(studio.find<QLabel>(QStringLiteral("dialogHint"))),
                            static_cast<QWidget *>(studio.button(QStringLiteral("cancelButton")))})
        QVERIFY(captionRect.bottom() < footer->mapTo(studio.window, QPoint()).y());
    // The status bar serves as a store for the message and stays hidden; the caption is what the
    // user reads.
    QVERIFY(!studio.window->statusBar()->isVisible());
    QVERIFY(studio.button(QStringLiteral("addPreparedButton"))->isEnabled());
    // The highlighted button follows the current step, so it moves from processing to adding.
    QVERIFY(studio.button(QStringLiteral("addPreparedButton"))->property("primary").toBool());
    QVERIFY(!studio.button(QStringLiteral("processButton"))->property("primary").toBool());
    QCOMPARE(studio.hint(), QStringLiteral("Review the result and add it to the canvas."));
    QVERIFY(studio.find<QLabel>(QStringLiteral("imageInfo"))->text().startsWith(QStringLiteral("Black ")));
    QTest::mouseClick(studio.button(QStringLiteral("addPreparedButton")), Qt::LeftButton);
    QVERIFY(!studio.added.isNull());
    QCOMPARE(studio.addedDpi, 300);
    QCOMPARE(studio.addedSize, QSizeF(50, 25));
}

// Changing a setting while a render runs makes its result out of date. The task still runs to its
// end, but what it delivers must be dropped.
void TestPrepWindow::changeDuringARenderDropsIt()
{
    // 127 mm at 300 dpi is exactly 1500 pixels, so the working size equals the photo, and the 2.25
    // million pixels keep the render busy for a while. processWith is not used because it would
    // wait for the end.
    Studio studio(gradientPhoto(1500, 1500), QSizeF(127, 127), 300);
    PrepWindow::setDialogRunner(chooseMaterial(QStringLiteral("Light wood")));
    QTest::mouseClick(studio.button(QStringLiteral("selectMaterialButton")), Qt::LeftButton);
    QTest::mouseClick(studio.button(QStringLiteral("processButton")), Qt::LeftButton);
    QVERIFY(studio.window->isRendering());
    auto *noise = studio.find<QSpinBox>(QStringLiteral("noise"));
    // Adding to the current value guarantees a real change; setting the same value again would
    // emit no signal.
    noise->setValue(noise->value() + 5);
    QTRY_VERIFY_WITH_TIMEOUT(!studio.window->isRendering(), prepTimeout);
    QVERIFY(!studio.window->isResultCurrent());
    // There was no earlier render, so a dropped result leaves the output null and adding stays
    // locked.
    QVERIFY(studio.window->result().output.isNull());
    QVERIFY(!studio.button(QStringLiteral("addPreparedButton"))->isEnabled());
    QCOMPARE(studio.hint(), QStringLiteral("Confirm the size, then process the image."));
}

// The controls accept a black level above the white one, so the check happens when processing is
// requested, before a task is started.
void TestPrepWindow::invalidProfileStartsNoRender()
{
    Studio studio(gradientPhoto(300, 150), QSizeF(50, 25), 300);
    PrepWindow::setDialogRunner(chooseMaterial(QStringLiteral("Light wood")));
    QTest::mouseClick(studio.button(QStringLiteral("selectMaterialButton")), Qt::LeftButton);
    studio.find<QCheckBox>(QStringLiteral("autoClip"))->setChecked(false);
    studio.find<QSpinBox>(QStringLiteral("black"))->setValue(200);
    studio.find<QSpinBox>(QStringLiteral("white"))->setValue(100);
    QTest::mouseClick(studio.button(QStringLiteral("processButton")), Qt::LeftButton);
    QVERIFY(!studio.window->isRendering());
    // The window passes on the engine's own wording, the same text that the profile reader
    // reports.
    QCOMPARE(studio.status(), QStringLiteral("Invalid profile setting: black must be less than or equal to white"));
}

// The slider holds one hundred times the decimal logarithm of gamma: position 50 gives 10^0.5 =
// 3.162 after rounding to three decimals, and gamma 2 gives 30.1, hence 30.
void TestPrepWindow::midtonesSliderIsLogarithmic()
{
    Studio studio(gradientPhoto(300, 150), QSizeF(50, 25), 300);
    auto *slider = studio.find<QSlider>(QStringLiteral("midtonesSlider"));
    auto *gamma = studio.find<QDoubleSpinBox>(QStringLiteral("midtonesValue"));
    slider->setValue(50);
    QVERIFY(std::abs(gamma->value() - 3.162) < 1e-9);
    gamma->setValue(2.0);
    QCOMPARE(slider->value(), 30);
    // Moving the slider to follow the field must not write back, since position 30 would turn the
    // typed 2.0 into 1.995.
    QCOMPARE(gamma->value(), 2.0);
}

// Resetting adjustments that are already at their starting values is not a change, so the result
// stays valid.
void TestPrepWindow::resetWithoutChangesKeepsTheResult()
{
    Studio studio(gradientPhoto(300, 150), QSizeF(50, 25), 300);
    processWith(studio, QStringLiteral("Light wood"));
    QVERIFY(studio.window->isResultCurrent());
    QTest::mouseClick(studio.button(QStringLiteral("resetProcessAdjustments")), Qt::LeftButton);
    QVERIFY(studio.window->isResultCurrent());
    // A real change discards the result, and the following reset must bring back the 50.
    studio.find<QSpinBox>(QStringLiteral("blend"))->setValue(10);
    QVERIFY(!studio.window->isResultCurrent());
    QTest::mouseClick(studio.button(QStringLiteral("resetProcessAdjustments")), Qt::LeftButton);
    QCOMPARE(studio.find<QSpinBox>(QStringLiteral("blend"))->value(), 50);
}

// A cancelled colour or file dialog is not an edit and must not discard the render.
void TestPrepWindow::cancelledChoosersChangeNothing()
{
    Studio studio(gradientPhoto(300, 150), QSizeF(50, 25), 300);
    processWith(studio, QStringLiteral("Light wood"));
    // An invalid colour and, in the next line, an empty path are how the two choosers report that
    // they were cancelled.
    PrepWindow::setColourChooser([](const QColor &) { return QColor(); });
    PrepWindow::setFileChooser([](QWidget *, const QString &, const QString &, const QString &) { return QString(); });
    const QString colour = studio.button(QStringLiteral("substrate"))->text();
    QTest::mouseClick(studio.button(QStringLiteral("substrate")), Qt::LeftButton);
    QTest::mouseClick(studio.button(QStringLiteral("materialTextureBrowse")), Qt::LeftButton);
    QCOMPARE(studio.button(QStringLiteral("substrate"))->text(), colour);
    QVERIFY(studio.window->isResultCurrent());

    // The same click with a real colour shows that the chooser is in fact used: the button takes
    // the colour's name and the render becomes outdated.
    PrepWindow::setColourChooser([](const QColor &) { return QColor(0x12, 0x34, 0x56); });
    QTest::mouseClick(studio.button(QStringLiteral("substrate")), Qt::LeftButton);
    QCOMPARE(studio.button(QStringLiteral("substrate"))->text(), QStringLiteral("#123456"));
    QVERIFY(!studio.window->isResultCurrent());
}

// Editing the texture path by hand outdates the result with each key typed, without waiting for
// Return or a change of focus.
void TestPrepWindow::textureKeysInvalidate()
{
    Studio studio(gradientPhoto(300, 150), QSizeF(50, 25), 300);
    processWith(studio, QStringLiteral("Light wood"));
    auto *texture = studio.find<QLineEdit>(QStringLiteral("materialTexture"));
    for (const char key : {'a', 'b'}) {
        QTRY_VERIFY_WITH_TIMEOUT(!studio.window->isRendering(), prepTimeout);
        // The first key meets the result from processWith. Before the second one the image has to
        // be rendered again, or the check after it would pass on a result that was outdated
        // already.
        if (!studio.window->isResultCurrent()) {
            QTest::mouseClick(studio.button(QStringLiteral("processButton")), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(studio.window->isResultCurrent(), prepTimeout);
        }
        QTest::keyClick(texture, key);
        QVERIFY(!studio.window->isResultCurrent());
    }
}

// marked tells whether the turned photo leaves empty corners in its bounding rectangle. At 90 and
// 180 degrees it fills the rectangle exactly, so there is nothing to mark.
void TestPrepWindow::rotatedPhotoCornersStayWhite_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<bool>("mirrors");
    QTest::addColumn<bool>("marked");
    QTest::newRow("30 degrees") << 30.0 << false << true;
    QTest::newRow("30 degrees, mirrored") << 30.0 << true << true;
    QTest::newRow("90 degrees") << 90.0 << false << false;
    QTest::newRow("180 degrees") << 180.0 << false << false;
}

// Where a rotated photo does not cover its bounds, the output must stay white. Rotations without
// such corners must match the plain engine output pixel for pixel.
void TestPrepWindow::rotatedPhotoCornersStayWhite()
{
    QFETCH(double, angle);
    QFETCH(bool, mirrors);
    QFETCH(bool, marked);
    // A black photo: every white pixel of the output was marked.
    QImage photo(200, 100, QImage::Format_RGB32);
    photo.fill(Qt::black);
    QTransform orientation;
    orientation.rotate(angle);
    // The rotated photo's pixels on the unit square of its bounds.
    const QRectF bounds = (QTransform::fromScale(1, 1) * orientation).mapRect(QRectF(0, 0, 200, 100));
    // Rotates, moves the bounds to the origin, then scales them to the unit square. At 90 degrees
    // the 200 × 100 photo covers x from -100 to 0 and y from 0 to 200, so it moves right by 100
    // and is scaled by 1/100 and 1/200.
    const QTransform placement = orientation * QTransform::fromTranslate(-bounds.x(), -bounds.y())
        * QTransform::fromScale(1.0 / bounds.width(), 1.0 / bounds.height());
    // 0.25 mm per photo pixel at 254 dpi, or 10 pixels per mm, makes 2.5 working pixels per photo
    // pixel: 250 × 500 for the photo turned by 90 degrees.
    Studio studio(photo, QSizeF(bounds.width() * 0.25, bounds.height() * 0.25), 254, orientation, placement);
    PrepWindow::setDialogRunner(chooseMaterial(QStringLiteral("Custom settings")));
    QTest::mouseClick(studio.button(QStringLiteral("selectMaterialButton")), Qt::LeftButton);
    // Set after the material is chosen, because applying a profile also sets the controls and
    // could undo the mirroring.
    if (mirrors) {
        studio.find<QCheckBox>(QStringLiteral("mirrorHorizontal"))->setChecked(true);
        studio.find<QCheckBox>(QStringLiteral("mirrorVertical"))->setChecked(true);
    }
    QTest::mouseClick(studio.button(QStringLiteral("processButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!studio.window->isRendering(), prepTimeout);
    QCOMPARE(studio.window->profile().mirrorHorizontal, mirrors);
    const QImage output = studio.window->result().output;
    QCOMPARE(output.depth(), 1);
    // A format with an alpha channel, since transparency is what identifies the empty corners
    // below.
    const QImage working = studio.window->workingImage().convertToFormat(QImage::Format_ARGB32);
    const PhotoProfile profile = studio.window->profile();
    // The engine's result for the same image and profile, without the window's own treatment of
    // the corners, serves as the reference.
    const QImage plain = PhotoEngine::processImage(studio.window->workingImage(), profile).output;
    const QImage prepared = studio.window->result().prepared;
    int transparent = 0;
    int differing = 0;
    for (int y = 0; y < working.height(); ++y) {
        for (int x = 0; x < working.width(); ++x) {
            // The output is mirrored but the working image is not, so the matching pixel is
            // counted from the far edge: in a width of 500, x = 0 corresponds to 499.
            const int tx = mirrors ? working.width() - 1 - x : x;
            const int ty = mirrors ? working.height() - 1 - y : y;
            // Just fully transparent pixels count as outside; those on the slanted edge may be
            // partly covered and are left out.
            if (qAlpha(working.pixel(x, y)) == 0) {
                ++transparent;
                // In a 1-bit image a grey value above 128 can be nothing but white. The prepared
                // form is held to the same rule, as it is made in a further step.
                QVERIFY(qGray(output.pixel(tx, ty)) > 128);
                QVERIFY(qGray(prepared.pixel(tx, ty)) > 128);
            }
            differing += output.pixel(tx, ty) != plain.pixel(tx, ty) ? 1 : 0;
        }
    }
    // Confirms that the row really has the corners it claims; without them the checks in the loop
    // would not have run.
    QCOMPARE(transparent > 0, marked);
    if (!marked)
        QCOMPARE(differing, 0);
}

// In a 1-bit image 1000 pixels fill exactly 125 bytes per row, while 1001 need one bit of another
// byte.
void TestPrepWindow::exportFormIsMarkedAgain_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("markedAgain");
    QTest::newRow("whole bytes") << 1000 << true;
    QTest::newRow("a partial byte") << 1001 << false;
}

// Compares the window's prepared image with a plain export of the same output. They differ where
// the corners were marked again after exporting, which is expected for whole byte widths and not
// for others.
void TestPrepWindow::exportFormIsMarkedAgain()
{
    QFETCH(int, width);
    QFETCH(bool, markedAgain);
    QImage photo(300, 150, QImage::Format_RGB32);
    photo.fill(Qt::black);
    QTransform orientation;
    orientation.rotate(30);
    const QRectF bounds = orientation.mapRect(QRectF(0, 0, 300, 150));
    const QTransform placement = orientation * QTransform::fromTranslate(-bounds.x(), -bounds.y())
        * QTransform::fromScale(1.0 / bounds.width(), 1.0 / bounds.height());
    // At 254 dpi there are 10 pixels per millimetre, so a tenth of the wanted pixel width gives it
    // exactly: 100.1 mm for 1001. The check on the working image confirms it.
    const double widthMm = width / 10.0;
    Studio studio(photo, QSizeF(widthMm, widthMm * bounds.height() / bounds.width()), 254, orientation, placement);
    QCOMPARE(studio.window->workingImage().width(), width);
    PrepWindow::setDialogRunner(chooseMaterial(QStringLiteral("Custom settings")));
    QTest::mouseClick(studio.button(QStringLiteral("selectMaterialButton")), Qt::LeftButton);
    studio.find<QCheckBox>(QStringLiteral("photoGravExport"))->setChecked(true);
    studio.find<QCheckBox>(QStringLiteral("mirrorHorizontal"))->setChecked(true);
    QTest::mouseClick(studio.button(QStringLiteral("processButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!studio.window->isRendering(), prepTimeout);
    // Refers to the window's own result, which stays unchanged here because no setting is touched
    // after the render.
    const PrepWindow::PreviewResult &result = studio.window->result();
    QCOMPARE(result.prepared.depth(), 1);
    const QImage exported = PhotoEngine::exportImage(result.output, studio.window->profile());
    QCOMPARE(result.prepared != exported, markedAgain);
}

// Tasks that run out of memory must end the busy state, report the failure and leave the window
// usable, for a resize as well as for a render.
void TestPrepWindow::failingTasksLeaveTheBusyState()
{
    QStringList texts;
    MessageBoxes::setResponder([&texts](const MessageBoxes::Request &request) {
        texts << request.title;
        return MessageBoxes::Answer(QMessageBox::Ok);
    });
    Studio studio(gradientPhoto(4000, 2000), QSizeF(100, 50), 254);
    // The probe may be installed only after the first scaling has finished, or it could hit that
    // task instead of the one under test.
    QTRY_VERIFY_WITH_TIMEOUT(!studio.window->isResizing(), prepTimeout);
    const QSize before = studio.window->workingImage().size();
    // Throws from within the task and stays installed, so the render further down fails in the
    // same way. cleanup removes it.
    PrepWindow::setTaskProbe([](int) { throw std::bad_alloc(); });
    studio.window->applySize(QSize(2000, 1000), QSizeF(100, 50), 508);
    QTRY_VERIFY_WITH_TIMEOUT(!studio.window->isResizing(), prepTimeout);
    // Exactly one box with this title: a failed resize is reported once. The previous working
    // image is kept.
    QVERIFY2(texts == QStringList{QStringLiteral("Cannot resize image")}, qPrintable(texts.join(QLatin1Char('|'))));
    QCOMPARE(studio.window->workingImage().size(), before);

    PrepWindow::setDialogRunner(chooseMaterial(QStringLiteral("Light wood")));
    QTest::mouseClick(studio.button(QStringLiteral("selectMaterialButton")), Qt::LeftButton);
    QTest::mouseClick(studio.button(QStringLiteral("processButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!studio.window->isRendering(), prepTimeout);
    // A failed render is reported in the status text, and the process button stays enabled so that
    // it can be tried again.
    QCOMPARE(studio.status(), QStringLiteral("Could not process the image. Try a smaller source."));
    QVERIFY(!studio.window->isResultCurrent());
    QVERIFY(studio.button(QStringLiteral("processButton"))->isEnabled());
}

INKVANE_TEST_MAIN(TestPrepWindow)
#include "tst_prepwindow.moc"
