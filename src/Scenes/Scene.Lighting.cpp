#include "Scene.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		/* The tolerance of a change of the image-based diffuse weight. */
		constexpr float WeightTolerance{0x1.0p-23F};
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

		/* The background's photometry (its average colour, ambient illuminance, hemisphere factor) and its celestial
		 * bodies come with the backgrounds themselves: until then the light set's ambient light stays as it is and the
		 * background's irradiance is not taken for it. */
		if ( !m_backgroundLightingAbsenceTraced.exchange(true) )
		{
			TraceInfo{TracerTag} << "The background gives neither photometry nor celestial bodies yet: scene '" << this->name() << "' keeps its own ambient light and no background light is made.";
		}

		this->refreshAmbientLightProperties();
		this->signalOnDemandRenderTargets();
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
		/* A background gives its luminance with its photometry; without one the environment is of unit luminance. */
		constexpr float luminance{1.0F};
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
	Scene::updateIBLDiffuseOwnership () noexcept
	{
		/* Without a post-process stack nothing else provides the indirect diffuse light. */
		constexpr float weight{1.0F};

		if ( std::abs(weight - m_IBLDiffuseWeight) > WeightTolerance )
		{
			m_IBLDiffuseWeight = weight;

			this->refreshAmbientLightProperties();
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
		/* The clouds' shadow needs its map, which exists only once the set holds clouds. */
		const bool active = main != nullptr && m_cloudSet.shadowIndex() != -1 && !m_cloudSet.empty();

		std::vector< std::shared_ptr< Component::DirectionalLight > > lights;

		{
			const std::lock_guard< std::mutex > lock{m_lightSet.mutex()};

			lights.assign(m_lightSet.directionalLights().begin(), m_lightSet.directionalLights().end());
		}

		for ( const auto & light : lights )
		{
			/* The main light's cloud shadow follows the camera with the shadow map of the cloud volumes; every other
			 * light, and the main one without that map, has none. */
			if ( active && light == main )
			{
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

		m_cloudSet.recordShadowMap(commandBuffer, renderer, m_bindlessTextureSet, *main, this->renderReadSlot());
	}

	bool
	Scene::updateDynamicSkyIBL () noexcept
	{
		/* Only a dynamic sky publishes its own image-based lighting; the backgrounds bring it. */
		if ( m_background != nullptr && !m_skyIBLAbsenceTraced.exchange(true) )
		{
			TraceInfo{TracerTag} << "No dynamic sky gives scene '" << this->name() << "' its image-based lighting: it follows the environment cubemap.";
		}

		return false;
	}

	void
	Scene::updateEnvironmentIBL () noexcept
	{
		if ( this->updateDynamicSkyIBL() )
		{
			this->publishBakedIrradiance();

			return;
		}

		/* The bake writes cubemaps that the passes sample through the bindless texture table only. */
		if ( !m_IBLBakeAbsenceTraced.exchange(true) )
		{
			if ( m_renderer.bindlessTextureManager().usable() )
			{
				TraceInfo{TracerTag} << "The environment of scene '" << this->name() << "' is not baked into image-based lighting: its passes take the ambient light alone.";
			}
			else
			{
				TraceInfo{TracerTag} << "The device has no descriptor indexing: the environment of scene '" << this->name() << "' is not baked into image-based lighting, its passes take the ambient light alone.";
			}
		}

		this->publishBakedIrradiance();
	}

	void
	Scene::publishBakedIrradiance () noexcept
	{
		auto wanted = m_backgroundAmbient.load() ? m_environmentIrradiance : nullptr;

		if ( wanted != m_publishedIrradiance )
		{
			m_bindlessTextureSet.setIrradianceCubemap(wanted);
			m_publishedIrradiance = std::move(wanted);
		}
	}

	Graphics::Compute::IBLBaker::StarMask
	Scene::environmentStarMask () const noexcept
	{
		/* The celestial bodies drawn in a background's texture come with the backgrounds. */
		return {};
	}
}
