/*
 * Gives the evaluator interface's virtual destructor its one out-of-line definition.
 */
#include "preview/ContourErrorEvaluator.h"

namespace trajectoryVerification {

ContourErrorEvaluator::~ContourErrorEvaluator() = default;

} // namespace trajectoryVerification
