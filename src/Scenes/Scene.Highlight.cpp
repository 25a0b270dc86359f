#include "Scene.hpp"

#include <algorithm>

#include "AbstractEntity.hpp"
#include "Component/Abstract.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Material/Interface.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "SceneRenderer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		/** @brief Whether an entry still refers to the entity; an expired entry equals nothing. */
		[[nodiscard]]
		bool
		refersTo (const std::weak_ptr< AbstractEntity > & entry, const std::shared_ptr< AbstractEntity > & entity) noexcept
		{
			const auto locked = entry.lock();

			return locked != nullptr && locked == entity;
		}
	}

	void
	Scene::setHighlightedEntity (const std::shared_ptr< AbstractEntity > & entity) noexcept
	{
		const Base::MutexLock lock{m_highlightMutex};

		m_highlightedEntities.clear();

		if ( entity != nullptr )
		{
			m_highlightedEntities.emplace_back(entity);
		}
	}

	void
	Scene::setHighlightedEntities (const std::vector< std::shared_ptr< AbstractEntity > > & entities) noexcept
	{
		std::vector< std::weak_ptr< AbstractEntity > > highlighted;
		highlighted.reserve(entities.size());

		for ( const auto & entity : entities )
		{
			if ( entity != nullptr && std::ranges::none_of(highlighted, [&entity] (const auto & entry) { return refersTo(entry, entity); }) )
			{
				highlighted.emplace_back(entity);
			}
		}

		const Base::MutexLock lock{m_highlightMutex};

		m_highlightedEntities = std::move(highlighted);
	}

	bool
	Scene::addHighlightedEntity (const std::shared_ptr< AbstractEntity > & entity) noexcept
	{
		if ( entity == nullptr )
		{
			return false;
		}

		const Base::MutexLock lock{m_highlightMutex};

		std::erase_if(m_highlightedEntities, [] (const auto & entry) { return entry.expired(); });

		if ( std::ranges::any_of(m_highlightedEntities, [&entity] (const auto & entry) { return refersTo(entry, entity); }) )
		{
			return false;
		}

		m_highlightedEntities.emplace_back(entity);

		return true;
	}

	bool
	Scene::removeHighlightedEntity (const std::shared_ptr< AbstractEntity > & entity) noexcept
	{
		if ( entity == nullptr )
		{
			return false;
		}

		const Base::MutexLock lock{m_highlightMutex};

		const bool found = std::ranges::any_of(m_highlightedEntities, [&entity] (const auto & entry) { return refersTo(entry, entity); });

		std::erase_if(m_highlightedEntities, [&entity] (const auto & entry) { return entry.expired() || refersTo(entry, entity); });

		return found;
	}

	void
	Scene::clearHighlightedEntities () noexcept
	{
		const Base::MutexLock lock{m_highlightMutex};

		m_highlightedEntities.clear();
	}

	std::vector< std::shared_ptr< AbstractEntity > >
	Scene::highlightedEntities () const noexcept
	{
		const Base::MutexLock lock{m_highlightMutex};

		std::vector< std::shared_ptr< AbstractEntity > > entities;
		entities.reserve(m_highlightedEntities.size());

		for ( const auto & entry : m_highlightedEntities )
		{
			if ( auto entity = entry.lock(); entity != nullptr )
			{
				entities.emplace_back(std::move(entity));
			}
		}

		return entities;
	}

	std::vector< Base::Math::Space3D::AACuboid< float > >
	Scene::highlightedWorldBoundingBoxes () const noexcept
	{
		const auto & published = m_publishedHighlights[m_renderReadSlot];

		std::vector< Base::Math::Space3D::AACuboid< float > > boxes;

		for ( const auto & entity : this->highlightedEntities() )
		{
			const auto entry = std::ranges::find_if(published, [&entity] (const PublishedHighlight & highlight) { return refersTo(highlight.entity, entity); });

			/* Highlighted after the last publication: the empty box. */
			boxes.emplace_back(entry != published.end() ? entry->worldBoundingBox : Base::Math::Space3D::AACuboid< float >::empty());
		}

		return boxes;
	}

	namespace
	{
		/**
		 * @brief Whether an instance has something to draw in the selection pass of this frame: a loaded renderable, and
		 * for a geometry drawn from the scene's instance transforms (no vertex buffer of its own), transforms staged
		 * during the current frame.
		 */
		[[nodiscard]]
		bool
		isDrawableForSelection (const Graphics::RenderableInstance::Abstract & instance, uint64_t frameSerial) noexcept
		{
			const auto * renderable = instance.renderable();

			if ( renderable == nullptr || !renderable->isFlagEnabled(Graphics::Renderable::Abstract::IsReadyForInstantiation) )
			{
				return false;
			}

			/* An instance without path data is always drawn in the scene; the path check joins here with the paths. */
			const auto * geometry = renderable->geometry(0);

			return geometry == nullptr || geometry->vertexBufferObject() != nullptr || instance.transformsStamp() == frameSerial;
		}
	}

	bool
	Scene::renderSelectionDepth (Graphics::RenderTarget::Abstract & target, const Vulkan::CommandBuffer & commandBuffer) noexcept
	{
		using Graphics::RenderableInstance::Abstract;

		const auto entities = this->highlightedEntities();
		/* The instances keep their programs per target by ownership: a target not owned by a shared pointer has none. */
		const auto owned = target.weak_from_this().lock();

		if ( entities.empty() || owned == nullptr )
		{
			return false;
		}

		Graphics::RenderableInstance::ShadowRequest request;
		request.readStateIndex = m_renderReadSlot;
		request.renderTarget = std::static_pointer_cast< const Graphics::RenderTarget::Abstract >(owned);
		request.frameIndex = m_renderer.currentFrameIndex();
		request.viewPosition = target.viewMatrices().position(m_renderReadSlot);
		request.levelOfDetail = 0;
		request.cascadeIndex = 0;
		request.instanceTransformsSet = m_sceneRenderer->instanceTransforms().descriptorSet(request.frameIndex);

		const uint64_t frameSerial = m_sceneRenderer->instanceTransforms().frameSerial();
		bool drawn = false;

		for ( const auto & entity : entities )
		{
			request.worldCoordinates = &entity->getWorldCoordinatesStateForRendering(m_renderReadSlot);

			for ( const auto & component : entity->components() )
			{
				const auto instance = component->getRenderableInstance();

				if ( instance == nullptr || instance->isFlagEnabled(Abstract::BrokenState) || !isDrawableForSelection(*instance, frameSerial) )
				{
					continue;
				}

				/* Nothing is traced and the instance stays sound: the scene's own passes judge it. */
				if ( !instance->isReadyToCastShadows(request.renderTarget) && (!instance->getReadyForShadowCasting(request.renderTarget, m_renderer) || !instance->isReadyToCastShadows(request.renderTarget)) )
				{
					continue;
				}

				const auto * renderable = instance->renderable();

				for ( uint32_t layerIndex = 0; layerIndex < renderable->layerCount(); ++layerIndex )
				{
					/* A layer that writes no geometry (a beam) has no depth to outline. */
					if ( const auto * material = renderable->material(layerIndex); material != nullptr && !material->writesGeometryBuffer() )
					{
						continue;
					}

					request.layerIndex = layerIndex;
					instance->castShadows(request, commandBuffer);
					drawn = true;
				}
			}
		}

		return drawn;
	}
}
