#pragma once

#include <deque>
#include <memory>
#include <type_traits>

#include "Node.hpp"

namespace Ovl::Scenes
{
	/**
	 * @brief A depth-first walk of a node tree: the start node is never fetched; siblings come out in descending name
	 * order, each followed by its whole sub-tree; discarded nodes are skipped with everything under them.
	 * @note The crawler holds shared references, but the tree must not change during the walk: the caller holds what
	 * serialises the tree (the scene's node-tree mutex, or its exclusive access).
	 * @tparam node_t Node or const Node.
	 */
	template< typename node_t >
	requires std::is_same_v< std::remove_const_t< node_t >, Node >
	class NodeCrawler final
	{
		public:

			/** @brief A walk under a start node (null: an empty walk). */
			explicit NodeCrawler (const std::shared_ptr< node_t > & start) noexcept
			{
				if ( start != nullptr )
				{
					this->populateStack(start);
				}
			}

			/**
			 * @brief Moves to the next node of the walk.
			 * @return bool False, with no current node, when the walk is over.
			 */
			bool
			fetchNextNode () noexcept
			{
				if ( m_stack.empty() )
				{
					m_currentNode.reset();

					return false;
				}

				auto next = std::move(m_stack.back());
				m_stack.pop_back();

				this->populateStack(next);

				return true;
			}

			/** @brief The node last fetched (the start node before the first fetch), or null once the walk is over. */
			[[nodiscard]]
			const std::shared_ptr< node_t > & currentNode () const noexcept
			{
				return m_currentNode;
			}

		private:

			/** @brief Makes a node current and stacks its children that are not discarded, in ascending name order. */
			void
			populateStack (std::shared_ptr< node_t > node) noexcept
			{
				for ( const auto & [name, child] : node->children() )
				{
					if ( !child->isFlagEnabled(Node::Discarded) )
					{
						m_stack.emplace_back(child);
					}
				}

				m_currentNode = std::move(node);
			}

			std::deque< std::shared_ptr< node_t > > m_stack;
			std::shared_ptr< node_t > m_currentNode;
	};
}
