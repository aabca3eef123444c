#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The machine models the program knows, by their stored id, and the small
// vocabularies stored beside the model in the machine profile. Model 1 stands
// in wherever an id or a name is not in the list; model names are never
// translated, because the profile stores them.

// 1, 2, 3 in this order.
QList<int> machineModelIds();
// The display names in the order of machineModelIds().
QStringList machineModelNames();
// The display name of a model; the first model's name for an unknown id.
QString machineModelName(int id);
// The id of a name, compared trimmed and case-sensitively; 1 when not found.
int machineModelId(const QString &name);

// Connection types: 0 "USB/UART" (the serial link), 1 "Ethernet" and 2 "WiFi"
// (the network link). Profiles store the name.
// "Ethernet" for 1, "WiFi" for 2, "USB/UART" for anything else.
QString connectionTypeName(int type);
// 2 for "WiFi", 1 for "Ethernet" (either in any case), 0 for anything else.
int connectionTypeFromName(const QString &name);

// The Dashboard program's version as a combo box shows it: the labels of
// "new" and "old" (exact, not trimmed), else the trimmed text, else
// "Not detected yet". Translated.
QString dashboardVersionLabel(const QString &version);
// What a shown or typed version is stored as: "" for blanks or the label of
// an unknown version, "new" or "old" for their labels or for those words in
// any case, otherwise the trimmed text.
QString normaliseDashboardVersion(const QString &text);
