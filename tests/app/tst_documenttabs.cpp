/*
 * Drives a whole main window through its document tabs: opening, closing, saving and switching
 * them, with checks on the questions asked, the tab strip, the undo stacks and the files on disk.
 * A fresh window and temporary folder are made for every test row, and a responder stands in for
 * the user at message boxes, recording each request and returning a scripted answer. Tests set
 * those answers, and where needed a hook that runs while a question is open, before they trigger
 * an action. Many actions are started by emitting the tab bar's or file controller's own signals,
 * so the answers and the hook have to be in place before the emit.
 */
#include "app/MainCentralWidget.h"
#include "app/MainWindow.h"
#include "app/MessageBoxes.h"
#include "app/SplashScreen.h"
#include "dialogs/InkvaneFileDialog.h"
#include "document/DrawingTool.h"
#include "document/HV_ImageItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/HV_TextItem.h"
#include "io/FileController.h"
#include "view/DocumentTabBar.h"
#include "view/HV_QGraphicsView.h"
#include "view/panels/RightPanel.h"
#include "view/panels/SettingsPage.h"

#include "common/FileWindowSupport.h"
#include "common/ProgramUnderX.h"
#include "common/TestSupport.h"
#include "common/TestMain.h"
#include "document/SceneTestItems.h"
#include "io/DocumentFileSupport.h"

#include <QApplication>
#include <QAtomicInt>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

#include <functional>
#include <memory>

namespace {

// Finds the title among the frame's tool buttons by its documentTabTitle property, since a frame
// may hold other buttons too. The id must belong to an existing tab, because the frame is used
// unchecked; a null result means that no button carries the property.
QToolButton *tabTitle(const DocumentTabBar &bar, int id)
{
    const QList<QToolButton *> buttons = bar.tabFrame(id)->findChildren<QToolButton *>();
    for (QToolButton *button : buttons) {
        if (button->property("documentTabTitle").toBool())
            return button;
    }
    return nullptr;
}

// The tab's frame lies wholly within the part of the strip on show.
bool tabShown(const DocumentTabBar &bar, int id)
{
    // The scroll area is looked up by object name, so renaming it in the tab bar makes this return
    // false for every tab.
    auto *scroll = bar.findChild<QScrollArea *>(QStringLiteral("documentTabScroll"));
    QWidget *frame = bar.tabFrame(id);
    if (!scroll || !frame || frame->isHidden())
        return false;
    // Mapping into the viewport takes the scroll position into account: a frame scrolled partly
    // off the left edge gets a negative x. A frame 120 wide at x = -30 is therefore not contained,
    // although 90 of its pixels can be seen. The mapping needs the viewport to be an ancestor of
    // the frame.
    const QRect inViewport(frame->mapTo(scroll->viewport(), QPoint(0, 0)), frame->size());
    return scroll->viewport()->rect().contains(inViewport);
}

// Both the frame and its title button carry the current property, and both have to agree; a tab
// with just one of them set counts as not current.
bool tabMarkedCurrent(const DocumentTabBar &bar, int id)
{
    return bar.tabFrame(id)->property("current").toBool() && tabTitle(bar, id)->property("current").toBool();
}

// Reads the mark from the first label found in the frame, so another label placed ahead of it
// would be read instead. isHidden tells whether the label itself was hidden, which holds for tabs
// scrolled out of view as well.
bool tabMarkedModified(const DocumentTabBar &bar, int id)
{
    return !bar.tabFrame(id)->findChild<QLabel *>()->isHidden();
}

// One undo step that leaves a shape in the document.
void addShape(HV_QGraphicsScene *scene, double x = 0)
{
    // The x offset lets a test add shapes that differ in place, so that the saved bytes of two
    // documents can be told apart.
    addToScene(*scene, {makeRectItem(QRectF(x, 0, 10, 10))});
}

// Builds a responder that plays the user in a file dialog: an empty name cancels, any other name
// is accepted in the given folder. The lambda copies both strings because it is run later, when
// the caller's arguments may be gone.
InkvaneFileDialog::DialogResponder typeName(const QString &folder, const QString &name)
{
    return [=](InkvaneFileDialog &dialog) {
        if (name.isEmpty()) {
            dialog.reject();
            return dialog.result();
        }
        // The overwrite question is the dialog's own; the refusal comes after it.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        // The folder is set before the bare name is entered, so that the name is resolved against
        // the test's folder and not against wherever the dialog last stood.
        dialog.setDirectory(folder);
        return acceptFileWindowWithName(dialog, name);
    };
}

} // namespace

// Qt Test runs the private slots as tests, with init before and cleanup after each data row, so no
// row sees the window, files or answers of the one before. A slot ending in _data supplies the
// rows for the slot it is named after.
class TestDocumentTabs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void questionForTheSecondOfThreeTabs();
    void promptLooksItsPart();
    void closesUnasked_data();
    void closesUnasked();
    void theOnlyTabNeverCloses();
    void discardAfterAnEditAsksAgain();
    void saveInTheQuestion_data();
    void saveInTheQuestion();
    void windowCloseAsksInCreationOrder();
    void cancelKeepsWindowAndActiveTab();
    void threeFullDocumentsClose();
    void opensIntoASecondTab_data();
    void opensIntoASecondTab();
    void commandLineDocumentOpensBesideUntitled();
    void invalidSettingBlocksClosing_data();
    void invalidSettingBlocksClosing();
    void saveOntoAFileOpenElsewhereIsRefused();
    void failedLoadLeavesNoTab();
    void picturesDecodeOffTheGuiThreadTabsKept();
    void quitDuringASaveAsksAboutWhatIsOnDisk_data();
    void quitDuringASaveAsksAboutWhatIsOnDisk();
    void titleAndMarkFollowTheUndoStack();
    void emptyTextLeavesNoStep();
    void typedTextIsOneSelectedStep();
    void tabSwitchCommitsTheText();
    void selectionLabelFollowsTheShownTab();
    void currentTabInViewAmongMany();

