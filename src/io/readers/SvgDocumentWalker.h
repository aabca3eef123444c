#pragma once

#include "io/PictureReader.h"
#include "io/readers/SvgNode.h"
#include "io/readers/SvgPictureChain.h"
#include "io/readers/SvgReadOptions.h"
#include "io/readers/SvgReadResult.h"
#include "io/readers/SvgStyle.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <vector>

class SvgElementScan;

// Reads one SVG document into a result; lives for one read only.
class SvgDocumentWalker
{
    Q_DECLARE_TR_FUNCTIONS(SvgDocumentWalker)

public:
    // Pieces of one gradient to be united into the placeholder at index.
    struct GradientJob
    {
        int index = 0;
        QList<QPainterPath> pieces;
    };

    // No real drawing nests this deep; deeper trees are refused before any
    // recursive walk could exhaust the stack.
    static constexpr int maxTreeDepth = 1024;
    // Elements walked through use expansions per document; bounds files whose
    // nested references multiply.
    static constexpr int maxUseExpansionElements = 1000000;

    SvgDocumentWalker(const SvgReadOptions &options, SvgReadResult &result);
    bool stopped() const { return options.cancel && options.cancel->load(std::memory_order_relaxed); }

    void parseDocument(const QByteArray &bytes);

    void walkElement(const SvgNode &element, const SvgStyle &parentStyle);
    // Walks the element itself; true when its children are walked next, in
    // childStyle.
    bool enterElement(const SvgNode &element, const SvgStyle &parentStyle, SvgStyle *childStyle);
    bool nestedViewportStyle(const SvgNode &element, const SvgStyle &style, QRectF viewport, QRectF viewBox,
                             SvgStyle *inner);
    void walkNestedViewport(const SvgNode &element, const SvgStyle &style, QRectF viewport,
                            QRectF viewBox);
    void expandUse(const SvgNode &useElement, const SvgStyle &style);

    void emitShape(const QPainterPath &path, const SvgStyle &style);
    void collapseGradientRun();
    void finishGradientJobs();
    static QPainterPath unionGradientJob(const GradientJob &job);

    QString styleProperty(const SvgNode &element, const QString &property) const;
    SvgStyle resolveStyle(const SvgNode &element, const SvgStyle &parent, const QTransform &transform);
    SvgStyle resolveStyle(const SvgNode &element, const SvgStyle &parent, const QTransform &transform,
                          const SvgElementScan &scan);
    bool clipRegion(const QString &id, const SvgNode &element, const QTransform &transform,
                    QPainterPath *out) const;

    void addWarning(const QString &text);
    // What is left of the bound for the next picture: the pictures of one
    // file are held together, as the renderer holds them.
    qint64 pictureRoom() const;
    // What the import's other files left of its total (the file's bound when
    // it is more).
    qint64 batchRoom() const;
    void addNote(const QString &text);

private:
    static QString depthError();
    bool buildTree(const QByteArray &bytes);
    void walkTree(const QByteArray &bytes);
    // Walks the document as it is read; false, with nothing left to keep,
    // when it refers to an element by id.
    bool streamDocument(const QByteArray &bytes);
    void finishDocument();
    const SvgNode *elementById(const QString &id) const;
    void indexIds(const SvgNode &element) const;
    void applyDocumentSize(SvgStyle &start);
    bool isLeftOut(const SvgNode &element, const SvgElementScan &scan) const;
    // Where the paint of an element that paints nothing itself may come
    // from: nowhere, the element (a picture, say), or what it holds.
    enum class PaintHeld { No, Yes, InContent };
    static PaintHeld holdsPaint(const QString &name, bool ownNoPaint);
    // Whether something the container holds paints, under its fill and
    // stroke of none: an element that gives itself paint, or one that paints
    // whatever they say. Needs the tree.
    bool contentPaints(const SvgNode &container);
    bool paintsUnderNoPaint(const SvgNode &element);
    PaintHeld paintUnderNoPaintOf(const SvgNode &element) const;
    bool countUseElement();
    void endGradientRun();
    void walkText(const SvgNode &element, const SvgStyle &style);
    void walkImage(const SvgNode &element, const SvgStyle &style);
    struct LinkedPicture
    {
        enum Kind { Missing, Loops, Read };
        Kind kind = Read;
        BoundedPicture read;
    };
    LinkedPicture readLinked(const QString &path);
    void addClipChild(const SvgNode &child, const SvgNode &clipElement, const QTransform &transform,
                      QPainterPath &region) const;
    void addToGroup(const QPainterPath &path, const QColor &colour, const QString &groupKey, int kind);
    void buildGroups();
    void cleanUpGroups();

    const SvgReadOptions &options;
    SvgReadResult &result;

    SvgNode root;
    // What makes one group: its kind, colour and group key.
    struct GroupIdentity
    {
        int kind;
        QRgb rgba;
        bool valid;
        QString groupKey;
        uint hashValue; // hash(), kept for growing the table
        bool operator==(const GroupIdentity &other) const
        {
            return hashValue == other.hashValue && kind == other.kind && rgba == other.rgba && valid == other.valid
                && groupKey == other.groupKey;
        }
        uint hash() const;
    };
    std::vector<GroupIdentity> groupIdentities;
    struct GroupSlot
    {
        int group = -1; // index into groupIdentities, -1 where free
        uint hash = 0;
    };
    std::vector<GroupSlot> groupSlots;

    // Shapes emitted while gradient pieces may still be merged, in order.
    QList<QPainterPath> paths;
    QVector<QColor> colours;
    QStringList pathGroupKeys;
    QVector<int> kinds;

    QColor runColour = Qt::black;
    QString runGroupKey;
    int runKind = 0;
    int runStart = 0;
    int runLength = 0;
    QList<GradientJob> gradientJobs;

    // Filled on the first lookup by id, in document order.
    mutable QHash<QString, const SvgNode *> idTable;
    mutable bool idsIndexed = false;
    bool streaming = false;          // walking as the reader goes, without a tree
    mutable bool needsTree = false;  // a streaming walk looked an element up by id
    QHash<QString, QString> classStyles;
    QSet<QString> notedTexts;
    QSet<QString> activeUses;
    QHash<const SvgNode *, bool> paintUnderNoPaint;
    double defaultFontSize = -1.0;
    unsigned int groupCounter = 0;
    int useElementsWalked = 0;
    int farShapes = 0; // left out for lying absurdly far from the page
    SvgPictureChain pictureChain;
    qint64 heldPictureBytes = 0;
    // Decodes the document's pictures, one reader for all of them: the
    // batch's where there is one.
    PictureReader ownPictures;
    PictureReader &pictures;
    // The files linked so far, as read, by absolute path.
    QHash<QString, LinkedPicture> linkedPictures;
};
