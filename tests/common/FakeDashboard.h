#pragma once

#include <QByteArray>
#include <QString>

// The test controller's Dashboard program (an ELF that carries the version
// tag, answers "--status" and stays up as the service's process), with the
// given version written into its tag; empty when the program is missing.
QByteArray fakeDashboardProgram(const QString &version);
