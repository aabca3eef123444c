#pragma once

#include "platform/Bubblewrap.h"
#include "platform/LimitedProcess.h"

namespace Platform {

// A program run inside a bubblewrap sandbox, under the limits of a
// LimitedProcess, which bwrap and everything in the sandbox inherit. Of the
// program's descriptors only the sandbox's filter passes to bwrap, and bwrap
// (with all it started) ends with the thread that started it.
class SandboxedProgram : public LimitedProcess
{
public:
    // `filter` (Bubblewrap::filterDescriptor) is the sandbox's system-call
    // filter; invalid: none.
    SandboxedProgram(Bubblewrap::Sandbox sandbox, UniqueDescriptor filter, QObject *parent = nullptr);

    // Starts bwrap with `program` and `arguments` in the sandbox.
    void startInSandbox(const QString &program, const QStringList &arguments, OpenMode mode = ReadWrite);

    // Ends the sandbox and every process in it, waiting up to `timeoutMs`
    // for them and for bwrap.
    void endSandbox(int timeoutMs);

protected:
    void setupChildProcess() override;

private:
    Bubblewrap::Sandbox m_sandbox;
    UniqueDescriptor m_filter;
};

} // namespace Platform
