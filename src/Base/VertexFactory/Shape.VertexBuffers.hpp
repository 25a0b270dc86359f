/*
 * Converts a shape to and from flat interleaved arrays. Both writing methods validate the triangle
 * indices, take a stride from the chosen format and let writeVertex() lay out each vertex; the two
 * readers clear the shape, check the sizes, let readVertex() decode each vertex and end in
 * finishReading(), which installs groups, flags and bounds. writeVertex() and readVertex() must
 * agree on one attribute order, and both must agree with vertexStride(): position, normal block,
 * texture coordinates, secondary coordinates, colour, influences, weights. A change to one of the
 * three has to be made in the others.
 */
#pragma once

/* The shape's interleaved vertex buffers (included by Shape.hpp after the class): writeVertex() and readVertex(),
 * the indexed and plain buffers made from the shape, and the shape rebuilt from them. */

#include "Shape.hpp"

namespace Ovl::Base::VertexFactory
{
	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::writeVertex (vertex_data_t * out, const Vertex & vertex, const Color & color, NormalType normalType, TextureCoordinatesType textureCoordinatesType, VertexColorType vertexColorType, SkeletalAnimationType skeletalAnimationType, TextureCoordinatesType secondaryTextureCoordinatesType) noexcept
	{
		// Captures the output pointer by reference, so each call continues where the previous one
		// stopped: the order of the calls below is the buffer layout. Integer influences become
		// floats through the same cast.
		const auto put = [&out] (const auto & values, size_t count) {
			for ( size_t index = 0; index < count; ++index )
			{
				*out++ = static_cast< vertex_data_t >(values[index]);
			}
		};

		put(vertex.position, 3);

		switch ( normalType )
		{
			case NormalType::Normal :
				put(vertex.normal, 3);
				break;

			case NormalType::TangentAndNormal :
				put(vertex.tangent, 3);
				put(vertex.normal, 3);
				break;

			case NormalType::TangentSpace :
				put(vertex.tangent, 3);
				// The binormal is not stored in the vertex; it is derived here, and the handedness
				// flips it for mirrored texture mapping. readVertex() recovers the sign from it.
				put(Vector3::crossProduct(vertex.normal, vertex.tangent) * vertex.handedness, 3);
				put(vertex.normal, 3);
				break;

			default :
				break;
		}

		if ( textureCoordinatesType == TextureCoordinatesType::UV || textureCoordinatesType == TextureCoordinatesType::UVW )
		{
			put(vertex.textureCoordinates, textureCoordinatesType == TextureCoordinatesType::UV ? 2 : 3);
		}

		// The vertex holds two secondary coordinates only, so the three-float format is padded
		// with a zero to fill its stride; readVertex() steps over that float.
		if ( secondaryTextureCoordinatesType == TextureCoordinatesType::UV || secondaryTextureCoordinatesType == TextureCoordinatesType::UVW )
		{
			put(vertex.secondaryTextureCoordinates, 2);

			if ( secondaryTextureCoordinatesType == TextureCoordinatesType::UVW )
			{
				*out++ = 0;
			}
		}

		switch ( vertexColorType )
		{
			// Gray keeps just the first colour component, with no luminance computed: (0.2, 0.5,
			// 0.9, 1) is written as 0.2 and reads back as (0.2, 0.2, 0.2, 1).
			case VertexColorType::Gray :
				put(color, 1);
				break;

			case VertexColorType::RGB :
				put(color, 3);
				break;

			case VertexColorType::RGBA :
				put(color, 4);
				break;

			default :
				break;
		}

		switch ( skeletalAnimationType )
		{
			case SkeletalAnimationType::ThreeInfluences :
				put(vertex.influences, 3);
				break;

			case SkeletalAnimationType::FourInfluences :
				put(vertex.influences, 4);
				break;

			case SkeletalAnimationType::ThreeInfluencesAndWeights :
				put(vertex.influences, 3);
				put(vertex.weights, 3);
				break;

			case SkeletalAnimationType::FourInfluencesAndWeights :
				put(vertex.influences, 4);
				put(vertex.weights, 4);
				break;

			default :
				break;
		}
	}

