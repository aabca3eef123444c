#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class DotItem;

// The compact connection indicator: one pill per way of reaching the
// machine, each with a coloured state dot and the link's name.
//
// Links: 0 "Port" (the serial link, mode "USB/UART"), 1 "WiFi", 2 "Ethernet".
// States: 0 "Not connected", 1 "Connecting", 2 "Connected", 3 "Problem",
// 4 "Network found"; any other value reads and draws as 0. The static
// functions are the one vocabulary of those states, shared by every widget
// that shows a link state.
class ConnectionDots : public QWidget
{
    Q_OBJECT

public:
    explicit ConnectionDots(QWidget *parent = nullptr);

    // The pill's tooltip becomes "<link>: <state>\n<detail>" (one line when
    // the detail is empty), its accessible name "<link> <state>".
    void setLinkState(int link, int state, const QString &detail);
    void setLinkVisible(int link, bool visible);
    // The state and detail last set; 0 and empty for a link out of range.
    int linkState(int link) const;
    QString linkDetail(int link) const;

    static QString stateText(int state);
    static QColor dotColour(int state);
    static QColor fillColour(int state);
    static QColor borderColour(int state);
    static QColor textColour(int state);
    // "Port" for any link but 1 and 2.
    static QString linkName(int link);

signals:
    void clicked(int link);

private:
    DotItem *m_items[3] = {};
    int m_states[3] = {};
    QString m_details[3];
};
