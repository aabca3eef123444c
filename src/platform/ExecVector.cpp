/*
 * Turns texts into the null-ended pointer list an exec call reads, the pointers leading into bytes
 * the object itself keeps.
 */
#include "platform/ExecVector.h"

#include <QFile>

namespace Platform {

ExecVector ExecVector::ofCommand(const QString &program, const QStringList &arguments)
{
    ExecVector vector;
    vector.m_texts << QFile::encodeName(program);
    for (const QString &argument : arguments)
        vector.m_texts << argument.toLocal8Bit();
    vector.seal();
    return vector;
}

ExecVector ExecVector::ofEnvironment(const QStringList &entries)
{
    ExecVector vector;
    for (const QString &entry : entries)
        vector.m_texts << entry.toLocal8Bit();
    vector.seal();
    return vector;
}

// Runs after the last text is in: data() gives each text bytes of its own, which must not change
// afterwards.
void ExecVector::seal()
{
    m_pointers.clear();
    for (QByteArray &text : m_texts)
        m_pointers.push_back(text.data());
    m_pointers.push_back(nullptr);
}

} // namespace Platform
