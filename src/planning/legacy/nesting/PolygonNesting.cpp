/*
 * Searches for a good layout of parts on a sheet with a genetic algorithm. runGA groups and sorts
 * the contours, breeds layouts by changing order and angles, and returns the contours of the best
 * one. Selection, crossover and mutation only handle candidates, while evaluateIndividual turns
 * the parts, has them placed and scores the outcome. searchGroups holds the unturned parts that
 * each origin indexes and fitnessCache the layouts already evaluated; runGA must prepare both
 * before the first evaluation. Draws come from Qt's global generator, so equal input can give
 * different layouts.
 */
#include "planning/legacy/nesting/PolygonNesting.h"

#include <QDebug>
#include <QRandomGenerator64>
#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

namespace {

// Qt's bounded(n) on the 64-bit global generator: a 32-bit draw scaled to n.
int nestingDrawIndex(int n)
{
    // The result is an index from 0 to n − 1, so callers need a list with at least one entry.
    return int(QRandomGenerator64::global()->bounded(quint32(n)));
}

double nestingDrawProbability()
{
    // The value is at least 0 and below 1, so a mutation rate of 1 mutates every child and a rate
    // of 0 none.
    return QRandomGenerator64::global()->generateDouble();
}

} // namespace

PolygonNesting::PolygonNesting(const QPolygonF &largePolygon, const QVector<QPolygonF> &polygons,
                               int populationSize, int generations, double mutationRate, double spacing)
    : largePolygon(largePolygon)
    , polygons(polygons)
    , populationSize(populationSize)
    , generations(generations)
    , mutationRate(mutationRate)
    , spacing(spacing)
    , largePolygonPath(toPath(largePolygon))
    , offsetter(2.0, 0.25)
{
}

PolygonNesting::~PolygonNesting() = default;

QPolygonF PolygonNesting::rotatePolygon(const QPolygonF &polygon, double angle)
{
    // The turn is about the coordinate origin and not the polygon's centre, so the polygon also
    // moves. An outer contour and its holes keep their relative places as long as they are turned
    // by the same angle.
    QTransform transform;
    transform.rotate(angle);
    return transform.map(polygon);
}

QVector<double> PolygonNesting::candidateAngles(const QPolygonF &polygon)
{
    const QRectF box = polygon.boundingRect();
    // Elongated boxes get quarter turns, nearly square ones diagonal turns, and those in between
    // stay as they are. A 100 × 50 box has ratio 2 and gets 0, 90, 270 and 180; 100 × 100 gets 0,
    // 45, 135, 225 and 315; 100 × 80 has ratio 1.25 and gets only 0. The list is never empty,
    // which the random choice in createRandomIndividual needs.
    const double ratio = box.width() / box.height();
    QVector<double> angles{0.0};
    if (ratio < 0.7 || ratio > 1.3)
        angles << 90.0 << 270.0 << 180.0;
    if (ratio >= 0.85 && ratio <= 1.15)
        angles << 45.0 << 135.0 << 225.0 << 315.0;
    return angles;
}

NestingIndividual PolygonNesting::createRandomIndividual(const QVector<PolygonGroup> &groups)
{
    // Only the angles are random. The order stays that of the given groups, and angle i belongs to
    // group i.
    NestingIndividual individual;
    individual.groups = groups;
    individual.angles.reserve(groups.size());
    for (const PolygonGroup &group : groups) {
        const QVector<double> candidates = candidateAngles(group.outer);
        individual.angles.append(candidates.at(nestingDrawIndex(candidates.size())));
    }
    return individual;
}

quint64 PolygonNesting::individualHash(const NestingIndividual &individual)
{
    quint64 hash = 0;
    // After an evaluation groups can be shorter than angles, because parts that did not fit are
    // gone while their angles remain.
    const int n = std::min(individual.groups.size(), individual.angles.size());
    for (int i = 0; i < n; ++i) {
        const double value = areaWithHoles(individual.groups.at(i)) + individual.angles.at(i);
        if (value != 0.0)
            hash ^= quint64(std::hash<double>{}(value));
    }
    return hash;
}

double PolygonNesting::calculateFitness(const QVector<PolygonGroup> &placed) const
{
    // The sheet is measured by its bounding box, also when its outline is not a rectangle.
    const QRectF box = largePolygon.boundingRect();
    const double sheetArea = box.width() * box.height();
    double used = 0.0;
    for (const PolygonGroup &group : placed)
        used += areaWithHoles(group);
    const double placedShare = double(placed.size()) / double(polygons.size());
    // Rewards covered area and the share of placed groups, and subtracts the uncovered share. On a
    // 100 × 100 sheet, 3 groups of 6000 in all from 4 input contours score 0.6 + 0.75 − 0.4 =
    // 0.95. An empty placement scores −1, so fitness can be negative.
    return used / sheetArea + placedShare - (sheetArea - used) / sheetArea;
}

