/*
 * Shows a modal list of earlier releases and reports which one the user wants installed. The
 * constructor builds the fixed parts; setReleases() then supplies the data and can be called again
 * as a lookup moves from loading to an error or a result. Each call rebuilds the rows and clears
 * the choice. Clicking a row goes through selectVersion(), which keeps the stored version and the
 * Install button in step. install() closes the dialog and emits installRequested; downloading and
 * replacing are left to the receiver.
 */
#include "help/VersionHistoryDialog.h"

#include "app/DialogTheme.h"
#include "help/AboutDialog.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Appears only in the wording of the note about manual installs. The list is not filtered by it:
// setReleases shows every release it is given.
const QString oldestInstallableVersion = QStringLiteral("6.0.0");

QString versionHistoryStyleSheet()
{
    // These rules follow the shared theme, so they win over theme rules of equal weight. They are
    // tied to object names set in this dialog, and renaming a widget loses its style. A checked
    // row has a thicker border and less padding, so its text does not shift: 1 + 10 equals 2 + 9
    // vertically, and 1 + 14 equals 2 + 13 horizontally.
    return DialogTheme::dialogStyleSheet() + QStringLiteral(
        "QDialog#versionHistoryDialog{background:#F7F8FA;}"
        "QLabel#intro{color:#1F2937;font:normal 13px 'Inter';}"
        "QLabel#emptyLabel{color:#3C4450;font:normal 13px 'Inter';background:#FFFFFF;border:1px solid #E4E7EC;"
        "border-radius:10px;padding:12px;}"
        "QLabel#warning{background:#FFF4E0;color:#7A4A00;border:1px solid #F3D9A8;border-radius:8px;"
        "padding:10px 12px;font:normal 12px 'Inter';}"
        "QLabel#manualNote{color:#3C4450;font:normal 12px 'Inter';}"
        "QPushButton#versionRow{background:#FFFFFF;border:1px solid #DCE0E6;border-radius:10px;color:#1F2937;"
        "text-align:left;padding:10px 14px;font:normal 12px 'Inter';}"
        "QPushButton#versionRow:hover{border-color:#1A73E8;}"
        "QPushButton#versionRow:checked{border:2px solid #1A73E8;background:#F4F8FE;padding:9px 13px;}"
        "QPushButton#primaryBtn{background:#1A73E8;color:#FFFFFF;border:1px solid #1A73E8;border-radius:8px;"
        "padding:0px 20px;font:bold 13px 'Inter';}"
        "QPushButton#primaryBtn:hover{background:#1765CC;border-color:#1765CC;}"
        "QPushButton#primaryBtn:disabled{background:#C9D3E3;border-color:#C9D3E3;color:#FFFFFF;}"
        "QPushButton#secondaryBtn{background:#FFFFFF;color:#1F2937;border:1px solid #DCE0E6;border-radius:8px;"
        "padding:0px 18px;font:bold 13px 'Inter';}"
        "QPushButton#secondaryBtn:hover{border-color:#1A73E8;color:#1A73E8;}");
}

// Plain unless a label is made rich on purpose: the error text and the
// versions come from the update server, and a tag in them must stay text.
QLabel *makeHistoryLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// True just for http and https addresses that name a host. A bare host name without a scheme is
// parsed as a path, so its host is empty and it is refused, as are file and mail links.
bool isWebAddress(const QString &address)
{
    const QUrl url(address);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Leaves the introduction and the message empty and Install disabled. setReleases() fills them and
// decides which parts are visible, so it should run before the dialog is shown.
VersionHistoryDialog::VersionHistoryDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("versionHistoryDialog"));
    setWindowTitle(tr("Install an Older Version"));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    m_intro = makeHistoryLabel(QStringLiteral("intro"), this);
    m_emptyLabel = makeHistoryLabel(QStringLiteral("emptyLabel"), this);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setMinimumHeight(90);
    m_list = new QWidget(this);
    m_list->setObjectName(QStringLiteral("versionList"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(8);
    m_rows = new QButtonGroup(this);
    // One row at most can be checked, and clicking the checked row again does not uncheck it. A
    // choice can be changed by clicking but not taken back.
    m_rows->setExclusive(true);
    m_warning = makeHistoryLabel(QStringLiteral("warning"), this);
    m_warning->setText(tr("Files saved with a newer version of Inkvane may not open in an older one. Your settings "
                          "and presets are backed up before anything changes."));
    m_manualNote = makeHistoryLabel(QStringLiteral("manualNote"), this);
    // This label is the exception to the plain-text rule because it holds a link. Text from
    // outside must therefore be escaped before it goes in.
    m_manualNote->setTextFormat(Qt::RichText);
    m_manualNote->setOpenExternalLinks(true);

    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("secondaryBtn"));
    cancel->setFixedHeight(38);
    cancel->setMinimumWidth(96);
    // Push buttons in a QDialog are auto-default unless told otherwise. With this off here, on
    // Install and on the rows, pressing Enter does not trigger one of them by surprise.
    cancel->setAutoDefault(false);
    cancel->setCursor(Qt::PointingHandCursor);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_install = new QPushButton(tr("Install"), this);
    m_install->setObjectName(QStringLiteral("primaryBtn"));
    m_install->setFixedHeight(38);
    m_install->setMinimumWidth(150);
    m_install->setAutoDefault(false);
    m_install->setCursor(Qt::PointingHandCursor);
    m_install->setEnabled(false);
    connect(m_install, &QPushButton::clicked, this, &VersionHistoryDialog::install);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(14);
    layout->addWidget(m_intro);
    layout->addWidget(m_emptyLabel);
    layout->addWidget(m_list);
    layout->addWidget(m_warning);
    layout->addWidget(m_manualNote);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_install);
    layout->addLayout(buttons);

    setStyleSheet(versionHistoryStyleSheet());
    // The fixed-size layout sizes the dialog by its content's hint, so the
    // intro carries the width.
    m_intro->setMinimumWidth(520 - 24 - 24);
    setFixedWidth(520);
    // Makes the dialog grow and shrink by itself as setReleases shows, hides or replaces its
    // parts.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Loading takes precedence over an error, and an error over an empty result. The list appears only
