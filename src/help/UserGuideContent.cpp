/*
 * Supplies the text and pictures of the user guide: a list of section titles, and the dialog
 * method that builds the sections themselves. buildContent asks addSection for a card, fills it
 * from top to bottom with labels, steps, tables, legends and callouts, then moves on to the next
 * card. guideSectionTitles holds the same section ids in the same order, so a section added,
 * renamed or moved in one belongs in the other too. The section icons come from the three small
 * functions at the top, while the legends hold live widgets.
 */
#include "help/UserGuideDialog.h"

#include "app/DpiScaling.h"
#include "help/NotificationVisuals.h"
#include "help/SeverityBadge.h"
#include "machine/panels/PopupSurface.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPainter>

namespace {

// Takes a size that is already scaled, since buildContent scales once and passes the result on.
// The blue is the one guideBellIcon uses, so a new tint has to be set in both for the section
// icons to match.
QPixmap guideGlyphIcon(int glyph, int size)
{
    return popupGlyphPixmap(glyph, QColor(QStringLiteral("#1A73E8")), size);
}

// Works in fractions of the size, so the dots keep their spacing at any scale. With size 22 the
// diameter is 5.72 and the centres lie at 4.4, 11 and 17.6, which leaves 0.88 between neighbours
// and 1.54 at either end.
QPixmap guideDotsIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double d = 0.26 * size;
    // Each pair holds the centre's x as a fraction of the width, then the colour. The steps of 0.3
    // must stay above the 0.26 diameter or the dots would overlap.
    const QList<QPair<double, QString>> dots{
        {0.2, QStringLiteral("#2ECC71")}, {0.5, QStringLiteral("#F1C40F")}, {0.8, QStringLiteral("#E74C3C")}};
    for (const auto &dot : dots) {
        painter.setBrush(QColor(dot.second));
        painter.drawEllipse(QPointF(dot.first * size, 0.5 * size), d / 2.0, d / 2.0);
    }
    return pixmap;
}

// Gives drawBellGlyph the whole pixmap as its target, so at size 22 the 24-unit bell is drawn at
// about 0.92 of its grid size. The transparent fill comes first because a new QPixmap has
// undefined contents.
QPixmap guideBellIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    drawBellGlyph(&painter, QRectF(0, 0, size, size), QColor(QStringLiteral("#1A73E8")));
    return pixmap;
}

} // namespace

// Returns id and title pairs in reading order. The ids are keys, the same strings buildContent
// gives addSection, and so are not translated. The titles may be shorter than the headings there,
// for example "Connecting" against "Connecting to the machine".
QList<QPair<QString, QString>> guideSectionTitles()
{
    // A free function has no tr() of its own, so the translation context is named by hand. The
    // spelling matters: a lookup under a context that has no entry returns the source text.
    const auto t = [](const char *text) { return QCoreApplication::translate("UserGuideDialog", text); };
    return {
        {QStringLiteral("start"), t("Quick start")},
        {QStringLiteral("connect"), t("Connecting")},
        {QStringLiteral("dots"), t("Status dots")},
        {QStringLiteral("bell"), t("Notification bell")},
        {QStringLiteral("job"), t("Running a job")},
        {QStringLiteral("head"), t("Head position")},
        {QStringLiteral("during"), t("While it runs")},
        {QStringLiteral("shortcuts"), t("Keyboard shortcuts")},
        {QStringLiteral("mouse"), t("Mouse and hidden gestures")},
        {QStringLiteral("config"), t("Advance configuration")},
        {QStringLiteral("trouble"), t("Troubleshooting")},
        {QStringLiteral("safety"), t("Safety")},
    };
}

