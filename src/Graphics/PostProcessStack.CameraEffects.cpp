/* The camera's share of the stack: the slots the active camera owns follow its switches. */

#include "PostProcessStack.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "Graphics/Effects/Camera/DepthOfField.hpp"
#include "Graphics/Effects/Camera/MotionBlur.hpp"
#include "Graphics/Effects/Camera/ToneMapping.hpp"
#include "Graphics/Effects/Camera/VeilingGlare.hpp"
#include "Graphics/PostProcessEffect.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/* An effect the camera stopped wanting goes once the frames in flight that may use it are done. */
		template< typename effect_t >
		void
		retireCameraEffect (Renderer & renderer, std::shared_ptr< effect_t > & effect)
		{
			if ( effect == nullptr )
			{
				return;
			}

			renderer.deferredDestructor().retireAction([retired = std::move(effect)] {
				retired->destroy();
			});

			effect.reset();
		}

		/* A camera effect made at the target's size; null when it cannot be created (told once until one is). */
		template< typename effect_t >
		std::shared_ptr< effect_t >
		materialized (std::shared_ptr< effect_t > effect, const RenderTarget::Abstract & target, const char * failure, bool & failureTraced, const PostProcessStack::CameraEffectCreation & creation)
		{
			return PostProcessStack::materializeCameraEffect(*effect, target, failure, failureTraced, creation) ? effect : nullptr;
		}
	}

	bool
	PostProcessStack::materializeCameraEffect (IndirectPostProcessEffect & effect, const RenderTarget::Abstract & target, const char * failure, bool & failureTraced, const CameraEffectCreation & creation)
	{
		const auto width = target.extent().width;
		const auto height = target.extent().height;

		effect.setCreated(creation ? creation(effect, width, height) : effect.create(width, height));

		if ( effect.isCreated() )
		{
			failureTraced = false;

			return true;
		}

		/* Tried again every frame while the camera wants it: one error until a creation succeeds, not sixty a second. */
		if ( !failureTraced )
		{
			TraceError{TracerTag} << failure;

			failureTraced = true;
		}

		effect.destroy();

		return false;
	}

	std::array< std::pair< EffectSlot, std::shared_ptr< IndirectPostProcessEffect > >, 4 >
	PostProcessStack::cameraSlotEffects () const
	{
		return {{
			{EffectSlot::DepthOfField, m_cameraDepthOfField},
			{EffectSlot::MotionBlur, m_cameraMotionBlur},
			{EffectSlot::Glare, m_cameraVeilingGlare},
			{EffectSlot::ToneMapping, m_cameraToneMapping}
		}};
	}

	bool
	PostProcessStack::cameraSlotsHoldCameraEffects () const
	{
		return std::ranges::all_of(this->cameraSlotEffects(), [this] (const auto & entry) {
			const auto & list = m_occupants[static_cast< size_t >(entry.first)];

			return entry.second == nullptr ? list.empty() : list.size() == 1 && list.front() == entry.second;
		});
	}

	bool
	PostProcessStack::syncCameraEffects (const Scenes::Component::Camera * camera, Renderer & renderer)
	{
		const bool depthOfFieldWanted = camera != nullptr && renderer.depthOfFieldEnabled() && camera->isDepthOfFieldEnabled();
		const bool motionBlurWanted = camera != nullptr && renderer.motionBlurEnabled() && camera->isMotionBlurEnabled();
		const bool glareWanted = camera != nullptr && camera->isBloomEnabled();
		const bool toneMappingWanted = camera != nullptr && camera->isHDREnabled();
		const bool glareUnchanged = (m_cameraVeilingGlare != nullptr) == glareWanted;
		/* The host may have emptied the camera slots (clearEffects()): the camera's effects are filed again. */
		const bool filed = this->cameraSlotsHoldCameraEffects();

		if ( filed && (m_cameraDepthOfField != nullptr) == depthOfFieldWanted && (m_cameraMotionBlur != nullptr) == motionBlurWanted && glareUnchanged && (m_cameraToneMapping != nullptr) == toneMappingWanted )
		{
			return false;
		}

		const auto target = renderer.mainRenderTarget();

		if ( target == nullptr )
		{
			return false;
		}

		/* What the slots held: a creation that fails again every frame changes none of them. */
		const std::array< const IndirectPostProcessEffect *, 4 > before{m_cameraDepthOfField.get(), m_cameraMotionBlur.get(), m_cameraVeilingGlare.get(), m_cameraToneMapping.get()};

		if ( depthOfFieldWanted && m_cameraDepthOfField == nullptr )
		{
			m_cameraDepthOfField = materialized(std::make_shared< Effects::Camera::DepthOfField >(renderer), *target, "Failed to materialize the camera depth of field effect !", m_cameraFailureTraced[0], m_cameraEffectCreation);
		}
		else if ( !depthOfFieldWanted && m_cameraDepthOfField != nullptr )
		{
			retireCameraEffect(renderer, m_cameraDepthOfField);
		}

		if ( motionBlurWanted && m_cameraMotionBlur == nullptr )
		{
			m_cameraMotionBlur = materialized(std::make_shared< Effects::Camera::MotionBlur >(renderer), *target, "Failed to materialize the camera motion blur effect !", m_cameraFailureTraced[1], m_cameraEffectCreation);
		}
		else if ( !motionBlurWanted && m_cameraMotionBlur != nullptr )
		{
			retireCameraEffect(renderer, m_cameraMotionBlur);
		}

		/* The glare, with the camera's bloom threshold and intensity. */
		if ( glareWanted && m_cameraVeilingGlare == nullptr )
		{
			const Effects::Camera::VeilingGlare::Parameters parameters{camera->bloomThreshold(), 0.5F, camera->bloomIntensity(), 1.0F};

			m_cameraVeilingGlare = materialized(std::make_shared< Effects::Camera::VeilingGlare >(renderer, parameters), *target, "Failed to materialize the camera bloom effect !", m_cameraFailureTraced[2], m_cameraEffectCreation);
		}
		else if ( !glareWanted && m_cameraVeilingGlare != nullptr )
		{
			retireCameraEffect(renderer, m_cameraVeilingGlare);
		}

		/* The tone mapper binds the glare it was made with: a glare that came or went makes it anew. */
		if ( m_cameraToneMapping != nullptr && (!glareUnchanged || !toneMappingWanted) )
		{
			retireCameraEffect(renderer, m_cameraToneMapping);

			if ( !toneMappingWanted && m_cameraVeilingGlare != nullptr )
			{
				m_cameraVeilingGlare->setFolded(false);
			}
		}

		if ( toneMappingWanted && m_cameraToneMapping == nullptr )
		{
			m_cameraToneMapping = materialized(std::make_shared< Effects::Camera::ToneMapping >(renderer, m_cameraVeilingGlare), *target, "Failed to materialize the camera tone mapping effect !", m_cameraFailureTraced[3], m_cameraEffectCreation);
		}

		const std::array< const IndirectPostProcessEffect *, 4 > after{m_cameraDepthOfField.get(), m_cameraMotionBlur.get(), m_cameraVeilingGlare.get(), m_cameraToneMapping.get()};

		if ( filed && after == before )
		{
			return false;
		}

		/* The camera slots hold exactly the camera's effects. */
		for ( const auto & [slot, effect] : this->cameraSlotEffects() )
		{
			auto & list = m_occupants[static_cast< size_t >(slot)];

			for ( const auto & listed : list )
			{
				if ( listed != effect )
				{
					listed->setOwnerStack(nullptr);
				}
			}

			list.clear();

			if ( effect != nullptr )
			{
				effect->setOwnerStack(this);
				list.push_back(effect);
			}
		}

		this->rebuildOrderedEffects();

		return true;
	}
}
