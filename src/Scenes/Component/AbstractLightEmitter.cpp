#include "AbstractLightEmitter.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "Base/Contract.hpp"
#include "Scenes/AVConsole/Manager.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ShadowMapBudget.hpp"
#include "Graphics/SharedUniformBuffer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Scenes/AbstractEntity.hpp"
#include "Scenes/LightSet.hpp"
#include "Scenes/Scene.hpp"
#include "Tessaline/LightGenerator.hpp"
#include "Tracer.hpp"
#include "Vulkan/DeferredDestructor.hpp"

namespace Ovl::Scenes::Component
{
	/* The light passes read a point light's cube map over the same far distance as the map is made with. */
	static_assert(AbstractLightEmitter::UnboundedShadowDistance == Tessaline::LightGenerator::UnboundedShadowDistance);

	namespace
	{
		[[nodiscard]]
		bool
		allFinite (std::initializer_list< float > values) noexcept
		{
			return std::all_of(values.begin(), values.end(), [] (float value) { return std::isfinite(value); });
		}

		/** @brief The next light's creation order, from 1. */
		[[nodiscard]]
		uint64_t
		nextCreationOrder () noexcept
		{
			static std::atomic_uint64_t s_lightsMade{0};

			return s_lightsMade.fetch_add(1, std::memory_order_relaxed) + 1;
		}
	}

	AbstractLightEmitter::AbstractLightEmitter (const std::string & name, AbstractEntity & entity, uint32_t shadowMapResolution, float intensity) noexcept
		: Abstract{name, entity},
		AbstractVirtualDevice{name, AVConsole::DeviceType::Video, AVConsole::ConnexionType::Input},
		m_creationOrder{nextCreationOrder()},
		m_requestedShadowMapResolution{shadowMapResolution},
		m_shadowMapResolution{shadowMapResolution},
		m_intensity{intensity}
	{
	}

	void
	AbstractLightEmitter::takeEntityLocation () noexcept
	{
		const auto worldCoordinates = this->parentEntity().getWorldCoordinates();
		const auto lock = this->lockState();

		m_worldCoordinates = worldCoordinates;

		this->onLocationChange(worldCoordinates);
	}

	bool
	AbstractLightEmitter::isEnabled () const noexcept
	{
		const auto lock = this->lockState();

		return m_enabled;
	}

	void
	AbstractLightEmitter::enable (bool state) noexcept
	{
		const auto lock = this->lockState();

		m_enabled = state;
		/* Switched off too: the slots must learn that the light went dark. */
		++m_uniformRevision;

		this->syncShadowMapRenderingLocked();
	}

	void
	AbstractLightEmitter::toggle () noexcept
	{
		const auto lock = this->lockState();

		m_enabled = !m_enabled;
		++m_uniformRevision;

		this->syncShadowMapRenderingLocked();
	}

	LightVec4
	AbstractLightEmitter::color () const noexcept
	{
		const auto lock = this->lockState();

		return m_color;
	}

	AbstractLightEmitter::Emission
	AbstractLightEmitter::emission () const noexcept
	{
		const auto lock = this->lockState();

		return m_emission;
	}

	float
	AbstractLightEmitter::intensity () const noexcept
	{
		const auto lock = this->lockState();

		return m_intensity;
	}

	void
	AbstractLightEmitter::setColor (float red, float green, float blue, float alpha) noexcept
	{
		if ( !allFinite({red, green, blue, alpha}) )
		{
			this->traceNonFiniteValue("setColor");

			return;
		}

		const auto lock = this->lockState();

		m_color = {red, green, blue, alpha};

		const float luminance = 0.2126F * red + 0.7152F * green + 0.0722F * blue;

		m_emission = luminance > MinimumLuminance ? Emission{red / luminance, green / luminance, blue / luminance} : Emission{0.0F, 0.0F, 0.0F};

		this->onColorChange(m_emission);
		this->requestVideoMemoryUpdateLocked();
	}

