#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Base/Math/Vector.hpp"

namespace Ovl::Vulkan
{
	class CommandBuffer;
	class ComputePipeline;
	class DescriptorPool;
	class DescriptorSet;
	class DescriptorSetLayout;
	class PipelineLayout;
}

namespace Ovl::Graphics::Compute
{
	class IBLEnvironmentBindings;
}

namespace Ovl::Graphics
{
	class IBLTexture;
	class Renderer;
	class SkyAtmosphere;

	/**
	 * @brief Turns a physical sky into image-based lighting: captures the sky into a 64² environment cubemap, has the
	 * IBL baker convolve it into irradiance and prefiltered cubemaps, and publishes the three. One stage per frame (a
	 * cycle spreads over 8 frames) unless the sky changes a lot, when the whole cycle runs in one frame. Results rotate
	 * through a ring of six sets of cubemaps, so a set read by frames in flight is never overwritten.
	 * @note Everything runs on the rendering thread except takePublication(), which the logics thread calls; the
	 * publication mutex guards the ready result between them.
	 */
	class SkyEnvironment final
	{
		public:

			using Vector3 = Base::Math::Vector< 3, float >;
			using Vector4 = Base::Math::Vector< 4, float >;

			static constexpr auto TracerTag{"SkyEnvironment"};

			static constexpr uint32_t RingSize{6};
			static constexpr uint32_t CaptureSize{64};
			static constexpr uint32_t CapturePushConstantBytes{24};
			/** @brief cos 0.25°: a smaller turn of the star starts no cycle. */
			static constexpr float CycleCosine{0.99999046F};
			/** @brief cos 5°: a larger turn of the star runs the whole cycle at once. */
			static constexpr float LargeChangeCosine{0.9961947F};

			/** @brief The sky's colour grading: rgb tint and intensity in a, then the saturation. */
			struct Grading
			{
				Vector4 tintIntensity{1.0F, 1.0F, 1.0F, 1.0F};
				float saturation{1.0F};
			};

			/** @brief What one cycle is computed for. */
			struct Inputs
			{
				Vector3 sunDirection{0.0F, 1.0F, 0.0F};
				Vector3 sunIlluminance{0.0F, 0.0F, 0.0F};
				Vector4 tintIntensity{1.0F, 1.0F, 1.0F, 1.0F};
				float saturation{1.0F};
			};

			/** @brief One finished result. */
			struct Publication
			{
				std::shared_ptr< IBLTexture > capture;
				std::shared_ptr< IBLTexture > irradiance;
				std::shared_ptr< IBLTexture > prefiltered;
				Vector3 sunDirection{0.0F, 1.0F, 0.0F};
				/** @brief The cycle ran all at once after a large change. */
				bool largeChange{false};
			};

			/** @brief Stores the name; nothing on the device. */
			explicit SkyEnvironment (std::string name);

			SkyEnvironment (const SkyEnvironment & copy) = delete;
			SkyEnvironment (SkyEnvironment && other) = delete;
			SkyEnvironment & operator= (const SkyEnvironment & copy) = delete;
			SkyEnvironment & operator= (SkyEnvironment && other) = delete;

			~SkyEnvironment ();

			/**
			 * @brief The per-frame entry (rendering thread): creates the device objects on first use (a failure disables
			 * the environment for good, traced once), decides whether a cycle runs and records this frame's share of it.
			 */
			void recordStage (Renderer & renderer, const Vulkan::CommandBuffer & commandBuffer, const SkyAtmosphere & atmosphere, const Inputs & inputs);

			/** @brief The outcome of the frame's submission (rendering thread): an unsubmitted frame drops its work and restarts the cycle. */
			void onSubmitted (bool submitted);

			/** @brief Hands the ready result over once; empty afterwards. Any thread. */
			[[nodiscard]]
			std::optional< Publication > takePublication ();

			/** @brief A submitted large-change result, offered for the current frame only (rendering thread, right after onSubmitted()). */
			[[nodiscard]]
			const std::optional< Publication > & immediatePublication () const noexcept { return m_immediate; }

			/** @brief Whether this frame's recordStage() ran a whole cycle at once. */
			[[nodiscard]]
			bool recordedWholeCycle () const noexcept { return m_wholeCycleThisFrame; }

			[[nodiscard]]
			bool isDisabled () const noexcept { return m_disabled; }

			/** @brief 0 idle, 1 capture, 2 irradiance, 3 prefilter. */
			[[nodiscard]]
			uint32_t stage () const noexcept { return m_stage; }

			[[nodiscard]]
			const std::string & name () const noexcept { return m_name; }

			/** @brief Whether a candidate differs enough from the last cycle's inputs for a new cycle: the star turned by more than 0.25°, or a scalar by more than 1 %. */
			[[nodiscard]]
			static bool differsFrom (const Inputs & last, const Inputs & candidate) noexcept;

			/** @brief Whether a candidate is a large change from the last cycle's inputs: the star turned by more than 5°, or the brightness more than doubled or halved. */
			[[nodiscard]]
			static bool isLargeChange (const Inputs & last, const Inputs & candidate) noexcept;

			/** @brief Whether only the brightness part of isLargeChange() holds. */
			[[nodiscard]]
			static bool brightnessJumped (const Inputs & last, const Inputs & candidate) noexcept;

			/** @brief The capture pass's GLSL. */
			[[nodiscard]]
			static std::string captureShaderSource ();

		private:

			struct RingSet
			{
				std::shared_ptr< IBLTexture > capture;
				std::shared_ptr< IBLTexture > irradiance;
				std::shared_ptr< IBLTexture > prefiltered;
				std::unique_ptr< Compute::IBLEnvironmentBindings > bindings;
				std::unique_ptr< Vulkan::DescriptorSet > captureSet;
			};

			bool create (Renderer & renderer, const SkyAtmosphere & atmosphere);

			[[nodiscard]]
			bool cycleNeeded (const Inputs & candidate) const noexcept;

			[[nodiscard]]
			bool largeChange (const Inputs & candidate) const noexcept;

			void recordNextStage (Renderer & renderer, const Vulkan::CommandBuffer & commandBuffer);

			void recordRemainingStages (Renderer & renderer, const Vulkan::CommandBuffer & commandBuffer);

			void recordCapture (const Vulkan::CommandBuffer & commandBuffer, const RingSet & ringSet) const;

			std::string m_name;
			std::array< RingSet, RingSize > m_ring;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_setLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
			std::unique_ptr< Vulkan::ComputePipeline > m_capturePipeline;
			std::shared_ptr< Vulkan::DescriptorPool > m_pool;
			std::optional< Publication > m_pending;
			std::optional< Publication > m_ready;
			std::optional< Publication > m_immediate;
			Inputs m_inputs;
			uint32_t m_ringIndex{0};
			uint32_t m_prefilterLevel{0};
			uint32_t m_stage{0};
			std::mutex m_publicationMutex;
			bool m_created{false};
			bool m_disabled{false};
			bool m_published{false};
			bool m_invalidated{false};
			bool m_largeChange{false};
			bool m_wholeCycleThisFrame{false};
	};
}
