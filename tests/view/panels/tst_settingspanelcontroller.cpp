/*
 * Drives a real settings page and its controller against a real scene, checking what the page
 * shows and what an edit, a preset or a save writes back. Input goes through the page's own
 * widgets or direct controller calls, and results are read from cut layers, object records, the
 * undo stack, preset files and job snapshots. The layers hold the settings of objects on a layer,
 * an object's own record counts for objects off every layer, and the global default record takes
 * edits when nothing is in scope. Because tests change that global record, it is saved before and
 * restored after each run.
 */
#include "common/TestMain.h"
#include "common/WidgetTestSupport.h"

#include "document/HV_ImageItem.h"
#include "document/SceneTestItems.h"
#include "document/PlotProperties.h"
#include "document/PresetFiles.h"
#include "job/JobItem.h"
#include "job/Performer.h"
#include "view/panels/CutsLayersPanel.h"
#include "view/panels/PropertiesFileRow.h"
#include "view/panels/SettingsPage.h"
#include "view/panels/SettingsPanelController.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUndoStack>

#include <memory>

namespace {

// Builds on the current defaults, so a preset differs from a fresh record only in its name,
// engraving speed and outline passes. Tests that expect a preset to be recognised by its values
// must match both numbers: 120 with 2 passes for Oak, not 120 alone.
PlotProperties presetRecord(const QString &name, double engraveSpeed, int passes)
{
    PlotProperties p = *defaultPlotProperties;
    p.name = name;
    p.infill.engraveSpeed = engraveSpeed;
    p.outline.passes = passes;
    return p;
}

// The search starts at the widget itself and climbs to the top-level window. It returns null when
// no widget on the way has the name.
QWidget *ancestorNamed(QWidget *widget, const QString &name)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->objectName() == name)
            return w;
    }
    return nullptr;
}

// Every field of two layers but the engraving speed.
void compareAllButEngraveSpeed(const CutLayer &a, const CutLayer &b)
{
    CutLayer left = a;
    CutLayer right = b;
    // Both copies get the same speed, so comparing the whole infill then covers every other field
    // of it. The caller's layers are untouched. A failed QCOMPARE returns from this helper only;
    // the calling test goes on but is still reported as failed.
    left.infill.engraveSpeed = right.infill.engraveSpeed = 0;
    QCOMPARE(left.infill, right.infill);
    QCOMPARE(left.outline, right.outline);
    QCOMPARE(left.mode, right.mode);
    QCOMPARE(left.name, right.name);
}

// The p and P fields of the first cut block of the scene's job.
QString jobPowerFields(const HV_QGraphicsScene &scene)
{
    Performer performer(nullptr, takeJobSnapshot(scene), Preferences::JobOrder());
    const QString text = performer.buildJobText([] { return false; });
    // The searched text has nine characters, so adding 8 lands on its final p, which stays in the
    // result. When the text is absent, indexOf gives -1 and the sum is 7, which the next line
    // turns into an empty string. For "x100y100p4P4i" the result is "p4P4".
    const int from = text.indexOf(QLatin1String("x100y100p")) + 8;
    return from < 8 ? QString() : text.mid(from, text.indexOf(QLatin1Char('i'), from) - from);
}

} // namespace

// Qt Test calls init and cleanup around every test function, and again for each row of a function
// that has a _data partner. Each row therefore starts with a new folder, page, scene and
// controller.
class TestSettingsPanelController : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void nothingInScope();
    void scopeOfSelection_data();
    void scopeOfSelection();
    void objectsOnTwoLayersShowMixedValues();
    void scopedLayerStaysUntilSelection();
    void scopedLayerWaitsForSelectionToEnd();
    void pickedRowScopesLayer();
    void editWritesOneFieldPerLayer();
    void editOfOffLayerObject();
    void editWithNothingInScopeChangesDefaults();
    void typedPresetNameSurvivesEdit();
    void presetAppliedToScopedLayer();
    void powerLimitsMoveTogether_data();
    void powerLimitsMoveTogether();
    void presetPowerLimitsReadAsStored();
    void invalidPresetChangesNothing();
    void presetOnOffLayerObjectReplacesItsRecord();
    void deletingPresetClearsLabels();
    void deletingPresetClearsDerivedNames_data();
    void deletingPresetClearsDerivedNames();
    void deletingUnusedPresetPushesNothing();
    void saveRefusesBadNameBeforeCommitting();
    void saveAsksForName();
    void saveRefusesMixedValues();
    void saveAppliesNewPreset();
    void sceneSwitchReloads();
    void wheelStepsOnlyAFocusedField_data();
    void wheelStepsOnlyAFocusedField();

private:
    // The page as the right panel builds it, reading the preset folder.
    void makePage();
    HV_PathItem *addPath(int paletteIndex);
    HV_PathItem *addOffLayerPath();
    void setLayerSpeed(int paletteIndex, double speed);
    void select(const QList<QGraphicsItem *> &items);
    void scopeTo(int paletteIndex);
    void choosePreset(const QString &name);
    void typeAndEnter(const char *field, const QString &text);
    void typeName(const QString &name);
    QComboBox *combo(const char *name) const;
    QString scopeLabel() const;
    QString presetLabel() const;
    bool infillShown() const;
    bool outlineShown() const;

    // A copy by value of the global record, since the tests write through the
    // defaultPlotProperties pointer itself.
    PlotProperties m_savedDefault;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsPage> m_page;
    std::unique_ptr<HV_QGraphicsScene> m_scene;
    // Declared last so that it is also destroyed first, ahead of the scene and the page it works
    // on. The order matches the one in cleanup.
    std::unique_ptr<SettingsPanelController> m_controller;
};

void TestSettingsPanelController::init()
{
    // Taken before anything that can fail, because cleanup copies it back over the global
    // defaults.
    m_savedDefault = *defaultPlotProperties;
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    PlotProperties broken = presetRecord(QStringLiteral("Broken"), 150, 1);
    // This one value makes the Broken preset unacceptable when it is applied, while the file
    // itself can still be written and listed. invalidPresetChangesNothing relies on that.
    broken.infill.infillTravelSpeed = 1e8;
    for (const PlotProperties &p : {presetRecord(QStringLiteral("Oak"), 120, 2),
                                    presetRecord(QStringLiteral("Pine"), 80, 1),
                                    broken})
        QVERIFY(savePlotPropertiesToFile(m_dir->filePath(p.name + QStringLiteral(".ivp")), &p, nullptr));

    // The preset files are already written at this point, because the page reads the folder when
    // it is built.
    m_scene = std::make_unique<HV_QGraphicsScene>();
    makePage();
}

