#include "Visual.hpp"

#include "Animations/AnimationClipResource.hpp"
#include "Graphics/Material/Interface.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/Renderable/SkeletalDataTrait.hpp"
#include "Graphics/RenderableInstance/Unique.hpp"
#include "Scenes/AbstractEntity.hpp"
#include "Scenes/Scene.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		/**
		 * @brief Whether any layer of the renderable draws an animated material (more than one frame). A renderable still
		 * loading has none yet: its loading task writes its layers meanwhile, and its loaded status publishes them.
		 */
		[[nodiscard]]
		bool
		hasAnimatedMaterial (const Graphics::Renderable::Abstract & renderable) noexcept
		{
			if ( !renderable.isLoaded() )
			{
				return false;
			}

			for ( uint32_t layerIndex = 0; layerIndex < renderable.layerCount(); ++layerIndex )
			{
				const auto * material = renderable.material(layerIndex);

				if ( material != nullptr && material->frameCount() > 1 )
				{
					return true;
				}
			}

			return false;
		}
	}

	Visual::Visual (std::string name, AbstractEntity & parentEntity, std::shared_ptr< const Graphics::Renderable::Abstract > renderable, Graphics::RenderableInstance::Lighting lighting) noexcept
		: Abstract{std::move(name), parentEntity}
	{
		if ( renderable == nullptr )
		{
			TraceError{ClassId} << "Visual '" << this->name() << "' of entity '" << parentEntity.name() << "' has no renderable: it will draw nothing !";

			return;
		}

		const uint32_t flags = lighting == Graphics::RenderableInstance::Lighting::Enabled ? Graphics::RenderableInstance::Abstract::EnableLighting : 0U;

		/* Loaded already: the entity reads its bounds when the component joins it. */
		m_boundsReported = renderable->isLoaded();
		m_renderableInstance = std::make_shared< Graphics::RenderableInstance::Unique >(std::move(renderable), flags);

		const auto * skeletal = m_renderableInstance->skeletalData();

		if ( skeletal == nullptr || skeletal->skeleton() == nullptr )
		{
			return;
		}

		m_skeletalAnimator = std::make_unique< Animations::SkeletalAnimator >(skeletal->skeleton(), skeletal->skin(), skeletal->animationClips());

		if ( !skeletal->autoPlay() || skeletal->animationClips().empty() )
		{
			return;
		}

		auto startClip = skeletal->startClip();

		if ( startClip.empty() && skeletal->animationClips().front() != nullptr )
		{
			startClip = skeletal->animationClips().front()->clipName();
		}

		if ( !m_skeletalAnimator->play(startClip, Animations::PlaybackWrap::Loop) )
		{
			TraceWarning{ClassId} << "Visual '" << this->name() << "' of entity '" << parentEntity.name() << "' has no clip '" << startClip << "' to start: its skeleton stays at rest.";
		}
	}

	std::shared_ptr< Graphics::RenderableInstance::Abstract >
	Visual::getRenderableInstance () const noexcept
	{
		return m_renderableInstance;
	}

	Base::Math::Space3D::AACuboid< float >
	Visual::renderBoundingBox () const noexcept
	{
		/* A renderable still loading writes its bounds on a loading thread: it has none to give until its load ends. */
		if ( m_renderableInstance == nullptr || m_renderableInstance->renderable() == nullptr || !m_renderableInstance->renderable()->isLoaded() )
		{
			return Base::Math::Space3D::AACuboid< float >::empty();
		}

		return m_renderableInstance->renderable()->boundingBox();
	}

	Base::Math::Space3D::Sphere< float >
	Visual::renderBoundingSphere () const noexcept
	{
		if ( m_renderableInstance == nullptr || m_renderableInstance->renderable() == nullptr || !m_renderableInstance->renderable()->isLoaded() )
		{
			return {};
		}

		return m_renderableInstance->renderable()->boundingSphere();
	}

	void
	Visual::processLogics (Scene & scene) noexcept
	{
		if ( m_renderableInstance == nullptr || m_renderableInstance->renderable() == nullptr )
		{
			return;
		}

		/* The bounds are known once the load ends: the entity's render box, its culling and its octree place follow. */
		if ( !m_boundsReported && m_renderableInstance->renderable()->isLoaded() )
		{
			m_boundsReported = true;

			this->notify(ComponentContentModified);
		}

		if ( hasAnimatedMaterial(*m_renderableInstance->renderable()) )
		{
			m_renderableInstance->setAnimationTime(scene.lifetimeMS() - this->parentEntity().birthTime());
		}

		if ( m_skeletalAnimator != nullptr )
		{
			m_skeletalAnimator->advance();

			this->handSkinningMatrices();
		}
	}

	bool
	Visual::hasCycleWork () const noexcept
	{
		if ( m_renderableInstance == nullptr || m_renderableInstance->renderable() == nullptr )
		{
			return false;
		}

		const auto & renderable = *m_renderableInstance->renderable();

		return !renderable.isLoaded() || hasAnimatedMaterial(renderable) || m_skeletalAnimator != nullptr;
	}

	void
	Visual::handSkinningMatrices () noexcept
	{
		const auto revision = m_skeletalAnimator->poseRevision();

		/* The instance keeps the last pose it took for every later frame: an unchanged one is not copied again. */
		if ( m_poseHanded && revision == m_handedPoseRevision )
		{
			return;
		}

		m_skeletalAnimator->copySkinningMatrices(m_skinningMatrices);

		if ( m_renderableInstance->updateSkinningMatrices(m_skinningMatrices) )
		{
			m_handedPoseRevision = revision;
			m_poseHanded = true;
		}
	}
}
