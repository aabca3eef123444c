#pragma once

#include "common/FileSizeLimit.h"
#include "common/FileWindowSupport.h"
#include "common/StrictDxfReader.h"
#include "common/TestSupport.h"

#include "app/MessageBoxes.h"
#include "dialogs/InkvaneFileDialog.h"
#include "document/CutLayer.h"
#include "document/HV_GroupItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/HV_TextItem.h"
#include "io/FileController.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

// A document bound to a file controller whose message boxes and file window
// are answered at once, every question and answer logged in order.
class ExportFixture
{
public:
    ExportFixture()
    {
        controller.setCurrentDocument(&scene, QString());
        InkvaneFileDialog::setNativeOpenSetting(false);
        MessageBoxes::setResponder([this](const MessageBoxes::Request &request) {
            boxes.append(request);
            log.append(QStringLiteral("box: ") + request.title);
            return QMessageBox::Ok;
        });
        answerFileWindow(QString());
    }
    ~ExportFixture()
    {
        MessageBoxes::setResponder({});
        InkvaneFileDialog::setDialogResponder({});
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // The file window types the name in the temporary folder, after picking
    // the filter when one is given; an empty name cancels it.
    void answerFileWindow(const QString &name, const QString &filter = QString())
    {
        InkvaneFileDialog::setDialogResponder([this, name, filter](InkvaneFileDialog &dialog) {
            log.append(QStringLiteral("dialog: ") + dialog.windowTitle());
            dialogFilters = dialog.nameFilters();
            if (name.isEmpty()) {
                dialog.reject();
                return dialog.result();
            }
            dialog.setDirectory(dir.path());
            if (!filter.isEmpty()) {
                // The type box shows the filters without their patterns, in order.
                auto *types = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
                const int index = dialog.nameFilters().indexOf(filter);
                QTEST_ASSERT(types && index >= 0);
                // Picked by the keyboard, so the box tells the window as a user's choice does.
                dialog.show();
                types->setFocus();
                while (types->currentIndex() < index)
                    QTest::keyClick(types, Qt::Key_Down);
                while (types->currentIndex() > index)
                    QTest::keyClick(types, Qt::Key_Up);
            }
            // The user would confirm replacing a file; Qt's own box would block.
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
            return acceptFileWindowWithName(dialog, name);
        });
    }

    // Puts the item on the layer, then gives the layer the mode.
    template <typename Item>
    Item *add(Item *item, int paletteIndex, int mode = CutLayerOutline)
    {
        item->paletteIndex = paletteIndex;
        scene.addItem(item);
        scene.addItemsWithUndo({item}, QStringLiteral("Add"));
        setLayerMode(paletteIndex, mode);
        return item;
    }
    HV_PathItem *addPath(const QPainterPath &path, int paletteIndex = 0, int mode = CutLayerOutline)
    {
        return add(new HV_PathItem(path), paletteIndex, mode);
    }
    HV_PathItem *addRect(const QRectF &rect, int paletteIndex = 0, int mode = CutLayerOutline)
    {
        QPainterPath path;
        path.addRect(rect);
        return addPath(path, paletteIndex, mode);
    }
    void setLayerMode(int paletteIndex, int mode)
    {
        CutLayer layer = *scene.cutLayer(paletteIndex);
        layer.mode = mode;
        scene.setCutLayer(paletteIndex, layer);
    }

    QStringList filesInFolder() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
    HV_QGraphicsScene scene;
    FileController controller{nullptr, nullptr};
    QList<MessageBoxes::Request> boxes;
    QStringList log;
    QStringList dialogFilters;
};

inline QImage filledImage(int width, int height, const QColor &colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

inline StrictDxf::Reading readDxfStrictly(const QString &path)
{
    return StrictDxf::read(QStringLiteral(INKVANE_TEST_DATA_DIR "/strict_dxf_reader.py"), path);
}

// An exported DXF file opens in a strict, independent reader with no audit
// error and holds what was written: the same polylines on "cut" and
// "engrave", as many on each as the success box reported, and the artwork's
// bottom-left corner on the origin.
inline void verifyDxfReadsStrictly(const QString &path, const QString &reported)
{
    const QByteArray written = TestSupport::readFile(path);
    QVERIFY2(!written.isEmpty(), qPrintable(path));
    const StrictDxf::Reading reading = readDxfStrictly(path);
    const QString disagreement = StrictDxf::disagreement(reading, written);
    QVERIFY2(disagreement.isEmpty(), qPrintable(disagreement));
    QCOMPARE(reading.version, QStringLiteral("AC1014"));

    const QRegularExpressionMatch counts =
        QRegularExpression(QStringLiteral("Cut: (\\d+) outline\\(s\\)   Engrave: (\\d+) outline\\(s\\)$"))
            .match(reported);
    QVERIFY2(counts.hasMatch(), qPrintable(reported));
    const auto onLayer = [&reading](const char *layer) {
        return int(std::count_if(reading.entities.cbegin(), reading.entities.cend(),
                                 [layer](const StrictDxf::Entity &e) { return e.layer == QLatin1String(layer); }));
    };
    QCOMPARE(onLayer("cut"), counts.captured(1).toInt());
    QCOMPARE(onLayer("engrave"), counts.captured(2).toInt());
    QCOMPARE(onLayer("cut") + onLayer("engrave"), reading.entities.size());
    QVERIFY(reading.hasExtents);
    QCOMPARE(reading.extents.topLeft(), QPointF(0, 0));
}
