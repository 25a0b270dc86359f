#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include <volk.h>

#include "Graphics/IrradianceProbes/ProbeGridPlanning.hpp"
#include "Graphics/IrradianceProbes/ProbeShaders.hpp"

namespace Ovl
{
	class Settings;

	namespace Vulkan
	{
		class CommandBuffer;
		class ComputePipeline;
		class DescriptorPool;
		class DescriptorSet;
		class DescriptorSetLayout;
		class Device;
		class Image;
		class ImageView;
		class PipelineLayout;
		class Sampler;
		class ShaderStorageBufferObject;
		class UniformBufferObject;
	}
}

namespace Ovl::Graphics
{
	class Renderer;

	/**
	 * @brief The radiance cache of the ray-traced lighting: a camera-following grid of probes, traced each frame against
	 * the scene's top-level structure, blended with hysteresis into an octahedral irradiance atlas and a distance-moments
	 * atlas, which readers query through the probe block of the shaders.
	 * @note Creation runs on the thread that starts the renderer; recordUpdate(), updateParameters(), descriptorSet() and
	 * irradianceCensusView() on the rendering thread only. Messages go under "IrradianceProbeVolume".
	 */
	class IrradianceProbeVolume final
	{
		public:

			static constexpr auto TracerTag{"IrradianceProbeVolume"};

			/** @brief The most rays a probe traces per frame. */
			static constexpr uint32_t MaxRaysPerProbe{IrradianceProbes::MaxRaysPerProbe};

			/* Settings. */
			static constexpr auto EnabledKey{"Core/Graphics/RayTracing/IrradianceProbes/Enabled"};
			static constexpr auto ProbeCountXKey{"Core/Graphics/RayTracing/IrradianceProbes/ProbeCountX"};
			static constexpr auto ProbeCountYKey{"Core/Graphics/RayTracing/IrradianceProbes/ProbeCountY"};
			static constexpr auto ProbeCountZKey{"Core/Graphics/RayTracing/IrradianceProbes/ProbeCountZ"};
			static constexpr auto ProbeSpacingKey{"Core/Graphics/RayTracing/IrradianceProbes/ProbeSpacing"};
			static constexpr auto CameraHeightFractionKey{"Core/Graphics/RayTracing/IrradianceProbes/CameraHeightFraction"};
			static constexpr auto RaysPerProbeKey{"Core/Graphics/RayTracing/IrradianceProbes/RaysPerProbe"};
			static constexpr auto HysteresisKey{"Core/Graphics/RayTracing/IrradianceProbes/Hysteresis"};
			static constexpr auto BounceFeedbackKey{"Core/Graphics/RayTracing/IrradianceProbes/BounceFeedback"};
			static constexpr auto NormalBiasKey{"Core/Graphics/RayTracing/IrradianceProbes/NormalBias"};
			static constexpr auto ViewBiasKey{"Core/Graphics/RayTracing/IrradianceProbes/ViewBias"};
			static constexpr auto IndirectDiffuseIntensityKey{"Core/Graphics/PostProcessing/IndirectDiffuse/Intensity"};

			/** @brief The atlas sampler's name in the renderer's sampler cache. */
			static constexpr auto SamplerName{"IrradianceProbeAtlas"};

			/** @brief What the renderer gives each frame. */
			struct FrameInputs
			{
				/** @brief The world position of the main view. */
				std::array< float, 3 > eyePosition{0.0F, 0.0F, 0.0F};
				/** @brief The scene's ambient chromaticity times its effective ambient illuminance, in lux. */
				std::array< float, 3 > ambientColor{0.0F, 0.0F, 0.0F};
				/** @brief The background's luminance, 0 without a background. */
				float skyLuminance{0.0F};
				/** @brief The lights of the ray-tracing light buffer. */
				uint32_t lightCount{0};
				/** @brief xyz: towards the brightest body painted into the sky; w: its apparent diameter (radians); zero when none. */
				std::array< float, 4 > skyStarMask{0.0F, 0.0F, 0.0F, 0.0F};
			};

			/** @brief What the overflow census of the post-processor reads of the irradiance atlas. */
			struct CensusView
			{
				std::shared_ptr< Vulkan::ImageView > imageView;
				uint32_t width{0};
				uint32_t height{0};
				uint32_t layerCount{0};
				uint32_t tileStride{IrradianceProbes::IrradianceTexels + 2};
				uint32_t border{1};
			};

