#pragma once

#include <QStringList>
#include <QWidget>

class QAction;
class QButtonGroup;
class QComboBox;
class QMenu;
class QVBoxLayout;
class ToolButton;

// The narrow strip of drawing tools at the left edge of the canvas. The
// tools form one exclusive set; the strip keeps the current one and reports
// every choice, by a click or from outside. The Pen button switches between
// the Pen and the freehand Pencil through a small menu. The strip never acts
// on a document itself.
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

    // An editable, centred combo of 56 x 22 px.
    static QComboBox *makeCompactCombo(QWidget *parent, const QStringList &items, int currentIndex,
                                       const QString &toolTip, const QString &objectName);
    // Appends the widget to the strip, centred.
    void addCentred(QWidget *widget);
    // Pops the menu up beside the Pen button's right edge, level with its top.
    void showPenMenu(QMenu *menu);

signals:
    void toolChanged(LeftPanel::ToolMode tool);

public slots:
    void setActiveTool(LeftPanel::ToolMode tool);
    void resetToSelectTool();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onToolBtnClicked();

private:
    ToolButton *makeToolButton(const QString &objectName, int glyph, const QColor &accent,
                               const QString &toolTip);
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
    ToolButton *m_cornerRadiusButton = nullptr;
    QVBoxLayout *m_stripLayout = nullptr;
    QButtonGroup *m_buttonGroup = nullptr;
    ToolMode m_currentTool = Select;
    QAction *m_penAction = nullptr;
    QAction *m_pencilAction = nullptr;
};