private:
    // Valid while m_window holds a window; a test that resets the window itself must not call this
    // or shown() afterwards.
    MainCentralWidget *hub() const { return m_window->mainCentralWidget(); }
    // Follows the active tab, so the result changes with every switch. A test that needs a
    // document after leaving its tab keeps the scene pointer or the id.
    HV_QGraphicsScene *shown() const { return hub()->scene(); }
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Saves a document with one shape under the name, through a window of
    // its own, and returns its path.
    QString savedDocument(const QString &name);

    // Declared ahead of the window, so that members destroyed in reverse order take the window
    // down before the folder its documents live in.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
    // Every question asked since init, in order. Its size doubles as the number of the latest
    // question.
    QList<MessageBoxes::Request> m_boxes;
    // Answers the questions in turn; the last one answers the rest.
    QList<QMessageBox::StandardButton> m_answers;
    // Runs inside the responder, after the request is recorded and before the answer is given. The
    // argument counts from 1, and what the hook changes has happened by the time the asking code
    // gets its answer.
    std::function<void(int question)> m_duringQuestion;
};

void TestDocumentTabs::init()
{
    // A test that closed its window asked the application to quit, and a
    // quit asked stays asked (every wait in an event loop, as an open's
    // pictures take, gives up at once) until the application's own loop
    // runs again: it runs once here.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    // The zero timer fires as soon as the loop turns, so this returns almost at once. The timer
    // has to be set first, or nothing would end the loop.
    QCoreApplication::exec();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_boxes.clear();
    // With Cancel as the starting answer, a question that a test did not expect leaves documents
    // open, and the count checked afterwards shows it.
    m_answers = {QMessageBox::Cancel};
    m_duringQuestion = nullptr;
    // Installed before the window is built, so that anything it asks from the start is recorded
    // instead of waiting for a user.
    MessageBoxes::setResponder([this](const MessageBoxes::Request &request) {
        m_boxes.append(request);
        if (m_duringQuestion)
            m_duringQuestion(m_boxes.size());
        // Answers are used up from the front until one is left, and that one stays. With {Save,
        // Discard} three questions get Save, Discard, Discard. The list must not be empty, since
        // first() needs an element.
        return m_answers.size() > 1 ? m_answers.takeFirst() : m_answers.first();
    });
    m_window = std::make_unique<MainWindow>();
    // At its own size: on the offscreen screen of 800 x 600 it opens fitted smaller.
    m_window->resize(1280, 800);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestDocumentTabs::cleanup()
{
    // Cleared first because a hook may hold references to locals of the test that has just ended;
    // a question raised while the window goes down would otherwise reach them.
    m_duringQuestion = nullptr;
    m_answers = {QMessageBox::Discard};
    // The window goes while the responder is still set and answers Discard, so a question at this
    // point cannot stop the run. The folder is removed last, once nothing in the window can be
    // using its files.
    m_window.reset();
    MessageBoxes::setResponder({});
    InkvaneFileDialog::setDialogResponder({});
    m_dir.reset();
}

// Uses a view and controller apart from the window, so the window's tabs, undo stacks and recorded
// questions are untouched. An empty string reports a failed write, which callers check or see in
// their later comparisons.
QString TestDocumentTabs::savedDocument(const QString &name)
{
    HV_QGraphicsView view;
    FileController controller(&view, nullptr);
    addShape(sceneOf(&view));
    const QString file = path(name);
    return controller.writeDocument(file) ? file : QString();
}

// Closes a tab that is not on show: the third document is active while the second is asked about.
// The same request is made twice, first refused with Cancel and then allowed with Discard, so the
// count goes 3, 3, 2.
void TestDocumentTabs::questionForTheSecondOfThreeTabs()
{
    hub()->newPlainDocument();
    HV_QGraphicsScene *second = shown();
    const int secondId = hub()->currentDocumentId();
    addShape(second);
    hub()->newPlainDocument();
    QCOMPARE(hub()->documentCount(), 3);

    m_answers = {QMessageBox::Cancel};
    emit hub()->tabBar->documentCloseRequested(secondId);
    QCOMPARE(m_boxes.size(), 1);
    // This refers into m_boxes, so it is read to the end before the next close appends another
    // request.
    const MessageBoxes::Request &box = m_boxes.first();
    QCOMPARE(box.title, QStringLiteral("Unsaved Changes"));
    QCOMPARE(box.text, QStringLiteral("Save changes to Untitled (tab 2) before closing?"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::Discard | QMessageBox::Cancel | QMessageBox::Save);
    QCOMPARE(box.defaultButton, QMessageBox::Cancel);
    QCOMPARE(box.escapeButton, QMessageBox::Cancel);
    QCOMPARE(hub()->documentCount(), 3);
    QVERIFY(hub()->findDocument(secondId));

    m_answers = {QMessageBox::Discard};
    emit hub()->tabBar->documentCloseRequested(secondId);
    QCOMPARE(m_boxes.size(), 2);
    QCOMPARE(hub()->documentCount(), 2);
    QVERIFY(!hub()->findDocument(secondId));
    QCOMPARE(hub()->tabBar->count(), 2);
    // The tab that was shown is still shown.
    QCOMPARE(hub()->currentDocumentId(), hub()->tabBar->currentDocument());
}

// The responder keeps the real box from appearing, so its request is taken and a box is built from
// it here. Button sizes, order and text format can then be checked on real widgets.
void TestDocumentTabs::promptLooksItsPart()
{
    hub()->newPlainDocument();
    addShape(shown());
    emit hub()->tabBar->documentCloseRequested(hub()->currentDocumentId());
    QCOMPARE(m_boxes.size(), 1);
    const MessageBoxes::Request request = m_boxes.first();
    QCOMPARE(request.objectName, QStringLiteral("unsavedDocumentPrompt"));
    QCOMPARE(request.informativeText, QStringLiteral("Discard closes this document without saving your changes."));
    QVERIFY(request.arrange);
    // The box a user would see, built as the real one is.
    QMessageBox box(request.icon, request.title, request.text, request.buttons, hub());
    // The arrange step is what names and orders the buttons, so it has to run on the box before it
    // is shown and laid out.
    request.arrange(&box);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QStringList names;
    QList<int> lefts;
    for (const char *name : {"unsavedDiscardButton", "unsavedCancelButton", "unsavedSaveButton"}) {
        auto *button = box.findChild<QPushButton *>(QLatin1String(name));
        QVERIFY2(button, name);
        QVERIFY(button->minimumWidth() >= 104);
        QCOMPARE(button->minimumHeight(), 38);
        QVERIFY(button->icon().isNull());
        names << button->text();
        // Positions are mapped to the box because each button's own x is relative to its parent.
        // They mean something only after the box has been exposed and laid out.
        lefts << button->mapTo(&box, QPoint()).x();
    }
    QCOMPARE(names, QStringList({QStringLiteral("Discard"), QStringLiteral("Cancel"), QStringLiteral("Save")}));
    QVERIFY(lefts.at(0) < lefts.at(1) && lefts.at(1) < lefts.at(2));
    // Plain text shows a document name as it is written; with automatic detection a name
    // containing tags could be rendered as markup.
    QCOMPARE(box.textFormat(), Qt::PlainText);
    box.close();
}

void TestDocumentTabs::closesUnasked_data()
{
    QTest::addColumn<bool>("modifiedEmpty");
    QTest::newRow("clean") << false;
    QTest::newRow("modified but empty") << true;
}

void TestDocumentTabs::closesUnasked()
{
    QFETCH(bool, modifiedEmpty);
    hub()->newPlainDocument();
    const int id = hub()->currentDocumentId();
    // Adding a shape and deleting it leaves the document empty but its undo stack not clean. The
    // two checks below confirm that state, so the row really tests that an empty document closes
    // unasked in spite of its history.
    if (modifiedEmpty) {
        addShape(shown());
        shown()->selectAll();
        shown()->deleteSelection();
        QVERIFY(!shown()->undoStack()->isClean());
        QVERIFY(!shown()->hasContent());
    }
    emit hub()->tabBar->documentCloseRequested(id);
    // The answer is still Cancel from init, so a question here would show twice: in this count and
    // as a tab left open.
    QCOMPARE(m_boxes.size(), 0);
    QCOMPARE(hub()->documentCount(), 1);
    QCOMPARE(hub()->tabBar->count(), 1);
    // The first tab is shown again, and the closed scene goes.
    QCOMPARE(hub()->currentDocumentId(), hub()->tabBar->currentDocument());
    QVERIFY(hub()->findDocument(hub()->currentDocumentId()));
    QCOMPARE(shown(), hub()->findDocument(hub()->currentDocumentId())->scene);
}

// The document has a shape and the answer would be Discard, so nothing but the rule for the last
// tab can keep it open. The rule comes before the question: no box is recorded.
void TestDocumentTabs::theOnlyTabNeverCloses()
{
    addShape(shown());
    const int id = hub()->currentDocumentId();
    m_answers = {QMessageBox::Discard};
    emit hub()->tabBar->documentCloseRequested(id);
    QCOMPARE(m_boxes.size(), 0);
    QCOMPARE(hub()->documentCount(), 1);
    QVERIFY(shown());
}

// A Discard covers the document as it was when the question was put. The hook adds a shape during
// question 1 and not during question 2, so the first answer no longer fits, a second question
// follows, and its Discard closes the tab.
void TestDocumentTabs::discardAfterAnEditAsksAgain()
{
    hub()->newPlainDocument();
    HV_QGraphicsScene *scene = shown();
    addShape(scene);
    const int id = hub()->currentDocumentId();
    // An import lands in the document while the first question is open.
    m_duringQuestion = [scene](int question) {
        if (question == 1)
            addShape(scene, 20);
    };
    m_answers = {QMessageBox::Discard};
    emit hub()->tabBar->documentCloseRequested(id);
    QCOMPARE(m_boxes.size(), 2);
    QCOMPARE(hub()->documentCount(), 1);
}

void TestDocumentTabs::saveInTheQuestion_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("closed");
    // An empty typed name makes the dialog responder reject, which is how the second row cancels
    // the save.
    QTest::newRow("saved") << QStringLiteral("kept.ivd") << true;
    QTest::newRow("save dialog cancelled") << QString() << false;
}

// Save inside the question leads on to a file dialog, and the tab closes only if a file was
// written. Cancelling that dialog keeps the document and writes nothing, so the count stays at 2
// and kept.ivd does not exist.
void TestDocumentTabs::saveInTheQuestion()
{
    QFETCH(QString, typed);
    QFETCH(bool, closed);
    hub()->newPlainDocument();
    addShape(shown());
    const int id = hub()->currentDocumentId();
    // The question comes from the first tab, so Save has to show the
    // document it saves.
    hub()->switchToDocument(hub()->tabBar->documentIds().first());
    InkvaneFileDialog::setDialogResponder(typeName(m_dir->path(), typed));
    m_answers = {QMessageBox::Save};
    emit hub()->tabBar->documentCloseRequested(id);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(hub()->documentCount(), closed ? 1 : 2);
    QCOMPARE(bool(hub()->findDocument(id)), !closed);
    QCOMPARE(QFileInfo::exists(path(QStringLiteral("kept.ivd"))), closed);
    // Back on the tab that was active.
    QCOMPARE(hub()->currentDocumentId(), hub()->tabBar->documentIds().first());
}

// Closing the window asks about the documents one by one and then looks again at those already
// answered. The first changes during question 3, so a fourth question names tab 1 once more.
// Nothing changes during that one, and the close goes through.
void TestDocumentTabs::windowCloseAsksInCreationOrder()
{
    HV_QGraphicsScene *first = shown();
    addShape(first);
    hub()->newPlainDocument();
    addShape(shown());
    hub()->newPlainDocument();
    addShape(shown());
    // The first document changes while the third question is open.
    m_duringQuestion = [first](int question) {
        if (question == 3)
            addShape(first, 30);
    };
    m_answers = {QMessageBox::Discard};
    QVERIFY(m_window->close());
    QStringList asked;
    for (const MessageBoxes::Request &box : qAsConst(m_boxes))
        asked << box.text;
    QCOMPARE(asked, QStringList({QStringLiteral("Save changes to Untitled (tab 1) before closing?"),
                                 QStringLiteral("Save changes to Untitled (tab 2) before closing?"),
                                 QStringLiteral("Save changes to Untitled (tab 3) before closing?"),
                                 QStringLiteral("Save changes to Untitled (tab 1) before closing?")}));
}

// Documents with shapes, groups, texts, pictures, pasted copies, history
// and a selection: closing one tab and then the window frees them without a
// fault (the sanitizer build runs this too).
void TestDocumentTabs::threeFullDocumentsClose()
{
    for (int document = 0; document < 3; ++document) {
        if (document > 0)
            hub()->newPlainDocument();
        HV_QGraphicsScene *scene = shown();
        QList<QGraphicsItem *> shapes;
        for (int i = 0; i < 6; ++i)
            shapes << makeRectItem(QRectF(15 * i, 20 * document, 10, 10), i % 3);
        // The scene gets six shapes in a row; the first three are grouped below, and the last
        // three are later copied and pasted.
        addToScene(*scene, shapes);
        scene->selectItems(shapes.mid(0, 3));
        scene->groupSelection();
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkGray);
        auto *image = new HV_ImageItem(picture, QStringLiteral("photo.png"), QTransform::fromTranslate(100, 100));
        image->setFlag(QGraphicsItem::ItemIsSelectable);
        addToScene(*scene, {image});
        emit scene->drawingTool()->textRequested(QPointF(50, 150));
        QTest::keyClicks(hub()->view()->viewport(), QStringLiteral("Tab %1").arg(document));
        hub()->finishTextEditing();
        scene->selectItems(shapes.mid(3));
        scene->copySelection();
        scene->pasteFromClipboard(false);
        // Leaves a step that can be redone, so closing also has to free items held by the undo
        // history and not shown in the scene.
        scene->undoStack()->undo();
        scene->selectAll();
        scene->refreshSelectionNow();
    }
    // The last document is left with a text still being typed.
    emit shown()->drawingTool()->textRequested(QPointF(200, 200));
    QTest::keyClicks(hub()->view()->viewport(), QStringLiteral("typing"));
    QCOMPARE(hub()->documentCount(), 3);

    m_answers = {QMessageBox::Discard};
    const QList<int> ids = hub()->tabBar->documentIds();
    emit hub()->tabBar->documentCloseRequested(ids.at(1));
    QCOMPARE(hub()->documentCount(), 2);
    // Objects given to deleteLater are freed when their deferred-delete event is handled, and no
    // event loop runs between these lines. Sending those events here makes the closed tab's
    // objects go before the window closes, so a fault shows at this point.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_window->close());
    // One question for the tab closed alone and one for each of the two documents left.
    QCOMPARE(m_boxes.size(), 3);
    // Resetting here brings the window's destruction into the test itself; the reset in cleanup
    // then finds nothing to do.
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// All three documents have changes, but one Cancel ends the whole close, so one box is recorded
// and not three. The tab on show before the close must be the one on show after it.
void TestDocumentTabs::cancelKeepsWindowAndActiveTab()
{
    addShape(shown());
    hub()->newPlainDocument();
    addShape(shown());
    hub()->newPlainDocument();
    addShape(shown());
    const int active = hub()->currentDocumentId();
    m_answers = {QMessageBox::Cancel};
    QVERIFY(!m_window->close());
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY(m_window->isVisible());
    QCOMPARE(hub()->documentCount(), 3);
    QCOMPARE(hub()->currentDocumentId(), active);
    QCOMPARE(hub()->tabBar->currentDocument(), active);
    QCOMPARE(shown(), hub()->findDocument(active)->scene);
}

void TestDocumentTabs::opensIntoASecondTab_data()
{
    QTest::addColumn<QString>("again");
    QTest::newRow("same path") << QStringLiteral("plan.ivd");
    // This names the same file by a different string, so it is recognised only if paths are
    // resolved before they are compared.
    QTest::newRow("through ..") << QStringLiteral("sub/../plan.ivd");
}

void TestDocumentTabs::opensIntoASecondTab()
{
    QFETCH(QString, again);
    const QString file = savedDocument(QStringLiteral("plan.ivd"));
    QVERIFY(!file.isEmpty());
    // The folder has to exist for the path through it to lead to the file.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    const int first = hub()->currentDocumentId();
    emit hub()->fileController->openIntoNewDocumentRequested(file);
    QCOMPARE(hub()->documentCount(), 2);
    const int opened = hub()->currentDocumentId();
    QVERIFY(opened != first);
    QCOMPARE(tabTitle(*hub()->tabBar, first)->text(), QStringLiteral("Untitled"));
    QCOMPARE(tabTitle(*hub()->tabBar, opened)->text(), QStringLiteral("plan.ivd"));
    QVERIFY(!tabMarkedModified(*hub()->tabBar, opened));
    QVERIFY(shown()->hasContent());

    // Leaving the opened tab first lets the second open prove itself: it must add no tab and must
    // switch back to the one that already holds the file.
    hub()->switchToDocument(first);
    emit hub()->fileController->openIntoNewDocumentRequested(path(again));
    QCOMPARE(hub()->documentCount(), 2);
    QCOMPARE(hub()->currentDocumentId(), opened);
    QCOMPARE(hub()->tabBar->currentDocument(), opened);
}

// The start-up hands the command line's files to the file controller.
void TestDocumentTabs::commandLineDocumentOpensBesideUntitled()
{
    const QString file = savedDocument(QStringLiteral("plan.ivd"));
    QVERIFY(!file.isEmpty());
    const int first = hub()->currentDocumentId();
    SplashScreen::openCommandLineFiles(m_window.get(), {file});
    // The count is awaited because the open need not have finished when the call returns.
    QTRY_COMPARE(hub()->documentCount(), 2);
    const int opened = hub()->currentDocumentId();
    QVERIFY(opened != first);
    QCOMPARE(tabTitle(*hub()->tabBar, first)->text(), QStringLiteral("Untitled"));
    QCOMPARE(tabTitle(*hub()->tabBar, opened)->text(), QStringLiteral("plan.ivd"));
    QVERIFY(shown()->hasContent());
    QVERIFY(!hub()->findDocument(first)->scene->hasContent());
    QCOMPARE(m_boxes.size(), 0);
}

void TestDocumentTabs::invalidSettingBlocksClosing_data()
{
    QTest::addColumn<bool>("window");
    QTest::newRow("tab") << false;
    QTest::newRow("window") << true;
}

// A value typed into the settings page that cannot be taken keeps the
// documents open, unasked, until it is put right.
void TestDocumentTabs::invalidSettingBlocksClosing()
{
    QFETCH(bool, window);
    hub()->newPlainDocument();
    addShape(shown());
    const int id = hub()->currentDocumentId();
    // Discard would let the close through if a question were asked, so the open documents prove
    // that the setting stopped it before that.
    m_answers = {QMessageBox::Discard};
    auto *speed = hub()->rightPanel->settingsPage()->findChild<QComboBox *>(QStringLiteral("engravingSpeedCombo"));
    QVERIFY(speed);
    // Selecting the old value first makes the typed 0 replace it instead of being added to its
    // digits.
    speed->lineEdit()->selectAll();
    QTest::keyClicks(speed, QStringLiteral("0"));
    if (window)
        QVERIFY(!m_window->close());
    else
        emit hub()->tabBar->documentCloseRequested(id);
    QCOMPARE(m_boxes.size(), 0);
    QCOMPARE(hub()->documentCount(), 2);
    QVERIFY(m_window->isVisible());
    QCOMPARE(hub()->currentDocumentId(), id);
}

// Saving under a name that another tab has open must leave both sides alone: the file keeps its
// bytes, and the new document stays modified because nothing was saved.
void TestDocumentTabs::saveOntoAFileOpenElsewhereIsRefused()
{
    const QString file = savedDocument(QStringLiteral("plan.ivd"));
    const QByteArray before = [&] {
        QFile read(file);
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    }();
    emit hub()->fileController->openIntoNewDocumentRequested(file);
    QCOMPARE(hub()->documentCount(), 2);
    hub()->newPlainDocument();
    // Two shapes at 40 and 60, against the one at 0 in the file, make the contents differ, so an
    // overwrite would show in the byte comparison.
    addShape(shown(), 40);
    addShape(shown(), 60);
    InkvaneFileDialog::setDialogResponder(typeName(m_dir->path(), QStringLiteral("plan.ivd")));
    m_answers = {QMessageBox::Ok};
    hub()->fileController->saveDocumentAs();
    QVERIFY(!m_boxes.isEmpty());
    // The last box is checked, not the first, so that a message shown earlier does not matter.
    QCOMPARE(m_boxes.last().title, QStringLiteral("Already Open"));
    QFile read(file);
    QVERIFY(read.open(QIODevice::ReadOnly));
    QCOMPARE(read.readAll(), before);
    QVERIFY(!shown()->undoStack()->isClean());
}

// A file that cannot be read as a document must give a message and leave the one original tab,
// still showing its own scene.
void TestDocumentTabs::failedLoadLeavesNoTab()
{
    const QString file = path(QStringLiteral("broken.ivd"));
    QFile write(file);
    QVERIFY(write.open(QIODevice::WriteOnly));
    write.write("not a document at all");
    write.close();
    m_answers = {QMessageBox::Ok};
    emit hub()->fileController->openIntoNewDocumentRequested(file);
    QCOMPARE(hub()->documentCount(), 1);
    QCOMPARE(hub()->tabBar->count(), 1);
    QCOMPARE(shown(), hub()->findDocument(hub()->currentDocumentId())->scene);
    QVERIFY(!m_boxes.isEmpty());
}

// Seven items of two different RGB pictures of 8192 x 8192 each (every
// current picture edited, so that no two are shared): 3.5 GiB decoded, the
// document itself small. The pictures decode on another thread while the
// window runs its events, and the tabs stay as they were until the
// document is whole; then it opens in a tab of its own.
void TestDocumentTabs::picturesDecodeOffTheGuiThreadTabsKept()
{
    const QString file = path(QStringLiteral("fourteen.ivd"));
    const QByteArray document = documentOfDifferentPictures(7, 8192);
    // Far from the bound of a message to the picture reader: each PNG is small.
    QVERIFY(document.size() < (16 << 20));
    // Each of the seven items stores an initial and a current picture, 7 x 2 = 14, and each begins
    // with the PNG signature. At 8192 x 8192 x 4 bytes one picture takes 256 MiB decoded, so 14
    // take 3.5 GiB.
    QCOMPARE(document.count("\x89PNG\r\n\x1a\n"), 14);
    QVERIFY(TestSupport::writeFile(file, document));
    addShape(shown());
    const int first = hub()->currentDocumentId();
    const int count = hub()->documentCount();

    // Atomic because the observer may run on decoding threads while the timer reads the count on
    // the GUI thread.
    QAtomicInt decodes;
    QAtomicInt onGuiThread;
    QThread *const gui = QThread::currentThread();
    hub()->fileController->pictureDecodeObserver = [&] {
        decodes.fetchAndAddOrdered(1);
        if (QThread::currentThread() == gui)
            onGuiThread.fetchAndAddOrdered(1);
    };
    int ticksWhileDecoding = 0;
    bool tabsKept = true;
    QTimer ticks;
    ticks.setInterval(10);
    // These ticks can fire during the open only if it lets the window's events run. tabsKept stays
    // false once any tick has seen a change, so a brief flicker of the tabs is caught too.
    connect(&ticks, &QTimer::timeout, this, [&] {
        if (decodes.loadAcquire() > 0)
            ++ticksWhileDecoding;
        tabsKept = tabsKept && hub()->documentCount() == count && hub()->currentDocumentId() == first
            && hub()->tabBar->count() == count && shown()->hasContent();
    });
    ticks.start();
    emit hub()->fileController->openIntoNewDocumentRequested(file);
    ticks.stop();
    // The observer holds references to locals of this test, so it is taken off as soon as the open
    // returns.
    hub()->fileController->pictureDecodeObserver = {};

    QCOMPARE(m_boxes.size(), 0);
    QCOMPARE(decodes.loadAcquire(), 14);
    QCOMPARE(onGuiThread.loadAcquire(), 0);
    QVERIFY(ticksWhileDecoding > 0);
    QVERIFY(tabsKept);
    QCOMPARE(hub()->documentCount(), count + 1);
    QVERIFY(hub()->currentDocumentId() != first);
    QCOMPARE(tabTitle(*hub()->tabBar, hub()->currentDocumentId())->text(), QStringLiteral("fourteen.ivd"));
    int pictures = 0;
    for (QGraphicsItem *item : shown()->items()) {
        if (item->type() != HV_ImageItem::Type)
            continue;
        const auto *image = static_cast<const HV_ImageItem *>(item);
        QCOMPARE(image->currentImage().size(), QSize(8192, 8192));
        // Different buffers show that the initial and the current picture are not sharing one
        // decoded image.
        QVERIFY(image->initialImage.constBits() != image->currentImage().constBits());
        ++pictures;
    }
    QCOMPARE(pictures, 7);
}

void TestDocumentTabs::quitDuringASaveAsksAboutWhatIsOnDisk_data()
{
    QTest::addColumn<bool>("saveAs");
    QTest::addColumn<bool>("committed");
    QTest::addColumn<QString>("question");
    QTest::newRow("Save, quit before the commit")
        << false << false << QStringLiteral("Save changes to photo.ivd (tab 2) before closing?");
    QTest::newRow("Save As of a new document, quit before the commit")
        << true << false << QStringLiteral("Save changes to Untitled (tab 1) before closing?");
    QTest::newRow("Save, quit once the file is replaced") << false << true << QString();
    QTest::newRow("Save As of a new document, quit once the file is there") << true << true << QString();
}

// A document of a picture that takes a while to write is saved, and the
// window is closed (as Ctrl+Q does) while the save writes. The question,
// when there is one, is answered only once the work behind it has ended,
// as a slow reader would answer: what it says is what is on disk.
void TestDocumentTabs::quitDuringASaveAsksAboutWhatIsOnDisk()
{
    QFETCH(bool, saveAs);
    QFETCH(bool, committed);
    QFETCH(QString, question);
    QImage picture(6000, 6000, QImage::Format_RGB32);
    picture.fill(QColor(20, 40, 60));
    auto *image = new HV_ImageItem(picture, QStringLiteral("photo.png"), QTransform::fromScale(0.05, 0.05));
    QString file;
    QByteArray before;
    if (saveAs) {
        file = path(QStringLiteral("named.ivd"));
        addToScene(*shown(), {image});
        InkvaneFileDialog::setDialogResponder(typeName(m_dir->path(), QStringLiteral("named.ivd")));
    } else {
        file = path(QStringLiteral("photo.ivd"));
        {
            HV_QGraphicsView view;
            FileController controller(&view, nullptr);
            // The document is written through a separate view, so the window opens it from disk as
            // an unmodified file. The shape added after that gives the save something new to
            // write.
            addToScene(*sceneOf(&view), {image});
            QVERIFY(controller.writeDocument(file));
        }
        before = TestSupport::readFile(file);
        emit hub()->fileController->openIntoNewDocumentRequested(file);
        QCOMPARE(hub()->documentCount(), 2);
        addShape(shown(), 40);
    }
    // Taken after the set-up and before the save. It holds photo.ivd in the Save rows and nothing
    // in the Save As rows; hidden files are listed so that a leftover with a dotted name would
    // show as well.
    const QStringList folderBefore = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
    // A missing file reads as empty. In the Save As rows before is empty too, so comparing the two
    // tells whether the file has been replaced or created, in both kinds of row.
    const auto onDisk = [&] { return QFileInfo::exists(file) ? TestSupport::readFile(file) : QByteArray(); };
    // A save writes into a file of its own in the folder, unnamed until it
    // takes the document's place.
    const auto writing = [this] { return !filesHeldIn(QCoreApplication::applicationPid(), m_dir->path()).isEmpty(); };
    const auto workDone = [&] {
        return !writing() && QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden) == folderBefore;
    };

    QByteArray askedOver;
    QStringList folderAsked;
    m_answers = {QMessageBox::Discard};
    // The question is held open until the save no longer has a file in the folder and the names
    // are as they were, or a minute has passed. The disk is read after that, so a save that
    // finished behind the question would be noticed.
    m_duringQuestion = [&](int) {
        QTest::qWaitFor(workDone, 60000);
        askedOver = onDisk();
        folderAsked = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
    };
    // The close comes from within the save's wait: once it writes, or once
    // the new file stands where the old one stood.
    bool closed = false;
    QTimer quit;
    quit.setInterval(1);
    connect(&quit, &QTimer::timeout, this, [&] {
        // The uncommitted rows wait until a save file is being written. The committed rows wait
        // until the contents at the path differ from before.
        if (closed || (committed ? onDisk() == before : !writing()))
            return;
        // Set and stopped before the close, because the question's wait runs events and a further
        // tick could otherwise call close again from inside the first call.
        closed = true;
        quit.stop();
        m_window->close();
    });
    quit.start();
    QElapsedTimer clock;
    clock.start();
    if (saveAs)
        hub()->fileController->saveDocumentAs();
    else
        hub()->fileController->saveDocument();
    qInfo("the save returned after %lld ms", static_cast<long long>(clock.elapsed()));
    // Without a commit the close must have come during the save. In the committed rows the save
    // may return before a tick sees the new file, and the wait below lets the timer catch up.
    QVERIFY(closed || committed);
    QTRY_VERIFY_WITH_TIMEOUT(closed && m_window->isHidden(), 60000);

    QStringList asked;
    for (const MessageBoxes::Request &box : qAsConst(m_boxes))
        asked << box.text;
    if (committed) {
        // Once the file is in place the document counts as saved, so the window closes without
        // asking, and the controller has the new path and no changes.
        QCOMPARE(asked, QStringList());
        QVERIFY(onDisk() != before);
        QVERIFY(hub()->fileController->documentPath == file);
        QVERIFY(!hub()->fileController->isModified());
        return;
    }
    QCOMPARE(asked, QStringList{question});
    // The question said that changes were unsaved, so the disk must match that both while it was
    // open and after Discard: old contents or no file, and nothing left behind in the folder.
    QCOMPARE(folderAsked, folderBefore);
    QVERIFY(askedOver == before);
    QVERIFY(onDisk() == before);
}

