#pragma once

#include <QWidget>

// The round symbol of a notice's severity: a disc in its accent colour with
// a white check, exclamation mark, cross or "i".
class SeverityBadge : public QWidget
{
    Q_OBJECT

public:
    SeverityBadge(int severity, int size, QWidget *parent = nullptr);

    int severity() const { return m_severity; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_severity;
};
