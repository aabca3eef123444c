/*
 * Streams the machine configuration in a fixed field order, tolerating input that ends after the
 * first six fields and turning an empty communication into "USB/UART" both ways.
 */
#include "machine/ConfigProperties.h"

#include <QDataStream>

namespace {

QString communicationOrSerial(const QString &communication)
{
    return communication.isEmpty() ? QStringLiteral("USB/UART") : communication;
}

// Clearing matters when config is reused: an absent field would otherwise keep its previous text.
void readStringOrClear(QDataStream &in, QString &value)
{
    if (in.atEnd())
        value.clear();
    else
        in >> value;
}

} // namespace

QDataStream &operator<<(QDataStream &out, const ConfigProperties &config)
{
    out << config.model << config.machineSpeed << config.machinePower << config.engravingSpeed
        << config.cuttingSpeed << config.reverseOffset << config.ethernetIp
        << communicationOrSerial(config.communication) << config.wifiIp << config.runPlan
        << config.dashboardVersion;
    return out;
}

QDataStream &operator>>(QDataStream &in, ConfigProperties &config)
{
    in >> config.model >> config.machineSpeed >> config.machinePower >> config.engravingSpeed
        >> config.cuttingSpeed >> config.reverseOffset;
    readStringOrClear(in, config.ethernetIp);
    // Unlike its neighbours, an absent communication keeps its present value; the next step
    // replaces it only if empty.
    if (!in.atEnd())
        in >> config.communication;
    config.communication = communicationOrSerial(config.communication);
    readStringOrClear(in, config.wifiIp);
    readStringOrClear(in, config.runPlan);
    readStringOrClear(in, config.dashboardVersion);
    return in;
}
