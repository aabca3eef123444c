#include "common/TestMain.h"

#include "io/HandedFiles.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <fcntl.h>
#include <unistd.h>

// The files the picture reader was handed, as Qt's readers meet them there.
class TestHandedFiles : public QObject
{
    Q_OBJECT

private slots:
    void failingReadsEndThePicture_data();
    void failingReadsEndThePicture();
};

void TestHandedFiles::failingReadsEndThePicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("an SVG page") << "page.svg";
    QTest::newRow("a PNG") << "picture.png";
}

// A handed file whose every read fails (here a folder's descriptor, which
// reads refuse) is a picture that cannot be read, told at once: the SVG
// parser, which waits for more of a file that is not at its end, never
// spins on it until the reader's time runs out.
void TestHandedFiles::failingReadsEndThePicture()
{
    QFETCH(QString, name);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(name);
    Platform::UniqueDescriptor unreadable(::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(unreadable.isValid());
    char probe = 0;
    QCOMPARE(pread(unreadable.get(), &probe, 1, 0), ssize_t(-1));
    HandedFiles handed;
    std::vector<HandedFiles::File> files;
    files.push_back(HandedFiles::File{path, path, std::move(unreadable)});
    handed.replace(std::move(files));
    QThreadPool pool;
    const QFuture<bool> reading = QtConcurrent::run(&pool, [path] {
        QImageReader reader(path, path.endsWith(QLatin1String(".svg")) ? "svg" : "png");
        return !reader.read().isNull();
    });
    QTRY_VERIFY_WITH_TIMEOUT(reading.isFinished(), 30000);
    QVERIFY(!reading.result());
}

INKVANE_TEST_MAIN(TestHandedFiles)
#include "tst_handedfiles.moc"
