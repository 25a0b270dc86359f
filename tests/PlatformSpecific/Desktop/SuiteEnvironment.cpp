#include "Support/GPUEnvironment.hpp"

/* Desktop commands and notifications run with a virtual display when none is set. */
[[maybe_unused]] static const auto & gpuEnvironment = Ovl::Tests::registerGPUEnvironment();
