#pragma once

#include <QStringList>
#include <QWidget>

class BooleanPopup;
class OffsetPopup;
class PatternPopup;
class QAction;
class QButtonGroup;
class QComboBox;
class QMenu;
class QVBoxLayout;
class ToolButton;

// The narrow strip of drawing tools at the left edge of the canvas. The
// tools form one exclusive set; the strip keeps the current one and reports
// every choice, by a click or from outside. The Pen button switches between
// the Pen and the freehand Pencil through a small menu. Below the tools sit
// the vector tool buttons and the Offset and Boolean dialogs they open, and
// the pattern buttons with the pattern dialog; the vector and pattern tools
// of the shown document connect to them, and the vector tool sets whether
// its buttons are enabled. The strip never acts on a document itself.
class LeftPanel : public QWidget
{
    Q_OBJECT

public:
    enum ToolMode {
        Select = 0,
        Line = 1,
        Rectangle = 2,
        Ellipse = 3,
        Polygon = 4,
        Pen = 5,
        Text = 6,
        CornerRadius = 7,
        Pencil = 8,
    };
    Q_ENUM(ToolMode)

    explicit LeftPanel(QWidget *parent = nullptr);

    ToolMode activeTool() const { return m_currentTool; }
    ToolButton *offsetButton() const { return m_offsetButton; }
    ToolButton *boundaryButton() const { return m_boundaryButton; }
    ToolButton *booleanButton() const { return m_booleanButton; }
    BooleanPopup *booleanPopup() const { return m_booleanPopup; }
    OffsetPopup *offsetPopup() const { return m_offsetPopup; }
    PatternPopup *patternPopup() const { return m_patternPopup; }

    // An editable, centred combo of 56 x 22 px.
    static QComboBox *makeCompactCombo(QWidget *parent, const QStringList &items, int currentIndex,
                                       const QString &toolTip, const QString &objectName);
    // Appends the widget to the strip, centred.
    void addCentred(QWidget *widget);
    // Pops the menu up beside the Pen button's right edge, level with its top.
    void showPenMenu(QMenu *menu);

signals:
    void toolChanged(LeftPanel::ToolMode tool);
    // The user picked a tool with the mouse (a button or the Pen menu): the
    // keyboard belongs to the canvas again, whatever took the click.
    void toolPicked();

public slots:
    void setActiveTool(LeftPanel::ToolMode tool);
    void resetToSelectTool();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onToolBtnClicked();
    void onBooleanBtnClicked();
    void onOffsetBtnClicked();
    void onLinearPatternBtnClicked();
    void onCircularPatternBtnClicked();

private:
    ToolButton *makeToolButton(const QString &objectName, int glyph, const QColor &accent,
                               const QString &toolTip, bool checkable = true);
    void buildPenMenu();
    void buildStrip();
    QString penToolTip(ToolMode tool) const;

    ToolButton *m_selectButton = nullptr;
    ToolButton *m_lineButton = nullptr;
    ToolButton *m_rectangleButton = nullptr;
    ToolButton *m_ellipseButton = nullptr;
    ToolButton *m_polygonButton = nullptr;
    ToolButton *m_penButton = nullptr;
    ToolButton *m_textButton = nullptr;
    ToolButton *m_offsetButton = nullptr;
    ToolButton *m_boundaryButton = nullptr;
    ToolButton *m_booleanButton = nullptr;
    ToolButton *m_cornerRadiusButton = nullptr;
    ToolButton *m_linearPatternButton = nullptr;
    ToolButton *m_circularPatternButton = nullptr;
    BooleanPopup *m_booleanPopup = nullptr;
    OffsetPopup *m_offsetPopup = nullptr;
    PatternPopup *m_patternPopup = nullptr;
    QVBoxLayout *m_stripLayout = nullptr;
    QButtonGroup *m_buttonGroup = nullptr;
    ToolMode m_currentTool = Select;
    QAction *m_penAction = nullptr;
    QAction *m_pencilAction = nullptr;
};