void TestDocumentTabs::titleAndMarkFollowTheUndoStack()
{
    const QString file = savedDocument(QStringLiteral("plan.ivd"));
    emit hub()->fileController->openIntoNewDocumentRequested(file);
    const int id = hub()->currentDocumentId();
    QVERIFY(!tabMarkedModified(*hub()->tabBar, id));
    addShape(shown(), 40);
    QVERIFY(tabMarkedModified(*hub()->tabBar, id));
    // Undoing back to the saved state clears the mark and redoing sets it again, so it follows the
    // stack's clean state and not the mere fact of an edit. Saving then makes the redone state the
    // clean one.
    shown()->undoStack()->undo();
    QVERIFY(!tabMarkedModified(*hub()->tabBar, id));
    shown()->undoStack()->redo();
    QVERIFY(tabMarkedModified(*hub()->tabBar, id));
    hub()->fileController->saveDocument();
    QVERIFY(!tabMarkedModified(*hub()->tabBar, id));
    QCOMPARE(tabTitle(*hub()->tabBar, id)->text(), QStringLiteral("plan.ivd"));
    // The mark of a tab not shown stays as it was left.
    addShape(shown(), 60);
    hub()->newPlainDocument();
    QVERIFY(tabMarkedModified(*hub()->tabBar, id));
    QVERIFY(!tabMarkedModified(*hub()->tabBar, hub()->currentDocumentId()));
    QCOMPARE(tabTitle(*hub()->tabBar, hub()->currentDocumentId())->text(), QStringLiteral("Untitled"));
}