	void
	AbstractLightEmitter::setColor (const Base::PixelFactory::Color< float > & color) noexcept
	{
		this->setColor(color.red(), color.green(), color.blue(), color.alpha());
	}

	void
	AbstractLightEmitter::setIntensity (float intensity) noexcept
	{
		if ( !std::isfinite(intensity) )
		{
			this->traceNonFiniteValue("setIntensity");

			return;
		}

		const auto lock = this->lockState();

		m_intensity = intensity;

		this->onIntensityChange(intensity);
		this->requestVideoMemoryUpdateLocked();
	}

	void
	AbstractLightEmitter::requestVideoMemoryUpdate () noexcept
	{
		const auto lock = this->lockState();

		this->requestVideoMemoryUpdateLocked();
	}

	void
	AbstractLightEmitter::requestVideoMemoryUpdateLocked () noexcept
	{
		if ( m_enabled )
		{
			++m_uniformRevision;
		}
	}

	uint64_t
	AbstractLightEmitter::uniformRevision () const noexcept
	{
		const auto lock = this->lockState();

		return m_uniformRevision;
	}

	bool
	AbstractLightEmitter::isShadowCastingEnabled () const noexcept
	{
		const auto lock = this->lockState();

		return m_shadowCastingEnabled;
	}

	bool
	AbstractLightEmitter::enableShadowCasting (bool state) noexcept
	{
		if ( state && this->shadowMapResolution() == 0 )
		{
			return false;
		}

		const auto lock = this->lockState();

		m_shadowCastingEnabled = state;

		return true;
	}

	bool
	AbstractLightEmitter::isShadowMapRenderedOnce () const noexcept
	{
		const auto lock = this->lockState();

		return m_shadowMapRenderedOnce;
	}

	bool
	AbstractLightEmitter::setShadowMapRenderedOnce (bool state) noexcept
	{
		if ( state && this->shadowMapFollowsTheView() )
		{
			TraceWarning{TracerTag} << "The shadow map of light '" << this->name() << "' follows the view (cascaded) : it cannot be rendered once !";

			return false;
		}

		const auto lock = this->lockState();

		m_shadowMapRenderedOnce = state;

		this->syncShadowMapRenderingLocked();

		return true;
	}

	void
	AbstractLightEmitter::refreshShadowMap () noexcept
	{
		const auto lock = this->lockState();

		if ( const auto & shadowMap = m_GPUSide.shadowMap; shadowMap != nullptr && !shadowMap->isRenderedEveryFrame() )
		{
			shadowMap->requestRefresh();
		}
	}

	void
	AbstractLightEmitter::setColorProjectionTexture (const std::shared_ptr< Vulkan::TextureInterface > & texture) noexcept
	{
		const auto lock = this->lockState();

		m_colorProjectionTexture = texture;
	}

	std::shared_ptr< Vulkan::TextureInterface >
	AbstractLightEmitter::colorProjectionTexture () const noexcept
	{
		const auto lock = this->lockState();

		return m_colorProjectionTexture;
	}

	float
	AbstractLightEmitter::colorProjectionBoost () const noexcept
	{
		const auto lock = this->lockState();

		return m_colorProjectionBoost;
	}

	void
	AbstractLightEmitter::setColorProjectionBoost (float boost) noexcept
	{
		if ( !std::isfinite(boost) )
		{
			this->traceNonFiniteValue("setColorProjectionBoost");

			return;
		}

		const auto lock = this->lockState();

		m_colorProjectionBoost = std::max(boost, 0.0F);

		/* The boost is a member of the record: its GPU copy must be written again. */
		this->onColorProjectionBoostChange(m_colorProjectionBoost);
		this->requestVideoMemoryUpdateLocked();
	}

	void
	AbstractLightEmitter::setVisibleSourceArea (float area) noexcept
	{
		if ( !std::isfinite(area) )
		{
			this->traceNonFiniteValue("setVisibleSourceArea");

			return;
		}

		const auto lock = this->lockState();

		m_visibleSourceArea = std::max(area, 0.0F);
	}

