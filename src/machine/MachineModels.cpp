/*
 * Maps model ids to display names and back by position, and turns connection types and Dashboard
 * versions into shown text and stored words. The id list and the name list must keep the same
 * length and order, because a position found in one indexes the other. Both Dashboard functions
 * use the same three translated labels, so what a combo box shows can be turned back into what is
 * stored.
 */
#include "machine/MachineModels.h"

#include <QCoreApplication>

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

QString dashboardLabelText(const char *text)
{
    return QCoreApplication::translate("MachineModels", text);
}

QString newDashboardLabel()
{
    // The macro only marks the text for the translation tools; the lookup runs on each call, so a
    // label follows the language installed at that moment.
    return dashboardLabelText(QT_TRANSLATE_NOOP("MachineModels", "New (jog, Z, speed and laser over the network)"));
}

QString oldDashboardLabel()
{
    return dashboardLabelText(QT_TRANSLATE_NOOP("MachineModels", "Old (Frame, Run and Send only)"));
}

QString unknownDashboardLabel()
{
    return dashboardLabelText(QT_TRANSLATE_NOOP("MachineModels", "Not detected yet"));
}

} // namespace

QList<int> machineModelIds()
{
    return modelIds();
}

QStringList machineModelNames()
{
    return modelNames();
}

QString machineModelName(int id)
{
    const int position = modelIds().indexOf(id);
    // Id 3 is found at position 2 and gives "Inkvane Fjell"; an id such as 9 gives position -1,
    // which at() must not receive, so it becomes 0.
    return modelNames().at(position < 0 ? 0 : position);
}

int machineModelId(const QString &name)
{
    const int position = modelNames().indexOf(name.trimmed());
    return position < 0 ? modelIds().first() : modelIds().at(position);
}

QString connectionTypeName(int type)
{
    switch (type) {
    case 1:
        return QStringLiteral("Ethernet");
    case 2:
        return QStringLiteral("WiFi");
    default:
        return QStringLiteral("USB/UART");
    }
}

int connectionTypeFromName(const QString &name)
{
    if (name.compare(QLatin1String("WiFi"), Qt::CaseInsensitive) == 0)
        return 2;
    if (name.compare(QLatin1String("Ethernet"), Qt::CaseInsensitive) == 0)
        return 1;
    return 0;
}

QString dashboardVersionLabel(const QString &version)
{
    if (version == QLatin1String("new"))
        return newDashboardLabel();
    if (version == QLatin1String("old"))
        return oldDashboardLabel();
    const QString trimmed = version.trimmed();
    return trimmed.isEmpty() ? unknownDashboardLabel() : trimmed;
}

QString normaliseDashboardVersion(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Labels are compared in the current language; one kept from another language matches nothing
    // here and is stored as ordinary text.
    if (trimmed.isEmpty() || trimmed == unknownDashboardLabel())
        return QString();
    const QString lower = trimmed.toLower();
    if (trimmed == newDashboardLabel() || lower == QLatin1String("new"))
        return QStringLiteral("new");
    if (trimmed == oldDashboardLabel() || lower == QLatin1String("old"))
        return QStringLiteral("old");
    return trimmed;
}