	// Keeps the shape's own vertex numbering, so the indices are copied without remapping. A
	// vertex takes its colour from the first corner that names it; if a later triangle gives the
	// same vertex another colour, that colour does not reach the buffer. createVertexBuffer()
	// keeps one per corner.
	template< typename vertex_data_t, typename index_data_t >
	index_data_t
	Shape< vertex_data_t, index_data_t >::createIndexedVertexBuffer (std::vector< vertex_data_t > & vertexAttributes, std::vector< index_data_t > & indices, NormalType normalType, TextureCoordinatesType textureCoordinatesType, VertexColorType vertexColorType, SkeletalAnimationType skeletalAnimationType, TextureCoordinatesType secondaryTextureCoordinatesType) const
	{
		const bool withColors = vertexColorType != VertexColorType::None;

		// Must come before the loop, which indexes vertices and colours unchecked. Colours are
		// checked only when the format asks for them, so a shape without colours can still be
		// written in a format that has none.
		if ( !this->triangleIndicesValid(withColors) )
		{
			Internal::shapeError("Shape::createIndexedVertexBuffer(), a triangle refers to a vertex (or a vertex color) that does not exist !");
			vertexAttributes.clear();
			indices.clear();

			return 0;
		}

		const auto stride = vertexStride(normalType, textureCoordinatesType, vertexColorType, skeletalAnimationType, secondaryTextureCoordinatesType);

		vertexAttributes.resize(m_vertices.size() * stride);
		indices.resize(m_triangles.size() * 3);

		std::vector< bool > written(m_vertices.size(), false);
		// Stands in when no colours are wanted, as the colour list may then be empty and must not
		// be indexed. Being a named object, it lets the reference below bind without copying a
		// colour.
		const Color noColor{0, 0, 0, 0};
		size_t cursor = 0;

		for ( const auto & triangle : m_triangles )
		{
			for ( size_t corner = 0; corner < 3; ++corner )
			{
				const auto vertexIndex = triangle.vertexIndices[corner];

				// Stored before the test for a written vertex: each corner needs its index, even
				// when its vertex is already in the buffer.
				indices[cursor++] = vertexIndex;

				if ( written[vertexIndex] )
				{
					continue;
				}

				written[vertexIndex] = true;

				const auto & color = withColors ? m_vertexColors[triangle.vertexColorIndices[corner]] : noColor;

				writeVertex(vertexAttributes.data() + size_t{vertexIndex} * stride, m_vertices[vertexIndex], color, normalType, textureCoordinatesType, vertexColorType, skeletalAnimationType, secondaryTextureCoordinatesType);
			}
		}

		return stride;
	}

	template< typename vertex_data_t, typename index_data_t >
	index_data_t
	Shape< vertex_data_t, index_data_t >::createVertexBuffer (std::vector< vertex_data_t > & vertexAttributes, NormalType normalType, TextureCoordinatesType textureCoordinatesType, VertexColorType vertexColorType, SkeletalAnimationType skeletalAnimationType, TextureCoordinatesType secondaryTextureCoordinatesType) const
	{
		const bool withColors = vertexColorType != VertexColorType::None;

		if ( !this->triangleIndicesValid(withColors) )
		{
			Internal::shapeError("Shape::createVertexBuffer(), a triangle refers to a vertex (or a vertex color) that does not exist !");
			vertexAttributes.clear();

			return 0;
		}

		const auto stride = vertexStride(normalType, textureCoordinatesType, vertexColorType, skeletalAnimationType, secondaryTextureCoordinatesType);

		// Shared vertices are repeated: two triangles at a stride of 8 floats take 2 × 3 × 8 = 48
		// floats, even if they share an edge.
		vertexAttributes.resize(m_triangles.size() * 3 * stride);

		const Color noColor{0, 0, 0, 0};
		auto * out = vertexAttributes.data();

		for ( const auto & triangle : m_triangles )
		{
			for ( size_t corner = 0; corner < 3; ++corner )
			{
				const auto & color = withColors ? m_vertexColors[triangle.vertexColorIndices[corner]] : noColor;

				writeVertex(out, m_vertices[triangle.vertexIndices[corner]], color, normalType, textureCoordinatesType, vertexColorType, skeletalAnimationType, secondaryTextureCoordinatesType);
				out += stride;
			}
		}

		return stride;
	}