// when none of the three applies.
void VersionHistoryDialog::setReleases(const Listing &listing)
{
    m_listing = listing;
    // The old rows and the old choice go first, so Install can never refer to a version from an
    // earlier listing.
    clearRows();
    selectVersion(QString());

    m_intro->setText(tr("Inkvane %1 is installed. Choose an older version to go back to. Inkvane downloads it, "
                        "then replaces this version with it.")
                         .arg(listing.installedVersion));

    const bool showList = !listing.releases.isEmpty() && !listing.loading && listing.errorText.isEmpty();
    m_list->setVisible(showList);
    m_warning->setVisible(showList);
    m_emptyLabel->setVisible(!showList);
    // The tests run in the order of precedence. Whenever the list is hidden one of them is true,
    // so the visible message is never left over from an earlier call.
    if (listing.loading)
        m_emptyLabel->setText(tr("Looking for versions…"));
    else if (!listing.errorText.isEmpty())
        m_emptyLabel->setText(listing.errorText);
    else if (listing.releases.isEmpty())
        m_emptyLabel->setText(tr("There is no older version to go back to from %1.").arg(listing.installedVersion));

    // The address becomes a link only if it passes isWebAddress; otherwise plain words stand in.
    // Escaping stops a quote in it from ending the href attribute. Passing both strings to one
    // arg() call also keeps percent escapes in the address from being taken for placeholders.
    const QString where = isWebAddress(listing.pageUrl)
                              ? QStringLiteral("<a href=\"%1\">%2</a>")
                                    .arg(listing.pageUrl.toHtmlEscaped(), tr("the download page"))
                              : tr("the Halvik Works website");
    m_manualNote->setText(tr("Only Inkvane %1 and later can be installed from here. For an earlier version, "
                             "download its installer from %2 and install it yourself.")
                              .arg(oldestInstallableVersion, where));
    m_manualNote->setVisible(!listing.loading);

    // Rows are built even while the list is hidden, for instance when releases arrive together
    // with an error. They stay invisible with their parent.
    for (const UpdateRelease &release : listing.releases) {
        auto *row = new QPushButton(m_list);
        row->setObjectName(QStringLiteral("versionRow"));
        row->setCheckable(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setAutoDefault(false);
        row->setMinimumHeight(56);
        // Without a date the separator is dropped too, so the first line is just the version.
        const QString datePart = release.date.isEmpty()
                                     ? QString()
                                     : QStringLiteral("   ·   ") + formatReleaseDate(release.date);
        // The second line is the first release note. The empty check is needed because first()
        // must not be called on an empty list; such a row keeps a blank second line.
        row->setText(tr("Version %1%2\n%3")
                         .arg(release.version, datePart, release.notes.isEmpty() ? QString() : release.notes.first()));
        m_rows->addButton(row);
        m_listLayout->addWidget(row);
        // The click comes long after this loop, when the release reference may no longer be valid,
        // so the handler keeps its own copy of the version.
        const QString version = release.version;
        connect(row, &QPushButton::clicked, this, [this, version] { selectVersion(version); });
    }
}

void VersionHistoryDialog::clearRows()
{
    // Works on a copy of the button list, because removeButton() changes the group's own list
    // during the loop.
    const QList<QAbstractButton *> rows = m_rows->buttons();
    for (QAbstractButton *row : rows) {
        m_rows->removeButton(row);
        // Deletion waits for the event loop, which keeps a row alive if one of its own signals led
        // here. Hiding it at once frees its place in the layout until then.
        row->hide();
        row->deleteLater();
    }
}

// The one place that changes the choice. An empty version means nothing is chosen, which disables
// Install and removes the number from its text.
void VersionHistoryDialog::selectVersion(const QString &version)
{
    m_selectedVersion = version;
    m_install->setEnabled(!version.isEmpty());
    m_install->setText(version.isEmpty() ? tr("Install") : tr("Install %1").arg(version));
}

void VersionHistoryDialog::install()
{
    if (m_selectedVersion.isEmpty())
        return;
    // Copied before accept(), since code reacting to the dialog closing could call setReleases()
    // and clear the member. The signal goes out after the dialog has been hidden, so a receiver
    // can open its own windows without this one in front.
    const QString version = m_selectedVersion;
    accept();
    emit installRequested(version);
}
