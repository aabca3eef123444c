/*
 * Turns the bytes of an SVG document into an SvgReadResult: grouped paths in millimetres, placed
 * pictures, page size, warnings and notes. parseDocument first walks the elements while they are
 * being read; a lookup of another element by id, or a container whose content has to be judged,
 * sets needsTree, and a second walker then builds the whole tree and walks that. Both ways judge
 * elements in enterElement and hand an SvgStyle down from parent to child. Shapes end in
 * emitShape, which groups them at once or buffers them for gradient merging. finishDocument has to
 * come last, because it closes the open run and settles the buffers.
 */
#include "io/readers/SvgDocumentWalker.h"

#include "document/DocumentPicture.h"
#include "document/LayerPalette.h"
#include "io/BoundedPicture.h"
#include "io/GeometryBound.h"
#include "io/SourceFiles.h"
#include "io/readers/SvgAttributes.h"
#include "io/readers/SvgElementScan.h"
#include "io/readers/SvgPathData.h"
#include "io/readers/SvgPathOperations.h"
#include "io/readers/SvgPictureChain.h"
#include "io/readers/SvgStyleSheet.h"
#include "io/readers/SvgTextOutline.h"
#include "io/readers/SvgTreeBuilder.h"
#include "io/readers/SvgUnits.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtConcurrent>

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <memory>
#include <vector>
#include <cmath>

namespace {

// Bounds the depth counted in SvgStyle, which uses raise as well as real nesting, so it is
// separate from maxTreeDepth, the bound on nesting in the file itself. An element whose parent
// style lies deeper than this is dropped without a warning.
constexpr int maxWalkDepth = 64;
// A run of plain filled shapes has to reach this many pieces before it is searched for gradients.
// A run of 299 stays exactly as it was emitted.
constexpr int gradientRunThreshold = 300;
constexpr int gradientGroupMinimum = 20;
// Compared with the sum of the squared red, green and blue differences. A step of 40 in one
// channel gives 1600 and still passes; a step of 41 gives 1681 and starts a new group.
constexpr int gradientColourDistance = 1600;
// Clipper works on integers, so millimetres are multiplied by this before the union and divided by
// it afterwards. 1.2345 mm becomes 247 and comes back as 1.235 mm; finer detail is lost.
constexpr double gradientUnionScale = 200.0;
// In millimetres. It serves both as the shortest length a path may have and as the grid on which
// two paths are compared as duplicates.
constexpr double cleanupQuantum = 0.05;
constexpr double joinTolerance = 0.1;

// Reads a whole attribute text as one number; anything else reads as 0.
double singleNumber(const QXmlStreamAttributes &attributes, const QString &name)
{
    return attributes.value(name).trimmed().toDouble();
}

// Callers set the number to a default first and mostly ignore the return value, so an absent or
// unreadable attribute has to leave that default standing. No unit is asked for.
bool lengthNumber(const SvgNode &element, const QString &name, double *number)
{
    return parseSvgLength(svgAttribute(element, name), number, nullptr);
}

// Without a path there is no file name to tell the format by, so the bytes have to decide it.
// Linked files pass a path and no bytes, embedded pictures the reverse.
PictureReader::Source pictureSource(const QString &path, const QByteArray &bytes)
{
    PictureReader::Source source;
    source.path = path;
    source.bytes = bytes;
    source.contentDecidesFormat = path.isEmpty();
    source.autoTransform = true;
    return source;
}

} // namespace

SvgDocumentWalker::SvgDocumentWalker(const SvgReadOptions &options, SvgReadResult &result)
    : options(options)
    , result(result)
    , pictures(options.pictures ? *options.pictures : ownPictures)
{
    // The cancel setting goes to the walker's own reader alone. A reader handed in through the
    // options is left as its owner set it up.
    ownPictures.setCancel(options.cancel);
}

// Warnings and notes share notedTexts, so one wording is reported once per walker however many
// elements cause it. Texts with a file name or link in them differ, and so appear once per name.
void SvgDocumentWalker::addWarning(const QString &text)
{
    if (notedTexts.contains(text))
        return;
    notedTexts.insert(text);
    result.warnings.append(text);
}

// What a further picture may take once decoded: the smaller of the document bound and the batch
// bound, less what the pictures kept so far hold. With a smaller bound of 100 and 30 held, 70 is
// left; the result is never negative.
qint64 SvgDocumentWalker::pictureRoom() const
{
    return std::max<qint64>(0, std::min(DocumentPicture::maxDecodedBytes, batchRoom()) - heldPictureBytes);
}

// A negative batchPictureRoom means the batch sets no bound of its own, and the document bound
// stands in. Zero is a real value and leaves no room at all.
qint64 SvgDocumentWalker::batchRoom() const
{
    return options.batchPictureRoom < 0 ? DocumentPicture::maxDecodedBytes : options.batchPictureRoom;
}

void SvgDocumentWalker::addNote(const QString &text)
{
    if (notedTexts.contains(text))
        return;
    notedTexts.insert(text);
    result.notes.append(text);
}

namespace {

// A namespace-aware reader stops with an error at a prefix that was never declared. Supplying
// these common editor and metadata prefixes beforehand lets a document that uses them undeclared
// still be read. Both the streaming read and the tree read need the same set, or they would accept
// different documents.
void prepareReader(QXmlStreamReader &reader)
{
    reader.setNamespaceProcessing(true);
    const QXmlStreamNamespaceDeclarations declarations = {
        {QStringLiteral("dc"), QStringLiteral("http://purl.org/dc/elements/1.1/")},
        {QStringLiteral("cc"), QStringLiteral("http://creativecommons.org/ns#")},
        {QStringLiteral("rdf"), QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#")},
        {QStringLiteral("svg"), QStringLiteral("http://www.w3.org/2000/svg")},
        {QStringLiteral("sodipodi"), QStringLiteral("http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd")},
        {QStringLiteral("inkscape"), QStringLiteral("http://www.inkscape.org/namespaces/inkscape")},
        {QStringLiteral("coreldraw"), QStringLiteral("http://www.corel.com/coreldraw/svg")},
        {QStringLiteral("xlink"), QStringLiteral("http://www.w3.org/1999/xlink")},
        {QStringLiteral("i"), QStringLiteral("&ns_ai;")},
    };
    reader.addExtraNamespaceDeclarations(declarations);
}

} // namespace

QString SvgDocumentWalker::depthError()
{
    return tr("SVG Parse Error:: elements are nested more than %1 levels deep").arg(maxTreeDepth);
}

// Fills root with the complete document before anything is walked. It returns false with
// result.error set on malformed XML, on nesting that is too deep, or when the outermost element is
// not svg; the caller must then not walk the tree.
bool SvgDocumentWalker::buildTree(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    prepareReader(reader);

    SvgTreeBuilder builder(root);
    bool haveRoot = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (reader.hasError())
            break;
        if (token == QXmlStreamReader::StartElement) {
            if (builder.depth() == 0 && haveRoot)
                break;
            // Checked before the element is opened, so the tree never grows past the bound. The
            // later walks over it recurse, and this limit is what keeps their stack use finite.
            if (builder.depth() >= maxTreeDepth) {
                result.error = depthError();
                return false;
            }
            haveRoot = true;
            builder.startElement(reader);
        } else if (token == QXmlStreamReader::EndElement) {
            builder.endElement();
        } else if (token == QXmlStreamReader::Characters) {
            builder.characters(reader);
        }
    }

    if (reader.hasError()) {
        result.error = QStringLiteral("SVG Parse Error:: ") + reader.errorString();
        return false;
    }
    if (!haveRoot || root.name != QLatin1String("svg")) {
        result.error = QStringLiteral("SVG Parse Error:: no <svg> root element");
        return false;
    }
    return true;
}

