/*
 * Runs a CutsLayersPanel against a real scene and checks both directions between them: scene
 * changes have to reach the rows, and clicks, drags and deletions have to reach the scene as
 * single undo steps. init() gives each test a fresh scene and a shown panel, and addPath() fills
 * them and empties the undo stack, so step counts start from zero. The panel does part of its work
 * through queued events, so tests call settle() after a change and then fetch cells again, because
 * a rebuild replaces the widgets and items in the rows. Confirmation dialogs are answered by a
 * responder that cleanup() removes.
 */
#include "common/TestMain.h"

#include "app/MessageBoxes.h"
#include "document/HV_ImageItem.h"
#include "document/HV_TextItem.h"
#include "document/LayerPalette.h"
#include "document/SceneTestItems.h"
#include "view/panels/CutsLayersPanel.h"
#include "view/panels/LayerColourDelegate.h"
#include "view/panels/LayerToggleIcon.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolButton>
#include <QUndoStack>

#include <memory>

namespace {

QImage iconImage(const QIcon &icon, const QSize &size)
{
    return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestCutsLayersPanel : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() and cleanup() around each test function and again for each of its data
    // rows, so rows do not see each other's layers or undo steps.
    void init();
    void cleanup();

    void emptyStateWithoutLayers();
    void rowShowsLayer();
    void modeColumn_data();
    void modeColumn();
    void modeChoiceIsOneStep();
    void toggleUndoTexts_data();
    void toggleUndoTexts();
    void hiddenLayerOutputIsOffAndDisabled();
    void eyeShowsIndividuallyHiddenObjects();
    void eyeShowsHiddenLayerWithItsObjects();
    void moveButtonsAtEnds();
    void dragReorders_data();
    void dragReorders();
    void oneRowNeverDrags();
    void deleteAsksFirst();
    void deleteWithShiftSelectsNeighbour();
    void canvasSelectionPicksRow();
    void emptyLayerRowStaysPicked();
    void secondClickReselectsObjects_data();
    void secondClickReselectsObjects();
    void contextMenuShowsHiddenObjects();
    void announcesLayerAfterRefresh();

private:
    HV_PathItem *addPath(int paletteIndex);
    void settle();
    void setFlags(int paletteIndex, bool output, bool show, bool lock);
    QTableWidget *table() const { return m_panel->table(); }
    QToolButton *toggle(int row, int column) const;
    QPoint rowPoint(int row, double fraction = 0.5) const;
    void clickRow(int row);
    void moveTo(const QPoint &position);
    int selectedPalette() const;
    QList<int> order() const { return layerOrder(*m_scene); }

    // Declared before the panel, so that it is destroyed after the panel that points to it.
    std::unique_ptr<HV_QGraphicsScene> m_scene;
    std::unique_ptr<CutsLayersPanel> m_panel;
};

void TestCutsLayersPanel::init()
{
    m_scene = std::make_unique<HV_QGraphicsScene>();
    m_panel = std::make_unique<CutsLayersPanel>();
    m_panel->resize(420, 500);
    m_panel->show();
    // The panel is exposed before the scene is set, so rows built later have real geometry for the
    // mouse positions computed in rowPoint().
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    m_panel->setScene(m_scene.get());
}

void TestCutsLayersPanel::cleanup()
{
    // The responder is shared by the whole program and the tests' lambdas refer to local
    // variables. Left in place it would be called after those are gone.
    MessageBoxes::setResponder({});
    // The panel goes first, as it still holds a pointer to the scene.
    m_panel.reset();
    m_scene.reset();
}

// Items of different layers lie side by side, 12 apart and 10 wide, while two items of one layer
// share the same rectangle. The undo stack is emptied afterwards, so adding items never counts as
// a step in a test, and also any step made earlier is forgotten.
HV_PathItem *TestCutsLayersPanel::addPath(int paletteIndex)
{
    auto *item = makeRectItem(QRectF(paletteIndex * 12, 0, 10, 10), paletteIndex);
    addToScene(*m_scene, {item});
    m_scene->undoStack()->clear();
    settle();
    return item;
}

// Lets the queued rebuilds and selection matches run.
void TestCutsLayersPanel::settle()
{
    // One pass may not be enough, because work done in it can queue further work, such as a
    // selection match after a rebuild.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void TestCutsLayersPanel::setFlags(int paletteIndex, bool output, bool show, bool lock)
{
    // Works on a copy and hands it back through the scene, so the panel hears of the change. The
    // layer must exist already, since the pointer is not checked. No undo step results, which
    // hiddenLayerOutputIsOffAndDisabled() relies on when it expects an empty stack.
    CutLayer layer = *m_scene->cutLayer(paletteIndex);
    layer.output = output;
    layer.show = show;
    layer.lock = lock;
    m_scene->setCutLayer(paletteIndex, layer);
    settle();
}

// Returns null when the cell has no widget. The result is good only until the next rebuild, so
// tests ask again after a change instead of keeping the button.
QToolButton *TestCutsLayersPanel::toggle(int row, int column) const
{
    QWidget *cell = table()->cellWidget(row, column);
    return cell ? cell->findChild<QToolButton *>(QStringLiteral("layerToggleBtn")) : nullptr;
}

// The x of 20 lies inside the first column. The fraction picks the height within the row: 0.5 is
// the middle, 0.2 is near the upper edge and 0.8 near the lower, which decides the gap a drag aims
// at.
QPoint TestCutsLayersPanel::rowPoint(int row, double fraction) const
{
    const int top = table()->rowViewportPosition(row);
    return QPoint(20, top + int(table()->rowHeight(row) * fraction));
}

void TestCutsLayersPanel::clickRow(int row)
{
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, rowPoint(row));
    settle();
}

void TestCutsLayersPanel::moveTo(const QPoint &position)
{
    QWidget *viewport = table()->viewport();
    // The event reports the left button as held, without which the panel could not tell a drag
    // from a passing mouse. No button is named as the cause, as is usual for a move.
    QMouseEvent move(QEvent::MouseMove, position, viewport->mapToGlobal(position), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
}

// A selected row contributes several items, and the layer's palette index is stored in the one in
// column 0. The result is -1 when nothing is selected.
int TestCutsLayersPanel::selectedPalette() const
{
    const QList<QTableWidgetItem *> selected = table()->selectedItems();
    for (const QTableWidgetItem *item : selected) {
        if (item->column() == 0)
            return item->data(Qt::UserRole).toInt();
    }
    return -1;
}

void TestCutsLayersPanel::emptyStateWithoutLayers()
{
    // A panel that never got a scene has to look the same as one whose scene has no layers, which
    // is the state init() leaves behind.
    CutsLayersPanel unbound;
    unbound.show();
    // isHidden() tells whether the widget itself was hidden, whatever its parents do, so it works
    // here without waiting for the window.
    QVERIFY(unbound.table()->isHidden());
    QVERIFY(!unbound.emptyState()->isHidden());

    QVERIFY(table()->isHidden());
    QVERIFY(!m_panel->emptyState()->isHidden());
    auto *title = m_panel->emptyState()->findChild<QLabel *>(QStringLiteral("emptyStateTitle"));
    QCOMPARE(title->text(), QStringLiteral("No layers yet"));

    addPath(3);
    QVERIFY(!table()->isHidden());
    QVERIFY(m_panel->emptyState()->isHidden());
    QCOMPARE(table()->rowCount(), 1);

    // Taking the scene away has to clear the rows too, not just cover them, or they would still
    // refer to layers the panel no longer follows.
    m_panel->setScene(nullptr);
    QCOMPARE(table()->rowCount(), 0);
    QVERIFY(!m_panel->emptyState()->isHidden());
}

void TestCutsLayersPanel::rowShowsLayer()
{
    HV_PathItem *a = addPath(7);
    addPath(7);
    const QStringList headers = {QStringLiteral("Layers"), QStringLiteral("Mode"), QStringLiteral("Output"),
                                 QStringLiteral("Show"), QStringLiteral("Lock")};
    for (int column = 0; column < headers.size(); ++column)
        QCOMPARE(table()->horizontalHeaderItem(column)->text(), headers.at(column));

    const QTableWidgetItem *item = table()->item(0, 0);
    QCOMPARE(item->text(), QStringLiteral("07"));
    QCOMPARE(item->data(Qt::UserRole).toInt(), 7);
    QCOMPARE(item->data(LayerColourDelegate::colourRole).value<QColor>(), layerColor(7));
    QCOMPARE(item->data(LayerColourDelegate::chipTextRole).toString(), QStringLiteral("C07"));
    QCOMPARE(item->data(LayerColourDelegate::hiddenCountRole).toInt(), 0);
    QCOMPARE(item->toolTip(), QString());
    // The exact set of flags matters: the cell cannot be edited or dragged by the view's own
    // means, which leaves reordering to the panel.
    QCOMPARE(item->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);

    m_scene->setMembersHidden({a}, true);
    settle();
    // Hiding an object rebuilt the row, so the earlier pointer must not be used any more.
    item = table()->item(0, 0);
    QCOMPARE(item->data(LayerColourDelegate::hiddenCountRole).toInt(), 1);
    QCOMPARE(item->toolTip(),
             QStringLiteral("1 object(s) on this layer are hidden individually. Right-click to show them."));
    // One of two objects hidden: the eye stays open.
    QCOMPARE(iconImage(toggle(0, 3)->icon(), QSize(24, 24)), iconImage(layerToggleIcon(3, true), QSize(24, 24)));
}

void TestCutsLayersPanel::modeColumn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("image") << "image" << "Image";
    QTest::newRow("text") << "text" << "Text";
    // An empty text stands for a layer that offers the mode choice instead of a fixed label.
    QTest::newRow("path") << "path" << "";
}

void TestCutsLayersPanel::modeColumn()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QGraphicsItem *item = nullptr;
    if (kind == QLatin1String("image")) {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        auto *image = new HV_ImageItem(picture, QStringLiteral("grey.png"), QTransform());
        image->paletteIndex = 2;
        item = image;
    } else if (kind == QLatin1String("text")) {
        auto *label = new HV_TextItem(QPointF(0, 0));
        label->paletteIndex = 2;
        item = label;
    } else {
        item = makeRectItem(QRectF(0, 0, 10, 10), 2);
    }
    addToScene(*m_scene, {item});
    settle();