	float
	AbstractLightEmitter::visibleSourceArea () const noexcept
	{
		const auto lock = this->lockState();

		return m_visibleSourceArea;
	}

	bool
	AbstractLightEmitter::setDrawDistance (float distance, float fadeRange) noexcept
	{
		/* Written so that a NaN fails each test. */
		if ( !(distance >= 0.0F) || !std::isfinite(distance) || !(fadeRange >= 0.0F) || !(fadeRange <= distance) )
		{
			TraceWarning{TracerTag} << "The light '" << this->name() << "' refuses the draw distance " << distance << " with the fade range " << fadeRange
				<< ": the distance must be finite and >= 0, the fade range between 0 and the distance.";

			return false;
		}

		const auto lock = this->lockState();

		m_drawDistance = distance;
		m_drawFadeRange = fadeRange;

		return true;
	}

	float
	AbstractLightEmitter::drawDistance () const noexcept
	{
		const auto lock = this->lockState();

		return m_drawDistance;
	}

	float
	AbstractLightEmitter::drawFadeRange () const noexcept
	{
		const auto lock = this->lockState();

		return m_drawFadeRange;
	}

	bool
	AbstractLightEmitter::emissionStepped (const Emission & previous, const Emission & current) noexcept
	{
		float largest = 0.0F;

		for ( size_t channel = 0; channel < 3; ++channel )
		{
			if ( !std::isfinite(previous[channel]) || !std::isfinite(current[channel]) )
			{
				return false;
			}

			largest = std::max({largest, std::abs(previous[channel]), std::abs(current[channel])});
		}

		if ( !(largest > 0.0F) )
		{
			return false;
		}

		for ( size_t channel = 0; channel < 3; ++channel )
		{
			const auto before = std::abs(previous[channel]);
			const auto after = std::abs(current[channel]);

			if ( std::max(before, after) > 2.0F * std::min(before, after) + 0.01F * largest )
			{
				return true;
			}
		}

		return false;
	}

	bool
	AbstractLightEmitter::takeEmissionStep () noexcept
	{
		const auto lock = this->lockState();

		const auto current = m_enabled ? m_emission * m_intensity : Emission{0.0F, 0.0F, 0.0F};
		const bool stepped = m_emissionStepTaken && emissionStepped(m_previousEmissionStep, current);

		m_previousEmissionStep = current;
		m_emissionStepTaken = true;

		return stepped;
	}

	void
	AbstractLightEmitter::publishStateForRendering (uint32_t slot) noexcept
	{
		if ( slot >= SlotCount )
		{
			Base::abortOnContractViolation(TracerTag, "A light publishes its state into one of the three render-state slots (0 to 2) !");
		}

		const auto lock = this->lockState();
		auto & state = m_slots[slot];

		state.active = m_enabled;
		state.visibleSourceArea = m_visibleSourceArea;
		state.drawDistance = m_drawDistance;
		state.drawFadeRange = m_drawFadeRange;

		if ( state.revision != m_uniformRevision )
		{
			this->publishRecord(slot);

			state.revision = m_uniformRevision;
		}
	}

	bool
	AbstractLightEmitter::isActiveForRendering (uint32_t slot) const noexcept
	{
		return slot < SlotCount && m_slots[slot].active;
	}

	float
	AbstractLightEmitter::visibleSourceAreaForRendering (uint32_t slot) const noexcept
	{
		return slot < SlotCount ? m_slots[slot].visibleSourceArea : 0.0F;
	}

	float
	AbstractLightEmitter::drawDistanceForRendering (uint32_t slot) const noexcept
	{
		return slot < SlotCount ? m_slots[slot].drawDistance : 0.0F;
	}

	float
	AbstractLightEmitter::drawFadeRangeForRendering (uint32_t slot) const noexcept
	{
		return slot < SlotCount ? m_slots[slot].drawFadeRange : 0.0F;
	}

