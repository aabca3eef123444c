#pragma once

#include <QImage>
#include <QString>

// Text keys as the PNG writer writes them. A PNG keyword holds Latin-1's
// printable characters and single spaces between them, and the writer
// refuses the whole picture for a key in which nothing of that is left
// (one made of DEL, C1 controls or spaces, say), while a reader hands such
// keys over as they were stored.

// The key as the PNG writer stores it: its first 79 characters, each run of
// spaces and characters a keyword cannot hold one space, none at either
// end; empty where nothing is left. Characters beyond Latin-1 are kept
// (the writer stores them as '?').
QString writablePngTextKey(const QString &key);

// The picture as the PNG writer can write it: the picture itself when each
// of its text keys is written as it stands, else a picture over the same
// pixels (never copied) whose keys are cleaned as above, a key left empty
// dropped and a key cleaned into one that is already there giving way to
// it. The picture given keeps its keys. The result must not be painted on.
QImage withWritablePngText(const QImage &picture);