    QTableWidgetItem *modeItem = table()->item(0, 1);
    auto *combo = qobject_cast<QComboBox *>(table()->cellWidget(0, 1));
    if (text.isEmpty()) {
        QVERIFY(combo);
        // The cell holds either a combo box or a text item, never both, or the text would lie
        // behind the box.
        QVERIFY(!modeItem);
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(2), QStringLiteral("Fill+Outline"));
        // The entry's data is the stored mode and not its position: the third entry, index 2,
        // stands for mode 3. Code that reads the choice has to use the data.
        QCOMPARE(combo->itemData(2).toInt(), 3);
        QCOMPARE(combo->currentData().toInt(), m_scene->cutLayer(2)->mode);
        return;
    }
    QVERIFY(!combo);
    QVERIFY(modeItem);
    QCOMPARE(modeItem->text(), text);
    QVERIFY(!(modeItem->flags() & Qt::ItemIsEditable));
    QVERIFY(modeItem->toolTip().startsWith(QStringLiteral("This layer holds only ")));

    // A vector object joining the layer brings the mode choice back.
    addPath(2);
    QVERIFY(qobject_cast<QComboBox *>(table()->cellWidget(0, 1)));
    QVERIFY(!table()->item(0, 1));
}

void TestCutsLayersPanel::modeChoiceIsOneStep()
{
    addPath(4);
    auto *combo = qobject_cast<QComboBox *>(table()->cellWidget(0, 1));
    QVERIFY(combo);
    QCOMPARE(combo->currentData().toInt(), int(CutLayerOutline));
    // One key press moves from Outline to the next entry, Fill, and the step is expected at once,
    // without settling first.
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(m_scene->undoStack()->count(), 1);
    QCOMPARE(m_scene->undoStack()->undoText(), QStringLiteral("Change Layer Mode"));
    QCOMPARE(m_scene->cutLayer(4)->mode, int(CutLayerFill));
    settle();
    // The change rebuilds the row, so the box is fetched anew. It has to show the new mode without
    // its own setup being taken for another choice.
    auto *rebuilt = qobject_cast<QComboBox *>(table()->cellWidget(0, 1));
    QCOMPARE(rebuilt->currentData().toInt(), int(CutLayerFill));

    m_scene->undoStack()->undo();
    settle();
    QCOMPARE(qobject_cast<QComboBox *>(table()->cellWidget(0, 1))->currentData().toInt(), int(CutLayerOutline));
    // count() includes undone steps, so the single step is still there after undoing.
    QCOMPARE(m_scene->undoStack()->count(), 1);
}

