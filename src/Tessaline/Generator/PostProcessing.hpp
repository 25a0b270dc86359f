#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Abstract.hpp"

namespace Ovl::Graphics
{
	class DirectPostProcessEffect;
}

namespace Ovl::Tessaline::Generator
{
	/**
	 * @brief The full-screen program that applies the direct post-processing effects to the rendered frame: the quad
	 * passes through, the fragment stage reads the frame from "uPrimarySampler" (set 0, binding 0 of the post-processor's
	 * input layout) into "ov_Fragment", lets each effect of the chain rewrite it in order, and writes it. The push
	 * constants "pcPostProcessing" (frame size, time, delta time: 16 bytes) reach both stages. No depth, no culling, no
	 * blending; viewport and scissor are dynamic.
	 * @note The program is keyed on the serials of the effect objects in chain order (see DirectPostProcessEffect): another
	 * list, another order or another object of the same kind is another program. One request on one thread.
	 */
	class PostProcessing final : public Abstract
	{
		public:

			static constexpr auto TracerTag{"PostProcessing"};

			/** @brief The class identifier (the first field of the program cache key). */
			static constexpr auto ClassId{"PostProcessing"};

			using Effects = std::vector< std::shared_ptr< Graphics::DirectPostProcessEffect > >;

			/**
			 * @param name The program name ("PostProcessing" for the post-processor).
			 * @param renderTarget The renderer's main render target.
			 * @param topology The topology of the post-processor's quad geometry.
			 * @param geometryFlags Its geometry flags (a position and primary texture coordinates per vertex).
			 * @param effects The direct effects, in chain order; a null entry fails the generation like a refusing effect.
			 */
			PostProcessing (std::string name, std::shared_ptr< const Graphics::RenderTarget::Abstract > renderTarget, Graphics::Topology topology, uint32_t geometryFlags, Effects effects);

			/** @brief The class identifier, the render pass, the number of effects and the serial of each. */
			[[nodiscard]]
			Base::ExactKey computeProgramCacheKey () const override;

			[[nodiscard]]
			const char * generatorClassId () const noexcept override { return ClassId; }

			[[nodiscard]]
			const Effects & effects () const noexcept { return m_effects; }

		private:

			void prepareUniformSets (SetIndexes & setIndexes) override;

			bool onGenerateShadersCode (Program & program) override;

			bool onCreateDataLayouts (Graphics::Renderer & renderer, const SetIndexes & setIndexes, SetLayouts & setLayouts, PushConstantRanges & pushConstantRanges) override;

			bool onGraphicsPipelineConfiguration (const Program & program, Vulkan::GraphicsPipeline & pipeline) override;

			bool generateVertexShader (Program & program);

			bool generateFragmentShader (Program & program);

			/** @brief The push-constant block both stages declare. */
			[[nodiscard]]
			static Declaration::PushConstantBlock postProcessingBlock ();

			Effects m_effects;
	};
}
