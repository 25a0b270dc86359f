#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <volk.h>

#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Vulkan
{
	class Buffer;
}

namespace Ovl::Graphics::Effects::Camera
{
	class VeilingGlare;

	/**
	 * @brief The last link of the HDR chain and the engine's photometric exposure: the camera's aperture, shutter time,
	 * sensitivity and compensation make an exposure, or, in automatic mode, the frame is metered on the GPU (the average
	 * log-luminance reduced to one texel, adapted over time like an eye, read back a few frames later) and the exposure
	 * follows it; the exposed colour goes through a filmic operator and the display gamma into an 8-bit target. With a
	 * glare source, the folded glare is added before the exposure.
	 * @note Everything runs on the rendering thread, the exposure queries and the metering values included; a read-back
	 * slot is read once the fence of its frame slot has been waited for, so no lock is taken. Failures are traced as errors
	 * under "ToneMappingEffect" and create() answers false.
	 */
	class ToneMapping final : public IndirectPostProcessEffect
	{
		public:

			/** @brief The trace tag, also the effect's label and the owner label of its pipelines and sets. */
			static constexpr auto TracerTag{"ToneMappingEffect"};

			/** @brief The format of the luminance chain. */
			static constexpr VkFormat LuminanceFormat{VK_FORMAT_R16G16B16A16_SFLOAT};

			/**
			 * @brief The format of the two adaptation targets (the adapted log-luminance, the rejection flag): single
			 * precision: a frame's step of the adaptation is a small fraction of the gap (3 % at 60 frames a second), which a
			 * half float rounds away well before the target, so that the exposure would stop several percent short of it.
			 */
			static constexpr VkFormat AdaptationFormat{VK_FORMAT_R32G32_SFLOAT};

			/** @brief The curve from exposed radiance to display range; a value past Reinhard is the filmic curve. */
			enum class Operator : uint8_t
			{
				/** @brief The ACES fit, clamped to 0 to 1. */
				ACESFit = 0,
				/** @brief x / (1 + x). */
				Reinhard = 1,
				/** @brief The filmic curve, white point 11.2. */
				Filmic = 2
			};

			/** @brief What the effect is made with; fixed for its life. The frame's camera, when there is one, overrides the exposure values. */
			struct Parameters
			{
				Operator toneMappingOperator{Operator::ACESFit};
				/** @brief The exposure of a frame without a camera (manual mode). */
				float exposure{1.0F};
				/** @brief The display gamma (not applied to an output the hardware encodes, see outputGamma()). */
				float gamma{2.2F};
				/** @brief The target of exposure × average luminance in automatic mode (0.125 / 1.2). */
				float keyValue{0.1041667F};
				/** @brief Adaptation rates, per second: while the scene darkens, while it brightens. */
				float adaptationSpeedUp{1.5F};
				float adaptationSpeedDown{2.0F};
				/** @brief The metering range of a frame without a camera. */
				float minExposure{1e-5F};
				float maxExposure{100.0F};
				/** @brief The mode of a frame without a camera. */
				bool autoExposure{true};
			};

			/** @brief The exposure of a frame: resolveExposure(). */
			struct ResolvedExposure
			{
				/** @brief The manual exposure factor; 1 in automatic mode with a camera. */
				float exposure{1.0F};
				float keyValue{0.0F};
				float minExposure{0.0F};
				float maxExposure{0.0F};
				bool autoExposure{false};
			};

			/** @brief What a camera would have done for a metered average. */
			struct Metering
			{
				/** @brief The average scene luminance, in nits. */
				float luminance{0.0F};
				/** @brief ISO. */
				float sensitivity{0.0F};
				/** @brief Seconds. */
				float shutterSpeed{0.0F};
			};

			/**
			 * @brief The luminance chain of a frame: half the frame first (never below 1), then a quarter of each dimension
			 * per level (1 below 4) down to the first 1 × 1 level. 1920 × 1080: 960×540, 240×135, 60×33, 15×8, 3×2, 1×1. Pure.
			 */
			[[nodiscard]]
			static std::vector< VkExtent2D > luminanceChainSizes (uint32_t width, uint32_t height);

			/**
			 * @brief The source with the line "#define OV_BLOOM" inserted after the first line holding "#version"; unchanged
			 * without such a line or without a newline after it. Pure.
			 */
			[[nodiscard]]
			static std::string withGlareDefine (const std::string & source);