// Ending a text with nothing typed must leave no trace: no undo step and no empty item that would
// count as content and cause a question on closing.
void TestDocumentTabs::emptyTextLeavesNoStep()
{
    HV_QGraphicsScene *scene = shown();
    emit scene->drawingTool()->textRequested(QPointF(20, 20));
    QVERIFY(hub()->textBeingEdited());
    QVERIFY(scene->isEditingText());
    hub()->finishTextEditing();
    QVERIFY(!hub()->textBeingEdited());
    QCOMPARE(scene->undoStack()->count(), 0);
    QVERIFY(!scene->hasContent());
}

void TestDocumentTabs::typedTextIsOneSelectedStep()
{
    HV_QGraphicsScene *scene = shown();
    emit scene->drawingTool()->textRequested(QPointF(20, 20));
    HV_TextItem *item = hub()->textBeingEdited();
    QVERIFY(item);
    QTest::keyClicks(hub()->view()->viewport(), QStringLiteral("Hello"));
    QCOMPARE(item->toPlainText(), QStringLiteral("Hello"));
    hub()->finishTextEditing();
    // Five keystrokes make one step, so a single undo removes the whole text. The item selected
    // afterwards is the same object that was being typed into.
    QCOMPARE(scene->undoStack()->count(), 1);
    QCOMPARE(scene->undoStack()->text(0), QStringLiteral("Add Text"));
    QCOMPARE(scene->selectedItems(), QList<QGraphicsItem *>{item});
    QVERIFY(!scene->isEditingText());
}

