#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Math/Matrix.hpp"
#include "Base/Math/Vector.hpp"
#include "Graphics/Effects/SpritePass.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Vulkan
{
	class Buffer;
}

namespace Ovl::Graphics::Effects::Lighting
{
	/**
	 * @brief The visible sources of point and spot lights as photometric glints: each is a screen-space Gaussian whose
	 * integral over the pixels it covers is the light's illuminance at the camera, partly hidden where geometry stands in
	 * front of it. One instanced draw into a target of its own, added to the chain by the combine pass.
	 * @note Rendering thread only. The stack files it when a light of the scene has a visible source. Failures are traced
	 * as errors under "LightGlintsEffect"; create() answers false.
	 */
	class LightGlints final : public IndirectPostProcessEffect
	{
		public:

			/** @brief The trace tag, also the effect's label and the name of its descriptor-set layout. */
			static constexpr auto TracerTag{"LightGlintsEffect"};

			/** @brief The most glints a frame draws. */
			static constexpr uint32_t MaxGlints{65536};

			/** @brief The least buffer capacity, in glints. */
			static constexpr uint32_t MinimumCapacity{256};

			/** @brief One glint on the GPU ("GlintData", std430, 48 bytes). */
			struct GlintData
			{
				/** @brief xyz the light's position from the camera (m); w the visible-source area (m²). */
				std::array< float, 4 > position{};
				/** @brief xyz a spot light's unit direction of emission; w 1 for a spot light, 0 for a point light. */
				std::array< float, 4 > axis{};
				/** @brief rgb colour × intensity (cd); w 0. */
				std::array< float, 4 > intensity{};
			};

			static_assert(sizeof(GlintData) == 48, "A glint record is 48 bytes.");

			/** @brief What the glint pass pushes (112 bytes). */
			struct PushConstants
			{
				Base::Math::Matrix< 4, float > viewProjection;
				/** @brief Target width and height, tangents of half the horizontal and vertical fields. */
				std::array< float, 4 > viewport{};
				/** @brief Least sigma (px), half-size in sigmas, largest sigma (px), the pre-exposure. */
				std::array< float, 4 > footprint{};
				/** @brief Absolute (m) and relative depth bias of the visibility test. */
				std::array< float, 4 > occlusion{};
			};

			static_assert(sizeof(PushConstants) == 112, "The glint pass pushes 112 bytes.");

			/** @brief The capacity that holds that many glints: 256, or the next power of two above. Pure. */
			[[nodiscard]]
			static uint32_t capacityFor (uint32_t glints) noexcept;

			/** @brief The push constants of the unjittered projection, the rotation-only view, the target size and a pre-exposure. Pure. */
			[[nodiscard]]
			static PushConstants pushConstantsOf (const Base::Math::Matrix< 4, float > & projection, const Base::Math::Matrix< 4, float > & rotation,
				uint32_t width, uint32_t height, float preExposure) noexcept;

			/** @brief Creates nothing. */
			explicit LightGlints (Renderer & renderer) noexcept;

			/** @brief Releases what is held, as destroy(). */
			~LightGlints () override;

			LightGlints (const LightGlints & copy) = delete;
			LightGlints (LightGlints && other) = delete;
			LightGlints & operator= (const LightGlints & copy) = delete;
			LightGlints & operator= (LightGlints && other) = delete;

			[[nodiscard]]
			const char * label () const noexcept override { return TracerTag; }

			/** @brief Geometry in front of a light hides it. */
			[[nodiscard]]
			bool requiresDepth () const noexcept override { return true; }

			[[nodiscard]]
			bool requiresHDR () const noexcept override { return true; }

			/** @brief The glint target, the set layout, the pipeline and the per-frame sets. @return false, with an Error where the step traces one. */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases the sets, the pipeline and its layouts and the buffers; the list cleared, the capacity 0, the target destroyed. */
			void destroy () noexcept override;

			[[nodiscard]]
			EffectSlot slot () const noexcept override { return EffectSlot::LightGlints; }

			[[nodiscard]]
			bool producesOverlay () const noexcept override { return true; }

			/** @brief Gathers the frame's glints, uploads them and draws them; without the inputs the target is only cleared. */
			void recordOverlayPasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context) override;

			/** @brief "glints": the glint target added to the chain colour. */
			[[nodiscard]]
			CombineContribution combineContribution (const FrameContext & context) const override;

			/**
			 * @brief Rebuilds the list from the light set's point then spot lights whose source is visible in render-state
			 * slot s, positions taken from the camera's; past MaxGlints the lights are skipped, with one Warning naming
			 * their count until a frame without overflow. Holds the light set's mutex while it walks the lights.
			 */
			void gatherGlints (const Scenes::LightSet & lightSet, uint32_t slot, const Base::Math::Vector< 3, float > & cameraPosition);

			/** @brief Grows the buffers to hold the list when needed and writes it into the frame's buffer; false, traced where it fails. */
			bool uploadGlints (uint32_t frame);

			/** @brief Clears the target and, with a set and glints, draws one instance of six vertices a glint. */
			void recordGlintPass (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::DescriptorSet * set, const PushConstants & pushConstants) const;

			[[nodiscard]]
			const std::vector< GlintData > & glints () const noexcept { return m_glints; }

			[[nodiscard]]
			uint32_t capacity () const noexcept { return m_capacity; }

			[[nodiscard]]
			const IntermediateRenderTarget & target () const noexcept { return m_pass.target(); }

		private:

			SpritePass m_pass;
			std::vector< GlintData > m_glints;
			std::vector< std::unique_ptr< Vulkan::Buffer > > m_buffers;
			uint32_t m_capacity{0};
			bool m_overflowWarned{false};
	};
}