// Builds the sections in one pass with one reused card variable: each block goes into the card
// returned by the latest addSection, so moving a block above that call would put it in the
// previous section. The text carries markup such as bold tags, so a literal less-than sign or
// ampersand in a new string has to be escaped. Neighbouring string literals form one message, and
// editing any piece changes the key its translation is found under.
void UserGuideDialog::buildContent()
{
    // Scaled once and shared by the section icons. The severity legend further down passes a plain
    // 24 instead, because SeverityBadge scales its own size and a scaled value would be scaled
    // twice.
    const int s = scaledForDpi(this, 22);
    // Relies on the card already having a layout, as there is no null check. Adding to the layout
    // also makes the block a child of the card, which then deletes it.
    const auto add = [](QFrame *card, QWidget *block) { card->layout()->addWidget(block); };
    // Wraps the whole text in bold, so it suits plain titles only; a heading that mixes bold and
    // normal text has to be put together by hand, as the one for text shortcuts is.
    const auto heading = [this](QFrame *card, const QString &text) {
        card->layout()->addWidget(makeBodyLabel(this, QStringLiteral("<b>%1</b>").arg(text), card));
    };
    const auto table = [this](QFrame *card, const QStringList &headers, const QList<QStringList> &rows) {
        card->layout()->addWidget(makeTable(this, headers, rows, card));
    };

    QFrame *card = addSection(QStringLiteral("start"), tr("Quick start"), guideGlyphIcon(100, s));
    add(card, makeSteps(this,
                        {tr("<b>Choose your machine and connection.</b> In the main menu under Settings, Config Panel, "
                            "pick the machine model and how it is connected (USB/UART, Ethernet or WiFi), then press "
                            "<b>Apply</b>."),
                         tr("<b>Connect.</b> Press <b>Connect</b> on the Machine page and watch the status dots in the "
                            "top-right corner; green means the machine answered."),
                         tr("<b>Prepare your design.</b> Draw or import it, and set each layer to cut or engrave with "
                            "its speed and power."),
                         tr("<b>Frame.</b> The head traces the outline of the job with the laser off, to show where "
                            "it will land on the material."),
                         tr("<b>Run.</b> Inkvane sends the job and the machine starts; the bell warns when the job "
                            "may not fit from where the head is."),
                         tr("<b>Stay with the machine.</b> Pausing and stopping are done with the machine's own "
                            "buttons.")},
                        card));

    card = addSection(QStringLiteral("connect"), tr("Connecting to the machine"), guideGlyphIcon(89, s));
    heading(card, tr("USB / UART"));
    // The 12 seconds are typed into the text, here and again in the waiting row of the status dots
    // legend. A change to how long Inkvane waits on USB means editing both.
    add(card, makeSteps(this,
                        {tr("Plug in the cable and switch the machine on."),
                         tr("On the Machine page pick the port (refresh the list when it is missing) and press "
                            "<b>Connect</b>."),
                         tr("Inkvane keeps asking the machine to answer for about 12 seconds; the dot is yellow "
                            "meanwhile.")},
                        card));
    heading(card, tr("WiFi and hotspot"));
    add(card, makeSteps(this,
                        {tr("On this computer, first join the machine's WiFi or its own hotspot, whose name starts "
                            "with <b>HVLOMA</b>."),
                         tr("Enter the machine's IP address on the Machine page; the machine's own hotspot uses "
                            "<b>10.42.0.1</b>."),
                         tr("Press <b>Connect</b>. Inkvane signs in and checks that the machine is ready, and the dot "
                            "shows each step.")},
                        card));
    heading(card, tr("Ethernet"));
    add(card, makeSteps(this,
                        {tr("Connect the cable between this computer and the machine."),
                         tr("Enter the machine's IP address and press <b>Connect</b>.")},
                        card));
    add(card, makeCallout(this, 0, tr("If Inkvane closed while connected"),
                          tr("Open Inkvane again and connect; there is no need to unplug the cable. Inkvane says "
                             "when the last session ended without disconnecting, so you can check the machine "
                             "first."),
                          card));
    // The greyed-out rule comes up again in the section on the running machine and in the
    // troubleshooting table, so the three have to agree. A link alone is not enough; the machine
    // must have answered.
    add(card, makeCallout(this, 0, tr("What needs a connection"),
                          tr("<b>Frame</b>, <b>Run</b> and <b>Send</b> stay greyed out until the machine has "
                             "answered. Jog, speed and laser power work over USB/UART only."),
                          card));

    card = addSection(QStringLiteral("dots"), tr("The status dots"), guideDotsIcon(s));
    add(card, makeBodyLabel(this,
                            tr("Three pills sit in the top-right corner: <b>Port</b> (USB/UART), <b>WiFi</b> (WiFi "
                               "and the machine's hotspot) and <b>Ethernet</b>. WiFi and Ethernet appear for the "
                               "networked machines (the Tarn and the Fjell). The pill of the chosen connection shows "
                               "the link by its colour while the other two stay grey; the Connection card on the "
                               "Machine page and the bell say the same in words."),
                            card));
    {
        // Each pair is a label and a state number. The order is not numeric, because pill and row
        // are matched by position: the rows go from not connected, through network found, waiting
        // and answered, to failed, so state 4 stands second. Its pill says WiFi because that state
        // is about a network. Sorting the pairs by number would set the waiting pill beside the
        // network-found text.
        const QList<QPair<QString, int>> pills{{tr("Port"), 0}, {tr("WiFi"), 4}, {tr("Port"), 1}, {tr("Port"), 2},
                                               {tr("Port"), 3}};
        QList<QWidget *> widgets;
        // No parent is given here; the pills are handed to makeLegend together with the card.
        // There must be as many pills as rows, five of each.
        for (const auto &pill : pills)
            widgets << makeStatePill(pill.first, pill.second);
        const QList<QStringList> rows{
            {tr("Not connected, or not the connection you selected."),
             tr("Press Connect on the Machine page. Grey WiFi or Ethernet shows the reason on hover: no adapter, "
                "cable out, or this computer is on another network.")},
            {tr("WiFi, hotspot or Ethernet found: this computer is on the machine's network, but not connected yet."),
             tr("Press Connect.")},
            {tr("Connecting, or waiting for the machine to answer."),
             tr("Wait. On USB it gives up with a message after about 12 seconds.")},
            {tr("Connected, and the machine answered."), tr("You can frame, run and send.")},
            {tr("The connection failed or was lost."), tr("Click the pill to see why and what to do, then Retry.")},
        };
        add(card, makeLegend(this, rows, {tr("Meaning"), tr("What to do")}, widgets, card));
    }
    add(card, makeBodyLabel(this,
                            tr("A click on any pill shows the details: the connection, the last problem in plain "
                               "words, what to do about it, and the <b>Retry</b> and <b>Disconnect</b> buttons. Its "
                               "copy button puts the details on the clipboard for support."),
                            card));
    add(card, makeCallout(this, 0, tr("Green means the machine answered"),
                          tr("A green WiFi or Ethernet pill means the machine itself replied, not only that this "
                             "computer has a network. When the cable is pulled, the WiFi drops or this computer "
                             "leaves the machine's hotspot for another WiFi, the pill turns red within a few seconds "
                             "and the bell says which."),
                          card));

    card = addSection(QStringLiteral("bell"), tr("The notification bell"), guideBellIcon(s));
    add(card, makeBodyLabel(this,
                            tr("Every message about the machine (connecting, problems, jobs, settings) collects under "
                               "the bell next to the status pills. The red number counts the unread messages that "
                               "are warnings or worse."),
                            card));
    {
        QList<QWidget *> badges;
        // Runs up to and including 4, so badge n stands beside row n: 0 with Information, 2 with
        // Warning, 4 with Important. A further severity needs a higher bound and another row here,
        // a row and a wider range check in severityColours, and a symbol in SeverityBadge. Without
        // those last two, a 5 would be drawn in the colours of 0 with the "i".
        for (int severity = 0; severity <= 4; ++severity)
            badges << new SeverityBadge(severity, 24);
        // The words matter most for Warning and Important: SeverityBadge gives both the
        // exclamation mark, and only the colour and the thin ring set them apart.
        const QList<QStringList> rows{
            {tr("Information"), tr("Something happened; nothing to do.")},
            {tr("Success"), tr("It worked.")},
            {tr("Warning"), tr("Take a look.")},
            {tr("Problem"), tr("Something failed.")},
            {tr("Important"), tr("Also opens a message box that stays until you press OK.")},
        };
        add(card, makeLegend(this, rows, {tr("Kind"), tr("Meaning")}, badges, card));
    }
    add(card, makeBodyLabel(this,
                            tr("Important messages are the ones where acting on a wrong belief is costly: a job that "
                               "may be partly on the machine, settings that may not have been saved, a head that hit "
                               "its limit. The copy and bin buttons in the panel copy the list for support or clear "
                               "it."),
                            card));

    card = addSection(QStringLiteral("job"), tr("Running a job"), guideGlyphIcon(97, s));
    // The bullets name the connection because the same button can act differently: Run normally
    // sends the job and starts it, but on a network with the Classic plan it runs what the
    // Dashboard last stored. There, a design changed after the last Send File or Store would still
    // run in its old form.
    add(card, makeBullets(this,
                          {tr("<b>Frame</b> traces the outline of the job with the laser off, to check the position "
                              "on the material."),
                           tr("<b>Run</b> sends the job and starts it. On a network with the Classic plan it runs the "
                              "job last stored on the Dashboard, so <b>Send File</b> or <b>Store</b> comes first."),
                           tr("<b>Send</b> (USB, on the Inkvane Tarn and Fjell; the Brio shows only Frame and Run) "
                              "sends the job to the machine's storage. The machine runs it at once and keeps it, so "
                              "it can be repeated from the machine's own Run and Frame buttons; Frame or Run from "
                              "Inkvane replaces the kept job."),
                           tr("<b>Send File</b> (network, Classic plan) copies the job to the Dashboard as wifiFile; "
                              "<b>Store</b>, above Frame and Run, does the same under a name you type. Nothing starts "
                              "until you press Run.")},
                          card));
    add(card, makeBodyLabel(this,
                            tr("The machine starts a job from wherever its head is. Inkvane keeps the last head "
                               "position it knows (Move tab, <b>Position</b> button) and the bell warns when the job "
                               "may not fit from there. Nothing is blocked: a job that would leave the bed is refused "
                               "by the machine, which only lights its fault light."),
                            card));
    add(card, makeCallout(this, 0, tr("Where did it start?"),
                          tr("When a job starts the machine reports where. Inkvane shows it on the Machine page "
                             "(<i>Last job started at X, Y</i>) and in the bell; when that differs from where the head "
                             "was when the job was checked, an important warning follows."),
                          card));

    card = addSection(QStringLiteral("head"), tr("Head Position and the bed"), guideGlyphIcon(64, s));
    add(card, makeBodyLabel(this,
                            tr("The machine starts a job from wherever its head is, not from the bed's corner, and "
                               "Inkvane does not check where the head is. With the head parked too far right or down "
                               "the job can run off the bed; the machine then does not run it and only lights its "
                               "fault light."),
                            card));
    add(card, makeCallout(this, 0, tr("Before you run"),
                          tr("Park the head near the top-left corner of the bed, or use <b>Frame</b> to see where the "
                             "job will land."),
                          card));

    card = addSection(QStringLiteral("during"), tr("While the machine is running"), guideGlyphIcon(98, s));
    // One rule runs through the list: during a job, control lies with the machine, so pausing,
    // stopping, resetting and resuming are done at its own buttons. The limit switch advice is
    // repeated in the troubleshooting table, in the same order: reset first, then disconnect and
    // connect.
    add(card, makeBullets(this,
                          {tr("Inkvane cannot pause or stop a running job; the machine's own <b>Pause</b> and "
                              "<b>Stop</b> buttons do."),
                           tr("While a job runs Inkvane sends nothing else: jog, speed, laser power, Frame and Run are "
                              "greyed out until the machine reports that it has finished."),
                           tr("Inkvane does not show the job's progress."),
                           tr("When the machine reports that its head hit a limit switch it stops with the laser off. "
                              "Reset the machine at its own controls, then disconnect and connect again."),
                           tr("When the machine holds an unfinished job from before a stop or power loss, Inkvane says "
                              "so: the machine's Pause button resumes it, its Stop button discards it.")},
                          card));
    add(card, makeCallout(this, 4, tr("If the cable or WiFi drops"),
                          tr("Once the job was sent, <b>the machine keeps running what it received</b>. Check the "
                             "machine itself; the pills turn red and the bell says what happened."),
                          card));

    card = addSection(QStringLiteral("shortcuts"), tr("Keyboard shortcuts"), guideGlyphIcon(12, s));
    {
        // The braces around this part keep these names local, which lets the mouse section declare
        // its own headers with a different first column.
        const QStringList headers{tr("Keys"), tr("What it does")};
        // For key names that are to stay the same in each language; they skip translation, while
        // names such as "Arrow keys" go through tr(). fromLatin1 reads one byte per character, so
        // a symbol outside Latin-1 would come out garbled.
        const auto key = [](const char *text) { return QString::fromLatin1(text); };
        heading(card, tr("File"));
        table(card, headers,
              {{key("Ctrl+N"), tr("New plot")},
               {key("Ctrl+O"), tr("Open a .ivd file")},
               {key("Ctrl+S"), tr("Save")},
               {key("Ctrl+Shift+S"), tr("Save as")},
               {key("Ctrl+I"), tr("Import (SVG, DXF, images, PDF and more)")},
               {key("Ctrl+Shift+I"), tr("Add images")},
               {key("Ctrl+E"), tr("Export as SVG or DXF")},
               {key("Ctrl+Q"), tr("Quit Inkvane")},
               {key("F1"), tr("Open this guide")}});
        heading(card, tr("Edit"));
        // The word "or" joins two keys for one command, whereas the slashes list separate commands
        // in the order of the right-hand text: Ctrl+X cuts, Ctrl+C copies, Ctrl+V pastes.
        table(card, headers,
              {{key("Ctrl+Z"), tr("Undo")},
               {key("Ctrl+Y or Ctrl+Shift+Z"), tr("Redo")},
               {key("Ctrl+X / Ctrl+C / Ctrl+V"), tr("Cut, copy, paste")},
               {key("Alt+V"), tr("Paste in place, exactly where the copy was taken")},
               {key("Ctrl+D"), tr("Duplicate the selection")},
               {key("Delete or Backspace"), tr("Delete the selection")},
               {key("Ctrl+A"), tr("Select everything on the canvas")}});
        heading(card, tr("Arrange"));
        table(card, headers,
              {{key("Ctrl+G"), tr("Group the selection")},
               {key("Ctrl+Shift+G"), tr("Ungroup")},
               {key("Alt+B"), tr("Break apart a compound shape")},
               {key("Z"), tr("Zoom to the selection, or to the sheet if nothing is selected")}});
        heading(card, tr("Moving the selection with the arrow keys"));
        // The modifiers scale the plain 1 mm step: Shift by ten, Ctrl by a tenth, Alt by a
        // hundredth. Moving 2.35 mm thus takes two plain presses, three with Ctrl and five with
        // Alt.
        table(card, headers,
              {{tr("Arrow keys"), tr("Nudge 1 mm")},
               {tr("Shift + arrow keys"), tr("Nudge 10 mm")},
               {tr("Ctrl + arrow keys"), tr("Nudge 0.1 mm")},
               {tr("Alt + arrow keys"), tr("Nudge 0.01 mm")}});
        heading(card, tr("Drawing"));
        table(card, headers,
              {{key("P"), tr("Pen tool (nodes and curves)")},
               {key("Shift+P"), tr("Pencil tool (freehand)")},
               {key("Enter"), tr("Finish the pen path and leave the tool; with a vector selected and no tool, Enter "
                                 "edits its points")},
               {key("Esc"), tr("Cancel what you are drawing, or put the tool away")},
               {tr("Space (hold)"), tr("Pan with the mouse while held")}});
        // Put together by hand because heading() would make the bracketed remark bold too. The two
        // parts are separate translations, and the space that opens the second is what keeps them
        // apart, so a translation must keep it.
        card->layout()->addWidget(makeBodyLabel(
            this, tr("<b>Text</b>") + tr(" (while a text object is selected)"), card));
        table(card, headers,
              {{key("Ctrl+B"), tr("Bold")},
               {key("Ctrl+U"), tr("Underline")},
               {tr("Italic"), tr("Use the Italic button on the text bar. Ctrl+I is Import, so it is not used for "
                                 "italic.")}});
    }
    add(card, makeCallout(this, 0, tr("Not on a key"),
                          tr("These commands have no shortcut and are reached through their toolbar button or the "
                             "main menu: the shape tools (Line, Rectangle, Ellipse, Polygon, Text), Unite / Subtract "
                             "/ Intersect / Exclude, Zoom to Fit, Zoom to Area, the Select Open Shapes commands, Save "
                             "as SVG and DXF, and Preferences."),
                          card));

    card = addSection(QStringLiteral("mouse"), tr("Mouse and hidden gestures"), guideGlyphIcon(13, s));
    {
        const QStringList headers{tr("Gesture"), tr("What it does")};
        heading(card, tr("Selecting"));
        // Shift and Ctrl differ on a shape that is already selected: Ctrl takes it out, while
        // Shift is described as adding only. For the box, Crossing decides about shapes its edge
        // cuts: one lying half inside is left out with the button off and taken with it on.
        table(card, headers,
              {{tr("Click a shape"), tr("Select it. A click on empty canvas clears the selection.")},
               {tr("Shift + click"), tr("Add the shape to the selection")},
               {tr("Ctrl + click"), tr("Add the shape, or take it out if it is already selected")},
               {tr("Drag a box on empty canvas"),
                tr("Select by box. Left-click the Crossing button beside the canvas to choose: off takes only shapes "
                   "the box fully encloses, on takes everything it touches.")},
               {tr("Right-click a selected shape"), tr("Open the canvas menu without losing the selection")}});
        heading(card, tr("Moving, resizing, rotating"));
        // The second row explains a mode the later ones depend on: squares resize and circles
        // rotate, so dragging the same corner can do either. A plain resize works about the
        // opposite corner; with Alt it works about the centre handle, which is also the pivot for
        // rotating, so moving that handle affects both.
        table(card, headers,
              {{tr("Drag the selected shape"), tr("Move it")},
               {tr("Click the selected shape again"),
                tr("Switch the handles between resize (squares) and rotate (circles). This is easy to miss.")},
               {tr("Drag a corner handle (squares)"), tr("Resize, keeping the proportions")},
               {tr("Shift + drag a handle"), tr("Resize each direction freely")},
               {tr("Alt + drag a handle"), tr("Resize about the centre handle instead of the opposite corner")},
               {tr("Drag a handle in rotate mode"), tr("Rotate about the centre handle")},
               {tr("Drag the centre handle"), tr("Move the pivot that rotating and resizing use")},
               {tr("Double-click the centre handle"), tr("Put the pivot back in the middle")},
               {tr("Double-click any handle"),
                tr("Make it the red \"hot\" handle: the point the X and Y fields report and the size fields scale "
                   "about")}});
        heading(card, tr("Looking around"));
        table(card, headers,
              {{tr("Mouse wheel (or Ctrl + wheel)"), tr("Zoom at the pointer")},
               {tr("Shift + wheel"), tr("Pan left and right")},
               {tr("Alt + wheel"), tr("Pan up and down")},
               {tr("Hold Space and drag, or drag with the middle button"), tr("Pan")},
               {tr("Zoom to Fit / Zoom to Area buttons"), tr("Frame the whole sheet, or a box you drag")}});
        heading(card, tr("The Pen tool"));
        // The first ten rows, down to "Next shape", are about drawing a path; those after it are
        // mainly about editing one. The split matters because gestures are shared: Alt + click on
        // the last point drops its curve handle while drawing, but on a point being edited it
        // switches between corner and smooth. A new row should therefore name its state in the
        // first column where the gesture is ambiguous. Where a row lists several gestures, the
        // answers keep their order: Delete joins the path over the removed points, Shift + Delete
        // leaves a gap.
        table(card, headers,
              {{tr("Click"), tr("Add a straight corner point")},
               {tr("Click and drag"), tr("Add a curved point; the drag pulls the curve out")},
               {tr("Click the first point"),
                tr("Close the shape and finish it. The first point lights up when a click will close.")},
               {tr("Click the end point of another line"), tr("Join to it; the two become one shape")},
               {tr("Click the end point of a line (not drawing)"), tr("Carry on drawing from it")},
               {tr("Alt + click the last point"), tr("Drop its curve handle, so the next line leaves it straight")},
               {tr("Space while dragging"), tr("Move the point being placed")},
               {tr("Backspace while drawing"), tr("Take back the last point")},
               {tr("Double-click, Enter or Esc"), tr("Finish without closing")},
               {tr("Next shape"), tr("Each finished shape is its own object")},
               {tr("Ctrl + drag a line, Ctrl + click a point"), tr("Bend the line; switch the point corner / smooth")},
               {tr("Select a vector and press Enter, or double-click it"), tr("Edit its points")},
               {tr("V, P, B while editing"), tr("Move, Pen and Fill (paint bucket)")},
               {tr("Drag a point, a line or a handle while editing"), tr("Move it, or reshape the curve")},
               {tr("Drag on empty canvas while editing"), tr("Select the points in the box (Shift adds)")},
               {tr("Double-click or Alt + click a point"), tr("Switch it between corner and smooth")},
               {tr("Double-click a line while editing points"), tr("Add a point on the line")},
               {tr("Delete / Shift + Delete"), tr("Remove the points and join the path over them / leave a gap")},
               {tr("X, Y and Radius in the pen bar"), tr("Place the selected point exactly; round the selected corners")},
               {tr("Fill (B): click an enclosed area"), tr("Fill or empty it (engraved when the layer is set to Fill)")},
               {tr("Snapping"), tr("Points snap to points and lines of other shapes, line up with the drawing's own "
                                   "points (pink guides), and to the grid when it is shown")}});
        heading(card, tr("Double-click"));
        table(card, headers,
              {{tr("A text object"), tr("Edit the text")},
               {tr("A vector shape"), tr("Edit its points")},
               {tr("Empty canvas"), tr("Nothing. Use Zoom to Fit to reframe.")}});
        heading(card, tr("What the pointer shows"));
        table(card, headers,
              {{tr("Arrow"), tr("Empty canvas")},
               {tr("Pointing hand"), tr("Over a shape you could pick")},
               {tr("Four-way arrow"), tr("Over the selection (drag to move) or on the centre handle")},
               {tr("Two-way arrows"), tr("On a resize handle, pointing along the way it will resize")},
               {tr("Curved arrow"), tr("On a handle in rotate mode")},
               {tr("Open / closed hand"), tr("Ready to pan / panning")},
               {tr("Crosshair"), tr("A drawing tool is active")}});
    }

    card = addSection(QStringLiteral("config"), tr("Advance configuration"), guideGlyphIcon(90, s));
    // The path to the page uses the escaped greater-than sign because the text is written as
    // markup. The order told here is the point: save on this computer, send, read back, compare.
    // The word "confirmed" therefore rests on values returned by the machine, and a local save
    // alone does not earn it.
    add(card, makeBodyLabel(this,
                            tr("Settings &gt; Advance Configuration holds the machine's speed, acceleration and jerk "
                               "limits. <b>Update</b> saves them on this computer and sends them to the machine; "
                               "Inkvane then reads them back and compares, and the page says <i>confirmed</i> only "
                               "when they match."),
                            card));
    add(card, makeBodyLabel(this,
                            tr("The machine must be connected and idle. When it is busy or does not confirm, you are "
                               "told, and the values are never sent twice. <b>Read from machine</b> shows what the "
                               "machine actually holds."),
                            card));

    card = addSection(QStringLiteral("trouble"), tr("Troubleshooting"), guideGlyphIcon(108, s));
    // The left cells name the trouble as the user meets it. Rows that look alike differ by stage:
    // "did not answer" points to power, cable or port, "not reachable" to the network, "stopped
    // answering" to a link that had worked, and "not ready" to a machine still starting. A new row
    // should fit one stage, and give the cause before the remedy.
    table(card, {tr("What you see"), tr("Likely cause and what to do")},
          {{tr("The machine did not answer"),
            tr("Machine off, cable loose or wrong port. Switch on, reseat the cable, pick the right port, connect "
               "again.")},
           {tr("Port is already in use"), tr("Another Inkvane window or program has it. Close it, then connect again.")},
           {tr("Machine not reachable"),
            tr("Not on the machine's WiFi, cable out or wrong IP. Join the WiFi or plug in the cable and check the "
               "address.")},
           {tr("Machine stopped answering"),
            tr("It was connected and then went silent: switched off, restarting, or its WiFi or hotspot is off. "
               "Check the machine, then press Connect.")},
           {tr("Machine did not answer the login"),
            tr("It is on the network but still starting or changing between WiFi and hotspot. Wait a minute, then "
               "connect again.")},
           {tr("Machine refused the sign-in"), tr("Check the machine's login and that its software is running.")},
           {tr("Machine not ready"), tr("It is still starting. Wait a minute; restart the machine if it repeats.")},
           {tr("Head position unknown"), tr("Retry, then check the connection.")},
           {tr("Frame, Run and Send greyed out"),
            tr("No connection, or the machine is busy. Hold the pointer over them for the reason.")},
           {tr("Machine may hold part of the file"),
            tr("The transfer stopped part way. Check the machine and send the job again.")},
           {tr("Settings could not be confirmed"), tr("Use Read from machine to see what it holds, then send again.")},
           {tr("The machine hit a limit switch"), tr("Reset the machine, then disconnect and connect again.")},
           {tr("Machine switched off"),
            tr("Its connection dropped just after a limit-switch signal, which is what switching it off looks like. "
               "Switch it on; Inkvane reconnects, or press Connect.")}});

    card = addSection(QStringLiteral("safety"), tr("Safety"), guideGlyphIcon(91, s));
    add(card, makeBullets(this,
                          {tr("Never leave a running laser machine unattended."),
                           tr("Keep the machine's <b>Stop</b> button within reach."),
                           tr("Check the material, the focus and the clearance before every run, and use <b>Frame</b> "
                              "to see where the job will land."),
                           tr("Wear the eye protection the machine requires.")},
                          card));
    // The dark red is the accent of severity 4 in severityColours, which the last badge in the
    // bell legend also shows; severity 3 has a lighter red. Changing that colour would make this
    // sentence wrong.
    add(card, makeCallout(this, 4, tr("Important messages"),
                          tr("Treat a message with a dark red mark as something to act on before carrying on."), card));
}