void TestSettingsPanelController::makePage()
{
    // The old controller must go before its page is replaced, since it was built on a pointer to
    // that page. This matters when a test calls makePage a second time to have the preset folder
    // read again.
    m_controller.reset();
    m_page = std::make_unique<SettingsPage>(nullptr, m_dir->path());
    m_page->resize(600, 900);
    // Expanded so that the outline fields are there for the tests that type into them.
    m_page->setOutlineExpanded(true);
    m_page->show();
    // Focus inside a window takes effect only while the window is active, and several tests check
    // or depend on which field has the focus.
    QApplication::setActiveWindow(m_page.get());
    QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
    m_controller = std::make_unique<SettingsPanelController>(m_page.get());
    m_controller->setScene(m_scene.get());
}

void TestSettingsPanelController::cleanup()
{
    // The controller goes first, while the scene and page it refers to still exist. The folder
    // goes last, after the page that reads presets from it.
    m_controller.reset();
    m_scene.reset();
    m_page.reset();
    m_dir.reset();
    *defaultPlotProperties = m_savedDefault;
}

// Returns a 10 by 10 rectangle on the given layer. The scene owns the item, and the layer can be
// read with cutLayer as soon as this returns.
HV_PathItem *TestSettingsPanelController::addPath(int paletteIndex)
{
    auto *item = makeRectItem(QRectF(0, 0, 10, 10), paletteIndex);
    addToScene(*m_scene, {item});
    // Drops any steps recorded so far, so a test can compare the undo count with plain numbers. A
    // test that needs earlier steps must therefore add its paths first.
    m_scene->undoStack()->clear();
    return item;
}

HV_PathItem *TestSettingsPanelController::addOffLayerPath()
{
    // Put in the scene without being recorded on a layer.
    auto *item = makeRectItem(QRectF(20, 0, 10, 10));
    m_scene->addItem(item);
    return item;
}

void TestSettingsPanelController::setLayerSpeed(int paletteIndex, double speed)
{
    // Works on a copy and hands the whole layer back, which lets the scene announce the change.
    // The layer must exist, as the pointer is dereferenced. Writing this way adds no undo step, so
    // tests can prepare layers and still expect a count of 0.
    CutLayer layer = *m_scene->cutLayer(paletteIndex);
    layer.infill.engraveSpeed = speed;
    m_scene->setCutLayer(paletteIndex, layer);
}

void TestSettingsPanelController::select(const QList<QGraphicsItem *> &items)
{
    m_scene->selectItems(items);
}

void TestSettingsPanelController::scopeTo(int paletteIndex)
{
    // The selection is emptied and announced first, because a live selection takes precedence over
    // a scoped layer, as scopedLayerWaitsForSelectionToEnd shows.
    m_scene->clearSelection();
    m_scene->refreshSelection();
    m_controller->scopeToLayer(paletteIndex);
}

void TestSettingsPanelController::choosePreset(const QString &name)
{
    QComboBox *presets = combo("presetCombo");
    const int index = presets->findText(name);
    QVERIFY(index >= 0);
    presets->setCurrentIndex(index);
    // Setting the index from code does not emit activated, which Qt reserves for a choice made by
    // the user. It is emitted by hand so the choice is handled as a user's pick, also when the
    // same entry is chosen again.
    emit presets->activated(index);
}