// Walks the document in step with the reader and keeps no tree. True means that the result is
// final, and that includes a document refused with an error. False means solely that needsTree was
// set: the partial result is then worthless and the caller has to start again.
bool SvgDocumentWalker::streamDocument(const QByteArray &bytes)
{
    streaming = true;
    QXmlStreamReader reader(bytes);
    prepareReader(reader);

    SvgTreeBuilder builder(root);
    // Styles of the open elements whose children are walked, innermost last;
    // below an element whose children are not walked, only the depth counts.
    std::vector<SvgStyle> styles;
    // Counts the open elements from the topmost one that is not walked downwards. For a defs
    // holding one g it goes to 1 at defs and 2 at g, and the two end tags bring it back to 0. A
    // shape counts as 1 too, until its own end tag.
    int skipped = 0;
    int depth = 0;
    bool haveRoot = false;
    bool svgRoot = false;
    SvgStyle childStyle; // reused: only the elements whose children are walked fill it
    // A text element is walked whole, once it has ended.
    SvgNode text;
    std::unique_ptr<SvgTreeBuilder> textBuilder;

    // Shapes walked before the error are thrown away along with their warnings, so a refused
    // document delivers nothing but its error. It returns true because building the tree would not
    // help.
    auto fail = [this](const QString &error) {
        result = SvgReadResult();
        result.error = error;
        return true;
    };

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (reader.hasError())
            break;
        if (token == QXmlStreamReader::StartElement) {
            if (depth == 0) {
                if (haveRoot)
                    break;
                haveRoot = true;
                ++depth;
                builder.fillElement(root, reader);
                svgRoot = root.name == QLatin1String("svg");
                if (!svgRoot) {
                    skipped = 1;
                    continue;
                }
                // The style sheets are gathered from the whole document before the first child is
                // walked, since a style element may stand after the shapes it applies to.
                scanStyleSheets(bytes, classStyles, defaultFontSize);
                SvgStyle start;
                applyDocumentSize(start);
                // This entry belongs to the root and stays at the bottom of the stack until the
                // root's end tag, so styles.back() is valid for the walked elements in between.
                styles.push_back(resolveStyle(root, start, start.transform));
                continue;
            }
            if (depth >= maxTreeDepth)
                return fail(depthError());
            ++depth;
            // Tested before skipped, because everything inside an open text element belongs to its
            // builder, including elements that would not be walked elsewhere.
            if (textBuilder) {
                textBuilder->startElement(reader);
                continue;
            }
            if (skipped > 0) {
                ++skipped;
                continue;
            }
            if (isWord(reader.name(), "text")) {
                text = SvgNode();
                textBuilder.reset(new SvgTreeBuilder(text));
                textBuilder->startElement(reader);
                continue;
            }
            // This node has a name and attributes but no children yet. Code reached from
            // enterElement during streaming must not draw conclusions from the empty child list.
            SvgNode element;
            element.name = builder.sharedName(reader.name());
            element.qualifiedName = reader.prefix().isEmpty() ? element.name : reader.qualifiedName().toString();
            element.attributes = reader.attributes();
            const bool walkChildren = enterElement(element, styles.back(), &childStyle);
            // Checked straight after the call, before its outcome is used: a failed lookup while
            // streaming looks just like a missing element and may have led to a wrong decision or
            // warning.
            if (needsTree)
                return false;
            if (walkChildren)
                styles.push_back(std::move(childStyle));
            else
                skipped = 1;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (textBuilder) {
                textBuilder->endElement();
                if (textBuilder->depth() > 0)
                    continue;
                textBuilder.reset();
                // Opening the text element pushed no style, so styles.back() is still that of its
                // parent, which is what enterElement expects.
                enterElement(text, styles.back(), &childStyle);
                if (needsTree)
                    return false;
                text = SvgNode();
            } else if (skipped > 0) {
                --skipped;
            } else if (!styles.empty()) {
                styles.pop_back();
            }
        } else if (token == QXmlStreamReader::Characters) {
            if (textBuilder)
                textBuilder->characters(reader);
        }
    }

    if (reader.hasError())
        return fail(QStringLiteral("SVG Parse Error:: ") + reader.errorString());
    if (!svgRoot)
        return fail(QStringLiteral("SVG Parse Error:: no <svg> root element"));
    finishDocument();
    return true;
}

// While streaming the answer is always null, with needsTree raised to say that this is no real
// answer. In a tree walk null means that no element has that id. The pointer leads into root,
// which therefore must not change once ids have been indexed.
const SvgNode *SvgDocumentWalker::elementById(const QString &id) const
{
    if (streaming) {
        needsTree = true;
        return nullptr;
    }
    // Most drawings refer to nothing; their ids are never looked up.
    if (!idsIndexed) {
        indexIds(root);
        idsIndexed = true;
    }
    return idTable.value(id);
}

void SvgDocumentWalker::indexIds(const SvgNode &element) const
{
    const QString id = svgAttribute(element, QStringLiteral("id"));
    // The first element in document order keeps an id that occurs twice; later ones cannot be
    // reached by reference. Elements that draw nothing are indexed too, since clip paths and
    // symbols are found this way.
    if (!id.isEmpty() && !idTable.contains(id))
        idTable.insert(id, &element);
    for (const SvgNode &child : element.children)
        indexIds(child);
}

// Sets the page size in the result and the transform from user units to millimetres that all other
// transforms are multiplied onto. Width and height fall back one by one to the view box, whose
// numbers are then taken as pixels at pixelsPerInch.
void SvgDocumentWalker::applyDocumentSize(SvgStyle &start)
{
    const double ppi = options.pixelsPerInch;
    const QRectF viewBox = parseViewBox(root);

    double number = 0.0;
    QString unit;
    double widthMm = svgLengthToMm(viewBox.width(), QString(), ppi);
    if (parseSvgLength(svgAttribute(root, QStringLiteral("width")), &number, &unit))
        widthMm = svgLengthToMm(number, unit, ppi);
    double heightMm = svgLengthToMm(viewBox.height(), QString(), ppi);
    if (parseSvgLength(svgAttribute(root, QStringLiteral("height")), &number, &unit))
        heightMm = svgLengthToMm(number, unit, ppi);

    // Written as negated comparisons so that a value that is not a number also lands here. Without
    // four positive lengths no fit can be worked out, and one user unit counts as one pixel: at 96
    // pixels per inch that is 25.4 / 96, about 0.265 mm.
    if (!(viewBox.width() > 0.0) || !(viewBox.height() > 0.0) || !(widthMm > 0.0)
        || !(heightMm > 0.0)) {
        start.transform = QTransform::fromScale(25.4 / ppi, 25.4 / ppi);
    } else {
        QString aspect = svgAttribute(root, QStringLiteral("preserveAspectRatio"));
        // Rounded page sizes often leave the two scales slightly apart. A 100 by 100 view box on
        // 50 by 50.2 mm gives 0.5 / 0.502, about 0.996, so it is stretched to fill the page
        // instead of being fitted and shifted. A stated preserveAspectRatio is left alone.
        const double ratio = (widthMm / viewBox.width()) / (heightMm / viewBox.height());
        if (aspect.isEmpty() && std::abs(ratio - 1.0) < 0.01)
            aspect = QStringLiteral("none");
        start.transform = viewBoxTransform(viewBox, QRectF(0.0, 0.0, widthMm, heightMm), aspect);
    }
    result.widthMm = widthMm;
    result.heightMm = heightMm;

    if (options.clipToPage && widthMm > 0.0 && heightMm > 0.0) {
        start.clip = QPainterPath();
        // The page clip is 0.01 mm larger on each side, so that artwork lying exactly on the page
        // edge is not cut by it.
        start.clip.addRect(QRectF(-0.01, -0.01, widthMm + 0.02, heightMm + 0.02));
        start.hasClip = true;
    }
}

void SvgDocumentWalker::parseDocument(const QByteArray &bytes)
{
    // Most drawings refer to no other element: they are walked as the reader
    // goes. Only a reference makes the whole tree worth building, and then
    // the read starts over from nothing.
    if (streamDocument(bytes))
        return;
    result = SvgReadResult();
    // A fresh walker is needed because this one still has streaming set and holds half-filled
    // buffers, groups and remembered warnings. Clearing the result alone would let those leak into
    // the second walk.
    SvgDocumentWalker treeWalker(options, result);
    treeWalker.walkTree(bytes);
}

// The order matters: the class styles and default font size must be known before the root's style
// is resolved, and the start transform before any child is walked. The root gets no call of
// walkElement, because its view box is already part of that transform.
void SvgDocumentWalker::walkTree(const QByteArray &bytes)
{
    if (!buildTree(bytes))
        return;

    scanStyleSheets(bytes, classStyles, defaultFontSize);

    SvgStyle start;
    applyDocumentSize(start);

    const SvgStyle rootStyle = resolveStyle(root, start, start.transform);
    for (const SvgNode &child : root.children)
        walkElement(child, rootStyle);
    finishDocument();
}