			/** @brief The std140 block `IrradianceProbeParams`, member by member (each a vec4, ivec4 or uvec4). */
			struct ParameterBlock
			{
				std::array< float, 4 > originSpacing{};
				std::array< int32_t, 4 > probeCounts{};
				std::array< int32_t, 4 > scrollReset{};
				std::array< int32_t, 4 > resetPlanes{};
				std::array< float, 4 > biasHysteresis{};
				std::array< float, 4 > skyAmbient{};
				std::array< float, 4 > ambientColor{};
				std::array< float, 4 > rotation0{};
				std::array< float, 4 > rotation1{};
				std::array< float, 4 > rotation2{};
				std::array< float, 4 > skyStarMask{};
				std::array< uint32_t, 4 > iblParams{};
			};

			static_assert(sizeof(ParameterBlock) == IrradianceProbes::ParameterBlockBytes, "The parameter block is the shaders' 192-byte std140 block.");

			/** @brief Holds the defaults; creates nothing. */
			IrradianceProbeVolume () noexcept;

			IrradianceProbeVolume (const IrradianceProbeVolume & copy) = delete;
			IrradianceProbeVolume (IrradianceProbeVolume && other) = delete;
			IrradianceProbeVolume & operator= (const IrradianceProbeVolume & copy) = delete;
			IrradianceProbeVolume & operator= (IrradianceProbeVolume && other) = delete;

			/** @brief destroy(). */
			~IrradianceProbeVolume ();

			/**
			 * @brief Binds the renderer's device, reads the settings, then creates the resources, the descriptor sets and the
			 * pipelines. A disabled volume still creates everything.
			 * @return false, with an Error, at the first failing step (a device without the ray-tracing scene and bindless
			 * layouts among them), with everything released.
			 */
			bool initialize (Renderer & renderer);

			/** @brief Releases every GPU object (behind the submissions that still use them) and clears both initialisation flags. */
			void destroy () noexcept;

			/** @brief Reads and corrects the settings (warnings for the corrected values). A step of initialize(). */
			void readSettings (Settings & settings);

			/**
			 * @brief Binds the renderer's device and makes the atlases, the sampler, the ray buffer and one parameter buffer
			 * per frame in flight; refuses a grid whose dispatches the device cannot hold even split over y. A step of
			 * initialize(). @return false, with an Error, on the first failure (what was made stays for destroy()).
			 */
			bool createResources (Renderer & renderer);

			/** @brief The volume's set layout, the pool and one written set per frame. A step of initialize(). @return false, with an Error. */
			bool createDescriptorSets ();

			/**
			 * @brief Both pipeline layouts and the five pipelines; needs the renderer's ray-tracing scene layout and the
			 * bindless layout. A step of initialize(). @return false, with an Error.
			 */
			bool createPipelines (Renderer & renderer);

			/**
			 * @brief The update layout and the four blend and border pipelines, which need no ray query (a part of
			 * createPipelines(); a device without ray tracing can run them on ray buffers written by the host).
			 * @return false, with an Error.
			 */
			bool createUpdatePipelines (Renderer & renderer);

			/** @brief The volume's descriptor set of a frame; null past the frames in flight. */
			[[nodiscard]]
			Vulkan::DescriptorSet * descriptorSet (uint32_t frameIndex) const noexcept;

			/** @brief The irradiance atlas for the overflow census: only when the pipelines exist, the volume is enabled and the atlases were cleared. */
			[[nodiscard]]
			std::optional< CensusView > irradianceCensusView () const noexcept;

			/**
			 * @brief Records the frame's update: the atlases cleared the first time, the parameters, then (enabled) the trace,
			 * the blends and the borders with their barriers. Nothing before the pipelines exist, for a frame without a set,
			 * without the scene or bindless sets, or when the parameters could not be written this frame.
			 */
			void recordUpdate (const Vulkan::CommandBuffer & commandBuffer, uint32_t frameIndex, const Vulkan::DescriptorSet * sceneSet, const Vulkan::DescriptorSet * bindlessSet, const FrameInputs & inputs);

			/**
			 * @brief Follows the camera (scroll, reset planes), draws the frame's ray rotation and writes the frame's block.
			 * A frame whose block cannot be written (no buffer, or a failed map: an Error) makes the next written frame reset
			 * every probe, since the host's grid moved on without the shaders seeing it.
			 * @return Whether the block was written.
			 */
			bool updateParameters (uint32_t frameIndex, const FrameInputs & inputs);

			/** @brief Records the clear of both atlases to (0, 0, 0, 1) in the general layout, ready for the shaders; sets the flag. */
			void recordAtlasInitialization (const Vulkan::CommandBuffer & commandBuffer);

			/**
			 * @brief Records the blends of the ray buffer into both atlases, then the tile borders, with their barriers (the
			 * update's part after the trace). Nothing without the update pipelines or for a frame without a set.
			 */
			void recordBlendAndBorders (const Vulkan::CommandBuffer & commandBuffer, uint32_t frameIndex) const;

