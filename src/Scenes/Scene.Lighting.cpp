#include "Scene.hpp"

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/Compute/IBLBaker.hpp"
#include "Graphics/IBLTexture.hpp"
#include "Graphics/Renderable/AbstractBackground.hpp"
#include "Graphics/Renderable/DynamicSkyResource.hpp"
#include "Graphics/SkyAtmosphere.hpp"
#include "Graphics/TextureResource/TextureCubemap.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Scenes/AVConsole/Manager.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "SceneRenderer.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "StaticEntity.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		/* The cosine of 2°: a dynamic sky's sun that moved less does not redraw the on-demand views. */
		constexpr float SkySunSignalCosine{0.9993908F};

		/* How far from the origin the entity of a background light stands, along the body's direction. */
		constexpr float BackgroundLightDistance{1000.0F};

		/* The word of a body's kind in its light's name; an unknown kind is a sun. */
		const char *
		kindWord (uint8_t type) noexcept
		{
			switch ( type )
			{
				case Graphics::CelestialBody::Moon :
					return "Moon";

				case Graphics::CelestialBody::Star :
					return "Star";

				default :
					return "Sun";
			}
		}
	}

	bool
	Scene::applyBackgroundLighting (const BackgroundLightingOptions & options) noexcept
	{
		if ( m_background == nullptr )
		{
			TraceWarning{TracerTag} << "There is no background to derive the lighting from !";

			return false;
		}

		m_lightSet.enable(true);
		m_backgroundLightingOptions = options;
		m_backgroundLightingPending.store(true);

		return true;
	}

	void
	Scene::applyBackgroundLightingNow () noexcept
	{
		m_backgroundLightingPending.store(false);
		m_lightSet.enable(true);

		/* A new application replaces the lights of the previous one. */
		for ( const auto & name : std::exchange(m_backgroundLightNames, {}) )
		{
			static_cast< void >(this->removeStaticEntity(name));
		}

		const auto & options = m_backgroundLightingOptions;
		const auto & background = *m_background;

		m_backgroundAmbient.store(options.ambient);

		if ( options.ambient )
		{
			/* A given ambient illuminance, or the sky luminance over the hemisphere. */
			m_lightSet.setAmbientLightColor(background.averageColor());
			m_lightSet.setAmbientLightIntensity(background.ambientIlluminance());
		}

		if ( options.lights )
		{
			this->createBackgroundLights(background, options.shadow);
		}

		this->refreshAmbientLightProperties();
		this->signalOnDemandRenderTargets();
	}

	void
	Scene::createBackgroundLights (const Graphics::Renderable::AbstractBackground & background, const DirectionalShadowOptions & shadow) noexcept
	{
		const auto & bodies = background.stars();

		for ( size_t index = 0; index < bodies.size(); ++index )
		{
			const auto & body = bodies[index];
			const auto name = background.name() + kindWord(body.type) + std::to_string(index);

			/* The light shines from its entity's position towards the origin. */
			const auto entity = this->createStaticEntity(name, Base::Math::CartesianFrame< float >{body.direction * BackgroundLightDistance});

			if ( entity == nullptr )
			{
				TraceError{TracerTag} << "Unable to create the static entity '" << name << "' for a background star !";

				continue;
			}

			const auto light = shadow.build(*entity, name, [&body] (Component::DirectionalLight & newLight) {
				newLight.setColor(body.color);
				newLight.setIlluminance(body.illuminance);
			});

			if ( light == nullptr )
			{
				TraceError{TracerTag} << "Unable to create the directional light '" << name << "' from a background star !";

				continue;
			}

			m_backgroundLightNames.push_back(name);
		}
	}

	float
	Scene::effectiveAmbientIlluminance () const noexcept
	{
		/* While the background's ambience lights the scene, its irradiance cubemap replaces the constant term. */
		return m_backgroundAmbient.load() ? 0.0F : m_lightSet.ambientLightIntensity();
	}

	void
	Scene::refreshAmbientLightProperties () const noexcept
	{
		const auto emission = m_lightSet.ambientLightEmission();
		const auto illuminance = this->effectiveAmbientIlluminance();
		/* Without a background the environment is of unit luminance. */
		const float luminance = m_background != nullptr ? m_background->luminance() : 1.0F;
		const auto weight = m_IBLDiffuseWeight;

		const auto update = [&] (Graphics::RenderTarget::Abstract & target) {
			target.viewMatrices().updateAmbientLightProperties(emission, illuminance, luminance, weight);
		};

		if ( const auto mainTarget = m_renderer.mainRenderTarget(); mainTarget != nullptr )
		{
			update(*mainTarget);
		}

		/* Each set is copied under its own mutex; the targets are written after it is released. */
		for ( const auto & target : this->viewTargets() )
		{
			update(*target);
		}

		for ( const auto & target : this->textureTargets() )
		{
			update(*target);
		}
	}

	void
	Scene::updateCSMCascades (const std::shared_ptr< Graphics::RenderTarget::Abstract > & renderTarget) const noexcept
	{
		if ( renderTarget == nullptr )
		{
			return;
		}

		const auto & viewMatrices = renderTarget->viewMatrices();
		const auto corners = viewMatrices.getFrustumCornersWorld();
		const auto nearDistance = viewMatrices.nearPlane();
		const auto farDistance = viewMatrices.farPlane();

		std::vector< std::shared_ptr< Component::DirectionalLight > > cascadedLights;

		{
			const std::lock_guard< std::mutex > lock{m_lightSet.mutex()};

			for ( const auto & light : m_lightSet.directionalLights() )
			{
				if ( light->isUsingCascadedShadowMap() && light->shadowMap() != nullptr && light->isShadowCastingEnabled() )
				{
					cascadedLights.push_back(light);
				}
			}
		}

		for ( const auto & light : cascadedLights )
		{
			light->updateCascades(corners, nearDistance, farDistance);
		}
	}

	void
	Scene::updateCloudShadows () const noexcept
	{
		const auto main = m_lightSet.mainDirectionalLight();
		const auto camera = m_AVConsoleManager->primaryInputVideoDevice();
		const auto index = m_cloudSet.shadowIndex();
		/* The clouds' shadow needs its map, which exists only once the set holds clouds, and a camera to follow. */
		const bool active = main != nullptr && camera != nullptr && index != -1 && !m_cloudSet.empty();

		std::vector< std::shared_ptr< Component::DirectionalLight > > lights;

		{
			const std::lock_guard< std::mutex > lock{m_lightSet.mutex()};

			lights.assign(m_lightSet.directionalLights().begin(), m_lightSet.directionalLights().end());
		}

		for ( const auto & light : lights )
		{
			/* The main light's cloud shadow follows the camera over the shadow map of the cloud volumes; every other
			 * light, and the main one without that map or a camera, has none. */
			if ( active && light == main )
			{
				light->updateCloudShadow(static_cast< uint32_t >(index), camera->getWorldCoordinates().position(), m_cloudSet.coverage(), m_cloudSet.resolution());

				continue;
			}

			light->disableCloudShadow();
		}
	}

	void
	Scene::recordCloudShadowMap (const Vulkan::CommandBuffer & commandBuffer, Graphics::Renderer & renderer) noexcept
	{
		if ( m_cloudSet.empty() )
		{
			return;
		}

		const auto main = m_lightSet.mainDirectionalLight();

		if ( main == nullptr || !main->isEnabled() )
		{
			return;
		}

		m_cloudSet.recordShadowMap(commandBuffer, renderer, m_sceneRenderer->bindlessTextureSet(), *main, this->renderReadSlot());
	}

	bool
	Scene::updateDynamicSkyIBL () noexcept
	{
		const auto * sky = dynamic_cast< const Graphics::Renderable::DynamicSkyResource * >(m_background.get());

		if ( sky == nullptr )
		{
			/* The other backgrounds bring an environment cubemap, not a lighting of their own. */
			if ( m_background != nullptr && !m_skyIBLAbsenceTraced.exchange(true) )
			{
				TraceInfo{TracerTag} << "No dynamic sky gives scene '" << this->name() << "' its image-based lighting: it follows the environment cubemap.";
			}

			return false;
		}

		/* Its pieces are set by its load, which may still run. */
		if ( !sky->isLoaded() || sky->skyAtmosphere() == nullptr )
		{
			return true;
		}

		const auto & atmosphere = sky->skyAtmosphere();

		const auto publication = atmosphere->environment().takePublication();

		if ( !publication.has_value() )
		{
			return true;
		}

		m_sceneRenderer->bindlessTextureSet().setEnvironmentCubemap(publication->capture);
		m_sceneRenderer->bindlessTextureSet().setPrefilteredCubemap(publication->prefiltered);
		m_environmentIrradiance = publication->irradiance;

		if ( publication->largeChange )
		{
			m_environmentRevision.fetch_add(1);
		}

		/* The views are drawn again on demand only when the sun moved by 2° or more since they last were. */
		if ( !m_skySunDirectionValid || Base::Math::Vector< 3, float >::dotProduct(publication->sunDirection, m_skySunDirection) < SkySunSignalCosine )
		{
			this->signalOnDemandRenderTargets();
			m_skySunDirection = publication->sunDirection;
			m_skySunDirectionValid = true;
		}

		return true;
	}

	void
	Scene::updateEnvironmentIBL () noexcept
	{
		if ( this->updateDynamicSkyIBL() )
		{
			/* The sky's bakes replace the cubemap's: a cubemap given again afterwards is baked again. */
			m_bakedEnvironmentCubemap.reset();

			this->publishBakedIrradiance();

			return;
		}

		/* The bake writes cubemaps that the passes sample through the bindless texture table only. */
		if ( !m_renderer.bindlessTextureManager().usable() )
		{
			if ( !m_IBLBakeAbsenceTraced.exchange(true) )
			{
				TraceInfo{TracerTag} << "The device has no descriptor indexing: the environment of scene '" << this->name() << "' is not baked into image-based lighting, its passes take the ambient light alone.";
			}

			this->publishBakedIrradiance();

			return;
		}

		/* One bake per environment cubemap, once it is on the GPU; a failed one is not tried again every cycle. */
		if ( m_environmentCubemap != nullptr && m_environmentCubemap != m_bakedEnvironmentCubemap && m_environmentCubemap->isCreated() )
		{
			m_bakedEnvironmentCubemap = m_environmentCubemap;

			if ( this->bakeEnvironmentIBL(m_environmentCubemap) )
			{
				m_sceneRenderer->bindlessTextureSet().setPrefilteredCubemap(m_bakedPrefiltered);
				m_environmentIrradiance = m_bakedIrradiance;
				m_environmentRevision.fetch_add(1);
				this->signalOnDemandRenderTargets();
			}
		}

		this->publishBakedIrradiance();
	}

	bool
	Scene::bakeEnvironmentIBL (const std::shared_ptr< Graphics::TextureResource::TextureCubemap > & cubemap) noexcept
	{
		if ( cubemap == nullptr )
		{
			return false;
		}

		auto * baker = m_renderer.iblBaker();
		auto irradiance = std::make_shared< Graphics::IBLTexture >(Graphics::IBLTexture::Role::IrradianceCubemap);
		auto prefiltered = std::make_shared< Graphics::IBLTexture >(Graphics::IBLTexture::Role::PrefilteredCubemap);

		if ( baker == nullptr || !irradiance->create(m_renderer) || !prefiltered->create(m_renderer) ||
			!baker->bakeEnvironment(*cubemap, *irradiance, *prefiltered, this->environmentStarMask()) )
		{
			TraceError{TracerTag} << "Unable to bake the environment IBL from '" << cubemap->name() << "' !";

			return false;
		}

		m_bakedIrradiance = std::move(irradiance);
		m_bakedPrefiltered = std::move(prefiltered);

		return true;
	}

	void
	Scene::publishBakedIrradiance () noexcept
	{
		auto wanted = m_backgroundAmbient.load() ? m_environmentIrradiance : nullptr;

		if ( wanted != m_publishedIrradiance )
		{
			m_sceneRenderer->bindlessTextureSet().setIrradianceCubemap(wanted);
			m_publishedIrradiance = std::move(wanted);
		}
	}

	Graphics::Compute::StarMask
	Scene::environmentStarMask () const noexcept
	{
		if ( m_background == nullptr )
		{
			return {};
		}

		/* The brightest body painted in the background's image; the first one wins a tie. */
		const Graphics::CelestialBody * brightest = nullptr;

		for ( const auto & body : m_background->stars() )
		{
			if ( body.inTexture && (brightest == nullptr || body.illuminance > brightest->illuminance) )
			{
				brightest = &body;
			}
		}

		if ( brightest == nullptr || !(brightest->illuminance > 0.0F) )
		{
			return {};
		}

		/* The bake masks a cone of half the apparent diameter around the body. */
		constexpr float HalfDegreeInRadians{std::numbers::pi_v< float > / 360.0F};

		return {{brightest->direction[0], brightest->direction[1], brightest->direction[2]}, brightest->angularDiameter * HalfDegreeInRadians};
	}
}