void TestCutsLayersPanel::toggleUndoTexts_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("before");
    QTest::addColumn<QString>("text");
    // The text names what the click does, so it depends on the state before it: a layer whose
    // output is on gives the text for disabling.
    QTest::newRow("output off") << 2 << true << "Disable Layer Output";
    QTest::newRow("output on") << 2 << false << "Enable Layer Output";
    QTest::newRow("hide") << 3 << true << "Hide Layer";
    QTest::newRow("show") << 3 << false << "Show Layer";
    QTest::newRow("lock") << 4 << false << "Lock Layer";
    QTest::newRow("unlock") << 4 << true << "Unlock Layer";
}

void TestCutsLayersPanel::toggleUndoTexts()
{
    QFETCH(int, column);
    QFETCH(bool, before);
    QFETCH(QString, text);
    addPath(1);
    addPath(6);
    // Looks the layer up on each call, so it gives the state at that moment, after the click as
    // well as after the undo.
    const auto flag = [this, column] {
        const CutLayer *layer = m_scene->cutLayer(6);
        return column == 2 ? layer->output : column == 3 ? layer->show : layer->lock;
    };
    // The two flags not under test are set to output on, shown and unlocked as needed. A hidden
    // layer in particular would disable the output button and make its rows fail.
    setFlags(6, column == 2 ? before : true, column == 3 ? before : true, column == 4 ? before : false);
    m_scene->undoStack()->clear();
    const CutLayer untouched = *m_scene->cutLayer(1);

    // Layer 6 sits in row 1, below layer 1, which must come through the click unchanged.
    QToolButton *button = toggle(1, column);
    QVERIFY(button && button->isEnabled());
    QCOMPARE(iconImage(button->icon(), button->iconSize()), iconImage(layerToggleIcon(column, before), button->iconSize()));
    // The click rebuilds the row while the button is still handling it.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(m_scene->undoStack()->count(), 1);
    QCOMPARE(m_scene->undoStack()->undoText(), text);
    QCOMPARE(flag(), !before);
    // Asked for without settling: the new row has to be in place as soon as the click returns, and
    // with a new button in it.
    QToolButton *rebuilt = toggle(1, column);
    QVERIFY(rebuilt != button);
    QCOMPARE(iconImage(rebuilt->icon(), rebuilt->iconSize()),
             iconImage(layerToggleIcon(column, !before), rebuilt->iconSize()));
    QCOMPARE(m_scene->cutLayer(1)->output, untouched.output);
    QCOMPARE(m_scene->cutLayer(1)->show, untouched.show);
    QCOMPARE(m_scene->cutLayer(1)->lock, untouched.lock);
    settle();

    m_scene->undoStack()->undo();
    QCOMPARE(flag(), before);
    settle();
}

