#pragma once

#include "tools/JoinInput.h"
#include "tools/ShapeJoining.h"

#include <QDialog>

#include <functional>

class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;

// The modal dialog of Close Paths: a distance threshold (a slider in
// hundredths of a millimetre coupled to a spin box) and a method, with a
// status line that counts at once what the choice would close. Up to 400
// open shapes the count is a real join on the GUI thread, kept so that OK
// need not compute it again; beyond that the status only says how many are
// open. Built anew for every command.
class ClosePathsDialog : public QDialog
{
    Q_OBJECT

public:
    // More open shapes than this get no live count.
    static constexpr int livePreviewLimit = 400;

    ClosePathsDialog(const JoinInput &input, QWidget *parent = nullptr);
    ~ClosePathsDialog() override;

    double threshold() const;
    bool joinWithLine() const;
    bool livePreview() const { return m_livePreview; }
    // Whether the kept preview was joined for the threshold and method shown.
    bool previewCurrent() const { return m_previewCurrent; }
    // The last live join, without its path.
    const Joined &preview() const { return m_preview; }

    QSlider *slider() const { return m_slider; }
    QDoubleSpinBox *spinBox() const { return m_spinBox; }
    QPushButton *moveEndsButton() const { return m_moveEndsButton; }
    QPushButton *lineButton() const { return m_lineButton; }
    QLabel *statusLabel() const { return m_status; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }

    // Joins again when the count is live and writes the status line.
    void updateCloseStatus();

    // Runs the dialog modally, or hands it to the installed responder, which
    // returns what exec() would.
    int run();
    using DialogResponder = std::function<int(ClosePathsDialog &dialog)>;
    // An empty responder restores exec().
    static void setDialogResponder(DialogResponder responder);

private:
    void onSpinValueChanged(double value);
    void onSliderValueChanged(int value);
    int closedCount() const;

    JoinInput m_input;
    bool m_livePreview = false;
    bool m_previewCurrent = false;
    bool m_syncing = false;
    Joined m_preview;

    QSlider *m_slider = nullptr;
    QDoubleSpinBox *m_spinBox = nullptr;
    QPushButton *m_moveEndsButton = nullptr;
    QPushButton *m_lineButton = nullptr;
    QLabel *m_status = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