void TestSettingsPanelController::typeAndEnter(const char *field, const QString &text)
{
    QComboBox *box = combo(field);
    // Selecting the old text makes the typed text replace it. Without this, typing 250 into a
    // field showing 300 could join the two numbers. Return then commits the value.
    box->lineEdit()->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// No Return is sent, so the name stays typed but unconfirmed, which is the state the save tests
// start from.
void TestSettingsPanelController::typeName(const QString &name)
{
    QComboBox *presets = combo("presetCombo");
    presets->lineEdit()->setFocus();
    presets->lineEdit()->selectAll();
    QTest::keyClicks(presets->lineEdit(), name);
}

QComboBox *TestSettingsPanelController::combo(const char *name) const
{
    // Finds a field by its object name anywhere below the page, so the tests depend on these names
    // and not on the layout.
    auto *found = m_page->findChild<QComboBox *>(QString::fromLatin1(name));
    Q_ASSERT(found);
    return found;
}

QString TestSettingsPanelController::scopeLabel() const
{
    return m_page->findChild<QLabel *>(QStringLiteral("layerScopeLabel"))->text();
}

QString TestSettingsPanelController::presetLabel() const
{
    return m_page->presetRow()->currentText();
}

bool TestSettingsPanelController::infillShown() const
{
    // The card is reached through a field that sits on it. isHidden tells whether the card itself
    // was hidden, whereas isVisible would also depend on its parents being shown.
    return !ancestorNamed(combo("engravingSpeedCombo"), QStringLiteral("settingsCard"))->isHidden();
}

bool TestSettingsPanelController::outlineShown() const
{
    return !ancestorNamed(combo("cuttingSpeedCombo"), QStringLiteral("settingsCard"))->isHidden();
}

// Both cards are hidden, yet the page still holds values: those of the global defaults, under the
// name Default.
void TestSettingsPanelController::nothingInScope()
{
    QVERIFY(!infillShown());
    QVERIFY(!outlineShown());
    QCOMPARE(scopeLabel(), QStringLiteral("No layer - object settings"));
    QCOMPARE(m_page->infillValues(), defaultPlotProperties->infill);
    QCOMPARE(presetLabel(), QStringLiteral("Default"));
}

void TestSettingsPanelController::scopeOfSelection_data()
{
    QTest::addColumn<QList<int>>("paths");  // palette index per path, -1 off-layer
    QTest::addColumn<QList<int>>("images"); // palette index per image
    QTest::addColumn<QList<int>>("modes");  // mode per layer, in palette order 1, 2, ...
    QTest::addColumn<QString>("scope");
    QTest::addColumn<bool>("infill");
    QTest::addColumn<bool>("outline");

    // The rows show what the mode numbers mean to the page: 1 shows outline only, 2 infill only
    // and 3 both. With several layers the page shows a card if any of them needs it. Objects off
    // every layer show both cards, and an image shows Infill even on a layer in mode 1.
    const QList<int> none;
    QTest::newRow("outline layer") << QList<int>{1} << none << QList<int>{1} << "Layer 01" << false << true;
    QTest::newRow("fill layer") << QList<int>{1} << none << QList<int>{2} << "Layer 01" << true << false;
    QTest::newRow("fill and outline") << QList<int>{1} << none << QList<int>{3} << "Layer 01" << true << true;
    QTest::newRow("off layer") << QList<int>{-1} << none << none << "No layer - object settings" << true << true;
    QTest::newRow("outline and fill layers")
        << QList<int>{1, 2} << none << QList<int>{1, 2} << "Multiple layers" << true << true;
    QTest::newRow("two outline layers")
        << QList<int>{1, 2} << none << QList<int>{1, 1} << "Multiple layers" << false << true;
    QTest::newRow("layer and off layer")
        << QList<int>{1, -1} << none << QList<int>{1} << "Multiple layers" << true << true;
    QTest::newRow("image on outline layer") << none << QList<int>{1} << QList<int>{1} << "Layer 01" << true << false;
    QTest::newRow("image and path on outline layer")
        << QList<int>{1} << QList<int>{1} << QList<int>{1} << "Layer 01" << true << true;
}

void TestSettingsPanelController::scopeOfSelection()
{
    QFETCH(QList<int>, paths);
    QFETCH(QList<int>, images);
    QFETCH(QList<int>, modes);
    QFETCH(QString, scope);
    QFETCH(bool, infill);
    QFETCH(bool, outline);

    QList<QGraphicsItem *> items;
    for (int palette : paths)
        items << (palette >= 0 ? addPath(palette) : addOffLayerPath());
    for (int palette : images) {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        auto *image = new HV_ImageItem(picture, QStringLiteral("grey.png"), QTransform());
        // Set before the image is added, so that its layer exists when the loop over the modes
        // dereferences it.
        image->paletteIndex = palette;
        addToScene(*m_scene, {image});
        items << image;
    }
    // List position i belongs to palette index i + 1. For {1, 2}, layer 1 gets mode 1 and layer 2
    // gets mode 2. The layers must have been created by the items above.
    for (int i = 0; i < modes.size(); ++i) {
        CutLayer layer = *m_scene->cutLayer(i + 1);
        layer.mode = modes.at(i);
        m_scene->setCutLayer(i + 1, layer);
    }
    select(items);
    QCOMPARE(scopeLabel(), scope);
    QCOMPARE(infillShown(), infill);
    QCOMPARE(outlineShown(), outline);
}

void TestSettingsPanelController::objectsOnTwoLayersShowMixedValues()
{
    HV_PathItem *a = addPath(4);
    HV_PathItem *b = addPath(7);
    setLayerSpeed(4, 300);
    setLayerSpeed(7, 500);
    // The objects' own records do not count for objects on layers.
    PlotProperties own = *a->plotProperties();
    own.infill.infillPower = 77;
    a->setPlotProperties(own);

    select({a, b});
    // A field whose value differs between the layers, here 300 and 500, is shown blank. Infill
    // power is 4 on both layers and is shown, although the first object's own record says 77.
    QCOMPARE(combo("engravingSpeedCombo")->currentText(), QString());
    QCOMPARE(combo("infillPowerCombo")->currentText(), QStringLiteral("4"));
    QCOMPARE(scopeLabel(), QStringLiteral("Multiple layers"));
    QCOMPARE(presetLabel(), QStringLiteral("Custom"));

    // Two layers that both hold a preset's values show that preset.
    setLayerSpeed(4, 120);
    setLayerSpeed(7, 120);
    for (int palette : {4, 7}) {
        CutLayer layer = *m_scene->cutLayer(palette);
        // Two passes together with a speed of 120 are Oak's values. The speed alone would not name
        // the preset. The page follows these layer changes without a new selection.
        layer.outline.passes = 2;
        m_scene->setCutLayer(palette, layer);
    }
    QCOMPARE(combo("engravingSpeedCombo")->currentText(), QStringLiteral("120"));
    QCOMPARE(presetLabel(), QStringLiteral("Oak"));
}

void TestSettingsPanelController::scopedLayerStaysUntilSelection()
{
    HV_PathItem *path = addPath(2);
    // Layer 5 has no objects, so it can come into scope only through scopeToLayer and not through
    // a selection.
    m_scene->addCutLayers({CutLayer::newLayer(5)});
    CutLayer empty = *m_scene->cutLayer(5);
    empty.mode = CutLayerFill;
    empty.infill.engraveSpeed = 222;
    m_scene->setCutLayer(5, empty);

    m_controller->scopeToLayer(5);
    QCOMPARE(m_controller->scopedPaletteIndex(), 5);
    QCOMPARE(scopeLabel(), QStringLiteral("Layer 05"));
    QCOMPARE(combo("engravingSpeedCombo")->currentText(), QStringLiteral("222"));
    QVERIFY(infillShown());
    QVERIFY(!outlineShown());

    // Refreshes without a selection keep it.
    m_scene->refreshSelection();
    setLayerSpeed(2, 111);
    QCOMPARE(scopeLabel(), QStringLiteral("Layer 05"));
    QCOMPARE(combo("engravingSpeedCombo")->currentText(), QStringLiteral("222"));

    // A missing layer leaves the scope as it was.
    m_controller->scopeToLayer(9);
    QCOMPARE(m_controller->scopedPaletteIndex(), 5);

    select({path});
    // Selecting an object drops the scoped layer for good: the index is -1, and when the selection
    // ends the page goes to no layer instead of back to layer 5.
    QCOMPARE(m_controller->scopedPaletteIndex(), -1);
    QCOMPARE(scopeLabel(), QStringLiteral("Layer 02"));
    m_scene->clearSelection();
    m_scene->refreshSelection();
    QCOMPARE(scopeLabel(), QStringLiteral("No layer - object settings"));
}

void TestSettingsPanelController::scopedLayerWaitsForSelectionToEnd()
{
    // An image on an Outline layer is selected: its Infill must stay
    // editable even when a layer is announced meanwhile.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    auto *image = new HV_ImageItem(picture, QStringLiteral("grey.png"), QTransform());
    image->paletteIndex = 3;
    addToScene(*m_scene, {image});
    CutLayer layer = *m_scene->cutLayer(3);
    layer.mode = CutLayerOutline;
    m_scene->setCutLayer(3, layer);
    m_scene->addCutLayers({CutLayer::newLayer(6)});
    select({image});

    // The request is remembered while the image is selected, but the page stays on layer 3. Once
    // the selection is empty, layer 6 comes into scope without a second call.
    m_controller->scopeToLayer(6);
    QCOMPARE(scopeLabel(), QStringLiteral("Layer 03"));
    QVERIFY(infillShown());
    QVERIFY(!outlineShown());

    m_scene->clearSelection();
    m_scene->refreshSelection();
    QCOMPARE(scopeLabel(), QStringLiteral("Layer 06"));
}

void TestSettingsPanelController::pickedRowScopesLayer()
{
    // The cut-layer table drives the scope the way the main window wires it.
    HV_PathItem *path = addPath(2);
    setLayerSpeed(2, 140);
    m_scene->addCutLayers({CutLayer::newLayer(5)});
    setLayerSpeed(5, 210);
    CutsLayersPanel panel;
    // Selection and scope reach the controller by two routes here: through the scene, and through
    // the panel's signal. The test checks that both agree after each click.
    connect(&panel, &CutsLayersPanel::layerSelected, m_controller.get(), &SettingsPanelController::scopeToLayer);
    panel.resize(400, 300);
    panel.show();
    panel.setScene(m_scene.get());
    QTableWidget *table = panel.table();
    // Clicks 20 pixels in from the left and at half the row's height, in viewport coordinates. The
    // pending events are run afterwards so that work queued by the click is done before the checks
    // read the result.
    const auto clickRow = [table](int row) {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          QPoint(20, table->rowViewportPosition(row) + table->rowHeight(row) / 2));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };

    // Row 0 is layer 2, whose single path becomes selected by the click. Row 1 is layer 5, which
    // has no objects, so clicking it empties the selection and leaves the layer itself in scope.
    clickRow(0);
    QCOMPARE(m_scene->selectionCache().size(), 1);
    QCOMPARE(scopeLabel(), QStringLiteral("Layer 02"));
    QCOMPARE(combo("engravingSpeedCombo")->currentText(), QStringLiteral("140"));

    clickRow(1);
    QCOMPARE(m_scene->selectionCache().size(), 0);
    QCOMPARE(scopeLabel(), QStringLiteral("Layer 05"));
    QCOMPARE(combo("engravingSpeedCombo")->currentText(), QStringLiteral("210"));
    // An edit reaches the scoped layer even though nothing is selected, and the layer stays in
    // scope after the write.
    typeAndEnter("engravingSpeedCombo", QStringLiteral("215"));
    QCOMPARE(m_scene->cutLayer(5)->infill.engraveSpeed, 215.0);
    QCOMPARE(scopeLabel(), QStringLiteral("Layer 05"));

    select({path});
    QCoreApplication::processEvents();
    QCOMPARE(scopeLabel(), QStringLiteral("Layer 02"));
    // With the panel connected, the picked object's layer is also the scoped one. Without a panel,
    // scopedLayerStaysUntilSelection ends at -1 after the same selection.
    QCOMPARE(m_controller->scopedPaletteIndex(), 2);
}

