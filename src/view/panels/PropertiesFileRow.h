#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QToolButton;
struct PlotProperties;

// The strip under the plot settings through which presets are picked, named,
// saved and deleted. A preset is one ".ivp" file of the preset folder; the
// row owns the records it read from them. "Default" stands for the
// program-wide default record and is always the first entry; "Custom" is
// never an entry, only the text shown when the values match no preset.
// The row never applies values itself: it reports what the user did.
class PropertiesFileRow : public QWidget
{
    Q_OBJECT
public:
    // An empty folder means the user's preset folder.
    explicit PropertiesFileRow(QWidget *parent = nullptr, const QString &presetFolder = QString());
    ~PropertiesFileRow() override;

    // The name field's text, untrimmed.
    QString currentText() const;

    // "Default" gives the default record, else the first loaded preset of
    // exactly that name, else null.
    PlotProperties *findPreset(const QString &name) const;

    // The label for a set of values: the named record's name when that
    // preset holds these values, else the first loaded preset holding them,
    // else "Default" when the defaults hold them, else "Custom".
    QString presetNameFor(const PlotProperties &values, const PlotProperties &named) const;

    // A name that can be stored as a file on every platform the presets may
    // travel to, and that is neither "Custom" nor blank-padded.
    static bool isValidPresetName(const QString &name);

    // Shows the name without emitting any combo signal.
    void setCurrentPresetName(const QString &name, bool nameEdited);

    // Writes the record as the preset of its name. Returns the row's record
    // for it (the default record for "Default"), or null with a message.
    PlotProperties *savePreset(const PlotProperties &properties, QString *error);

    // Removes a loaded preset's file and entry; false (with a message only
    // when the file stays) otherwise.
    bool deletePreset(const QString &name, QString *error);

    void focusNameEditor();

    // The user typed in the name field since the name was last set.
    bool nameEdited() const { return m_nameEdited; }

    // The folder presets are read from and written to.
    QString presetFolder() const { return m_folder; }

    void clearPresets();

    int scaledPx(int px) const;

signals:
    void presetSelected(PlotProperties *plotProps);
    void saveRequested();
    void deleteRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct LoadedPreset
    {
        PlotProperties *record;
        QString fileName; // as found in the folder, so its case is kept
    };

    void buildWidgets();
    QString styleSheetText() const;
    void reloadPresets();
    void updateButtons(const QString &text);
    PlotProperties *addOrUpdatePreset(const PlotProperties &properties, const QString &fileName);
    int loadedIndex(const QString &name) const;
    int entryIndex(const QString &name) const;
    void selectNameIfCustom();

    QString m_requestedFolder;
    QString m_folder;
    QList<LoadedPreset> m_presets;
    bool m_nameEdited = false;

    QLabel *m_label = nullptr;
    QComboBox *m_combo = nullptr;
    QToolButton *m_saveButton = nullptr;
    QToolButton *m_deleteButton = nullptr;
};