	// Attributes that the format lacks are left as they were in the vertex, so the caller's
	// initial values survive. The handedness, for instance, changes only with the tangent-space
	// format.
	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::readVertex (std::span< const vertex_data_t > vertexAttributes, size_t & offset, Vertex & vertex, Color * color, NormalType normalType, TextureCoordinatesType textureCoordinatesType, VertexColorType vertexColorType, SkeletalAnimationType skeletalAnimationType, TextureCoordinatesType secondaryTextureCoordinatesType) noexcept
	{
		const auto * in = vertexAttributes.data() + offset;
		const auto stride = vertexStride(normalType, textureCoordinatesType, vertexColorType, skeletalAnimationType, secondaryTextureCoordinatesType);
		const auto take3 = [&in] () {
			const Vector3 value{in[0], in[1], in[2]};
			in += 3;

			return value;
		};
		/* Influences are integers stored as floats: rounded half away from zero; a value that is no joint index
		 * (not finite, or outside the 32-bit range) reads as -1, no joint. */
		const auto influence = [] (vertex_data_t value) -> int32_t {
			const auto rounded = std::round(value);

			// The range test is negated so that a NaN, which fails every comparison, also ends in
			// -1. The upper bound is exclusive because 2147483648 is exact as a float while the
			// largest int32 is not.
			if ( !(rounded >= vertex_data_t(-2147483648.0) && rounded < vertex_data_t(2147483648.0)) )
			{
				return -1;
			}

			return static_cast< int32_t >(rounded);
		};

		vertex.position = take3();

		switch ( normalType )
		{
			case NormalType::Normal :
				vertex.normal = take3();
				break;

			case NormalType::TangentAndNormal :
				vertex.tangent = take3();
				vertex.normal = take3();
				break;

			case NormalType::TangentSpace :
			{
				vertex.tangent = take3();
				const auto binormal = take3();
				vertex.normal = take3();
				// Compares the stored binormal with the one recomputed from normal and tangent.
				// With normal (0, 0, 1) and tangent (1, 0, 0) the cross product is (0, 1, 0); a
				// stored (0, -1, 0) gives a dot product of -1, hence handedness -1. A zero or NaN
				// product gives 1.
				vertex.handedness = Vector3::dotProduct(Vector3::crossProduct(vertex.normal, vertex.tangent), binormal) < 0 ? -1 : 1;
				break;
			}

			default :
				break;
		}

		if ( textureCoordinatesType == TextureCoordinatesType::UV )
		{
			vertex.textureCoordinates[0] = in[0];
			vertex.textureCoordinates[1] = in[1];
			in += 2;
		}
		else if ( textureCoordinatesType == TextureCoordinatesType::UVW )
		{
			vertex.textureCoordinates = take3();
		}

		if ( secondaryTextureCoordinatesType == TextureCoordinatesType::UV || secondaryTextureCoordinatesType == TextureCoordinatesType::UVW )
		{
			vertex.secondaryTextureCoordinates = {in[0], in[1]};
			in += secondaryTextureCoordinatesType == TextureCoordinatesType::UV ? 2 : 3;
		}

		switch ( vertexColorType )
		{
			case VertexColorType::Gray :
				// The colour may be skipped but its floats may not: the pointer advances in either
				// case, or the influences that follow would be read from the wrong place.
				if ( color != nullptr )
				{
					*color = {in[0], in[0], in[0], 1};
				}
				in += 1;
				break;

			case VertexColorType::RGB :
				if ( color != nullptr )
				{
					*color = {in[0], in[1], in[2], 1};
				}
				in += 3;
				break;

			case VertexColorType::RGBA :
				if ( color != nullptr )
				{
					*color = {in[0], in[1], in[2], in[3]};
				}
				in += 4;
				break;

			default :
				break;
		}

		const bool fourInfluences = skeletalAnimationType == SkeletalAnimationType::FourInfluences || skeletalAnimationType == SkeletalAnimationType::FourInfluencesAndWeights;
		const bool threeInfluences = skeletalAnimationType == SkeletalAnimationType::ThreeInfluences || skeletalAnimationType == SkeletalAnimationType::ThreeInfluencesAndWeights;
		const bool withWeights = skeletalAnimationType == SkeletalAnimationType::ThreeInfluencesAndWeights || skeletalAnimationType == SkeletalAnimationType::FourInfluencesAndWeights;

		if ( fourInfluences || threeInfluences )
		{
			const size_t count = fourInfluences ? 4 : 3;

			// Fills all four slots whatever the format: with three influences the fourth becomes
			// -1 and, if weights are present, its weight 0, so nothing stale remains there.
			for ( size_t index = 0; index < 4; ++index )
			{
				vertex.influences[index] = index < count ? influence(in[index]) : -1;
			}

			in += count;

			if ( withWeights )
			{
				for ( size_t index = 0; index < 4; ++index )
				{
					vertex.weights[index] = index < count ? in[index] : vertex_data_t(0);
				}
			}
		}

		// Advances by the full stride and not by the distance the local pointer travelled, which
		// stops short of the weights.
		offset += stride;
	}

	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::readIndexedVertexBuffer (std::span< const vertex_data_t > vertexAttributes, std::span< const index_data_t > indices, const std::vector< Group > & groups, NormalType normalType, TextureCoordinatesType textureCoordinatesType, VertexColorType vertexColorType, SkeletalAnimationType skeletalAnimationType, TextureCoordinatesType secondaryTextureCoordinatesType)
	{
		// Clearing first means that each early return below leaves an empty shape. The groups
		// argument must therefore not be this shape's own list, which is reset here before
		// finishReading() reads it.
		this->clear();

		const size_t stride = vertexStride(normalType, textureCoordinatesType, vertexColorType, skeletalAnimationType, secondaryTextureCoordinatesType);
		const auto vertexCount = vertexAttributes.size() / stride;
		const auto triangleCount = indices.size() / 3;

		// Partial vertices and partial triangles are refused: at a stride of 8, 20 floats leave a
		// remainder of 4. Keeping the counts within NoIndex keeps each index below that reserved
		// value.
		if ( vertexAttributes.size() % stride != 0 || indices.size() % 3 != 0 || vertexCount > NoIndex || triangleCount > NoIndex )
		{
			return false;
		}

		// Done before the lists are filled, since the triangles take these indices as they are and
		// nothing later in the reading checks them.
		if ( std::any_of(indices.begin(), indices.end(), [vertexCount] (index_data_t index) { return index >= vertexCount; }) )
		{
			return false;
		}

		const bool withColors = vertexColorType != VertexColorType::None;

		m_vertices.resize(vertexCount);
		// One colour per vertex, in the same order, which is why the triangles below can use the
		// vertex index as colour index too.
		m_vertexColors.resize(withColors ? vertexCount : 0);

		size_t offset = 0;

		for ( size_t index = 0; index < vertexCount; ++index )
		{
			readVertex(vertexAttributes, offset, m_vertices[index], withColors ? &m_vertexColors[index] : nullptr, normalType, textureCoordinatesType, vertexColorType, skeletalAnimationType, secondaryTextureCoordinatesType);
		}

		m_triangles.resize(triangleCount);

		for ( size_t triangleIndex = 0; triangleIndex < triangleCount; ++triangleIndex )
		{
			auto & triangle = m_triangles[triangleIndex];

			for ( size_t corner = 0; corner < 3; ++corner )
			{
				triangle.vertexIndices[corner] = indices[3 * triangleIndex + corner];
				triangle.vertexColorIndices[corner] = withColors ? triangle.vertexIndices[corner] : 0;
			}
		}

		return this->finishReading(groups, static_cast< index_data_t >(triangleCount), textureCoordinatesType != TextureCoordinatesType::None, normalType != NormalType::None);
	}

