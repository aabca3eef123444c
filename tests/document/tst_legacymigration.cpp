/*
 * Checks how objects that carry their own cut settings are moved onto shared cut layers. Each test
 * builds such objects, runs the scene's migration through one helper, and then looks at the layer
 * each object landed on, the mode and settings of that layer, and the fill state of the objects.
 * Log output counts as part of the result: in several tests a message capture is set up before the
 * migration, and its warnings must match exactly or be absent.
 */
#include "common/TestMain.h"
#include "document/HV_ImageItem.h"
#include "document/LayerPalette.h"
#include "SceneTestItems.h"

#include <QImage>
#include <QSignalSpy>

namespace {

// Collects the log lines of one migration run.
class MessageCapture
{
public:
    MessageCapture()
    {
        // The line list is static and shared by all captures, so each one starts by emptying it. A
        // second capture inside the first would wipe what the first had collected.
        s_lines.clear();
        m_previous = qInstallMessageHandler(&MessageCapture::handle);
    }
    // Puts the earlier handler back, so messages logged after the capture's scope reach the normal
    // test log again.
    ~MessageCapture() { qInstallMessageHandler(m_previous); }

    QStringList lines(QtMsgType type) const
    {
        QStringList result;
        for (const auto &line : qAsConst(s_lines)) {
            if (line.first == type)
                result.append(line.second);
        }
        return result;
    }

private:
    // Qt takes a plain function pointer with no user data, which is why this is static and writes
    // to a static list. Messages are stored and not passed on.
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        s_lines.append({type, message});
    }

    static inline QList<QPair<QtMsgType, QString>> s_lines;
    QtMessageHandler m_previous = nullptr;
};

// An object of the older form: no layer, its own settings and fill state.
HV_PathItem *legacyPath(double cutSpeed, int renderFlags, double x = 0)
{
    auto *item = makeRectItem(QRectF(x, 0, 10, 10));
    // Starts from a copy of the global defaults, so two objects made with the same speed have
    // equal settings, and the speed and fill state alone set them apart.
    PlotProperties properties = *defaultPlotProperties;
    properties.name = QStringLiteral("Custom");
    properties.outline.cutSpeed = cutSpeed;
    item->setPlotProperties(properties);
    item->renderFlags = renderFlags;
    return item;
}

void migrate(HV_QGraphicsScene &scene, const QList<QGraphicsItem *> &items)
{
    for (QGraphicsItem *item : items) {
        // Items already in a scene are left alone, since Qt warns when an item is added twice and
        // that warning would land in a capture. The scene owns each item once it is added.
        if (!item->scene())
            scene.addItem(item);
    }
    scene.migrateLegacyObjectsToCutLayers(items);
    // Runs after the migration has given objects their layers, so that itemsOnLayer answers from
    // the new state.
    scene.rebuildLayerIndex();
}

} // namespace

class TestLegacyMigration : public QObject
{
    Q_OBJECT

private slots:
    void equalOutlinesShareOneLayer();
    void fillThenOutlineGetTwoLayers();
    void imageLeavesModeToPath_data();
    void imageLeavesModeToPath();
    void groupGoesWhereMostMembersWent_data();
    void groupGoesWhereMostMembersWent();
    void memberlessGroupUsesOwnSettings();
    void beyondThirtySettingsShareLastLayer_data();
    void beyondThirtySettingsShareLastLayer();
    void libraryItemsJoinOccupiedLayer();
};

void TestLegacyMigration::equalOutlinesShareOneLayer()
{
    HV_QGraphicsScene scene;
    const QList<QGraphicsItem *> items{legacyPath(20, 2, 0), legacyPath(20, 2, 20), legacyPath(20, 2, 40)};
    // The spy has to exist before the migration, or it would miss the signals sent during it.
    QSignalSpy layers(&scene, &HV_QGraphicsScene::cutLayersChanged);
    MessageCapture capture;
    migrate(scene, items);
    QCOMPARE(layerOrder(scene), QList<int>({0}));
    QCOMPARE(scene.cutLayer(0)->mode, int(CutLayerOutline));
    QCOMPARE(scene.cutLayer(0)->outline.cutSpeed, 20.0);
    QCOMPARE(scene.itemsOnLayer(0).size(), 3);
    QVERIFY(capture.lines(QtWarningMsg).isEmpty());
    QVERIFY(layers.count() >= 1);
}

