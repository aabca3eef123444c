#pragma once

#include "machine/AdvanceConfigProperties.h"
#include "machine/panels/FieldBinding.h"

#include <QDialog>
#include <QList>

class QGridLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;

// The "Advance Configuration" dialog: the firmware's workspace, motion
// limits, motors, laser and keypad defaults as number fields. It only shows
// values and reports its buttons; the advanced configuration controller
// loads, checks, saves and sends them.
class AdvanceConfigPage : public QDialog
{
    Q_OBJECT

public:
    explicit AdvanceConfigPage(QWidget *parent = nullptr);

    // Shows the record; values without a field travel on with it.
    void setValues(const AdvanceConfigProperties &config);
    // The shown record with every field's value held to its range.
    AdvanceConfigProperties values() const;
    void setSourceText(const QString &text);
    void setReadEnabled(bool on);

    int bindingCount() const { return m_bindings.size(); }

signals:
    void updateRequested();
    void readRequested();
    void resetRequested();

private:
    void createWidgets();
    void applyStyle();
    QLineEdit *makeNumberEdit(double minimum, double maximum);
    QWidget *makeCard(const QString &title, QLayout *layout);
    void addFieldRow(QGridLayout *grid, int row, const QString &label, const QString &unit, double minimum,
                     double maximum, const FieldBinding::Getter &getter, const FieldBinding::Setter &setter);
    void addValueCell(QGridLayout *grid, int row, int column, double minimum, double maximum,
                      const FieldBinding::Getter &getter, const FieldBinding::Setter &setter);

    QList<FieldBinding> m_bindings;
    QLabel *m_sourceLabel = nullptr;
    QPushButton *m_resetButton = nullptr;
    QPushButton *m_readButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_updateButton = nullptr;
    AdvanceConfigProperties m_current;
};
