#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <volk.h>

#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Camera
{
	/**
	 * @brief The camera's motion blur: the frame smeared along each pixel's screen velocity for the part of the frame
	 * during which the shutter is open (the frame's effective shutter time over its delta time, the shutter angle). The
	 * velocity is reduced to the longest vector of each 64 × 64 tile, spread over the neighbouring tiles, and each pixel is
	 * rebuilt from samples along its neighbourhood's dominant velocity, weighted by depth and by how far each sample moved.
	 * @note Rendering thread only; no history between frames. Failures are traced as errors under "MotionBlurEffect" and
	 * create() answers false.
	 */
	class MotionBlur final : public IndirectPostProcessEffect
	{
		public:

			/** @brief The trace tag, also the effect's label and the owner label of its pipelines and sets. */
			static constexpr auto TracerTag{"MotionBlurEffect"};

			/** @name Settings, read by every create(). */
			/** @{ */
			static constexpr auto SampleCountKey{"Core/Graphics/PostProcessing/MotionBlur/SampleCount"};
			static constexpr auto SoftDepthExtentKey{"Core/Graphics/PostProcessing/MotionBlur/SoftDepthExtent"};
			/** @} */

			/** @brief The side of a velocity tile, in pixels. */
			static constexpr uint32_t TileSize{64};

			/** @brief The longest smear, in pixels: a longer velocity keeps its direction at that length. */
			static constexpr float MaxBlurRadius{64.0F};

			/** @brief The largest shutter angle (shutter time over frame time) taken. */
			static constexpr float MaxShutterAngle{128.0F};

			/** @brief What the gather works with. */
			struct Parameters
			{
				uint32_t sampleCount{24};
				/** @brief Metres over which a sample goes from in front of the pixel to behind it. */
				float softDepthExtent{0.05F};
				/** @brief Pixels: a neighbourhood moving less is left as it is. */
				float minVelocity{0.5F};
				/** @brief Pixels per frame: a velocity below it never enters the tiles. */
				float deadZone{0.25F};
			};

			/** @brief The tiles of a frame: ⌈width / 64⌉ × ⌈height / 64⌉ (1920 × 1080: 30 × 17). Pure. */
			[[nodiscard]]
			static VkExtent2D tileCount (uint32_t width, uint32_t height) noexcept;

			/**
			 * @brief The shutter angle of a frame: its effective shutter time over its delta time, at most MaxShutterAngle;
			 * 0 (no blur) for a delta time that is not above 0 or a shutter time that is not above 0. Pure.
			 */
			[[nodiscard]]
			static float shutterAngle (const FrameContext & context) noexcept;

			/** @brief The constructor's parameters; creates nothing. */
			explicit MotionBlur (Renderer & renderer) noexcept;

			/** @brief Releases what is held, as destroy(). */
			~MotionBlur () override;

			MotionBlur (const MotionBlur & copy) = delete;
			MotionBlur (MotionBlur && other) = delete;
			MotionBlur & operator= (const MotionBlur & copy) = delete;
			MotionBlur & operator= (MotionBlur && other) = delete;

			[[nodiscard]]
			const char * label () const noexcept override { return TracerTag; }

			[[nodiscard]]
			bool requiresDepth () const noexcept override { return true; }

			[[nodiscard]]
			bool requiresHDR () const noexcept override { return true; }

			[[nodiscard]]
			bool requiresVelocity () const noexcept override { return true; }

			/**
			 * @brief Reads the settings, then makes the three tile targets, the output, the four pipelines and the sets at
			 * that frame size.
			 * @return false, with an Error for a target or a stage, at the first step that fails (what was made stays until destroy()).
			 */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases the sets, the pipelines and layouts, then the targets. Safe on an effect that holds none. */
			void destroy () noexcept override;

			[[nodiscard]]
			EffectSlot slot () const noexcept override { return EffectSlot::MotionBlur; }

			/**
			 * @brief Records the tile reduction and the gather into the output.
			 * @return the output; the input itself when the frame lacks velocity, depth or its view reconstruction, when its
			 * shutter angle is 0, when the effect is not created or the frame slot has no sets (nothing is recorded then).
			 */
			const Vulkan::TextureInterface & execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context) override;

			[[nodiscard]]
			const Parameters & parameters () const noexcept { return m_parameters; }

			/** @brief The blurred frame, "MB_Output". */
			[[nodiscard]]
			const IntermediateRenderTarget & output () const noexcept { return m_output; }

		private:

			/* A set made once per frame slot; the fixed sets are single ones. */
			using DescriptorSets = std::vector< std::unique_ptr< Vulkan::DescriptorSet > >;

			/** @brief The four targets in the order of their passes. */
			bool createTargets (uint32_t width, uint32_t height);

			/** @brief The four stages compiled, their layouts and pipelines; false, with an Error for a stage. */
			bool createPipelines ();

			/** @brief The sets, the fixed bindings written; false without a message. */
			bool createDescriptorSets ();

			Parameters m_parameters;
			IntermediateRenderTarget m_tileMaxH;
			IntermediateRenderTarget m_tileMax;
			IntermediateRenderTarget m_neighborMax;
			IntermediateRenderTarget m_output;
			std::shared_ptr< Vulkan::PipelineLayout > m_tileMaxHLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_tileMaxVLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_neighborMaxLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_gatherLayout;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_tileMaxHPipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_tileMaxVPipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_neighborMaxPipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_gatherPipeline;
			DescriptorSets m_tileMaxHSets;
			DescriptorSets m_gatherSets;
			std::unique_ptr< Vulkan::DescriptorSet > m_tileMaxVSet;
			std::unique_ptr< Vulkan::DescriptorSet > m_neighborMaxSet;
	};
}