void TestSettingsPanelController::editWritesOneFieldPerLayer()
{
    HV_PathItem *a = addPath(4);
    HV_PathItem *b = addPath(7);
    setLayerSpeed(4, 300);
    setLayerSpeed(7, 500);
    CutLayer four = *m_scene->cutLayer(4);
    four.outline.passes = 3;
    four.infill.infillPower = 12;
    four.appliedPresetName = QStringLiteral("Oak");
    m_scene->setCutLayer(4, four);
    // Both copies are taken after the setup and before the edit. They hold the differing passes
    // and powers which the edit must leave alone on each layer.
    const CutLayer fourBefore = *m_scene->cutLayer(4);
    const CutLayer sevenBefore = *m_scene->cutLayer(7);
    select({a, b});
    QCOMPARE(combo("infillPowerCombo")->currentText(), QString());

    QUndoStack *stack = m_scene->undoStack();
    typeAndEnter("engravingSpeedCombo", QStringLiteral("250"));
    // One commit makes one undo step per layer, two in total, and not a single grouped step.
    QCOMPARE(stack->count(), 2);
    QCOMPARE(stack->command(0)->text(), QStringLiteral("Edit Layer Settings"));
    QCOMPARE(stack->command(1)->text(), QStringLiteral("Edit Layer Settings"));
    QCOMPARE(m_scene->cutLayer(4)->infill.engraveSpeed, 250.0);
    QCOMPARE(m_scene->cutLayer(7)->infill.engraveSpeed, 250.0);
    compareAllButEngraveSpeed(*m_scene->cutLayer(4), fourBefore);
    compareAllButEngraveSpeed(*m_scene->cutLayer(7), sevenBefore);
    // Any edit of a layer ends its tie to the applied preset, so the label is cleared along with
    // the write. Undo brings back both the speed and the label Oak.
    QCOMPARE(m_scene->cutLayer(4)->appliedPresetName, QString());
    // The page reloaded once after both writes: the edited field is common
    // now, the others still mixed.
    QCOMPARE(combo("engravingSpeedCombo")->currentText(), QStringLiteral("250"));
    QCOMPARE(combo("infillPowerCombo")->currentText(), QString());
    // The record of an object on a layer follows the layer's new values.
    QCOMPARE(a->plotProperties()->infill.engraveSpeed, 250.0);

    // Each layer undoes on its own.
    stack->undo();
    const bool fourBack = m_scene->cutLayer(4)->infill.engraveSpeed == 300.0;
    const bool sevenBack = m_scene->cutLayer(7)->infill.engraveSpeed == 500.0;
    // Exactly one of the two layers must be back. Which one comes first is left open, so the order
    // of the writes may change without breaking the test. The speed is mixed again, 250 against
    // 300 or 500, and the field goes blank.
    QVERIFY(fourBack != sevenBack);
    QCOMPARE(combo("engravingSpeedCombo")->currentText(), QString());
    stack->undo();
    QCOMPARE(m_scene->cutLayer(4)->infill.engraveSpeed, 300.0);
    QCOMPARE(m_scene->cutLayer(7)->infill.engraveSpeed, 500.0);
    QCOMPARE(m_scene->cutLayer(4)->appliedPresetName, QStringLiteral("Oak"));
}