	// Equal vertices are not merged: each one read gets its own entry, and its position in the
	// array is its index.
	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::readVertexBuffer (std::span< const vertex_data_t > vertexAttributes, const std::vector< Group > & groups, NormalType normalType, TextureCoordinatesType textureCoordinatesType, VertexColorType vertexColorType, SkeletalAnimationType skeletalAnimationType, TextureCoordinatesType secondaryTextureCoordinatesType)
	{
		this->clear();

		const size_t stride = vertexStride(normalType, textureCoordinatesType, vertexColorType, skeletalAnimationType, secondaryTextureCoordinatesType);
		const auto vertexCount = vertexAttributes.size() / stride;

		// Dividing by three strides checks for whole vertices and whole triangles at once: at a
		// stride of 8, 48 floats make two triangles, while 32 floats, four vertices, are refused.
		if ( vertexAttributes.size() % (3 * stride) != 0 || vertexCount > NoIndex )
		{
			return false;
		}

		const bool withColors = vertexColorType != VertexColorType::None;
		const auto triangleCount = vertexCount / 3;

		m_vertices.resize(vertexCount);
		m_vertexColors.resize(withColors ? vertexCount : 0);
		m_triangles.resize(triangleCount);

		size_t offset = 0;

		for ( size_t index = 0; index < vertexCount; ++index )
		{
			readVertex(vertexAttributes, offset, m_vertices[index], withColors ? &m_vertexColors[index] : nullptr, normalType, textureCoordinatesType, vertexColorType, skeletalAnimationType, secondaryTextureCoordinatesType);

			// Consecutive vertices fill consecutive corners: vertex 7 goes to triangle 2, corner
			// 1.
			auto & triangle = m_triangles[index / 3];
			triangle.vertexIndices[index % 3] = static_cast< index_data_t >(index);
			triangle.vertexColorIndices[index % 3] = withColors ? static_cast< index_data_t >(index) : 0;
		}

		return this->finishReading(groups, static_cast< index_data_t >(triangleCount), textureCoordinatesType != TextureCoordinatesType::None, normalType != NormalType::None);
	}

	// Expects the vertices and triangles to be in place already, as the bounds are computed from
	// them at the end.
	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::finishReading (const std::vector< Group > & groups, index_data_t triangleCount, bool textureCoordinatesAvailable, bool normalsAvailable)
	{
		if ( groups.empty() )
		{
			m_groups = {Group{0, triangleCount}};
		}
		else
		{
			m_groups = groups;
		}

		for ( const auto & [first, count] : m_groups )
		{
			// Summed in 64 bits because a 32-bit sum could wrap: first 4294967295 with count 2
			// would give 1 and pass. Each group is tested alone; overlaps and uncovered triangles
			// are accepted.
			if ( uint64_t{first} + count > triangleCount )
			{
				this->clear();

				return false;
			}
		}

		m_hasTextureCoordinates = textureCoordinatesAvailable;
		m_hasNormals = normalsAvailable;
		this->updateProperties();

		return true;
	}
}
