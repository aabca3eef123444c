#pragma once

#include <QList>
#include <QWidget>

class QButtonGroup;
class QComboBox;
class QFontComboBox;
class QHBoxLayout;
class ToolButton;

// The text controls of the top panel: family and size, style toggles, case,
// spacing, paragraph alignment and the two conversions. It holds no text
// logic; the active document's text tool controller reads and drives the
// public controls. Its own job is layout: when the bar is too narrow, whole
// sections move into a popup panel behind an overflow button, and come back
// in their fixed order when there is room again.
class TextToolBar : public QWidget
{
    Q_OBJECT

public:
    explicit TextToolBar(QWidget *parent = nullptr);

    QFontComboBox *fontFamilyCombo = nullptr;
    // Text size in millimetres; editable.
    QComboBox *fontSizeCombo = nullptr;

    ToolButton *boldBtn = nullptr;
    ToolButton *italicBtn = nullptr;
    ToolButton *underlineBtn = nullptr;
    ToolButton *strikeoutBtn = nullptr;
    ToolButton *overlineBtn = nullptr;
    ToolButton *superscriptBtn = nullptr;
    ToolButton *subscriptBtn = nullptr;

    ToolButton *allUpperCaseBtn = nullptr;
    ToolButton *allLowerCaseBtn = nullptr;
    ToolButton *smallCapsBtn = nullptr;
    ToolButton *capitalizeEachBtn = nullptr;
    ToolButton *mixedCaseBtn = nullptr;

    // A percentage added to 100, and a distance in the text's own units.
    QComboBox *letterSpacingCombo = nullptr;
    QComboBox *wordSpacingCombo = nullptr;

    ToolButton *alignLeftBtn = nullptr;
    ToolButton *alignCenterBtn = nullptr;
    ToolButton *alignRightBtn = nullptr;
    ToolButton *alignJustifyBtn = nullptr;

    ToolButton *toImageBtn = nullptr;
    ToolButton *toVectorBtn = nullptr;

    ToolButton *overflowBtn = nullptr;
    QHBoxLayout *mainRow = nullptr;
    // A popup window, child of the bar, that holds the sections that do not fit.
    QWidget *overflowPanel = nullptr;
    QHBoxLayout *overflowRow = nullptr;
    QButtonGroup *caseGroup = nullptr;
    QButtonGroup *alignGroup = nullptr;

    // 0 font, 1 spacing and alignment, 2 conversion, 3 case: the order in
    // which they are given room. The bar shows them as font, case, spacing
    // and alignment, conversion.
    QList<QWidget *> sections;
    bool relayoutGuard = false;

    // Puts each section on the bar or in the panel for the bar's width; a
    // bar without a width yet keeps its sections where they are.
    void relayoutSections();
    void toggleOverflowPanel();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildSections();
    void buildMainRow();
    void applyBarStyle();
    void orderBarSections(const QList<bool> &overflowed);
};
