#pragma once

#include <QDialog>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class ToggleSwitch;

// The small non-modal "Offset" dialog: distance, corner style and "Outer
// shapes only", a status line and Create offset / Cancel. It holds no
// document state: it reports changes and decisions, and the vector tool of
// the shown document reads its values, writes its status and closes it. Its
// values survive hiding and showing.
class OffsetPopup : public QDialog
{
    Q_OBJECT

public:
    explicit OffsetPopup(QWidget *parent = nullptr);

    // The distance as typed (not clamped) when the text reads as a number,
    // else the slider's tenths.
    double offsetMm() const;
    // 0 Square, 1 Round, 2 Miter: Clipper's join types.
    int cornerStyle() const;
    bool outerShapesOnly() const;

    void showStatus(const QString &text);
    void clearStatus();
    // Everything but Cancel.
    void setInputsEnabled(bool enabled);

signals:
    // Every slider value, also one set from the text.
    void valueChanged(double offsetMm);
    // The slider released, a finished edit, a corner style or the switch.
    void commitRequested();
    // Create offset; the dialog stays open until the tool closes it.
    void applyRequested();
    // Cancel, Escape and closing the window, also with the inputs disabled.
    void discardRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void onSliderValueChanged(int value);
    void onEditingFinished();

    QSlider *m_slider = nullptr;
    QLineEdit *m_valueEdit = nullptr;
    QPushButton *m_squareButton = nullptr;
    QPushButton *m_roundButton = nullptr;
    QPushButton *m_miterButton = nullptr;
    QButtonGroup *m_cornerGroup = nullptr;
    ToggleSwitch *m_outerOnlySwitch = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_createButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    // Set while one distance control writes the other.
    bool m_syncing = false;
};
