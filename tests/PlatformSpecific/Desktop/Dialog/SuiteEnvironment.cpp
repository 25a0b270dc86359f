#include "Support/GPUEnvironment.hpp"

/* The dialogs run on a virtual display when none is set; the window-less case starts the window on lavapipe. */
[[maybe_unused]] static const auto & gpuEnvironment = Ovl::Tests::registerGPUEnvironment();
