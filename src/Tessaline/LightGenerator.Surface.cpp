#include "LightGenerator.hpp"

#include "Keys.hpp"

namespace Ovl::Tessaline
{
	using Graphics::RenderPassType;

	namespace
	{
		/** @brief clamp(expression, 0.0, 1.0). */
		std::string
		saturate (const std::string & expression)
		{
			return "clamp(" + expression + ", 0.0, 1.0)";
		}

		/** @brief The 4-bit field of a value in [0, 1]: uint(v * 15.0 + 0.5). */
		std::string
		nibble (const std::string & value)
		{
			return "uint(" + value + " * 15.0 + 0.5)";
		}
	}

	void
	LightGenerator::declareSurfaceReflection (const std::string & color, const std::string & amount)
	{
		this->store(SurfaceSlot::ReflectionColor, color, SurfaceFlag::Reflection);
		this->store(SurfaceSlot::ReflectionAmount, amount.empty() ? "(0.5)" : amount);
	}

	void
	LightGenerator::declareSurfaceRefraction (const std::string & color, const std::string & amount, const std::string & indexOfRefraction)
	{
		this->store(SurfaceSlot::RefractionColor, color, SurfaceFlag::Refraction);
		this->store(SurfaceSlot::RefractionAmount, amount.empty() ? "(0.0)" : amount);
		this->store(SurfaceSlot::RefractionIOR, indexOfRefraction.empty() ? "(1.0)" : indexOfRefraction);
	}

	void
	LightGenerator::declareSurfaceKHRSpecular (const std::string & factor, const std::string & colorFactor)
	{
		this->store(SurfaceSlot::KHRSpecularFactor, factor, SurfaceFlag::KHRSpecular);
		this->store(SurfaceSlot::KHRSpecularColorFactor, colorFactor);
	}

	void
	LightGenerator::declareSurfaceAutoIllumination (const std::string & color, const std::string & amount)
	{
		this->store(SurfaceSlot::AutoIlluminationColor, color, SurfaceFlag::AutoIllumination);
		this->store(SurfaceSlot::AutoIlluminationAmount, amount);
	}

	void
	LightGenerator::declareSurfaceAmbientOcclusion (const std::string & occlusion, const std::string & intensity)
	{
		this->store(SurfaceSlot::AmbientOcclusion, occlusion, SurfaceFlag::AmbientOcclusion);
		this->store(SurfaceSlot::AmbientOcclusionIntensity, intensity);
	}

	void
	LightGenerator::declareSurfaceClearCoat (const std::string & factor, const std::string & roughness)
	{
		this->store(SurfaceSlot::ClearCoatFactor, factor, SurfaceFlag::ClearCoat);
		this->store(SurfaceSlot::ClearCoatRoughness, roughness);
	}

	void
	LightGenerator::declareSurfaceClearCoatReflection (const std::string & normal, const std::string & color)
	{
		this->store(SurfaceSlot::ClearCoatReflectionNormal, normal);
		this->store(SurfaceSlot::ClearCoatReflectionColor, color);
	}

	void
	LightGenerator::declareSurfaceSubsurface (const std::string & intensity, const std::string & color, const std::string & radius)
	{
		this->store(SurfaceSlot::SubsurfaceIntensity, intensity, SurfaceFlag::Subsurface);
		this->store(SurfaceSlot::SubsurfaceColor, color);
		this->store(SurfaceSlot::SubsurfaceRadius, radius);
	}

	void
	LightGenerator::declareSurfaceSheen (const std::string & color, const std::string & roughness)
	{
		this->store(SurfaceSlot::SheenColor, color, SurfaceFlag::Sheen);
		this->store(SurfaceSlot::SheenRoughness, roughness);
	}

	void
	LightGenerator::declareSurfaceAnisotropy (const std::string & anisotropy, const std::string & rotation)
	{
		this->store(SurfaceSlot::Anisotropy, anisotropy, SurfaceFlag::Anisotropy);
		this->store(SurfaceSlot::AnisotropyRotation, rotation);
	}

