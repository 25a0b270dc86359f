#include "Support/GPUEnvironment.hpp"

/* The window cases of this program run on a virtual display (started when none is set) with the Vulkan instance the
 * window service needs. */
[[maybe_unused]] static const auto & gpuEnvironment = Ovl::Tests::registerGPUEnvironment();