void PolygonNesting::evaluateIndividual(NestingIndividual &individual)
{
    // The key has to be taken before the groups are replaced by the placed ones, since the result
    // is stored under the layout that was asked for.
    const quint64 hash = individualHash(individual);
    const auto cached = fitnessCache.find(hash);
    if (cached != fitnessCache.end()) {
        individual.groups = cached->second.groups;
        individual.fitness = cached->second.fitness;
        return;
    }

    QVector<PolygonGroup> rotated;
    const int n = std::min(individual.groups.size(), individual.angles.size());
    rotated.reserve(n);
    for (int i = 0; i < n; ++i) {
        const PolygonGroup &group = individual.groups.at(i);
        const bool known = group.origin >= 0 && group.origin < searchGroups.size();
        const PolygonGroup &source = known ? searchGroups.at(group.origin) : group;
        // The individual's angle counts from how the group lies now. A group already turned by 90
        // with an angle of 90 is made from the unturned part in one turn of 180. A group without a
        // known origin is turned from its own points.
        const double angle = (known ? group.turned : 0.0) + individual.angles.at(i);
        PolygonGroup turned;
        turned.outer = rotatePolygon(source.outer, angle);
        turned.holes.reserve(source.holes.size());
        for (const QPolygonF &hole : source.holes)
            turned.holes.append(rotatePolygon(hole, angle));
        turned.origin = group.origin;
        turned.turned = angle;
        rotated.append(turned);
    }

    const QVector<PolygonGroup> placed = placeGroups(rotated);
    individual.fitness = calculateFitness(placed);
    individual.groups = placed;
    fitnessCache[hash] = CachedEvaluation{placed, individual.fitness, true};
}

NestingIndividual PolygonNesting::tournamentSelect(const QVector<NestingIndividual> &population)
{
    const int n = population.size();
    // From 40 individuals on, a tenth of the population competes, below that three: 200 gives 20
    // entrants. The same individual can be drawn more than once, and on equal fitness the one
    // drawn earlier stays.
    const int tournamentSize = n > 39 ? n / 10 : 3;
    NestingIndividual winner = population.at(nestingDrawIndex(n));
    for (int k = 1; k < tournamentSize; ++k) {
        const NestingIndividual &entrant = population.at(nestingDrawIndex(n));
        if (entrant.fitness > winner.fitness)
            winner = entrant;
    }
    return winner;
}

NestingIndividual PolygonNesting::crossover(const NestingIndividual &parent1, const NestingIndividual &parent2)
{
    NestingIndividual child;
    child.groups = parent1.groups;
    const int m = parent1.angles.size();
    // The cut is at most m − 1, so at least the last angle comes from the second parent. With five
    // angles and a cut of 2, angles 0 and 1 come from the first parent and 2 to 4 from the second;
    // value() supplies 0 where the second parent has no entry.
    const int cut = nestingDrawIndex(m);
    child.angles.reserve(m);
    for (int i = 0; i < m; ++i)
        child.angles.append(i < cut ? parent1.angles.at(i) : parent2.angles.value(i));
    // This fitness is provisional: runGA replaces it whether or not the child is mutated.
    child.fitness = parent1.fitness;
    return child;
}

void PolygonNesting::mutate(NestingIndividual &individual)
{
    const double r = nestingDrawProbability();
    const int groupCount = individual.groups.size();
    // Nothing to turn or swap; the index draw below would address an empty list.
    if (groupCount == 0)
        return;
    // Half of the mutations change one angle, the other half swap two parts in the placement
    // order.
    if (r < 0.5) {
        const int i = nestingDrawIndex(groupCount);
        if (i >= individual.angles.size())
            return;
        // The present angle is left out so that the draw brings a real change. A part whose only
        // candidate is the angle it already has stays as it is.
        QVector<double> others;
        for (const double candidate : candidateAngles(individual.groups.at(i).outer)) {
            if (std::fabs(candidate - individual.angles.at(i)) > 0.1)
                others.append(candidate);
        }
        if (!others.isEmpty())
            individual.angles[i] = others.at(nestingDrawIndex(others.size()));
        return;
    }
    const int i = nestingDrawIndex(groupCount);
    const int j = nestingDrawIndex(groupCount);
    if (i == j)
        return;
    std::swap(individual.groups[i], individual.groups[j]);
    // The angles move along with their groups, so each part keeps its own angle and only the order
    // changes.
    if (i < individual.angles.size() && j < individual.angles.size())
        std::swap(individual.angles[i], individual.angles[j]);
}

QVector<QPolygonF> PolygonNesting::flattenGroups(const QVector<PolygonGroup> &groups)
{
    // Each outer contour is followed directly by its holes; the result carries no other mark of
    // which contours belong together.
    QVector<QPolygonF> contours;
    for (const PolygonGroup &group : groups) {
        contours.append(group.outer);
        contours.append(group.holes);
    }
    return contours;
}

