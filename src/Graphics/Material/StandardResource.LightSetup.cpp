/*
 * Describes the surface to the light generator as strings of shader code: usually the variable
 * name of a component where the material has one, and a MaterialUB expression where it does not.
 * setupLightGenerator() declares the base layers, then the optional ones, and finally records in
 * m_deferredLightingDeclared whether the structure of the material suits the deferred path.
 * deferredLightingEligible() later joins that record to the current parameter values, so it
 * depends on a set-up having run. The parameter test exists twice, in C++ and as a shader
 * condition, and both must change together.
 */
#include "StandardResource.hpp"

#include <cmath>
#include <mutex>

#include "Tessaline/Keys.hpp"
#include "Tessaline/LightGenerator.hpp"
#include "Tessaline/Names.hpp"
#include "Tracer.hpp"

/* The standard material's light generator set-up: which expression carries each surface quantity, layer by layer,
 * and whether the deferred light path may light the material. */

namespace Ovl::Graphics::Material
{
	namespace
	{
		using Tessaline::MaterialUB;

		/** @brief The variable name of a component, else the fallback expression. */
		std::string
		expressionOr (const Component::Interface * component, std::string fallback)
		{
			// A null component is the ordinary "no such layer" case. Without a metalness
			// component, for instance, the caller gets back the block expression it passed in;
			// with one, that fallback is built and dropped.
			return component != nullptr ? component->variableName() : std::move(fallback);
		}

		/* The layers the deferred light path cannot light. */
		constexpr std::array< ComponentType, 13 > ForwardOnlyLayers{
			ComponentType::Refraction, ComponentType::ClearCoat, ComponentType::ClearCoatRoughness, ComponentType::ClearCoatNormal,
			ComponentType::Subsurface, ComponentType::SubsurfaceThickness, ComponentType::Sheen, ComponentType::SheenRoughness,
			ComponentType::Anisotropy, ComponentType::Iridescence, ComponentType::IridescenceThickness, ComponentType::Specular,
			ComponentType::SpecularColor
		};
	}

	// Fails only for a material that is not created, and then leaves both the generator's surface
	// and m_deferredLightingDeclared untouched. Missing bindless textures are no failure: the
	// layers that need them are left out and a warning is traced.
	bool
	StandardResource::setupLightGenerator (Tessaline::LightGenerator & lightGenerator) const
	{
		const bool bindless = lightGenerator.bindlessTexturesTable();

		if ( !this->isFlagEnabled(IsCreated) )
		{
			TraceError{ClassId} << "The PBR material '" << this->name() << "' is not created !It can't configure the light generator.";

			return false;
		}

		/* The environment reflection and refraction, and every transmission, are written by the bindless environment
		 * code only: without it the surface is lit without them rather than reading variables nothing declares. */
		const bool environmentReflection = m_reflectionFromEnvironment && !this->isComponentPresent(ComponentType::Reflection);
		// A component of the material wins over the environment, as in the else branches of
		// setupLightingLayers(), so an environment flag hidden by a component must not cause the
		// warning below.
		const bool environmentRefraction = m_refractionFromEnvironment && !this->isComponentPresent(ComponentType::Refraction);

		if ( !bindless && (environmentReflection || environmentRefraction || this->declaresTransmission()) )
		{
			// The set-up can run several times for one material, so the once flag keeps the
			// warning from being repeated.
			std::call_once(m_environmentLayersTraced, [this] {
				TraceWarning{ClassId} << "The PBR material '" << this->name() << "' is lit without its environment reflection, refraction and transmission: only the bindless textures give them.";
			});
		}

		this->setupLightingLayers(lightGenerator, bindless);
		this->setupExtensionLayers(lightGenerator, bindless);

		// Recorded from the same state that the layers above were declared from, so the answer
		// given later matches the shader being set up and not a structure changed since.
		m_deferredLightingDeclared = this->deferredLightingStructure();

		// The condition tests the values that deferredLightingParameters() compares: an IOR of 1.5
		// with a specular factor of 1.0 and a white specular colour passes, an IOR of 1.45 does
		// not. If one side changed alone, the CPU and the shader would disagree about the same
		// material.
		if ( m_deferredLightingDeclared )
		{
			/* One boolean expression, no short-circuit &&: glslang writes && as a branch on its left operand, decided here by
			 * the material's block alone, and lavapipe (Mesa 22.3) compiles a shader with such a branch anew at every bind
			 * of its pipeline, keeping each compilation (host memory growing by megabytes per frame). */
			lightGenerator.declareSurfaceDeferredLightingCondition(
				"all(bvec3(" + MaterialUB("refractionIOR") + " == 1.5, " + MaterialUB("specularFactor") + " == 1.0, all(equal(" + MaterialUB("specularColorFactor") + ".rgb, vec3(1.0)))))");
		}

		return true;
	}

