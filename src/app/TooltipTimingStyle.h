#pragma once

#include <QProxyStyle>

// Tooltips wait half a second before they show, and every tooltip waits the
// full delay again, even right after another one closed.
class TooltipTimingStyle : public QProxyStyle
{
    Q_OBJECT
public:
    TooltipTimingStyle() = default;

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr,
                  const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};
