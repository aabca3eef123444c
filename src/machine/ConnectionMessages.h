#pragma once

#include <QString>

// The user's wording of what the network link and its file transfers report.
// Both functions match the raw technical text by ordered, case-insensitive
// substring rules, so a text gains a better message by matching an earlier
// rule, never by a change of the raw text itself. Texts are translated in the
// context "ConnectionMessages".
namespace ConnectionMessages {

struct Message
{
    QString title;   // a few words naming the failure
    QString problem; // what happened, one sentence
    QString advice;  // what the user can do
    QString action;  // a very short instruction
    // The failure may lie in this computer's network: the caller adds the
    // latest network environment check unless that found the machine.
    bool checkNetwork = false;
};

// Link kinds follow the machine profile's connection types: 1 Ethernet,
// 2 WiFi; any other value words the advice for either.
Message describe(const QString &errorText, const QString &address, int linkKind);

// The user's wording of a connection step; a step no rule knows is returned
// unchanged (and untranslated).
QString stepText(const QString &step);

// Whether the text holds the Latin-1 text, ignoring case.
bool containsText(const QString &text, const char *latin1);

} // namespace ConnectionMessages
