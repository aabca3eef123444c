#include <QCoreApplication>
#include <QTextStream>

// The installer's command line; the work behind each mode comes with the
// installer itself.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("InkvaneUpdater"));
    QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));

    QTextStream err(stderr);
    err << "Usage: InkvaneUpdater --job <plan file>\n"
           "       InkvaneUpdater --recover <plan file>\n"
           "       InkvaneUpdater --apply-files <plan file>\n"
           "       InkvaneUpdater --rollback-files <plan file>\n";
    err.flush();
    return 2;
}
