#pragma once

#include <QWidget>

class HV_QGraphicsView;
class QGridLayout;
class RulerWidget;
class ViewUtilitiesWidget;

// The rounded frame round the canvas: the document view with millimetre
// rulers and corner squares on its edges, the view utilities overlay in its
// top-left corner and, below, the document tab bar once it is handed over.
// It keeps the rulers in step with the view and applies the canvas settings.
class CentralWidget_DocumentView : public QWidget
{
    Q_OBJECT

public:
    explicit CentralWidget_DocumentView(QWidget *parent = nullptr);

    HV_QGraphicsView *view() const { return m_view; }
    ViewUtilitiesWidget *viewUtilities() const { return m_utilities; }
    RulerWidget *topRuler() const { return m_topRuler; }
    RulerWidget *leftRuler() const { return m_leftRuler; }
    RulerWidget *bottomRuler() const { return m_bottomRuler; }
    RulerWidget *rightRuler() const { return m_rightRuler; }
    QWidget *topLeftCorner() const { return m_topLeftCorner; }
    QWidget *topRightCorner() const { return m_topRightCorner; }
    QWidget *bottomLeftCorner() const { return m_bottomLeftCorner; }
    QWidget *bottomRightCorner() const { return m_bottomRightCorner; }
    QWidget *tabBar() const { return m_tabBar; }

    // Places the tab bar under the canvas (null is ignored).
    void setTabBar(QWidget *tabBar);
    // Reads the canvas settings and applies them: grid, selection
    // animation, rulers and the tab bar's inset.
    void applyCanvasSettings();

public slots:
    void updateRulers();
    void updateRulerCursor(const QPointF &scenePosMm);
    void clearRulerCursor();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *makeCorner();
    void placeUtilities();

    HV_QGraphicsView *m_view = nullptr;
    RulerWidget *m_topRuler = nullptr;
    RulerWidget *m_leftRuler = nullptr;
    RulerWidget *m_bottomRuler = nullptr;
    RulerWidget *m_rightRuler = nullptr;
    ViewUtilitiesWidget *m_utilities = nullptr;
    QGridLayout *m_grid = nullptr;
    QWidget *m_topLeftCorner = nullptr;
    QWidget *m_topRightCorner = nullptr;
    QWidget *m_bottomLeftCorner = nullptr;
    QWidget *m_bottomRightCorner = nullptr;
    QWidget *m_tabBar = nullptr;
};
