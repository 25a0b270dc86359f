#include "GizmoDrawing.hpp"

#include <algorithm>
#include <array>

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Tessaline/Generator/GizmoRendering.hpp"
#include "Tessaline/Program.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/PipelineLayout.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		/** @brief The gizmo program's push constants, in the block's order. */
		struct PushConstants
		{
			std::array< float, 16 > modelViewProjectionMatrix;
			float frameIndex;
			float highlightFactor;
		};

		static_assert(sizeof(PushConstants) == 72);
	}

	std::shared_ptr< Tessaline::Program >
	generateGizmoProgram (Graphics::Renderer & renderer, const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget) noexcept
	{
		Tessaline::Generator::GizmoRendering generator{"GizmoRendering", renderTarget, Graphics::Topology::TriangleList, Graphics::Geometry::EnableVertexColor};

		/* Into the main view, the gizmos join the frame's last pass (the overlay's); any other target is drawn as it is. */
		const std::shared_ptr< const Graphics::RenderTarget::Abstract > mainView = renderer.swapChain();

		if ( const auto * overlayFramebuffer = renderer.overlayFramebuffer(); overlayFramebuffer != nullptr && renderTarget == mainView )
		{
			generator.setFramebufferOverride(overlayFramebuffer);
		}

		if ( !generator.generateShaderProgram(renderer, "460", "core") )
		{
			return nullptr;
		}

		return generator.shaderProgram();
	}

	void
	drawGizmoPiece (const Vulkan::CommandBuffer & commandBuffer, const Tessaline::Program & program, const std::shared_ptr< Graphics::Geometry::Interface > & piece, const Base::Math::Matrix< 4, float > & modelViewProjection, float highlightFactor) noexcept
	{
		/* The piece is created on a loading thread: only its ended load makes what it wrote visible here. */
		if ( piece == nullptr || !piece->isLoaded() || !piece->isCreated() )
		{
			return;
		}

		commandBuffer.bind(*piece, 0);

		PushConstants constants{};
		std::copy_n(modelViewProjection.data(), 16, constants.modelViewProjectionMatrix.begin());
		constants.frameIndex = 0.0F;
		constants.highlightFactor = highlightFactor;

		commandBuffer.pushConstants(*program.pipelineLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(constants), &constants);

		const auto [firstIndex, indexCount] = piece->subGeometryRange(0);

		commandBuffer.drawIndexed(firstIndex, indexCount, 1, 0);
	}
}
