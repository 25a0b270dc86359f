/*
 * Passes calls on a Scene through m_sceneRenderer with the arguments in the same order and the
 * result unchanged, so a caller needs no knowledge of the render side. Nothing is checked, locked
 * or cached on the way: m_sceneRenderer must be set before these methods run, and any threading
 * rule is the renderer's. Two of them, accumulateRenderStatistics() and lightPassType(), call
 * static functions of SceneRenderer and do not touch the member. Every method is noexcept, so an
 * exception that escapes the renderer ends the program instead of reaching the caller.
 */
#include "Scene.hpp"

#include <utility>

#include "SceneRenderer.hpp"

/* The scene's render entry points: each hands its call to the render side (SceneRenderer), which holds the state. */

namespace Ovl::Scenes
{
	using namespace Graphics;

	BindlessTextureSet &
	Scene::bindlessTextureSet () noexcept
	{
		return m_sceneRenderer->bindlessTextureSet();
	}

	SceneInstanceTransforms &
	Scene::instanceTransforms () noexcept
	{
		return m_sceneRenderer->instanceTransforms();
	}

	SceneMetaData &
	Scene::sceneMetaData () noexcept
	{
		return m_sceneRenderer->sceneMetaData();
	}

	// This overload serves callers that hold a const Scene; they get read access to the same kind
	// of object the overload above hands out for writing.
	const SceneMetaData &
	Scene::sceneMetaData () const noexcept
	{
		// In a const method the pointer member is const, but what it points to is not. Without
		// std::as_const the call would pick the renderer's non-const overload.
		return std::as_const(*m_sceneRenderer).sceneMetaData();
	}

	// The addressing is taken by value, so the caller chooses between copying and moving its own
	// object in.
	void
	Scene::useRayTracingAddressing (SceneMetaDataAddressing addressing) noexcept
	{
		// The move avoids a second copy on the way down; the parameter must not be read after this
		// line.
		m_sceneRenderer->useRayTracingAddressing(std::move(addressing));
	}

	float
	Scene::LODScreenCoverageThreshold () const noexcept
	{
		return m_sceneRenderer->LODScreenCoverageThreshold();
	}

	float
	Scene::cascadeBlendRatio () const noexcept
	{
		return m_sceneRenderer->cascadeBlendRatio();
	}

	float
	Scene::TLASDistance () const noexcept
	{
		return m_sceneRenderer->TLASDistance();
	}

	// The list comes back by value with shared pointers: the caller can walk it without holding
	// anything of the scene, and the targets in it stay alive for as long as the list does.
	std::vector< std::shared_ptr< RenderTarget::Abstract > >
	Scene::shadowMapTargets () const noexcept
	{
		return m_sceneRenderer->shadowMapTargets();
	}

	std::vector< std::shared_ptr< RenderTarget::Abstract > >
	Scene::textureTargets () const noexcept
	{
		return m_sceneRenderer->textureTargets();
	}

	// As with the two lists above, the caller owns this vector; adding to it or removing from it
	// changes nothing in the renderer.
	std::vector< std::shared_ptr< RenderTarget::Abstract > >
	Scene::viewTargets () const noexcept
	{
		return m_sceneRenderer->viewTargets();
	}

	void
	Scene::signalOnDemandRenderTargets () noexcept
	{
		m_sceneRenderer->signalOnDemandRenderTargets();
	}

	Graphics::ShadowMapBudget &
	Scene::shadowMapBudget () noexcept
	{
		return m_sceneRenderer->shadowMapBudget();
	}

	// The three shadow map factories differ by the matrices type in their result:
	// ViewMatrices2DUBO here, ViewMatrices3DUBO for the cubic one and ViewMatricesCascadedUBO for
	// the cascaded one. Only this one takes a projection choice.
	std::shared_ptr< RenderTarget::ShadowMap< ViewMatrices2DUBO > >
	Scene::createRenderToShadowMap (const std::string & name, uint32_t resolution, float viewDistance, bool isOrthographicProjection) noexcept
	{
		return m_sceneRenderer->createRenderToShadowMap(name, resolution, viewDistance, isOrthographicProjection);
	}

