#pragma once

#include "io/PathSet.h"
#include "io/readers/dxfrw/DRW_Interface.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <memory>

class dxfRW;

// Turns the records of one DXF file into painter paths with colours,
// collected in PathSets: one per block definition (kept by the reader) and
// the model-space sets that the import takes away. Paths are in drawing
// units with Y up until finish() brings them to millimetres with Y down.
//
// Block sets carry PathSet::keepAsIs: that flag is what marks a set as a
// block definition while reading (isBlockSet). After flattenInserts a
// model-space set may carry it too, when a block holding text went into it;
// model-space sets are therefore always those of modelSets(), never found
// by the flag.
class HV_DXF_Reader : public DRW_Interface
{
public:
    explicit HV_DXF_Reader(const QString &baseName, const QByteArray &codecName = QByteArray("Shift-JIS"));
    ~HV_DXF_Reader() override;

    HV_DXF_Reader(const HV_DXF_Reader &) = delete;
    HV_DXF_Reader &operator=(const HV_DXF_Reader &) = delete;

    // Runs dxfRW over the file (or bytes) with this reader as interface and
    // extrusion application on. The result only says whether the file was
    // read to its end; what came before a fault has been delivered anyway.
    bool read(const QString &fileName);
    bool readData(const QByteArray &bytes);

    // Read between entities, blocks and the steps after reading: once it is
    // raised the reader stops and what it holds is of no use.
    void setCancelFlag(const std::atomic<bool> *flag) { cancel = flag; }
    bool cancelled() const { return cancel && cancel->load(); }

    // Everything the import does after reading, in its order: the final
    // flush, block expansion, the geometry bound, joining, scaling and
    // clean-up.
    void finishImport();

    // Shapes left out for lying outside GeometryBound, counted from the
    // first entity to the end of finishImport.
    int leftOutShapes() const { return leftOut; }

    // Expansion caps, hit only by hostile or broken files.
    static constexpr qint64 maxInsertCopies = 100000;
    static constexpr qint64 maxExpandedPaths = 250000;
    static constexpr qint64 maxExpandedElements = 5000000;
    static constexpr int maxBlockNesting = 256;

    // DRW_Interface
    void addHeader(const DRW_Header *header) override;
    void addLayer(const DRW_Layer &layer) override;
    void addBlock(const DRW_Block &block) override;
    void endBlock() override;
    void addPoint(const DRW_Point &point) override;
    void addLine(const DRW_Line &line) override;
    void addArc(const DRW_Arc &arc) override;
    void addCircle(const DRW_Circle &circle) override;
    void addEllipse(const DRW_Ellipse &ellipse) override;
    void addLWPolyline(const DRW_LWPolyline &polyline) override;
    void addPolyline(const DRW_Polyline &polyline) override;
    void addSpline(const DRW_Spline *spline) override;
    void addInsert(const DRW_Insert &insert) override;
    void addTrace(const DRW_Trace &trace) override;
    void add3dFace(const DRW_3Dface &face) override;
    void addSolid(const DRW_Solid &solid) override;
    void addMText(const DRW_MText &mtext) override;
    void addText(const DRW_Text &text) override;
    void addDimAlign(const DRW_DimAligned *dim) override;
    void addDimLinear(const DRW_DimLinear *dim) override;
    void addDimRadial(const DRW_DimRadial *dim) override;
    void addDimDiametric(const DRW_DimDiametric *dim) override;
    void addDimAngular(const DRW_DimAngular *dim) override;
    void addDimAngular3P(const DRW_DimAngular3p *dim) override;
    void addDimOrdinate(const DRW_DimOrdinate *dim) override;
    void addLeader(const DRW_Leader *leader) override;
    void addHatch(const DRW_Hatch *hatch) override;

    // Finishing members, called by the import after reading.
    void appendCurrentPath(PathSet *set);
    void closeCurrentPath();
    void flattenInserts(PathSet *set, QSet<PathSet *> &visited, QSet<PathSet *> &inProgress);
    void finish();
    void dropDegeneratePaths();
    void boundModelSets();
    QRectF boundingRect() const;

    // Model-space sets in creation order; takeModelSets hands them over.
    const QList<PathSet *> &modelSets() const { return models; }
    QList<PathSet *> takeModelSets();
    const QMap<QString, PathSet *> &blocks() const { return blockSets; }
    PathSet *target() const { return currentTarget; }
    const QPainterPath &runningPath() const { return running; }
    double unitFactor() const { return factor; }
    // One line per cap that was hit, fit to become a note for the user.
    QStringList limitNotes() const { return notes; }

    static bool isBlockSet(const PathSet *set) { return set && set->keepAsIs; }

private:
    void resolveColour(const DRW_Entity &entity);
    void ensureTarget();
    bool beginDrawing(const DRW_Entity &entity);
    void appendPath(const QPainterPath &path);
    void appendTextPath(const QPainterPath &path);
    void chainLine(const QPointF &s, const QPointF &e);
    void chainArc(const QPointF &centre, double radius, double a0, double a1);
    void closeRunningIfLooped();
    void flushRunning();
    void addStrokes(const QList<QLineF> &strokes, const QPainterPath &extra = QPainterPath());
    void noteLimit(const QString &line);
    double entryFactor() const;
    double reach() const; // the largest coordinate an entity may carry, in units
    double shapeReach() const; // the largest shape an entity may make, in units
    bool admitsEntry(const QPainterPath &path);
    bool admitsNumbers(bool inRange);
    void flattenInsertsAt(PathSet *set, QSet<PathSet *> &visited, QSet<PathSet *> &inProgress, int depth);
    qint64 insertPathsOf(PathSet *set, QSet<PathSet *> &visited, QSet<PathSet *> &inProgress, int depth);
    void noteInsertCaps();

    std::unique_ptr<dxfRW> reader;
    QByteArray codecName;
    QMap<QString, PathSet *> blockSets;
    QString baseName;
    bool inBlock = false;
    QHash<QString, QColor> layerColours;
    QColor currentColour;
    QColor runningColour;
    QPainterPath running;
    QList<PathSet *> models;
    PathSet *currentTarget = nullptr;
    QPointF extentsLow;
    QPointF extentsHigh;
    double factor = 1.0;

    qint64 insertCopies = 0;
    qint64 expandedPaths = 0;
    qint64 expandedElements = 0;
    // Copies past the cap, where they were met, to count what they would
    // have placed: the block's name and how many copies, in file order.
    struct DroppedCopies
    {
        QString blockName;
        qint64 copies = 0;
    };
    QHash<PathSet *, QVector<DroppedCopies>> droppedCopies;
    // Per set, the paths its inserts would place without the caps, as the
    // expansion would place them; and those it came to, kept or not.
    QHash<PathSet *, qint64> wantedInsertPaths;
    QHash<PathSet *, qint64> metInsertPaths;
    bool copiesCapped = false;
    bool pathsCapped = false;
    bool pointsCapped = false;
    QStringList notes;
    bool degreeNoted = false;
    const std::atomic<bool> *cancel = nullptr;
    int leftOut = 0;
};
