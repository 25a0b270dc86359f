#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/SkyAtmosphere.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/SynchInfo.hpp"

namespace Ovl::Tests
{
	using Texel = std::array< float, 4 >;

	/** @brief Where the sky tests submit their own work: a device, a command pool of its graphics family and a queue of it. */
	struct SkyDevice
	{
		std::shared_ptr< Vulkan::Device > device;
		std::shared_ptr< Vulkan::CommandPool > pool;
		Vulkan::Queue * queue{nullptr};
	};

	/** @brief Records into a fresh command buffer, submits it with a fence and waits. */
	inline bool
	submitAndWait (const SkyDevice & gpu, const std::function< void (const Vulkan::CommandBuffer &) > & record)
	{
		const Vulkan::CommandBuffer commandBuffer{gpu.pool};

		if ( !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			return false;
		}

		record(commandBuffer);

		if ( !commandBuffer.end() )
		{
			return false;
		}

		Vulkan::Sync::Fence fence{gpu.device};

		if ( !fence.createOnHardware() )
		{
			return false;
		}

		Vulkan::SynchInfo synchInfo;
		synchInfo.fence = fence.handle();

		return gpu.queue->submit(commandBuffer.handle(), synchInfo) && fence.wait(GPUWaitLimit);
	}

	/**
	 * @brief Every texel of a shader-read-only texture (2D or 3D, one level), fetched by a compute pass into a
	 * host-visible buffer: the test's own read-back, independent of the engine's transfer paths. Row-major, then slices.
	 */
	inline std::vector< Texel >
	readTexels (const SkyDevice & gpu, const Vulkan::TextureInterface & texture)
	{
		using namespace Ovl::Vulkan;

		const auto & image = *texture.image();
		const auto is3D = texture.dimensions() == 3;
		const auto width = image.width();
		const auto height = image.height();
		const auto depth = is3D ? image.depth() : 1U;
		const auto count = static_cast< size_t >(width) * height * depth;

		const std::string source = std::string{"#version 450\nlayout(local_size_x = 1) in;\n"} +
			"layout(set = 0, binding = 0) uniform " + (is3D ? "sampler3D" : "sampler2D") + " table;\n"
			"layout(std430, set = 0, binding = 1) buffer Out { vec4 texels[]; } outTexels;\n"
			"void main ()\n{\n\tconst uvec3 p = gl_GlobalInvocationID;\n"
			"\tconst uint index = (p.z * " + std::to_string(height) + "u + p.y) * " + std::to_string(width) + "u + p.x;\n" +
			(is3D ? "\toutTexels.texels[index] = texelFetch(table, ivec3(p), 0);\n" : "\toutTexels.texels[index] = texelFetch(table, ivec2(p.xy), 0);\n") + "}\n";

		std::string log;
		const auto words = compileGLSL(ShaderStage::Compute, source, &log);

		if ( !words.has_value() )
		{
			ADD_FAILURE() << log;

			return {};
		}

		const auto & device = gpu.device;
		ShaderModule module{device, VK_SHADER_STAGE_COMPUTE_BIT, *words};
		auto setLayout = std::make_shared< DescriptorSetLayout >(device, "SkyTableReader");
		static_cast< void >(setLayout->declare({0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
		static_cast< void >(setLayout->declare({1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
		auto layout = std::make_shared< PipelineLayout >(device, "SkyTableReader", PipelineLayout::SetLayouts{setLayout}, PipelineLayout::PushConstantRanges{});
		ComputePipeline pipeline{device, layout};
		Buffer output{device, 0, count * sizeof(Texel), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true};
		output.setHostReadable(true);
		auto pool = std::make_shared< DescriptorPool >(device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}, {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}}, 1);

		if ( !module.createOnHardware() || !setLayout->createOnHardware() || !layout->createOnHardware() || !pipeline.setShaderModule(module) ||
			!pipeline.createOnHardware() || !output.createOnHardware() || !pool->createOnHardware() )
		{
			ADD_FAILURE() << "the read-back pass cannot be made";

			return {};
		}

		DescriptorSet set{pool, setLayout};

		if ( !set.create() || !set.writeCombinedImageSampler(0, *texture.imageView(), *texture.sampler(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) ||
			!set.writeStorageBuffer(1, {output.handle(), 0, VK_WHOLE_SIZE}) )
		{
			ADD_FAILURE() << "the read-back set cannot be written";

			return {};
		}

		const auto ran = submitAndWait(gpu, [&] (const CommandBuffer & commandBuffer) {
			commandBuffer.bind(pipeline);
			commandBuffer.bind(set, *layout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
			commandBuffer.dispatch(width, height, depth);
			commandBuffer.pipelineBarrier(Sync::BufferMemoryBarrier{output.handle(), VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT},
				VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT);
		});

		std::vector< Texel > texels(count);
		const auto * data = ran ? output.mapMemory(0, output.bytes()) : nullptr;

		if ( data == nullptr )
		{
			ADD_FAILURE() << "the read-back did not run";

			return {};
		}

		std::memcpy(texels.data(), data, count * sizeof(Texel));
		output.unmapMemory(0, output.bytes());

		return texels;
	}

	/** @brief Where a view direction falls in the sky-view table, and whether it meets the ground. */
	struct Lookup
	{
		double u;
		double v;
		bool ground;
	};

	/** @brief The test's own lookup of the sky-view table: a unit view direction (y up) for the star direction of the frame texture's first texel. */
	inline Lookup
	skyViewLookup (const std::array< double, 3 > & direction, const Texel & star, double viewHeight, double groundRadius)
	{
		const double lengths = std::hypot(direction[0], direction[2]) * std::hypot(static_cast< double >(star[0]), static_cast< double >(star[2]));
		const double lightViewCos = lengths <= 1e-6 ? 1.0 : std::clamp((direction[0] * star[0] + direction[2] * star[2]) / lengths, -1.0, 1.0);

		/* Downwards and within the horizon's cone: the ray meets the ground sphere. */
		const double mu = direction[1];
		const bool ground = mu < 0.0 && viewHeight * viewHeight * (mu * mu - 1.0) + groundRadius * groundRadius >= 0.0;

		const double horizon = std::sqrt(std::max(viewHeight * viewHeight - groundRadius * groundRadius, 0.0));
		const double beta = std::acos(std::clamp(horizon / viewHeight, -1.0, 1.0));
		const double zenithHorizonAngle = std::numbers::pi - beta;
		const double angle = std::acos(std::clamp(mu, -1.0, 1.0));
		const double v = ground ? std::sqrt(std::max((angle - zenithHorizonAngle) / beta, 0.0)) * 0.5 + 0.5 : (1.0 - std::sqrt(std::max(1.0 - angle / zenithHorizonAngle, 0.0))) * 0.5;
		const double u = std::sqrt(std::max(-lightViewCos * 0.5 + 0.5, 0.0));
		const auto sub = [] (double value, double resolution) { return (value + 0.5 / resolution) * (resolution / (resolution + 1.0)); };

		return {sub(u, Graphics::SkyAtmosphere::SkyViewSize.width), sub(v, Graphics::SkyAtmosphere::SkyViewSize.height), ground};
	}

	/** @brief A linear, edge-clamped sample of a row-major table. */
	inline std::array< double, 3 >
	bilinear (const std::vector< Texel > & table, uint32_t width, uint32_t height, double u, double v)
	{
		const double x = u * width - 0.5;
		const double y = v * height - 0.5;
		const double x0 = std::floor(x);
		const double y0 = std::floor(y);
		const double fx = x - x0;
		const double fy = y - y0;
		const auto at = [&] (double column, double row) {
			const auto c = static_cast< uint32_t >(std::clamp(column, 0.0, static_cast< double >(width - 1)));
			const auto r = static_cast< uint32_t >(std::clamp(row, 0.0, static_cast< double >(height - 1)));

			return table[static_cast< size_t >(r) * width + c];
		};

		std::array< double, 3 > result{};

		for ( size_t channel = 0; channel < 3; ++channel )
		{
			const double top = at(x0, y0)[channel] * (1.0 - fx) + at(x0 + 1.0, y0)[channel] * fx;
			const double bottom = at(x0, y0 + 1.0)[channel] * (1.0 - fx) + at(x0 + 1.0, y0 + 1.0)[channel] * fx;
			result[channel] = top * (1.0 - fy) + bottom * fy;
		}

		return result;
	}

	/** @brief The transmittance table's coordinates of a view from that height at that zenith cosine. */
	inline std::array< double, 2 >
	transmittanceUv (double viewHeight, double mu, double groundRadius, double topRadius)
	{
		const double H = std::sqrt(std::max(topRadius * topRadius - groundRadius * groundRadius, 0.0));
		const double rho = std::sqrt(std::max(viewHeight * viewHeight - groundRadius * groundRadius, 0.0));
		const double d = std::max(0.0, -viewHeight * mu + std::sqrt(std::max(viewHeight * viewHeight * (mu * mu - 1.0) + topRadius * topRadius, 0.0)));
		const double dMin = topRadius - viewHeight;
		const double dMax = rho + H;

		return {(d - dMin) / std::max(dMax - dMin, 1e-6), rho / std::max(H, 1e-6)};
	}

	/** @brief A window-less renderer on lavapipe with a command pool of the graphics family and a trace capture. */
	class SkyFixture : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_harness.start());
				const auto & device = m_harness.renderer().device();
				m_pool = std::make_shared< Vulkan::CommandPool >(device, device->graphicsQueues().familyIndex(), true, true);
				ASSERT_TRUE(m_pool->createOnHardware());
			}

			void
			TearDown () override
			{
				if ( m_harness.renderer().device() != nullptr )
				{
					m_harness.renderer().device()->waitIdle("SkyFixture");
				}

				m_pool.reset();
			}

			[[nodiscard]]
			Graphics::Renderer & renderer () noexcept { return m_harness.renderer(); }

			[[nodiscard]]
			const std::shared_ptr< Vulkan::Device > & device () noexcept { return m_harness.renderer().device(); }

			[[nodiscard]]
			Vulkan::Queue & queue () noexcept { return *this->device()->graphicsQueues().queue(Vulkan::QueuePriority::High); }

			/** @brief The fixture's device, pool and queue. */
			[[nodiscard]]
			SkyDevice gpu () noexcept { return {this->device(), m_pool, &this->queue()}; }

			/** @brief Records into a fresh command buffer, submits it with a fence and waits. */
			bool
			submitAndWait (const std::function< void (const Vulkan::CommandBuffer &) > & record)
			{
				return Tests::submitAndWait(this->gpu(), record);
			}

			/** @brief Every texel of a shader-read-only texture, as Tests::readTexels() reads it. */
			std::vector< Texel >
			readTexels (const Vulkan::TextureInterface & texture)
			{
				return Tests::readTexels(this->gpu(), texture);
			}

			RendererHarness m_harness{{"--window-less"}};
			TraceCapture m_traces;
			std::shared_ptr< Vulkan::CommandPool > m_pool;
	};
}
