/*
 * Lets the user tune how open shapes get closed and shows the outcome before OK. A slider and a
 * spin box hold the same threshold, and two exclusive buttons pick the method. Each change marks
 * the kept join as stale and goes through updateCloseStatus(), which joins again for small inputs
 * and rewrites the status line. Accepting only ends the dialog: the choice is then read through
 * threshold() and joinWithLine(). A responder shared by all instances can stand in for the modal
 * loop.
 */
#include "tools/ClosePathsDialog.h"

#include "app/DialogTheme.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The texts belong to the vector tool, whose command this dialog serves.
QString closePathsText(const char *text, int n = -1)
{
    // With n left at -1 the text has no count; a count of zero or more picks the plural form and
    // replaces %n.
    return QCoreApplication::translate("VectorToolController", text, nullptr, n);
}

ClosePathsDialog::DialogResponder &closePathsResponder()
{
    // Built on first use and handed out by reference, so that setDialogResponder() and run() work
    // on the same object.
    static ClosePathsDialog::DialogResponder installed;
    return installed;
}

QLabel *closePathsRowLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setMinimumWidth(130);
    return label;
}

} // namespace

// Fills in the widgets first and connects them last, so the starting values trigger no join. The
// status line therefore stays empty until updateCloseStatus() is called or the user changes
// something.
ClosePathsDialog::ClosePathsDialog(const JoinInput &input, QWidget *parent)
    : QDialog(parent)
    , m_input(input)
    , m_livePreview(input.openShapes.size() <= livePreviewLimit)
{
    setWindowTitle(closePathsText("Close Paths"));
    DialogTheme::applyDialogStyleSheet(this);
    setMinimumWidth(540);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(16);

    // Has no parent until addLayout() below hands it to the main layout.
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(14);
    grid->setColumnStretch(1, 1);
    grid->setRowMinimumHeight(0, 36);
    grid->setRowMinimumHeight(1, 40);

    // Whole millimetres, at least 100: an extent of 37.2 gives 100, one of 250.3 gives 251 and a
    // slider range of 0 to 25100.
    const double upper = std::max(std::ceil(input.extent), 100.0);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("thresholdSlider"));
    m_slider->setRange(0, int(std::lround(upper * 100)));
    // The slider can't show thousandths: a suggestion of 0.004 leaves it at 0, while the spin box
    // shows 0.004.
    m_slider->setValue(int(std::lround(input.suggestedThreshold * 100)));

    m_spinBox = new QDoubleSpinBox(this);
    m_spinBox->setObjectName(QStringLiteral("thresholdSpin"));
    // Polished before it is sized: the sheet's minimum height replaces any
    // height set earlier.
    m_spinBox->ensurePolished();
    m_spinBox->setFixedSize(128, 36);
    // Must come before the value is set, because the spin box rounds to its decimals: with the
    // default two, 0.004 would become 0.
    m_spinBox->setDecimals(3);
    m_spinBox->setRange(0, upper);
    m_spinBox->setSingleStep(0.05);
    m_spinBox->setSuffix(QStringLiteral(" mm"));
    m_spinBox->setValue(input.suggestedThreshold);
    // The sheet pads the field for the step buttons: at 128 pixels the unit
    // of "20.000 mm" is already cut, so the box takes the room its top
    // value needs.
    DialogTheme::fitSpinBoxToRange(m_spinBox);

    QLabel *thresholdLabel = closePathsRowLabel(closePathsText("Distance threshold"), this);
    // Names the spin box for screen readers.
    thresholdLabel->setBuddy(m_spinBox);
    grid->addWidget(thresholdLabel, 0, 0, Qt::AlignVCenter);
    grid->addWidget(m_slider, 0, 1, Qt::AlignVCenter);
    grid->addWidget(m_spinBox, 0, 2, Qt::AlignVCenter);

    m_moveEndsButton = new QPushButton(closePathsText("Move ends together"), this);
    m_moveEndsButton->setToolTip(closePathsText(
        "Pull the two loose ends onto their midpoint. Moves existing points, so a threshold near the size "
        "of a shape will distort it."));
    m_lineButton = new QPushButton(closePathsText("Join with a line"), this);
    m_lineButton->setToolTip(
        closePathsText("Leave both ends where they are and bridge the gap with a straight segment."));
    QWidget *methods = DialogTheme::styleSegmentedButtons({m_moveEndsButton, m_lineButton}, this);
    auto *methodGroup = new QButtonGroup(this);
    methodGroup->setExclusive(true);
    methodGroup->addButton(m_moveEndsButton);
    methodGroup->addButton(m_lineButton);
    m_lineButton->setChecked(true);
    // The track shares its width out evenly: each segment must hold the
    // longer text, in bold as the checked one shows it.
    const QStringList methodTexts{m_moveEndsButton->text(), m_lineButton->text()};
    for (QPushButton *button : {m_moveEndsButton, m_lineButton}) {
        button->ensurePolished();
        DialogTheme::fitButtonToTexts(button, methodTexts);
    }

    grid->addWidget(closePathsRowLabel(closePathsText("Method"), this), 1, 0, Qt::AlignVCenter);
    grid->addWidget(methods, 1, 1, 1, 2, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addLayout(grid);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("dialogStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    auto *separator = new QFrame(this);
    separator->setFixedHeight(1);
    separator->setStyleSheet(QStringLiteral("QFrame{background:%1;border:0px;}").arg(QStringLiteral("#E4E7EC")));
    layout->addWidget(separator);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    DialogTheme::styleButtonBox(m_buttons);
    layout->addWidget(m_buttons);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_spinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &ClosePathsDialog::onSpinValueChanged);
    connect(m_slider, &QSlider::valueChanged, this, &ClosePathsDialog::onSliderValueChanged);
    // The two buttons are exclusive: a click on either toggles this one.
    connect(m_moveEndsButton, &QAbstractButton::toggled, this, [this] {
        // The kept join was made with the other method. Above the live limit nothing sets the flag
        // again.
        m_previewCurrent = false;
        updateCloseStatus();
    });
}

