#include "machine/MachineProfileFiles.h"

#include "app/SharedDataFolder.h"
#include "io/SaveWholeFile.h"
#include "machine/AdvanceConfigProperties.h"
#include "machine/ConfigProperties.h"
#include "machine/MachineModels.h"

#include <QByteArray>
#include <QDataStream>
#include <QFile>

namespace {

void prepareProfileStream(QDataStream &stream)
{
    // Pinned, so that a later Qt's defaults cannot change files that older
    // versions of the program read.
    stream.setVersion(QDataStream::Qt_5_15);
    stream.setByteOrder(QDataStream::BigEndian);
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

// The whole file is serialised first, so that the save file sees one write
// whose length can be checked and a failure leaves the old profile whole.
template<typename Record>
bool saveProfileFile(const QString &path, const Record &record)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    prepareProfileStream(out);
    out << record;
    if (out.status() != QDataStream::Ok)
        return false;
    return saveWholeFile(path, data) == SaveWholeFileResult::Saved;
}

} // namespace

QString configPropertiesPath()
{
    return dataFilePath(QStringLiteral("configProperties.txt"));
}

QString advanceConfigPath()
{
    return dataFilePath(QStringLiteral("advanceConfig.log"));
}

bool readConfigProperties(ConfigProperties *config)
{
    if (!config)
        return false;
    QFile file(configPropertiesPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    prepareProfileStream(in);
    in >> *config;
    return true;
}

bool writeConfigProperties(const ConfigProperties &config)
{
    return saveProfileFile(configPropertiesPath(), config);
}

int storedMachineModel()
{
    ConfigProperties config;
    if (!readConfigProperties(&config))
        return 1;
    return machineModelId(config.model);
}

bool readAdvanceConfig(AdvanceConfigProperties *config)
{
    if (!config)
        return false;
    QFile file(advanceConfigPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    prepareProfileStream(in);
    AdvanceConfigProperties read;
    in >> read;
    if (in.status() != QDataStream::Ok || !read.hasValidMotionLimits())
        return false;
    *config = read;
    return true;
}

bool writeAdvanceConfig(const AdvanceConfigProperties &config)
{
    return saveProfileFile(advanceConfigPath(), config);
}
