/*
 * Creates, lists and releases the render targets of a scene (shadow maps, textures and views),
 * kept in three sets that each have their own mutex. The public creators pass a factory lambda to
 * one shared routine, which checks the name, builds the target, registers it with the console and
 * only then lists it. Readers get a vector of shared references taken under the mutex, so they
 * walk it unlocked. The imposter bake target takes a separate path: one per scene, listed with the
 * textures but not registered as a video device. Another step readies the scene's renderable
 * instances for a given target.
 */
#include "SceneRenderer.hpp"

#include "AVConsole/Manager.hpp"
#include "AbstractEntity.hpp"
#include "Component/Abstract.hpp"
#include "Graphics/FramebufferPrecisions.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/RenderTarget/ImposterBake.hpp"
#include "Graphics/RenderTarget/ShadowMap.hpp"
#include "Graphics/RenderTarget/Texture.hpp"
#include "Graphics/RenderTarget/View.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Graphics/ViewMatrices3DUBO.hpp"
#include "Graphics/ViewMatricesCascadedUBO.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	using namespace Graphics;

	// The mutex is held only while the vector is built. The caller's shared references keep the
	// targets alive even if one is forgotten or released meanwhile, so the result is a snapshot
	// and may lag behind the set.
	std::vector< std::shared_ptr< RenderTarget::Abstract > >
	SceneRenderer::shadowMapTargets () const noexcept
	{
		const Base::MutexLock lock{m_shadowMapTargetsMutex};

		return Scene::liveRenderTargets(m_shadowMapTargets, "shadow map");
	}

	std::vector< std::shared_ptr< RenderTarget::Abstract > >
	SceneRenderer::textureTargets () const noexcept
	{
		const Base::MutexLock lock{m_textureTargetsMutex};

		return Scene::liveRenderTargets(m_textureTargets, "texture");
	}

	std::vector< std::shared_ptr< RenderTarget::Abstract > >
	SceneRenderer::viewTargets () const noexcept
	{
		const Base::MutexLock lock{m_viewTargetsMutex};

		return Scene::liveRenderTargets(m_viewTargets, "view");
	}

	// Only lists the target: unlike createRenderTarget(), it checks no name, creates nothing on
	// the device, registers nothing with the console and requests no ambient refresh. The caller
	// answers for those steps.
	void
	SceneRenderer::addViewTarget (const std::shared_ptr< RenderTarget::Abstract > & target) noexcept
	{
		const Base::MutexLock lock{m_viewTargetsMutex};

		m_viewTargets.emplace(target);
	}

	void
	SceneRenderer::forgetRenderTarget (const std::shared_ptr< RenderTarget::Abstract > & target) noexcept
	{
		/* The console notifies outside its lock: taking each set's mutex here keeps the creators' order. */
		const std::weak_ptr< RenderTarget::Abstract > entry{target};

		// The kind of the target is not asked: all three sets are tried, and erasing an absent
		// entry does nothing. The mutexes are taken one after the other, never two at once, so
		// this loop adds no lock order between the sets.
		for ( auto [targets, mutex] : {std::pair{&m_viewTargets, &m_viewTargetsMutex}, std::pair{&m_textureTargets, &m_textureTargetsMutex}, std::pair{&m_shadowMapTargets, &m_shadowMapTargetsMutex}} )
		{
			const Base::MutexLock lock{*mutex};

			targets->erase(entry);
		}
	}

	void
	SceneRenderer::releaseRenderTargets () noexcept
	{
		for ( auto [targets, mutex] : {std::pair{&m_viewTargets, &m_viewTargetsMutex}, std::pair{&m_textureTargets, &m_textureTargetsMutex}, std::pair{&m_shadowMapTargets, &m_shadowMapTargetsMutex}} )
		{
			const Base::MutexLock lock{*mutex};

			targets->clear();
		}

		// The bake target is held by a strong reference besides its set entry, so clearing the
		// sets does not let it go. Once reset, the next imposterBakeTarget() call makes a new one,
		// possibly at another resolution.
		if ( m_imposterBakeTarget != nullptr )
		{
			static_cast< void >(m_imposterBakeTarget->destroyRenderTarget());
			m_imposterBakeTarget.reset();
		}
	}

	// Returns null on any failure, with nothing left in the set. The set's mutex is held from the
	// name check to the listing, so creations in one set run one at a time, while two sets may
	// still create at once.
	template< typename target_t, typename make_t >
	std::shared_ptr< target_t >
	SceneRenderer::createRenderTarget (RenderTargetSet & targets, Base::Mutex & targetsMutex, const std::string & name, const RenderTargetKind & kind, bool primaryDevice, make_t make) noexcept
	{
		/* The set first, then the console: never the reverse. */
		const Base::MutexLock lock{targetsMutex};

		bool taken = false;

		{
			// The console lock ends with this block. It must be free again before
			// addVideoDevice(), which takes the lock itself.
			const auto consoleLock = m_sceneView.avConsoleManager().lock();

			taken = m_sceneView.avConsoleManager().findVideoDeviceByNameNoLock(name) != nullptr;
		}

		if ( taken )
		{
			TraceError{TracerTag} << (kind.isView ? "A virtual device named '" : "A virtual video device named '") << name << "' already exists ! Render to " << kind.words << " creation canceled ...";

			return nullptr;
		}

		// The factory runs only once the name is known to be free, and within this call, which is
		// why the callers' lambdas may capture their arguments by reference.
		std::shared_ptr< target_t > target = make();

		if ( target == nullptr || !target->createRenderTarget(m_renderer) )
		{
			TraceError{TracerTag} << "Unable to create the render to " << kind.words << " '" << name << "' !";

			return nullptr;
		}

		/* The console notifies the new device after releasing its lock: its observers may call it back. */
		if ( !m_sceneView.avConsoleManager().addVideoDevice(target, kind.isView && primaryDevice) )
		{
			TraceError{TracerTag} << "Unable to add the render to " << kind.words << " '" << name << "' as a virtual video device !";

			// The target already has its device resources here, unlike in the earlier failures, so
			// they are destroyed explicitly before the reference is dropped.
			static_cast< void >(target->destroyRenderTarget());

			return nullptr;
		}

		// Listed last, so readers of the set never meet a target whose creation or registration
		// failed.
		targets.emplace(target);

		/* A view or texture target made after the last ambient refresh takes the ambient light at the next logic cycle. */
		m_sceneView.requestAmbientRefresh();

		return target;
	}

	std::shared_ptr< RenderTarget::ShadowMap< ViewMatrices2DUBO > >
	SceneRenderer::createRenderToShadowMap (const std::string & name, uint32_t resolution, float viewDistance, bool isOrthographicProjection) noexcept
	{
		using target_t = RenderTarget::ShadowMap< ViewMatrices2DUBO >;

		return this->createRenderTarget< target_t >(m_shadowMapTargets, m_shadowMapTargetsMutex, name, {"shadow map", false}, false, [&] {
			return std::make_shared< target_t >(name, resolution, viewDistance, isOrthographicProjection);
		});
	}

	std::shared_ptr< RenderTarget::ShadowMap< ViewMatrices3DUBO > >
	SceneRenderer::createRenderToCubicShadowMap (const std::string & name, uint32_t resolution, float viewDistance) noexcept
	{
		using target_t = RenderTarget::ShadowMap< ViewMatrices3DUBO >;

		return this->createRenderTarget< target_t >(m_shadowMapTargets, m_shadowMapTargetsMutex, name, {"cubic shadow map", false}, false, [&] {
			return std::make_shared< target_t >(name, resolution, viewDistance);
		});
	}

	std::shared_ptr< RenderTarget::ShadowMap< ViewMatricesCascadedUBO > >
	SceneRenderer::createRenderToCascadedShadowMap (const std::string & name, uint32_t resolution, float viewDistance, uint32_t cascadeCount, float lambda) noexcept
	{
		using target_t = RenderTarget::ShadowMap< ViewMatricesCascadedUBO >;

		auto target = this->createRenderTarget< target_t >(m_shadowMapTargets, m_shadowMapTargetsMutex, name, {"cascaded shadow map", false}, false, [&] {
			return std::make_shared< target_t >(name, resolution, viewDistance, cascadeCount, lambda);
		});

		if ( target != nullptr )
		{
			TraceSuccess{TracerTag} << "Cascaded shadow map '" << name << "' (" << cascadeCount << " cascades, " << resolution << "px²) created successfully.";
		}

		return target;
	}

	std::shared_ptr< RenderTarget::Texture< ViewMatrices2DUBO > >
	SceneRenderer::createRenderToTexture2D (const std::string & name, uint32_t width, uint32_t height, uint32_t colorChannels, float viewDistance, bool isOrthographicProjection) noexcept
	{
		using target_t = RenderTarget::Texture< ViewMatrices2DUBO >;

		return this->createRenderTarget< target_t >(m_textureTargets, m_textureTargetsMutex, name, {"texture 2D", false}, false, [&] {
			auto target = std::make_shared< target_t >(name, width, height, colorChannels, viewDistance, isOrthographicProjection);
			// Set inside the factory, before the target is created, registered and listed: whoever
			// finds it in the set sees it already configured.
			target->setRenderEveryFrame(true);
			target->requestRefresh();

			return target;
		});
	}

	std::shared_ptr< RenderTarget::Texture< ViewMatrices3DUBO > >
	SceneRenderer::createRenderToCubemap (const std::string & name, uint32_t size, uint32_t colorChannels, float viewDistance, bool isOrthographicProjection, uint32_t bitsPerChannel) noexcept
	{
		using target_t = RenderTarget::Texture< ViewMatrices3DUBO >;

		return this->createRenderTarget< target_t >(m_textureTargets, m_textureTargetsMutex, name, {"cubemap", false}, false, [&] {
			auto target = std::make_shared< target_t >(name, size, colorChannels, viewDistance, isOrthographicProjection, bitsPerChannel);
			target->requestRefresh();
			target->setRenderEveryFrame(true);
			// This and the probe convolution are what set the cubemap apart from the 2D texture,
			// which asks only for a refresh and a render every frame.
			target->setYieldsToReflectionProvider(true);
			target->setProbeConvolution(true);

			return target;
		});
	}

	// The first successful call fixes the resolution for as long as the target is held: after a
	// call with 512, another 512 returns the same target, while 1024 traces an error and returns
	// null. A failed creation stores nothing, so a later call tries again.
	std::shared_ptr< RenderTarget::ImposterBake >
	SceneRenderer::imposterBakeTarget (uint32_t resolution) noexcept
	{
		// Lookup and creation share one lock, so two simultaneous first calls cannot make two bake
		// targets.
		const Base::MutexLock lock{m_textureTargetsMutex};

		if ( m_imposterBakeTarget != nullptr )
		{
			if ( m_imposterBakeTarget->width() == resolution )
			{
				return m_imposterBakeTarget;
			}

			TraceError{TracerTag} << "The imposter bake target of the scene is " << m_imposterBakeTarget->width() << " px, not " << resolution << " !";

			return nullptr;
		}

		auto target = std::make_shared< RenderTarget::ImposterBake >(m_scene.name() + "/ImposterBake", resolution);

		if ( !target->createRenderTarget(m_renderer) )
		{
			TraceError{TracerTag} << "Unable to create the imposter bake target !";

			return nullptr;
		}

		m_textureTargets.emplace(target);
		m_imposterBakeTarget = target;

		return target;
	}

	std::shared_ptr< RenderTarget::ImposterBake >
	SceneRenderer::existingImposterBakeTarget () const noexcept
	{
		const Base::MutexLock lock{m_textureTargetsMutex};

		return m_imposterBakeTarget;
	}

	// Works on a shared reference copied under the mutex, so dropJobsOf() runs with the texture
	// set unlocked and the target cannot vanish meanwhile. Components without a renderable
	// instance are passed over.
	void
	SceneRenderer::dropImposterBakesOf (const AbstractEntity & entity) const noexcept
	{
		const auto target = this->existingImposterBakeTarget();

		if ( target == nullptr )
		{
			return;
		}

		for ( const auto & component : entity.components() )
		{
			if ( const auto instance = component->getRenderableInstance(); instance != nullptr )
			{
				static_cast< void >(target->dropJobsOf(instance.get()));
			}
		}
	}

	std::shared_ptr< RenderTarget::View< ViewMatrices2DUBO > >
	SceneRenderer::createRenderToView (const std::string & name, uint32_t width, uint32_t height, const FramebufferPrecisions & precisions, float viewDistance, bool isOrthographicProjection, bool primaryDevice) noexcept
	{
		using target_t = RenderTarget::View< ViewMatrices2DUBO >;

		return this->createRenderTarget< target_t >(m_viewTargets, m_viewTargetsMutex, name, {"view", true}, primaryDevice, [&] {
			return std::make_shared< target_t >(name, width, height, precisions, viewDistance, isOrthographicProjection);
		});
	}

	std::shared_ptr< RenderTarget::View< ViewMatrices3DUBO > >
	SceneRenderer::createRenderToCubicView (const std::string & name, uint32_t size, const FramebufferPrecisions & precisions, float viewDistance, bool isOrthographicProjection, bool primaryDevice) noexcept
	{
		using target_t = RenderTarget::View< ViewMatrices3DUBO >;

		return this->createRenderTarget< target_t >(m_viewTargets, m_viewTargetsMutex, name, {"cubic view", true}, primaryDevice, [&] {
			return std::make_shared< target_t >(name, size, precisions, viewDistance, isOrthographicProjection);
		});
	}

	// Repeatable for shadow maps: instances already ready to cast into the target are skipped. A
	// failing instance is traced and the walk goes on, since each return inside the lambda leaves
	// only that instance.
	void
	SceneRenderer::initializeRenderTarget (const std::shared_ptr< RenderTarget::Abstract > & renderTarget) noexcept
	{
		using Instance = RenderableInstance::Abstract;

		if ( renderTarget == nullptr )
		{
			return;
		}

		const auto type = renderTarget->renderTargetType();
		const bool shadowMap = type == RenderTargetType::ShadowMap || type == RenderTargetType::ShadowCubemap;
		// The readying calls take a pointer to a const target; converting once here spares a
		// temporary shared pointer per instance.
		const std::shared_ptr< const RenderTarget::Abstract > target = renderTarget;

		this->forEachRenderableInstance([&] (const std::shared_ptr< Instance > & instance) {
			const auto * renderable = instance->renderable();

			// An instance whose renderable is not ready yet is skipped without an error: it is not
			// readied for this target by this call.
			if ( renderable == nullptr || !renderable->isFlagEnabled(Renderable::Abstract::IsReadyForInstantiation) )
			{
				return;
			}

			if ( shadowMap )
			{
				if ( instance->isFlagEnabled(Instance::DisableShadowCasting) || instance->isReadyToCastShadows(target) )
				{
					return;
				}

				// An instance in the broken state is not tried again, but is still reported as a
				// failure.
				if ( instance->isFlagEnabled(Instance::BrokenState) || !instance->getReadyForShadowCasting(target, m_renderer) )
				{
					TraceError{TracerTag} << "The initialization of renderable instance '" << renderable->name() << "' from shadow map '" << renderTarget->deviceName() << "' has failed !";
				}

				return;
			}

			// Instances with path points are left out of cubemap targets, silently. Shadow
			// cubemaps never get this far, as the branch above returns for them.
			if ( renderTarget->isCubemap() && instance->pathPoints() != nullptr )
			{
				return;
			}

			if ( !this->getRenderableInstanceReadyForRendering(instance, target) )
			{
				TraceError{TracerTag} << "The initialization of renderable instance '" << renderable->name() << "' from render target '" << renderTarget->deviceName() << "' has failed !";
			}
		});
	}
}
