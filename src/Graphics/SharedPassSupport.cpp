/*
 * Gives the shared passes the pieces of a generated fullscreen program: compiled stages, a
 * pipeline layout, bound parameter buffers and snippets of GLSL text. The functions keep no state
 * of their own; shader modules and layouts are requested from the renderer's managers, and
 * failures come back as an empty, null or false result.
 */
#include "SharedPassSupport.hpp"

#include "Graphics/PostProcessEffect.hpp"
#include "Graphics/Renderer.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Graphics::SharedPass
{
	std::optional< FullscreenStages >
	compileFullscreenStages (const IndirectPostProcessEffect & effect, const std::string & name, const std::string & fragmentSource)
	{
		auto & renderer = effect.renderer();
		FullscreenStages stages{
			effect.getFullscreenVertexShader(),
			renderer.shaderManager().getShaderModuleFromSourceCode(renderer.device(), name, Tessaline::ShaderType::FragmentShader, fragmentSource)
		};

		// Both stages are requested before this test, so a caller never receives half a program.
		if ( stages.vertex == nullptr || stages.fragment == nullptr )
		{
			return std::nullopt;
		}

		return stages;
	}

	std::shared_ptr< Vulkan::PipelineLayout >
	pipelineLayout (Renderer & renderer, const std::shared_ptr< Vulkan::DescriptorSetLayout > & setLayout)
	{
		return renderer.layoutManager().getPipelineLayout(Vulkan::PipelineLayout::SetLayouts{setLayout},
			Vulkan::PipelineLayout::PushConstantRanges{VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, PushConstantsBytes}});
	}

	bool
	bindPerFrameBuffers (std::span< const std::unique_ptr< Vulkan::DescriptorSet > > sets, std::span< const std::unique_ptr< Vulkan::UniformBufferObject > > buffers, uint32_t binding)
	{
		// Sets and buffers are paired by index, so the lengths must match before the loop indexes
		// both.
		if ( sets.size() != buffers.size() )
		{
			return false;
		}

		for ( size_t frame = 0; frame < sets.size(); ++frame )
		{
			// Stops at the first failure; the sets of earlier frames keep what was written to
			// them.
			if ( !sets[frame]->writeUniformBufferObject(binding, *buffers[frame]) )
			{
				return false;
			}
		}

		return true;
	}

	std::string
	samplerDeclaration (uint32_t binding, std::string_view name, std::string_view suffix)
	{
		std::string declaration{"layout(set = 0, binding = " + std::to_string(binding) + ") uniform sampler2D "};
		declaration += name;
		declaration += suffix;
		declaration += ";\n";

		return declaration;
	}

	std::string
	codeBlock (const char * name, const std::string & code, const std::string & epilogue)
	{
		std::string block{"\n\t/* --- "};
		// Goes through identifier() because appending a null name directly would be undefined
		// behaviour.
		block += identifier(name);
		block += " --- */\n\t{\n";
		block += code;
		// The line break keeps a trailing line comment in the code from swallowing the epilogue.
		block += "\n";
		block += epilogue;
		block += "\t}\n";

		return block;
	}
}
