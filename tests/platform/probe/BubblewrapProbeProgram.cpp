// Asks, where it is started, whether a bubblewrap sandbox can be made: prints
// the probe's answer ("usable", or the reason) on its standard output, and
// asks the session's cached question twice, which tells the log (its error
// output) at most once.
#include "platform/Bubblewrap.h"

#include <cstdio>

int main()
{
    const QString refusal = Platform::Bubblewrap::probe(Platform::Bubblewrap::program());
    const bool usable = Platform::Bubblewrap::isUsable();
    Platform::Bubblewrap::isUsable();
    std::printf("%s\n%s\n", refusal.isEmpty() ? "usable" : qPrintable(refusal), usable ? "cached: usable" : "cached: refused");
    return 0;
}
