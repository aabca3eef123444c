// An image plugin of a made-up format, "ivrec", for the tests that show
// where outside pictures are decoded: every process that asks it anything
// of a picture (whether it can read it, its size, its pixels) writes its
// process id into "decoded-in.txt" of the folder INKVANE_TEST_READER_NOTES
// names (the one folder a reader's sandbox lets a test write), else of the
// home folder. The file is opened
// as the plugin is loaded: a confined picture reader loads every plugin
// before it confines itself, and may then neither open a file for writing
// nor hold a variable of the program's that would name one. A picture of
// the format is "IVREC" and its width and height, one byte each.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QVariant>

#include <unistd.h>

namespace {

QFile &logFile()
{
    static QFile log(qEnvironmentVariable("INKVANE_TEST_READER_NOTES", QDir::homePath())
                     + QStringLiteral("/decoded-in.txt"));
    return log;
}

void record()
{
    QFile &log = logFile();
    if (log.isOpen()) {
        log.write(QByteArray::number(qint64(getpid())) + '\n');
        log.flush();
    }
}

bool isRecording(QIODevice *device)
{
    return device && device->peek(5) == "IVREC";
}

class RecordingHandler : public QImageIOHandler
{
public:
    bool canRead() const override
    {
        record();
        if (!isRecording(device()))
            return false;
        setFormat("ivrec");
        return true;
    }
    bool read(QImage *image) override
    {
        record();
        const QByteArray bytes = device()->read(7);
        if (bytes.size() < 7 || !bytes.startsWith("IVREC"))
            return false;
        *image = QImage(uchar(bytes.at(5)), uchar(bytes.at(6)), QImage::Format_RGB32);
        image->fill(qRgb(10, 200, 30));
        return true;
    }
    bool supportsOption(ImageOption option) const override { return option == Size || option == ImageFormat; }
    QVariant option(ImageOption option) const override
    {
        record();
        const QByteArray bytes = device() ? device()->peek(7) : QByteArray();
        if (bytes.size() < 7)
            return QVariant();
        if (option == Size)
            return QSize(uchar(bytes.at(5)), uchar(bytes.at(6)));
        if (option == ImageFormat)
            return int(QImage::Format_RGB32);
        return QVariant();
    }
};

} // namespace

class RecordingPicturePlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "recording.json")

public:
    RecordingPicturePlugin()
    {
        if (!logFile().isOpen())
            logFile().open(QIODevice::Append);
    }

    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override
    {
        if (format == "ivrec")
            return CanRead;
        if (!format.isEmpty() || !device || !device->isOpen())
            return {};
        record();
        return isRecording(device) ? CanRead : Capabilities();
    }
    QImageIOHandler *create(QIODevice *device, const QByteArray &format) const override
    {
        auto *handler = new RecordingHandler;
        handler->setDevice(device);
        handler->setFormat(format);
        return handler;
    }
};

#include "RecordingPicturePlugin.moc"