void TestCutsLayersPanel::hiddenLayerOutputIsOffAndDisabled()
{
    addPath(5);
    setFlags(5, true, false, false);
    QToolButton *output = toggle(0, 2);
    QVERIFY(!output->isEnabled());
    // The switch shows off although the layer's stored output is on. The click must not change
    // that stored value, so that showing the layer again brings its output back.
    QCOMPARE(iconImage(output->icon(), QSize(34, 24)), iconImage(layerToggleIcon(2, false), QSize(34, 24)));
    QCOMPARE(output->toolTip(),
             QStringLiteral("This layer is hidden, so it is not part of the job. Show it to change its output."));
    QTest::mouseClick(output, Qt::LeftButton);
    QCOMPARE(m_scene->undoStack()->count(), 0);
    QVERIFY(m_scene->cutLayer(5)->output);
}

void TestCutsLayersPanel::eyeShowsIndividuallyHiddenObjects()
{
    HV_PathItem *a = addPath(3);
    HV_PathItem *b = addPath(3);
    m_scene->setMembersHidden({a, b}, true);
    settle();
    QToolButton *eye = toggle(0, 3);
    // The layer itself is still shown. The eye closes because none of its objects can be seen,
    // whereas with one of two hidden, as in rowShowsLayer(), it stays open.
    QCOMPARE(iconImage(eye->icon(), QSize(24, 24)), iconImage(layerToggleIcon(3, false), QSize(24, 24)));
    QCOMPARE(eye->toolTip(), QStringLiteral("Everything on this layer is hidden individually. Click to show it."));

    QTest::mouseClick(eye, Qt::LeftButton);
    QCOMPARE(m_scene->undoStack()->count(), 1);
    QCOMPARE(m_scene->undoStack()->undoText(), QStringLiteral("Show Layer"));
    QVERIFY(m_scene->cutLayer(3)->show);
    // The click clears the hiding of each object instead of hiding the layer, which toggling the
    // layer's own flag would have done.
    QVERIFY(!a->hiddenIndividually && !b->hiddenIndividually);
    QVERIFY(a->isVisible() && b->isVisible());
    settle();
    QCOMPARE(iconImage(toggle(0, 3)->icon(), QSize(24, 24)), iconImage(layerToggleIcon(3, true), QSize(24, 24)));
}

void TestCutsLayersPanel::eyeShowsHiddenLayerWithItsObjects()
{
    HV_PathItem *a = addPath(3);
    HV_PathItem *b = addPath(3);
    m_scene->setMembersHidden({a, b}, true);
    setFlags(3, true, false, false);
    QUndoStack *stack = m_scene->undoStack();
    stack->clear();

    // Layer and objects are hidden at the same time here. Showing just the layer would leave it
    // looking empty, so one click lifts both.
    QTest::mouseClick(toggle(0, 3), Qt::LeftButton);
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->undoText(), QStringLiteral("Show Layer"));
    QVERIFY(m_scene->cutLayer(3)->show);
    QVERIFY(!a->hiddenIndividually && !b->hiddenIndividually);
    QVERIFY(a->isVisible() && b->isVisible());
    settle();

    stack->undo();
    // One undo has to bring back both kinds of hiding, so they belong in the same command.
    QVERIFY(!m_scene->cutLayer(3)->show);
    QVERIFY(a->hiddenIndividually && b->hiddenIndividually);
    QVERIFY(!a->isVisible() && !b->isVisible());
    settle();
}

