#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <vector>

class PropertiesFileRow;
class QComboBox;
class QIcon;
class QLabel;
class QScrollArea;
class QStringList;
class QToolButton;
class QVBoxLayout;
class ToggleSwitch;
struct InfillSettings;
struct OutlineSettings;
struct PlotProperties;

// One collapsible section of the settings page.
struct SettingsSection
{
    QWidget *card = nullptr;
    QToolButton *chevron = nullptr;
    QToolButton *advancedToggle = nullptr;
    QWidget *body = nullptr;
    QList<QWidget *> advancedRows; // shown only in advanced mode
    bool expanded = false;
};

// The page on which the user reads and edits the plot settings of whatever
// is in scope: an Infill and an Outline section, a row telling whose
// settings these are, a status line and the preset row. The page keeps no
// document state: values are loaded into it, and each value the user
// commits is announced through propertyEdited. Typed values are checked
// against their field's range here, and bad ones refused and restored.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    // An empty folder means the user's preset folder.
    explicit SettingsPage(QWidget *parent = nullptr, const QString &presetFolder = QString());
    ~SettingsPage() override;

    // Shows the record; a value of a million or more (the mixed marker)
    // shows as an empty field. Unless keepPresetName, the preset row shows
    // the record's name.
    void setValues(const PlotProperties *record, bool keepPresetName);

    InfillSettings infillValues() const;
    OutlineSettings outlineValues() const;
    // A new record the caller owns, named after the preset row's text.
    PlotProperties *currentPlotProperties() const;

    // Writes the one field's value into its member of the records; false
    // (and nothing written) when the value does not pass its field's rule.
    bool readFieldInto(QWidget *field, InfillSettings *infill, OutlineSettings *outline) const;
    bool validateField(QComboBox *field, double *out) const;
    // Every field, the hidden ones included, holds one acceptable value.
    bool allValuesResolved() const;

    // Commits what the user typed but did not confirm. False when a value
    // was refused (now, or by the last commit with nothing typed since).
    bool commitPendingEdits();

    // -2 for several layers, 0-29 for one layer, anything else for none.
    void setLayerScope(int paletteIndex, const QString &name);
    void setSectionsShown(bool infill, bool outline);
    void setInfillExpanded(bool expanded);
    void setOutlineExpanded(bool expanded);

    void showError(const QString &text);
    void showSuccess(const QString &text);
    void showInfo(const QString &text);
    QString statusText() const;
    // The status text when the last message was an error, else empty.
    QString errorText() const;

    PropertiesFileRow *presetRow() const { return m_presetRow; }

    // The page's size rule: px at 96 DPI grows with the DPI (at most
    // doubled) and with the page scale, halves rounding up, never below 1.
    int scaledPx(int px) const;
    static int scaledPxValue(double dpi, double pageScale, int px);
    // 1.0, 0.95 or 0.9: narrow pages tighten their rows a little.
    static double pageScaleForWidth(int width);
    double pageScale() const { return m_pageScale; }
    void applyPageScale(double scale);
    QIcon chevronIcon(bool expanded) const;

signals:
    void propertyEdited(QWidget *field);

public slots:
    void toggleInfillSection();
    void toggleOutlineSection();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct NumberField;

    QComboBox *makeValueCombo(const QString &objectName, const QStringList &list,
                              const QString &toolTip);
    ToggleSwitch *makeSwitch(const QString &objectName, const QString &toolTip);
    QWidget *makeSettingRow(const QString &label, QWidget *field);
    QWidget *makeSectionHeader(SettingsSection &section, const QString &title);
    void buildSection(SettingsSection &section, const QString &title,
                      const QList<QPair<QWidget *, bool>> &rows);
    void buildInfillSection();
    void buildOutlineSection();
    QWidget *buildLayerScopeRow();
    void buildLayout();
    void applyPageStyle();
    void applySectionState(SettingsSection &section);
    void applySectionSizes(SettingsSection &section);
    void updateSectionFrame();
    void connectFieldEdits();
    QIcon advancedIcon() const;

    const NumberField *numberField(const QWidget *field) const;
    bool commitField(QComboBox *field);
    void showStatus(const QString &text, const char *kind, const QString &style);

    QString m_presetFolder;
    bool m_lastCommitFailed = false;
    double m_pageScale = 1.0;

    SettingsSection m_infill;
    SettingsSection m_outline;

    QComboBox *m_engravingSpeed = nullptr;
    QComboBox *m_infillPower = nullptr;
    QComboBox *m_scanlines = nullptr;
    QComboBox *m_dotTime = nullptr;
    QComboBox *m_infillTravelSpeed = nullptr;
    QComboBox *m_reverseOffset = nullptr;
    QComboBox *m_infillFrequency = nullptr;
    ToggleSwitch *m_endToEnd = nullptr;
    QComboBox *m_drawPattern = nullptr;
    ToggleSwitch *m_bandSelection = nullptr;
    ToggleSwitch *m_compressor = nullptr;
    QComboBox *m_cuttingSpeed = nullptr;
    QComboBox *m_outlineMaxPower = nullptr;
    QComboBox *m_outlineMinPower = nullptr;
    QComboBox *m_outlineTravelSpeed = nullptr;
    QComboBox *m_outlineFrequency = nullptr;
    QComboBox *m_passes = nullptr;
    QComboBox *m_zDistance = nullptr;
    QComboBox *m_runMode = nullptr;

    // Every field in the page's fixed walking order.
    QList<QWidget *> m_settingFields;
    std::vector<NumberField> m_numberFields;

    QVBoxLayout *m_outerLayout = nullptr;
    QWidget *m_layerScopeRow = nullptr;
    QLabel *m_layerScopeSwatch = nullptr;
    QLabel *m_layerScopeLabel = nullptr;
    QWidget *m_unifiedCard = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_cardsHost = nullptr;
    QWidget *m_sectionDivider = nullptr;
    QWidget *m_presetDivider = nullptr;
    QLabel *m_statusLabel = nullptr;
    PropertiesFileRow *m_presetRow = nullptr;
};
