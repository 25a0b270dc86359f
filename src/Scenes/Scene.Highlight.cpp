#include "Scene.hpp"

#include <algorithm>

#include "AbstractEntity.hpp"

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
}
