#pragma once

// The widest instructions the material preview's vector paths may use. By
// default the widest the processor has; a lower limit makes the narrower
// paths run, so that tests can hold every path against the others.
namespace PhotoEngine {

enum class VectorLevel { Sse2, Avx2, Avx512 };

void limitVectorLevel(VectorLevel level);
VectorLevel vectorLevel();

} // namespace PhotoEngine
