#include "machine/MachineModels.h"

#include <QStringList>

namespace {

const QList<int> &modelIds()
{
    static const QList<int> ids{1, 2, 3};
    return ids;
}

const QStringList &modelNames()
{
    static const QStringList names{QStringLiteral("Inkvane Brio"), QStringLiteral("Inkvane Tarn"),
                                   QStringLiteral("Inkvane Fjell")};
    return names;
}

} // namespace

QList<int> machineModelIds()
{
    return modelIds();
}

QString machineModelName(int id)
{
    const int position = modelIds().indexOf(id);
    return modelNames().at(position < 0 ? 0 : position);
}
