#pragma once

#include <cstdint>
#include <string>

namespace Ovl::Graphics
{
	/**
	 * @brief The GLSL of the physical sky's four compute passes, assembled from fixed pieces: a header with the table
	 * switches, the atmosphere block and shared functions, the sky library (medium, phase functions, inverse table
	 * mappings), the one ray-marching integrator, the output declaration and the pass body. Distances are in km in a
	 * planet frame (centre at the origin, +Z up); the world is Y-up and the passes convert. Pure text: any thread.
	 */
	class SkyAtmosphereShaders final
	{
		public:

			enum class Pass : uint8_t
			{
				Transmittance,
				MultipleScattering,
				SkyView,
				AerialPerspective
			};

			/** @brief The texels of the moons and planets in the bodies block (4 moons × 3, 8 planets × 5). */
			static constexpr uint32_t BodyTexels{52};
			/** @brief The bodies block: a header vec4 then the body texels, std140. */
			static constexpr uint32_t BodiesBlockBytes{16 * (1 + BodyTexels)};
			/** @brief The push constants of the sky-view pass (two vec4) and of the aerial pass (a mat4 and three vec4). */
			static constexpr uint32_t SkyViewPushConstantBytes{32};
			static constexpr uint32_t AerialPushConstantBytes{112};

			SkyAtmosphereShaders () = delete;

			/** @brief The compute pipeline's name of a pass: "SkyTransmittanceCS", "SkyMultipleScatteringCS", "SkyViewCS", "SkyAerialPerspectiveCS". */
			[[nodiscard]]
			static const char * pipelineName (Pass pass) noexcept;

			/** @brief The whole source of a pass; its table images take the rgba32f qualifier, else rgba16f. */
			[[nodiscard]]
			static std::string source (Pass pass, bool rgba32fTables);

			/** @brief The sky library: constants, `atmSampleMedium`, the phase functions and the inverse table mappings. */
			[[nodiscard]]
			static const std::string & skyLibraryGLSL () noexcept;

			/** @brief The integrator `atmIntegrate` with the table reads the switches compile in. */
			[[nodiscard]]
			static const std::string & integratorGLSL () noexcept;
	};
}