	bool
	AbstractLightEmitter::createShadowSide (Scene & scene, GPUSide & side) noexcept
	{
		auto charge = scene.shadowMapBudget().charge(this->name(), m_requestedShadowMapResolution, this->shadowMapLayerCount());

		m_shadowMapResolution.store(charge.resolution, std::memory_order_release);

		/* Refused (the budget warned): the light shines without a shadow. */
		if ( charge.resolution == 0 )
		{
			const auto lock = this->lockState();

			m_shadowCastingEnabled = false;

			return true;
		}

		const auto shadowMapName = this->name() + ShadowMapSuffix;
		auto shadowMap = this->createShadowMap(scene, shadowMapName, charge.resolution);

		if ( shadowMap == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the shadow map '" << shadowMapName << "' of light '" << this->name() << "' !";

			return false;
		}

		/* Called outside the state lock: the link pushes the light's projection and frame into the map. */
		EngineContext context{&scene.renderer(), nullptr};

		if ( const auto result = this->connect(context, shadowMap, true); result != AVConsole::ConnexionResult::Success )
		{
			TraceError{TracerTag} << "Unable to feed the shadow map '" << shadowMapName << "' from light '" << this->name() << "' !";

			this->releaseShadowMap(scene, shadowMap);

			return false;
		}

		/* The record's bank at binding 0, as in the bank's own set, and the map in place of the dummy shadow texture. */
		const auto * bank = side.sharedUniformBuffer->uniformBufferObject(side.elementIndex);
		auto descriptorSet = bank != nullptr ? LightSet::createDescriptorSet(&scene.renderer(), *bank) : nullptr;

		if ( descriptorSet == nullptr || !shadowMap->writeCombinedImageSampler(*descriptorSet, 1) )
		{
			TraceError{TracerTag} << "Unable to bind the shadow map '" << shadowMapName << "' of light '" << this->name() << "' !";

			this->releaseShadowMap(scene, shadowMap);

			return false;
		}

		side.shadowMap = std::move(shadowMap);
		side.shadowDescriptorSet = std::move(descriptorSet);
		side.shadowMapCharge = std::move(charge.refund);

		return true;
	}

	bool
	AbstractLightEmitter::createOnHardware (Scene & scene) noexcept
	{
		const auto lightType = this->lightType();
		const auto buffer = scene.lightSet().sharedUniformBuffer(lightType);

		if ( buffer == nullptr )
		{
			TraceError{TracerTag} << "The light set of scene '" << scene.name() << "' has no shared uniform buffer for the lights of type " << Graphics::to_cstring(lightType) << " : light '" << this->name() << "' cannot be created !";

			return false;
		}

		GPUSide side;

		{
			const auto lock = this->lockState();

			if ( m_GPUSide.sharedUniformBuffer == buffer )
			{
				return true;
			}

			side.seat = buffer->addElement(this, side.elementIndex);
		}

		if ( !side.seat )
		{
			TraceError{TracerTag} << "Unable to take an element in the shared uniform buffer for light '" << this->name() << "' !";

			return false;
		}

		side.sharedUniformBuffer = buffer;

		/* The seat taken goes with the side when the shadow map fails. */
		if ( m_requestedShadowMapResolution > 0 && !this->createShadowSide(scene, side) )
		{
			return false;
		}

		GPUSide previous;

		{
			const auto lock = this->lockState();

			previous = std::move(m_GPUSide);
			m_GPUSide = std::move(side);

			this->syncShadowMapRenderingLocked();

			/* Every slot copies the record again, so that the first frames read the light as it stands. */
			++m_uniformRevision;
		}

		/* A side held in another buffer (a set created again) is released here, outside the state lock. */
		if ( previous.shadowMap != nullptr )
		{
			this->releaseShadowMap(scene, previous.shadowMap);
		}

		return true;
	}

	void
	AbstractLightEmitter::releaseShadowMap (Scene & scene, const std::shared_ptr< Graphics::RenderTarget::Abstract > & shadowMap) noexcept
	{
		EngineContext context{&scene.renderer(), nullptr};

		static_cast< void >(this->disconnect(context, shadowMap, true));
		static_cast< void >(scene.AVConsoleManager().removeVideoDevice(shadowMap));
		static_cast< void >(shadowMap->destroyRenderTarget());
	}

