#pragma once

#include <QList>
#include <QPair>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class ToolButton;

// The one-row bar above the canvas with the selection's position, size and
// rotation (millimetres and degrees) and the buttons that arrange it, plus
// the fields of the current shape tool or selected shape. It holds no
// document state: it is fed the selection and answers with requests. When
// it is too narrow, the groups that do not fit move into a "More tools"
// popup.
class PropertyToolBar : public QWidget
{
    Q_OBJECT

public:
    explicit PropertyToolBar(QWidget *parent = nullptr);

    // The shape fields: the radius combo edits a rectangle's corner radius
    // or the corner tool's radius; no signal is sent for values set here.
    void setRadiusValue(double radiusMm);
    void setPolygonSidesValue(int sides);
    void setLineAngleValue(double degrees);
    double cornerRadiusValue() const;
    void setShapeFieldsVisible(bool rectangle, bool polygon, bool line, bool cornerTool);

    // Buttons without a reaction of their own: the shown document's vector
    // tool acts on their clicks.
    ToolButton *joinButton() const { return m_joinButton; }
    ToolButton *simplifyButton() const { return m_simplifyButton; }
    ToolButton *restoreButton() const { return m_restoreButton; }

public slots:
    void setSelectionActive(bool active);
    void setSelectionGeometry(const QRectF &boundsMm, double rotationDegrees);
    // Where X and Y measure the selection, as a fraction of its bounds;
    // shown from the next setSelectionGeometry on.
    void setReferenceFraction(const QPointF &fraction);
    void setGroupingAvailable(bool canGroup, bool canUngroup);

signals:
    void geometryEdited(const QRectF &boundsMm);
    void rotationEdited(double degrees);
    void alignRequested(Qt::Alignment alignment);
    void moveToOriginRequested();
    void rotateRequested(int degrees);
    void flipRequested(Qt::Orientation orientation);
    void groupRequested();
    void ungroupRequested();
    void rectRadiusEdited(double radiusMm);
    void filletRadiusEdited(double radiusMm);
    void polygonSidesEdited(int sides);
    void lineAngleEdited(double angleDegrees);
    void previewRequested();
    void nativePreviewRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *makeGroup(const char *objectName);
    ToolButton *makeIconButton(const QString &objectName, int glyph, const QColor &accent,
                               const QString &toolTip, QWidget *parent);
    QLineEdit *makeField(const QString &objectName, int width, const QString &toolTip,
                         QWidget *parent);
    QComboBox *makeCombo(const QString &objectName, const QStringList &items,
                         const QString &current, const QString &toolTip, QWidget *parent);
    QLabel *makeLabel(const QString &text, const char *objectName, QWidget *parent);
    QWidget *buildLeadGroup();
    QWidget *buildPositionGroup();
    QWidget *buildSizeGroup();
    QWidget *buildTransformGroup();
    QWidget *buildShapeGroup();
    QWidget *buildAlignGroup();
    QWidget *buildGroupingGroup();
    QWidget *buildPathGroup();
    QWidget *buildPreviewGroup();
    void applyStyle();
    void connectButtons();

    void applyGeometryEdit(QLineEdit *source = nullptr);
    void applyRotationEdit();
    void updateAspectLockLook(bool locked);
    void onRadiusTextChanged(const QString &text);
    void onSidesTextChanged(const QString &text);
    void onAngleTextChanged(const QString &text);
    void setComboTextQuietly(QComboBox *combo, const QString &text);
    void updateOverflow();

    double m_aspectRatio = 0.0;
    QPointF m_referenceFraction;
    QList<QWidget *> m_groups;
    bool m_relayoutInProgress = false;
    QWidget *m_shapeGroup = nullptr;
    QWidget *m_pathGroup = nullptr;
    bool m_suppressEdits = false;
    bool m_shapeGroupVisible = false;
    bool m_rectangleMode = false;
    QString m_cornerToolRadiusText = QStringLiteral("10");
    QString m_rectRadiusText = QStringLiteral("0");

    QHBoxLayout *m_barLayout = nullptr;
    QWidget *m_overflowPanel = nullptr;
    QHBoxLayout *m_overflowLayout = nullptr;
    ToolButton *m_overflowButton = nullptr;

    ToolButton *m_moveToOriginButton = nullptr;
    QLineEdit *m_xEdit = nullptr;
    QLineEdit *m_yEdit = nullptr;
    ToolButton *m_aspectLockButton = nullptr;
    QLineEdit *m_widthEdit = nullptr;
    QLineEdit *m_heightEdit = nullptr;
    QLineEdit *m_rotationEdit = nullptr;
    ToolButton *m_rotateCcwButton = nullptr;
    ToolButton *m_rotateCwButton = nullptr;
    ToolButton *m_flipHorizontalButton = nullptr;
    ToolButton *m_flipVerticalButton = nullptr;
    ToolButton *m_restoreButton = nullptr;
    QLabel *m_radiusLabel = nullptr;
    QComboBox *m_radiusCombo = nullptr;
    QLabel *m_radiusUnit = nullptr;
    QLabel *m_sidesLabel = nullptr;
    QComboBox *m_sidesCombo = nullptr;
    QLabel *m_angleLabel = nullptr;
    QComboBox *m_angleCombo = nullptr;
    QLabel *m_angleUnit = nullptr;
    QList<QPair<ToolButton *, Qt::Alignment>> m_alignButtons;
    ToolButton *m_groupButton = nullptr;
    ToolButton *m_ungroupButton = nullptr;
    ToolButton *m_joinButton = nullptr;
    ToolButton *m_simplifyButton = nullptr;
    QWidget *m_previewGroup = nullptr;
    ToolButton *m_previewButton = nullptr;
    ToolButton *m_nativeSimButton = nullptr;
};
