#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <volk.h>

#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Camera
{
	/**
	 * @brief The camera's depth of field: a thin lens of the camera's f-number, focal length and sensor width focused at a
	 * distance (the camera's, or measured at the centre of the frame and eased towards like a focus ring) gives each pixel
	 * a signed circle of confusion; a far-field and a near-field blur are gathered at half size along a golden-angle
	 * spiral and blended over the sharp frame, a material's mask keeping its pixels sharp.
	 * @note Rendering thread only. The measured focus is read back as many frames late as there are frames in flight,
	 * once the fence of its frame slot has been waited for, so no lock is taken. Failures are traced as errors under
	 * "DepthOfFieldEffect" and create() answers false.
	 */
	class DepthOfField final : public IndirectPostProcessEffect
	{
		public:

			/** @brief The trace tag, also the effect's label and the owner label of its pipelines and sets. */
			static constexpr auto TracerTag{"DepthOfFieldEffect"};

			/** @name Settings, read by every create(). */
			/** @{ */
			static constexpr auto MaxRadiusKey{"Core/Graphics/PostProcessing/DepthOfField/MaxRadius"};
			static constexpr auto SampleCountKey{"Core/Graphics/PostProcessing/DepthOfField/SampleCount"};
			static constexpr auto AutoFocusSpeedKey{"Core/Graphics/PostProcessing/DepthOfField/AutoFocusSpeed"};
			static constexpr auto NearFieldKey{"Core/Graphics/PostProcessing/DepthOfField/NearField"};
			/** @} */

			/** @brief The lens and the gathers; a frame's camera overrides the five lens values. */
			struct Parameters
			{
				/** @brief Metres. */
				float focusDistance{10.0F};
				/** @brief The f-number. */
				float aperture{2.8F};
				/** @brief Millimetres. */
				float focalLength{50.0F};
				/** @brief Millimetres. */
				float sensorWidth{36.0F};
				/** @brief In half-size pixels. */
				float maxCoCRadius{32.0F};
				/** @brief Per second. */
				float autoFocusSpeed{3.0F};
				uint32_t sampleCount{48};
				bool autoFocus{true};
				bool nearField{true};
			};

			/** @brief The lens of a frame. */
			struct Lens
			{
				float aperture{0.0F};
				float focalLength{0.0F};
				float sensorWidth{0.0F};
				float focusDistance{0.0F};
				bool autoFocus{false};
			};

			/** @brief The frame's lens: the camera's when the frame has one, else the parameters'. Pure. */
			[[nodiscard]]
			static Lens frameLens (const Parameters & parameters, const FrameContext & context) noexcept;

			/** @brief The constructor's parameters; focus index 0, no history, creates nothing. */
			explicit DepthOfField (Renderer & renderer) noexcept;

			/** @brief Releases what is held, as destroy(). */
			~DepthOfField () override;

			DepthOfField (const DepthOfField & copy) = delete;
			DepthOfField (DepthOfField && other) = delete;
			DepthOfField & operator= (const DepthOfField & copy) = delete;
			DepthOfField & operator= (DepthOfField && other) = delete;

			[[nodiscard]]
			const char * label () const noexcept override { return TracerTag; }

			[[nodiscard]]
			bool requiresDepth () const noexcept override { return true; }

			/** @brief Its alpha's low nibble is a material's depth-of-field mask. */
			[[nodiscard]]
			bool requiresMaterialProperties () const noexcept override { return true; }

			/**
			 * @brief Reads the settings, then makes the two focus targets, one read-back slot per frame in flight (mapped for
			 * good), the half-size and output targets, the six pipelines and the sets at that frame size; no history.
			 * @return false, with an Error, at the first step that fails (what was made stays until destroy()).
			 */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases everything; the measured focus goes back to 0 and the history is dropped. Safe on an effect that holds none. */
			void destroy () noexcept override;

			[[nodiscard]]
			EffectSlot slot () const noexcept override { return EffectSlot::DepthOfField; }

			/**
			 * @brief Records the focus, its read-back, the setup, the near field's dilation and gather (when on), the far
			 * gather and the composite into the output.
			 * @return the output; the input itself when the frame has no view reconstruction, the effect is not created or
			 * the frame slot has no sets (nothing is recorded then).
			 */
			const Vulkan::TextureInterface & execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context) override;

			/** @brief The focus distance the GPU settled on (metres), as many frames late as there are frames in flight; 0 before a reading. */
			[[nodiscard]]
			float measuredFocusDistance () const noexcept { return m_measuredFocusDistance; }

			[[nodiscard]]
			const Parameters & parameters () const noexcept { return m_parameters; }

			/** @brief The frame at half size with its signed circle of confusion in alpha, "DoF_Setup" (readable by a copy). */
			[[nodiscard]]
			const IntermediateRenderTarget & setup () const noexcept { return m_setup; }

			/** @brief The blended frame, "DoF_Output". */
			[[nodiscard]]
			const IntermediateRenderTarget & output () const noexcept { return m_output; }

		private:

			/* A set made once per frame slot; the fixed sets are single ones. */
			using DescriptorSets = std::vector< std::unique_ptr< Vulkan::DescriptorSet > >;

			/** @brief The four settings, out-of-range values at their defaults. */
			void readSettings ();

			/** @brief The focus targets, then the half-size targets and the output. */
			bool createTargets (uint32_t width, uint32_t height);

			/** @brief The six stages compiled, their layouts and pipelines; false, with an Error for a layout or a stage. */
			bool createPipelines ();

			/** @brief The sets, the fixed bindings written; false without a message. */
			bool createDescriptorSets ();

			/** @brief The frame slot's pending reading taken, then the copy of the focus written this frame into it. */
			void recordFocusReadback (const Vulkan::CommandBuffer & commandBuffer, TexelReadback & slot);

			Parameters m_parameters;
			std::array< IntermediateRenderTarget, 2 > m_focus;
			uint32_t m_focusIndex{0};
			bool m_historyValid{false};
			std::vector< TexelReadback > m_readbackSlots;
			float m_measuredFocusDistance{0.0F};
			IntermediateRenderTarget m_setup;
			IntermediateRenderTarget m_dilateH;
			IntermediateRenderTarget m_dilateV;
			IntermediateRenderTarget m_farGather;
			IntermediateRenderTarget m_nearGather;
			IntermediateRenderTarget m_output;
			std::shared_ptr< Vulkan::PipelineLayout > m_focusLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_setupLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_dilateLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_farGatherLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_nearGatherLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_compositeLayout;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_focusPipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_setupPipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_dilatePipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_farGatherPipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_nearGatherPipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_compositePipeline;
			DescriptorSets m_focusSets;
			DescriptorSets m_setupSets;
			DescriptorSets m_compositeSets;
			std::unique_ptr< Vulkan::DescriptorSet > m_dilateHSet;
			std::unique_ptr< Vulkan::DescriptorSet > m_dilateVSet;
			std::unique_ptr< Vulkan::DescriptorSet > m_farGatherSet;
			std::unique_ptr< Vulkan::DescriptorSet > m_nearGatherSet;
	};
}
