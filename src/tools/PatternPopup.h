#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// The linear page read out as one record; the defaults are the controls'
// initial state.
struct LinearPatternValues
{
    int columns = 3;
    double xSpacing = 5.0;
    int xSpacingMode = 1; // 0 centre to centre, 1 edge padding
    double xColumnShift = 0.0;
    bool xShiftByHalf = false;
    bool reverseX = false;
    bool mirrorAltColsX = false;
    bool mirrorAltColsY = false;
    int rows = 1;
    double ySpacing = 5.0;
    int ySpacingMode = 1;
    double yRowShift = 0.0;
    bool yShiftByHalf = false;
    bool reverseY = false;
    bool mirrorAltRowsX = false;
    bool mirrorAltRowsY = false;
    bool groupResults = false;
    bool selectResults = true;
};

// The circular page read out as one record, angles in degrees.
struct CircularPatternValues
{
    double startAngle = 0.0;
    double endAngle = 360.0;
    double step = 45.0;
    int copies = 8;
    double centreX = 0.0;
    double centreY = 0.0;
    bool rotateObject = true;
    bool useObjectAsCentre = false;
    bool groupResults = false;
    bool selectResults = true;
};

// The small non-modal pattern dialog: a linear page (columns and rows) and a
// circular page (copies on an arc). It holds no geometry: every edit is
// reported by a signal, and the pattern tool of the shown document reads the
// values, shows the preview and writes derived values back through the
// setters, which emit none of the value signals. Values survive hiding.
class PatternPopup : public QDialog
{
    Q_OBJECT

public:
    enum Page { Linear = 0, Circular = 1 };
    Q_ENUM(Page)

    explicit PatternPopup(QWidget *parent = nullptr);

    void setPage(PatternPopup::Page page);
    int currentPage() const;

    LinearPatternValues linearValues() const;
    CircularPatternValues circularValues() const;
    // 0 when the text is no number.
    double linearTotalWidth() const;
    double linearTotalHeight() const;

    void setLinearTotals(double width, double height, int count);
    void clearLinearTotals();
    void setLinearXSpacing(double value);
    void setLinearYSpacing(double value);
    void setCircularStep(double value);
    void setCircularEnd(double value);
    void setCircularCentre(double x, double y, bool editable);
    void setCentreEditable(bool editable);

signals:
    void pageChanged(PatternPopup::Page page);
    void linearValuesChanged();
    void linearTotalWidthEdited();
    void linearTotalHeightEdited();
    void circularArcEdited();
    void circularStepEdited();
    void circularCenterEdited();
    void circularValuesChanged();
    void applyRequested();
    void discardRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildLinearPage();
    QWidget *buildCircularPage();
    void applyLook();
    void connectControls();
    void fitToPage();
    // Runs the write with the value signals held back.
    template<typename Write>
    void writeQuietly(Write write);
    void emitUnlessUpdating(void (PatternPopup::*signal)());

    QComboBox *m_xColumns = nullptr;
    QComboBox *m_xTotalWidth = nullptr;
    QComboBox *m_xSpacing = nullptr;
    QComboBox *m_xColumnShift = nullptr;
    QComboBox *m_xSpacingMode = nullptr;
    QCheckBox *m_reverseX = nullptr;
    QCheckBox *m_shiftByHalfX = nullptr;
    QCheckBox *m_mirrorColsX = nullptr;
    QCheckBox *m_mirrorColsY = nullptr;
    QComboBox *m_yRows = nullptr;
    QComboBox *m_yTotalHeight = nullptr;
    QComboBox *m_ySpacing = nullptr;
    QComboBox *m_yRowShift = nullptr;
    QComboBox *m_ySpacingMode = nullptr;
    QCheckBox *m_reverseY = nullptr;
    QCheckBox *m_shiftByHalfY = nullptr;
    QCheckBox *m_mirrorRowsX = nullptr;
    QCheckBox *m_mirrorRowsY = nullptr;
    QLabel *m_totalLabel = nullptr;
    QCheckBox *m_linearGroupResults = nullptr;
    QCheckBox *m_linearSelectResults = nullptr;

    QComboBox *m_start = nullptr;
    QComboBox *m_end = nullptr;
    QComboBox *m_copies = nullptr;
    QComboBox *m_step = nullptr;
    QLineEdit *m_centreX = nullptr;
    QLineEdit *m_centreY = nullptr;
    QCheckBox *m_useObjectCentre = nullptr;
    QCheckBox *m_rotateObject = nullptr;
    QCheckBox *m_circularGroupResults = nullptr;
    QCheckBox *m_circularSelectResults = nullptr;

    QStackedWidget *m_stack = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    bool m_updating = false;
};