	void
	StandardResource::setupLightingLayers (Tessaline::LightGenerator & lightGenerator, bool bindless) const
	{
		// With shore foam, albedo and roughness are read from the foamed variables, and
		// setupExtensionLayers() does the same for transmission. Metalness and the normal keep
		// their usual expressions.
		const bool foam = this->isFlagEnabled(ShoreFoam);
		const std::string albedo = foam ? std::string{"SurfaceAlbedoFoamed"} : this->albedoExpression();

		lightGenerator.declareSurfaceAlbedo(albedo);

		if ( this->isFlagEnabled(BlendingEnabled) )
		{
			// The suffix binds to the end of the string, so albedoExpression() has to yield
			// something a swizzle can follow directly, such as a variable name. If OpacityEnabled
			// is also set without the alpha test, a second opacity declaration follows further
			// down.
			lightGenerator.declareSurfaceOpacity(albedo + ".a");
		}

		lightGenerator.declareSurfaceRoughness(foam ? std::string{"SurfaceRoughnessFoamed"} : expressionOr(this->component(ComponentType::Roughness), MaterialUB("roughness")));
		lightGenerator.declareSurfaceMetalness(expressionOr(this->component(ComponentType::Metalness), MaterialUB("metalness")));

		if ( const auto * normal = this->component(ComponentType::Normal); normal != nullptr )
		{
			lightGenerator.declareSurfaceNormal(normal->variableName());
		}

		// Order of preference: a reflection component, then the environment if bindless textures
		// are there, then no reflection declaration at all.
		if ( const auto * reflection = this->component(ComponentType::Reflection); reflection != nullptr )
		{
			lightGenerator.declareSurfaceReflection(reflection->variableName(), MaterialUB("reflectionAmount"));

			if ( m_reflectionFromTexture )
			{
				lightGenerator.setReflectionFromTexture();
			}

			if ( m_reflectionFromRenderTarget )
			{
				lightGenerator.setAbsoluteReflectionIntensity(m_reflectionPreExposure);
			}
		}
		else if ( m_reflectionFromEnvironment && bindless )
		{
			// The amount is the literal 1.0, so reflectionAmount does not scale an environment
			// reflection here, while it does scale a component's.
			lightGenerator.declareSurfaceReflection(SurfaceReflectionColor, "1.0");
		}

		if ( const auto * refraction = this->component(ComponentType::Refraction); refraction != nullptr )
		{
			lightGenerator.declareSurfaceRefraction(refraction->variableName(), MaterialUB("refractionAmount"), MaterialUB("refractionIOR"));

			if ( m_refractionFromRenderTarget )
			{
				lightGenerator.setAbsoluteRefractionIntensity(m_refractionPreExposure);
			}
		}
		else if ( m_refractionFromEnvironment && bindless )
		{
			// The amount is fixed as for the reflection, but the index of refraction still comes
			// from the material's block.
			lightGenerator.declareSurfaceRefraction(SurfaceRefractionColor, "1.0", MaterialUB("refractionIOR"));
		}

		lightGenerator.declareSurfaceIOR(MaterialUB("refractionIOR"));
		// Specular and SpecularColor are both in ForwardOnlyLayers. Wherever the deferred
		// condition is declared, these two expressions are therefore the block values which that
		// condition tests.
		lightGenerator.declareSurfaceKHRSpecular(expressionOr(this->component(ComponentType::Specular), MaterialUB("specularFactor")), expressionOr(this->component(ComponentType::SpecularColor), MaterialUB("specularColorFactor")));
		lightGenerator.declareSurfaceIBLIntensity(MaterialUB("iblIntensity"));
		lightGenerator.declareSurfaceAutoIllumination(expressionOr(this->component(ComponentType::AutoIlluminationColor), MaterialUB("autoIlluminationColor")), MaterialUB("autoIlluminationAmount"));
		lightGenerator.declareSurfaceEmissiveStrength(MaterialUB("emissiveStrength"));

		if ( const auto * occlusion = this->component(ComponentType::AmbientOcclusion); occlusion != nullptr )
		{
			lightGenerator.declareSurfaceAmbientOcclusion(occlusion->variableName(), MaterialUB("aoIntensity"));
		}

		// An alpha-tested material declares no opacity here, which matches the choice made in
		// fragmentColor(). Only a texture component supplies a variable; an opacity component of
		// another kind is read through the block value.
		if ( this->isFlagEnabled(OpacityEnabled) && !this->isFlagEnabled(AlphaTestEnabled) )
		{
			const auto * opacity = this->textureComponent(ComponentType::Opacity);

			lightGenerator.declareSurfaceOpacity(opacity != nullptr ? opacity->variableName() : MaterialUB("opacity"));
		}

		lightGenerator.declareSurfaceFogResponse(MaterialUB("fogResponse"));
		lightGenerator.declareSurfaceDOFMask(MaterialUB("dofMask"));
		lightGenerator.declareSurfaceLightFace(this->lightFaceExpression());
		lightGenerator.declareSurfaceAOResponse(MaterialUB("aoResponseParameters") + ".x");

		// The map wins over the flag. With neither, no reflectivity is declared.
		if ( const auto * reflectivity = this->component(ComponentType::ReflectivityMap); reflectivity != nullptr )
		{
			lightGenerator.declareSurfaceReflectivity(reflectivity->variableName());
		}
		else if ( this->isFlagEnabled(PostProcessReflectivity) )
		{
			lightGenerator.declareSurfaceReflectivity(MaterialUB("reflectionAmount"));
		}
	}