			/**
			 * @brief The output format for a swap chain: R8G8B8A8_SRGB when the swap chain encodes sRGB on write (so that
			 * the frame is encoded once, by the hardware), else R8G8B8A8_UNORM. Pure.
			 */
			[[nodiscard]]
			static VkFormat outputFormatFor (VkFormat swapChainFormat) noexcept;

			/** @brief Whether writing the format encodes sRGB (an 8-bit sRGB colour format). Pure. */
			[[nodiscard]]
			static bool encodesSRGB (VkFormat format) noexcept;

			/** @brief The gamma the tone-mapping passes apply into an output of that format: 1 (none) when the hardware encodes on write, else the display gamma. Pure. */
			[[nodiscard]]
			static float outputGamma (float displayGamma, VkFormat outputFormat) noexcept;

			/**
			 * @brief A camera's metering of an adapted average log-luminance (natural log, in nits) for the resolved exposure:
			 * the exposure it asks for (key / average, held in the metering range), then the sensitivity that gives it at
			 * the camera's aperture and shutter, down to the sensitivity floor, below which the shutter shortens (never
			 * below 1/8000 s). Empty for a value that is not finite. Pure.
			 */
			[[nodiscard]]
			static std::optional< Metering > meter (float logLuminance, const ResolvedExposure & exposure, const Scenes::Component::Camera & camera) noexcept;

			/**
			 * @brief Holds the parameters and the glare source (which it folds: the glare then only builds its pyramid);
			 * the next automatic frame reads no adaptation history; creates nothing.
			 */
			ToneMapping (Renderer & renderer, std::shared_ptr< VeilingGlare > glareSource, const Parameters & parameters) noexcept;

			/** @brief The same with the default parameters. */
			explicit ToneMapping (Renderer & renderer, std::shared_ptr< VeilingGlare > glareSource = nullptr) noexcept;

			/** @brief Releases what is held, as destroy(). */
			~ToneMapping () override;

			ToneMapping (const ToneMapping & copy) = delete;
			ToneMapping (ToneMapping && other) = delete;
			ToneMapping & operator= (const ToneMapping & copy) = delete;
			ToneMapping & operator= (ToneMapping && other) = delete;

			[[nodiscard]]
			const char * label () const noexcept override { return TracerTag; }

			[[nodiscard]]
			bool requiresHDR () const noexcept override { return true; }

			/**
			 * @brief Makes the output (its format following the renderer's swap chain, see outputFormatFor()), the luminance
			 * chain, the two adaptation targets, one read-back slot per frame in flight (mapped for good), the five pipelines
			 * and the sets at that frame size; zeroes the metering; the next automatic frame reads no history.
			 * @return false, with an Error, at the first step that fails (what was made stays until destroy()).
			 */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases everything, zeroes the metering values and the rejected count; the next automatic frame reads no history. Safe on an effect that holds none. */
			void destroy () noexcept override;

			[[nodiscard]]
			EffectSlot slot () const noexcept override { return EffectSlot::ToneMapping; }

			/**
			 * @brief Records the frame's tone mapping into the output, in automatic mode after the metering passes and the
			 * copy of the adapted value into the frame slot's read-back slot (whose previous value it reads first, when the
			 * frame has a camera).
			 * @return the output; the input itself when the effect is not created, the frame slot has no sets or a texture
			 * cannot be bound (nothing is recorded then).
			 */
			const Vulkan::TextureInterface & execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context) override;

			/**
			 * @brief The frame's exposure: without a camera the parameters'; with one, in automatic mode exposure 1 and the
			 * key raised by the compensation, in manual mode the exposure of its lens (2^c / (1.2 × 2^EV100)); either way the
			 * metering range of its lens (the shortest shutter at the sensitivity floor to its own shutter at the ceiling).
			 */
			[[nodiscard]]
			ResolvedExposure resolveExposure (const Scenes::Component::Camera * camera) const noexcept;

			/** @brief The exposure from absolute nits to the tone mapper's input scale this frame (automatic: the metered one, held in the range; before a read-back the range's geometric middle). */
			[[nodiscard]]
			float displayExposure (const Scenes::Component::Camera * camera) const noexcept;

			/** @brief 0 without a camera; the metered shutter time once one exists in automatic mode; else the camera's. */
			[[nodiscard]]
			float effectiveShutterSpeed (const Scenes::Component::Camera * camera) const noexcept;

			/** @brief Whether the frame is metered: the resolved exposure is automatic and the luminance chain exists. */
			[[nodiscard]]
			bool isMetering (const Scenes::Component::Camera * camera) const noexcept;