void TestSettingsPanelController::editOfOffLayerObject()
{
    HV_PathItem *item = addOffLayerPath();
    select({item});
    QCOMPARE(item->plotProperties()->name, QStringLiteral("Default"));
    const PlotProperties before = *item->plotProperties();

    typeAndEnter("cuttingSpeedCombo", QStringLiteral("42"));
    QCOMPARE(m_scene->undoStack()->count(), 0);
    QCOMPARE(item->plotProperties()->name, QStringLiteral("Custom"));
    QCOMPARE(item->plotProperties()->outline.cutSpeed, 42.0);
    // The expected record still carries the name Default while the edited one is called Custom,
    // and the two compare equal. Equality of these records therefore does not cover the name,
    // which is why the name is checked separately.
    PlotProperties expected = before;
    expected.outline.cutSpeed = 42;
    QCOMPARE(*item->plotProperties(), expected);
    QCOMPARE(presetLabel(), QStringLiteral("Custom"));
    // The object has its own record, so an edit of it must not leak into the global defaults.
    QCOMPARE(defaultPlotProperties->outline.cutSpeed, m_savedDefault.outline.cutSpeed);
}

void TestSettingsPanelController::editWithNothingInScopeChangesDefaults()
{
    // With nothing in scope the edit goes to the global default record and leaves no undo step.
    // The fields are on hidden cards here; the key events are sent straight to the combo box.
    typeAndEnter("engravingSpeedCombo", QStringLiteral("333"));
    QCOMPARE(defaultPlotProperties->infill.engraveSpeed, 333.0);
    QCOMPARE(m_scene->undoStack()->count(), 0);
    QCOMPARE(combo("engravingSpeedCombo")->currentText(), QStringLiteral("333"));
}

void TestSettingsPanelController::typedPresetNameSurvivesEdit()
{
    HV_PathItem *item = addPath(1);
    select({item});
    typeName(QStringLiteral("Maple"));
    QVERIFY(m_page->presetRow()->nameEdited());
    typeAndEnter("engravingSpeedCombo", QStringLiteral("275"));
    QCOMPARE(m_scene->undoStack()->count(), 1);
    // The edit makes the page reload, and the reload must not overwrite a name the user has typed
    // but not yet saved.
    QCOMPARE(presetLabel(), QStringLiteral("Maple"));

    // Without a typed name the row shows the label of the new values.
    m_page->presetRow()->setCurrentPresetName(QStringLiteral("Default"), false);
    typeAndEnter("engravingSpeedCombo", QStringLiteral("120"));
    QCOMPARE(presetLabel(), QStringLiteral("Custom"));
}

void TestSettingsPanelController::presetAppliedToScopedLayer()
{
    addPath(2);
    scopeTo(2);
    QUndoStack *stack = m_scene->undoStack();
    choosePreset(QStringLiteral("Oak"));
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->text(0), QStringLiteral("Apply Preset to Layer"));
    const CutLayer *layer = m_scene->cutLayer(2);
    QCOMPARE(layer->appliedPresetName, QStringLiteral("Oak"));
    QCOMPARE(layer->infill.engraveSpeed, 120.0);
    QCOMPARE(layer->outline.passes, 2);
    QCOMPARE(layer->name, QString());
    // The layer had no name of its own. Applying a preset leaves the name empty and marks it as
    // detached.
    QVERIFY(layer->nameDetached);
    QCOMPARE(presetLabel(), QStringLiteral("Oak"));
    QCOMPARE(scopeLabel(), QStringLiteral("Layer 02"));

    // Choosing the preset the layer already has changes nothing and must not add an empty undo
    // step.
    choosePreset(QStringLiteral("Oak"));
    QCOMPARE(stack->count(), 1);

    // A layer named after the preset applied to it keeps that name's origin.
    CutLayer named = *layer;
    named.name = QStringLiteral("Oak");
    // Makes the name count as derived from the applied preset. When Pine is applied, the name Oak
    // stays and its source is kept as the origin, which lets a later deletion of Oak still find
    // the name.
    named.nameDetached = false;
    m_scene->setCutLayer(2, named);
    choosePreset(QStringLiteral("Pine"));
    QCOMPARE(stack->count(), 2);
    QCOMPARE(m_scene->cutLayer(2)->originPresetName, QStringLiteral("Oak"));
    QVERIFY(!m_scene->cutLayer(2)->nameDetached);
    QCOMPARE(m_scene->cutLayer(2)->appliedPresetName, QStringLiteral("Pine"));
}

void TestSettingsPanelController::powerLimitsMoveTogether_data()
{
    QTest::addColumn<bool>("onLayer");
    QTest::addColumn<QStringList>("edits"); // "max" or "min", "=", the typed value
    QTest::addColumn<double>("minPower");
    QTest::addColumn<double>("maxPower");
    QTest::addColumn<QString>("written");
    // Each starts from a minimum of 10 and a maximum of 60.
    QTest::newRow("max 1 then min 4") << true << QStringList{"max=1", "min=4"} << 4.0 << 4.0 << "p4P4";
    QTest::newRow("min 4 then max 1") << true << QStringList{"min=4", "max=1"} << 1.0 << 1.0 << "p1P1";
    QTest::newRow("min above max") << true << QStringList{"min=70"} << 70.0 << 70.0 << "p70P70";
    QTest::newRow("max within") << true << QStringList{"max=30"} << 10.0 << 30.0 << "p10P30";
    // Objects off every layer are never output: their record alone tells.
    QTest::newRow("object off any layer, max 1") << false << QStringList{"max=1"} << 1.0 << 1.0 << QString();
}