void SvgDocumentWalker::finishDocument()
{
    // The last run has no later shape to close it, so it is closed here. Its collapse may add
    // union jobs, which is why the jobs are run after it, and the groups are built only when the
    // placeholders of those jobs are filled.
    endGradientRun();
    finishGradientJobs();

    if (result.gradientsSimplified > 0) {
        const QString text = options.gradientsByLayerColour
            ? tr("%n gradient(s) simplified: %L1 small pieces became one shape per layer colour.",
                 nullptr, result.gradientsSimplified)
            : tr("%n gradient(s) simplified: %L1 small pieces became one shape each.", nullptr,
                 result.gradientsSimplified);
        // Added directly and not through addNote: the text is put together once per document, when
        // the counts are final.
        result.notes.append(text.arg(result.gradientPieces));
    }

    if (farShapes > 0)
        result.warnings.append(GeometryBound::leftOutNote(farShapes));

    // Clean-up works on finished groups, so it has to follow. Without gradient merging the buffers
    // are empty here and the groups were already filled by emitShape.
    buildGroups();
    if (options.cleanup)
        cleanUpGroups();
}

// ---------------------------------------------------------------- walking

bool SvgDocumentWalker::countUseElement()
{
    // Nested uses can multiply a small file into a huge drawing, so the elements walked beneath a
    // use share one budget for the whole document. Once it is spent this returns false each time,
    // while the warning is given once.
    if (useElementsWalked >= maxUseExpansionElements) {
        addWarning(tr("Shapes are reused too often in this file; only the first %L1 reused "
                      "elements were imported.")
                       .arg(maxUseExpansionElements));
        return false;
    }
    ++useElementsWalked;
    return true;
}

namespace {

// Elements that draw nothing where they stand.
bool isNotDrawn(const QString &name)
{
    // The length of the name picks the few words worth comparing, which keeps this cheap for the
    // many shapes. A name added here must stand under the case of its own length, or it will never
    // match.
    const QStringRef text(&name);
    switch (name.size()) {
    case 1: case 2: case 3:
        return false;
    case 4:
        return isWord(text, "defs") || isWord(text, "mask") || isWord(text, "desc");
    case 5:
        return isWord(text, "style") || isWord(text, "title") || isWord(text, "#text");
    case 6:
        return isWord(text, "symbol") || isWord(text, "marker") || isWord(text, "filter") || isWord(text, "script");
    case 7:
        return isWord(text, "pattern");
    case 8:
        return isWord(text, "clipPath") || isWord(text, "metadata");
    case 9:
        return isWord(text, "namedview");
    case 14:
        return isWord(text, "linearGradient") || isWord(text, "radialGradient");
    default:
        return false;
    }
}

} // namespace

// Tells whether an element and all it holds are passed over where they stand. Editor guides count
// as well, both as elements and as a layer whose label contains "guide" in any case. A symbol
// refused here is still drawn through a use, since expandUse walks its children and not the symbol
// itself.
bool SvgDocumentWalker::isLeftOut(const SvgNode &element, const SvgElementScan &scan) const
{
    if (scan.hidesItself())
        return true;
    if (isWordNoCase(scan.groupMode, "layer") && scan.label.contains(QLatin1String("guide"), Qt::CaseInsensitive))
        return true;
    if (isWord(QStringRef(&element.name), "guide") || isWord(QStringRef(&element.qualifiedName), "sodipodi:guide"))
        return true;
    return isNotDrawn(element.name);
}

// Asked about elements under no paint. Yes and No are final answers by name; InContent means that
// a descendant may set paint again, so the children have to be looked at. The declared lack of
// paint changes the answer for text alone.
SvgDocumentWalker::PaintHeld SvgDocumentWalker::holdsPaint(const QString &name, bool ownNoPaint)
{
    // A picture paints whatever fill and stroke say, and so does what a
    // foreign object embeds; a use draws what it refers to, which may give
    // itself paint. Text that inherits no paint is still cut as outlines.
    if (name == QLatin1String("image") || name == QLatin1String("use") || name == QLatin1String("foreignObject"))
        return PaintHeld::Yes;
    if (name == QLatin1String("text"))
        return ownNoPaint ? PaintHeld::No : PaintHeld::Yes;
    if (name == QLatin1String("g") || name == QLatin1String("a") || name == QLatin1String("switch")
        || name == QLatin1String("svg"))
        return PaintHeld::InContent;
    return PaintHeld::No;
}

bool SvgDocumentWalker::contentPaints(const SvgNode &container)
{
    for (const SvgNode &child : container.children) {
        if (paintsUnderNoPaint(child))
            return true;
    }
    return false;
}

// Apart from the recursion through the content, so that a deep tree
// recurses on little stack: the scan is large.
Q_NEVER_INLINE SvgDocumentWalker::PaintHeld SvgDocumentWalker::paintUnderNoPaintOf(const SvgNode &element) const
{
    const SvgElementScan scan(element.attributes, classStyles);
    if (isLeftOut(element, scan))
        return PaintHeld::No;
    const bool ownNoPaint = scan.declaresNoPaint();
    // An element that sets paint itself counts as painting whatever its name. Otherwise the name
    // decides, and containers pass the question on to their children.
    return !ownNoPaint && scan.setsPaint() ? PaintHeld::Yes : holdsPaint(element.name, ownNoPaint);
}

// Answers are stored by node address, which works because the tree stays unchanged during a tree
// walk. The streaming walk must not come here: its nodes are short-lived and their addresses may
// be used again. It returns with needsTree set before reaching this call.
bool SvgDocumentWalker::paintsUnderNoPaint(const SvgNode &element)
{
    if (isWord(QStringRef(&element.name), "#text"))
        return false;
    // Each element is judged once, however often uses reach it.
    const auto known = paintUnderNoPaint.constFind(&element);
    if (known != paintUnderNoPaint.cend())
        return known.value();
    const PaintHeld held = paintUnderNoPaintOf(element);
    const bool paints = held == PaintHeld::Yes || (held == PaintHeld::InContent && contentPaints(element));
    paintUnderNoPaint.insert(&element, paints);
    return paints;
}

// The tree counterpart of the streaming loop: the call stack takes the place of its vector of
// styles. childStyle is filled only when enterElement returns true.
void SvgDocumentWalker::walkElement(const SvgNode &element, const SvgStyle &parentStyle)
{
    SvgStyle childStyle;
    if (!enterElement(element, parentStyle, &childStyle))
        return;
    for (const SvgNode &child : element.children)
        walkElement(child, childStyle);
}

// The single point where an element is judged and drawn, for both kinds of walk. True means that
// the caller should walk the children with *childStyle; false means that the element is finished,
// was left out, or stopped the walk by setting needsTree. Uses and text handle their own content
// in here and so return false.
bool SvgDocumentWalker::enterElement(const SvgNode &element, const SvgStyle &parentStyle, SvgStyle *childStyle)
{
    if (stopped())
        return false;
    // Counted before anything else is looked at, so text nodes and undrawn elements beneath a use
    // draw on the budget too. They cost time even when they draw nothing.
    if (parentStyle.fromUse && !countUseElement())
        return false;
    if (isWord(QStringRef(&element.name), "#text") || parentStyle.depth > maxWalkDepth)
        return false;
    const SvgElementScan scan(element.attributes, classStyles);
    if (isLeftOut(element, scan))
        return false;
    const QString &name = element.name;
    const bool ownNoPaint = scan.declaresNoPaint();
    // An element is without paint if it says so itself, or if it inherits that and sets nothing of
    // its own. A g without paint around a path with a fill therefore still has that path drawn.
    const bool paintsNothing = ownNoPaint || (parentStyle.noPaint && !scan.setsPaint());
    if (paintsNothing) {
        switch (holdsPaint(name, ownNoPaint)) {
        case PaintHeld::No:
            return false;
        case PaintHeld::Yes:
            break;
        case PaintHeld::InContent:
            // What a container holds decides; a streaming walk has not
            // read it yet.
            if (streaming) {
                needsTree = true;
                return false;
            }
            // Judged once however often uses reach it: what it holds has
            // not changed.
            if (!paintsUnderNoPaint(element))
                return false;
            break;
        }
    }

    // Qt applies the left factor first, so the element's own transform acts before the parent's.
    // Turning the product round would move every nested shape that is scaled or rotated.
    const QTransform transform =
        (scan.transform.isEmpty() ? QTransform() : parseTransform(scan.transform.toString())) * parentStyle.transform;
    SvgStyle style = resolveStyle(element, parentStyle, transform, scan);
    // Overrides what resolveStyle worked out, which knows the inherited lack of paint but not one
    // the element declares itself. The children need both.
    style.noPaint = paintsNothing;

    if (isShapeElement(name)) {
        // With outlines alone wanted, a shape that is filled but not stroked is merely counted,
        // which saves building and mapping its path.
        if (options.outlinesOnly && style.hasFill && !style.hasStroke) {
            ++result.filledShapes;
            return false;
        }
        QPainterPath path = shapePath(element);
        path.setFillRule(style.fillRule);
        // From here on the path is in page millimetres, the same space as style.clip. The geometry
        // bound, the clipping and the tolerances further down rely on that.
        mapPathInPlace(path, style.transform);
        if (name == QLatin1String("line") && style.hasClip && !style.fillNone) {
            // A line has no area whatever its fill says: cut as an area it
            // would vanish, so it is always cut as a line.
            SvgStyle lineStyle = style;
            lineStyle.fillNone = true;
            emitShape(path, lineStyle);
        } else {
            emitShape(path, style);
        }
    } else if (name == QLatin1String("g")) {
        *childStyle = style;
        if (options.groupKeys) {
            // The counter never steps back, so two groups at the same level get different keys. A
            // group numbered 5 inside one with key /1 gets /1/5, which also shows its parents.
            ++groupCounter;
            childStyle->groupKey = style.groupKey + QLatin1Char('/') + QString::number(groupCounter);
        }
        return true;
    } else if (name == QLatin1String("a") || name == QLatin1String("switch")) {
        *childStyle = style;
        return true;
    } else if (name == QLatin1String("svg")) {
        const QRectF viewBox = parseViewBox(element);
        // The view box supplies the size first, and readable width and height attributes replace
        // it. The viewport is given in the coordinates of the element around it.
        double width = viewBox.width();
        double height = viewBox.height();
        lengthNumber(element, QStringLiteral("width"), &width);
        lengthNumber(element, QStringLiteral("height"), &height);
        const QRectF viewport(svgNumberAttribute(element, QStringLiteral("x"), 0.0),
                              svgNumberAttribute(element, QStringLiteral("y"), 0.0), width, height);
        return nestedViewportStyle(element, style, viewport, viewBox, childStyle);
    } else if (name == QLatin1String("use")) {
        expandUse(element, style);
    } else if (name == QLatin1String("text")) {
        walkText(element, style);
    } else if (name == QLatin1String("image")) {
        walkImage(element, style);
    } else if (name == QLatin1String("foreignObject")) {
        addWarning(tr("Embedded HTML (foreignObject) is not imported."));
    }
    return false;
}

