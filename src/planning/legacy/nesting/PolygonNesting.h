#pragma once

#include "planning/legacy/nesting/NestingIndividual.h"
#include "planning/legacy/nesting/PathBounds.h"
#include "planning/legacy/nesting/PolygonGroup.h"
#include "planning/legacy/nesting/SpatialQuadtree.h"

#include <QObject>
#include <QPointF>
#include <QPolygonF>
#include <QString>
#include <QVector>

#include <polyclipping/clipper.hpp>

#include <cstdint>
#include <unordered_map>
#include <vector>

// Nests flat parts on one sheet (the "large polygon"). The input is a flat
// list of contours; they are grouped into parts (an outer contour with its
// holes) and a genetic search over placement order and angles scores each
// candidate by placing it for real. Coordinates are the caller's units; the
// Clipper paths inside carry 1000 path units per unit.
//
// Everything runs on the calling thread; one object serves one thread at a
// time. Nothing in the program calls this: it is a library entry point.
class PolygonNesting : public QObject
{
    Q_OBJECT

public:
    static constexpr double scale = 1000.0;

    // Stores the arguments as they are; nothing is validated.
    PolygonNesting(const QPolygonF &largePolygon, const QVector<QPolygonF> &polygons, int populationSize,
                   int generations, double mutationRate, double spacing);
    ~PolygonNesting() override;

    // --- Genetic search ---

    // 0, then 90, 270, 180 for elongated boxes (ratio < 0.7 or > 1.3), or
    // 45, 135, 225, 315 for nearly square ones (0.85..1.15); 0 alone otherwise.
    static QVector<double> candidateAngles(const QPolygonF &polygon);
    // A copy of `groups` with one random candidate angle per group.
    static NestingIndividual createRandomIndividual(const QVector<PolygonGroup> &groups);
    // Depends only on the multiset of (area + angle) over the groups.
    static quint64 individualHash(const NestingIndividual &individual);
    // Places the individual (or takes a cached placement of its hash).
    void evaluateIndividual(NestingIndividual &individual);
    // 2U/S - 1 + P/T: U placed area, S sheet box area, P placed parts,
    // T contours given.
    double calculateFitness(const QVector<PolygonGroup> &placed) const;
    static NestingIndividual tournamentSelect(const QVector<NestingIndividual> &population);
    static NestingIndividual crossover(const NestingIndividual &parent1, const NestingIndividual &parent2);
    // An angle or a swap mutation; an individual without groups stays as it is.
    static void mutate(NestingIndividual &individual);
    // Each outer contour followed by its holes.
    static QVector<QPolygonF> flattenGroups(const QVector<PolygonGroup> &groups);
    // Coefficient of variation of the fitness values, capped at 1.
    static double fitnessDiversity(const QVector<NestingIndividual> &population);

    // --- Conversions, grouping and the placement run ---

    // Scaled by 1000, rounded half away from zero, saturated to 32 bits.
    static ClipperLib::Path toPath(const QPolygonF &polygon);
    static QPolygonF toPolygon(const ClipperLib::Path &path);
    static ClipperLib::Path translatePath(const ClipperLib::Path &path, int dx, int dy);
    // Contours that no other contour holds become outer contours; every other
    // one becomes a hole of the smallest group whose outer contour holds it.
    static QVector<PolygonGroup> groupPolygons(const QVector<QPolygonF> &polygons);
    // Largest area first.
    static QVector<PolygonGroup> sortGroupsByArea(QVector<PolygonGroup> groups);
    // The sheet minus the obstacles, cached per thread by obstacle count.
    static ClipperLib::Paths freeRegions(const ClipperLib::Path &sheet, const ClipperLib::Paths &obstacles);
    // Places the groups in order, each at the first free position of a
    // top-down, left-to-right scan; returns the placed groups moved to their
    // places. Groups that fit nowhere are skipped and counted.
    QVector<PolygonGroup> placeGroups(const QVector<PolygonGroup> &groups);
    // Tries one position of the current placement run; `spacing` in path units.
    bool tryPlaceGroup(const ClipperLib::Path &outer, const ClipperLib::Paths &holes, ClipperLib::cInt groupMinX,
                       ClipperLib::cInt groupMinY, ClipperLib::cInt x, ClipperLib::cInt y, double spacing);

    // --- Measures ---

