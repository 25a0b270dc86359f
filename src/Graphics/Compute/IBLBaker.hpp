#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <volk.h>

#include "StarMask.hpp"

namespace Ovl::Tessaline
{
	class ShaderManager;
}

namespace Ovl::Vulkan
{
	class CommandBuffer;
	class CommandPool;
	class ComputePipeline;
	class DescriptorPool;
	class DescriptorSet;
	class DescriptorSetLayout;
	class Device;
	class PipelineLayout;
	class TextureInterface;
}

namespace Ovl::Graphics
{
	class IBLTexture;
}

namespace Ovl::Graphics::Compute
{
	/**
	 * @brief The descriptor sets binding a source environment to each destination of the IBL bakes: one per prefiltered
	 * level, then the irradiance one. Made by IBLBaker::createEnvironmentBindings(); outside the baker so that a holder
	 * can name it by a forward declaration.
	 * @note The sets go back to their pool before the pool goes. Only read once made.
	 */
	class IBLEnvironmentBindings final
	{
		public:

			IBLEnvironmentBindings (std::shared_ptr< Vulkan::DescriptorPool > pool, std::vector< std::unique_ptr< Vulkan::DescriptorSet > > sets) noexcept;

			IBLEnvironmentBindings (const IBLEnvironmentBindings & copy) = delete;
			IBLEnvironmentBindings (IBLEnvironmentBindings && other) = delete;
			IBLEnvironmentBindings & operator= (const IBLEnvironmentBindings & copy) = delete;
			IBLEnvironmentBindings & operator= (IBLEnvironmentBindings && other) = delete;

			~IBLEnvironmentBindings ();

			/** @brief The set writing prefiltered level m; null past the levels. */
			[[nodiscard]]
			const Vulkan::DescriptorSet * prefilter (uint32_t level) const noexcept;

			/** @brief The set writing the irradiance cubemap. */
			[[nodiscard]]
			const Vulkan::DescriptorSet * irradiance () const noexcept;

		private:

			std::shared_ptr< Vulkan::DescriptorPool > m_pool;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_sets;
	};

	/**
	 * @brief Computes the textures of image-based lighting on the GPU with compute shaders: the split-sum BRDF lookup
	 * table (baked once), and from an environment cubemap its diffuse irradiance cubemap (stored as irradiance / π, so
	 * that a uniform environment of radiance c gives c) and its prefiltered cubemap (GGX, roughness level / (levels - 1)
	 * per level, level 0 a mirror copy). A celestial body drawn into the environment can be masked out of the bakes.
	 * @note generateBRDFLut() builds and releases its own objects and may run on any thread. The environment pipelines
	 * are made once, under a mutex, by whichever thread needs them first. bakeEnvironment() uses the baker's single
	 * command buffer: one environment bake at a time. The record functions only record into the caller's buffer.
	 */
	class IBLBaker final
	{
		public:

			static constexpr auto TracerTag{"GraphicsComputeIBLBaker"};

			/** @brief The samples of one texel of the BRDF lookup table. */
			static constexpr uint32_t BRDFSampleCount{1024};
			/** @brief The face size of level 0 of a prefiltered cubemap and of an irradiance cubemap. */
			static constexpr uint32_t PrefilteredSize{128};
			static constexpr uint32_t IrradianceSize{32};
			static constexpr uint32_t IrradianceSampleCount{512};

			/** @brief A body to leave out of the convolutions (see Compute::StarMask). */
			using StarMask = Compute::StarMask;

			/** @brief One image barrier over the six faces of a level range. */
			struct CubeBarrier
			{
				uint32_t oldLayout;
				uint32_t newLayout;
				uint32_t srcAccessMask;
				uint32_t dstAccessMask;
				uint32_t srcStageMask;
				uint32_t dstStageMask;
				uint32_t baseMipLevel;
				uint32_t levelCount;
			};

			/** @brief The environment push constants (std430 layout of the shaders' block), also pushed by the probe convolver. */
			struct PushConstants
			{
				uint32_t sourceSize;
				uint32_t destSize;
				uint32_t sampleCount;
				float roughness;
				std::array< float, 4 > starMask;
			};

			static_assert(sizeof(PushConstants) == 32);

			/** @brief The descriptor sets of one source environment (see IBLEnvironmentBindings). */
			using EnvironmentBindings = IBLEnvironmentBindings;

			/** @brief The GLSL of the BRDF lookup table pass. */
			static const std::string BRDFLutShaderSource;
			/** @brief The environment passes' shared declarations: bindings, push constants, cube-face mapping, sampling and star mask. */
			static const std::string EnvironmentCommonGLSL;
			static const std::string PrefilterShaderSource;
			static const std::string IrradianceShaderSource;