	void
	AbstractLightEmitter::destroyFromHardware (Scene & scene) noexcept
	{
		GPUSide released;

		{
			const auto lock = this->lockState();

			released = std::move(m_GPUSide);
			m_GPUSide.elementIndex = 0;
		}

		/* Outside the state lock: the unlink calls the light back, the seat takes the buffer's seat lock. */
		if ( released.shadowMap != nullptr )
		{
			this->releaseShadowMap(scene, released.shadowMap);
		}
	}

	void
	AbstractLightEmitter::retireFromHardware (Vulkan::DeferredDestructor & deferredDestructor) noexcept
	{
		auto released = std::make_shared< GPUSide >();

		{
			const auto lock = this->lockState();

			if ( m_GPUSide.sharedUniformBuffer == nullptr )
			{
				return;
			}

			*released = std::move(m_GPUSide);
			m_GPUSide.elementIndex = 0;
		}

		/* The side goes with the action, once the map's GPU side is released. */
		deferredDestructor.retireAction([released] {
			if ( released->shadowMap != nullptr )
			{
				static_cast< void >(released->shadowMap->destroyRenderTarget());
			}
		});
	}

	std::shared_ptr< Graphics::RenderTarget::Abstract >
	AbstractLightEmitter::shadowMap () const noexcept
	{
		const auto lock = this->lockState();

		return m_GPUSide.shadowMap;
	}

	void
	AbstractLightEmitter::updateShadowMapProjection () const noexcept
	{
		const auto map = this->shadowMap();

		if ( map == nullptr )
		{
			return;
		}

		if ( const auto projection = this->shadowProjection() )
		{
			map->updateViewRangesProperties(projection->fovOrNear, projection->distanceOrFar);
		}
	}

	void
	AbstractLightEmitter::syncShadowMapRenderingLocked () const noexcept
	{
		const auto & shadowMap = m_GPUSide.shadowMap;

		if ( shadowMap == nullptr )
		{
			return;
		}

		shadowMap->setRenderingDisabled(!m_enabled);
		shadowMap->setRenderEveryFrame(!m_shadowMapRenderedOnce);

		if ( !m_shadowMapRenderedOnce )
		{
			shadowMap->requestRefresh();
		}
	}

	bool
	AbstractLightEmitter::updateVideoMemory (uint32_t slot, uint32_t frameIndex) noexcept
	{
		std::shared_ptr< Graphics::SharedUniformBuffer > buffer;
		std::shared_ptr< Graphics::RenderTarget::Abstract > shadowMap;
		uint32_t elementIndex = 0;

		{
			const auto lock = this->lockState();

			buffer = m_GPUSide.sharedUniformBuffer;
			shadowMap = m_GPUSide.shadowMap;
			elementIndex = m_GPUSide.elementIndex;
		}

		if ( buffer == nullptr )
		{
			TraceError{TracerTag} << "Light '" << this->name() << "' has no element in a shared uniform buffer : its record cannot be written !";

			return false;
		}

		/* The element may be larger than the record (a plain directional record in the cascaded size): the rest is zero. */
		std::array< std::byte, MaxLightRecordBytes > image{};

		if ( buffer->uniformBlockSize() > image.size() || !this->writeUniformBlock(slot, image) )
		{
			TraceError{TracerTag} << "Unable to write the record of light '" << this->name() << "' for render-state slot " << slot << " !";

			return false;
		}

		/* The map's view matrices were published into the same slot. */
		if ( shadowMap != nullptr && slot < SlotCount )
		{
			this->writeShadowMatrices(*shadowMap, slot, image);
		}

		return buffer->writeElementData(elementIndex, frameIndex, image.data());
	}

