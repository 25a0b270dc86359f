#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Ovl::Vulkan
{
	class DescriptorSet;
	class DescriptorSetLayout;
	class PipelineLayout;
	class ShaderModule;
	class UniformBufferObject;
}

namespace Ovl::Graphics
{
	class IndirectPostProcessEffect;
	class Renderer;
}

/*
 * What the post-processor's shared passes (combine and denoise) build their programs with, beside the effect
 * contract's services: the two stages of a generated fullscreen program, its pipeline layout, the per-frame binding of
 * its parameter buffers and the GLSL text every generated program writes the same way. Rendering thread only.
 */
namespace Ovl::Graphics::SharedPass
{
	/** @brief The bytes of push constants of a shared pass: four floats, for the vertex and fragment stages. */
	inline constexpr uint32_t PushConstantsBytes{16};

	/** @brief The two stages of a fullscreen program. */
	struct FullscreenStages
	{
		std::shared_ptr< Vulkan::ShaderModule > vertex;
		std::shared_ptr< Vulkan::ShaderModule > fragment;
	};

	/** @brief The effect's shared vertex stage and that fragment source compiled under the name; empty when either fails (the shader manager traces). */
	[[nodiscard]]
	std::optional< FullscreenStages > compileFullscreenStages (const IndirectPostProcessEffect & effect, const std::string & name, const std::string & fragmentSource);

	/** @brief The layout manager's pipeline layout of one set and PushConstantsBytes of push constants; null on failure (the layer below traces). */
	[[nodiscard]]
	std::shared_ptr< Vulkan::PipelineLayout > pipelineLayout (Renderer & renderer, const std::shared_ptr< Vulkan::DescriptorSetLayout > & setLayout);

	/** @brief Writes each frame's uniform buffer into that frame's set at the binding; false when the lists differ in length or a write fails. */
	bool bindPerFrameBuffers (std::span< const std::unique_ptr< Vulkan::DescriptorSet > > sets, std::span< const std::unique_ptr< Vulkan::UniformBufferObject > > buffers, uint32_t binding);

	/** @brief A contribution's name as the prefix of its GLSL identifiers: empty for none. */
	[[nodiscard]]
	inline std::string_view identifier (const char * name) noexcept { return name != nullptr ? std::string_view{name} : std::string_view{}; }

	/** @brief A contribution's name in a message: "?" for none. */
	[[nodiscard]]
	inline const char * messageName (const char * name) noexcept { return name != nullptr ? name : "?"; }

	/** @brief A program's name, also its shader's: the prefix, then "_" and the name of each contribution in order. */
	template< typename contribution_t >
	[[nodiscard]]
	std::string
	programName (std::string_view prefix, std::span< const contribution_t > contributions)
	{
		std::string name{prefix};

		for ( const auto & contribution : contributions )
		{
			name += "_";
			name += identifier(contribution.name);
		}

		return name;
	}

	/** @brief "layout(set = 0, binding = N) uniform sampler2D <name><suffix>;" and a newline. */
	[[nodiscard]]
	std::string samplerDeclaration (uint32_t binding, std::string_view name, std::string_view suffix);

	/**
	 * @brief A contribution's code in main(): the comment "/" "* --- name --- *" "/", then the code and the epilogue in a
	 * block of their own, so that the locals of two contributions never meet.
	 */
	[[nodiscard]]
	std::string codeBlock (const char * name, const std::string & code, const std::string & epilogue);
}
