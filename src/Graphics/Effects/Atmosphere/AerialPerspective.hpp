#pragma once

#include <array>
#include <cstdint>

#include "Graphics/Effects/Atmosphere/AtmospherePass.hpp"
#include "Graphics/Effects/RetriedFailureTrace.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Atmosphere
{
	/**
	 * @brief The physical sky's aerial perspective over the opaque scene: every geometry pixel attenuated by the air's
	 * transmittance between the camera and the surface and given the light the air scatters toward the camera over that
	 * distance, both looked up in the sky's two camera volumes of the frame. Sky pixels are left as drawn.
	 * @note Rendering thread only. Failures of create() are traced as errors under "AerialPerspectiveEffect".
	 */
	class AerialPerspective final : public IndirectPostProcessEffect
	{
		public:

			/** @brief The trace tag, also the effect's label. */
			static constexpr auto TracerTag{"AerialPerspectiveEffect"};

			/** @brief The setting that lets the stack file the effect under a physical sky. */
			static constexpr auto EnabledKey{"Core/Graphics/PostProcessing/AerialPerspective/Enabled"};

			/** @brief The depth of one slice of the sky's volumes, in km, and their slice count. */
			static constexpr float KilometresPerSlice{4.0F};
			static constexpr float SliceCount{32.0F};

			/** @brief What the pass is pushed: the camera's inverse relative view-projection, then (pre-exposure, km per slice, slices, 0). */
			struct PushConstants
			{
				std::array< float, 16 > inverseRelativeViewProjection{};
				std::array< float, 4 > parameters{};
			};

			static_assert(sizeof(PushConstants) == 80, "The aerial perspective pushes 80 bytes.");

			/** @brief Creates nothing. */
			explicit AerialPerspective (Renderer & renderer) noexcept;

			/** @brief Releases what is held, as destroy(). */
			~AerialPerspective () override;

			AerialPerspective (const AerialPerspective & copy) = delete;
			AerialPerspective (AerialPerspective && other) = delete;
			AerialPerspective & operator= (const AerialPerspective & copy) = delete;
			AerialPerspective & operator= (AerialPerspective && other) = delete;

			[[nodiscard]] const char * label () const noexcept override { return TracerTag; }
			[[nodiscard]] bool requiresDepth () const noexcept override { return true; }
			[[nodiscard]] bool requiresHDR () const noexcept override { return true; }
			[[nodiscard]] bool requiresMaterialProperties () const noexcept override { return true; }
			[[nodiscard]] EffectSlot slot () const noexcept override { return EffectSlot::AerialPerspective; }

			/**
			 * @brief Makes the output "AP_Output", the pipeline "AP_Apply" and the sets at that size.
			 * @return false at the first step that fails (an Error for the target and the stages); what was made stays until destroy().
			 */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases the sets, the pipeline and its layout, then the output. Safe on an effect that holds none. */
			void destroy () noexcept override;

			/**
			 * @brief Records the haze pass into the output.
			 * @return the output; the input itself (nothing recorded) without a sky atmosphere, depth or material properties,
			 * for a frame slot without a set, or when an input cannot be bound (an Error, traced once until a frame draws;
			 * every frame tries again).
			 */
			const Vulkan::TextureInterface & execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context) override;

			/** @brief The hazed frame, "AP_Output". */
			[[nodiscard]]
			const IntermediateRenderTarget & output () const noexcept { return m_pass.output(); }

		private:

			/**
			 * @brief Writes the frame, the depth, the material properties and the sky's two volumes into the set, in that
			 * binding order; false, with nothing traced here, when one is not made or cannot be written.
			 */
			[[nodiscard]]
			static bool bindInputs (const Vulkan::DescriptorSet & set, const std::array< const Vulkan::TextureInterface *, 5 > & inputs);

			AtmospherePass m_pass;
			RetriedFailureTrace m_bindFailure;
	};
}
