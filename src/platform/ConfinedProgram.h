#pragma once

#include "platform/Confinement.h"
#include "platform/LimitedProcess.h"

namespace Platform {

// A program started under its limits and confined: the confinement's
// environment is all it gets, and the rest of the confinement holds from
// its first instruction. A child that cannot hold it ends before the
// program runs, saying why on its error output.
class ConfinedProgram : public LimitedProcess
{
public:
    explicit ConfinedProgram(Confinement confinement, QObject *parent = nullptr);

protected:
    void setupChildProcess() override;

private:
    Confinement m_confinement;
};

} // namespace Platform