			/* State. */

			/** @brief The corrected settings in use. */
			[[nodiscard]]
			const IrradianceProbes::StoredProbeSettings & settings () const noexcept { return m_settings; }

			[[nodiscard]]
			bool isEnabled () const noexcept { return m_settings.enabled; }

			/** @brief The intensity image-composing readers apply to the query. */
			[[nodiscard]]
			float indirectDiffuseIntensity () const noexcept { return m_indirectDiffuseIntensity; }

			/** @brief The update's dispatches for this device (empty before createResources()). */
			[[nodiscard]]
			const std::optional< IrradianceProbes::ProbeDispatchPlan > & dispatchPlan () const noexcept { return m_dispatchPlan; }

			/** @brief The volume's set layout; null before createDescriptorSets(). */
			[[nodiscard]]
			const std::shared_ptr< Vulkan::DescriptorSetLayout > & descriptorSetLayout () const noexcept { return m_descriptorSetLayout; }

			[[nodiscard]]
			const std::shared_ptr< Vulkan::Image > & irradianceAtlas () const noexcept { return m_irradianceAtlas; }

			[[nodiscard]]
			const std::shared_ptr< Vulkan::Image > & distanceAtlas () const noexcept { return m_distanceAtlas; }

			/** @brief The host-visible ray buffer (16 bytes per ray of every probe); null before createResources(). */
			[[nodiscard]]
			Vulkan::ShaderStorageBufferObject * rayBuffer () const noexcept { return m_rayBuffer.get(); }

			/** @brief The parameter buffer of a frame; null past the frames in flight. */
			[[nodiscard]]
			Vulkan::UniformBufferObject * parameterBuffer (uint32_t frameIndex) const noexcept;

			[[nodiscard]]
			bool atlasesInitialized () const noexcept { return m_atlasesInitialized; }

		private:

			/** @brief Writes the block into the frame's buffer; false (an Error) when it cannot be mapped. */
			bool writeParameterBlock (uint32_t frameIndex, const ParameterBlock & block) const;

			/** @brief The block of this frame from the current grid, rotation and inputs. */
			[[nodiscard]]
			ParameterBlock buildParameterBlock (uint32_t frameIndex, const std::array< int32_t, 3 > & cell, const std::array< std::array< float, 3 >, 3 > & rotation, const FrameInputs & inputs) const noexcept;

			bool createAtlas (const char * name, VkFormat format, uint32_t tile, std::shared_ptr< Vulkan::Image > & image, std::shared_ptr< Vulkan::ImageView > & view) const;

			std::shared_ptr< Vulkan::Device > m_device;
			IrradianceProbes::StoredProbeSettings m_settings;
			float m_indirectDiffuseIntensity{0.8F};
			std::shared_ptr< Vulkan::Image > m_irradianceAtlas;
			std::shared_ptr< Vulkan::ImageView > m_irradianceAtlasView;
			std::shared_ptr< Vulkan::Image > m_distanceAtlas;
			std::shared_ptr< Vulkan::ImageView > m_distanceAtlasView;
			std::shared_ptr< Vulkan::Sampler > m_atlasSampler;
			std::unique_ptr< Vulkan::ShaderStorageBufferObject > m_rayBuffer;
			std::vector< std::unique_ptr< Vulkan::UniformBufferObject > > m_parameterBuffers;
			std::shared_ptr< Vulkan::DescriptorPool > m_descriptorPool;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_descriptorSetLayout;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_descriptorSets;
			std::shared_ptr< Vulkan::PipelineLayout > m_tracePipelineLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_updatePipelineLayout;
			std::unique_ptr< Vulkan::ComputePipeline > m_tracePipeline;
			std::unique_ptr< Vulkan::ComputePipeline > m_blendIrradiancePipeline;
			std::unique_ptr< Vulkan::ComputePipeline > m_blendDistancePipeline;
			std::unique_ptr< Vulkan::ComputePipeline > m_borderIrradiancePipeline;
			std::unique_ptr< Vulkan::ComputePipeline > m_borderDistancePipeline;
			std::optional< IrradianceProbes::ProbeDispatchPlan > m_dispatchPlan;
			std::mt19937 m_random{0x9E3779B9U};
			IrradianceProbes::ProbeGridState m_grid;
			std::array< int32_t, 3 > m_resetPlanes{-1, -1, -1};
			uint32_t m_frameCounter{0};
			bool m_resetAll{true};
			/* A frame whose block was not written: the next written frame resets every probe. */
			bool m_resetPending{false};
			bool m_atlasesInitialized{false};
	};
}
