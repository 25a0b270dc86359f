/* The camera's share of the stack: the slots the active camera owns follow its switches. */

#include "PostProcessStack.hpp"

#include <array>
#include <memory>
#include <utility>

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

		/* A camera effect made at the target's size; null, with the error, when it cannot be created. */
		template< typename effect_t >
		std::shared_ptr< effect_t >
		materializeCameraEffect (std::shared_ptr< effect_t > effect, const RenderTarget::Abstract & target, const char * failure)
		{
			effect->setCreated(effect->create(target.extent().width, target.extent().height));

			if ( !effect->isCreated() )
			{
				TraceError{PostProcessStack::TracerTag} << failure;

				effect->destroy();

				return nullptr;
			}

			return effect;
		}
	}

	bool
	PostProcessStack::syncCameraEffects (const Scenes::Component::Camera * camera, Renderer & renderer)
	{
		/* Depth of field and motion blur are not among the camera's effects yet: only glare and tone mapping follow it. */
		const bool glareWanted = camera != nullptr && camera->isBloomEnabled();
		const bool toneMappingWanted = camera != nullptr && camera->isHDREnabled();
		const bool glareUnchanged = (m_cameraVeilingGlare != nullptr) == glareWanted;

		if ( glareUnchanged && (m_cameraToneMapping != nullptr) == toneMappingWanted )
		{
			return false;
		}

		const auto target = renderer.mainRenderTarget();

		if ( target == nullptr )
		{
			return false;
		}

		/* The glare, with the camera's bloom threshold and intensity. */
		if ( glareWanted && m_cameraVeilingGlare == nullptr )
		{
			const Effects::Camera::VeilingGlare::Parameters parameters{camera->bloomThreshold(), 0.5F, camera->bloomIntensity(), 1.0F};

			m_cameraVeilingGlare = materializeCameraEffect(std::make_shared< Effects::Camera::VeilingGlare >(renderer, parameters), *target, "Failed to materialize the camera bloom effect !");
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
			m_cameraToneMapping = materializeCameraEffect(std::make_shared< Effects::Camera::ToneMapping >(renderer, m_cameraVeilingGlare), *target, "Failed to materialize the camera tone mapping effect !");
		}

		/* The camera slots hold exactly the camera's effects. */
		const std::array< std::pair< EffectSlot, std::shared_ptr< IndirectPostProcessEffect > >, 4 > cameraSlots{{
			{EffectSlot::DepthOfField, nullptr},
			{EffectSlot::MotionBlur, nullptr},
			{EffectSlot::Glare, m_cameraVeilingGlare},
			{EffectSlot::ToneMapping, m_cameraToneMapping}
		}};

		for ( const auto & [slot, effect] : cameraSlots )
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
