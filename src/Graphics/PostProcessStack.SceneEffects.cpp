/* The scene's share of the stack: the effects the scene itself calls for, filed once each, and the pairings between
 * slots that feed each other. */

#include "PostProcessStack.hpp"

#include <memory>
#include <string>

#include "Graphics/Effects/Atmosphere/AerialPerspective.hpp"
#include "Graphics/Effects/Atmosphere/StarField.hpp"
#include "Graphics/Effects/Atmosphere/VolumetricClouds.hpp"
#include "Graphics/Effects/Lighting/LightGlints.hpp"
#include "Graphics/PostProcessEffect.hpp"
#include "Graphics/Renderer.hpp"
#include "PrimaryServices.hpp"
#include "Scenes/CloudSet.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/** @brief Whether the set holds a cloud volume; false without a set. */
		[[nodiscard]]
		bool
		holdsClouds (const Scenes::CloudSet * cloudSet)
		{
			// A set without volumes counts as no clouds, so an empty set neither files the cloud
			// pass nor lends out its transmittance. The null test has to come first because the
			// second operand dereferences the pointer.
			return cloudSet != nullptr && !cloudSet->volumes().empty();
		}
	}

	// Files the effects whose scene condition holds for the first time, and returns true when at
	// least one of them joined the chain. A false condition leaves its latch untouched, so clouds
	// added to the scene later still bring their pass in on a later call.
	bool
	PostProcessStack::syncSceneEffects (const Scenes::CloudSet * cloudSet, bool hasPhysicalSky, bool drawsStarCatalogue, bool hasVisibleLightSource, Renderer & renderer)
	{
		bool joined = false;

		/* Each is considered once: its latch is set whatever the filing answers. */
		if ( holdsClouds(cloudSet) && !m_sceneEffectLatches[CloudsLatch] )
		{
			m_sceneEffectLatches[CloudsLatch] = true;
			// The filing call stands left of the || so that it runs even when an earlier effect
			// has joined. The other way round, short-circuiting would skip it although its latch
			// is already set, and the effect would stay out.
			joined = this->fileCloudEffect(renderer) || joined;
		}

		if ( hasPhysicalSky && !m_sceneEffectLatches[AerialPerspectiveLatch] )
		{
			m_sceneEffectLatches[AerialPerspectiveLatch] = true;
			joined = this->fileAerialPerspectiveEffect(renderer) || joined;
		}

		if ( drawsStarCatalogue && !m_sceneEffectLatches[StarFieldLatch] )
		{
			m_sceneEffectLatches[StarFieldLatch] = true;
			joined = this->fileStarFieldEffect(renderer) || joined;
		}

		if ( hasVisibleLightSource && !m_sceneEffectLatches[LightGlintsLatch] )
		{
			m_sceneEffectLatches[LightGlintsLatch] = true;
			joined = this->fileLightGlintsEffect(renderer) || joined;
		}

		return joined;
	}

	// Common path of the four effects: an occupied slot wins, then the setting decides, and make()
	// comes last, so a refused effect is not constructed. The answer is true once the effect has
	// been handed to addEffect().
	bool
	PostProcessStack::fileSceneEffect (EffectSlot slot, const char * key, bool enabledByDefault, const char * filed, const std::string & refused, Renderer & renderer,
		std::shared_ptr< IndirectPostProcessEffect > (*make) (Renderer &))
	{
		/* The host filed its own. */
		if ( !this->occupants(slot).empty() )
		{
			return false;
		}

		// The clouds pass false as the default here and the three other effects pass true, so
		// clouds are drawn only when the setting asks for them.
		if ( !renderer.primaryServices().settings().getOrSetDefault< bool >(key, enabledByDefault) )
		{
			TraceInfo{TracerTag} << refused;

			return false;
		}

		// The slot was found empty above, so the newcomer has no sibling to displace. If it
		// arrives enabled, addEffect() also makes it the selection of its slot.
		this->addEffect(make(renderer));

		TraceInfo{TracerTag} << filed;

		return true;
	}

	bool
	PostProcessStack::fileCloudEffect (Renderer & renderer)
	{
		/* The march's counts and the ground albedo are read only when the clouds are drawn. */
		return this->fileSceneEffect(EffectSlot::Clouds, CloudsEnabledKey, false, "The scene holds volumetric clouds: the cloud pass joins the chain.",
			std::string{"The scene holds volumetric clouds, but '"} + CloudsEnabledKey + "' is false: they are not drawn.", renderer,
			[] (Renderer & owner) -> std::shared_ptr< IndirectPostProcessEffect > {
				using Effects::Atmosphere::VolumetricClouds;

				auto & settings = owner.primaryServices().settings();
				// Both counts are read through a range that starts at 1, up to 512 here and up to
				// 64 for the light steps; the albedo is read without one.
				const auto stepCount = settings.getOrSetDefaultInRange< uint32_t >(CloudStepCountKey, VolumetricClouds::DefaultStepCount, 1, 512);
				const auto lightStepCount = settings.getOrSetDefaultInRange< uint32_t >(CloudLightStepCountKey, VolumetricClouds::DefaultLightStepCount, 1, 64);
				const auto groundAlbedo = settings.getOrSetDefault< float >(CloudGroundAlbedoKey, VolumetricClouds::DefaultGroundAlbedo);

				return std::make_shared< VolumetricClouds >(owner, stepCount, lightStepCount, groundAlbedo);
			});
	}

	bool
	PostProcessStack::fileAerialPerspectiveEffect (Renderer & renderer)
	{
		using Effects::Atmosphere::AerialPerspective;

		return this->fileSceneEffect(EffectSlot::AerialPerspective, AerialPerspective::EnabledKey, true, "The scene is under a physical sky: its aerial perspective joins the chain.",
			std::string{"The scene is under a physical sky, but '"} + AerialPerspective::EnabledKey + "' is false: no aerial perspective.", renderer,
			[] (Renderer & owner) -> std::shared_ptr< IndirectPostProcessEffect > { return std::make_shared< AerialPerspective >(owner); });
	}

	bool
	PostProcessStack::fileStarFieldEffect (Renderer & renderer)
	{
		return this->fileSceneEffect(EffectSlot::Stars, StarsEnabledKey, true, "The physical sky draws a star catalogue: its star field joins the chain.",
			std::string{"The physical sky draws a star catalogue, but '"} + StarsEnabledKey + "' is false: no stars.", renderer,
			[] (Renderer & owner) -> std::shared_ptr< IndirectPostProcessEffect > { return std::make_shared< Effects::Atmosphere::StarField >(owner); });
	}

	bool
	PostProcessStack::fileLightGlintsEffect (Renderer & renderer)
	{
		return this->fileSceneEffect(EffectSlot::LightGlints, LightGlintsEnabledKey, true, "A light of the scene has a visible source: the light glints join the chain.",
			std::string{"A light of the scene has a visible source, but '"} + LightGlintsEnabledKey + "' is false: no light glints.", renderer,
			[] (Renderer & owner) -> std::shared_ptr< IndirectPostProcessEffect > { return std::make_shared< Effects::Lighting::LightGlints >(owner); });
	}

	// Recomputes both pairings from the current flags, and clears links as well as setting them.
	// It goes through enabledEffect(), so a change of selection shows here once
	// syncSlotSelection() has applied it.
	void
	PostProcessStack::syncSlotPairings (const Scenes::CloudSet * cloudSet) const
	{
		/* 1. The clouds' view transmittance. */
		const auto clouds = this->enabledEffect(EffectSlot::Clouds);
		// Three things must hold for a texture: the cloud effect is enabled, the set holds a
		// volume and the effect is created. Otherwise the consumers are handed null.
		const auto * transmittance = clouds != nullptr && holdsClouds(cloudSet) && clouds->isCreated() ? clouds->cloudTransmittanceTexture() : nullptr;

		for ( const auto slot : {EffectSlot::VolumetricLight, EffectSlot::Stars, EffectSlot::LensFlare} )
		{
			if ( const auto consumer = this->enabledEffect(slot); consumer != nullptr && consumer->consumesCloudTransmittance() )
			{
				// Null is passed on too, which replaces a source given on an earlier call. A
				// consumer that is enabled but not yet created gets null until a later call finds
				// it created.
				consumer->setCloudTransmittanceSource(consumer->isCreated() ? transmittance : nullptr);
			}
		}

		/* 2. The occlusion lane. */
		const auto provider = this->enabledEffect(EffectSlot::IndirectDiffuse);
		const auto consumer = this->enabledEffect(EffectSlot::AmbientOcclusion);
		const bool providing = provider != nullptr && provider->isCreated() && provider->providesOcclusionLane();
		const bool consuming = consumer != nullptr && consumer->isCreated() && consumer->consumesOcclusionLane();

		if ( providing && consuming )
		{
			// Both ends are linked in the same call: the provider learns the maximum distance of
			// its consumer, and the consumer receives the provider's texture.
			provider->setOcclusionLaneEnabled(true, consumer->occlusionMaxDistance());
			consumer->setOcclusionLaneSource(provider->occlusionLaneTexture());

			return;
		}

		// Reached when either end is absent, not created or not willing. Whichever end remains is
		// unlinked: with AmbientOcclusion off the provider's lane is disabled, and with
		// IndirectDiffuse off the consumer loses its source.
		if ( provider != nullptr && provider->providesOcclusionLane() )
		{
			provider->setOcclusionLaneEnabled(false, 0.0F);
		}

		if ( consumer != nullptr && consumer->consumesOcclusionLane() )
		{
			consumer->setOcclusionLaneSource(nullptr);
		}
	}
}