	Base::Math::Matrix< 4, float >
	AbstractLightEmitter::shadowTextureMatrix (const Graphics::RenderTarget::Abstract & shadowMap, uint32_t slot) noexcept
	{
		/* Column-major: x and y halved and moved by a half, z and w kept. */
		static const Base::Math::Matrix< 4, float > ClipToTexture{std::array< float, 16 >{
			0.5F, 0.0F, 0.0F, 0.0F,
			0.0F, 0.5F, 0.0F, 0.0F,
			0.0F, 0.0F, 1.0F, 0.0F,
			0.5F, 0.5F, 0.0F, 1.0F
		}};

		const auto & viewMatrices = shadowMap.viewMatrices();

		return ClipToTexture * viewMatrices.projectionMatrix(slot) * viewMatrices.viewMatrix(slot, false, 0);
	}

	bool
	AbstractLightEmitter::hasSharedUniformBuffer () const noexcept
	{
		const auto lock = this->lockState();

		return m_GPUSide.sharedUniformBuffer != nullptr;
	}

	uint32_t
	AbstractLightEmitter::UBOOffset () const noexcept
	{
		const auto lock = this->lockState();

		return m_GPUSide.elementIndex;
	}

	uint32_t
	AbstractLightEmitter::dynamicOffset (uint32_t frameIndex) const noexcept
	{
		const auto lock = this->lockState();

		if ( m_GPUSide.sharedUniformBuffer == nullptr )
		{
			return 0;
		}

		return static_cast< uint32_t >(m_GPUSide.sharedUniformBuffer->getDescriptorInfoForElement(m_GPUSide.elementIndex, frameIndex).offset);
	}

	const Vulkan::DescriptorSet *
	AbstractLightEmitter::descriptorSet (bool withShadowMap) const noexcept
	{
		const auto lock = this->lockState();

		if ( m_GPUSide.sharedUniformBuffer == nullptr )
		{
			return nullptr;
		}

		if ( withShadowMap )
		{
			return m_GPUSide.shadowDescriptorSet.get();
		}

		return m_GPUSide.sharedUniformBuffer->descriptorSet(m_GPUSide.elementIndex);
	}

	bool
	AbstractLightEmitter::hasShadowDescriptorSet () const noexcept
	{
		const auto lock = this->lockState();

		return m_GPUSide.shadowDescriptorSet != nullptr;
	}

	Base::Math::CartesianFrame< float >
	AbstractLightEmitter::getWorldCoordinates () const noexcept
	{
		const auto lock = this->lockState();

		return m_worldCoordinates;
	}

	void
	AbstractLightEmitter::onOutputDeviceConnected (EngineContext & /*context*/, AbstractVirtualDevice & outputDevice) noexcept
	{
		if ( const auto projection = this->shadowProjection() )
		{
			outputDevice.updateVideoDeviceProperties(projection->fovOrNear, projection->distanceOrFar, projection->isOrthographic);
		}

		Base::Math::CartesianFrame< float > frame;

		{
			const auto lock = this->lockState();

			frame = this->shadowViewFrame(m_worldCoordinates);
		}

		/* A light has no velocity of its own. */
		outputDevice.updateDeviceFromCoordinates(frame, Base::Math::Vector< 3, float >{0.0F, 0.0F, 0.0F});
	}

	void
	AbstractLightEmitter::updateOutputsFrame () noexcept
	{
		Base::Math::CartesianFrame< float > frame;

		{
			const auto lock = this->lockState();

			frame = this->shadowViewFrame(m_worldCoordinates);
		}

		/* The shadow map follows its light, looking the way the light shines. */
		for ( const auto & output : this->outputDevices() )
		{
			output->updateDeviceFromCoordinates(frame, Base::Math::Vector< 3, float >{0.0F, 0.0F, 0.0F});
		}
	}

	void
	AbstractLightEmitter::move (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept
	{
		{
			const auto lock = this->lockState();

			m_worldCoordinates = worldCoordinates;

			this->onLocationChange(worldCoordinates);
			this->requestVideoMemoryUpdateLocked();
		}

		this->updateOutputsFrame();
	}
}