void TestDocumentTabs::tabSwitchCommitsTheText()
{
    HV_QGraphicsScene *scene = shown();
    const int first = hub()->currentDocumentId();
    hub()->newPlainDocument();
    hub()->switchToDocument(first);
    emit scene->drawingTool()->textRequested(QPointF(20, 20));
    QTest::keyClicks(hub()->view()->viewport(), QStringLiteral("Hi"));
    // The scene pointer is kept from before the switch, as shown() now gives the other document.
    // The step has to be on the stack of the tab that was left.
    hub()->switchToDocument(hub()->tabBar->documentIds().last());
    QVERIFY(!hub()->textBeingEdited());
    QCOMPARE(scene->undoStack()->count(), 1);
    QCOMPARE(scene->undoStack()->text(0), QStringLiteral("Add Text"));
    QVERIFY(!scene->isEditingText());
}

void TestDocumentTabs::selectionLabelFollowsTheShownTab()
{
    hub()->newPlainDocument();
    HV_QGraphicsScene *second = shown();
    const QList<QGraphicsItem *> shapes{makeRectItem(QRectF(0, 0, 10, 10)), makeRectItem(QRectF(20, 0, 10, 10))};
    addToScene(*second, shapes);
    second->selectItems(shapes);
    second->refreshSelectionNow();
    auto *label = m_window->findChild<QLabel *>(QStringLiteral("selectionLabel"));
    // Waited for, since the label may be updated only when events are handled.
    QTRY_VERIFY(label->text().contains(QStringLiteral("2 objects")));
}

