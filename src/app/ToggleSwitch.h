#pragma once

#include <QAbstractButton>

class QPropertyAnimation;

// An animated on/off switch. With the dynamic property "mixedValue" true it
// shows the mixed state of several objects whose values differ: the knob in
// the middle with a dash.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(double knobPosition READ knobPosition WRITE setKnobPosition)
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);

    void setCompact(bool on);
    bool isCompact() const { return m_compact; }

    double knobPosition() const { return m_knobPosition; }
    void setKnobPosition(double position);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    int scaled(int length) const;
    void animateToState();

    bool m_compact = false;
    double m_knobPosition = 0.0;
    QPropertyAnimation *m_knobAnimation = nullptr;
};
