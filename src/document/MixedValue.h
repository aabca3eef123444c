#pragma once

#include <QtGlobal>

// The markers that a combined record carries in fields whose values differ
// between the objects it stands for.
namespace MixedValue {
constexpr double mixedDouble = 1e8;
constexpr qint32 mixedInteger = 100000000;
constexpr qint32 mixedSwitch = 1; // the "partially checked" check state

// Tolerance of settings equality on doubles.
constexpr double equalityTolerance = 1e-6;

bool fuzzyEqual(double a, double b);

// Combining step: a field that differs from the value seen so far becomes
// "mixed" for good. Exact comparison on purpose: a NaN differs from
// everything, itself included.
template<typename T>
inline void markIfDifferent(T &result, T value, T mixed)
{
    if (!(result == value))
        result = mixed;
}
} // namespace MixedValue
