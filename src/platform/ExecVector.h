#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace Platform {

// Texts as an exec call takes them (argv, envp): each encoded for the
// system, the list ended by a null. Made before a fork or a process's
// limits, so that nothing past them allocates.
class ExecVector
{
public:
    ExecVector() = default;
    // The program's path first, then its arguments.
    static ExecVector ofCommand(const QString &program, const QStringList &arguments);
    // NAME=value entries.
    static ExecVector ofEnvironment(const QStringList &entries);
    ExecVector(const ExecVector &) = delete;
    ExecVector &operator=(const ExecVector &) = delete;
    ExecVector(ExecVector &&) = default;
    ExecVector &operator=(ExecVector &&) = default;

    char *const *data() { return m_pointers.data(); }
    const char *first() const { return m_pointers.empty() ? nullptr : m_pointers.front(); }

private:
    void seal();

    QList<QByteArray> m_texts;
    std::vector<char *> m_pointers;
};

} // namespace Platform
