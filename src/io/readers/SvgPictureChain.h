#pragma once

#include <QHash>
#include <QSet>
#include <QString>

// Where a picture link of an SVG document points: a "file:" URL by URL
// rules, anything else as a percent-encoded path; a relative path is
// resolved against the folder when that is not empty.
QString resolveSvgPictureLink(const QString &link, const QString &folder);

// Qt's image reader renders a linked SVG picture with the pictures it links
// in turn, without end when they link back. This follows those links
// beforehand, each relative to the folder of the file that holds it.
class SvgPictureChain
{
public:
    static constexpr int maxLinks = 8;

    // False when the file is an SVG or SVGZ document whose own picture links
    // reach a file already on the chain, or lead through more than maxLinks
    // SVG documents counting the file itself. Files that are no SVG
    // document, or cannot be read, end the chain.
    bool endsWell(const QString &path);

private:
    // The number of SVG documents on the longest chain of links that starts
    // at the file (0 for a file that is none), or -1 when its links loop or
    // run deeper than the limit; depth counts the links that led to it.
    int documentsFrom(const QString &path, int depth);

    QSet<QString> m_chain;
    QHash<QString, int> m_chainLengths; // documents whose links end, by canonical path
};