void TestSettingsPanelController::powerLimitsMoveTogether()
{
    QFETCH(bool, onLayer);
    QFETCH(QStringList, edits);
    QFETCH(double, minPower);
    QFETCH(double, maxPower);
    QFETCH(QString, written);
    // Starts from the defaults so that every other outline field is valid, and then fixes just the
    // two limits.
    OutlineSettings start = defaultPlotProperties->outline;
    start.minPower = 10;
    start.maxPower = 60;
    HV_PathItem *item = onLayer ? addPath(3) : addOffLayerPath();
    if (onLayer) {
        CutLayer layer = *m_scene->cutLayer(3);
        layer.mode = CutLayerOutline;
        layer.outline = start;
        m_scene->setCutLayer(3, layer);
    } else {
        PlotProperties own = *item->plotProperties();
        own.outline = start;
        item->setPlotProperties(own);
    }
    select({item});

    for (const QString &edit : qAsConst(edits)) {
        const QStringList parts = edit.split(QLatin1Char('='));
        typeAndEnter(parts.first() == QLatin1String("max") ? "outlineMaxPowerCombo" : "outlineMinPowerCombo",
                     parts.last());
        // Crossing the other limit is settled by moving it and is not reported as an error.
        QVERIFY(m_page->errorText().isEmpty());
    }
    // Bound after the edits, because an edit can put a new record in place of the one that was
    // there before.
    const OutlineSettings &stored = onLayer ? m_scene->cutLayer(3)->outline : item->plotProperties()->outline;
    QCOMPARE(stored.minPower, minPower);
    QCOMPARE(stored.maxPower, maxPower);
    // The boxes show what the edit made of the other limit.
    QCOMPARE(combo("outlineMinPowerCombo")->currentText(), QString::number(minPower));
    QCOMPARE(combo("outlineMaxPowerCombo")->currentText(), QString::number(maxPower));
    if (onLayer)
        QCOMPARE(jobPowerFields(*m_scene), written);
}

void TestSettingsPanelController::presetPowerLimitsReadAsStored()
{
    PlotProperties reversed = presetRecord(QStringLiteral("Reversed"), 120, 1);
    // The limits are reversed on purpose, with the maximum of 1 below the minimum of 4. Applying a
    // preset keeps them that way, unlike typing a limit, which moves the other one.
    reversed.outline.maxPower = 1;
    reversed.outline.minPower = 4;
    QVERIFY(savePlotPropertiesToFile(m_dir->filePath(QStringLiteral("Reversed.ivp")), &reversed, nullptr));
    // A new page is needed for the file just written to appear in the preset list.
    makePage();
    addPath(2);
    CutLayer layer = *m_scene->cutLayer(2);
    layer.mode = CutLayerOutline;
    m_scene->setCutLayer(2, layer);
    scopeTo(2);

    choosePreset(QStringLiteral("Reversed"));
    QCOMPARE(m_scene->cutLayer(2)->outline.maxPower, 1.0);
    QCOMPARE(m_scene->cutLayer(2)->outline.minPower, 4.0);
    QCOMPARE(combo("outlineMaxPowerCombo")->currentText(), QStringLiteral("1"));
    QCOMPARE(combo("outlineMinPowerCombo")->currentText(), QStringLiteral("4"));
    // The job puts the lower number after p and the higher after P, whichever field holds it. A
    // maximum of 1 and a minimum of 4 thus give p1P4, while the stored values stay reversed.
    QCOMPARE(jobPowerFields(*m_scene), QStringLiteral("p1P4"));

    // Another field's edit leaves them as they are.
    typeAndEnter("cuttingSpeedCombo", QStringLiteral("42"));
    QCOMPARE(m_scene->cutLayer(2)->outline.maxPower, 1.0);
    QCOMPARE(m_scene->cutLayer(2)->outline.minPower, 4.0);
}

void TestSettingsPanelController::invalidPresetChangesNothing()
{
    addPath(2);
    setLayerSpeed(2, 260);
    scopeTo(2);
    const CutLayer before = *m_scene->cutLayer(2);
    // One unacceptable value rejects the whole preset. The valid speed of 150 in the same file is
    // not taken either, and the layer keeps 260, its empty label and its undo history.
    choosePreset(QStringLiteral("Broken"));
    QCOMPARE(m_page->errorText(), QStringLiteral("This preset contains invalid or mixed settings."));
    QCOMPARE(m_scene->undoStack()->count(), 0);
    QCOMPARE(m_scene->cutLayer(2)->infill, before.infill);
    QCOMPARE(m_scene->cutLayer(2)->appliedPresetName, QString());
    QCOMPARE(combo("engravingSpeedCombo")->currentText(), QStringLiteral("260"));
}

void TestSettingsPanelController::presetOnOffLayerObjectReplacesItsRecord()
{
    // Records are replaced only through the object, which owns each copy:
    // under the address and leak sanitizers this shows no leak and no
    // double free when the object goes.
    HV_PathItem *item = addOffLayerPath();
    select({item});
    choosePreset(QStringLiteral("Oak"));
    QCOMPARE(item->plotProperties()->name, QStringLiteral("Oak"));
    QCOMPARE(item->plotProperties()->infill.engraveSpeed, 120.0);
    // Compares addresses, not contents: the object must hold its own copy and not point at the
    // record kept by the preset list. The check against defaultPlotProperties below does the same
    // for the Default entry.
    QVERIFY(item->plotProperties() != m_page->presetRow()->findPreset(QStringLiteral("Oak")));
    choosePreset(QStringLiteral("Pine"));
    QCOMPARE(item->plotProperties()->name, QStringLiteral("Pine"));
    QCOMPARE(item->plotProperties()->infill.engraveSpeed, 80.0);
    QCOMPARE(presetLabel(), QStringLiteral("Pine"));
    typeAndEnter("infillPowerCombo", QStringLiteral("9"));
    QCOMPARE(item->plotProperties()->name, QStringLiteral("Custom"));
    QCOMPARE(item->plotProperties()->infill.infillPower, 9.0);
    choosePreset(QStringLiteral("Default"));
    QVERIFY(item->plotProperties() != defaultPlotProperties);
    QCOMPARE(m_scene->undoStack()->count(), 0);

    m_scene->clearSelection();
    // removeItem hands ownership back to the caller, so the test has to delete the item itself.
    // The selection is cleared first and refreshed afterwards, so the page moves on to no layer.
    m_scene->removeItem(item);
    delete item;
    m_scene->refreshSelection();
    QCOMPARE(scopeLabel(), QStringLiteral("No layer - object settings"));
}

