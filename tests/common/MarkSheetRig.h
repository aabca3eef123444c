#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <memory>

class CameraController;
class CameraPage;
class CameraTestServer;
class HV_QGraphicsScene;
class HV_QGraphicsView;
class MachinePage;
class MachinePanelController;
class MovePage;
class QTimer;
class SerialLinkRig;
class TestFirmware;

// The machine and its camera over a printed Print & Cut sheet, for the tests
// of what the camera controller does by itself: the serial test firmware
// behind a pseudo-terminal, whose reported head walks toward every move it
// is sent at the move's speed, and a camera server on 127.0.0.1 that draws
// each snapshot from where that head stands when the snapshot is asked for.
// The controller is built as the main window builds it, over a document of
// square registration marks on a layer with Output off and one shape to cut.
class MarkSheetRig : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        int markCount = 4;                  // 3 (no bottom-right mark) or 4
        double markSize = 5.0;              // side of each square, mm
        QPointF firstMark{10.0, 10.0};      // top-left corner of mark A on the design
        QSizeF markSpacing{40.0, 30.0};     // between the marks' corners
        double mmPerPixel = 0.02;           // the calibrated scale
        QPointF cameraOffset{40.0, 30.0};   // camera position minus laser target
        QPointF headStart{100.0, 80.0};
        double speedFactor = 4.0;           // the head runs at this times the sent speed
        QSizeF bed{600.0, 400.0};           // the view's sheet; empty for no view
        QString jogSpeed = QStringLiteral("300");
    };

    explicit MarkSheetRig(QObject *parent = nullptr);
    ~MarkSheetRig() override;

    // Everything built, the head placed and the camera live; false with a
    // reason in errorString().
    bool start(const Options &options);
    bool start() { return start(Options()); }
    QString errorString() const { return m_error; }
    const Options &options() const { return m_options; }

    CameraController *controller() const { return m_controller.get(); }
    CameraPage *page() const { return m_page.get(); }
    HV_QGraphicsScene *document() const { return m_document.get(); }
    HV_QGraphicsView *view() const { return m_view.get(); }
    SerialLinkRig *serial() const { return m_serial.get(); }
    TestFirmware &firmware() const;
    CameraTestServer *server() const { return m_server.get(); }

    // The sheet: design millimetres to bed millimetres, the design turned by
    // degrees about its origin, scaled evenly, optionally stretched along x,
    // then moved. Until set, the sheet lies square, moved by (60, 50).
    static QTransform placement(const QPointF &translation, double degrees = 0.0, double scale = 1.0,
                                double stretchX = 1.0);
    void setSheet(const QTransform &designToBed) { m_sheet = designToBed; }
    QTransform sheet() const { return m_sheet; }
    // Printing faults of one lettered mark.
    void shiftMark(const QString &letter, const QPointF &by);
    void leaveOutMark(const QString &letter, bool out = true);
    void smudgeMark(const QString &letter, bool smudged = true);
    QPointF markShift(const QString &letter) const { return m_shift.value(letter); }

    // Where the sheet puts a design point, and where the printed mark of a
    // letter lies (its shift included), on the bed.
    QPointF bedPoint(const QPointF &designPoint) const { return m_sheet.map(designPoint); }
    QPointF printedMark(const QString &letter) const;
    // The design centre of a lettered mark as the controller letters them.
    QPointF designCentre(const QString &letter) const;
    // The head position that shows a bed point in the picture centre.
    QPointF cameraOver(const QPointF &bedPoint) const { return bedPoint + m_options.cameraOffset; }

    // The simulated head. A stuck head stays and reports where it stands
    // whatever it is sent; its moves are still listed.
    QPointF head() const { return m_head; }
    bool isMoving() const { return m_moving; }
    void setStuck(bool stuck) { m_stuck = stuck; }
    void setSpeedFactor(double factor) { m_options.speedFactor = factor; }
    // Jogs the camera over a bed point as the camera page's jog does, and
    // waits until the head stands there.
    bool jogCameraOver(const QPointF &bedPoint, int timeoutMs = 60000);
    // The moves received, as their targets, in order.
    QList<QPointF> moveTargets() const { return m_targets; }

    // The camera's picture from the head where it stands now.
    QImage picture() const;

signals:
    // The head reached the last target it was sent.
    void headArrived(const QPointF &position);

private:
    void buildDocument();
    bool writeCalibration();
    bool startCamera();
    void onBytes(const QByteArray &bytes);
    void onTick();
    bool reportHead();
    QString letterOf(const QPainterPath &mark) const;

    Options m_options;
    std::unique_ptr<SerialLinkRig> m_serial;
    std::unique_ptr<CameraTestServer> m_server;
    std::unique_ptr<HV_QGraphicsScene> m_document;
    std::unique_ptr<HV_QGraphicsView> m_view;
    std::unique_ptr<MachinePage> m_machinePage;
    std::unique_ptr<MovePage> m_movePage;
    std::unique_ptr<MachinePanelController> m_panel;
    std::unique_ptr<CameraPage> m_page;
    std::unique_ptr<CameraController> m_controller;
    QList<QPainterPath> m_marks; // design millimetres
    QHash<QString, QPointF> m_shift;
    QHash<QString, bool> m_leftOut;
    QHash<QString, bool> m_smudged;
    QTransform m_sheet;
    QTimer *m_ticker = nullptr;
    QElapsedTimer m_tickClock;
    QByteArray m_rx;
    QList<QPointF> m_targets;
    QPointF m_head;
    QPointF m_target;
    double m_speed = 0.0; // mm/s of the move under way
    bool m_moving = false;
    bool m_stuck = false;
    bool m_reporting = false;
    QString m_error;
};
