// One keystroke in the pattern dialog with a linear preview of 1,000 and of
// 10,000 copies of a 24-point path: the old copies go and new ones are made.
// The larger preview may take about ten times as long, never the square.
#include "QtBenchmarkMain.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "tools/PatternPopup.h"
#include "tools/PatternToolController.h"
#include "view/panels/LeftPanel.h"

#include <QApplication>
#include <QComboBox>
#include <QPainterPath>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A closed 24-corner star of 4 mm across.
HV_PathItem *patternBenchPath()
{
    QPainterPath path;
    for (int i = 0; i < 24; ++i) {
        const double angle = 2 * M_PI * i / 24;
        const double radius = i % 2 ? 1.2 : 2.0;
        const QPointF corner(2 + radius * std::cos(angle), 2 + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(corner);
        else
            path.lineTo(corner);
    }
    path.closeSubpath();
    auto *item = new HV_PathItem(path);
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    return item;
}

void BM_PatternLinearKeystroke(benchmark::State &state)
{
    const int copies = int(state.range(0));
    LeftPanel panel;
    HV_QGraphicsScene scene;
    HV_PathItem *path = patternBenchPath();
    scene.addItem(path);
    scene.addItemsWithUndo({path}, QStringLiteral("Add"));
    scene.selectItem(path, 1);
    PatternToolController tool(&panel, &scene);
    PatternPopup *popup = panel.patternPopup();
    popup->show();
    popup->setPage(PatternPopup::Linear);
    // 100 columns in rows, so the copies stay near the bed.
    popup->findChild<QComboBox *>(QStringLiteral("xColumnsCombo"))->setEditText(QStringLiteral("100"));
    popup->findChild<QComboBox *>(QStringLiteral("yRowsCombo"))->setEditText(QString::number(copies / 100));
    auto *shift = popup->findChild<QComboBox *>(QStringLiteral("xColumnShiftCombo"));
    bool shifted = false;
    for (auto _ : state) {
        shifted = !shifted;
        shift->setEditText(shifted ? QStringLiteral("1") : QStringLiteral("0"));
        if (tool.previews().size() != copies) {
            state.SkipWithError("the preview does not hold every copy");
            break;
        }
    }
    state.counters["copies"] = copies;
}
BENCHMARK(BM_PatternLinearKeystroke)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv);
}
