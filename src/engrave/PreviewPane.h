#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QString>
#include <QWidget>

// One image box of the photo preparation window: the image fitted into a
// rounded frame, or a caption while there is none. Pictures of 8,000,000
// pixels and more are painted from a copy of at most 2048 x 2048 made on the
// global pool, never scaled on the GUI thread.
class PreviewPane : public QWidget
{
public:
    static constexpr qint64 largeImagePixels = 7999999;
    static constexpr int copySide = 2048;

    explicit PreviewPane(const QString &caption, QWidget *parent = nullptr);
    ~PreviewPane() override;

    void setImage(const QImage &image);
    const QImage &image() const { return m_image; }
    // The reduced copy of a large image once it has arrived; else null.
    const QImage &scaledCopy() const { return m_scaledCopy; }
    // The picture as last painted at its on-screen size, when it had to be scaled.
    const QImage &displayCopy() const { return m_displayCopy; }
    bool isCopying() const { return m_copyWatcher.isRunning(); }
    bool isLoading() const { return isLarge(m_image) && m_scaledCopy.isNull(); }
    QString caption() const { return m_caption; }

    static bool isLarge(const QImage &image);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void startPreview();
    void copyFinished();

    QImage m_image;
    QImage m_displayCopy;
    QImage m_scaledCopy;
    QString m_caption;
    qint64 m_copyKey = 0;
    QFutureWatcher<QImage> m_copyWatcher;
};
