#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Base/Math/Vector.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief The radiance of the standard material (roughness 1, dielectric) towards the eye, lit by a white light of
	 * that illuminance coming from toLight: the Lambert term of the albedo and the GGX term with Schlick's Fresnel and
	 * geometry, as the lit frame takes them. Unit vectors.
	 */
	inline float
	matteRadiance (const Base::Math::Vector< 3, float > & normal, const Base::Math::Vector< 3, float > & toLight, const Base::Math::Vector< 3, float > & toEye, float illuminance, float albedo)
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		constexpr float Pi{std::numbers::pi_v< float >};
		const Vector3 half = (toEye + toLight).normalized();
		const float NdotL = std::max(Vector3::dotProduct(normal, toLight), 0.0F);
		const float NdotV = std::max(Vector3::dotProduct(normal, toEye), 0.0F);
		const float NdotH = std::max(Vector3::dotProduct(normal, half), 0.0F);
		const float HdotV = std::max(Vector3::dotProduct(half, toEye), 0.0F);

		/* Roughness 1: alpha² = 1, k = (1 + 1)² / 8. */
		const float ndfDenominator = NdotH * NdotH * (1.0F - 1.0F) + 1.0F;
		const float distribution = 1.0F / (Pi * ndfDenominator * ndfDenominator);
		constexpr float K{0.5F};
		const auto schlickGGX = [] (float cosine) { return cosine / (cosine * (1.0F - K) + K); };
		const float fresnel = 0.04F + (1.0F - 0.04F) * std::pow(1.0F - HdotV, 5.0F);
		const float specular = distribution * schlickGGX(NdotV) * schlickGGX(NdotL) * fresnel / (4.0F * NdotV * NdotL + 0.0001F);
		const float diffuse = (1.0F - fresnel) * albedo / Pi;

		return (diffuse + specular) * illuminance * NdotL;
	}
}
