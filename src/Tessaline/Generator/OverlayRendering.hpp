#pragma once

#include <memory>
#include <string>

#include "Abstract.hpp"

namespace Ovl::Tessaline::Generator
{
	/**
	 * @brief The program of the overlay screens: a textured quad per surface, transformed by one matrix
	 * ("pcOverlay.transformationMatrix", vertex stage only), sampling the surface's image ("uPrimarySampler", set 0
	 * binding 0), blended over what is drawn with straight or premultiplied alpha, the image read with blue and red
	 * exchanged when it is stored that way. No depth, no culling; viewport and scissor are dynamic.
	 * @note The descriptor-set layout is the overlay manager's, registered under OverlayLayoutName in the renderer's
	 * layout manager: the generation fails ("Unable to get the overlay descriptor set layout !") while it is missing.
	 */
	class OverlayRendering final : public Abstract
	{
		public:

			static constexpr auto TracerTag{"OverlayRendering"};

			/** @brief The class identifier (the first field of the program cache key). */
			static constexpr auto ClassId{"OverlayRendering"};

			/** @brief The name under which the overlay manager registers the layout of a surface's image (one combined image sampler, binding 0, fragment stage). */
			static constexpr auto OverlayLayoutName{"OverlayManagerService"};

			/**
			 * @param name The program name ("OverlayRendering" for the overlay manager).
			 * @param renderTarget The target the overlay is composed on (the renderer's main render target).
			 * @param topology The topology of the quad geometry.
			 * @param geometryFlags The geometry flags of the quad geometry (position and primary 2D texture coordinates).
			 * @param premultipliedAlpha Whether the surfaces' colours are already multiplied by their alpha.
			 * @param blueRedSwap Whether the surfaces' images are stored with blue and red exchanged.
			 */
			OverlayRendering (std::string name, std::shared_ptr< const Graphics::RenderTarget::Abstract > renderTarget, Graphics::Topology topology, uint32_t geometryFlags, bool premultipliedAlpha, bool blueRedSwap);

			[[nodiscard]]
			Base::ExactKey computeProgramCacheKey () const override;

			[[nodiscard]]
			const char * generatorClassId () const noexcept override { return ClassId; }

			[[nodiscard]]
			bool isPremultipliedAlpha () const noexcept { return m_premultipliedAlpha; }

			[[nodiscard]]
			bool isBlueRedSwapped () const noexcept { return m_blueRedSwap; }

		private:

			void prepareUniformSets (SetIndexes & setIndexes) override;

			bool onGenerateShadersCode (Program & program) override;

			bool onCreateDataLayouts (Graphics::Renderer & renderer, const SetIndexes & setIndexes, SetLayouts & setLayouts, PushConstantRanges & pushConstantRanges) override;

			bool onGraphicsPipelineConfiguration (const Program & program, Vulkan::GraphicsPipeline & pipeline) override;

			bool generateVertexShader (Program & program);

			bool generateFragmentShader (Program & program);

			bool m_premultipliedAlpha;
			bool m_blueRedSwap;
	};
}