void TestCutsLayersPanel::moveButtonsAtEnds()
{
    for (int palette : {1, 2, 3})
        addPath(palette);
    QUndoStack *stack = m_scene->undoStack();
    // Moving the first row up or the last row down has nowhere to go and must not leave an empty
    // step on the undo stack.
    clickRow(0);
    m_panel->moveSelectedLayerUp();
    clickRow(2);
    m_panel->moveSelectedLayerDown();
    QCOMPARE(stack->count(), 0);

    clickRow(0);
    m_panel->moveSelectedLayerDown();
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->undoText(), QStringLiteral("Move Layer Down"));
    settle();
    QCOMPARE(order(), QList<int>({2, 1, 3}));
    // The selection follows the layer, not the row number: layer 1 is now in row 1 and still
    // selected, so the next call moves it up again without another click.
    QCOMPARE(selectedPalette(), 1);
    m_panel->moveSelectedLayerUp();
    settle();
    QCOMPARE(stack->undoText(), QStringLiteral("Move Layer Up"));
    QCOMPARE(order(), QList<int>({1, 2, 3}));
}

void TestCutsLayersPanel::dragReorders_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("overRow");
    QTest::addColumn<double>("fraction");
    // The drop position is a gap between rows. Taking row 0 over row 2 at 0.8 aims below the last
    // row, so 1, 2, 3 becomes 2, 3, 1. Taking row 1 over row 0 at 0.8 aims at the gap between
    // them, which is the dragged row's own upper edge, so nothing moves.
    QTest::addColumn<QList<int>>("expected"); // empty: no command

    QTest::newRow("first below last") << 0 << 2 << 0.8 << QList<int>{2, 3, 1};
    QTest::newRow("last above first") << 2 << 0 << 0.2 << QList<int>{3, 1, 2};
    QTest::newRow("first below second") << 0 << 1 << 0.8 << QList<int>{2, 1, 3};
    QTest::newRow("own upper boundary") << 1 << 0 << 0.8 << QList<int>{};
    QTest::newRow("own lower boundary") << 1 << 2 << 0.2 << QList<int>{};
}

void TestCutsLayersPanel::dragReorders()
{
    QFETCH(int, from);
    QFETCH(int, overRow);
    QFETCH(double, fraction);
    QFETCH(QList<int>, expected);
    for (int palette : {1, 2, 3})
        addPath(palette);
    // Remembered by palette index before the drag, since the row number no longer identifies the
    // layer afterwards.
    const int dragged = order().at(from);
    QWidget *viewport = table()->viewport();

    QTest::mousePress(viewport, Qt::LeftButton, {}, rowPoint(from));
    const QPoint over = rowPoint(overRow, fraction);
    // A first move of 12 pixels towards the target gets the drag going, and the second takes it to
    // the drop position.
    moveTo(rowPoint(from) + QPoint(0, over.y() > rowPoint(from).y() ? 12 : -12));
    moveTo(over);
    QWidget *line = nullptr;
    // The drop line has no object name, so it is recognised by the colour in its style sheet among
    // the direct children of the viewport.
    for (QWidget *child : viewport->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->styleSheet().contains(QLatin1String("#2B6BE6")))
            line = child;
    }
    QVERIFY(line && line->isVisible());
    QCOMPARE(line->height(), 3);
    QCOMPARE(viewport->cursor().shape(), Qt::ClosedHandCursor);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, over);
    QVERIFY(!line->isVisible());

    QUndoStack *stack = m_scene->undoStack();
    settle();
    if (expected.isEmpty()) {
        QCOMPARE(stack->count(), 0);
        QCOMPARE(order(), QList<int>({1, 2, 3}));
        return;
    }
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->undoText(), QStringLiteral("Move Layer"));
    QCOMPARE(order(), expected);
    QCOMPARE(selectedPalette(), dragged);
}

