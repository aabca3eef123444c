/*
 * Makes one temporary folder and, where possible, one sandbox host in the constructor, so that
 * later runs can take subfolders from runFolder and share the host, a null host being a normal
 * outcome.
 */
#include "io/ConverterSession.h"

#include "io/ConverterHost.h"
#include "io/ConverterProcess.h"
#include "platform/ConverterConfinement.h"
#include "platform/Landlock.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

ConverterSession::ConverterSession(const QStringList &tools, const QStringList &inputs)
{
    QStringList present;
    for (const QString &tool : tools) {
        if (!tool.isEmpty())
            present << tool;
    }
    // Runs share a sandbox only where each is kept to its own folder in it
    // by a path rule of its own.
    if (!m_folder.isValid() || present.isEmpty() || !Platform::ConverterConfinement::sandboxed()
        || Platform::Landlock::version() <= 0)
        return;
    QStringList absolute;
    // Made absolute because a run's working folder is its output folder, from where a relative
    // path would point elsewhere.
    for (const QString &input : inputs)
        absolute << QFileInfo(input).absoluteFilePath();
    const QProcessEnvironment environment = Platform::ConverterConfinement::inSandbox(
        ConverterProcess::environmentOf(present.first(), m_folder.path()));
    QString why;
    m_host = ConverterHost::start(present, ConverterFiles{absolute, m_folder.path()}, environment, &why);
    if (!m_host)
        qWarning().noquote() << QStringLiteral("[import] the converters' shared sandbox could not be made (%1)").arg(why);
}

// Members go in reverse order: the session's hold on the host is released before the folder is
// deleted.
ConverterSession::~ConverterSession() = default;

std::unique_ptr<QTemporaryDir> ConverterSession::runFolder() const
{
    if (!m_folder.isValid())
        return std::make_unique<QTemporaryDir>();
    // Qt replaces the XXXXXX with letters that make the name unique among the session's runs.
    return std::make_unique<QTemporaryDir>(QDir(m_folder.path()).filePath(QStringLiteral("run-XXXXXX")));
}
