#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

#include "Base/FastJSON.hpp"
#include "Graphics/SharedUniformBuffer.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Tessaline/AbstractShader.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Tests
{
	/** @brief A JSON text written by a material test (a description, a "Data" object); null, with a failure, when it does not parse. */
	inline
	Json::Value
	parseJSON (const std::string & text)
	{
		const auto root = Base::FastJSON::getRootFromString(text, 64, false);
		EXPECT_TRUE(root.has_value()) << text;

		return root.value_or(Json::Value{});
	}

	/** @brief One region of a shared buffer's element, read back through a mapping of its bank; zeros, with a failure, when it cannot be mapped. */
	template< typename block_t >
	block_t
	readElement (const Graphics::SharedUniformBuffer & buffer, uint32_t index, uint32_t region)
	{
		const auto info = buffer.getDescriptorInfoForElement(index, region);
		const auto * bank = buffer.uniformBufferObject(index);
		block_t block{};

		if ( bank == nullptr )
		{
			ADD_FAILURE() << "no bank";

			return block;
		}

		const auto * memory = static_cast< const std::byte * >(bank->mapMemory(0, buffer.bankSize()));
		EXPECT_NE(memory, nullptr);

		if ( memory != nullptr )
		{
			std::memcpy(&block, memory + info.offset, sizeof(block));
			bank->unmapMemory(0, buffer.bankSize());
		}

		return block;
	}

	/** @brief Compiles a generated stage with glslang and validates it with spirv-val, the source shown on failure. */
	inline
	void
	expectCompiles (const Tessaline::AbstractShader & stage, ShaderStage kind)
	{
		SCOPED_TRACE(stage.name());
		std::string log;
		const auto words = compileGLSL(kind, stage.sourceCode(), &log);
		ASSERT_TRUE(words.has_value()) << log << "\n" << stage.sourceCode();
		EXPECT_TRUE(validateSPIRV(*words, false, &log)) << log << "\n" << stage.sourceCode();
	}
}