void TestSettingsPanelController::deletingPresetClearsLabels()
{
    // All paths are added before any preset is applied, since addPath clears the undo stack. Layer
    // 5 gets no preset and must not appear in the step counted below.
    for (int palette : {1, 3, 5})
        addPath(palette);
    for (int palette : {1, 3}) {
        scopeTo(palette);
        choosePreset(QStringLiteral("Oak"));
    }
    QUndoStack *stack = m_scene->undoStack();
    const int before = stack->count();

    m_page->presetRow()->setCurrentPresetName(QStringLiteral("Oak"), false);
    m_page->presetRow()->findChild<QToolButton *>(QStringLiteral("presetDeleteBtn"))->click();

    // Clearing both labels is one step with two children, one for each layer that used Oak, so a
    // single undo restores both labels.
    QCOMPARE(stack->count(), before + 1);
    const QUndoCommand *step = stack->command(stack->count() - 1);
    QCOMPARE(step->text(), QStringLiteral("Clear deleted preset labels"));
    QCOMPARE(step->childCount(), 2);
    QCOMPARE(step->child(0)->text(), QStringLiteral("Clear deleted preset label"));
    for (int palette : {1, 3}) {
        const CutLayer *layer = m_scene->cutLayer(palette);
        QCOMPARE(layer->appliedPresetName, QString());
        QCOMPARE(layer->infill.engraveSpeed, 120.0);
        QCOMPARE(layer->outline.passes, 2);
    }
    QCOMPARE(m_page->statusText(), QStringLiteral("Deleted preset 'Oak'. Layer settings were kept."));
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("Oak.ivp"))));
    QVERIFY(!m_page->presetRow()->findPreset(QStringLiteral("Oak")));
    // The scoped layer's label falls back to what its values match.
    QCOMPARE(presetLabel(), QStringLiteral("Custom"));

    stack->undo();
    QCOMPARE(m_scene->cutLayer(1)->appliedPresetName, QStringLiteral("Oak"));
    QCOMPARE(m_scene->cutLayer(3)->appliedPresetName, QStringLiteral("Oak"));
}

void TestSettingsPanelController::deletingPresetClearsDerivedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("applied");
    QTest::addColumn<bool>("detached");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("nameAfter");

    // The rows delete Oak. The layer's name goes only if it is Oak, is not detached, and came from
    // Oak, either by its origin or, with no origin, by the preset applied now. The applied label
    // goes whenever it is Oak. In the last row the label goes and the name Cut stays.
    QTest::newRow("named by the applied preset") << "Oak" << "Oak" << false << "" << true << "";
    QTest::newRow("named by an earlier application") << "Oak" << "Pine" << false << "Oak" << true << "";
    QTest::newRow("detached name stays") << "Oak" << "Oak" << true << "" << true << "Oak";
    QTest::newRow("name of another origin") << "Oak" << "" << false << "Elm" << false << "Oak";
    QTest::newRow("same name, nothing applied") << "Oak" << "" << false << "" << false << "Oak";
    QTest::newRow("applied only") << "Cut" << "Oak" << false << "" << true << "Cut";
}

void TestSettingsPanelController::deletingPresetClearsDerivedNames()
{
    QFETCH(QString, name);
    QFETCH(QString, applied);
    QFETCH(bool, detached);
    QFETCH(QString, origin);
    QFETCH(bool, changed);
    QFETCH(QString, nameAfter);

    addPath(4);
    CutLayer layer = *m_scene->cutLayer(4);
    layer.name = name;
    layer.appliedPresetName = applied;
    layer.nameDetached = detached;
    layer.originPresetName = origin;
    m_scene->setCutLayer(4, layer);

    m_page->presetRow()->setCurrentPresetName(QStringLiteral("Oak"), false);
    // Calls the controller directly in place of the button. The preset to delete is the one named
    // in the row, which is why the name is set first.
    m_controller->onDeleteRequested();
    // A layer that needs no change adds no undo step, as in the rows with Elm as origin or with
    // nothing applied.
    QCOMPARE(m_scene->undoStack()->count(), changed ? 1 : 0);
    const CutLayer *after = m_scene->cutLayer(4);
    QCOMPARE(after->name, nameAfter);
    QCOMPARE(after->appliedPresetName, applied == QLatin1String("Oak") ? QString() : applied);
    QCOMPARE(after->nameDetached, detached);
    // The origin describes the name, so it is cleared together with the name and kept as long as
    // the name stays.
    QCOMPARE(after->originPresetName, nameAfter.isEmpty() ? QString() : origin);
}

// No layer uses Pine, so its deletion leaves no empty step on the undo stack but is still reported
// in the status text.
void TestSettingsPanelController::deletingUnusedPresetPushesNothing()
{
    addPath(1);
    m_page->presetRow()->setCurrentPresetName(QStringLiteral("Pine"), false);
    m_page->presetRow()->findChild<QToolButton *>(QStringLiteral("presetDeleteBtn"))->click();
    QCOMPARE(m_scene->undoStack()->count(), 0);
    QCOMPARE(m_page->statusText(), QStringLiteral("Deleted preset 'Pine'. Layer settings were kept."));
}

void TestSettingsPanelController::saveRefusesBadNameBeforeCommitting()
{
    // A typed, unconfirmed value would change the defaults if committed.
    QComboBox *speed = combo("engravingSpeedCombo");
    speed->lineEdit()->selectAll();
    // Typed without Return, so 321 stands in the field but has not been committed. Nothing is in
    // scope, which makes the global defaults the place a commit would write to.
    QTest::keyClicks(speed, QStringLiteral("321"));
    typeName(QStringLiteral("a/b"));
    m_page->presetRow()->findChild<QToolButton *>(QStringLiteral("presetSaveBtn"))->click();
    QCOMPARE(m_page->errorText(),
             QStringLiteral("Use a preset name without path separators or reserved characters."));
    // The name has to be checked before pending values are committed. In the other order a refused
    // save would still have changed the defaults to 321.
    QCOMPARE(defaultPlotProperties->infill.engraveSpeed, m_savedDefault.infill.engraveSpeed);
    QVERIFY(combo("presetCombo")->lineEdit()->hasFocus());
    // The part after the separator must not be taken as a file name of its own.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("b.ivp"))));
}

void TestSettingsPanelController::saveAsksForName()
{
    HV_PathItem *item = addPath(1);
    setLayerSpeed(1, 275);
    select({item});
    QCOMPARE(presetLabel(), QStringLiteral("Custom"));
    // Puts the focus on another field, so that finding it in the name field afterwards shows that
    // the save moved it there.
    combo("engravingSpeedCombo")->setFocus();
    m_page->presetRow()->findChild<QToolButton *>(QStringLiteral("presetSaveBtn"))->click();
    QCOMPARE(m_page->statusText(), QStringLiteral("Type a name in Properties, then click Save."));
    QVERIFY(combo("presetCombo")->lineEdit()->hasFocus());
    // The whole name is selected, so the user can type a new one straight over Custom.
    QCOMPARE(combo("presetCombo")->lineEdit()->selectedText(), QStringLiteral("Custom"));
}