	void
	LightGenerator::declareSurfaceTransmission (const std::string & factor, const std::string & color, const std::string & attenuationColor, const std::string & attenuationDistance, const std::string & thickness, bool requiresGrabPass)
	{
		this->store(SurfaceSlot::TransmissionFactor, factor, SurfaceFlag::Transmission);
		this->store(SurfaceSlot::TransmissionColor, color);
		this->store(SurfaceSlot::AttenuationColor, attenuationColor);
		this->store(SurfaceSlot::AttenuationDistance, attenuationDistance);
		this->store(SurfaceSlot::Thickness, thickness);
		m_flags.set(static_cast< size_t >(SurfaceFlag::TransmissionRequiresGrabPass), requiresGrabPass);
	}

	void
	LightGenerator::declareSurfaceIridescence (const std::string & factor, const std::string & indexOfRefraction, const std::string & thicknessMin, const std::string & thicknessMax, const std::string & thicknessTexture)
	{
		this->store(SurfaceSlot::IridescenceFactor, factor, SurfaceFlag::Iridescence);
		this->store(SurfaceSlot::IridescenceIOR, indexOfRefraction);
		this->store(SurfaceSlot::IridescenceThicknessMin, thicknessMin);
		this->store(SurfaceSlot::IridescenceThicknessMax, thicknessMax);
		this->store(SurfaceSlot::IridescenceThicknessTexture, thicknessTexture);
	}

	std::string
	LightGenerator::albedoShaderExpression () const
	{
		const auto & albedo = this->surface(SurfaceSlot::Albedo);

		return albedo.empty() ? "vec4(1.0, 1.0, 1.0, 1.0)" : albedo;
	}

	std::string
	LightGenerator::roughnessShaderExpression () const
	{
		const auto & roughness = this->surface(SurfaceSlot::Roughness);

		return roughness.empty() ? "0.5" : roughness;
	}

	std::string
	LightGenerator::metalnessShaderExpression () const
	{
		const auto & metalness = this->surface(SurfaceSlot::Metalness);

		return metalness.empty() ? "0.0" : metalness;
	}

	std::string
	LightGenerator::diffuseWeightShaderExpression () const
	{
		std::string weight;

		if ( const auto & metalness = this->surface(SurfaceSlot::Metalness); !metalness.empty() )
		{
			weight = "(1.0 - " + metalness + ")";
		}

		if ( const auto & transmission = this->surface(SurfaceSlot::TransmissionFactor); this->isDeclared(SurfaceFlag::Transmission) && !transmission.empty() )
		{
			if ( !weight.empty() )
			{
				weight += " * ";
			}

			weight += "(1.0 - " + transmission + ")";
		}

		return weight.empty() ? "1.0" : weight;
	}

	std::string
	LightGenerator::finalNormalViewSpaceExpression () const
	{
		if ( this->isDeclared(SurfaceFlag::NormalMapping) && !this->surface(SurfaceSlot::Normal).empty() )
		{
			return "N";
		}

		const std::string interpolated = "normalize(" + std::string{Keys::ShaderVariable::NormalViewSpace} + ")";

		if ( m_renderPassType != RenderPassType::AmbientPass )
		{
			return interpolated;
		}

		return "faceforward(" + interpolated + ", " + Keys::ShaderVariable::PositionViewSpace + ".xyz, " + interpolated + ")";
	}

	std::string
	LightGenerator::iridescenceThicknessExpression () const
	{
		const auto & texture = this->surface(SurfaceSlot::IridescenceThicknessTexture);

		return "mix(" + this->surface(SurfaceSlot::IridescenceThicknessMin) + ", " + this->surface(SurfaceSlot::IridescenceThicknessMax) + ", " + (texture.empty() ? std::string{"1.0"} : texture) + ")";
	}

	std::string
	LightGenerator::specularAntialiasedRoughness (const SpecularAntialiasingInput & input)
	{
		const std::string n{input.variableName};
		const std::string normal{input.normal};
		const std::string roughness{"clamp(" + std::string{input.roughness} + ", 0.0, 1.0)"};

		return "const vec3 " + n + "NormalDdx = dFdx(" + normal + ");\n"
			"const vec3 " + n + "NormalDdy = dFdy(" + normal + ");\n"
			"const float " + n + "Alpha = " + roughness + " * " + roughness + ";\n"
			"const float " + n + " = sqrt(sqrt(clamp(" + n + "Alpha * " + n + "Alpha + min(2.0 * 0.25 * (dot(" + n + "NormalDdx, " + n + "NormalDdx) + dot(" + n + "NormalDdy, " + n + "NormalDdy)), 0.18), 0.0, 1.0)));";
	}

