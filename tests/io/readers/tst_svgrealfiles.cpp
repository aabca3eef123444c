/*
 * Runs the SVG reader over each drawing listed in a manifest and compares the outcome with the
 * figures on that line. The data function turns a line into one test row, and Qt Test then calls
 * the function of the same name without the _data suffix once per row. That function adds up the
 * paths, unites the bounds of paths and pictures, and checks these together with the warning
 * count. A separate test covers the simpler call that returns paths only.
 */
#include "common/TestMain.h"
#include "common/TestSupport.h"
#include "io/readers/SvgReader.h"

#include <QDir>
#include <QFile>

// Files written by drawing programs and by a library's SVG writer (see
// data/real/manifest.txt): each reads without error, with the paths,
// pictures and bounds its drawing holds.
class TestSvgRealFiles : public QObject
{
    Q_OBJECT

private:
    static QString folder() { return QStringLiteral(INKVANE_TEST_DATA_DIR "/real"); }

private slots:
    void pathsOfAFile()
    {
        // The text starts out non-empty, so the comparison below also shows that a successful read
        // clears it.
        QString error = QStringLiteral("stale");
        const QList<QPainterPath> paths = readSvgFilePaths(folder() + QStringLiteral("/inkscape_layers.svg"), &error);
        QCOMPARE(error, QString());
        QCOMPARE(paths.size(), 3);
    }

    void realFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("merge");
        QTest::addColumn<int>("paths");
        QTest::addColumn<int>("images");
        QTest::addColumn<QRectF>("bounds");
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<int>("warnings");

        QFile manifest(folder() + QStringLiteral("/manifest.txt"));
        QVERIFY(manifest.open(QIODevice::ReadOnly | QIODevice::Text));
        int files = 0;
        while (!manifest.atEnd()) {
            const QString line = QString::fromUtf8(manifest.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // The fields are file, merge word, path count, picture count, x, y, width, height,
            // tolerance and warning count. A file name can't contain a space, since the line is
            // split on spaces. A wrong count leaves the function here, before later lines become
            // rows.
            QCOMPARE(f.size(), 10);
            // The suffix keeps row names apart when a drawing is listed both with and without
            // merging.
            QTest::newRow(qPrintable(f.at(0) + (f.at(1) == QLatin1String("merge") ? QStringLiteral(" merged") : QString())))
                << f.at(0) << (f.at(1) == QLatin1String("merge")) << f.at(2).toInt() << f.at(3).toInt()
                << QRectF(f.at(4).toDouble(), f.at(5).toDouble(), f.at(6).toDouble(), f.at(7).toDouble())
                << f.at(8).toDouble() << f.at(9).toInt();
            ++files;
        }
        // A manifest cut short would otherwise pass quietly with fewer rows.
        QVERIFY(files >= 30);
    }

    void realFiles()
    {
        QFETCH(QString, file);
        QFETCH(bool, merge);
        QFETCH(int, paths);
        QFETCH(int, images);
        QFETCH(QRectF, bounds);
        QFETCH(double, tolerance);
        QFETCH(int, warnings);

        SvgReadOptions options;
        options.baseFolder = folder();
        options.groupKeys = true;
        options.mergeGradients = merge;
        const SvgReadResult result = readSvgDocument(TestSupport::readFile(folder() + QLatin1Char('/') + file), options);
        QCOMPARE(result.error, QString());

        int count = 0;
        // A null rectangle united with another gives the other, so the origin isn't drawn into the
        // box.
        QRectF box;
        for (const SvgPathGroup &group : result.groups) {
            count += group.paths.size();
            for (const QPainterPath &path : group.paths)
                box = box.united(path.boundingRect());
        }
        // Mapping the pixel rectangle gives the upright box around a picture even when its
        // transform turns it.
        for (const SvgImage &image : result.images)
            box = box.united(image.transform.mapRect(QRectF(image.image.rect())));
        // The measured figures follow the manifest's order, without the tolerance, so a failure
        // message can be set beside its line.
        const QString found = QStringLiteral("%1 %2 %3 %4 %5 %6 %7").arg(count).arg(result.images.size())
                                  .arg(box.x(), 0, 'f', 2).arg(box.y(), 0, 'f', 2).arg(box.width(), 0, 'f', 2)
                                  .arg(box.height(), 0, 'f', 2).arg(result.warnings.size());
        QVERIFY2(count == paths, qPrintable(found));
        QVERIFY2(result.images.size() == images, qPrintable(found));
        // Comparing the four edges holds each within the tolerance. Checking position and size
        // instead would let the right and bottom edges drift by twice as much.
        QVERIFY2(qAbs(box.left() - bounds.left()) <= tolerance && qAbs(box.top() - bounds.top()) <= tolerance
                     && qAbs(box.right() - bounds.right()) <= tolerance
                     && qAbs(box.bottom() - bounds.bottom()) <= tolerance,
                 qPrintable(found));
        QVERIFY2(result.warnings.size() == warnings, qPrintable(found + QLatin1Char(' ') + result.warnings.join(QLatin1Char('|'))));
    }
};

INKVANE_TEST_MAIN(TestSvgRealFiles)
#include "tst_svgrealfiles.moc"