	// Declares an optional layer when its component exists or its factor is not neutral, so a
	// plain material gets no code for it. The factors are read now: one raised from zero later
	// adds nothing to a shader already generated. deferredLightingStructure() tests the same
	// factors, and a new layer has to be considered in both places.
	void
	StandardResource::setupExtensionLayers (Tessaline::LightGenerator & lightGenerator, bool bindless) const
	{
		if ( const auto * clearCoat = this->component(ComponentType::ClearCoat); clearCoat != nullptr )
		{
			lightGenerator.declareSurfaceClearCoat(clearCoat->variableName(), expressionOr(this->component(ComponentType::ClearCoatRoughness), MaterialUB("clearCoatRoughness")));
		}
		else if ( this->property(ClearCoatFactor) > 0.0F )
		{
			lightGenerator.declareSurfaceClearCoat(MaterialUB("clearCoatFactor"), MaterialUB("clearCoatRoughness"));
		}

		if ( const auto * clearCoatNormal = this->component(ComponentType::ClearCoatNormal); clearCoatNormal != nullptr )
		{
			lightGenerator.declareSurfaceClearCoatNormal(clearCoatNormal->variableName());
		}

		if ( const auto * subsurface = this->component(ComponentType::Subsurface); subsurface != nullptr )
		{
			lightGenerator.declareSurfaceSubsurface(subsurface->variableName(), MaterialUB("subsurfaceColor"), MaterialUB("subsurfaceRadius"));

			if ( const auto * thickness = this->component(ComponentType::SubsurfaceThickness); thickness != nullptr )
			{
				lightGenerator.declareSurfaceSubsurfaceThickness(thickness->variableName());
			}
		}
		else if ( this->property(SubsurfaceIntensity) > 0.0F )
		{
			lightGenerator.declareSurfaceSubsurface(MaterialUB("subsurfaceIntensity"), MaterialUB("subsurfaceColor"), MaterialUB("subsurfaceRadius"));
		}

		// A sheen roughness component is enough to open the sheen layer, with the colour then
		// taken from the block. Otherwise one positive colour channel suffices: (0, 0, 0.2) passes
		// on the third test.
		const auto * sheenRoughness = this->component(ComponentType::SheenRoughness);
		const std::string sheenRoughnessExpression = expressionOr(sheenRoughness, MaterialUB("sheenRoughness"));

		if ( const auto * sheen = this->component(ComponentType::Sheen); sheen != nullptr )
		{
			lightGenerator.declareSurfaceSheen(sheen->variableName(), sheenRoughnessExpression);
		}
		else if ( sheenRoughness != nullptr || this->property(SheenColor) > 0.0F || this->property(SheenColor + 1) > 0.0F || this->property(SheenColor + 2) > 0.0F )
		{
			lightGenerator.declareSurfaceSheen(MaterialUB("sheenColor"), sheenRoughnessExpression);
		}

		if ( const auto * anisotropy = this->component(ComponentType::Anisotropy); anisotropy != nullptr )
		{
			lightGenerator.declareSurfaceAnisotropy(anisotropy->variableName(), MaterialUB("anisotropyRotation"));

			// Only a texture brings a direction as well as a strength. The suffixed name refers to
			// a second variable, which the shader code of that texture has to declare.
			if ( anisotropy->type() == Component::Kind::Texture )
			{
				lightGenerator.declareSurfaceAnisotropyDirection(anisotropy->variableName() + "_dir");
			}
		}
		else if ( this->property(Anisotropy) != 0.0F )
		{
			/* A negative strength turns the direction; a NaN is not neutral either. */
			lightGenerator.declareSurfaceAnisotropy(MaterialUB("anisotropy"), MaterialUB("anisotropyRotation"));
		}

		// Without bindless textures the transmission is dropped here, and setupLightGenerator()
		// has already warned about it.
		if ( bindless && this->declaresTransmission() )
		{
			const std::string factor = this->isFlagEnabled(ShoreFoam) ? std::string{"SurfaceTransmissionFoamed"} : this->transmissionFactorExpression();
			const std::string thickness = m_depthBasedOpacity ? std::string{"gpWaterColumnThickness"} : this->volumeThicknessWorldExpression();

			lightGenerator.declareSurfaceTransmission(factor, "SurfaceTransmissionColor", MaterialUB("attenuationColor"), MaterialUB("attenuationDistance"), thickness, m_transmissionFromGrabPass);
		}

		// The component may be null inside this branch, when the factor alone opened it;
		// expressionOr() then supplies the block factor.
		if ( const auto * iridescence = this->component(ComponentType::Iridescence); iridescence != nullptr || this->property(IridescenceFactor) > 0.0F )
		{
			lightGenerator.declareSurfaceIridescence(
				expressionOr(iridescence, MaterialUB("iridescenceFactor")), MaterialUB("iridescenceIOR"), MaterialUB("iridescenceThicknessMin"), MaterialUB("iridescenceThicknessMax"),
				expressionOr(this->component(ComponentType::IridescenceThickness), {}));
		}
	}

