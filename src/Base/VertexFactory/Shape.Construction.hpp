#pragma once

/* The shape's storage and construction (included by Shape.hpp after the class): clearing, taking and reserving the
 * lists, the quantised construction keys, the vertex and colour indexes, the groups, and the release and restore of
 * the construction indexes. */

#if defined(__SSE2__)
	#include <emmintrin.h>
#endif

#include "Shape.hpp"

namespace Ovl::Base::VertexFactory
{
	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::clear ()
	{
		m_groups.clear();
		m_vertices.clear();
		m_vertexColors.clear();
		m_triangles.clear();
		m_edges.clear();
		m_edgeIndex.clear();
		m_edgesIndexed = false;
		m_vertexIndex.clear();
		m_colorIndex.clear();

		m_groups.emplace_back(0, 0);
		m_boundingBox = emptyBox();
		m_boundingSphere = {};
		m_hasTextureCoordinates = false;
		m_hasNormals = false;
		m_hasVertexColors = false;
		m_constructionIndexesReleased = false;
		m_lastColorKnown = false;
	}

	template< typename vertex_data_t, typename index_data_t >
	Shape< vertex_data_t, index_data_t >
	Shape< vertex_data_t, index_data_t >::takeGeometry ()
	{
		Shape taken;
		taken.m_groups = std::exchange(m_groups, {});
		taken.m_vertices = std::exchange(m_vertices, {});
		taken.m_vertexColors = std::exchange(m_vertexColors, {});
		taken.m_triangles = std::exchange(m_triangles, {});
		taken.m_edges = std::exchange(m_edges, {});
		taken.m_boundingBox = m_boundingBox;
		taken.m_boundingSphere = m_boundingSphere;
		taken.m_quantizationStep = m_quantizationStep;
		taken.m_hasTextureCoordinates = m_hasTextureCoordinates;
		taken.m_hasNormals = m_hasNormals;
		taken.m_hasVertexColors = m_hasVertexColors;
		taken.m_constructionIndexesReleased = true;

		this->clear();

		return taken;
	}

	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::reserveData (index_data_t triangleCount)
	{
		if ( triangleCount == 0 )
		{
			Internal::shapeError("Shape::reserveData(), reserving data with triangle count equals to zero !");

			return;
		}

		const auto cornerCount = size_t{3} * triangleCount;

		m_vertices.reserve(cornerCount);
		m_vertexColors.reserve(cornerCount);
		m_triangles.reserve(triangleCount);
		m_edges.reserve(cornerCount);
	}

	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::reserveData (index_data_t vertexCount, index_data_t vertexColorCount, index_data_t triangleCount, index_data_t edgeCount)
	{
		if ( vertexCount == 0 && vertexColorCount == 0 && triangleCount == 0 && edgeCount == 0 )
		{
			Internal::shapeError("Shape::reserveData(), trying to reserve data with all parameters set to zero !");

			return;
		}

		if ( vertexCount > 0 )
		{
			m_vertices.reserve(vertexCount);
		}

		if ( vertexColorCount > 0 )
		{
			m_vertexColors.reserve(vertexColorCount);
		}

		if ( triangleCount > 0 )
		{
			m_triangles.reserve(triangleCount);
		}

		if ( edgeCount > 0 )
		{
			m_edges.reserve(edgeCount);
		}
	}

