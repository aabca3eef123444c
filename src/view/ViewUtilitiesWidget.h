#pragma once

#include <QWidget>

class QToolButton;
class ToolButton;

// The small overlay in the canvas's top-left corner: a show/hide toggle and
// the zoom and selection-mode buttons, whose presses it reports.
class ViewUtilitiesWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ViewUtilitiesWidget(QWidget *parent = nullptr);

    QToolButton *zoomToAreaButton() const;
    QToolButton *crossingSelectionButton() const;

    // Sets the Zoom to Area button without reporting it.
    void setZoomAreaChecked(bool checked);

public slots:
    // Shows or hides the four buttons and fits the overlay to what shows.
    void setVisibleAllButtons(bool visible);

signals:
    void zoomToFitRequested();
    void zoomToSelectionRequested();
    void zoomAreaModeToggled(bool enabled);
    void crossingSelectionToggled(bool crossing);

private:
    QToolButton *m_toggle = nullptr;
    ToolButton *m_zoomToFit = nullptr;
    ToolButton *m_zoomToSelection = nullptr;
    ToolButton *m_zoomToArea = nullptr;
    ToolButton *m_crossingSelection = nullptr;
};