    static PathBounds pathBounds(const ClipperLib::Path &path);
    // Larger bounding boxes first; of (nearly) equal areas the wider first.
    static QVector<QPolygonF> sortByBoundingBox(const QVector<QPolygonF> &polygons);
    // Undefined (answers the first point, or the origin) for an empty path or
    // one whose integer area is 0.
    static ClipperLib::IntPoint pathCentroid(const ClipperLib::Path &path);
    // True when segment p-q and segment s-e share a point; parallel ones never do.
    static bool segmentsCross(const ClipperLib::IntPoint &p, const ClipperLib::IntPoint &q,
                              const ClipperLib::IntPoint &s, const ClipperLib::IntPoint &e);
    static int countCrossings(const ClipperLib::IntPoint &p, const ClipperLib::IntPoint &q,
                              const ClipperLib::Path &path);
    static bool isCentroidInside(const ClipperLib::Path &a, const ClipperLib::Path &b);
    // The first point for a degenerate polygon; the origin for an empty one.
    static QPointF polygonCentroid(const QPolygonF &polygon);
    // Point by point within 0.001, same start and direction.
    static bool polygonsEqual(const QPolygonF &a, const QPolygonF &b);
    static bool containsGroup(const QVector<PolygonGroup> &list, const PolygonGroup &group);

    // --- Other placement strategies ---

    // True when the candidate lies on the sheet and, grown by `spacing` (path
    // units), meets none of the obstacles.
    bool canPlacePolygon(const ClipperLib::Path &candidate, const ClipperLib::Paths &obstacles,
                         const ClipperLib::Path &sheet, double spacing);
    // Moves the group's lower-left bounds corner to (x, y) and, when it fits
    // among placedPaths, records it there and in the quadtree.
    bool tryPlaceIndexed(const ClipperLib::Path &outer, const ClipperLib::Paths &holes, const PathBounds &g,
                         ClipperLib::cInt x, ClipperLib::cInt y, double spacing);
    // Tries the group from the corners of `region` outward on a diagonal spiral.
    void spiralPlace(const ClipperLib::Path &region, const PathBounds &g, bool coarse, const ClipperLib::Path &outer,
                     const ClipperLib::Paths &holes, double spacing);
    // Single contours on a 1-unit grid over the sheet's box, top row first;
    // each placed path is appended to `placed`.
    void placeOnGrid(const QVector<QPolygonF> &contours, ClipperLib::Paths &placed, double spacing);
    // Every part tries the same ten random angles over a grid of the sheet.
    QVector<QPolygonF> placeWithRandomRotations(const QVector<QPolygonF> &contours);
    // Uniform in [0, 360), from one process-wide engine (not thread-safe).
    static double randomAngle();
    static QVector<QPolygonF> differenceToPolygons(const ClipperLib::Path &path, const ClipperLib::Paths &paths);
    // Forgets the calling thread's free regions.
    static void resetFreeRegionCache();

    const ClipperLib::Paths &placedPathList() const { return placedPaths; }
    const SpatialQuadtree &spatialIndex() const { return quadtree; }
    const ClipperLib::Path &sheetPath() const { return largePolygonPath; }

signals:
    void progressUpdated(int percentage, const QString &message);
    void nestingCompleted();

public slots:
    void runGA(QVector<QPolygonF> &bestSolution, QVector<double> &fitnessProgress,
               QVector<int> &placementProgress);
    // About the origin, `angle` in degrees.
    QPolygonF rotatePolygon(const QPolygonF &polygon, double angle);
    // True when the polygon path lies inside the sheet path; a path of
    // negative orientation never does.
    bool isWithinBounds(const ClipperLib::Path &polygonPath, const ClipperLib::Path &largePolygonPath);

private:
    struct CachedEvaluation
    {
        QVector<PolygonGroup> groups;
        double fitness = 0.0;
        bool valid = false;
    };

    // What one placement run shares with tryPlaceGroup.
    struct PlacementRun
    {
        ClipperLib::Paths placed;
        std::vector<PathBounds> placedBounds;
        ClipperLib::Path sheet;
        QVector<PolygonGroup> result;
    };

    QPolygonF largePolygon;
    QVector<QPolygonF> polygons;
    std::unordered_map<quint64, CachedEvaluation> fitnessCache;
    int populationSize;
    int generations;
    double mutationRate;
    double spacing;
    ClipperLib::Path largePolygonPath;
    SpatialQuadtree quadtree;
    ClipperLib::ClipperOffset offsetter;
    ClipperLib::Paths offsetResult;
    ClipperLib::Clipper clipper;
    ClipperLib::Paths placedPaths;
    PlacementRun run;
    // The parts of the search under way, which placed groups refer to.
    QVector<PolygonGroup> searchGroups;
};
