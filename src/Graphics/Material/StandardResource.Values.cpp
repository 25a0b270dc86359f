/*
 * Stores the material's parameters as floats in one property array and, before creation, records
 * which optional layers the material has. A property setter limits its argument where a range
 * applies and goes through writeProperties, which edits the array and marks the video memory
 * dirty, so it works at any time. The component setters first ask refusedOnceCreated, then
 * register a component whose expression names a uniform member, and only then write the values
 * behind it. The flags and fields set along the way steer the shader generation, so they are
 * refused once the material is created.
 */
#include "StandardResource.hpp"

#include <algorithm>

#include "Tessaline/Names.hpp"
#include "Tracer.hpp"

/* The standard material's setters of plain values: the property setters (any time), the value and colour components
 * and the layers set up from values (before creation), the blending and the alpha test. */

namespace Ovl::Graphics::Material
{
	namespace
	{
		// Limits to the range 0 to 1: 1.7 becomes 1.0 and -0.2 becomes 0.0.
		float unit (float value) noexcept { return std::clamp(value, 0.0F, 1.0F); }
	}

	// Overwrites consecutive floats from the index on and leaves the others as they are. The index
	// plus the number of values must stay within Properties.
	void
	StandardResource::writeProperties (size_t index, std::initializer_list< float > values)
	{
		// The captured list only refers to the caller's temporary array, so editProperties has to
		// run this function before it returns.
		this->editProperties([index, values] (Properties & properties) {
			std::ranges::copy(values, properties.begin() + static_cast< std::ptrdiff_t >(index));
		});

		// Comes after the edit, so the new values are in place when the mark is set.
		this->markVideoMemoryDirty();
	}

	// A colour takes four consecutive floats in the order red, green, blue, alpha; they are stored
	// without limits.
	void
	StandardResource::writeColor (size_t index, const Color & color)
	{
		this->writeProperties(index, {color.red(), color.green(), color.blue(), color.alpha()});
	}

	void StandardResource::setRoughness (float value) { this->writeProperties(Roughness, {unit(value)}); }
	void StandardResource::setMetalness (float value) { this->writeProperties(Metalness, {unit(value)}); }
	// Neither this scale nor the height scale is limited, so a negative value is stored as given.
	void StandardResource::setNormalScale (float value) { this->writeProperties(NormalScale, {value}); }
	void StandardResource::setHeightScale (float value) { this->writeProperties(HeightScale, {value}); }

	void
	StandardResource::setParallaxIterations (int32_t count)
	{
		// Records that a count was given, even if that count is 0.
		m_parallaxIterationsSet = true;

		// Replaces only the first float of the parallax parameters, which the fragment code reads
		// as its layer count. The upper bound equals the 64 steps of the march loop, and 0 turns
		// the march off because the shader asks for at least 1.0. A count of 100 is stored as
		// 64.0, and -3 as 0.0.
		this->writeProperties(ParallaxParameters, {static_cast< float >(std::clamp(count, 0, 64))});
	}

	void
	StandardResource::setParallaxHandover (float start, float end)
	{
		// The start is limited first because the end is then held at or above it: (-2, 1) gives 0
		// and 1, while (5, 3) gives 5 and 5. An equal pair means no hand-over range; the shaders
		// test for it before they call smoothstep.
		const float from = std::max(start, 0.0F);

		this->writeProperties(ParallaxHandover, {from, std::max(end, from)});
	}

