#include "Scene.hpp"

#include <algorithm>
#include <sstream>

#include "Component/Abstract.hpp"
#include "Node.hpp"
#include "NodeCrawler.hpp"
#include "StaticEntity.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		/** @brief "[Location: " position ", direction: " forward "] " of an entity's frame. */
		void
		writeLocation (std::ostream & out, const Base::Math::CartesianFrame< float > & frame)
		{
			out << "[Location: " << frame.position() << ", direction: " << -frame.backwardVector() << "] ";
		}

		/** @brief One "   {type:name}" line per component, or the empty text when there is none. */
		void
		writeComponents (std::ostream & out, const AbstractEntity & entity, const char * emptyText)
		{
			const auto components = entity.components();

			if ( components.empty() )
			{
				out << emptyText << '\n';

				return;
			}

			out << '\n';

			for ( const auto & component : components )
			{
				out << "   {" << component->getComponentType() << ':' << component->name() << "}\n";
			}
		}
	}

	Scene::Scene (std::string name, float boundary, const SceneOctreeOptions & octreeOptions) noexcept
		: NameableTrait{std::move(name)},
		m_boundary{boundary}
	{
		m_rootNode = std::make_shared< Node >(*this);

		this->observe(m_rootNode.get());

		/* Without a positive boundary the scene has no octree; the error is traced. */
		static_cast< void >(this->buildOctrees(octreeOptions));
	}

	Scene::~Scene ()
	{
		this->destroyOctrees();

		m_lightSet.removeAllLights();
		static_cast< void >(m_lightSet.terminate(*this));

		{
			const Base::MutexLock lock{m_staticEntitiesMutex};

			m_staticEntities.clear();
		}

		this->resetNodeTree();

		m_rootNode.reset();
	}

	std::shared_ptr< Node >
	Scene::findNode (const std::string & name) const noexcept
	{
		NodeCrawler< Node > crawler{m_rootNode};

		while ( crawler.fetchNextNode() )
		{
			if ( crawler.currentNode()->name() == name )
			{
				return crawler.currentNode();
			}
		}

		return nullptr;
	}

	void
	Scene::resetNodeTree () const noexcept
	{
		const Base::MutexLock lock{m_nodeTreeMutex};

		if ( m_rootNode != nullptr )
		{
			m_rootNode->destroyTree();
		}
	}

	std::shared_ptr< StaticEntity >
	Scene::createStaticEntity (const std::string & name, const Base::Math::CartesianFrame< float > & coordinates) noexcept
	{
		auto entity = std::make_shared< StaticEntity >(*this, name, m_lifetimeMS, coordinates);

		{
			const Base::MutexLock lock{m_staticEntitiesMutex};

			if ( !m_staticEntities.try_emplace(name, entity).second )
			{
				TraceError{TracerTag} << "A static entity named '" << name << "' is already in the scene '" << this->name() << "' ! The new one is DISCARDED — name it differently.";

				return nullptr;
			}
		}

		this->observe(entity.get());

		return entity;
	}

	bool
	Scene::removeStaticEntity (const std::string & name) noexcept
	{
		const auto entity = this->findStaticEntity(name);

		if ( entity == nullptr )
		{
			return false;
		}

		entity->clearComponents();

		this->forget(entity.get());

		this->eraseFromOctrees(entity);

		/* A component linked meanwhile goes too. */
		entity->clearComponents();

		const Base::MutexLock lock{m_staticEntitiesMutex};

		if ( const auto found = m_staticEntities.find(name); found != m_staticEntities.end() && found->second == entity )
		{
			m_staticEntities.erase(found);
		}

		return true;
	}

	std::shared_ptr< StaticEntity >
	Scene::findStaticEntity (const std::string & name) const noexcept
	{
		const Base::MutexLock lock{m_staticEntitiesMutex};

		const auto found = m_staticEntities.find(name);

		return found != m_staticEntities.end() ? found->second : nullptr;
	}

	size_t
	Scene::staticEntityCount () const noexcept
	{
		const Base::MutexLock lock{m_staticEntitiesMutex};

		return m_staticEntities.size();
	}

	Scene::NodeStatistics
	Scene::nodeStatisticsNoLock () const noexcept
	{
		NodeStatistics statistics;

		if ( m_rootNode == nullptr )
		{
			return statistics;
		}

		statistics.count = m_rootNode->children().size();

		NodeCrawler< const Node > crawler{m_rootNode};

		while ( crawler.fetchNextNode() )
		{
			const auto & node = crawler.currentNode();

			statistics.count += node->children().size();
			statistics.depth = std::max(statistics.depth, node->getDepth());
		}

		return statistics;
	}

	Scene::NodeStatistics
	Scene::getNodeStatistics () const noexcept
	{
		const Base::MutexLock lock{m_nodeTreeMutex};

		return this->nodeStatisticsNoLock();
	}

	std::string
	Scene::getNodeSystemStatistics (bool showTree) const noexcept
	{
		const Base::MutexLock lock{m_nodeTreeMutex};

		std::ostringstream out;
		out << "Node system: \n";

		if ( m_rootNode == nullptr )
		{
			out << "No root node !\n";

			return out.str();
		}

		const auto statistics = this->nodeStatisticsNoLock();

		out << "Node count: " << statistics.count << "\nNode depth: " << statistics.depth << "\n";

		if ( !showTree )
		{
			return out.str();
		}

		const auto writeEntry = [&out] (const Node & node) {
			out << std::string(node.getDepth() * 2, ' ') << "[Node:" << node.name() << ']';
			writeLocation(out, node.getWorldCoordinates());
			writeComponents(out, node, "(Empty node)");
		};

		NodeCrawler< const Node > crawler{m_rootNode};

		writeEntry(*crawler.currentNode());

		while ( crawler.fetchNextNode() )
		{
			writeEntry(*crawler.currentNode());
		}

		return out.str();
	}

	std::string
	Scene::getStaticEntitySystemStatistics (bool showList) const noexcept
	{
		const Base::MutexLock lock{m_staticEntitiesMutex};

		std::ostringstream out;
		out << "Static entity system: \n";

		if ( m_staticEntities.empty() )
		{
			out << "No static entity !\n";

			return out.str();
		}

		out << "Static entity count: " << m_staticEntities.size() << "\n";

		if ( !showList )
		{
			return out.str();
		}

		size_t index = 0;

		for ( const auto & [name, entity] : m_staticEntities )
		{
			out << "[Static entity #" << index++ << ':' << name << ']';
			writeLocation(out, entity->getWorldCoordinates());
			writeComponents(out, *entity, "(Empty static entity)");
		}

		return out.str();
	}
}
