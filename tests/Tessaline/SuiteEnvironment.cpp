#include "Support/GPUEnvironment.hpp"

/* The shader manager's tests make modules and pipelines on lavapipe, with a virtual display when none is set. */
[[maybe_unused]] static const auto & gpuEnvironment = Ovl::Tests::registerGPUEnvironment();
