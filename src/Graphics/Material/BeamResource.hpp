#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Base/ClassIdentity.hpp"
#include "Graphics/Material/RibbonMaterial.hpp"

namespace Ovl::Graphics::Material
{
	/**
	 * @brief The material of a light beam (a lightning arc, a laser, an energy bolt): an unlit ribbon that adds its light,
	 * brightest on its axis, built by the vertex stage from the beam's stations and arced by animated noise. The block
	 * "BeamMaterial" holds "beamRadiance" (colour × luminance, core exponent), "beamShape" (half width, arc amplitude,
	 * frequency, octaves) and "beamMotion" (seed, restrike rate, drift).
	 * @note Setters run on any thread (before or after creation); load() on a loading thread.
	 */
	class BeamResource final : public RibbonMaterial
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("MaterialBeamResource");

			static constexpr uint8_t Complexity{0};

			static constexpr float DefaultLuminance{5000.0F};
			static constexpr uint32_t MaxArcOctaves{8};

			/** @brief Red at 5000, the flag word with BlendingEnabled and Unlit added. */
			BeamResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			/** @brief The keys of a description. */
			static constexpr std::string_view DescriptionKeys[]{"Color", "Luminance", "HalfWidth", "CoreExponent", "ArcAmplitude", "ArcFrequency", "ArcOctaves", "Seed", "RestrikeRate", "Drift"};

			/** @brief Reads "Color" (kept when missing) and every other key, each reset to its initial value when missing or mistyped. Always succeeds once started. */
			bool load (const Json::Value & data) override;

			using RibbonMaterial::load;

			/** @brief The half width (at least 0). */
			void setHalfWidth (float value);

			/** @brief The core exponent of the glow profile (at least 0.1). */
			void setCoreExponent (float value);

			/** @brief The arcing: amplitude and frequency at least 0, octaves 1 to 8. */
			void setArc (float amplitude, float frequency, uint32_t octaves);

			/** @brief The arcing's motion: the seed's low 24 bits, a restrike rate (at least 0) and a drift. */
			void setArcMotion (uint32_t seed, float restrikeRate, float drift);

			/* Material operations. */

			[[nodiscard]] bool writesGeometryBuffer () const noexcept override { return false; }
			[[nodiscard]] BlendingMode blendingMode () const noexcept override { return BlendingMode::Add; }
			/** @brief A beam adds light: any other mode is ignored with a warning. */
			void enableBlending (BlendingMode mode) override;
			[[nodiscard]] std::string reactiveMaskExpression () const override;
			[[nodiscard]] std::string fragmentColor () const override;

			[[nodiscard]]
			Tessaline::Declaration::UniformBlock getUniformBlock (uint32_t set, uint32_t binding) const override;

			/** @brief The stage builds the beam ribbon from "beamShape" and "beamMotion". */
			bool prepareVertexStage (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const override;
			bool generateVertexShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const override;
			/** @brief beamProfile (1 on the axis, 0 at the edges) and beamLight (the profile times the coverage). */
			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::LightGenerator & lightGenerator, Tessaline::FragmentShader & fragmentShader) const override;
	};
}