double PolygonNesting::fitnessDiversity(const QVector<NestingIndividual> &population)
{
    const int n = population.size();
    if (n == 0)
        return 0.0;
    double sum = 0.0;
    for (const NestingIndividual &individual : population)
        sum += individual.fitness;
    const double mean = sum / n;
    double squares = 0.0;
    for (const NestingIndividual &individual : population)
        squares += (individual.fitness - mean) * (individual.fitness - mean);
    const double deviation = std::sqrt(squares / n);
    // The spread is the standard deviation relative to the mean, capped at 1. Fitness values of 1
    // and 3 have mean 2 and deviation 1, which gives 0.5.
    return std::min(deviation / mean, 1.0);
}

void PolygonNesting::runGA(QVector<QPolygonF> &bestSolution, QVector<double> &fitnessProgress,
                           QVector<int> &placementProgress)
{
    fitnessProgress.clear();
    placementProgress.clear();
    // The search copies its best and its elite from the population, so
    // without individuals there is nothing to search.
    if (populationSize < 1) {
        bestSolution.clear();
        qDebug() << "GA skipped: population size" << populationSize;
        emit nestingCompleted();
        return;
    }

    QVector<PolygonGroup> groups = sortGroupsByArea(groupPolygons(polygons));
    // Origins are positions in the sorted list, so they can be set only after sorting and must be
    // in place before the list is copied to searchGroups, where evaluateIndividual looks them up.
    for (int i = 0; i < groups.size(); ++i)
        groups[i].origin = i;
    searchGroups = groups;
    // Entries of an earlier run hold groups whose origins refer to that run's parts.
    fitnessCache.clear();
    qDebug() << "Starting GA with population size:" << populationSize;

    QVector<NestingIndividual> population;
    population.reserve(populationSize);
    std::map<quint64, CachedEvaluation> initial;
    for (int i = 1; i <= populationSize; ++i) {
        qDebug() << "Creating initial individual" << i << "of" << populationSize;
        NestingIndividual individual = createRandomIndividual(groups);
        const quint64 hash = individualHash(individual);
        const auto known = initial.find(hash);
        if (known != initial.end()) {
            individual.groups = known->second.groups;
            individual.fitness = known->second.fitness;
            qDebug() << "Using cached result for individual" << i;
        } else {
            evaluateIndividual(individual);
            initial[hash] = CachedEvaluation{individual.groups, individual.fitness, true};
        }
        population.append(individual);
    }

    // With generations below 1 the loop does not run: this first random layout is the result and
    // both progress lists stay empty.
    NestingIndividual best = population.first();
    double bestFitness = -std::numeric_limits<double>::infinity();
    // At least one individual survives unchanged: 19 keep 1 and 50 keep 5. As the best is looked
    // for only after breeding, this also carries the best of the initial population into the first
    // comparison.
    const int elite = populationSize < 20 ? 1 : populationSize / 10;

    for (int g = 1; g <= generations; ++g) {
        qDebug() << "Generation" << g << "of" << generations;
        std::sort(population.begin(), population.end(),
                  [](const NestingIndividual &a, const NestingIndividual &b) { return a.fitness > b.fitness; });

        QVector<NestingIndividual> next;
        next.reserve(populationSize);
        for (int e = 0; e < elite && e < population.size(); ++e)
            next.append(population.at(e));

        while (next.size() < populationSize) {
            const NestingIndividual parent1 = tournamentSelect(population);
            const NestingIndividual parent2 = tournamentSelect(population);
            NestingIndividual child = crossover(parent1, parent2);
            if (mutationRate > nestingDrawProbability()) {
                mutate(child);
                const quint64 hash = individualHash(child);
                const auto cached = fitnessCache.find(hash);
                if (cached != fitnessCache.end() && cached->second.valid) {
                    child.groups = cached->second.groups;
                    child.fitness = cached->second.fitness;
                    qDebug() << "Using cached result for offspring";
                } else {
                    evaluateIndividual(child);
                }
            } else {
                // A child that is not mutated is not evaluated. It takes groups and fitness from
                // the same parent, so that the two match. Its mixed angles stay with it and are
                // applied only when a mutated descendant is evaluated.
                const NestingIndividual &fitter = parent1.fitness > parent2.fitness ? parent1 : parent2;
                child.groups = fitter.groups;
                child.fitness = std::max(parent1.fitness, parent2.fitness);
            }
            next.append(child);
        }
        population = next;

        // The list still shares its data with next, and qAsConst keeps the loop from detaching a
        // copy.
        for (const NestingIndividual &individual : qAsConst(population)) {
            if (individual.fitness > bestFitness) {
                best = individual;
                bestFitness = individual.fitness;
                qDebug() << "New best fitness:" << bestFitness;
            }
        }
        // Both lists gain one entry per generation, and the fitness entries never fall because
        // bestFitness is replaced only by a higher value.
        fitnessProgress.append(bestFitness);
        placementProgress.append(best.groups.size());
    }

    bestSolution = flattenGroups(best.groups);
    qDebug() << "GA Completed. Best fitness:" << bestFitness << "Placed groups:" << best.groups.size();
    emit nestingCompleted();
}
