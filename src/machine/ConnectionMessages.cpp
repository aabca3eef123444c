/*
 * Turns the raw error and step texts of the network link into wording for the user. describe and
 * stepText run down a list of substring rules and return at the first match, so the order of the
 * rules decides the result wherever a text fits several. The helpers translate the pieces and
 * assemble a Message, and two of them also ask the caller for a network check. A text that no rule
 * knows still reaches the user in its raw form.
 */
#include "machine/ConnectionMessages.h"

#include <QCoreApplication>

namespace ConnectionMessages {

namespace {

// Fixes the translation context in one place; a lookup under another context would miss these
// texts.
QString cmTr(const char *text)
{
    return QCoreApplication::translate("ConnectionMessages", text);
}

// One matching part is enough, and the search stops there. Rules that need two fragments together
// call containsText twice instead.
bool containsAny(const QString &text, std::initializer_list<const char *> parts)
{
    for (const char *part : parts) {
        if (containsText(text, part))
            return true;
    }
    return false;
}

// Translates the title and action itself but takes problem and advice ready-made, because they may
// hold an address or raw error text that has no translation. A null action becomes an empty
// string.
Message cmMessage(const char *title, const char *action, const QString &problem, const QString &advice)
{
    Message m;
    m.title = cmTr(title);
    m.action = action ? cmTr(action) : QString();
    m.problem = problem;
    m.advice = advice;
    return m;
}

Message notReachable(const QString &address, int linkKind)
{
    const char *action = linkKind == 1   ? "Check the cable and the IP address."
                         : linkKind == 2 ? "Check the WiFi and the IP address."
                                         : "Check the connection and the address.";
    // The address is inserted after translation, so the lookup sees the constant text with %1. An
    // empty address gets its own sentence rather than a gap.
    const QString problem = address.isEmpty()
        ? cmTr("This computer cannot reach the machine.")
        : cmTr("This computer cannot reach the machine at %1.").arg(address);
    const QString advice = linkKind == 1
        ? cmTr("Check the Ethernet cable at both ends and that the IP address is right.")
        : linkKind == 2
        ? cmTr("Check that this computer is on the machine's WiFi or hotspot and that the IP address is right.")
        : cmTr("Check the cable or WiFi connection and the IP address.");
    Message m = cmMessage("Machine not reachable", action, problem, advice);
    // Only this helper and stoppedAnswering set the flag; other failures leave it false.
    m.checkNetwork = true;
    return m;
}

// For a machine that had been answering, so the advice is to look at its power or a restart rather
// than the address. Link kinds other than 1 share the WiFi wording.
Message stoppedAnswering(const QString &address, int linkKind)
{
    const QString problem = address.isEmpty()
        ? cmTr("The machine is no longer answering.")
        : cmTr("The machine at %1 is no longer answering.").arg(address);
    const QString advice = linkKind == 1
        ? cmTr("It may be switched off or restarting, or the Ethernet cable may be out. Check it, then press Connect.")
        : cmTr("It may be switched off or restarting, or its WiFi or hotspot may be off. Check the machine, then press Connect.");
    Message m = cmMessage("Machine stopped answering", "Check the machine and its WiFi, then connect again.",
                          problem, advice);
    m.checkNetwork = true;
    return m;
}

} // namespace

// QLatin1String wraps the characters without copying them, so the many rules tried for one text
// build no temporary QString each.
bool containsText(const QString &text, const char *latin1)
{
    return text.contains(QLatin1String(latin1), Qt::CaseInsensitive);
}

Message describe(const QString &errorText, const QString &address, int linkKind)
{
    const QString &t = errorText;
    // Found once because two rules need it: the login timeout, and further down the general
    // refusal.
    const bool loginFailed = containsText(t, "Login failed");

    if (containsAny(t, {"valid IPv4", "No valid machine address"}))
        return cmMessage("Check the address", "Enter a valid IP address.",
                         cmTr("That is not a valid machine address."),
                         cmTr("Enter the machine's IP address on the Machine page. The machine's own hotspot uses 10.42.0.1."));
    // The login is the first thing a missing tool would have run, so this
    // comes before the login rules: the machine itself was never asked.
    if (containsAny(t, {"No transfer tool", "were not found", "not installed"}))
        return cmMessage("Network tool missing", "Reinstall Inkvane.",
                         cmTr("A file-transfer tool that Inkvane needs is missing, so it cannot talk to the machine over the network."),
                         cmTr("Reinstall Inkvane, or contact support."));
    // Has to precede three later rules that would also match. "Login failed: Cancelled" would
    // otherwise be reported as a refused sign-in, and without that rule as a plain cancellation;
    // "did not respond in time" would also fit the unreachable rule.
    if (loginFailed && containsAny(t, {"did not respond in time", "Cancelled"}))
        return cmMessage("Machine did not answer the login", "Wait a minute, then retry.",
                         cmTr("The machine is on the network, but its login did not answer in time."),
                         cmTr("It may still be starting or changing network (WiFi / hotspot). Wait a minute, then try again. If it keeps happening, restart the machine."));
    // A key that differs from the trusted one is refused for good: connecting
    // again cannot help, only forgetting the key once the user knows why.
    if (containsText(t, "different host key"))
        return cmMessage("Machine's security key not accepted", "Check the machine at this address.",
                         address.isEmpty()
                             ? cmTr("The machine presented a different security key from the one trusted before. Another device may be answering at this address.")
                             : cmTr("The machine at %1 presented a different security key from the one trusted before. Another device may be answering at this address.").arg(address),
                         cmTr("If you replaced or reset the machine, forget its stored key in Machine Configuration, then connect again."));
    // Texts with "different host key" contain this fragment too but have already returned, so what
    // arrives here is a key that could not be confirmed, where connecting again may help. It
    // stands before the sign-in rule so that a login failure naming the key is not blamed on the
    // login.
    if (containsText(t, "host key"))
        return cmMessage("Machine's security key not accepted", "Connect again.",
                         cmTr("Inkvane could not confirm the machine's security key."),
                         cmTr("Press Connect again. If it repeats, restart the machine."));
    // Takes every login failure left over, whatever else the text says: "Login failed: stopped
    // answering" ends here and not in the next rule.
    if (loginFailed || containsText(t, "did not confirm the login"))
        return cmMessage("Machine refused the sign-in", "Check the machine's login.",
                         cmTr("The machine was reached, but it did not accept the login."),
                         cmTr("Check the machine's login and that its software is running, then try again."));
    if (containsText(t, "stopped answering"))
        return stoppedAnswering(address, linkKind);
    // Comes before the refused connection: if a text names the control service and a refusal, the
    // user is sent to the Dashboard rather than told to wait for the login service.
    if (containsText(t, "control service"))
        return cmMessage("Machine control not running", "Start the Dashboard, then retry.",
                         cmTr("The machine is on the network, but its control program is not accepting commands."),
                         cmTr("Make sure the Dashboard is running on the machine, wait a minute if it has just restarted, then try again."));
    if (containsText(t, "refused the connection"))
        return cmMessage("Machine not ready", "Wait a minute, then retry.",
                         cmTr("The machine is on the network, but its remote login service is not running yet."),
                         cmTr("Wait a minute for it to finish starting, then try again. If it keeps happening, restart the machine."));
    // Placed above the unanswered cases, so a command port that did not respond reads as a machine
    // still starting, not as one that cannot be reached.
    if (containsText(t, "command port"))
        return cmMessage("Machine not ready", "Wait a minute, then retry.",
                         cmTr("The machine answered, but its control service is not ready yet."),
                         cmTr("Wait a minute for it to finish starting, then try again. If it keeps happening, restart the machine."));
    // The broad timeout fragments come after the rules that name a particular service, which they
    // would otherwise swallow. The parts overlap on purpose of matching: "did not respond in time"
    // fits two of them, with the same result.
    if (containsAny(t, {"No answer from", "did not respond", "not respond in time", "did not answer in time"}))
        return notReachable(address, linkKind);
    if (containsText(t, "adapter"))
        return cmMessage("Network connection lost", "Check the connection, then reconnect.",
                         cmTr("This computer lost its network connection to the machine."),
                         linkKind == 1
                             ? cmTr("Check the Ethernet cable at both ends, then connect again. A job that was already sent keeps running on the machine.")
                             : cmTr("Rejoin the machine's WiFi or hotspot, then connect again. A job that was already sent keeps running on the machine."));
    if (containsText(t, "closed the connection"))
        return cmMessage("Machine hung up", "Try again.",
                         cmTr("The machine closed the connection without replying."),
                         cmTr("Try again. If it repeats, restart the machine."));
    // Both fragments are required because a number can stand between them, as in "500 bytes but
    // 800 were sent"; either alone would be too loose a sign of a short upload.
    if (containsText(t, "bytes but") && containsText(t, "were sent"))
        return cmMessage("Upload incomplete", "Send the job again.",
                         cmTr("The job did not arrive on the machine in full. Nothing was started."),
                         cmTr("Send the job again."));
    // Follows the byte-count rule, so a failed upload that also gives the counts gets the more
    // exact message.
    if (containsAny(t, {"Upload failed", "Could not prepare"}))
        return cmMessage("Job upload failed", "Send the job again.",
                         cmTr("The job could not be copied to the machine. Nothing was started."),
                         cmTr("Check the connection and send the job again."));
    if (containsText(t, "does not report the head position"))
        return cmMessage("Head position not available", "Update the machine software.",
                         cmTr("The machine's network software cannot report where the head is."),
                         cmTr("Update the machine's software, or check the head position yourself before running."));
    if (containsAny(t, {"still handling", "is busy"}))
        return cmMessage("Machine busy", "Wait, then try again.",
                         cmTr("The machine is still busy with the previous request."),
                         cmTr("Wait a moment and try again."));
    // Reached only without "Login failed", since a cancelled login has returned above. There is
    // nothing for the user to do, so action and advice stay empty.
    if (containsText(t, "Cancelled"))
        return cmMessage("Cancelled", nullptr, cmTr("The operation was cancelled."), QString());
    // The raw text becomes the problem untranslated, so an unknown failure keeps its details. An
    // empty error text matches no rule and ends here with an empty problem.
    return cmMessage("Network problem", "Check the connection.", errorText,
                     cmTr("Check the connection and try again."));
}

// First match wins here as well: a step naming both the command port and "Connecting to the
// machine" shows the readiness text, because that rule is tried first.
QString stepText(const QString &step)
{
    if (containsText(step, "Logging in"))
        return cmTr("Signing in to the machine...");
    if (containsText(step, "command port"))
        return cmTr("Checking the machine is ready...");
    if (containsText(step, "Connecting to the machine"))
        return cmTr("Looking for the machine...");
    if (containsText(step, "Uploading"))
        return cmTr("Sending the job...");
    // "Uploading" does not occur in "Checking the uploaded", so the sending rule above does not
    // catch this step.
    if (containsText(step, "Checking the uploaded"))
        return cmTr("Checking the job arrived...");
    if (containsText(step, "Starting the job"))
        return cmTr("Starting the job...");
    return step;
}

} // namespace ConnectionMessages
