#pragma once

#include <QList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QSpinBox;
class ToolButton;

// The row of image tools in the top bar: Adjust, Photo Studio, Invert,
// Trim, Crop, Erase with its brush size, Vector and Restore. It only
// presents them; whoever works on the images connects to the buttons. Crop
// and Erase are modal: at most one is active, and a second click on the
// active one switches it off. Groups that do not fit move into a popup
// behind an overflow button.
class ImageToolBar : public QWidget
{
    Q_OBJECT

public:
    explicit ImageToolBar(QWidget *parent = nullptr);

    ToolButton *adjustButton() const { return m_adjustButton; }
    ToolButton *photoStudioButton() const { return m_photoStudioButton; }
    ToolButton *invertButton() const { return m_invertButton; }
    ToolButton *cropButton() const { return m_cropButton; }
    ToolButton *eraseButton() const { return m_eraseButton; }
    ToolButton *trimButton() const { return m_trimButton; }
    // The erase brush width in millimetres.
    QSpinBox *brushSizeSpin() const { return m_brushSizeSpin; }
    ToolButton *vectorButton() const { return m_vectorButton; }
    ToolButton *restoreButton() const { return m_restoreButton; }

    // What tracing does with the source image afterwards: 0 keeps it, 1
    // hides it, 2 deletes it within the trace's undo step.
    int traceSourceAction() const;

    // A 30 x 30 bordered icon button in the bar's small form.
    ToolButton *makeSmallButton(int glyph, const QString &toolTip, const QString &objectName,
                                bool checkable);

signals:
    // The Crop or Erase button that became active, or null when the active
    // tool was switched off.
    void activeToolChanged(QAbstractButton *button);

public slots:
    void clearActiveTool();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ToolButton *makeLargeButton(int glyph, const QString &text, const QString &toolTip,
                                const QString &objectName, const QColor &accent, bool checkable);
    QWidget *makeGroup(int spacing, const QList<QWidget *> &widgets);
    QWidget *buildBrushBox();
    void applyStyle();
    void onToolPressed();
    void onToolClicked(QAbstractButton *button);
    void reflowGroups();

    ToolButton *m_adjustButton = nullptr;
    ToolButton *m_photoStudioButton = nullptr;
    ToolButton *m_invertButton = nullptr;
    ToolButton *m_cropButton = nullptr;
    ToolButton *m_eraseButton = nullptr;
    ToolButton *m_trimButton = nullptr;
    QSpinBox *m_brushSizeSpin = nullptr;
    ToolButton *m_vectorButton = nullptr;
    ToolButton *m_restoreButton = nullptr;
    QButtonGroup *m_toolGroup = nullptr;
    QAbstractButton *m_lastChecked = nullptr;
    QList<QWidget *> m_groups;
    ToolButton *m_overflowButton = nullptr;
    QWidget *m_overflowPanel = nullptr;
    QHBoxLayout *m_barLayout = nullptr;
    QHBoxLayout *m_overflowLayout = nullptr;
    bool m_reflowing = false;
};