// Works out the style for the content of an inner viewport. It returns false when the viewport has
// no positive area, and the content is then not walked and *inner not touched. The streaming walk
// calls it through enterElement, expandUse through walkNestedViewport.
bool SvgDocumentWalker::nestedViewportStyle(const SvgNode &element, const SvgStyle &style, QRectF viewport,
                                            QRectF viewBox, SvgStyle *inner)
{
    if (!(viewport.width() > 0.0) || !(viewport.height() > 0.0))
        return false;

    *inner = style;
    inner->transform = viewBoxTransform(viewBox, viewport,
                                        svgAttribute(element, QStringLiteral("preserveAspectRatio")))
        * style.transform;

    const QString overflow = styleProperty(element, QStringLiteral("overflow"));
    // An absent overflow clips as well; visible and auto are the two values that let content reach
    // beyond the viewport.
    if (overflow != QLatin1String("visible") && overflow != QLatin1String("auto")) {
        QPainterPath area;
        area.addRect(viewport);
        // The viewport is mapped with the outer transform, not with the inner one that already
        // includes the view box fit, because it is measured in outer coordinates. Intersecting
        // with the inherited clip means that nesting can only narrow it.
        area = style.transform.map(area);
        inner->clip = style.hasClip ? style.clip.intersected(area) : area;
        inner->hasClip = true;
    }
    return true;
}

void SvgDocumentWalker::walkNestedViewport(const SvgNode &element, const SvgStyle &style,
                                           QRectF viewport, QRectF viewBox)
{
    SvgStyle inner;
    if (!nestedViewportStyle(element, style, viewport, viewBox, &inner))
        return;
    for (const SvgNode &child : element.children)
        walkElement(child, inner);
}

// Draws the referenced element again under the use's style and position. The run of gradient
// pieces is closed first, so that what the use draws does not end up inside it.
void SvgDocumentWalker::expandUse(const SvgNode &useElement, const SvgStyle &style)
{
    endGradientRun();

    const QString link = svgHref(useElement);
    if (!link.startsWith(QLatin1Char('#'))) {
        if (!link.isEmpty())
            addWarning(tr("References to other files (<use href=\"%1\">) are not followed.").arg(link));
        return;
    }
    const QString id = link.mid(1);
    const SvgNode *target = elementById(id);
    // A streaming walk also gets here, as its lookup has no answer. The warning it adds disappears
    // with the discarded result.
    if (!target) {
        addWarning(tr("Some reused shapes point to definitions that are not in the file."));
        return;
    }
    // The ids being expanded are those on the way down to here. One that turns up again would
    // refer to itself without end, so it is passed over silently. Uses side by side are not
    // affected, since each id is removed when its expansion ends.
    if (activeUses.contains(id))
        return;
    if (useElementsWalked >= maxUseExpansionElements) {
        // Called for its warning: the budget is known to be spent, so it adds nothing to the
        // count.
        countUseElement();
        return;
    }

    activeUses.insert(id);
    SvgStyle copy = style;
    copy.fromUse = true;
    // Marks the filled shapes beneath as glyphs, so that they form groups apart from ordinary
    // fills of the same colour.
    if (id.startsWith(QLatin1String("glyph")))
        copy.textGlyphs = true;
    // The x and y of the use act inside its own transform. With scale 2 and x of 10, the copy
    // moves by 20 units of the space around it.
    copy.transform = QTransform::fromTranslate(svgNumberAttribute(useElement, QStringLiteral("x"), 0.0),
                                               svgNumberAttribute(useElement, QStringLiteral("y"), 0.0))
        * style.transform;

    // A plain target goes through walkElement and is judged like any other element. A symbol
    // cannot, as it would be left out as undrawn, so its style is resolved here and its children
    // are walked directly.
    if (target->name != QLatin1String("symbol") && target->name != QLatin1String("svg")) {
        copy.depth = style.depth + 1;
        walkElement(*target, copy);
    } else {
        const QRectF viewBox = parseViewBox(*target);
        double width = viewBox.width();
        double height = viewBox.height();
        // The size on the use comes before the size on the target, and that before the view box.
        // The two directions are settled separately, so a use may give the width alone.
        if (!lengthNumber(useElement, QStringLiteral("width"), &width))
            lengthNumber(*target, QStringLiteral("width"), &width);
        if (!lengthNumber(useElement, QStringLiteral("height"), &height))
            lengthNumber(*target, QStringLiteral("height"), &height);
        const SvgStyle targetStyle = resolveStyle(*target, copy, copy.transform);
        // Without a view box there is nothing to fit or to clip to, and the children are drawn in
        // the coordinates of the use.
        if (viewBox.isNull()) {
            for (const SvgNode &child : target->children)
                walkElement(child, targetStyle);
        } else {
            const QRectF viewport(svgNumberAttribute(*target, QStringLiteral("x"), 0.0),
                                  svgNumberAttribute(*target, QStringLiteral("y"), 0.0), width, height);
            walkNestedViewport(*target, targetStyle, viewport, viewBox);
        }
    }
    activeUses.remove(id);
}

