#pragma once

// The widest instructions that the photo engine's edge sharpening and
// material preview may use. By default the widest the processor has; a lower
// limit makes the narrower paths run, so that tests can hold every path
// against the others.
namespace PhotoEngine {

enum class VectorLevel { Sse2, Avx2, Avx512 };

void limitVectorLevel(VectorLevel level);
VectorLevel vectorLevel();

} // namespace PhotoEngine