	std::shared_ptr< RenderTarget::ShadowMap< ViewMatrices3DUBO > >
	Scene::createRenderToCubicShadowMap (const std::string & name, uint32_t resolution, float viewDistance) noexcept
	{
		return m_sceneRenderer->createRenderToCubicShadowMap(name, resolution, viewDistance);
	}

	// Mind the argument order: viewDistance stands between the two integers, and lambda comes
	// last. The numeric types convert into one another, so a swapped call still compiles.
	std::shared_ptr< RenderTarget::ShadowMap< ViewMatricesCascadedUBO > >
	Scene::createRenderToCascadedShadowMap (const std::string & name, uint32_t resolution, float viewDistance, uint32_t cascadeCount, float lambda) noexcept
	{
		return m_sceneRenderer->createRenderToCascadedShadowMap(name, resolution, viewDistance, cascadeCount, lambda);
	}

	// Width, height and colorChannels are three neighbouring uint32_t values: the compiler does
	// not notice when two of them change places.
	std::shared_ptr< RenderTarget::Texture< ViewMatrices2DUBO > >
	Scene::createRenderToTexture2D (const std::string & name, uint32_t width, uint32_t height, uint32_t colorChannels, float viewDistance, bool isOrthographicProjection) noexcept
	{
		return m_sceneRenderer->createRenderToTexture2D(name, width, height, colorChannels, viewDistance, isOrthographicProjection);
	}

	// One size is enough here, since the faces of a cubemap are square. Unlike the 2D version, it
	// also takes bitsPerChannel, placed after the projection flag.
	std::shared_ptr< RenderTarget::Texture< ViewMatrices3DUBO > >
	Scene::createRenderToCubemap (const std::string & name, uint32_t size, uint32_t colorChannels, float viewDistance, bool isOrthographicProjection, uint32_t bitsPerChannel) noexcept
	{
		return m_sceneRenderer->createRenderToCubemap(name, size, colorChannels, viewDistance, isOrthographicProjection, bitsPerChannel);
	}

	std::shared_ptr< RenderTarget::ImposterBake >
	Scene::imposterBakeTarget (uint32_t resolution) noexcept
	{
		return m_sceneRenderer->imposterBakeTarget(resolution);
	}

	// This variant can be called on a const Scene and takes no resolution, where
	// imposterBakeTarget() needs both a non-const Scene and a resolution.
	std::shared_ptr< RenderTarget::ImposterBake >
	Scene::existingImposterBakeTarget () const noexcept
	{
		return m_sceneRenderer->existingImposterBakeTarget();
	}

	// Const covers the pointer to the renderer, not the renderer itself, which is why this can be
	// offered on a const Scene.
	void
	Scene::dropImposterBakesOf (const AbstractEntity & entity) const noexcept
	{
		m_sceneRenderer->dropImposterBakesOf(entity);
	}

	// The last two parameters are both bool, projection first and primaryDevice second; a call
	// that swaps them compiles without a word.
	std::shared_ptr< RenderTarget::View< ViewMatrices2DUBO > >
	Scene::createRenderToView (const std::string & name, uint32_t width, uint32_t height, const FramebufferPrecisions & precisions, float viewDistance, bool isOrthographicProjection, bool primaryDevice) noexcept
	{
		return m_sceneRenderer->createRenderToView(name, width, height, precisions, viewDistance, isOrthographicProjection, primaryDevice);
	}

	std::shared_ptr< RenderTarget::View< ViewMatrices3DUBO > >
	Scene::createRenderToCubicView (const std::string & name, uint32_t size, const FramebufferPrecisions & precisions, float viewDistance, bool isOrthographicProjection, bool primaryDevice) noexcept
	{
		return m_sceneRenderer->createRenderToCubicView(name, size, precisions, viewDistance, isOrthographicProjection, primaryDevice);
	}

	void
	Scene::initializeRenderTarget (const std::shared_ptr< RenderTarget::Abstract > & renderTarget) noexcept
	{
		m_sceneRenderer->initializeRenderTarget(renderTarget);
	}

	// Shadow maps come first, render-to-textures second. Both are plain bool, so keep this order
	// in the renderer's signature as well if either one changes.
	void
	Scene::updateVideoMemory (bool shadowMapsEnabled, bool renderToTexturesEnabled) noexcept
	{
		m_sceneRenderer->updateVideoMemory(shadowMapsEnabled, renderToTexturesEnabled);
	}

