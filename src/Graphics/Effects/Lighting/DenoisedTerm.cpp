/*
 * Makes three targets of one size and format, then lends them to the shared passes: the denoise
 * goes from the raw target through the horizontal blur to the vertical one, and the combine
 * samples that last. A single flag gates both contributions. The order is create, record into the
 * raw target, note it, then ask for contributions.
 */
#include "DenoisedTerm.hpp"

#include <tuple>

#include "Tracer.hpp"

namespace Ovl::Graphics::Effects::Lighting
{
	bool
	DenoisedTerm::create (Renderer & renderer, uint32_t width, uint32_t height, VkFormat format, const Names & names, const char * tag)
	{
		const std::array< std::tuple< IntermediateRenderTarget *, const char *, const char * >, 3 > targets{{
			{&m_raw, names.raw, names.rawFailure}, {&m_blurH, names.blurH, names.blurHFailure}, {&m_blurV, names.blurV, names.blurVFailure}
		}};

		// The first failure ends the loop, and targets already made stay until destroy().
		for ( const auto & [target, name, failure] : targets )
		{
			/* Readable by a copy, for captures and checks. */
			if ( !target->create(renderer, width, height, format, name, VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
			{
				TraceError{tag} << failure;

				return false;
			}
		}

		return true;
	}

	void
	DenoisedTerm::destroy () noexcept
	{
		// Cleared with the targets, so that no contribution points at a destroyed one.
		m_recorded = false;
		m_blurV.destroy();
		m_blurH.destroy();
		m_raw.destroy();
	}

	IndirectPostProcessEffect::DenoiseContribution
	DenoisedTerm::denoiseContribution (const char * name, const char * code, const std::array< float, 4 > & dynamics)
	{
		if ( !m_recorded )
		{
			return {};
		}

		IndirectPostProcessEffect::DenoiseContribution contribution;
		contribution.name = name;
		contribution.source = &m_raw;
		contribution.targetA = &m_blurH;
		contribution.targetB = &m_blurV;
		contribution.dynamics = dynamics;
		contribution.code = code;

		return contribution;
	}

	IndirectPostProcessEffect::CombineContribution
	DenoisedTerm::combineContribution (const char * name, const char * code, float intensity) const
	{
		if ( !m_recorded )
		{
			return {};
		}

		IndirectPostProcessEffect::CombineContribution contribution;
		contribution.name = name;
		// The contribution's name is the prefix in the GLSL: "rtao" is read there as rtaoTex.
		contribution.textures[0] = {"Tex", &m_blurV};
		contribution.textureCount = 1;
		contribution.needsMaterialProperties = true;
		contribution.dynamics[0] = {intensity, 0.0F, 0.0F, 0.0F};
		contribution.dynamicsCount = 1;
		contribution.code = code;

		return contribution;
	}
}