void TestLegacyMigration::fillThenOutlineGetTwoLayers()
{
    HV_QGraphicsScene scene;
    HV_PathItem *filled = legacyPath(20, 1, 0);
    HV_PathItem *outlined = legacyPath(20, 2, 20);
    QSignalSpy settings(&scene, &HV_QGraphicsScene::cutLayerSettingsChanged);
    MessageCapture capture;
    // The settings are equal and only the fill state differs. A layer has a single mode, so each
    // object needs its own, numbered in the order of the list.
    migrate(scene, {filled, outlined});
    QCOMPARE(filled->paletteIndex, 0);
    QCOMPARE(outlined->paletteIndex, 1);
    QCOMPARE(scene.cutLayer(0)->mode, int(CutLayerFill));
    QCOMPARE(scene.cutLayer(1)->mode, int(CutLayerOutline));
    QCOMPARE(filled->renderFlags, 1);
    QCOMPARE(outlined->renderFlags, 2);
    QVERIFY(capture.lines(QtWarningMsg).isEmpty());
    // A spy is a list of argument lists, so this looks for an emission whose one argument is layer
    // 0.
    QVERIFY(settings.contains({0}));
}

void TestLegacyMigration::imageLeavesModeToPath_data()
{
    QTest::addColumn<int>("pathFlags");
    QTest::addColumn<int>("mode");
    QTest::newRow("fill") << 1 << int(CutLayerFill);
    QTest::newRow("outline") << 2 << int(CutLayerOutline);
    QTest::newRow("both") << 3 << int(CutLayerFillOutline);
}

void TestLegacyMigration::imageLeavesModeToPath()
{
    QFETCH(int, pathFlags);
    QFETCH(int, mode);
    HV_QGraphicsScene scene;
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    auto *image = new HV_ImageItem(picture, QStringLiteral("photo.png"), QTransform());
    PlotProperties properties = *image->plotProperties();
    properties.outline.cutSpeed = 20;
    image->setPlotProperties(properties);
    HV_PathItem *path = legacyPath(20, pathFlags, 20);
    MessageCapture capture;
    // The image comes first and opens layer 0, but it must not fix the mode. The path has the same
    // speed, joins that layer and decides its mode, so its own fill state survives in all three
    // rows.
    migrate(scene, {image, path});
    QCOMPARE(image->paletteIndex, 0);
    QCOMPARE(path->paletteIndex, 0);
    QCOMPARE(layerOrder(scene), QList<int>({0}));
    QCOMPARE(scene.cutLayer(0)->mode, mode);
    QCOMPARE(path->renderFlags, pathFlags);
    QVERIFY(capture.lines(QtWarningMsg).isEmpty());
}

void TestLegacyMigration::groupGoesWhereMostMembersWent_data()
{
    // A member >= 0 already sits on that layer; -n is an object of the older
    // form carrying the n-th of a few distinct settings.
    QTest::addColumn<QList<int>>("members");
    QTest::addColumn<int>("groupIndex");
    QTest::newRow("2, 2, 5") << QList<int>({2, 2, 5}) << 2;
    // One member on each layer is a tie, and the lower index wins even though 4 comes first.
    QTest::newRow("4, 1") << QList<int>({4, 1}) << 1;
    QTest::newRow("5, 2, 2") << QList<int>({5, 2, 2}) << 2;
    // The members get speeds 10, 20 and 20 and so land on layers 0, 1 and 1, which puts the group
    // on 1. The members' new layers must be known before the group's is chosen.
    QTest::newRow("migrated 0, 1, 1") << QList<int>({-1, -2, -2}) << 1;
}

void TestLegacyMigration::groupGoesWhereMostMembersWent()
{
    QFETCH(QList<int>, members);
    QFETCH(int, groupIndex);
    HV_QGraphicsScene scene;
    QList<QGraphicsItem *> items;
    for (int i = 0; i < members.size(); ++i) {
        const int member = members[i];
        HV_PathItem *item = member >= 0 ? makeRectItem(QRectF(20 * i, 0, 10, 10), member)
                                        : legacyPath(10 * -member, 2, 20 * i);
        items.append(item);
    }
    auto *group = new HV_GroupItem;
    scene.addItem(group);
    group->addMembers(items);
    // Only the group is passed in; its members have to be reached through it.
    migrate(scene, {group});
    QCOMPARE(group->paletteIndex, groupIndex);
    for (int i = 0; i < members.size(); ++i) {
        // Members that already had a layer must not be moved. For the negative ones the group's
        // own index is the check.
        if (members[i] >= 0)
            QCOMPARE(plotObjectOf(items[i])->paletteIndex, members[i]);
    }
    QVERIFY(scene.itemsOnLayer(groupIndex).contains(group));
}

void TestLegacyMigration::memberlessGroupUsesOwnSettings()
{
    HV_QGraphicsScene scene;
    HV_PathItem *first = legacyPath(20, 2);
    auto *group = new HV_GroupItem;
    PlotProperties properties = *group->plotProperties();
    properties.name = QStringLiteral("Cardboard");
    properties.outline.cutSpeed = 77;
    group->setPlotProperties(properties);
    // With no members to follow, the group is treated like any object with settings of its own.
    // They differ from those of the path, so a second layer opens and takes over the group's name
    // and speed.
    migrate(scene, {first, group});
    QCOMPARE(group->paletteIndex, 1);
    QCOMPARE(scene.cutLayer(1)->outline.cutSpeed, 77.0);
    QCOMPARE(scene.cutLayer(1)->name, QStringLiteral("Cardboard"));
}