	template< typename vertex_data_t, typename index_data_t >
	template< size_t count_t >
	bool
	Shape< vertex_data_t, index_data_t >::quantize (const std::array< vertex_data_t, count_t > & values, std::array< int64_t, count_t > & key) const noexcept
	{
		bool valid = true;

		for ( size_t index = 0; index < count_t; ++index )
		{
			const auto quotient = values[index] / m_quantizationStep;

			/* 2^63 is exact in float: the range is [-2^63, 2^63), which a NaN or an infinity fails. A float of 2^23
			 * or more is whole, so rounding never leaves the range of the quotient itself. */
			if ( !(quotient >= vertex_data_t(-9223372036854775808.0) && quotient < vertex_data_t(9223372036854775808.0)) )
			{
				key[index] = 0;
				valid = false;

				continue;
			}

			/* std::round (halves away from zero) without the library call: in that range the truncation is exact,
			 * and so is the fraction it leaves. */
			const auto whole = static_cast< int64_t >(quotient);
			const auto fraction = quotient - static_cast< vertex_data_t >(whole);

			key[index] = whole + (fraction >= vertex_data_t(0.5) ? 1 : 0) - (fraction <= vertex_data_t(-0.5) ? 1 : 0);
		}

		return valid;
	}

#if defined(__SSE2__)
	namespace Internal
	{
		/**
		 * @brief Rounds four quotients by the step as Shape::quantize() does, into 32-bit whole numbers.
		 * @return int A bit for each quotient in the 32-bit range (none for a NaN), where the packed truncation is the
		 * 64-bit one and the fraction it leaves is exact: there the result is quantize()'s.
		 */
		inline
		int
		quantizeFour (__m128 values, __m128 step, __m128i & rounded) noexcept
		{
			const __m128 quotient = _mm_div_ps(values, step);
			const int inRange = _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(quotient, _mm_set1_ps(-2147483648.0F)), _mm_cmplt_ps(quotient, _mm_set1_ps(2147483648.0F))));
			const __m128i whole = _mm_cvttps_epi32(quotient);
			const __m128 fraction = _mm_sub_ps(quotient, _mm_cvtepi32_ps(whole));
			/* The comparisons give −1 where they hold. */
			const __m128i up = _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5F)));
			const __m128i down = _mm_castps_si128(_mm_cmple_ps(fraction, _mm_set1_ps(-0.5F)));

			rounded = _mm_add_epi32(_mm_sub_epi32(whole, up), down);

			return inRange;
		}

		/** @brief Writes four 32-bit whole numbers as 64-bit key components. */
		inline
		void
		storeFour (__m128i rounded, int64_t * components) noexcept
		{
			const __m128i sign = _mm_srai_epi32(rounded, 31);

			_mm_storeu_si128(reinterpret_cast< __m128i * >(components), _mm_unpacklo_epi32(rounded, sign));
			_mm_storeu_si128(reinterpret_cast< __m128i * >(components + 2), _mm_unpackhi_epi32(rounded, sign));
		}
	}