// Tabs past the window's width are reached by scrolling the strip; the one
// made current, whichever way, is scrolled into view and marked.
void TestDocumentTabs::currentTabInViewAmongMany()
{
    const QString file = savedDocument(QStringLiteral("plan with a long name.ivd"));
    QVERIFY(!file.isEmpty());
    // Whether the strip overflows depends on the width, so this is checked before the steps rely
    // on it.
    QCOMPARE(m_window->width(), 1280);
    const int first = hub()->currentDocumentId();
    DocumentTabBar &bar = *hub()->tabBar;
    const auto newDocument = [this] { hub()->newPlainDocument(); };
    const auto open = [this, &file] { emit hub()->fileController->openIntoNewDocumentRequested(file); };
    const auto switchToFirst = [this, first] { hub()->switchToDocument(first); };
    // The steps reach nine tabs: one at the start, six new, one opened and the last one new. The
    // second open and both switches add none. The text of each step is the message shown if its
    // check fails.
    const QList<QPair<const char *, std::function<void()>>> steps = {
        {"new", newDocument},
        {"new", newDocument},
        {"new", newDocument},
        {"new", newDocument},
        {"new", newDocument},
        {"new", newDocument},
        {"open", open},
        {"switch to the first", switchToFirst},
        // Opening a document already open switches to its tab.
        {"open again", open},
        {"switch back", switchToFirst},
        {"a ninth", newDocument},
    };
    for (const auto &step : steps) {
        step.second();
        // The strip is laid out again once the events posted by the change
        // have been handled: judged before, it shows where tabs were.
        for (int round = 0; round < 10; ++round)
            QCoreApplication::processEvents();
        const int id = hub()->currentDocumentId();
        QCOMPARE(bar.currentDocument(), id);
        QVERIFY2(tabShown(bar, id), step.first);
        QVERIFY2(tabMarkedCurrent(bar, id), step.first);
        // Exactly one tab may be marked, so a mark left on the previous tab fails here.
        for (int other : bar.documentIds())
            QVERIFY2(other == id || !tabMarkedCurrent(bar, other), step.first);
    }
    QCOMPARE(hub()->documentCount(), 9);
    auto *scroll = bar.findChild<QScrollArea *>(QStringLiteral("documentTabScroll"));
    // Proves that the tabs do not all fit, without which the checks above would pass with no
    // scrolling at all. The first tab being out of view afterwards shows that the strip moved to
    // the ninth.
    QVERIFY(scroll->horizontalScrollBar()->maximum() > 0);
    QVERIFY(!tabShown(bar, first));
}

// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
INKVANE_TEST_MAIN(TestDocumentTabs)
#include "tst_documenttabs.moc"
