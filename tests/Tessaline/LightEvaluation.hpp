#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "Support/GLSLCompiler.hpp"
#include "Support/TessalineTesting.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Tessaline/ComputeShader.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"

namespace Ovl::Tests
{
	using Vec4Results = std::vector< std::array< float, 4 > >;

	/** @brief A float as GLSL text that reads back as the very same float32. */
	inline std::string
	exactGLSLFloat (double value)
	{
		std::array< char, 32 > buffer{};
		std::snprintf(buffer.data(), buffer.size(), "%.9g", value);
		std::string text{buffer.data()};

		return text.find_first_of(".en") == std::string::npos ? text + ".0" : text;
	}

	/** @brief A vec3 of such floats. */
	template< typename component_t >
	std::string
	exactGLSLVec3 (const std::array< component_t, 3 > & v)
	{
		return "vec3(" + exactGLSLFloat(v[0]) + ", " + exactGLSLFloat(v[1]) + ", " + exactGLSLFloat(v[2]) + ")";
	}

	/**
	 * @brief The clamped-cosine integral over the segment from a to b (seen from the origin, z the normal) by the
	 * midpoint rule: (2d/π)·max(p.z, 0)/|p|⁴ along it, d the distance from the origin to the segment's line.
	 */
	inline double
	lineDiffuseQuadrature (const std::array< double, 3 > & a, const std::array< double, 3 > & b, int steps = 200000)
	{
		const std::array< double, 3 > segment{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
		const auto length = std::sqrt(segment[0] * segment[0] + segment[1] * segment[1] + segment[2] * segment[2]);

		if ( length == 0.0 )
		{
			return 0.0;
		}

		const std::array< double, 3 > direction{segment[0] / length, segment[1] / length, segment[2] / length};
		const auto along = a[0] * direction[0] + a[1] * direction[1] + a[2] * direction[2];
		const std::array< double, 3 > foot{a[0] - along * direction[0], a[1] - along * direction[1], a[2] - along * direction[2]};
		const auto d = std::sqrt(foot[0] * foot[0] + foot[1] * foot[1] + foot[2] * foot[2]);
		const auto step = length / steps;
		double sum = 0.0;

		for ( int index = 0; index < steps; ++index )
		{
			const auto t = (index + 0.5) * step;
			const std::array< double, 3 > p{a[0] + t * direction[0], a[1] + t * direction[1], a[2] + t * direction[2]};
			const auto squared = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];

			sum += std::max(p[2], 0.0) / (squared * squared);
		}

		return 2.0 * d / std::numbers::pi * sum * step;
	}

	/** @brief A combined image sampler of the evaluation set (binding 0 holds the results). */
	struct EvaluationTexture
	{
		uint32_t binding;
		const Vulkan::ImageView * view;
		const Vulkan::Sampler * sampler;
	};

	/**
	 * @brief Runs generated GLSL on lavapipe: one compute invocation whose body writes "results.values[i]" (vec4),
	 * after the declarations the caller adds to the stage; the values are read back in float32.
	 */
	class LightEvaluationTest : public VulkanCommandPoolFixture
	{
		protected:

			/**
			 * @brief Builds the stage (declare adds functions and constants), runs the body once and answers count
			 * vec4 results; none when a step fails (reported through the test).
			 */
			std::optional< Vec4Results >
			evaluate (const std::function< void (Tessaline::ComputeShader &) > & declare, const std::string & body, uint32_t count)
			{
				return this->evaluate(declare, body, count, {}, nullptr);
			}

