#include "Support/GPUEnvironment.hpp"

/* Every test of this program runs on lavapipe, with a virtual display when none is set. */
[[maybe_unused]] static const auto & gpuEnvironment = Ovl::Tests::registerGPUEnvironment();
