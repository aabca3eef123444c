/*
 * Checks how drawing and text items hold their plot settings through the HV_PlotObject side they
 * share. A new item starts with its own copy of the process-wide default record, and setting,
 * clearing or deleting must act on that copy alone. Records are compared by address to prove they
 * are separate, and by value to prove the contents were carried over. The last case casts between
 * QGraphicsItem and HV_PlotObject pointers, where an item without plot settings must give null.
 */
#include "common/TestMain.h"

#include "document/HV_DrawingItem.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsTextItem.h"
#include "document/HV_TextItem.h"
#include "document/CropBoxItem.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>

class TestPlotObject : public QObject
{
    Q_OBJECT

private slots:
    void typeIds();
    void newObjectDefaults();
    void recordIsOwnCopy();
    void replaceRecordKeepsValues();
    void replaceFromOwnRecord();
    void clearRecord();
    void createReplaceDeleteCycle();
    void crossCast();
};

void TestPlotObject::typeIds()
{
    HV_DrawingItem drawing(HV_DrawingItem::Line, QPointF());
    // Braces are needed here: with parentheses around QPointF() this line would declare a function
    // instead of an item.
    HV_TextItem text{QPointF()};
    // QGraphicsItem::UserType is 65536, so 65542 is UserType + 6. The literal pins the number
    // itself, while the later enum checks pin its distance from UserType.
    QCOMPARE(drawing.type(), 65542);
    QCOMPARE(text.type(), 65543);
    QCOMPARE(text.editor()->type(), 65548);
    QCOMPARE(int(HV_DrawingItem::Type), int(QGraphicsItem::UserType) + 6);
    QCOMPARE(int(HV_TextItem::Type), int(QGraphicsItem::UserType) + 7);
}

void TestPlotObject::newObjectDefaults()
{
    HV_DrawingItem drawing(HV_DrawingItem::Rectangle, QPointF());
    const HV_PlotObject &o = drawing;
    QCOMPARE(o.paletteIndex, -1);
    QCOMPARE(o.renderFlags, 2);
    QVERIFY(!o.hiddenIndividually);
    QVERIFY(!o.lockedIndividually);
    QVERIFY(!o.restoreTransformSet);
    QVERIFY(o.restoreTransform.isIdentity());
    QVERIFY(o.plotProperties());
    QCOMPARE(o.plotProperties()->name, QStringLiteral("Default"));
    // Dereferencing compares the settings, not the addresses. This equality ignores names, which
    // is why the name has its own check.
    QVERIFY(*o.plotProperties() == *defaultPlotProperties);
    QVERIFY(!o.isRaster());
    HV_TextItem text{QPointF()};
    QVERIFY(!text.isRaster());
    QVERIFY(text.fillPath().isEmpty());
    QVERIFY(text.outlinePath().isEmpty());
}

void TestPlotObject::recordIsOwnCopy()
{
    HV_DrawingItem a(HV_DrawingItem::Line, QPointF());
    HV_DrawingItem b(HV_DrawingItem::Line, QPointF());
    QVERIFY(a.plotProperties() != defaultPlotProperties);
    QVERIFY(a.plotProperties() != b.plotProperties());
    a.plotProperties()->infill.engraveSpeed = 123;
    QVERIFY(defaultPlotProperties->infill.engraveSpeed != 123);
    QVERIFY(b.plotProperties()->infill.engraveSpeed != 123);
}

void TestPlotObject::replaceRecordKeepsValues()
{
    HV_DrawingItem item(HV_DrawingItem::Line, QPointF());
    PlotProperties preset = *defaultPlotProperties;
    preset.name = QStringLiteral("Birch 3 mm");
    preset.outline.maxPower = 42;
    item.setPlotProperties(preset);
    QVERIFY(item.plotProperties() != &preset);
    QCOMPARE(item.plotProperties()->name, QStringLiteral("Birch 3 mm"));
    QCOMPARE(item.plotProperties()->outline.maxPower, 42.0);
    preset.outline.maxPower = 7;
    QCOMPARE(item.plotProperties()->outline.maxPower, 42.0);
}

void TestPlotObject::replaceFromOwnRecord()
{
    HV_DrawingItem item(HV_DrawingItem::Line, QPointF());
    item.plotProperties()->name = QStringLiteral("Custom");
    item.plotProperties()->infill.infillPower = 55;
    // The argument refers to the very record being replaced. The setter must copy it before
    // freeing the old one, or it would read freed memory.
    item.setPlotProperties(*item.plotProperties());
    QCOMPARE(item.plotProperties()->name, QStringLiteral("Custom"));
    QCOMPARE(item.plotProperties()->infill.infillPower, 55.0);
}

void TestPlotObject::clearRecord()
{
    HV_DrawingItem item(HV_DrawingItem::Line, QPointF());
    item.clearPlotProperties();
    QVERIFY(!item.plotProperties());
    item.setPlotProperties(*defaultPlotProperties);
    QVERIFY(item.plotProperties());
}

// Run under AddressSanitizer/LeakSanitizer this shows that every record an
// item held is freed, whatever its name.
void TestPlotObject::createReplaceDeleteCycle()
{
    QGraphicsScene scene;
    const QStringList names = {QStringLiteral("Default"), QStringLiteral("Custom"), QStringLiteral("Acrylic")};
    for (int round = 0; round < 50; ++round) {
        auto *drawing = new HV_DrawingItem(HV_DrawingItem::Rectangle, QPointF());
        auto *text = new HV_TextItem(QPointF());
        scene.addItem(drawing);
        scene.addItem(text);
        for (const QString &name : names) {
            PlotProperties p = *defaultPlotProperties;
            p.name = name;
            drawing->setPlotProperties(p);
            // The text item is fed from the drawing's record, so both items are later deleted
            // after sharing a source; a shared pointer would be freed twice.
            text->setPlotProperties(*drawing->plotProperties());
        }
        // Odd rounds, 25 of the 50, delete the text item while it holds no record; even rounds
        // delete it while it still holds one.
        if (round % 2)
            text->clearPlotProperties();
        // Deleting a QGraphicsItem also takes it out of its scene, so no removeItem() is needed
        // and the scene must end up empty.
        delete drawing;
        delete text;
    }
    QVERIFY(scene.items().isEmpty());
    QCOMPARE(defaultPlotProperties->name, QStringLiteral("Default"));
}

void TestPlotObject::crossCast()
{
    HV_DrawingItem drawing(HV_DrawingItem::Line, QPointF());
    QGraphicsItem *asItem = &drawing;
    HV_PlotObject *object = plotObjectOf(asItem);
    QVERIFY(object);
    // The item's two base parts may lie at different addresses, so the way back must yield the
    // original QGraphicsItem pointer, not just a non-null one.
    QCOMPARE(graphicsItemOf(object), asItem);

    QGraphicsRectItem plain;
    QVERIFY(!plotObjectOf(&plain));
    CropBoxItem crop(QRectF(0, 0, 10, 10));
    QVERIFY(!plotObjectOf(&crop));
    HV_TextItem text{QPointF()};
    QVERIFY(plotObjectOf(&text));
    QVERIFY(!plotObjectOf(text.editor()));
}

INKVANE_TEST_MAIN(TestPlotObject)
#include "tst_plotobject.moc"
