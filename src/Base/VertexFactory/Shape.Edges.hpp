#pragma once

/* The shape's half-edges (included by Shape.hpp after the class): the pairing of addEdge(), searched in the short
 * list itself before the edges are indexed, the triangles that add theirs, and the rebuild from the triangles. */

#include "Shape.hpp"

namespace Ovl::Base::VertexFactory
{
	template< typename vertex_data_t, typename index_data_t >
	index_data_t
	Shape< vertex_data_t, index_data_t >::addEdge (index_data_t vertexIndexA, index_data_t vertexIndexB)
	{
		this->restoreConstructionIndexes();

		const EdgeKey key{std::min(vertexIndexA, vertexIndexB), std::max(vertexIndexA, vertexIndexB)};

		if ( !m_edgesIndexed )
		{
			if ( m_edges.size() < EdgeListLimit )
			{
				return this->addListedEdge(key, vertexIndexA, vertexIndexB);
			}

			this->indexListedEdges();
		}

		const auto index = static_cast< index_data_t >(m_edges.size());
		/* One probe finds the key or books it for the half-edge about to be appended (unbooked if that fails). */
		const auto [slot, inserted] = m_edgeIndex.tryEmplace(key, EdgeSlot{index, false});

		if ( inserted )
		{
			try
			{
				m_edges.push_back({vertexIndexA, vertexIndexB, NoIndex});
			}
			catch ( ... )
			{
				m_edgeIndex.erase(key);

				throw;
			}

			return index;
		}

		if ( slot->paired )
		{
			return NoIndex;
		}

		const auto twin = slot->firstEdgeIndex;

		m_edges.push_back({vertexIndexA, vertexIndexB, twin});
		m_edges[twin].twinEdgeIndex = index;
		slot->paired = true;

		return index;
	}

	template< typename vertex_data_t, typename index_data_t >
	index_data_t
	Shape< vertex_data_t, index_data_t >::addListedEdge (const EdgeKey & key, index_data_t vertexIndexA, index_data_t vertexIndexB)
	{
		const auto index = static_cast< index_data_t >(m_edges.size());
		size_t first = 0;

		while ( first < m_edges.size() && !(edgeKeyOf(m_edges[first]) == key) )
		{
			++first;
		}

		if ( first == m_edges.size() )
		{
			m_edges.push_back({vertexIndexA, vertexIndexB, NoIndex});

			return index;
		}

		/* A key met twice already is paired: its third half-edge is not kept. */
		for ( size_t later = first + 1; later < m_edges.size(); ++later )
		{
			if ( edgeKeyOf(m_edges[later]) == key )
			{
				return NoIndex;
			}
		}

		m_edges.push_back({vertexIndexA, vertexIndexB, static_cast< index_data_t >(first)});
		m_edges[first].twinEdgeIndex = index;

		return index;
	}

	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::indexListedEdges ()
	{
		m_edgeIndex.clear();

		for ( size_t index = 0; index < m_edges.size(); ++index )
		{
			const auto [slot, inserted] = m_edgeIndex.tryEmplace(edgeKeyOf(m_edges[index]), EdgeSlot{static_cast< index_data_t >(index), false});

			if ( !inserted )
			{
				slot->paired = true;
			}
		}

		m_edgesIndexed = true;
	}

	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::addTriangle (Triangle & triangle)
	{
		this->addTriangleEdges(triangle);

		m_triangles.push_back(triangle);

		if ( m_groups.empty() )
		{
			m_groups.emplace_back(static_cast< index_data_t >(m_triangles.size() - 1), 1);
		}
		else
		{
			++m_groups.back().second;
		}
	}

	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::rebuildEdges ()
	{
		if ( m_edges.empty() )
		{
			return;
		}

		this->restoreConstructionIndexes();

		m_edges.clear();
		m_edgeIndex.clear();
		m_edgesIndexed = false;

		for ( auto & triangle : m_triangles )
		{
			this->addTriangleEdges(triangle);
		}
	}
}
