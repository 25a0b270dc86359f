#pragma once

#include <memory>
#include <string>

#include "Abstract.hpp"

namespace Ovl::Tessaline::Generator
{
	/**
	 * @brief The debugging program that shows the tangent frame of every vertex of one layer of a renderable instance:
	 * three lines per vertex, red along the tangent, green along the binormal and blue along the normal, each fading
	 * from a dark grey at the vertex to its colour at the tip. A geometry stage scales the lines in clip space, so each
	 * spans 0.03 in normalised device coordinates whatever the distance; a direction that projects to (nearly) nothing
	 * collapses to a point. Viewport and scissor are dynamic; the matrix push constants reach the vertex and geometry stages.
	 * @note Generated on the thread that asks for it; see Abstract for the failure convention.
	 */
	class TBNSpaceRendering final : public Abstract
	{
		public:

			static constexpr auto TracerTag{"TBNSpaceRendering"};

			/** @brief The class identifier (the first field of the program cache key). */
			static constexpr auto ClassId{"TBNSpaceRendering"};

			/** @brief The length of every line, in normalised device coordinates. */
			static constexpr float TargetNDCLength{0.03F};

			/** @brief Three lines of two vertices for each of the three vertices of a triangle. */
			static constexpr uint32_t MaxGeometryVertices{18};

			/**
			 * @param name The program name ("TBNSpaceRendering" for the instances).
			 * @param renderTarget The target the lines are drawn into.
			 * @param renderableInstance The instance whose tangent frames are shown (its geometry carries tangent space).
			 * @param layerIndex The layer of the instance's renderable.
			 */
			TBNSpaceRendering (std::string name, std::shared_ptr< const Graphics::RenderTarget::Abstract > renderTarget, std::shared_ptr< const Graphics::RenderableInstance::Abstract > renderableInstance, uint32_t layerIndex);

			/** @brief The class identifier, the render pass, the cubemap test, the renderable's name, the layer and the flags. */
			[[nodiscard]]
			Base::ExactKey computeProgramCacheKey () const override;

			[[nodiscard]]
			const char * generatorClassId () const noexcept override { return ClassId; }

		private:

			void prepareUniformSets (SetIndexes & setIndexes) override;

			bool onGenerateShadersCode (Program & program) override;

			bool onCreateDataLayouts (Graphics::Renderer & renderer, const SetIndexes & setIndexes, SetLayouts & setLayouts, PushConstantRanges & pushConstantRanges) override;

			bool onGraphicsPipelineConfiguration (const Program & program, Vulkan::GraphicsPipeline & pipeline) override;

			bool generateVertexShader (Program & program);

			bool generateGeometryShader (Program & program);

			bool generateFragmentShader (Program & program);
	};
}