void TestCutsLayersPanel::oneRowNeverDrags()
{
    addPath(1);
    QWidget *viewport = table()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowPoint(0));
    // Both moves go far beyond what starts a drag when there are several rows. With one row there
    // is no other place to drop, so neither the line nor the closed hand may appear.
    moveTo(rowPoint(0) + QPoint(0, 60));
    moveTo(rowPoint(0) + QPoint(0, 120));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowPoint(0) + QPoint(0, 120));
    QVERIFY(viewport->cursor().shape() != Qt::ClosedHandCursor);
    for (QWidget *child : viewport->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        QVERIFY(!child->styleSheet().contains(QLatin1String("#2B6BE6")));
    settle();
    QCOMPARE(m_scene->undoStack()->count(), 0);
}

void TestCutsLayersPanel::deleteAsksFirst()
{
    addPath(1);
    addPath(2);
    clickRow(1);
    QList<MessageBoxes::Request> asked;
    // Any value but 0 answers with the request's own escape button, as if the dialog had been
    // dismissed, and 0 presses the delete button.
    int answer = -1;
    MessageBoxes::setResponder([&](const MessageBoxes::Request &request) {
        asked << request;
        return answer == 0 ? MessageBoxes::Answer::named(0) : MessageBoxes::Answer::named(request.escapeNamedButton);
    });

    m_panel->deleteSelectedLayer();
    QCOMPARE(asked.size(), 1);
    // Refers into the list, so it must not be used after the second request is appended below,
    // which may move the elements.
    const MessageBoxes::Request &request = asked.first();
    QCOMPARE(request.title, QStringLiteral("Delete Layer"));
    QCOMPARE(request.text, QStringLiteral("Delete layer 02 and all artwork on it?"));
    QCOMPARE(request.informativeText, QStringLiteral("You can undo this action."));
    QCOMPARE(request.icon, QMessageBox::Warning);
    QCOMPARE(request.parent, static_cast<QWidget *>(m_panel.get()));
    QCOMPARE(request.buttons, QMessageBox::StandardButtons(QMessageBox::NoButton));
    QCOMPARE(request.namedButtons.size(), 2);
    QCOMPARE(request.namedButtons.at(0).text, QStringLiteral("Delete Layer"));
    QCOMPARE(request.namedButtons.at(0).role, QMessageBox::DestructiveRole);
    QCOMPARE(request.namedButtons.at(0).styleSheet, QStringLiteral("background:#D93025;color:white;"));
    QCOMPARE(request.namedButtons.at(1).text, QStringLiteral("Cancel"));
    QCOMPARE(request.namedButtons.at(1).role, QMessageBox::RejectRole);
    // Cancel is both the default and the escape button, so neither Enter nor Escape deletes
    // anything by accident.
    QCOMPARE(request.defaultNamedButton, 1);
    QCOMPARE(request.escapeNamedButton, 1);
    QVERIFY(!request.styleSheet.isEmpty());
    settle();
    QCOMPARE(m_scene->undoStack()->count(), 0);
    QVERIFY(m_scene->cutLayer(2));

    answer = 0;
    m_panel->deleteSelectedLayer();
    QCOMPARE(asked.size(), 2);
    QCOMPARE(m_scene->undoStack()->count(), 1);
    QCOMPARE(m_scene->undoStack()->undoText(), QStringLiteral("Delete Layer"));
    QVERIFY(!m_scene->cutLayer(2));
    // The artwork goes together with the layer in the one step counted above.
    QVERIFY(m_scene->itemsOnLayer(2).isEmpty());
    settle();
    // The deleted layer was in the last row, so the selection moves to the row that is now last.
    QCOMPARE(selectedPalette(), 1);
}

