#pragma once

#include "machine/panels/JogPad.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class CenteredZButton;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The page of the right panel's "Move" tab: the jog pad, the jog distance
// (mm) and travel speed (mm/s) the jogs use, the Z up and down buttons, and
// where the machine's head is, with a button that asks for it. It sends
// nothing itself: its controller turns the signals into moves and reads the
// two boxes when it moves.
//
// The page places the pad and the card of controls by hand: side by side
// when that makes the pad clearly bigger, else stacked; below 480 px of
// height its metrics shrink, down to 80 %. It only ever scrolls vertically.
class MovePage : public QWidget
{
    Q_OBJECT

public:
    explicit MovePage(QWidget *parent = nullptr);
    ~MovePage() override;

    // "X <x>  Y <y>" with one decimal; a last-known position is greyed and
    // says the head may have moved since.
    void setHeadPosition(const QPointF &positionMm, bool lastKnown);
    // Whether Z can be moved now (a Z-capable machine with a live connection).
    void setZAvailable(bool available);
    bool isZAvailable() const { return m_zAvailable; }
    // Shows or hides the Z group; hidden, the head read-out takes the row.
    void setZAxisEnabled(bool shown);
    bool isZAxisShown() const { return m_zAxisShown; }
    // "machine/zAxisEnabled", true by default.
    static bool zAxisEnabledSetting();
    static void setZAxisEnabledSetting(bool shown);

    // The controls the controller enables, disables and reads.
    JogPad *jogPad() const { return m_jogPad; }
    QComboBox *distanceCombo() const { return m_distanceCombo; }
    QComboBox *speedCombo() const { return m_speedCombo; }
    QPushButton *positionButton() const { return m_positionButton; }

    double uiScale() const { return m_uiScale; }

signals:
    // Every zone the pad reports, None and Centre included.
    void jogRequested(JogPad::Zone zone);
    void zJogRequested(bool up);
    void positionRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct ParameterCell;

    void buildControls();
    void buildLayout();
    ParameterCell *makeParameterCell(const QString &title, const QString &unit, int glyph,
                                     QWidget *control, QWidget *parent);
    void applyStyleSheet();
    void applyMetrics();
    void connectSignals();
    void refreshZToolTips();
    void showHeadUnknown();
    void applyHeadPositionStyle();
    void relayout();
    int scaledPx(int size) const;

    JogPad *m_jogPad = nullptr;
    QPushButton *m_zAxisButton = nullptr;
    CenteredZButton *m_zUpButton = nullptr;
    CenteredZButton *m_zDownButton = nullptr;
    QWidget *m_zPill = nullptr;
    QWidget *m_zGroup = nullptr;
    bool m_zAvailable = false;
    bool m_zAxisShown = true;
    QComboBox *m_distanceCombo = nullptr;
    QComboBox *m_speedCombo = nullptr;
    QPushButton *m_positionButton = nullptr;
    QLabel *m_headPositionLabel = nullptr;
    QVBoxLayout *m_rootLayout = nullptr;
    QWidget *m_cardsHost = nullptr;
    double m_uiScale = 1.0;
    std::vector<std::unique_ptr<ParameterCell>> m_parameterCells;
    QHBoxLayout *m_zPillLayout = nullptr;
    QVBoxLayout *m_zGroupLayout = nullptr;
    QVBoxLayout *m_positionCellLayout = nullptr;
    QString m_headPositionColour;
    QWidget *m_moveCard = nullptr;
    QWidget *m_positionCell = nullptr;
    QGridLayout *m_cardGrid = nullptr;
    bool m_inRelayout = false;
};