void TestSettingsPanelController::saveRefusesMixedValues()
{
    HV_PathItem *a = addPath(4);
    HV_PathItem *b = addPath(7);
    // Only layer 4 is changed. Layer 7 keeps the speed of a new layer, which leaves the selection
    // with two speeds and no single record to save.
    setLayerSpeed(4, 300);
    select({a, b});
    typeName(QStringLiteral("Maple"));
    m_page->presetRow()->findChild<QToolButton *>(QStringLiteral("presetSaveBtn"))->click();
    QCOMPARE(m_page->errorText(),
             QStringLiteral("Choose one set of settings or resolve all mixed values before saving."));
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("Maple.ivp"))));
    // The typed name is kept after the refusal, so the user can resolve the values and save
    // without typing it again.
    QCOMPARE(presetLabel(), QStringLiteral("Maple"));
}

void TestSettingsPanelController::saveAppliesNewPreset()
{
    addPath(2);
    setLayerSpeed(2, 275);
    scopeTo(2);
    typeName(QStringLiteral("Maple"));
    m_page->presetRow()->findChild<QToolButton *>(QStringLiteral("presetSaveBtn"))->click();
    QCOMPARE(m_page->statusText(), QStringLiteral("Saved preset 'Maple'."));
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("Maple.ivp"))));
    // The file is read back to check what was really stored. The loader returns a record that the
    // caller owns.
    std::unique_ptr<PlotProperties> saved(getPlotPropertiesFromFile(m_dir->filePath(QStringLiteral("Maple.ivp"))));
    QCOMPARE(saved->infill.engraveSpeed, 275.0);
    // Saving also applies the new preset to the layer in scope, as an undo step of its own with
    // the same text as a preset chosen from the list.
    QCOMPARE(m_scene->cutLayer(2)->appliedPresetName, QStringLiteral("Maple"));
    QCOMPARE(m_scene->undoStack()->text(m_scene->undoStack()->count() - 1), QStringLiteral("Apply Preset to Layer"));
    QCOMPARE(presetLabel(), QStringLiteral("Maple"));
}

void TestSettingsPanelController::sceneSwitchReloads()
{
    addPath(2);
    scopeTo(2);
    HV_QGraphicsScene other;
    auto *item = makeRectItem(QRectF(0, 0, 5, 5), 8);
    addToScene(other, {item});
    // Selected before the controller sees this scene, so the controller has to read the existing
    // selection on the switch and cannot wait for a change to be announced.
    other.selectItems({item});

    m_controller->setScene(&other);
    // A scoped layer belongs to the old scene and is dropped, even if the new scene uses the same
    // palette index.
    QCOMPARE(m_controller->scopedPaletteIndex(), -1);
    QCOMPARE(scopeLabel(), QStringLiteral("Layer 08"));
    // The old document no longer reaches the page.
    setLayerSpeed(2, 199);
    m_scene->refreshSelection();
    QCOMPARE(scopeLabel(), QStringLiteral("Layer 08"));
    // This also lets go of the local scene, which is destroyed when this function returns, before
    // cleanup destroys the controller.
    m_controller->setScene(nullptr);
    QCOMPARE(scopeLabel(), QStringLiteral("No layer - object settings"));
}

void TestSettingsPanelController::wheelStepsOnlyAFocusedField_data()
{
    QTest::addColumn<bool>("focused");
    QTest::addColumn<int>("angle");
    QTest::addColumn<double>("power");
    // The list: 1, 30, 50 ... 98; 4 is none of them. A notch away from the
    // user goes up the list.
    QTest::newRow("focused, down") << true << -120 << 30.0;
    QTest::newRow("focused, up") << true << 120 << 1.0;
    QTest::newRow("not focused") << false << -120 << 4.0;
}

void TestSettingsPanelController::wheelStepsOnlyAFocusedField()
{
    QFETCH(bool, focused);
    QFETCH(int, angle);
    QFETCH(double, power);
    HV_PathItem *item = addPath(4);
    select({item});
    QUndoStack *stack = m_scene->undoStack();
    // A new layer's cutting power.
    QCOMPARE(m_scene->cutLayer(4)->outline.maxPower, 4.0);
    const int steps = stack->count();

    QComboBox *box = combo("outlineMaxPowerCombo");
    QCOMPARE(box->currentText(), QStringLiteral("4"));
    auto *scroll = m_page->findChild<QScrollArea *>(QStringLiteral("settingsScroll"));
    QVERIFY(scroll);
    scroll->ensureWidgetVisible(box);
    // Checks that the box is really what lies on screen at its own centre, where its line edit is
    // the topmost child. If it were scrolled away or covered, a wheel sent there would miss it and
    // the unfocused row would pass for the wrong reason.
    QCOMPARE(QApplication::widgetAt(box->mapToGlobal(box->rect().center()))->parentWidget(), box);
    if (focused) {
        box->setFocus(Qt::MouseFocusReason);
        // Focus may arrive only after some events have run, so this waits for it.
        QTRY_VERIFY(box->hasFocus());
    } else {
        box->clearFocus();
    }
    sendWindowWheel(box, angle);
    // The wheel must not give the focus to a field that did not have it, otherwise the next notch
    // would change the value.
    QCOMPARE(box->hasFocus(), focused);
    QCOMPARE(box->currentText(), QString::number(power));
    QCOMPARE(m_scene->cutLayer(4)->outline.maxPower, power);
    QCOMPARE(item->plotProperties()->outline.maxPower, power);
    // What a job built now takes for the object.
    const QList<JobItem> job = takeJobSnapshot(*m_scene);
    QCOMPARE(job.size(), 1);
    QCOMPARE(job.first().outlineSettings.maxPower, power);
    // A step is committed at once as one undo step. Without focus there is none.
    QCOMPARE(stack->count(), steps + (focused ? 1 : 0));
    // The focus leaving after a step writes nothing more.
    box->clearFocus();
    QCOMPARE(stack->count(), steps + (focused ? 1 : 0));
}

// The test class is declared in a .cpp file, so its generated meta-object code is included at the
// end, after the class definition it needs.
INKVANE_TEST_MAIN(TestSettingsPanelController)
#include "tst_settingspanelcontroller.moc"