void TestLegacyMigration::beyondThirtySettingsShareLastLayer_data()
{
    QTest::addColumn<bool>("trace");
    QTest::newRow("traced") << true;
    QTest::newRow("quiet") << false;
}

void TestLegacyMigration::beyondThirtySettingsShareLastLayer()
{
    QFETCH(bool, trace);
    HV_QGraphicsScene scene;
    QList<QGraphicsItem *> items;
    // The 30th settings fill; the 31st outline differs from that layer's
    // mode, the 32nd fill matches it.
    for (int i = 0; i < 32; ++i)
        items.append(legacyPath(10 + i, i == 29 || i == 31 ? 1 : 2, 20 * i));
    // The variable is set or removed explicitly in both rows, so a value inherited from the
    // environment cannot change the result.
    if (trace)
        qputenv("INKVANE_TRACE_MIGRATION", "1");
    else
        qunsetenv("INKVANE_TRACE_MIGRATION");
    QStringList infos;
    QStringList warnings;
    {
        MessageCapture capture;
        migrate(scene, items);
        infos = capture.lines(QtInfoMsg);
        warnings = capture.lines(QtWarningMsg);
    }
    // Removed before the checks, because a failing check returns early and would leave tracing on
    // for the tests that follow.
    qunsetenv("INKVANE_TRACE_MIGRATION");

    for (int i = 0; i < 29; ++i)
        QCOMPARE(plotObjectOf(items[i])->paletteIndex, i);
    // Items 29, 30 and 31 have speeds 39, 40 and 41 and all end on layer 29. The first of them
    // opened it, so its speed of 39 and its fill mode apply to the other two as well.
    for (int i = 29; i < 32; ++i) {
        const HV_PlotObject *object = plotObjectOf(items[i]);
        QCOMPARE(object->paletteIndex, 29);
        QCOMPARE(object->plotProperties()->outline.cutSpeed, 39.0);
        QCOMPARE(object->renderFlags, 1);
    }
    QCOMPARE(scene.cutLayers().size(), 30);
    QCOMPARE(scene.cutLayer(29)->mode, int(CutLayerFill));
    QCOMPARE(scene.itemsOnLayer(29).size(), 3);

    QCOMPARE(infos, trace ? QStringList{QStringLiteral("[migration] saved->now fill states: "
                                                       "QMap((\"2->1\", 1)) layers 30")}
                          : QStringList());
    // Only item 30 goes from outline to fill, hence one changed fill state, while items 30 and 31
    // both lose their own speed, hence two replaced settings.
    QCOMPARE(warnings,
             QStringList({QStringLiteral("Legacy migration changed the fill state of 1 object(s)"),
                          QStringLiteral("Legacy migration replaced the settings of 2 object(s) with those of "
                                         "layer 29 (more than 30 distinct settings)")}));
}

void TestLegacyMigration::libraryItemsJoinOccupiedLayer()
{
    HV_QGraphicsScene scene;
    addToScene(scene, {makeRectItem(QRectF(0, 40, 10, 10), 0), makeRectItem(QRectF(20, 40, 10, 10), 1)});
    CutLayer zero = *scene.cutLayer(0);
    zero.mode = CutLayerFill;
    zero.outline.cutSpeed = 55;
    scene.setCutLayer(0, zero);
    const QList<int> before = layerOrder(scene);

    HV_PathItem *first = legacyPath(20, 2, 0);
    HV_PathItem *second = legacyPath(20, 2, 20);
    MessageCapture capture;
    // The scene already has objects on its layers, so the new ones join layer 0 and adopt its fill
    // mode and speed of 55 in place of outline and 20. No layer is added.
    migrate(scene, {first, second});
    for (HV_PathItem *item : {first, second}) {
        QCOMPARE(item->paletteIndex, 0);
        QCOMPARE(item->renderFlags, 1);
        QCOMPARE(item->plotProperties()->outline.cutSpeed, 55.0);
    }
    QCOMPARE(scene.cutLayer(0)->mode, int(CutLayerFill));
    QCOMPARE(layerOrder(scene), before);
    // Only the change of fill state is reported here. The replaced speed brings no warning, unlike
    // in the case with more than thirty settings.
    QCOMPARE(capture.lines(QtWarningMsg),
             QStringList({QStringLiteral("Legacy migration changed the fill state of 2 object(s)")}));
}

INKVANE_TEST_MAIN(TestLegacyMigration)
#include "tst_legacymigration.moc"
