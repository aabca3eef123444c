/*
 * Maps engraving mode ids to translated names and descriptions and lists the modes on offer. The
 * texts lie in one constant table that both lookups index directly by id after a range check, and
 * translation happens at each call, so a language change shows up at the next lookup. The offer
 * list is a separate matter: it sets order and choice, not which ids have a text.
 */
#include "engrave/ImageEngraveMode.h"

#include <QCoreApplication>

namespace {

// Holds source texts, not translations: QT_TRANSLATE_NOOP only marks the literals for extraction,
// and its context must equal the one passed to translate.
struct ModeText
{
    const char *name;
    const char *description;
};

// The position is the mode id, so entry 7 must stay Threshold; a new mode goes at the end together
// with its enum value.
constexpr ModeText modeTexts[] = {
    {QT_TRANSLATE_NOOP("ImageEngraveMode", "Jarvis"),
     QT_TRANSLATE_NOOP("ImageEngraveMode", "Smoothest tones. Best general choice for photos.")},
    {QT_TRANSLATE_NOOP("ImageEngraveMode", "Floyd-Steinberg"),
     QT_TRANSLATE_NOOP("ImageEngraveMode", "Fine detail, slightly grainier than Jarvis.")},
    {QT_TRANSLATE_NOOP("ImageEngraveMode", "Stucki"),
     QT_TRANSLATE_NOOP("ImageEngraveMode", "Like Jarvis with a little more edge sharpness.")},
    {QT_TRANSLATE_NOOP("ImageEngraveMode", "Atkinson"),
     QT_TRANSLATE_NOOP("ImageEngraveMode", "High contrast, keeps detail, drops the deepest shadows.")},
    {QT_TRANSLATE_NOOP("ImageEngraveMode", "Sierra"),
     QT_TRANSLATE_NOOP("ImageEngraveMode", "Between Floyd-Steinberg and Jarvis.")},
    {QT_TRANSLATE_NOOP("ImageEngraveMode", "Ordered"),
     QT_TRANSLATE_NOOP("ImageEngraveMode", "Regular grid. Even fills and gradients, no wavy patterns.")},
    {QT_TRANSLATE_NOOP("ImageEngraveMode", "Halftone"),
     QT_TRANSLATE_NOOP("ImageEngraveMode", "Round dots like print. Set the dot spacing and angle.")},
    {QT_TRANSLATE_NOOP("ImageEngraveMode", "Threshold"),
     QT_TRANSLATE_NOOP("ImageEngraveMode", "Pure black and white at a cut-off. Logos and line art.")},
    {QT_TRANSLATE_NOOP("ImageEngraveMode", "Pass-Through"),
     QT_TRANSLATE_NOOP("ImageEngraveMode", "Already black and white. Sent pixel for pixel, no resizing.")},
    {QT_TRANSLATE_NOOP("ImageEngraveMode", "Newsprint"),
     QT_TRANSLATE_NOOP("ImageEngraveMode",
                       "Parallel lines that thicken in dark areas. Uses the dot spacing and angle.")},
    {QT_TRANSLATE_NOOP("ImageEngraveMode", "Sketch"),
     QT_TRANSLATE_NOOP("ImageEngraveMode",
                       "Engraves only the edges, like a pencil sketch. The cut-off sets how faint an "
                       "edge is still drawn.")},
};

constexpr int modeCount = int(sizeof(modeTexts) / sizeof(modeTexts[0]));

} // namespace

QString engraveModeName(int id)
{
    if (id < 0 || id >= modeCount)
        return QString();
    return QCoreApplication::translate("ImageEngraveMode", modeTexts[id].name);
}

QString engraveModeDescription(int id)
{
    if (id < 0 || id >= modeCount)
        return QString();
    return QCoreApplication::translate("ImageEngraveMode", modeTexts[id].description);
}

QList<int> engraveModeOrder()
{
    // ImageEngravePanel::setSettings also tests membership here before it adds a record's mode to
    // its list.
    return {EngraveThreshold, EngravePassThrough, EngraveHalftone, EngraveJarvis,
            EngraveFloydSteinberg, EngraveStucki, EngraveAtkinson, EngraveOrdered,
            EngraveNewsprint, EngraveSketch};
}