// Turns a whole text element into one outline by writing the subtree to XML and reading it back as
// a flat run of tokens. x and y are the pen position, carried from piece to piece; fonts, sizes
// and anchors of the text serve as defaults for its spans.
void SvgDocumentWalker::walkText(const SvgNode &element, const SvgStyle &style)
{
    endGradientRun();

    QByteArray buffer;
    {
        QXmlStreamWriter writer(&buffer);
        writeSvgNode(writer, element);
    }
    // The subtree is written without namespace declarations, so prefixed
    // attributes (such as the sodipodi:role of every line of text an Inkscape
    // file holds) would be undeclared prefixes to a namespace-aware reader.
    QXmlStreamReader reader(buffer);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::StartElement) {
    }
    if (reader.tokenType() != QXmlStreamReader::StartElement)
        return;

    const QXmlStreamAttributes textAttributes = reader.attributes();
    const QString styleText = textAttributes.value(QStringLiteral("style")).toString();
    double x = singleNumber(textAttributes, QStringLiteral("x"));
    double y = singleNumber(textAttributes, QStringLiteral("y"));
    // The inherited font size comes first, then the default gathered from the style sheets, and 12
    // when neither is positive. The text's own style may still change it below.
    double baseSize = 12.0;
    if (style.fontSize > 0.0)
        baseSize = style.fontSize;
    else if (defaultFontSize > 0.0)
        baseSize = defaultFontSize;
    const int anchor = svgTextAnchor(styleText, textAttributes, 0);
    QFont font;
    applySvgFontStyle(font, styleText);
    if (textAttributes.hasAttribute(QStringLiteral("font-family")))
        font.setFamily(textAttributes.value(QStringLiteral("font-family")).toString());
    const double size = svgFontSizeFromStyle(styleText, baseSize);

    QPainterPath outline;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (reader.hasError())
            break;
        if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("text"))
            break;
        if (token == QXmlStreamReader::Characters && !reader.isWhitespace()) {
            // The returned x is where the next piece starts, so text after a span goes on behind
            // it unless a span sets x anew.
            x = addSvgTextOutline(outline, x, y, font, reader.text().toString(), size, anchor);
        } else if (token == QXmlStreamReader::StartElement && reader.name() == QLatin1String("tspan")) {
            const QXmlStreamAttributes attributes = reader.attributes();
            // An absolute x or y replaces the pen position before dx or dy is added. With x of 50
            // and dx of 3 the span starts at 53.
            if (attributes.hasAttribute(QStringLiteral("x")))
                x = singleNumber(attributes, QStringLiteral("x"));
            if (attributes.hasAttribute(QStringLiteral("y")))
                y = singleNumber(attributes, QStringLiteral("y"));
            if (attributes.hasAttribute(QStringLiteral("dx")))
                x += singleNumber(attributes, QStringLiteral("dx"));
            if (attributes.hasAttribute(QStringLiteral("dy")))
                y += singleNumber(attributes, QStringLiteral("dy"));
            const QString spanStyle = attributes.value(QStringLiteral("style")).toString();
            QFont spanFont(font);
            applySvgFontStyle(spanFont, spanStyle);
            if (attributes.hasAttribute(QStringLiteral("font-family")))
                spanFont.setFamily(attributes.value(QStringLiteral("font-family")).toString());
            const double spanSize = svgFontSizeFromStyle(spanStyle, size);
            const int spanAnchor = svgTextAnchor(spanStyle, attributes, anchor);
            // Reads on to the span's own end tag, so the loop does not meet the characters of the
            // span a second time.
            const QString content = reader.readElementText();
            x = addSvgTextOutline(outline, x, y, spanFont, content, spanSize, spanAnchor);
        }
    }

    // The outline was laid out in user units at the text's own font size; mapping it afterwards
    // lets scaling and rotation act on the letter shapes.
    mapPathInPlace(outline, style.transform);
    SvgStyle glyphStyle = style;
    glyphStyle.textGlyphs = true;
    emitShape(outline, glyphStyle);
    addWarning(tr("Text was converted to outlines with the fonts installed on this computer; "
                  "check it against the original."));
}

// Returns the picture with the reason when there is none to use: Missing, Loops, or an outcome of
// the read. Refused files are remembered too, so a broken link placed many times is tried once.
SvgDocumentWalker::LinkedPicture SvgDocumentWalker::readLinked(const QString &path)
{
    // A file linked again is the picture read the first time: looked at
    // and decoded once for the document however often it is placed.
    const QString key = QFileInfo(path).absoluteFilePath();
    const auto known = linkedPictures.constFind(key);
    if (known != linkedPictures.constEnd()) {
        LinkedPicture again = *known;
        // Each placing holds it as a picture of its own: past what is left,
        // it is refused as decoding it once more would have refused it.
        if (again.read.outcome == BoundedPicture::Read
            && DocumentPicture::decodedBytes(again.read.image.size(), again.read.image.depth()) > pictureRoom()) {
            again.read.outcome = BoundedPicture::TooLarge;
            again.read.image = QImage();
        }
        return again;
    }
    LinkedPicture linked;
    // A pipe or a device would hold the import for ever; a file that is no
    // picture is none of the reader's business.
    if (!QFileInfo(path).isFile() || !SourceFiles::mayHandLinked(path)) {
        linked.kind = LinkedPicture::Missing;
    } else if (!pictureChain.endsWell(path)) {
        linked.kind = LinkedPicture::Loops;
    } else {
        // The room goes into the read so that an oversized picture can be refused there. The
        // outcome may depend on that room, but the room only shrinks during a walk, so a stored
        // refusal stays right.
        linked.read = pictures.readBounded(pictureSource(path, QByteArray()), pictureRoom(), nullptr,
                                           options.pictureScaledWithin);
        // A cancelled read says nothing about the file, so it is not stored as the file's answer.
        if (linked.read.outcome == BoundedPicture::Cancelled)
            return linked;
    }
    linkedPictures.insert(key, linked);
    return linked;
}

// Places one embedded or linked picture. A picture that is missing or unreadable gives a warning
// and the walk goes on; one past the room sets result.error, which refuses the document as a
// whole.
void SvgDocumentWalker::walkImage(const SvgNode &element, const SvgStyle &style)
{
    endGradientRun();

    // One picture past the bound refuses the file; the rest need no look.
    if (!result.error.isEmpty())
        return;
    const QString link = svgHref(element);
    BoundedPicture read;
    QString label;
    bool linked = false;
    // In a data link the comma parts the description from the data. The search starts at the
    // second character, and comma > 0 means that one was found.
    const int comma = link.indexOf(QLatin1Char(','), 1);
    if (link.startsWith(QLatin1String("data:")) && comma > 0) {
        if (link.leftRef(comma).contains(QLatin1String(";base64"))) {
            QByteArray data = link.mid(comma + 1).toLatin1();
            data.replace(' ', QByteArray()).replace('\n', QByteArray()).replace('\r', QByteArray())
                .replace('\t', QByteArray()).replace('\f', QByteArray()).replace('\v', QByteArray());
            PictureReader::Source source = pictureSource(QString(), QByteArray::fromBase64(data));
            // A page placed inline takes its own links against the folder
            // of the document that placed it, as a linked page would.
            if (SourceFiles::looksLikeSvg(source.bytes))
                source.folder = options.baseFolder;
            read = pictures.readBounded(source, pictureRoom(), nullptr, options.pictureScaledWithin);
        }
        label = tr("embedded image");
    } else if (!link.isEmpty()) {
        const QString path = resolveSvgPictureLink(link, options.baseFolder);
        const LinkedPicture linkedPicture = readLinked(path);
        if (linkedPicture.kind == LinkedPicture::Missing) {
            addWarning(tr("Linked image not found or unreadable: %1").arg(link));
            return;
        }
        if (linkedPicture.kind == LinkedPicture::Loops) {
            addWarning(tr("A linked SVG picture was left out because its own picture links loop back or nest "
                          "more than %1 deep: %2")
                           .arg(SvgPictureChain::maxLinks)
                           .arg(link));
            return;
        }
        read = linkedPicture.read;
        label = QFileInfo(path).fileName();
        linked = true;
    }
    if (read.outcome == BoundedPicture::TooLarge) {
        const QString name = options.documentName.isEmpty() ? label : options.documentName;
        // Where the import's other files left less than the file's own
        // bound, that is what refused the picture.
        result.error = batchRoom() < DocumentPicture::maxDecodedBytes ? DocumentPicture::tooManyText(name)
                                                                       : read.refusalText(name);
        return;
    }
    // A cancelled walk ends at its next element; the picture is no loss.
    if (read.outcome == BoundedPicture::Cancelled)
        return;
    if (read.outcome != BoundedPicture::Read) {
        if (read.outcome == BoundedPicture::SizeUnknown)
            addWarning(BoundedPicture::sizeUnknownText(label));
        else if (read.outcome == BoundedPicture::NoReader)
            addWarning(read.errorString);
        else if (linked)
            addWarning(tr("Linked image not found or unreadable: %1").arg(link));
        else
            addWarning(tr("An embedded image could not be decoded."));
        return;
    }
    const QImage picture = std::move(read.image);
    // Counted for each placing, even where linked placings share one decoded image, because each
    // becomes a picture of its own in the document. The next call of pictureRoom sees the smaller
    // room.
    heldPictureBytes += DocumentPicture::decodedBytes(picture.size(), picture.depth());

    // A picture decoded smaller than it is (for a preview) is placed as
    // the whole one would be.
    const QSize whole = read.size.isValid() ? read.size : picture.size();
    // The size in pixels is the default, in user units; readable width and height attributes
    // replace it independently.
    double width = whole.width();
    double height = whole.height();
    lengthNumber(element, QStringLiteral("width"), &width);
    lengthNumber(element, QStringLiteral("height"), &height);
    const QRectF pixels(0.0, 0.0, picture.width(), picture.height());
    const QRectF placement(svgNumberAttribute(element, QStringLiteral("x"), 0.0),
                           svgNumberAttribute(element, QStringLiteral("y"), 0.0), width, height);
    // Read from left to right: the decoded pixels are first stretched to the whole size, then
    // fitted into the placement, then taken to the page. For a 4000 by 2000 file decoded at 1000
    // by 500 the first factor is 4, so a preview lands where the full picture would.
    const QTransform transform =
        QTransform::fromScale(double(whole.width()) / picture.width(), double(whole.height()) / picture.height())
        * viewBoxTransform(QRectF(QPointF(0.0, 0.0), QSizeF(whole)), placement,
                           svgAttribute(element, QStringLiteral("preserveAspectRatio")))
        * style.transform;

    if (style.hasClip) {
        const QRectF bounds = transform.mapRect(pixels);
        // A picture is never cropped. It is dropped when its bounds miss the clip, and kept whole
        // with a note when they reach beyond it. For a rotated picture the bounds are the upright
        // box around it.
        if (!style.clip.intersects(bounds))
            return;
        if (!style.clip.contains(bounds))
            addNote(tr("A clipped picture was imported whole; crop it on the canvas if needed."));
    }

    result.images.append({picture, label, transform});
}

