/*
 * Lays the air's haze over the drawn scene in one fullscreen draw, with an AtmospherePass holding
 * the output, the pipeline and the per-frame sets. create() joins the shared scene inputs to Body.
 * In a frame, execute() takes the set of the current slot, binds five textures to it, pushes the
 * camera data and returns the pass's output. When something it needs is absent it returns its
 * input, so the chain goes on with the frame as it was.
 */
#include "AerialPerspective.hpp"
#include "AerialPerspective.Shaders.hpp"

#include <algorithm>
#include <string>

#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SkyAtmosphere.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Vulkan/DescriptorSet.hpp"

namespace Ovl::Graphics::Effects::Atmosphere
{
	using namespace AerialPerspectiveShaders;


	// Five samplers: the three that SceneInputsGLSL declares, then the two volumes Body declares
	// at bindings 3 and 4.
	AerialPerspective::AerialPerspective (Renderer & renderer) noexcept
		: IndirectPostProcessEffect{renderer},
		m_pass{{TracerTag, "AP_Output", "Failed to create the output target !",
			"AP_Apply_FS", "AP_Apply", "APDescSet", 5, 0, sizeof(PushConstants)}}
	{

	}

	AerialPerspective::~AerialPerspective ()
	{
		this->destroy();
	}

	bool
	AerialPerspective::create (uint32_t width, uint32_t height)
	{
		return m_pass.create(*this, std::string{SceneInputsGLSL} + Body, width, height);
	}

	void
	AerialPerspective::destroy () noexcept
	{
		m_pass.destroy();
	}

	bool
	AerialPerspective::bindInputs (const Vulkan::DescriptorSet & set, const std::array< const Vulkan::TextureInterface *, 5 > & inputs)
	{
		/* A texture not made yet (the sky's volumes before its first computation) is not handed to the set, which would
		 * trace it on every frame that tries again. */
		if ( !std::ranges::all_of(inputs, [] (const Vulkan::TextureInterface * texture) { return texture->isCreated(); }) )
		{
			return false;
		}

		// The array index is the binding number, so the caller's order must follow the shader's.
		for ( uint32_t binding = 0; binding < inputs.size(); ++binding )
		{
			if ( !set.writeCombinedImageSampler(binding, *inputs[binding]) )
			{
				return false;
			}
		}

		return true;
	}

	const Vulkan::TextureInterface &
	AerialPerspective::execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context)
	{
		const auto target = this->renderer().mainRenderTarget();

		const auto * frameSet = m_pass.frameSet(this->renderer());

		if ( context.skyAtmosphere == nullptr || context.depth == nullptr || context.materialProperties == nullptr || frameSet == nullptr || target == nullptr )
		{
			return input;
		}

		const auto & set = *frameSet;
		const auto & sky = *context.skyAtmosphere;

		if ( !bindInputs(set, {&input, context.depth, context.materialProperties, &sky.aerialInscatterTexture(), &sky.aerialTransmittanceTexture()}) )
		{
			m_bindFailure.trace(TracerTag, "Unable to bind the inputs of the aerial perspective !");

			return input;
		}

		PushConstants values;
		// The shader divides the distance in km by 4 and takes a square root over the 32 slices: a
		// surface at 8 km is slice 2, read at depth sqrt(2 / 32) = 0.25.
		values.parameters = {context.preExposure, KilometresPerSlice, SliceCount, 0.0F};

		/* The camera's rotation only: the surface comes out as an offset from the eye. */
		const auto & viewMatrices = target->viewMatrices();
		auto rotation = viewMatrices.viewMatrix(context.renderStateIndex, false, 0);
		// Elements 12 to 14 are the translation; left in, the shader's length() would not measure
		// from the eye.
		rotation[12] = 0.0F;
		rotation[13] = 0.0F;
		rotation[14] = 0.0F;

		const auto inverse = (viewMatrices.projectionMatrix(context.renderStateIndex) * rotation).inverse();
		std::copy_n(inverse.data(), 16, values.inverseRelativeViewProjection.begin());

		m_pass.record(commandBuffer, set, &values);
		// Re-arms the trace, so that a later failure is reported again.
		m_bindFailure.succeeded();

		return m_pass.output();
	}
}
