#pragma once

#include <memory>
#include <string>

#include "Abstract.hpp"

namespace Ovl::Tessaline::Generator
{
	/**
	 * @brief The program of the editor gizmos and the debug compass: coloured triangles transformed by one matrix
	 * ("pcMatrices.modelViewProjectionMatrix"), whitened by the highlight factor above 1 ("pcMatrices.highlightFactor",
	 * fully white at 2), blended with straight alpha over what is drawn. No depth, no culling; viewport and scissor are
	 * dynamic. The push constants reach both stages.
	 */
	class GizmoRendering final : public Abstract
	{
		public:

			static constexpr auto TracerTag{"GizmoRendering"};

			/** @brief The class identifier (the first field of the program cache key). */
			static constexpr auto ClassId{"GizmoRendering"};

			/**
			 * @param name The program name ("GizmoRendering" for the gizmos).
			 * @param renderTarget The target the gizmo is drawn into.
			 * @param topology The topology of the gizmo geometry (TriangleList).
			 * @param geometryFlags The geometry flags (EnableVertexColor: a position and a colour per vertex).
			 */
			GizmoRendering (std::string name, std::shared_ptr< const Graphics::RenderTarget::Abstract > renderTarget, Graphics::Topology topology, uint32_t geometryFlags);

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

			bool generateFragmentShader (Program & program);

			/** @brief The push-constant block both stages declare. */
			[[nodiscard]]
			static Declaration::PushConstantBlock matricesBlock ();
	};
}