	void
	Scene::renderTBNSpace (const std::shared_ptr< const RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer) noexcept
	{
		m_sceneRenderer->renderTBNSpace(renderTarget, commandBuffer);
	}

	// The visitor receives the shared pointer itself and may copy it to keep an instance. It must
	// not let an exception out: this method is noexcept, so the program would end.
	void
	Scene::forEachRenderableInstance (const std::function< void (const std::shared_ptr< RenderableInstance::Abstract > &) > & function) const noexcept
	{
		m_sceneRenderer->forEachRenderableInstance(function);
	}

	// The result is a reference to the list, not a copy: a caller that needs the content to stay
	// as it is has to copy it.
	const RenderBatch::List &
	Scene::renderList (RenderListKind kind) const noexcept
	{
		return m_sceneRenderer->renderList(kind);
	}

	// Takes the target first and the instance second, the reverse of
	// getRenderableInstanceReadyForRendering(). The shadow-casting pair further down has the same
	// reversal.
	bool
	Scene::checkRenderableInstanceForRendering (const std::shared_ptr< const RenderTarget::Abstract > & renderTarget, const std::shared_ptr< RenderableInstance::Abstract > & renderableInstance) noexcept
	{
		return m_sceneRenderer->checkRenderableInstanceForRendering(renderTarget, renderableInstance);
	}

	// For callers that hold the instance by reference and have no shared pointer to give; it goes
	// to the matching overload in the renderer.
	bool
	Scene::checkRenderableInstanceForRendering (const std::shared_ptr< const RenderTarget::Abstract > & renderTarget, RenderableInstance::Abstract & renderableInstance) noexcept
	{
		return m_sceneRenderer->checkRenderableInstanceForRendering(renderTarget, renderableInstance);
	}

	bool
	Scene::getRenderableInstanceReadyForRendering (const std::shared_ptr< RenderableInstance::Abstract > & renderableInstance, const std::shared_ptr< const RenderTarget::Abstract > & renderTarget) noexcept
	{
		return m_sceneRenderer->getRenderableInstanceReadyForRendering(renderableInstance, renderTarget);
	}

	bool
	Scene::getRenderableInstanceReadyForRendering (RenderableInstance::Abstract & renderableInstance, const std::shared_ptr< const RenderTarget::Abstract > & renderTarget) noexcept
	{
		return m_sceneRenderer->getRenderableInstanceReadyForRendering(renderableInstance, renderTarget);
	}

	// The return type has to be written as Scene::RenderPassTypes, because the name stands before
	// the part of the definition where the class scope applies.
	Scene::RenderPassTypes
	Scene::prepareRenderPassTypes (const RenderableInstance::Abstract & renderableInstance) const noexcept
	{
		return m_sceneRenderer->prepareRenderPassTypes(renderableInstance);
	}

	// The worldCoordinates pointer goes on as received, null included; this layer gives null no
	// meaning of its own.
	void
	Scene::insertIntoRenderLists (const std::shared_ptr< RenderableInstance::Abstract > & renderableInstance, const Base::Math::CartesianFrame< float > * worldCoordinates, float distance, const Base::Math::Vector< 3, float > & viewPosition, bool isViewTarget) noexcept
	{
		m_sceneRenderer->insertIntoRenderLists(renderableInstance, worldCoordinates, distance, viewPosition, isViewTarget);
	}

	// Distance and radius are both float, so only their order tells them apart.
	uint32_t
	Scene::selectLODLevel (float distance, float radius) const noexcept
	{
		return m_sceneRenderer->selectLODLevel(distance, radius);
	}

	// The result goes into the statistics object the caller passes in, which therefore has to be
	// initialized before the call.
	void
	Scene::accumulateRenderStatistics (const RenderBatch::List & list, RenderListStatistics & statistics) noexcept
	{
		SceneRenderer::accumulateRenderStatistics(list, statistics);
	}

	// Returned by value: the numbers the caller holds do not change when later frames are
	// prepared.
	Scene::RenderListStatistics
	Scene::viewRenderStatistics () const noexcept
	{
		return m_sceneRenderer->viewRenderStatistics();
	}