	void StandardResource::setReflectionAmount (float value) { this->writeProperties(ReflectionAmount, {unit(value)}); }
	// The lower bound of 1 keeps the vertex stage's 1.0 / refractionIOR finite and at most 1.
	void StandardResource::setIOR (float value) { this->writeProperties(RefractionIOR, {std::clamp(value, 1.0F, 3.0F)}); }
	void StandardResource::setRefractionAmount (float value) { this->writeProperties(RefractionAmount, {unit(value)}); }
	void StandardResource::setAutoIlluminationColor (const Color & color) { this->writeColor(AutoIlluminationColor, color); }
	// Has no upper limit, so an emission brighter than 1 is kept.
	void StandardResource::setAutoIlluminationAmount (float value) { this->writeProperties(AutoIlluminationAmount, {std::max(value, 0.0F)}); }
	void StandardResource::setOpacity (float value) { this->writeProperties(Opacity, {unit(value)}); }
	void StandardResource::setAOIntensity (float value) { this->writeProperties(AOIntensity, {unit(value)}); }
	void StandardResource::setClearCoatFactor (float value) { this->writeProperties(ClearCoatFactor, {unit(value)}); }
	void StandardResource::setClearCoatRoughness (float value) { this->writeProperties(ClearCoatRoughness, {unit(value)}); }
	void StandardResource::setSubsurfaceIntensity (float value) { this->writeProperties(SubsurfaceIntensity, {unit(value)}); }
	void StandardResource::setSubsurfaceRadius (float value) { this->writeProperties(SubsurfaceRadius, {std::max(value, 0.0F)}); }
	void StandardResource::setSubsurfaceColor (const Color & color) { this->writeColor(SubsurfaceColor, color); }
	void StandardResource::setSheenColor (const Color & color) { this->writeColor(SheenColor, color); }
	void StandardResource::setSheenRoughness (float value) { this->writeProperties(SheenRoughness, {unit(value)}); }
	// Keeps the sign, unlike the amounts limited to 0 to 1: -1.5 becomes -1.0.
	void StandardResource::setAnisotropy (float value) { this->writeProperties(Anisotropy, {std::clamp(value, -1.0F, 1.0F)}); }
	void StandardResource::setAnisotropyRotation (float value) { this->writeProperties(AnisotropyRotation, {unit(value)}); }
	void StandardResource::setAttenuationColor (const Color & color) { this->writeColor(AttenuationColor, color); }
	// The small floor keeps the stored distance above zero: 0 becomes 0.0001.
	void StandardResource::setAttenuationDistance (float value) { this->writeProperties(AttenuationDistance, {std::max(value, 0.0001F)}); }
	void StandardResource::setThicknessFactor (float value) { this->writeProperties(ThicknessFactor, {std::max(value, 0.0F)}); }
	void StandardResource::setTransmissionFactor (float value) { this->writeProperties(TransmissionFactor, {unit(value)}); }
	void StandardResource::setFogResponse (float value) { this->writeProperties(FogResponse, {unit(value)}); }
	void StandardResource::setDoFMask (float value) { this->writeProperties(DoFMask, {unit(value)}); }
	void StandardResource::setAOResponse (float value) { this->writeProperties(AOResponseParameters, {unit(value)}); }
	// The property array holds floats, so the state is stored as 1.0 or 0.0.
	void StandardResource::setLightFace (bool state) { this->writeProperties(LightFaceParameters, {state ? 1.0F : 0.0F}); }
	void StandardResource::setAlphaThresholdToDiscard (float value) { this->writeProperties(AlphaThreshold, {unit(value)}); }

	bool
	StandardResource::enableAlphaTest (float threshold)
	{
		/* The programs and blend states of a created material were built from its flag word: a new bit would match neither. */
		return this->changeBeforeCreation("enable the alpha test", [&] {
			// The alpha test takes the place of blending: blendingMode() answers None from here
			// on, although m_blendingMode keeps its last value.
			this->disableFlag(BlendingEnabled);
			this->enableFlag(AlphaTestEnabled);
			this->setAlphaThresholdToDiscard(threshold);
		});
	}

	bool
	StandardResource::enableHashedAlphaTest ()
	{
		return this->changeBeforeCreation("enable the hashed alpha test", [&] {
			// A threshold chosen earlier survives: after enableAlphaTest(0.3F) it stays 0.3, and
			// only a material without an alpha test gets 0.5.
			if ( !this->isFlagEnabled(AlphaTestEnabled) )
			{
				this->disableFlag(BlendingEnabled);
				this->enableFlag(AlphaTestEnabled);
				this->setAlphaThresholdToDiscard(0.5F);
			}

			this->enableFlag(HashedAlphaTest);
		});
	}