	std::string
	LightGenerator::materialPropertiesExpression () const
	{
		const auto & metalness = this->surface(SurfaceSlot::Metalness);
		const auto & roughness = this->surface(SurfaceSlot::Roughness);
		const auto & iblIntensity = this->surface(SurfaceSlot::IBLIntensity);

		/* Reflectivity: the first rule that applies. */
		std::string reflectivity = "0.0";

		if ( const auto & declared = this->surface(SurfaceSlot::Reflectivity); this->isDeclared(SurfaceFlag::Reflectivity) && !declared.empty() )
		{
			reflectivity = saturate(declared);
		}
		else if ( this->isDeclared(SurfaceFlag::ReflectionFromTexture) )
		{
			reflectivity = "0.0";
		}
		else if ( !iblIntensity.empty() && this->isDeclared(SurfaceFlag::Reflection) )
		{
			if ( !roughness.empty() )
			{
				const auto scaled = iblIntensity + " * (1.0 - " + roughness + ")";

				reflectivity = saturate(metalness.empty() ? scaled : "max(" + scaled + ", " + metalness + ")");
			}
			else
			{
				reflectivity = saturate(iblIntensity);
			}
		}
		else if ( !metalness.empty() && !roughness.empty() )
		{
			reflectivity = saturate("max(" + metalness + ", 1.0 - " + roughness + ")");
		}
		else if ( const auto & amount = this->surface(SurfaceSlot::ReflectionAmount); this->isDeclared(SurfaceFlag::Reflection) && !amount.empty() )
		{
			reflectivity = saturate(amount);
		}

		/* Occlusion response. */
		const auto & aoResponse = this->surface(SurfaceSlot::AOResponse);
		std::string occlusion = aoResponse.empty() ? "1.0" : saturate(aoResponse);

		if ( const auto & intensity = this->surface(SurfaceSlot::AmbientOcclusionIntensity); this->isDeclared(SurfaceFlag::AmbientOcclusion) && !intensity.empty() )
		{
			occlusion = saturate(intensity) + " * " + occlusion;
		}

		/* Emission, off when the emissive strength is 0. */
		std::string emission = "0.0";

		if ( const auto & amount = this->surface(SurfaceSlot::AutoIlluminationAmount); this->isDeclared(SurfaceFlag::AutoIllumination) && !amount.empty() )
		{
			emission = saturate(amount);

			if ( const auto & strength = this->surface(SurfaceSlot::EmissiveStrength); !strength.empty() )
			{
				emission += " * (" + strength + " > 0.0 ? 1.0 : 0.0)";
			}
		}

		const auto & fogResponse = this->surface(SurfaceSlot::FogResponse);
		const auto fog = fogResponse.empty() ? std::string{"1.0"} : saturate(fogResponse);

		const auto & dofMask = this->surface(SurfaceSlot::DOFMask);
		const auto dof = dofMask.empty() ? std::string{"1.0"} : saturate(dofMask);

		const auto & condition = this->surface(SurfaceSlot::DeferredLightingCondition);
		const auto deferredBit = condition.empty() ? std::string{"0u"} : "((" + condition + ") ? 1u : 0u)";

		const auto & lightFace = this->surface(SurfaceSlot::LightFace);
		const auto lightFaceBit = lightFace.empty() ? std::string{"0u"} : "((" + lightFace + ") > 0.5 ? 2u : 0u)";

		return "vec4("
			"float((" + nibble(reflectivity) + " << 4u) | " + deferredBit + " | " + lightFaceBit + ") / 255.0, "
			"float((" + nibble(occlusion) + " << 4u) | 15u) / 255.0, "
			"float((15u << 4u) | " + nibble(emission) + ") / 255.0, "
			"float((" + nibble(fog) + " << 4u) | " + nibble(dof) + ") / 255.0)";
	}
}