// ---------------------------------------------------------------- styles

QString SvgDocumentWalker::styleProperty(const SvgNode &element, const QString &property) const
{
    // The style attribute wins over class styles, and those over the plain attribute. Parents are
    // not consulted, so an empty answer means that the element itself says nothing.
    QString value = styleDeclaration(svgAttribute(element, QStringLiteral("style")), property);
    if (!value.isEmpty())
        return value;
    value = styleDeclaration(classStyleText(element.attributes, classStyles), property);
    if (!value.isEmpty())
        return value;
    return svgAttribute(element, property).trimmed();
}

SvgStyle SvgDocumentWalker::resolveStyle(const SvgNode &element, const SvgStyle &parent,
                                         const QTransform &transform)
{
    return resolveStyle(element, parent, transform, SvgElementScan(element.attributes, classStyles));
}

// Starts from a copy of the parent's style, so whatever is not set below is inherited, including
// clip, group key and the use and glyph marks. The caller passes the full transform to the page,
// not the element's own. Takes a finished scan, so that enterElement need not scan the attributes
// twice.
SvgStyle SvgDocumentWalker::resolveStyle(const SvgNode &element, const SvgStyle &parent, const QTransform &transform,
                                         const SvgElementScan &properties)
{
    using PaintProperties = SvgElementScan;
    SvgStyle style = parent;
    style.transform = transform;
    style.depth = parent.depth + 1;
    style.noPaint = parent.noPaint && !properties.setsPaint();

    auto isSet = [](const QStringRef &value) { return !value.isEmpty() && !isWord(value, "none"); };

    style.colour = properties.displayColour(parent.colour);

    const QStringRef fill = properties.value(PaintProperties::Fill);
    // An empty value means that the property is absent and the inherited one stays. fillNone
    // records a stated "none", which differs from a shape that merely never got a fill.
    if (!fill.isEmpty()) {
        style.fillNone = isWordNoCase(fill, "none");
        style.hasFill = !style.fillNone;
    }
    const QStringRef stroke = properties.value(PaintProperties::Stroke);
    if (!stroke.isEmpty())
        style.hasStroke = !isWordNoCase(stroke, "none");

    const QStringRef fillRule = properties.value(PaintProperties::FillRule);
    if (isWordNoCase(fillRule, "evenodd"))
        style.fillRule = Qt::OddEvenFill;
    else if (isWordNoCase(fillRule, "nonzero"))
        style.fillRule = Qt::WindingFill;

    const QStringRef fontSize = properties.value(PaintProperties::FontSize);
    double size = 0.0;
    QString unit;
    if (!fontSize.isEmpty() && parseSvgLength(fontSize.toString(), &size, &unit) && size > 0.0) {
        // Sizes without a unit or in px are kept as they are. Others go through millimetres to 96
        // per inch, so a size that measures 25.4 mm becomes 96 whatever pixelsPerInch is.
        if (unit.isEmpty() || unit == QLatin1String("px"))
            style.fontSize = size;
        else
            style.fontSize = svgLengthToMm(size, unit, options.pixelsPerInch) * 96.0 / 25.4;
    }

    if (fill.size() >= 4 && isWord(fill.left(4), "url(")) {
        // Only the lookup can tell a pattern from a gradient, so any fill that refers to another
        // element makes a streaming walk give way to the tree.
        const SvgNode *paint = elementById(svgUrlReference(fill.toString()));
        if (paint && paint->name == QLatin1String("pattern")) {
            result.usesEffects = true;
            addWarning(tr("Pattern fills are not imported; the shapes they fill are kept as outlines."));
        }
    }

    if (isSet(properties.value(PaintProperties::Mask))) {
        result.usesEffects = true;
        addWarning(tr("Masks are ignored; masked artwork is imported whole."));
    }
    if (isSet(properties.value(PaintProperties::Filter))) {
        result.usesEffects = true;
        addWarning(tr("Filter effects (blur, shadow...) are ignored."));
    }
    for (const auto marker : {PaintProperties::MarkerStart, PaintProperties::MarkerMid, PaintProperties::MarkerEnd,
                              PaintProperties::Marker}) {
        if (isSet(properties.value(marker))) {
            addWarning(tr("Line markers (arrowheads) are not imported."));
            // One marker is enough for the warning, so the other three need no look.
            break;
        }
    }

    const QStringRef clipPath = properties.value(PaintProperties::ClipPath);
    const QString clipId = clipPath.isEmpty() ? QString() : svgUrlReference(clipPath.toString());
    if (!clipId.isEmpty()) {
        QPainterPath region;
        if (!clipRegion(clipId, element, transform, &region)) {
            addWarning(tr("A clip path the file refers to is missing; the artwork it would clip is "
                          "imported unclipped."));
        } else if (!region.isEmpty()) {
            // The region is already in page millimetres, like the inherited clip, so the two can
            // be intersected directly.
            style.clip = parent.hasClip ? parent.clip.intersected(region) : region;
            style.hasClip = true;
        }
    }
    return style;
}

// Builds the area of a clipPath in page coordinates. False means that the id leads to no clipPath
// element; true may still come with an empty region. The element being clipped is needed for its
// bounding box alone.
bool SvgDocumentWalker::clipRegion(const QString &id, const SvgNode &element,
                                   const QTransform &transform, QPainterPath *out) const
{
    const SvgNode *clipElement = elementById(id);
    if (!clipElement || clipElement->name != QLatin1String("clipPath"))
        return false;

    QTransform t = parseTransform(svgAttribute(*clipElement, QStringLiteral("transform"))) * transform;
    if (svgAttribute(*clipElement, QStringLiteral("clipPathUnits")) == QLatin1String("objectBoundingBox")) {
        const QRectF box = shapePath(element).boundingRect();
        if (!(box.width() > 0.0) || !(box.height() > 0.0)) {
            *out = QPainterPath();
            return true;
        }
        // Bounding box units run from 0 to 1 over the clipped shape. For a box of 100 by 50 at 10,
        // 20, the point 0.5, 0.5 becomes 60, 45, and the clip's own transform and the page
        // transform follow.
        t = QTransform::fromScale(box.width(), box.height())
            * QTransform::fromTranslate(box.x(), box.y()) * t;
    }

    QPainterPath region;
    region.setFillRule(Qt::WindingFill);
    for (const SvgNode &child : clipElement->children)
        addClipChild(child, *clipElement, t, region);
    *out = region;
    return true;
}

// Adds one child's area to the region, which grows as a union, so the order of the children does
// not matter. Children that are neither shapes nor uses of shapes add nothing.
void SvgDocumentWalker::addClipChild(const SvgNode &child, const SvgNode &clipElement,
                                     const QTransform &transform, QPainterPath &region) const
{
    if (stopped())
        return;
    const QTransform own = parseTransform(svgAttribute(child, QStringLiteral("transform"))) * transform;
    if (child.name == QLatin1String("use")) {
        const SvgNode *target = elementById(svgHref(child).mid(1));
        // The target must be a shape, so a use cannot lead on to another use, and the recursion
        // goes one level deep and ends.
        if (target && target != &clipElement && isShapeElement(target->name)) {
            const QTransform moved =
                QTransform::fromTranslate(svgNumberAttribute(child, QStringLiteral("x"), 0.0),
                                          svgNumberAttribute(child, QStringLiteral("y"), 0.0))
                * own;
            addClipChild(*target, clipElement, moved, region);
        }
        return;
    }
    if (!isShapeElement(child.name))
        return;
    QPainterPath shape = shapePath(child);
    // Inside a clip path the clip-rule property decides what counts as inside, not fill-rule.
    shape.setFillRule(styleProperty(child, QStringLiteral("clip-rule")) == QLatin1String("evenodd")
                          ? Qt::OddEvenFill
                          : Qt::WindingFill);
    const QPainterPath mapped = own.map(shape);
    // Uniting at absurd coordinates can take minutes; such a piece of a clip
    // region lies nowhere near the page.
    if (!GeometryBound().admits(mapped))
        return;
    // simplified() turns the child into plain outlines that no longer depend on its own fill rule.
    // The region has one winding rule for all, so an even-odd child could otherwise lose its
    // holes.
    region = region.united(mapped.simplified());
}

