#pragma once

#include <memory>

#include "Base/Math/Matrix.hpp"

namespace Ovl::Graphics
{
	class Renderer;

	namespace Geometry
	{
		class Interface;
	}

	namespace RenderTarget
	{
		class Abstract;
	}
}

namespace Ovl::Tessaline
{
	class Program;
}

namespace Ovl::Vulkan
{
	class CommandBuffer;
}

/* What the editor gizmos and the debug compass share: one gizmo program per target and the draw of one coloured piece. */

namespace Ovl::Scenes
{
	/** @brief The highlight factor of a piece drawn normally, and of a hovered one (lightened towards white). */
	inline constexpr float GizmoNormalHighlight{1.0F};
	inline constexpr float GizmoHoveredHighlight{1.6F};

	/**
	 * @brief Generates the gizmo program ("GizmoRendering") for the target; into the renderer's main view it joins the
	 * overlay's last pass. Null when the generation fails; the caller checks the graphics pipeline. Main thread.
	 */
	[[nodiscard]]
	std::shared_ptr< Tessaline::Program > generateGizmoProgram (Graphics::Renderer & renderer, const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget) noexcept;

	/**
	 * @brief Draws sub-geometry 0 of a piece with the program's pipeline already bound: 72 bytes of push constants (the
	 * MVP column-major, frame index 0, the highlight factor) to both stages, then one indexed instance. A piece missing
	 * or not yet on the device is skipped. Rendering thread.
	 */
	void drawGizmoPiece (const Vulkan::CommandBuffer & commandBuffer, const Tessaline::Program & program, const std::shared_ptr< Graphics::Geometry::Interface > & piece, const Base::Math::Matrix< 4, float > & modelViewProjection, float highlightFactor) noexcept;
}
