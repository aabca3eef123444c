/*
 * Prepares the process in two halves, split by the construction of the QApplication: settings that
 * Qt reads while it builds that object, then everything that needs it to exist. The second half
 * hands event filters to the application as their parent and lets later steps build on earlier
 * ones. The application names in particular come before the migration and the themes, because Qt
 * derives settings and cache locations from them.
 */
#include "app/AppStartup.h"

#include "app/AppMigration.h"
#include "app/DialogTheme.h"
#include "app/ScreenFitFilter.h"
#include "app/TooltipClickThroughFilter.h"
#include "app/TooltipTimingStyle.h"
#include "app/UiFonts.h"
#include "document/PresetFiles.h"
#include "platform/PlatformEnvironment.h"

#include <QApplication>
#include <QList>
#include <QLoggingCategory>
#include <QMetaType>
#include <QPalette>
#include <QPolygonF>
#include <QToolTip>

Q_LOGGING_CATEGORY(lcStartup, "inkvane.startup", QtWarningMsg)

namespace AppStartup {

void prepareEnvironment()
{
    Platform::preparePlatformPlugin();
    qCDebug(lcStartup) << "step: platform environment";
    // Qt takes both scaling choices into account only if they are made before the application
    // object is built. PassThrough keeps fractional factors, so 1.5 stays 1.5 instead of being
    // rounded to 2.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    qCDebug(lcStartup) << "step: high-DPI scaling";
}

void initialiseApplication(QApplication &app)
{
    qCDebug(lcStartup).noquote() << "step: application" << app.metaObject()->className()
                                 << QGuiApplication::platformName();

    QCoreApplication::setApplicationName(QStringLiteral("Inkvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral("6.0.0"));
    QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));
    qCDebug(lcStartup) << "step: names";

    app.installEventFilter(new ScreenFitFilter(&app));
    qCDebug(lcStartup) << "step: screen fit filter";

    AppMigration::migrateSettings(programPresetDirectory(), plotPropertiesDirectory());
    qCDebug(lcStartup) << "step: migration";

    qRegisterMetaType<QPolygonF>("QPolygonF");
    qRegisterMetaType<QList<QPolygonF>>("QList<QPolygonF>");
    qCDebug(lcStartup) << "step: metatypes";

    // If registration fails, the application keeps Qt's own font, while the tooltips below ask for
    // defaultUiFont() in either case.
    const bool interLoaded = registerUiFonts();
    if (interLoaded)
        QApplication::setFont(defaultUiFont());
    qCDebug(lcStartup).noquote() << "step: fonts" << (interLoaded ? "inter" : "default");

    QApplication::setStyle(new TooltipTimingStyle);
    qCDebug(lcStartup) << "step: tooltip style";

    app.installEventFilter(new TooltipClickThroughFilter(&app));
    qCDebug(lcStartup) << "step: tooltip filter";

    DialogTheme::installStandardDialogTheme(&app);
    // These calls append to one application style sheet. Between rules of equal weight the later
    // wins, so reordering them can change the look.
    DialogTheme::installScrollBarTheme(&app);
    DialogTheme::installRoundedPopups(&app);
    qCDebug(lcStartup) << "step: dialog theme";

    QPalette tips = QToolTip::palette();
    const QColor dark(0x1F, 0x29, 0x37);
    const QColor light(0xF9, 0xFA, 0xFB);
    // Setting all three groups keeps a tooltip's colours the same over an inactive or disabled
    // window.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        tips.setColor(group, QPalette::ToolTipBase, dark);
        tips.setColor(group, QPalette::ToolTipText, light);
        tips.setColor(group, QPalette::Window, dark);
        tips.setColor(group, QPalette::WindowText, light);
        tips.setColor(group, QPalette::Text, light);
    }
    QToolTip::setPalette(tips);
    QToolTip::setFont(defaultUiFont());
    qCDebug(lcStartup) << "step: tooltip palette";
}

} // namespace AppStartup
