#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Base/ClassIdentity.hpp"
#include "Base/Math/Vector.hpp"
#include "Graphics/Material/RibbonMaterial.hpp"

namespace Ovl::Graphics::Material
{
	/**
	 * @brief The material of a world path (a route, a trajectory line): an opaque, unlit, self-coloured ribbon built by
	 * the vertex stage along the path's points, with round or mitred joins, in world units or pixels, lying flat or
	 * facing the eye. Its round ends cut its shadow too. The block "PathMaterial" holds "pathRadiance",
	 * "pathStyle" (half width, in pixels, round joins, miter limit) and "pathPlacement" (depth offset, flat normal).
	 * @note Setters run on any thread (before or after creation); load() on a loading thread.
	 */
	class PathResource final : public RibbonMaterial
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("MaterialPathResource");

			static constexpr uint8_t Complexity{0};

			static constexpr float DefaultLuminance{250.0F};

			using Vector3 = Base::Math::Vector< 3, float >;

			/** @brief White at 250, the flag word with Unlit added. */
			PathResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			/** @brief The keys of a description. */
			static constexpr std::string_view DescriptionKeys[]{"Color", "Luminance", "HalfWidth", "WidthInPixels", "RoundJoins", "MiterLimit"};

			/** @brief Reads "Color" (kept when missing) and the style keys, each reset to its initial value when missing or mistyped. */
			bool load (const Json::Value & data) override;

			using RibbonMaterial::load;

			/** @brief The half width (at least 0), in pixels or in world units. */
			void setWidth (float width, bool inPixels);

			/** @brief Round or mitred joins, the miter limit at least 1. */
			void setJoins (bool round, float miterLimit);

			/** @brief Lying across that normal (normalised) when flat and the normal is usable; facing the eye otherwise. */
			void setFlat (bool flat, const Vector3 & normal);

			/** @brief The pull toward the eye (a finite value above 0, else 0). */
			void setDepthOffset (float value);

			/* Material operations. */

			[[nodiscard]] bool requiresAlphaTestedShadows () const noexcept override { return true; }
			[[nodiscard]] BlendingMode blendingMode () const noexcept override { return BlendingMode::None; }
			/** @brief A path is opaque: every mode is ignored with a warning. */
			void enableBlending (BlendingMode mode) override;
			[[nodiscard]] std::string fragmentColor () const override;

			[[nodiscard]]
			Tessaline::Declaration::UniformBlock getUniformBlock (uint32_t set, uint32_t binding) const override;

			/** @brief The stage builds the path ribbon from "pathStyle" and "pathPlacement". */
			bool prepareVertexStage (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const override;
			bool generateVertexShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const override;
			/** @brief The round-end discard. */
			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::LightGenerator & lightGenerator, Tessaline::FragmentShader & fragmentShader) const override;
			bool generateShadowVertexCode (const Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const override;
			bool generateShadowAlphaTestCode (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;
	};
}