ClosePathsDialog::~ClosePathsDialog() = default;

// Read from the spin box, which keeps thousandths; the slider only has hundredths.
double ClosePathsDialog::threshold() const
{
    return m_spinBox->value();
}

bool ClosePathsDialog::joinWithLine() const
{
    return m_lineButton->isChecked();
}

void ClosePathsDialog::onSpinValueChanged(double value)
{
    m_previewCurrent = false;
    if (!m_syncing) {
        m_syncing = true;
        m_slider->setValue(int(std::lround(value * 100)));
        m_syncing = false;
    }
    updateCloseStatus();
}

// Position 250 becomes 2.5 mm. The spin box signals before setValue() returns, so the new join
// runs while the guard is still set.
void ClosePathsDialog::onSliderValueChanged(int value)
{
    if (m_syncing)
        return;
    m_syncing = true;
    // The spin box's own change signal then updates the status.
    m_spinBox->setValue(value / 100.0);
    m_syncing = false;
}

// Counts the input's closed shapes plus the newly closed ones in the last join. With 3 closed
// inputs and a preview of 5 shapes, the last two being one closed and one open, the result is 4.
int ClosePathsDialog::closedCount() const
{
    // Compares point by point from the first: the same outline begun at another vertex counts as
    // different.
    const auto sameShape = [](const QPolygonF &a, const QPolygonF &b) {
        if (a.size() != b.size())
            return false;
        for (int k = 0; k < a.size(); ++k) {
            if (!(a.at(k) == b.at(k)))
                return false;
        }
        return true;
    };
    int closed = m_input.closedShapes.size();
    // The preview starts with the input's closed shapes themselves, which
    // are already counted.
    const QList<QPolygonF> &shapes = m_preview.shapes;
    // The smaller size keeps the start in range when the preview holds fewer shapes than the input
    // had closed, as before the first join.
    for (int s = std::min(m_input.closedShapes.size(), shapes.size()); s < shapes.size(); ++s) {
        const QPolygonF &shape = shapes.at(s);
        if (shape.size() <= 2 || !isClosedPolyline(shape))
            continue;
        const bool known = std::any_of(m_input.closedShapes.cbegin(), m_input.closedShapes.cend(),
                                       [&shape, &sameShape](const QPolygonF &other) { return sameShape(shape, other); });
        if (!known)
            ++closed;
    }
    return closed;
}

void ClosePathsDialog::updateCloseStatus()
{
    if (!m_livePreview) {
        m_status->setText(closePathsText("Found %n open shape(s). Press OK to close them.",
                                         m_input.openShapes.size()));
        return;
    }
    // Has to precede closedCount(), which reads m_preview.
    m_preview = closeOpenShapes(m_input, threshold(), joinWithLine());
    m_previewCurrent = true;
    QString text = closePathsText("%1 path(s) rebuilt into %2 closed shape(s).")
                       .arg(m_input.subpathCount)
                       .arg(closedCount());
    if (m_preview.found > 0) {
        text += closePathsText(" Still open: %1 found, %2 closed by threshold, %3 remain.")
                    .arg(m_preview.found)
                    .arg(m_preview.closedByThreshold)
                    .arg(m_preview.remain);
    }
    m_status->setText(text);
}

int ClosePathsDialog::run()
{
    // An empty std::function tests false, which selects exec().
    return closePathsResponder() ? closePathsResponder()(*this) : exec();
}

void ClosePathsDialog::setDialogResponder(DialogResponder responder)
{
    closePathsResponder() = std::move(responder);
}
