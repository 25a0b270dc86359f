/*
 * Turns GLSL text into a compute pipeline in two stages, shader module then pipeline object, and
 * stops with one trace at the first stage that fails.
 */
#include "ComputePrograms.hpp"

#include "Graphics/Renderer.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Tracer.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/ShaderModule.hpp"

namespace Ovl::Graphics
{
	std::unique_ptr< Vulkan::ComputePipeline >
	buildComputePipeline (Renderer & renderer, const char * tracerTag, const std::shared_ptr< Vulkan::PipelineLayout > & layout, const char * name, const std::string & source)
	{
		const auto module = renderer.shaderManager().getShaderModuleFromSourceCode(renderer.device(), name, Tessaline::ShaderType::ComputeShader, source);

		if ( module == nullptr )
		{
			TraceError{tracerTag} << "Failed to compile the compute shader '" << name << "' !";

			return nullptr;
		}

		auto pipeline = std::make_unique< Vulkan::ComputePipeline >(renderer.device(), layout);

		// The short-circuit keeps createOnHardware() from running when the module was not
		// accepted; on either failure the unique_ptr destroys the unfinished pipeline on return.
		if ( !pipeline->setShaderModule(*module) || !pipeline->createOnHardware() )
		{
			TraceError{tracerTag} << "Unable to create the compute pipeline '" << name << "' !";

			return nullptr;
		}

		return pipeline;
	}
}