			/**
			 * @brief The same with textures bound for the body; prepare records their uploads ahead of the dispatch, in
			 * the same command buffer.
			 */
			std::optional< Vec4Results >
			evaluate (const std::function< void (Tessaline::ComputeShader &) > & declare, const std::string & body, uint32_t count,
				const std::vector< EvaluationTexture > & textures, const std::function< void (const Vulkan::CommandBuffer &) > & prepare)
			{
				using namespace Vulkan;

				FakeGenerator generator{{}, "LightEvaluation"};
				Tessaline::ComputeShader stage{"LightEvaluation", "460", "core"};

				if ( declare )
				{
					declare(stage);
				}

				Tessaline::Declaration::ShaderStorageBlock results{0, 0, Tessaline::Declaration::MemoryLayout::Std430, "Results", "results"};
				results.addArrayMember(Tessaline::Declaration::VariableType::Vec4, "values", count);
				EXPECT_TRUE(stage.declare(results));
				stage.addInstruction(body);

				if ( !stage.generateSourceCode(generator) )
				{
					ADD_FAILURE() << "the evaluation stage was not generated";

					return std::nullopt;
				}

				std::string log;
				const auto words = compileGLSL(ShaderStage::Compute, stage.sourceCode(), &log);

				if ( !words.has_value() )
				{
					ADD_FAILURE() << log << stage.sourceCode();

					return std::nullopt;
				}

				EXPECT_TRUE(validateSPIRV(*words, false, &log)) << log;

				ShaderModule module{m_device, VK_SHADER_STAGE_COMPUTE_BIT, *words};
				auto setLayout = std::make_shared< DescriptorSetLayout >(m_device, "LightEvaluation");
				EXPECT_TRUE(setLayout->declare({0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));

				for ( const auto & texture : textures )
				{
					EXPECT_TRUE(setLayout->declare({texture.binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
				}

				if ( !module.createOnHardware() || !setLayout->createOnHardware() )
				{
					ADD_FAILURE() << "the shader module or the set layout was not created";

					return std::nullopt;
				}

				auto layout = std::make_shared< PipelineLayout >(m_device, "LightEvaluation", PipelineLayout::SetLayouts{setLayout}, PipelineLayout::PushConstantRanges{});
				ComputePipeline pipeline{m_device, layout};
				const auto bytes = static_cast< size_t >(count) * 4 * sizeof(float);
				Buffer output{m_device, 0, bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true};
				output.setHostReadable(true);
				auto descriptorPool = std::make_shared< DescriptorPool >(m_device, std::vector< VkDescriptorPoolSize >{
					{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, static_cast< uint32_t >(std::max< size_t >(textures.size(), 1))}}, 1);

				if ( !layout->createOnHardware() || !pipeline.setShaderModule(module) || !pipeline.createOnHardware() || !output.createOnHardware() || !descriptorPool->createOnHardware() )
				{
					ADD_FAILURE() << "the pipeline or its buffer was not created";

					return std::nullopt;
				}

				DescriptorSet set{descriptorPool, setLayout};

				if ( !set.create() || !set.writeStorageBuffer(0, {output.handle(), 0, VK_WHOLE_SIZE}) )
				{
					ADD_FAILURE() << "the descriptor set was not written";

					return std::nullopt;
				}

				for ( const auto & texture : textures )
				{
					EXPECT_TRUE(set.writeCombinedImageSampler(texture.binding, *texture.view, *texture.sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
				}

				const auto submitted = this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
					if ( prepare )
					{
						prepare(commandBuffer);
					}

					commandBuffer.bind(pipeline);
					commandBuffer.bind(set, *layout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
					commandBuffer.dispatch(1, 1, 1);
					commandBuffer.pipelineBarrier(Sync::BufferMemoryBarrier{output.handle(), VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT},
						VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT);
				});

				if ( !submitted )
				{
					ADD_FAILURE() << "the evaluation did not run";

					return std::nullopt;
				}

				Vec4Results values(count);
				const auto * data = output.mapMemory(0, output.bytes());

				if ( data == nullptr )
				{
					ADD_FAILURE() << "the results cannot be read";

					return std::nullopt;
				}

				std::memcpy(values.data(), data, bytes);
				output.unmapMemory(0, output.bytes());
				m_device->waitIdle("LightEvaluationTest");

				return values;
			}
	};
}
