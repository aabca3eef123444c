#pragma once

#include <QList>
#include <QString>

// The machine models the program knows, by their stored id. Model 1 stands in
// wherever an id is not in the list.

// 1, 2, 3 in this order.
QList<int> machineModelIds();
// The display name of a model; the first model's name for an unknown id.
QString machineModelName(int id);