			/** @brief Keeps the device and the shader manager; nothing is created. */
			IBLBaker (std::shared_ptr< Vulkan::Device > device, Tessaline::ShaderManager & shaderManager) noexcept;

			IBLBaker (const IBLBaker & copy) = delete;
			IBLBaker (IBLBaker && other) = delete;
			IBLBaker & operator= (const IBLBaker & copy) = delete;
			IBLBaker & operator= (IBLBaker && other) = delete;

			/** @brief Releases the command buffer, the command pool, the pipelines and the layouts. */
			~IBLBaker ();

			/**
			 * @brief Bakes the BRDF lookup table into a created texture of role BRDFLut and waits for it; the texture is then
			 * shader-read-only. Any thread. @return false, with an Error, on any failure (every temporary object released).
			 */
			[[nodiscard]]
			bool generateBRDFLut (const IBLTexture & destination) const;

			/** @brief Makes, once, the environment layouts, pipelines, command pool and buffer. Any thread. @return false, with an Error, when they cannot be made. */
			bool ensureEnvironmentPipelines ();

			/**
			 * @brief Binds a created cubemap source to the levels of a created PrefilteredCubemap and to a created
			 * IrradianceCubemap. @return Null, with an Error, for a wrong source or destination or a descriptor failure.
			 */
			[[nodiscard]]
			std::unique_ptr< EnvironmentBindings > createEnvironmentBindings (const Vulkan::TextureInterface & source, const IBLTexture & irradiance, const IBLTexture & prefiltered);

			/** @brief Records one image barrier over the six faces of the barrier's levels (colour aspect, no ownership transfer). */
			static void recordCubeBarrier (const Vulkan::CommandBuffer & commandBuffer, VkImage image, const CubeBarrier & barrier) noexcept;

			/**
			 * @brief Records the bake of prefiltered level m (size max(1, 128 >> m)) from the bound source of face size
			 * sourceSize, with its barriers: the level is shader-read-only afterwards. Needs ensureEnvironmentPipelines().
			 */
			void recordPrefilterMip (const Vulkan::CommandBuffer & commandBuffer, const EnvironmentBindings & bindings, uint32_t level, const IBLTexture & prefiltered, uint32_t sourceSize, const StarMask & starMask) const noexcept;

			/** @brief Records the irradiance bake with its barriers: the cubemap is shader-read-only afterwards. Needs ensureEnvironmentPipelines(). */
			void recordIrradiance (const Vulkan::CommandBuffer & commandBuffer, const EnvironmentBindings & bindings, const IBLTexture & irradiance, uint32_t sourceSize, const StarMask & starMask) const noexcept;

			/**
			 * @brief Bakes every prefiltered level and the irradiance of a source cubemap and waits for them; one bake at a
			 * time. @return false, with an Error, on any failure.
			 */
			[[nodiscard]]
			bool bakeEnvironment (const Vulkan::TextureInterface & source, const IBLTexture & irradiance, const IBLTexture & prefiltered, const StarMask & starMask);

			/** @brief The environment layouts and the prefilter pipeline, for the probe convolver; null before ensureEnvironmentPipelines(). */
			[[nodiscard]]
			const std::shared_ptr< Vulkan::DescriptorSetLayout > & environmentDescriptorSetLayout () const noexcept { return m_environmentSetLayout; }

			[[nodiscard]]
			const std::shared_ptr< Vulkan::PipelineLayout > & environmentPipelineLayout () const noexcept { return m_environmentPipelineLayout; }

			[[nodiscard]]
			const Vulkan::ComputePipeline * prefilterPipeline () const noexcept { return m_prefilterPipeline.get(); }

		private:

			/** @brief Records one environment pass: the barriers around the dispatch of a pipeline over a level. */
			void recordEnvironmentPass (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::ComputePipeline & pipeline, const Vulkan::DescriptorSet & set, const IBLTexture & destination, uint32_t level, const PushConstants & pushConstants) const noexcept;

			/** @brief Submits to the first graphics queue and waits for it to be idle. */
			[[nodiscard]]
			bool submitAndWait (const Vulkan::CommandBuffer & commandBuffer) const;

			std::shared_ptr< Vulkan::Device > m_device;
			Tessaline::ShaderManager & m_shaderManager;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_environmentSetLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_environmentPipelineLayout;
			std::unique_ptr< Vulkan::ComputePipeline > m_prefilterPipeline;
			std::unique_ptr< Vulkan::ComputePipeline > m_irradiancePipeline;
			std::shared_ptr< Vulkan::CommandPool > m_commandPool;
			std::unique_ptr< Vulkan::CommandBuffer > m_commandBuffer;
			std::mutex m_pipelinesMutex;
	};
}