	// Does not look at bindless support. A transmissive material thus stays off the deferred path
	// even where its transmission layer cannot be declared.
	bool
	StandardResource::declaresTransmission () const
	{
		return this->isComponentPresent(ComponentType::Transmission) || this->property(TransmissionFactor) > 0.0F;
	}

	// The parentheses keep the product whole when a caller places it inside a larger expression.
	std::string
	StandardResource::volumeThicknessExpression () const
	{
		if ( const auto * thickness = this->component(ComponentType::VolumeThickness); thickness != nullptr )
		{
			return "(" + thickness->variableName() + " * " + MaterialUB("thicknessFactor") + ")";
		}

		return MaterialUB("thicknessFactor");
	}

	// The dot product with thirds is the mean of the three scale axes. A scale of (1, 2, 3) gives
	// 2, so a thickness of 0.5 becomes 1.0 in world units.
	std::string
	StandardResource::volumeThicknessWorldExpression () const
	{
		return "(" + this->volumeThicknessExpression() + " * dot(" + Tessaline::Keys::ShaderVariable::ModelScale + ", vec3(1.0 / 3.0)))";
	}

	// Covers what is decided at set-up, as opposed to the values in deferredLightingParameters().
	// Environment refraction rules the material out, even without bindless textures, whereas a
	// reflection does not.
	bool
	StandardResource::deferredLightingStructure () const
	{
		if ( this->isFlagEnabled(BlendingEnabled) || this->isFlagEnabled(Unlit) || this->isFlagEnabled(ShoreFoam) || this->declaresTransmission() || m_refractionFromEnvironment )
		{
			return false;
		}

		if ( std::ranges::any_of(ForwardOnlyLayers, [this] (ComponentType type) { return this->isComponentPresent(type); }) )
		{
			return false;
		}

		/* Written as "neutral" tests so that a NaN answers false. */
		const bool neutral = this->property(ClearCoatFactor) <= 0.0F && this->property(SubsurfaceIntensity) <= 0.0F
			&& this->property(SheenColor) <= 0.0F && this->property(SheenColor + 1) <= 0.0F && this->property(SheenColor + 2) <= 0.0F
			&& this->property(Anisotropy) == 0.0F && this->property(IridescenceFactor) <= 0.0F;

		return neutral;
	}

	bool
	StandardResource::deferredLightingParameters () const
	{
		/* Exact comparisons: the GLSL twin compares the same floats. */
		return this->property(RefractionIOR) == 1.5F && this->property(SpecularFactor) == 1.0F
			&& this->property(SpecularColorFactor) == 1.0F && this->property(SpecularColorFactor + 1) == 1.0F && this->property(SpecularColorFactor + 2) == 1.0F;
	}

	// A changed parameter value alters the answer at the next call, but a structural change is
	// seen only after another set-up.
	bool
	StandardResource::deferredLightingEligible () const noexcept
	{
		return m_deferredLightingDeclared && this->deferredLightingParameters();
	}

	// With opacity in use, the alpha of the albedo is replaced by the opacity expression;
	// otherwise the albedo passes through with its own alpha. The parentheses make .rgb apply to
	// the whole albedo expression and not just its last term.
	std::string
	StandardResource::fragmentColor () const
	{
		if ( !this->isFlagEnabled(OpacityEnabled) || this->isFlagEnabled(AlphaTestEnabled) )
		{
			return this->albedoExpression();
		}

		const auto * opacity = this->textureComponent(ComponentType::Opacity);

		return "vec4((" + this->albedoExpression() + ").rgb, " + (opacity != nullptr ? opacity->variableName() : MaterialUB("opacity")) + ")";
	}
}