#endif

	template< typename vertex_data_t, typename index_data_t >
	std::optional< typename Shape< vertex_data_t, index_data_t >::VertexKey >
	Shape< vertex_data_t, index_data_t >::vertexKey (const Vector3 & position, const Vector3 & normal, const Vector3 & textureCoordinates) const noexcept
	{
		std::optional< VertexKey > key{std::in_place};

#if defined(__SSE2__)
		/* The common case, four components at a time straight from the vectors: every quotient within 32 bits. */
		{
			const __m128 step = _mm_set1_ps(m_quantizationStep);
			__m128i first;
			__m128i second;
			__m128i last;
			const int inRange = Internal::quantizeFour(_mm_setr_ps(position[0], position[1], position[2], normal[0]), step, first)
				& Internal::quantizeFour(_mm_setr_ps(normal[1], normal[2], textureCoordinates[0], textureCoordinates[1]), step, second)
				& (Internal::quantizeFour(_mm_set_ss(textureCoordinates[2]), step, last) | 0xE);

			if ( inRange == 0xF )
			{
				Internal::storeFour(first, key->data());
				Internal::storeFour(second, key->data() + 4);
				(*key)[8] = _mm_cvtsi128_si32(last);

				return key;
			}
		}
#endif

		const std::array< vertex_data_t, 9 > values{
			position[0], position[1], position[2],
			normal[0], normal[1], normal[2],
			textureCoordinates[0], textureCoordinates[1], textureCoordinates[2]
		};

		if ( !this->quantize(values, *key) )
		{
			key.reset();
		}

		return key;
	}

	template< typename vertex_data_t, typename index_data_t >
	std::optional< typename Shape< vertex_data_t, index_data_t >::ColorKey >
	Shape< vertex_data_t, index_data_t >::colorKey (const Color & color) const noexcept
	{
		std::optional< ColorKey > key{std::in_place};

#if defined(__SSE2__)
		{
			__m128i rounded;

			if ( Internal::quantizeFour(_mm_setr_ps(color[0], color[1], color[2], color[3]), _mm_set1_ps(m_quantizationStep), rounded) == 0xF )
			{
				Internal::storeFour(rounded, key->data());

				return key;
			}
		}
#endif

		const std::array< vertex_data_t, 4 > values{color[0], color[1], color[2], color[3]};

		if ( !this->quantize(values, *key) )
		{
			key.reset();
		}

		return key;
	}

	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::reserveConstructionIndexes (size_t vertexCount, size_t vertexColorCount, size_t edgeCount)
	{
		this->restoreConstructionIndexes();

		m_vertexIndex.reserve(vertexCount);
		m_colorIndex.reserve(vertexColorCount);
		m_edgeIndex.reserve(edgeCount);
	}

	template< typename vertex_data_t, typename index_data_t >
	index_data_t
	Shape< vertex_data_t, index_data_t >::addVertex (const Vector3 & position, const Vector3 & normal, const Vector3 & textureCoordinates)
	{
		return this->addVertex(this->vertexKey(position, normal, textureCoordinates), position, normal, textureCoordinates);
	}

	template< typename vertex_data_t, typename index_data_t >
	index_data_t
	Shape< vertex_data_t, index_data_t >::addVertex (const std::optional< VertexKey > & key, const Vector3 & position, const Vector3 & normal, const Vector3 & textureCoordinates)
	{
		this->restoreConstructionIndexes();

		const auto index = static_cast< index_data_t >(m_vertices.size());

		/* One probe finds the key or books it for the vertex about to be appended (unbooked if that fails). */
		if ( key )
		{
			if ( const auto [found, inserted] = m_vertexIndex.tryEmplace(*key, index); !inserted )
			{
				return found;
			}

			try
			{
				m_vertices.emplace_back(position, normal, textureCoordinates);
			}
			catch ( ... )
			{
				m_vertexIndex.unbookLast();

				throw;
			}
		}
		else
		{
			m_vertices.emplace_back(position, normal, textureCoordinates);
		}

		m_hasTextureCoordinates = true;

		return index;
	}

	template< typename vertex_data_t, typename index_data_t >
	index_data_t
	Shape< vertex_data_t, index_data_t >::addVertexColor (const Color & color)
	{
		if ( m_lastColorKnown && !m_constructionIndexesReleased && std::memcmp(&color, &m_lastColor, sizeof(Color)) == 0 )
		{
			return m_lastColorIndex;
		}

		const auto key = this->colorKey(color);
		const auto index = this->addVertexColor(key, color);

		if ( key )
		{
			m_lastColor = color;
			m_lastColorIndex = index;
			m_lastColorKnown = true;
		}

		return index;
	}

	template< typename vertex_data_t, typename index_data_t >
	index_data_t
	Shape< vertex_data_t, index_data_t >::addVertexColor (const std::optional< ColorKey > & key, const Color & color)
	{
		this->restoreConstructionIndexes();

		if ( !key )
		{
			return this->saveVertexColor(color);
		}

		/* One probe finds the key or books it for the colour about to be appended (unbooked if that fails). */
		const auto index = static_cast< index_data_t >(m_vertexColors.size());

		if ( const auto [found, inserted] = m_colorIndex.tryEmplace(*key, index); !inserted )
		{
			return found;
		}

		try
		{
			m_vertexColors.push_back(color);
		}
		catch ( ... )
		{
			m_colorIndex.unbookLast();

			throw;
		}

		return index;
	}

	template< typename vertex_data_t, typename index_data_t >
	index_data_t
	Shape< vertex_data_t, index_data_t >::saveVertexColor (const Color & color)
	{
		m_vertexColors.push_back(color);

		return static_cast< index_data_t >(m_vertexColors.size() - 1);
	}

	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::newGroup ()
	{
		if ( m_triangles.empty() )
		{
			return;
		}

		m_groups.emplace_back(static_cast< index_data_t >(m_triangles.size()), 0);
	}

	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::releaseConstructionIndexes () noexcept
	{
		/* Rehashing to nothing frees the edge index's slot array too. */
		m_edgeIndex.rehash(0);
		m_edgesIndexed = false;
		m_vertexIndex.release();
		m_colorIndex.release();

		m_constructionIndexesReleased = true;
		m_lastColorKnown = false;
	}

	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::restoreReleasedIndexes ()
	{
		m_constructionIndexesReleased = false;
		m_lastColorKnown = false;

		m_vertexIndex.clear();
		m_vertexIndex.reserve(m_vertices.size());

		for ( size_t index = 0; index < m_vertices.size(); ++index )
		{
			const auto & vertex = m_vertices[index];

			if ( const auto key = this->vertexKey(vertex.position, vertex.normal, vertex.textureCoordinates) )
			{
				m_vertexIndex.tryEmplace(*key, static_cast< index_data_t >(index));
			}
		}

		m_colorIndex.clear();
		m_colorIndex.reserve(m_vertexColors.size());

		for ( size_t index = 0; index < m_vertexColors.size(); ++index )
		{
			if ( const auto key = this->colorKey(m_vertexColors[index]) )
			{
				m_colorIndex.tryEmplace(*key, static_cast< index_data_t >(index));
			}
		}

		/* A short list is searched as it stands. */
		m_edgeIndex.clear();
		m_edgesIndexed = false;

		if ( m_edges.size() >= EdgeListLimit )
		{
			this->indexListedEdges();
		}
	}
}