void TestCutsLayersPanel::deleteWithShiftSelectsNeighbour()
{
    for (int palette : {1, 2, 3})
        addPath(palette);
    int asked = 0;
    // Should the question come up in spite of Shift, it is answered with delete, so the layers
    // would still go and only the counter would give it away.
    MessageBoxes::setResponder([&asked](const MessageBoxes::Request &) {
        ++asked;
        return MessageBoxes::Answer::named(0);
    });
    QSignalSpy deletable(m_panel.get(), &CutsLayersPanel::deletableChanged);

    clickRow(1);
    QTest::keyPress(m_panel.get(), Qt::Key_Shift, Qt::ShiftModifier);
    // The panel is called directly rather than through a key event, so the pressed Shift has to be
    // visible in the application's state. Without this check a failure there would look like a
    // fault in the deletion.
    QVERIFY(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
    m_panel->deleteSelectedLayer();
    QCOMPARE(m_scene->undoStack()->count(), 1);
    settle();
    QCOMPARE(order(), QList<int>({1, 3}));
    // Layer 3 moved up into the row that layer 2 left, and the selection stays at that row.
    QCOMPARE(selectedPalette(), 3);

    // The last row goes: the new last row is picked.
    m_panel->deleteSelectedLayer();
    settle();
    QCOMPARE(order(), QList<int>({1}));
    QCOMPARE(selectedPalette(), 1);
    // Shift is released again, as the application's key state outlives the panel and would reach
    // later tests.
    QTest::keyRelease(m_panel.get(), Qt::Key_Shift);
    QCOMPARE(asked, 0);
    QCOMPARE(m_scene->undoStack()->count(), 2);
    QVERIFY(deletable.last().first().toBool());

    m_scene->undoStack()->undo();
    settle();
    QCOMPARE(order(), QList<int>({1, 3}));
}

void TestCutsLayersPanel::canvasSelectionPicksRow()
{
    HV_PathItem *one = addPath(1);
    HV_PathItem *three = addPath(3);
    QSignalSpy announced(m_panel.get(), &CutsLayersPanel::layerSelected);
    QSignalSpy deletable(m_panel.get(), &CutsLayersPanel::deletableChanged);

    m_scene->selectItems({three});
    settle();
    QCOMPARE(selectedPalette(), 3);
    QVERIFY(!announced.isEmpty());
    QCOMPARE(announced.last().first().toInt(), 3);
    QVERIFY(deletable.last().first().toBool());
    // Following the canvas does not select anything more there.
    QCOMPARE(m_scene->selectionCache().size(), 1);

    m_scene->selectItems({one, three});
    settle();
    // Objects from two layers match no single row, so the row selection is dropped and deleting is
    // switched off, while the canvas keeps both objects.
    QCOMPARE(selectedPalette(), -1);
    QCOMPARE(table()->currentRow(), -1);
    QVERIFY(!deletable.last().first().toBool());
    QCOMPARE(m_scene->selectionCache().size(), 2);

    // A group on layer 1 holding a member on layer 3 picks the member's layer.
    auto *member = makeRectItem(QRectF(60, 0, 5, 5), 3);
    auto *group = new HV_GroupItem;
    // The group and its member are put on different layers on purpose, so the result shows which
    // of the two is counted.
    group->paletteIndex = 1;
    group->setFlag(QGraphicsItem::ItemIsSelectable);
    m_scene->addItem(group);
    group->addMembers({member});
    addToScene(*m_scene, {group});
    m_scene->selectItems({group});
    settle();
    QCOMPARE(selectedPalette(), 3);

    // A text object's editor child is no object of its own.
    auto *text = new HV_TextItem(QPointF(80, 0));
    text->paletteIndex = 1;
    addToScene(*m_scene, {text});
    // Makes sure there is a child at all, or the check below would prove nothing.
    QVERIFY(!text->childItems().isEmpty());
    m_scene->selectItems({text});
    settle();
    QCOMPARE(selectedPalette(), 1);
}

void TestCutsLayersPanel::emptyLayerRowStaysPicked()
{
    HV_PathItem *path = addPath(1);
    // A layer can exist without objects, and it still gets a row, here row 1 below layer 1.
    m_scene->addCutLayers({CutLayer::newLayer(5)});
    settle();
    m_scene->selectItems({path});
    settle();
    QSignalSpy announced(m_panel.get(), &CutsLayersPanel::layerSelected);
    QSignalSpy deletable(m_panel.get(), &CutsLayersPanel::deletableChanged);

    // The click empties the canvas selection, as the layer has nothing to select. That empty
    // selection comes back to the panel as a change and must not drop the row just picked.
    clickRow(1);
    QCOMPARE(m_scene->selectionCache().size(), 0);
    QCOMPARE(selectedPalette(), 5);
    QCOMPARE(announced.last().first().toInt(), 5);
    QVERIFY(deletable.last().first().toBool());

    // Pressing below the rows drops the pick and the canvas selection.
    m_scene->selectItems({path});
    settle();
    QCOMPARE(selectedPalette(), 1);
    // Five pixels above the viewport's lower edge, which is well below the two rows.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, QPoint(20, table()->viewport()->height() - 5));
    settle();
    QCOMPARE(selectedPalette(), -1);
    QCOMPARE(m_scene->selectionCache().size(), 0);
    QVERIFY(!deletable.last().first().toBool());
}

void TestCutsLayersPanel::secondClickReselectsObjects_data()
{
    QTest::addColumn<bool>("show");
    QTest::addColumn<bool>("lock");
    QTest::addColumn<int>("selected");
    // Objects on a locked or hidden layer cannot be selected, so the row is picked while the
    // canvas selection stays empty.
    QTest::newRow("shown") << true << false << 2;
    QTest::newRow("locked") << true << true << 0;
    QTest::newRow("hidden") << false << false << 0;
}

void TestCutsLayersPanel::secondClickReselectsObjects()
{
    QFETCH(bool, show);
    QFETCH(bool, lock);
    QFETCH(int, selected);
    addPath(1);
    HV_PathItem *a = addPath(2);
    addPath(2);
    setFlags(2, true, show, lock);

    QSignalSpy announced(m_panel.get(), &CutsLayersPanel::layerSelected);
    clickRow(1);
    QCOMPARE(selectedPalette(), 2);
    QCOMPARE(announced.last().first().toInt(), 2);
    QCOMPARE(m_scene->selectionCache().size(), selected);
    if (selected) {
        // Narrows the canvas to one of the two objects. The row stays selected, so the next click
        // does not change the row selection and has to select the objects again all the same.
        m_scene->selectItems({a});
        settle();
        QCOMPARE(selectedPalette(), 2);
        QCOMPARE(m_scene->selectionCache().size(), 1);
    }
    clickRow(1);
    QCOMPARE(m_scene->selectionCache().size(), selected);

    // Ctrl keeps the canvas as it is.
    if (selected) {
        m_scene->selectItems({a});
        settle();
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(1));
        settle();
        // The limit also admits an empty selection; what must not happen is that the second object
        // is added.
        QVERIFY(m_scene->selectionCache().size() <= 1);
    }
}