// ---------------------------------------------------------------- output

void SvgDocumentWalker::endGradientRun()
{
    // The length goes back to 0 whether or not the run was long enough. Afterwards runStart means
    // nothing until the next shape that joins a run sets it.
    if (runLength >= gradientRunThreshold)
        collapseGradientRun();
    runLength = 0;
}

// The one way a shape enters the output. It counts the shape as filled or outlined, notes its
// colour, group key and kind, cuts it to the clip, and then buffers or groups the pieces. The path
// must already be in page millimetres.
void SvgDocumentWalker::emitShape(const QPainterPath &path, const SvgStyle &style)
{
    if (path.isEmpty() || stopped())
        return;
    // Clipping or uniting shapes at absurd coordinates can take minutes.
    if (!GeometryBound().admits(path)) {
        ++farShapes;
        return;
    }

    bool joinsRun = false;
    // A shape with a stroke counts as an outline even when it is filled as well.
    if (style.hasFill && !style.hasStroke) {
        ++result.filledShapes;
        if (options.outlinesOnly)
            return;
        // Shapes drawn through a use are kept out of runs and end the one that is open. A run has
        // to be an unbroken stretch at the end of the buffers.
        if (options.mergeGradients && !style.fromUse)
            joinsRun = true;
        else
            endGradientRun();
        // Outlines are 0, ordinary fills 1 and glyph fills 2. The kind is part of a group's
        // identity, so equal colours of different kinds are not mixed.
        runKind = style.textGlyphs ? 2 : 1;
    } else {
        ++result.outlinedShapes;
        endGradientRun();
        runKind = 0;
    }
    runColour = style.colour;
    runGroupKey = style.groupKey;

    const int before = paths.size();
    auto append = [this](const QPainterPath &piece) {
        // Only runs of gradient pieces are changed once emitted: without
        // them every piece goes to its group at once.
        if (!options.mergeGradients) {
            addToGroup(piece, runColour, runGroupKey, runKind);
            return;
        }
        // The four lists are parallel: one index describes one piece in all of them, so additions
        // and removals have to be made in all four.
        paths.append(piece);
        colours.append(runColour);
        pathGroupKeys.append(runGroupKey);
        kinds.append(runKind);
    };
    if (style.hasClip) {
        for (const QPainterPath &piece : clipShape(path, style.clip, style.fillNone))
            append(piece);
    } else {
        append(path);
    }

    if (joinsRun) {
        if (runLength == 0)
            runStart = before;
        // Counts pieces, not shapes: the clip may cut one shape into several, or leave none.
        runLength += paths.size() - before;
    }
}

// Takes the run off the end of the buffers, splits it into groups and puts it back with large
// groups replaced by placeholders. The union itself waits in gradientJobs. It relies on the run
// reaching to the end of the lists, so endGradientRun has to be called before anything else is
// appended.
void SvgDocumentWalker::collapseGradientRun()
{
    const int s = runStart;
    const int n = paths.size() - s;
    if (n <= 0)
        return;

    const QList<QPainterPath> runPaths = paths.mid(s);
    const QVector<QColor> runColours = colours.mid(s);
    const QStringList runKeys = pathGroupKeys.mid(s);
    const QVector<int> runKinds = kinds.mid(s);
    paths.erase(paths.begin() + s, paths.end());
    colours.erase(colours.begin() + s, colours.end());
    pathGroupKeys.erase(pathGroupKeys.begin() + s, pathGroupKeys.end());
    kinds.erase(kinds.begin() + s, kinds.end());

    auto colourDistance = [](const QColor &a, const QColor &b) {
        const int dr = a.red() - b.red();
        const int dg = a.green() - b.green();
        const int db = a.blue() - b.blue();
        return dr * dr + dg * dg + db * db;
    };

    // Consecutive pieces that overlap and change colour gently form one group.
    QVector<QPair<int, int>> groups; // first index, count
    QRectF area;
    for (int i = 0; i < n; ++i) {
        // A piece is compared in place with the area of the whole group so far, widened by 1 mm,
        // but in colour with the piece just before it. A long blend may therefore drift far from
        // its first colour and still be one group.
        const QRectF bounds = runPaths.at(i).boundingRect();
        if (i > 0 && bounds.intersects(area.adjusted(-1.0, -1.0, 1.0, 1.0))
            && colourDistance(runColours.at(i), runColours.at(i - 1)) <= gradientColourDistance) {
            ++groups.last().second;
            area = area.united(bounds);
        } else {
            groups.append({i, 1});
            area = bounds;
        }
    }

    for (const auto &group : groups) {
        const int first = group.first;
        const int count = group.second;
        // Small groups are put back piece by piece with their own colours and kinds, so short
        // stretches of similar shapes come through unchanged and in order.
        if (count < gradientGroupMinimum) {
            for (int i = first; i < first + count; ++i) {
                paths.append(runPaths.at(i));
                colours.append(runColours.at(i));
                pathGroupKeys.append(runKeys.at(i));
                kinds.append(runKinds.at(i));
            }
            continue;
        }

        // Maps a layer index to the pieces that go to it. By layer colour each piece is matched on
        // its own, so one gradient may give several shapes. Otherwise the average colour picks one
        // layer for the whole group: reds of 100 and 200 in equal number give 150.
        QMap<int, QList<QPainterPath>> byLayer;
        if (options.gradientsByLayerColour) {
            for (int i = first; i < first + count; ++i)
                byLayer[nearestLayerIndex(runColours.at(i))].append(runPaths.at(i));
        } else {
            qint64 red = 0;
            qint64 green = 0;
            qint64 blue = 0;
            for (int i = first; i < first + count; ++i) {
                red += runColours.at(i).red();
                green += runColours.at(i).green();
                blue += runColours.at(i).blue();
            }
            const QColor average(int(red / count), int(green / count), int(blue / count));
            byLayer[nearestLayerIndex(average)] = runPaths.mid(first, count);
        }

        for (auto it = byLayer.cbegin(); it != byLayer.cend(); ++it) {
            // The job keeps the index of the empty path appended next, and the union fills it in
            // later. Later runs are cut from the end of the lists, behind this entry, so the index
            // stays right until the jobs are done.
            gradientJobs.append({int(paths.size()), it.value()});
            paths.append(QPainterPath());
            colours.append(layerColor(it.key()));
            pathGroupKeys.append(runKeys.at(first));
            kinds.append(SvgPathGroup::Gradient);
        }
        // Counts the group once even when it was spread over several layers, while gradientPieces
        // counts what went into it.
        ++result.gradientsSimplified;
        result.gradientPieces += count;
    }
}

// Joins the pieces of one job into a single outline. It uses nothing but its argument, as
// finishGradientJobs runs it on several threads at once. Curves come out as straight segments.
QPainterPath SvgDocumentWalker::unionGradientJob(const GradientJob &job)
{
    using namespace ClipperLib;
    const QTransform scale = QTransform::fromScale(gradientUnionScale, gradientUnionScale);
    Paths subjects;
    for (const QPainterPath &piece : job.pieces) {
        // The polygons are asked for already scaled up, so curves are flattened at the large size
        // and follow their shape more closely than they would in millimetres.
        for (const QPolygonF &polygon : piece.toSubpathPolygons(scale)) {
            if (polygon.size() < 3)
                continue;
            Path path;
            path.reserve(polygon.size());
            for (const QPointF &p : polygon)
                path.emplace_back(cInt(std::floor(p.x() + 0.5)), cInt(std::floor(p.y() + 0.5)));
            // Under the non-zero rule, pieces that overlap while turning opposite ways would
            // cancel out and leave a hole. Turning them all one way prevents that; it also fills
            // holes inside a single piece.
            if (!Orientation(path))
                ReversePath(path);
            subjects.push_back(std::move(path));
        }
    }

    Clipper clipper;
    clipper.AddPaths(subjects, ptSubject, true);
    Paths united;
    clipper.Execute(ctUnion, united, pftNonZero, pftNonZero);

    QPainterPath merged;
    // The outlines of a union do not overlap, so odd-even filling shows the outer ones as area and
    // the gaps left between pieces as holes, whichever way they turn.
    merged.setFillRule(Qt::OddEvenFill);
    for (const Path &path : united) {
        if (path.empty())
            continue;
        merged.moveTo(path.front().X / gradientUnionScale, path.front().Y / gradientUnionScale);
        for (size_t i = 1; i < path.size(); ++i)
            merged.lineTo(path[i].X / gradientUnionScale, path[i].Y / gradientUnionScale);
        merged.closeSubpath();
    }
    return merged;
}

