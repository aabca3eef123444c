/*
 * Answers the two tooltip delay hints itself, in milliseconds, and passes the other hints on to
 * the proxied style.
 */
#include "app/TooltipTimingStyle.h"

int TooltipTimingStyle::styleHint(StyleHint hint, const QStyleOption *option,
                                  const QWidget *widget, QStyleHintReturn *returnData) const
{
    switch (hint) {
    case SH_ToolTip_WakeUpDelay:
        return 500;
    case SH_ToolTip_FallAsleepDelay:
        return 0;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}
