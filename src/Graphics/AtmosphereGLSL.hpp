#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "AtmosphereParameters.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief The GPU side of an atmosphere: the std140 block `AtmosphereParameters` (instance `atmosphere`, eight vec4,
	 * 128 bytes) with its packing, and the GLSL functions that every shader reading the sky's tables shares (all named
	 * "atm…"). Pure text and value builders: any thread.
	 */
	class AtmosphereGLSL final
	{
		public:

			/** @brief The byte size of the uniform block. */
			static constexpr uint32_t UniformBlockBytes{128};
			/** @brief The sky-view table's size, which the sky-view mapping targets. */
			static constexpr uint32_t SkyViewWidth{192};
			static constexpr uint32_t SkyViewHeight{108};
			/** @brief `atmLunarReflectance`(1, 1, 0): the lunar reflectance at full phase. */
			static constexpr float FullPhaseLunarReflectance{0.21751176F};

			/** @brief One GLSL function: return type, name, up to four (type, name) parameters and the body text. */
			struct FunctionSource
			{
				struct Parameter
				{
					std::string_view type;
					std::string_view name;
				};

				std::string_view returnType;
				std::string_view name;
				std::array< Parameter, 4 > parameters{};
				uint32_t parameterCount{0};
				std::string_view body;
			};

			/** @brief The block packed as 32 floats: radii, Rayleigh, Mie scattering, Mie extinction, Mie absorption, absorption extinction, ground albedo, Mie g. */
			using PackedBlock = std::array< float, UniformBlockBytes / sizeof(float) >;

			AtmosphereGLSL () = delete;

			/** @brief The text of one function: "type name (params)", then the body between a line "{" and a line "}", then a blank line. */
			[[nodiscard]]
			static std::string toGLSL (const FunctionSource & function);

			/** @brief The std140 uniform block `AtmosphereParameters` at that set and binding, instance `atmosphere`. */
			[[nodiscard]]
			static std::string uniformBlockGLSL (uint32_t set, uint32_t binding);

			/**
			 * @brief The six shared functions in order: `atmFromUnitToSubUv`, `atmRaySphereNearest`,
			 * `atmTransmittanceParametersToUv`, `atmSkyViewParametersToUv`, `atmSkyViewLookup`, `atmGrade`. They read
			 * the block instance `atmosphere`, which a shader declares before them.
			 */
			[[nodiscard]]
			static std::string sharedFunctionsGLSL ();

			/** @brief The six shared functions in that order, then `atmLunarReflectance`: what a stage that draws the sky and its moons declares. */
			[[nodiscard]]
			static const std::array< const FunctionSource *, 7 > & skyFunctions () noexcept;

			/** @brief `atmLunarReflectance` (cosIncidence, cosEmission, phaseAngle), included by the shaders that draw moons. */
			[[nodiscard]]
			static const FunctionSource & lunarReflectanceFunction () noexcept;

			/**
			 * @brief Packs a parameter set with the ground albedo in force: scale heights floored at 0.001 km and
			 * turned into −1 / height, Mie extinction summed, Mie g clamped to [−0.999, 0.999].
			 */
			[[nodiscard]]
			static PackedBlock packUniformBlock (const AtmosphereParameters & parameters, const AtmosphereParameters::Vector3 & groundAlbedo) noexcept;
	};
}
