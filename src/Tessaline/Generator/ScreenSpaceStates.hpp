#pragma once

namespace Ovl::Vulkan
{
	class GraphicsPipeline;
}

namespace Ovl::Tessaline::Generator
{
	/**
	 * @brief The fixed states of the programs drawn over the rendered scene (gizmos, overlay; the post-processing program then replaces the blend): dynamic viewport and
	 * scissor; filled, unculled, counter-clockwise front faces, no depth clamp, bias or discard, line width 1; no depth
	 * or stencil test and no depth write; alpha blending of the colour (straight, or premultiplied), the source alpha
	 * kept, every channel written.
	 * @return false, with an Error under the tracer tag given, at the first state the pipeline refuses.
	 */
	bool configureScreenSpaceStates (Vulkan::GraphicsPipeline & pipeline, bool premultipliedAlpha, const char * tracerTag);
}
