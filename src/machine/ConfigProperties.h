#pragma once

#include <QMetaType>
#include <QString>

class QDataStream;

// The machine configuration kept from one run to the next
// ("configProperties.txt").
struct ConfigProperties
{
    // Any reverse offset of this size or more, or 0, means "not set".
    static constexpr double reverseOffsetNotSet = 100000000.0;
    static constexpr double reverseOffsetSetBelow = 1000000.0;

    QString model;              // a name of machineModelNames()
    double machineSpeed = 0;    // the four defaults of the configuration dialog's lists
    double machinePower = 0;
    double engravingSpeed = 0;
    double cuttingSpeed = 0;
    double reverseOffset = reverseOffsetNotSet; // mm, bidirectional scan alignment
    QString ethernetIp;
    QString wifiIp;             // empty: the network link keeps the address it has
    QString communication;      // connection type name; empty means "USB/UART"
    QString runPlan;            // "Classic" or "Modern"
    QString dashboardVersion;   // "new", "old", empty (not detected yet) or typed text

    // True for an offset that should replace the plot settings' default.
    bool hasReverseOffset() const { return reverseOffset != 0 && reverseOffset < reverseOffsetSetBelow; }
};

Q_DECLARE_METATYPE(ConfigProperties)

// The file's sequence: model, the five doubles, ethernetIp, communication
// ("USB/UART" when empty), wifiIp, runPlan, dashboardVersion. Reading accepts
// a stream that ends early, as older files do: a missing address, plan or
// version is cleared, a missing communication kept, and an empty
// communication then reads as "USB/UART". The status is left for the caller.
QDataStream &operator<<(QDataStream &out, const ConfigProperties &config);
QDataStream &operator>>(QDataStream &in, ConfigProperties &config);