			/** @name The last read-back's metering: 0 until the first one (and in manual mode). */
			/** @{ */
			[[nodiscard]] float meteredLuminance () const noexcept { return m_metering.luminance; }
			[[nodiscard]] float meteredSensitivity () const noexcept { return m_metering.sensitivity; }
			[[nodiscard]] float meteredShutterSpeed () const noexcept { return m_metering.shutterSpeed; }
			/** @} */

			/** @brief Read-backs whose measurement the adaptation rejected (not finite, or out of range) since the effect was created. */
			[[nodiscard]]
			int32_t rejectedMeasurements () const noexcept { return m_rejected; }

			[[nodiscard]]
			const Parameters & parameters () const noexcept { return m_parameters; }

			[[nodiscard]]
			const std::shared_ptr< VeilingGlare > & glareSource () const noexcept { return m_glareSource; }

			/** @brief The tone-mapped frame, "ToneMappingOutput". */
			[[nodiscard]]
			const IntermediateRenderTarget & output () const noexcept { return m_output; }

		private:

			/** @brief The push constants of the extraction and the luminance downsample. */
			struct LuminancePush
			{
				float texelSizeX;
				float texelSizeY;
				float inversePreExposure;
				float padding;
			};

			/** @brief The push constants of the adaptation. */
			struct AdaptationPush
			{
				float deltaTime;
				float adaptSpeedUp;
				float adaptSpeedDown;
				uint32_t resetHistory;
			};

			/** @brief The push constants of the manual tone mapping. */
			struct ManualPush
			{
				float exposure;
				float gamma;
				uint32_t tonemapOperator;
				float bloomIntensity;
			};

			/** @brief The push constants of the automatic tone mapping. */
			struct AutomaticPush
			{
				float exposure;
				float gamma;
				uint32_t tonemapOperator;
				float keyValue;
				float minExposure;
				float maxExposure;
				float bloomIntensity;
				float padding;
			};

			/* A set made once per frame slot, like every set of the effect; the downsample ones are written at creation. */
			using DescriptorSets = std::vector< std::unique_ptr< Vulkan::DescriptorSet > >;

			/** @brief The output, the chain level by level and the two adaptation targets. */
			bool createTargets (uint32_t width, uint32_t height);

			/** @brief One read-back slot per frame in flight, created and mapped. */
			bool createReadbackSlots ();

			/** @brief The five stages compiled, the four layouts and the five pipelines; false, with an Error for a stage. */
			bool createPipelines ();

			/** @brief The sets, the downsample ones written; false, with an Error. */
			bool createDescriptorSets ();

			/** @brief The luminance chain, the adaptation and the read-back of the metering of a frame. */
			bool recordMetering (const Vulkan::CommandBuffer & commandBuffer, uint32_t frame, const ResolvedExposure & exposure, const FrameContext & context);

			/** @brief The copy of the adapted value into the frame slot's read-back slot, after decoding what it held. */
			void recordReadback (const Vulkan::CommandBuffer & commandBuffer, TexelReadback & slot, const ResolvedExposure & exposure, const FrameContext & context);

			/** @brief Counts a rejected measurement and takes the metering of a finite one. */
			void decode (const TexelReadback & slot, const ResolvedExposure & exposure, const Scenes::Component::Camera & camera);

			/** @brief The bloom intensity of the frame: 0 without a glare source. */
			[[nodiscard]]
			float bloomIntensity (const FrameContext & context) const noexcept;

			Parameters m_parameters;
			std::shared_ptr< VeilingGlare > m_glareSource;
			VkFormat m_outputFormat{VK_FORMAT_R8G8B8A8_UNORM};
			IntermediateRenderTarget m_output;
			std::vector< std::unique_ptr< IntermediateRenderTarget > > m_luminanceChain;
			std::array< IntermediateRenderTarget, 2 > m_adaptation;
			uint32_t m_ping{0};
			std::vector< TexelReadback > m_readbackSlots;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_manualPipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_extractPipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_downsamplePipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_adaptationPipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_automaticPipeline;
			std::shared_ptr< Vulkan::PipelineLayout > m_luminanceLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_manualLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_adaptationLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_automaticLayout;
			DescriptorSets m_extractSets;
			DescriptorSets m_manualSets;
			std::vector< DescriptorSets > m_downsampleSets;
			DescriptorSets m_adaptationSets;
			DescriptorSets m_automaticSets;
			Metering m_metering;
			int32_t m_rejected{0};
			bool m_resetHistory{true};
	};
}
