#pragma once

#include "job/RegistrationAlignment.h"

#include <QList>
#include <QMap>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTransform>

// The fit of a design to its printed registration marks: a least-squares map
// from document millimetres to machine millimetres over the letters A-D that
// have both a design mark and a capture, its error measures, and the texts
// the camera panel and Frame, Run and Send show. Everything is computed
// afresh from the marks handed in; nothing is kept. Failures are results,
// never exceptions. Texts are translated in the context "RegistrationFit".
namespace RegistrationFit {

// The user's choice in the Fit box, stored by the caller as its int value.
enum class FitMode { Auto = 0, KeepSize = 1, ResizeEvenly = 2, ResizeAndStretch = 3 };
// The model actually solved.
enum class FitMethod { KeepSize = 0, ResizeEvenly = 1, ResizeAndStretch = 2 };

// A letter's design mark as the fit reads it (scene mm).
struct DesignCentre
{
    QPointF centre;
    bool approximate = false;
};

// Where a printed mark was captured (machine mm).
struct MarkPosition
{
    QPointF head;        // the head when the mark was captured
    QPointF laserTarget; // the head position that puts the laser on the mark
};

// The marks of a sheet, keyed by letter "A" to "D": only the letters with a
// valid design mark are in designs, only the captured ones in captures. Any
// other key takes no part.
struct Marks
{
    QMap<QString, DesignCentre> designs;
    QMap<QString, MarkPosition> captures;
};

// One mark that is both designed and captured.
struct MarkMatch
{
    QString letter;
    QPointF design;
    QPointF head;
    QPointF laserTarget; // minus the origin when the matching was given one
    bool approximate = false;
};

// What one fit found. On failure only solved, matchedCount, summary and
// details are meaningful (and method, once the model was chosen); the rest
// keep their defaults (identity, 0, empty), which is what every caller
// starts from.
struct FitResult
{
    bool solved = false;
    FitMethod method = FitMethod::KeepSize;
    int matchedCount = 0;
    QString summary;
    QString details;
    QTransform transform;
    double largestError = 0.0;
    double rms = 0.0;
    QString mismatchedMark; // named only when four marks can show which one is off
    double mismatchError = 0.0;
    QString keepSizeNote;   // a print resized evenly, which Keep size cannot follow

    // The marks disagree by more than the half millimetre a capture may be off.
    bool disagrees() const;
};

// The four letters, in the order every walk over the marks takes.
QStringList markLetters();

// Values below 0 give Auto, above 3 Resize and stretch.
FitMode clampFitMode(int mode);

// "Keep size", "Resize evenly" or "Resize and stretch"; any other value gives
// "Keep size".
QString fitMethodName(FitMethod method);

// The letters A-D, in order, that have a design mark and a capture; the
// origin, when given, is subtracted from every laser target.
QList<MarkMatch> matchMarks(const Marks &marks, const QPointF *origin = nullptr);

// Gauss-Jordan elimination with partial pivoting of an n x (n + 1) augmented
// matrix (row-major, changed in place); n unknowns go to solution. False when
// a pivot is under 1e-10 in magnitude.
bool solveLinearSystem(double *augmented, int n, double *solution);

// The similarity (rotation, one scale, shift) with the least squared error.
// False when the marks cannot fix it (fewer than two places, or all in one).
bool fitSimilarity(const QList<MarkMatch> &matches, QTransform *transform);

// Solves one model; any method other than Keep size and Resize evenly solves
// the general affine map. The transform is written only on success.
bool fitTransform(const QList<MarkMatch> &matches, FitMethod method, QTransform *transform);

// The largest distance between a mapped design centre and its laser target;
// 0 without matches.
double largestFitResidual(const QList<MarkMatch> &matches, const QTransform &transform);

// How far the model, fitted to all other marks, misses each mark in turn:
// the largest such miss and its letter (empty when no miss is above 0). With
// two marks or fewer (three or fewer for the affine map) it is 0.
double leaveOneOutError(const QList<MarkMatch> &matches, FitMethod method, QString *letter = nullptr);

// The fit of the marks with the mode's model, with its summary and details
// texts. The summary marks " (Auto)" when the mode is Auto.
FitResult solveRegistrationFit(const Marks &marks, FitMode mode, const QPointF *origin = nullptr);

// What Frame, Run and Send use. Not aligned without captures or without
// design marks; blocked with a text that says what to do when the fit fails,
// the marks disagree (unless useFitAnyway) or marker A is not captured;
// otherwise aligned from marker A. The head counts as on marker A when
// headAtMarkA is set and markAHeadTarget lies within 0.01 mm of A's target.
// The caller refreshes its design marks first when anything is captured.
RegistrationAlignment registrationAlignment(const Marks &marks, FitMode mode, bool useFitAnyway,
                                            bool headAtMarkA, const QPointF &markAHeadTarget);

// The fit's part of the camera panel.
struct FitStatus
{
    QString status;          // the fit status label
    QString details;         // the fit details label
    QString mismatch;        // the mismatch label; empty unless the marks disagree
    bool mismatchVisible = false;
    bool useAnywayVisible = false;
    QString mismatchedMark;  // the letter to search again, or empty
};

// The panel texts for the fit of the marks (made without origin). The count
// of captures takes every captured letter, with or without a design mark.
// refoundMarks are the letters already searched again once after they failed
// to match.
FitStatus fitStatus(const Marks &marks, const FitResult &fit, bool useFitAnyway, const QStringList &refoundMarks);

// One letter's capture label and its tooltip.
struct CaptureLabel
{
    QString text;
    QString toolTip;
};

// How the letter's capture fits: "not captured", "captured", how far its
// mapped design centre lies from its laser target, or that it is the mark
// that does not match.
CaptureLabel captureLabel(const QString &letter, const Marks &marks, const FitResult &fit);

} // namespace RegistrationFit