void TestCutsLayersPanel::contextMenuShowsHiddenObjects()
{
    addPath(1);
    HV_PathItem *a = addPath(2);
    HV_PathItem *b = addPath(2);
    addPath(2);
    m_scene->setMembersHidden({a, b}, true);
    settle();
    m_scene->undoStack()->clear();
    QWidget *viewport = table()->viewport();

    QContextMenuEvent plain(QContextMenuEvent::Mouse, rowPoint(0), viewport->mapToGlobal(rowPoint(0)));
    QApplication::sendEvent(viewport, &plain);
    // No menu is made for a layer with no individually hidden objects, since it would have nothing
    // to offer.
    QVERIFY(!m_panel->findChild<QMenu *>());

    QContextMenuEvent hidden(QContextMenuEvent::Mouse, rowPoint(1), viewport->mapToGlobal(rowPoint(1)));
    QApplication::sendEvent(viewport, &hidden);
    // The menu opens without blocking, so sendEvent returns and the test can look for it as a
    // child of the panel.
    auto *menu = m_panel->findChild<QMenu *>();
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->actions().size(), 1);
    // Two of the layer's three objects are hidden, and the text counts those two. The undo step
    // carries the same text.
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("Show 2 hidden object(s)"));
    menu->actions().first()->trigger();
    menu->close();
    QCOMPARE(m_scene->undoStack()->count(), 1);
    QCOMPARE(m_scene->undoStack()->undoText(), QStringLiteral("Show 2 hidden object(s)"));
    QVERIFY(!a->hiddenIndividually && !b->hiddenIndividually);
    QVERIFY(a->isVisible() && b->isVisible());
    // The menu is removed some time after closing, so the check waits. Menus left behind would
    // pile up under the panel.
    QTRY_VERIFY(!m_panel->findChild<QMenu *>());
}

void TestCutsLayersPanel::announcesLayerAfterRefresh()
{
    // A new document's layers reach the settings page without a picked row:
    // the active layer when it has a row, else the first.
    HV_QGraphicsScene other;
    // Layer 4 would be in the first row, so announcing 9 shows that the active layer goes before
    // the first one.
    addToScene(other, {makeRectItem(QRectF(0, 0, 5, 5), 4), makeRectItem(QRectF(0, 0, 5, 5), 9)});
    other.setActivePalette(9);
    CutsLayersPanel panel;
    QSignalSpy announced(&panel, &CutsLayersPanel::layerSelected);
    QSignalSpy deletable(&panel, &CutsLayersPanel::deletableChanged);
    panel.setScene(&other);
    // Checked without settling: setScene() announces the layer before it returns, and just once.
    QCOMPARE(announced.size(), 1);
    QCOMPARE(announced.first().first().toInt(), 9);
    QCOMPARE(deletable.size(), 1);
    // Announcing a layer does not pick its row, so there is nothing to delete yet.
    QVERIFY(!deletable.first().first().toBool());
    QCOMPARE(panel.table()->selectedItems().size(), 0);

    // Already announced and still there: a rebuild stays quiet.
    panel.refresh();
    QCOMPARE(announced.size(), 1);
    // Unlike the layer, the state of the delete action is sent again on a refresh, so receivers
    // have to cope with repeated equal values.
    QCOMPARE(deletable.size(), 2);
}

// The class has Q_OBJECT inside a .cpp file, so the moc output is included after it; without that
// the test would not link.
INKVANE_TEST_MAIN(TestCutsLayersPanel)
#include "tst_cutslayerspanel.moc"