	bool
	StandardResource::enableDepthBasedOpacity (bool state)
	{
		return this->changeBeforeCreation("change the depth-based opacity", [&] {
			// The state lives in a field and in a flag; both change together, and false undoes an
			// earlier true.
			m_depthBasedOpacity = state;

			if ( state )
			{
				this->enableFlag(DepthBasedOpacity);
			}
			else
			{
				this->disableFlag(DepthBasedOpacity);
			}
		});
	}

	// A refusal shows only as a warning, since nothing is returned; the caller can read
	// blendingMode() to learn the result.
	void
	StandardResource::enableBlending (BlendingMode mode)
	{
		if ( this->isFlagEnabled(IsCreated) )
		{
			TraceWarning{ClassId} << "The resource '" << this->name() << "' is already created ! Unable to enable a blending mode.";

			return;
		}

		m_blendingMode = mode;
		this->enableFlag(BlendingEnabled);
	}

	BlendingMode
	StandardResource::blendingMode () const noexcept
	{
		// The flag decides, not the field, which may still hold a mode from before the alpha test
		// was enabled.
		return this->isFlagEnabled(BlendingEnabled) ? m_blendingMode : BlendingMode::None;
	}

	/* Value and colour components: the uniform member is the channel's expression. */

	bool
	StandardResource::setAlbedoComponent (const Color & color)
	{
		// The order of the two tests matters: on a created material the refusal comes first and no
		// component is built. If adding fails, the property keeps its old value. The other
		// component setters follow the same pattern.
		if ( this->refusedOnceCreated("create or change the albedo component") || !this->addComponent(ComponentType::Albedo, std::make_unique< Component::Color >(Tessaline::MaterialUB("albedoColor"), color)) )
		{
			return false;
		}

		this->writeColor(AlbedoColor, color);

		return true;
	}

	bool
	StandardResource::setRoughnessComponent (float value)
	{
		// This kind of component carries only an expression, so the number reaches the shader
		// through the property written below.
		if ( this->refusedOnceCreated("create or change the roughness component") || !this->addComponent(ComponentType::Roughness, std::make_unique< Component::Value >(Tessaline::MaterialUB("roughness"))) )
		{
			return false;
		}

		this->setRoughness(value);

		return true;
	}

	bool
	StandardResource::setMetalnessComponent (float value)
	{
		if ( this->refusedOnceCreated("create or change the metalness component") || !this->addComponent(ComponentType::Metalness, std::make_unique< Component::Value >(Tessaline::MaterialUB("metalness"))) )
		{
			return false;
		}

		this->setMetalness(value);

		return true;
	}

	bool
	StandardResource::setAutoIlluminationComponent (const Color & color, float amount)
	{
		if ( this->refusedOnceCreated("create or change the auto-illumination component") || !this->addComponent(ComponentType::AutoIlluminationColor, std::make_unique< Component::Color >(Tessaline::MaterialUB("autoIlluminationColor"), color)) )
		{
			return false;
		}

		this->setAutoIlluminationColor(color);
		this->setAutoIlluminationAmount(amount);

		return true;
	}

	bool
	StandardResource::setClearCoatComponent (float factor, float roughness)
	{
		// One component stands for the whole layer and names only its factor; the roughness is
		// written as a plain property.
		if ( this->refusedOnceCreated("create or change the clear coat component") || !this->addComponent(ComponentType::ClearCoat, std::make_unique< Component::Value >(Tessaline::MaterialUB("clearCoatFactor"))) )
		{
			return false;
		}

		this->setClearCoatFactor(factor);
		this->setClearCoatRoughness(roughness);

		return true;
	}