	Scene::RenderListStatistics
	Scene::shadowRenderStatistics () const noexcept
	{
		return m_sceneRenderer->shadowRenderStatistics();
	}

	// A false result is only passed on; reacting to it is left to the caller.
	bool
	Scene::prepareRender (const std::shared_ptr< RenderTarget::Abstract > & renderTarget) noexcept
	{
		return m_sceneRenderer->prepareRender(renderTarget);
	}

	size_t
	Scene::particlesEmitterCount () const noexcept
	{
		return m_sceneRenderer->particlesEmitterCount();
	}

	const Vulkan::DescriptorSet *
	Scene::frameDescriptorSet () const noexcept
	{
		return m_sceneRenderer->frameDescriptorSet();
	}

	// The span covers the caller's own array, and its elements are not const: the renderer may
	// move from or reset them. Do not count on their values after the call.
	void
	Scene::retireRenderableInstances (std::span< std::shared_ptr< RenderableInstance::Abstract > > instances) noexcept
	{
		m_sceneRenderer->retireRenderableInstances(instances);
	}

	// The two names differ by one word: Renderable here, Rendering in the renderer. A search for
	// one does not find the other.
	void
	Scene::noteRenderableContentChanged () noexcept
	{
		m_sceneRenderer->noteRenderingContentChanged();
	}

	void
	Scene::castShadows (const std::shared_ptr< RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, uint32_t cascadeIndex) noexcept
	{
		m_sceneRenderer->castShadows(renderTarget, commandBuffer, cascadeIndex);
	}

	bool
	Scene::checkRenderableInstanceForShadowCasting (const std::shared_ptr< const RenderTarget::Abstract > & renderTarget, const std::shared_ptr< RenderableInstance::Abstract > & renderableInstance) const noexcept
	{
		return m_sceneRenderer->checkRenderableInstanceForShadowCasting(renderTarget, renderableInstance);
	}

	bool
	Scene::getRenderableInstanceReadyForShadowCasting (const std::shared_ptr< RenderableInstance::Abstract > & renderableInstance, const std::shared_ptr< const RenderTarget::Abstract > & renderTarget) const noexcept
	{
		return m_sceneRenderer->getRenderableInstanceReadyForShadowCasting(renderableInstance, renderTarget);
	}

	void
	Scene::insertIntoShadowCastingRenderList (const std::shared_ptr< RenderableInstance::Abstract > & renderableInstance, const Base::Math::CartesianFrame< float > * worldCoordinates, float distance) noexcept
	{
		m_sceneRenderer->insertIntoShadowCastingRenderList(renderableInstance, worldCoordinates, distance);
	}

	float
	Scene::currentViewDistance () const noexcept
	{
		return m_sceneRenderer->currentViewDistance();
	}

	// Both light lists have the same type and stand side by side, deferredLights first. Swapping
	// them would compile and hand each list over in the other's role.
	void
	Scene::renderOpaque (const std::shared_ptr< const RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, LightList deferredLights, LightList excludedLights, uint32_t facePass) noexcept
	{
		m_sceneRenderer->renderOpaque(renderTarget, commandBuffer, deferredLights, excludedLights, facePass);
	}

	// There is no deferredLights parameter here or in renderTranslucentGB(): only the excluded
	// lights are passed for translucent objects.
	void
	Scene::renderTranslucent (const std::shared_ptr< const RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, LightList excludedLights, uint32_t facePass) noexcept
	{
		m_sceneRenderer->renderTranslucent(renderTarget, commandBuffer, excludedLights, facePass);
	}

	void
	Scene::renderTranslucentGB (const std::shared_ptr< const RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, LightList excludedLights, uint32_t facePass) noexcept
	{
		m_sceneRenderer->renderTranslucentGB(renderTarget, commandBuffer, excludedLights, facePass);
	}

	bool
	Scene::hasTranslucentGBObjects () const noexcept
	{
		return m_sceneRenderer->hasTranslucentGBObjects();
	}

	// Needs no renderer instance, as the callee is static. The three flags are all bool, in the
	// order shadows, color map, cascaded.
	RenderPassType
	Scene::lightPassType (LightType lightType, bool shadowsUsed, bool colorMap, bool cascaded) noexcept
	{
		return SceneRenderer::lightPassType(lightType, shadowsUsed, colorMap, cascaded);
	}
}