void SvgDocumentWalker::finishGradientJobs()
{
    if (gradientJobs.isEmpty())
        return;

    // Blocks until all unions are done. The ordered reduce keeps the results in the order of the
    // jobs, which the loop below needs, as it pairs them by index.
    const QList<QPainterPath> merged = QtConcurrent::blockingMappedReduced<QList<QPainterPath>>(
        gradientJobs, &SvgDocumentWalker::unionGradientJob,
        [](QList<QPainterPath> &list, const QPainterPath &path) { list.append(path); },
        QtConcurrent::OrderedReduce | QtConcurrent::SequentialReduce);

    // Goes from the last job to the first. Removing an entry shifts the ones behind it, and those
    // have already been dealt with.
    for (int j = gradientJobs.size() - 1; j >= 0; --j) {
        const int index = gradientJobs.at(j).index;
        const QPainterPath &path = merged.at(j);
        if (!path.isEmpty()) {
            if (index >= 0 && index < paths.size())
                paths[index] = path;
            continue;
        }
        // A union with nothing left in it has no shape to show, so its placeholder leaves all four
        // lists together.
        if (index >= 0 && index < paths.size())
            paths.removeAt(index);
        if (index >= 0 && index < colours.size())
            colours.removeAt(index);
        if (index >= 0 && index < pathGroupKeys.size())
            pathGroupKeys.removeAt(index);
        if (index >= 0 && index < kinds.size())
            kinds.removeAt(index);
    }
    gradientJobs.clear();
}

// ---------------------------------------------------------------- grouping

uint SvgDocumentWalker::GroupIdentity::hash() const
{
    const uint value = qHash(groupKey, qHash(rgba, uint(kind * 2 + valid)));
    // qHash of a colour alone leaves the low bits poorly mixed for a table
    // indexed by them.
    const quint64 mixed = quint64(value) * 0x9E3779B97F4A7C15ull;
    return uint(mixed ^ (mixed >> 29));
}

void SvgDocumentWalker::addToGroup(const QPainterPath &path, const QColor &colour, const QString &groupKey, int kind)
{
    // Drawings often give every shape a colour of its own: an open-addressed
    // table of group indices finds the group of each path without a node
    // allocation per group, and the groups keep the order of their first path.
    // The table keeps each group's hash, so that probing a slot reads nothing
    // else.
    if (groupSlots.empty())
        groupSlots.assign(16, GroupSlot());
    // An invalid colour is stored as 0 together with valid as false, so it does not fall together
    // with a real, fully transparent black. Without group keys the key is left empty, and shapes
    // join across groups.
    GroupIdentity identity{kind, colour.isValid() ? colour.rgba() : 0u, colour.isValid(),
                           options.groupKeys ? groupKey : QString(), 0};
    identity.hashValue = identity.hash();
    // The table size is a power of two, starting at 16 and doubling, so the mask takes the place
    // of a division. Any other size would leave slots out of reach.
    size_t mask = groupSlots.size() - 1;
    size_t slot = identity.hashValue & mask;
    // Walks on from the first slot until it meets the same identity or a free slot, wrapping at
    // the end. It ends because the table is never more than half full when a search starts. The
    // full comparison runs only where the stored hashes agree.
    while (groupSlots[slot].group >= 0
           && !(groupSlots[slot].hash == identity.hashValue
                && groupIdentities[size_t(groupSlots[slot].group)] == identity))
        slot = (slot + 1) & mask;
    int group = groupSlots[slot].group;
    if (group < 0) {
        SvgPathGroup created;
        created.colour = colour;
        created.groupKey = identity.groupKey;
        created.kind = identity.kind;
        created.paths.append(path);
        result.groups.append(created);
        group = int(groupIdentities.size());
        groupSlots[slot] = {group, identity.hashValue};
        // Grows in step with result.groups, so one index serves for both. Nothing else may add,
        // remove or reorder groups while paths are still coming in.
        groupIdentities.push_back(std::move(identity));
        // Grows once more than half of the slots are taken: with 16 slots the ninth group makes 18
        // > 16, and the table becomes 32. Each used slot is placed anew from its stored hash,
        // because the mask has changed.
        if (groupIdentities.size() * 2 > groupSlots.size()) {
            std::vector<GroupSlot> larger(groupSlots.size() * 2);
            mask = larger.size() - 1;
            for (const GroupSlot &used : groupSlots) {
                if (used.group < 0)
                    continue;
                size_t free = used.hash & mask;
                while (larger[free].group >= 0)
                    free = (free + 1) & mask;
                larger[free] = used;
            }
            groupSlots.swap(larger);
        }
        return;
    }
    result.groups[group].paths.append(path);
}

// Empties nothing and is meant to run once, from finishDocument; a second run would add each
// buffered path again.
void SvgDocumentWalker::buildGroups()
{
    for (int i = 0; i < paths.size(); ++i)
        addToGroup(paths.at(i), colours.at(i), pathGroupKeys.at(i), kinds.at(i));
}

namespace {

// Whether the path is at least the clean-up quantum long. A connected path
// is at least as long as its bounds are wide or high, which spares most paths
// the costly measurement of their curves.
bool longEnough(const QPainterPath &path, const QRectF &bounds)
{
    int subpaths = 0;
    for (int i = 0; i < path.elementCount() && subpaths < 2; ++i)
        subpaths += path.elementAt(i).isMoveTo() ? 1 : 0;
    // Holds for a single connected path only. Two tiny marks far apart have wide bounds and next
    // to no length, so they have to be measured.
    if (subpaths == 1 && qMax(bounds.width(), bounds.height()) >= cleanupQuantum)
        return true;
    return path.length() >= cleanupQuantum;
}

} // namespace

// Drops empty paths, paths shorter than the quantum and repeats within a group, then has the open
// ones joined. Equal shapes in different groups are both kept, as they differ in colour, kind or
// group key.
void SvgDocumentWalker::cleanUpGroups()
{
    // Rounds to the nearest step of the grid: 1.23 and 1.24 mm both give 25 and count as equal.
    // Two values on either side of a step's edge differ even when they lie very close together.
    auto quantised = [](double value) { return qint64(std::floor(value / cleanupQuantum + 0.5)); };

    for (SvgPathGroup &group : result.groups) {
        QSet<QByteArray> seen;
        QList<QPainterPath> kept;
        // A lone path has no duplicate to be told from.
        const bool alone = group.paths.size() == 1;
        for (const QPainterPath &path : qAsConst(group.paths)) {
            if (path.isEmpty())
                continue;
            const QRectF bounds = path.boundingRect();
            if (!longEnough(path, bounds))
                continue;
            if (alone) {
                kept.append(path);
                break;
            }
            const QPointF first = path.elementAt(0);
            const QPointF last = path.currentPosition();
            // Two paths count as the same when their element count, bounds, first point and last
            // point agree on the grid; the points between are not compared. The key holds whole
            // numbers of one size and no padding, so its bytes can be compared as they stand.
            const qint64 key[9] = {
                qint64(path.elementCount()), quantised(bounds.left()), quantised(bounds.top()),
                quantised(bounds.width()), quantised(bounds.height()), quantised(first.x()),
                quantised(first.y()), quantised(last.x()), quantised(last.y()),
            };
            const QByteArray bytes(reinterpret_cast<const char *>(key), sizeof key);
            if (seen.contains(bytes))
                continue;
            // The first of several equal paths is kept, in its place, so the order within the
            // group does not change before joining.
            seen.insert(bytes);
            kept.append(path);
        }
        // Joining comes after the repeats are gone, since two copies of one open path share their
        // ends and could otherwise be joined to each other.
        group.paths = joinOpenPaths(kept, joinTolerance);
    }
}