	bool
	StandardResource::setSubsurfaceComponent (float intensity, float radius, const Color & color)
	{
		if ( this->refusedOnceCreated("create or change the subsurface component") || !this->addComponent(ComponentType::Subsurface, std::make_unique< Component::Value >(Tessaline::MaterialUB("subsurfaceIntensity"))) )
		{
			return false;
		}

		this->setSubsurfaceIntensity(intensity);
		this->setSubsurfaceRadius(radius);
		this->setSubsurfaceColor(color);

		return true;
	}

	bool
	StandardResource::setSheenComponent (const Color & color, float roughness)
	{
		// The colour is the component's expression here, and the roughness follows as a plain
		// property.
		if ( this->refusedOnceCreated("create or change the sheen component") || !this->addComponent(ComponentType::Sheen, std::make_unique< Component::Color >(Tessaline::MaterialUB("sheenColor"), color)) )
		{
			return false;
		}

		this->setSheenColor(color);
		this->setSheenRoughness(roughness);

		return true;
	}

	bool
	StandardResource::setAnisotropyComponent (float anisotropy, float rotation)
	{
		if ( this->refusedOnceCreated("create or change the anisotropy component") || !this->addComponent(ComponentType::Anisotropy, std::make_unique< Component::Value >(Tessaline::MaterialUB("anisotropy"))) )
		{
			return false;
		}

		this->setAnisotropy(anisotropy);
		this->setAnisotropyRotation(rotation);

		return true;
	}

	/* Layers set up from values: no component. */

	bool
	StandardResource::setOpacityComponent (float value)
	{
		return this->changeBeforeCreation("create or change the opacity component", [&] {
			this->enableFlag(OpacityEnabled);
			// Replaces a blending mode chosen earlier, so another mode has to be set after this
			// call. Even an opacity of 1.0 leaves the material blended.
			this->enableBlending(BlendingMode::Normal);
			this->setOpacity(value);
		});
	}

	bool
	StandardResource::setReflectionComponentFromEnvironmentCubemap (float iblIntensity)
	{
		return this->changeBeforeCreation("create or change the reflection component", [&] {
			// The vertex stage treats this field like a Reflection component: either one makes it
			// supply the reflection inputs.
			m_reflectionFromEnvironment = true;
			this->writeProperties(IBLIntensity, {unit(iblIntensity)});
		});
	}

	bool
	StandardResource::setPostProcessReflectivity (float value)
	{
		return this->changeBeforeCreation("create or change the reflection component", [&] {
			// Shares the property of setReflectionAmount(), so the amount can still change after
			// creation while the flag cannot.
			this->setReflectionAmount(value);
			this->enableFlag(PostProcessReflectivity);
		});
	}

	bool
	StandardResource::setRefractionComponentFromEnvironmentCubemap (float ior)
	{
		return this->changeBeforeCreation("create or change the refraction component", [&] {
			m_refractionFromEnvironment = true;
			this->setIOR(ior);
		});
	}

	bool
	StandardResource::setTransmissionComponent (float factor, const Color & attenuation, float distance, float thickness)
	{
		return this->changeBeforeCreation("create or change the transmission component", [&] {
			this->setTransmissionFactor(factor);
			this->setAttenuationColor(attenuation);
			this->setAttenuationDistance(distance);
			this->setThicknessFactor(thickness);
			// Makes the environment the source; the grab pass variant calls this method first and
			// then switches the source.
			m_transmissionFromEnvironment = true;
		});
	}

	bool
	StandardResource::setTransmissionComponentFromGrabPass (float factor, const Color & attenuation, float distance, float thickness)
	{
		// A refusal leaves both source fields untouched, because they are switched only after the
		// shared set-up succeeded.
		if ( !this->setTransmissionComponent(factor, attenuation, distance, thickness) )
		{
			return false;
		}

		m_transmissionFromEnvironment = false;
		m_transmissionFromGrabPass = true;

		return true;
	}

	bool
	StandardResource::setDispersionComponent (float value)
	{
		return this->changeBeforeCreation("create or change the dispersion component", [&] {
			this->writeProperties(Dispersion, {std::max(value, 0.0F)});
		});
	}
}
