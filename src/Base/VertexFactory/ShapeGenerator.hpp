#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "Base/Math/Matrix.hpp"
#include "Base/Math/Vector.hpp"
#include "Shape.hpp"
#include "ShapeAssembler.hpp"
#include "ShapeBuilder.hpp"

/**
 * @brief Generators of finished primitive shapes: triangle, quad, cuboids, hollowed cube, plane,
 * sphere, hemisphere, capsule, cylinder, disk, torus, tube and the screen quad.
 * @note Right-handed, Y up; triangles wind counter-clockwise seen from the side their normal points
 * to; shapes of revolution turn around Y. Every vertex declares its position, normal, texture
 * coordinates and colour; the options (copied, never changed) decide what the shape keeps.
 * The generators validate only what each one states; they may run on any thread.
 */
namespace Ovl::Base::VertexFactory::ShapeGenerator
{
	/** @brief How the caps of a cylinder, tube or disk and the faces of a hollowed cube get texture coordinates. */
	enum class CapUVMapping : uint8_t
	{
		None = 0,
		Planar = 1,
		PerSegment = 2
	};

	/** @brief The resource-name word of a mapping ("none", "planar", "perSegment"). */
	[[nodiscard]]
	constexpr
	const char *
	to_cstring (CapUVMapping mapping) noexcept
	{
		switch ( mapping )
		{
			case CapUVMapping::None :
				return "none";

			case CapUVMapping::Planar :
				return "planar";

			case CapUVMapping::PerSegment :
				return "perSegment";
		}

		return "unknown";
	}

	namespace Detail
	{
		inline constexpr float Pi{3.1415927F};
		inline constexpr float HalfPi{1.5707964F};
		inline constexpr float TwoPi{6.2831855F};
		/** @brief 2^-23: below it a length counts as zero. */
		inline constexpr float Tiny{1.1920929e-7F};

		template< typename vertex_data_t >
		using Vector2 = Math::Vector< 2, vertex_data_t >;
		template< typename vertex_data_t >
		using Vector3 = Math::Vector< 3, vertex_data_t >;
		template< typename vertex_data_t >
		using Vector4 = Math::Vector< 4, vertex_data_t >;

		/** @brief Cosine and sine of one angle. */
		template< typename vertex_data_t >
		struct Direction
		{
			vertex_data_t cosine;
			vertex_data_t sine;
		};

		template< typename vertex_data_t >
		[[nodiscard]]
		Direction< vertex_data_t >
		directionOf (vertex_data_t angle) noexcept
		{
			return {std::cos(angle), std::sin(angle)};
		}

		/** @brief The directions of the angles k × 2π / n for k = 0 … n; the last is exactly the first when closed. */
		template< typename vertex_data_t >
		[[nodiscard]]
		std::vector< Direction< vertex_data_t > >
		ringDirections (uint32_t segments, bool closedExactly)
		{
			std::vector< Direction< vertex_data_t > > ring;
			ring.reserve(static_cast< size_t >(segments) + 1);

			for ( uint32_t index = 0; index <= segments; ++index )
			{
				if ( closedExactly && index == segments )
				{
					ring.push_back({1, 0});
				}
				else
				{
					ring.push_back(directionOf(static_cast< vertex_data_t >(index) * static_cast< vertex_data_t >(TwoPi) / static_cast< vertex_data_t >(segments)));
				}
			}

			return ring;
		}

		/** @brief The elevations π/2 − i × (π/2) / n of a half-sphere profile, the pole (i = 0) and the equator (i = n) exact. */
		template< typename vertex_data_t >
		[[nodiscard]]
		std::vector< Direction< vertex_data_t > >
		quarterProfile (uint32_t stacks)
		{
			std::vector< Direction< vertex_data_t > > profile;
			profile.reserve(static_cast< size_t >(stacks) + 1);

			for ( uint32_t index = 0; index <= stacks; ++index )
			{
				if ( index == 0 )
				{
					profile.push_back({0, 1});
				}
				else if ( index == stacks )
				{
					profile.push_back({1, 0});
				}
				else
				{
					profile.push_back(directionOf(static_cast< vertex_data_t >(HalfPi) - static_cast< vertex_data_t >(index) * static_cast< vertex_data_t >(HalfPi) / static_cast< vertex_data_t >(stacks)));
				}
			}

			return profile;
		}

		/** @brief first + (last − first) × index / count, exactly last at index = count. */
		template< typename vertex_data_t >
		[[nodiscard]]
		vertex_data_t
		step (vertex_data_t first, vertex_data_t last, uint32_t index, uint32_t count) noexcept
		{
			if ( index == count )
			{
				return last;
			}

			return first + static_cast< vertex_data_t >(index) * (last - first) / static_cast< vertex_data_t >(count);
		}

		/** @brief Reserves a triangle count given as a wide product (saturated). */
		template< typename vertex_data_t, typename index_data_t >
		void
		reserveTriangles (Shape< vertex_data_t, index_data_t > & shape, uint64_t count)
		{
			shape.reserveData(static_cast< index_data_t >(std::min< uint64_t >(count, std::numeric_limits< index_data_t >::max())));
		}

		/** @brief Declares the four attributes of the current vertex and commits it. */
		template< typename vertex_data_t, typename index_data_t >
		void
		emit (ShapeBuilder< vertex_data_t, index_data_t > & builder, const Vector3< vertex_data_t > & position, const Vector3< vertex_data_t > & normal, const Vector2< vertex_data_t > & textureCoordinates, const Vector4< vertex_data_t > & color)
		{
			builder.setPosition(position);
			builder.setNormal(normal);
			builder.setTextureCoordinates(Vector3< vertex_data_t >{textureCoordinates, 0});
			builder.setVertexColor(color);
			builder.newVertex();
		}

		/** @brief One strip vertex: position, normal, texture coordinates and colour. */
		template< typename vertex_data_t >
		struct Corner
		{
			Vector3< vertex_data_t > position;
			Vector3< vertex_data_t > normal;
			Vector2< vertex_data_t > textureCoordinates;
			Vector4< vertex_data_t > color;
		};

		/** @brief Emits the corners as one strip, then restarts the strip: a quad A, B, C, D gives (A, B, C) and (C, B, D). */
		template< typename vertex_data_t, typename index_data_t, size_t count_t >
		void
		emitStrip (ShapeBuilder< vertex_data_t, index_data_t > & builder, const std::array< Corner< vertex_data_t >, count_t > & corners)
		{
			for ( const auto & corner : corners )
			{
				emit(builder, corner.position, corner.normal, corner.textureCoordinates, corner.color);
			}

			builder.restartStrip();
		}

		/**
		 * @brief Emits rows × columns quads of a lattice, each a restarted strip: A = corner(r, c), then B and C are
		 * corner(r, c + 1) and corner(r + 1, c) (or the other way round with nextRowFirst), and D = corner(r + 1, c + 1).
		 */
		template< typename vertex_data_t, typename index_data_t, typename corner_t >
		void
		emitQuadLattice (ShapeBuilder< vertex_data_t, index_data_t > & builder, uint32_t rows, uint32_t columns, bool nextRowFirst, corner_t && corner)
		{
			for ( uint32_t row = 0; row < rows; ++row )
			{
				for ( uint32_t column = 0; column < columns; ++column )
				{
					const Corner< vertex_data_t > a = corner(row, column);
					const Corner< vertex_data_t > across = corner(row, column + 1);
					const Corner< vertex_data_t > down = corner(row + 1, column);
					const Corner< vertex_data_t > d = corner(row + 1, column + 1);

					emitStrip< vertex_data_t, index_data_t, 4 >(builder, {{a, nextRowFirst ? down : across, nextRowFirst ? across : down, d}});
				}
			}
		}

		/** @brief Turns on a normal taken from the options' global normal, without a tangent space. */
		template< typename vertex_data_t >
		void
		useGlobalNormal (ShapeBuilderOptions< vertex_data_t > & options, const Vector3< vertex_data_t > & normal) noexcept
		{
			options.enableNormal = true;
			options.useGlobalNormal = true;
			options.computeTBNSpace = false;
			options.globalNormal = normal;
		}

		/** @brief The absolute multiplier with y and z replaced by |x| when they are negligible. */
		template< typename vertex_data_t >
		[[nodiscard]]
		Vector3< vertex_data_t >
		capMultiplier (const Vector3< vertex_data_t > & multiplier) noexcept
		{
			auto result = multiplier.abs();

			for ( size_t axis = 1; axis < 3; ++axis )
			{
				if ( result[axis] <= static_cast< vertex_data_t >(Tiny) )
				{
					result[axis] = result[0];
				}
			}

			return result;
		}

		/** @brief Sets the tangents of round shapes around Y; the flat caps (|normal.y| near 1) take ±X unless allCurved. */
		template< typename vertex_data_t, typename index_data_t >
		void
		roundTangents (Shape< vertex_data_t, index_data_t > & shape, bool allCurved, bool signedCaps)
		{
			for ( auto & vertex : shape.vertices() )
			{
				if ( !allCurved && std::abs(vertex.normal[1]) > static_cast< vertex_data_t >(0.999999) )
				{
					vertex.tangent = {signedCaps && vertex.normal[1] < 0 ? vertex_data_t{-1} : vertex_data_t{1}, 0, 0};

					continue;
				}

				const auto & position = vertex.position;
				const vertex_data_t ground = std::sqrt(position[0] * position[0] + position[2] * position[2]);

				if ( ground > static_cast< vertex_data_t >(1e-6) )
				{
					vertex.tangent = {-position[2] / ground, 0, position[0] / ground};
				}
			}
		}

		/** @brief (v + 1) / 2 component by component, alpha 1. */
		template< typename vertex_data_t >
		[[nodiscard]]
		Vector4< vertex_data_t >
		unitColor (const Vector3< vertex_data_t > & value) noexcept
		{
			return {(value[0] + 1) * vertex_data_t(0.5), (value[1] + 1) * vertex_data_t(0.5), (value[2] + 1) * vertex_data_t(0.5), 1};
		}

		/** @brief The six faces of a box between two corners, each a strip of four vertices. */
		template< typename vertex_data_t, typename index_data_t >
		void
		emitBoxFaces (ShapeBuilder< vertex_data_t, index_data_t > & builder, const Vector3< vertex_data_t > & maximum, const Vector3< vertex_data_t > & minimum)
		{
			using V3 = Vector3< vertex_data_t >;

			/* Per corner: which corner of the box each axis takes (true = maximum), and its texture coordinates. */
			struct FaceCorner
			{
				std::array< bool, 3 > high;
				std::array< vertex_data_t, 2 > uv;
			};

			struct Face
			{
				V3 normal;
				std::array< FaceCorner, 4 > corners;
			};

			const std::array< Face, 6 > faces{{
				{{1, 0, 0}, {{{{true, false, false}, {1, 1}}, {{true, true, false}, {1, 0}}, {{true, false, true}, {0, 1}}, {{true, true, true}, {0, 0}}}}},
				{{-1, 0, 0}, {{{{false, true, false}, {0, 0}}, {{false, false, false}, {0, 1}}, {{false, true, true}, {1, 0}}, {{false, false, true}, {1, 1}}}}},
				{{0, 1, 0}, {{{{false, true, false}, {0, 0}}, {{false, true, true}, {0, 1}}, {{true, true, false}, {1, 0}}, {{true, true, true}, {1, 1}}}}},
				{{0, -1, 0}, {{{{false, false, true}, {0, 0}}, {{false, false, false}, {0, 1}}, {{true, false, true}, {1, 0}}, {{true, false, false}, {1, 1}}}}},
				{{0, 0, 1}, {{{{false, false, true}, {0, 1}}, {{true, false, true}, {1, 1}}, {{false, true, true}, {0, 0}}, {{true, true, true}, {1, 0}}}}},
				{{0, 0, -1}, {{{{true, false, false}, {0, 1}}, {{false, false, false}, {1, 1}}, {{true, true, false}, {0, 0}}, {{false, true, false}, {1, 0}}}}},
			}};

			for ( const auto & face : faces )
			{
				builder.options().globalNormal = face.normal;

				std::array< Corner< vertex_data_t >, 4 > corners{};

				for ( size_t index = 0; index < 4; ++index )
				{
					const auto & corner = face.corners[index];
					const V3 position{
						corner.high[0] ? maximum[0] : minimum[0],
						corner.high[1] ? maximum[1] : minimum[1],
						corner.high[2] ? maximum[2] : minimum[2]
					};

					corners[index] = {
						position,
						face.normal,
						{corner.uv[0], corner.uv[1]},
						{position[0] > 0 ? vertex_data_t{1} : vertex_data_t{0}, position[1] > 0 ? vertex_data_t{1} : vertex_data_t{0}, position[2] > 0 ? vertex_data_t{1} : vertex_data_t{0}, 1}
					};
				}

				emitStrip(builder, corners);
			}
		}
	}

	/** @brief An equilateral triangle of side size in the XY plane facing +Z, centred on its box; corners red, green, blue. */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t >
	generateTriangle (std::type_identity_t< vertex_data_t > size, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		Shape< vertex_data_t, index_data_t > shape;
		shape.reserveData(1);

		ShapeBuilder< vertex_data_t, index_data_t > builder{shape, options};
		Detail::useGlobalNormal< vertex_data_t >(builder.options(), {0, 0, 1});
		builder.beginConstruction(ConstructionMode::Triangles);

		const vertex_data_t half = size * vertex_data_t(0.5);
		const vertex_data_t height = size * vertex_data_t(0.4330127);
		const Math::Vector< 3, vertex_data_t > normal{0, 0, 1};

		Detail::emit(builder, {0, height, 0}, normal, {0.5, 0}, {1, 0, 0, 1});
		Detail::emit(builder, {-half, -height, 0}, normal, {0, 1}, {0, 1, 0, 1});
		Detail::emit(builder, {half, -height, 0}, normal, {1, 1}, {0, 0, 1, 1});

		builder.endConstruction();

		return shape;
	}

	/** @brief A width × height rectangle in the XY plane facing +Z (a square of side width when height is 0). */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t >
	generateQuad (std::type_identity_t< vertex_data_t > width, std::type_identity_t< vertex_data_t > height, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		Shape< vertex_data_t, index_data_t > shape;
		shape.reserveData(2);

		ShapeBuilder< vertex_data_t, index_data_t > builder{shape, options};
		Detail::useGlobalNormal< vertex_data_t >(builder.options(), {0, 0, 1});
		builder.beginConstruction(ConstructionMode::TriangleStrip);

		const vertex_data_t hw = width * vertex_data_t(0.5);
		const vertex_data_t hh = std::abs(height) <= static_cast< vertex_data_t >(Detail::Tiny) ? hw : height * vertex_data_t(0.5);
		const Math::Vector< 3, vertex_data_t > normal{0, 0, 1};

		Detail::emitStrip< vertex_data_t, index_data_t, 4 >(builder, {{
			{{-hw, -hh, 0}, normal, {0, 1}, {0, 0, 0, 1}},
			{{hw, -hh, 0}, normal, {1, 1}, {1, 0, 0, 1}},
			{{-hw, hh, 0}, normal, {0, 0}, {0, 1, 0, 1}},
			{{hw, hh, 0}, normal, {1, 0}, {1, 1, 0, 1}},
		}});

		builder.endConstruction();

		return shape;
	}

	/** @brief A box between two corners, used as given (a maximum below the minimum turns that axis's faces inside out). */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t >
	generateCuboid (const Math::Vector< 3, std::type_identity_t< vertex_data_t > > & maximum, const Math::Vector< 3, std::type_identity_t< vertex_data_t > > & minimum, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		Shape< vertex_data_t, index_data_t > shape;
		shape.reserveData(12);

		ShapeBuilder< vertex_data_t, index_data_t > builder{shape, options};
		Detail::useGlobalNormal< vertex_data_t >(builder.options(), {1, 0, 0});
		builder.beginConstruction(ConstructionMode::TriangleStrip);

		Detail::emitBoxFaces(builder, maximum, minimum);

		builder.endConstruction();

		return shape;
	}

	/** @brief A box centred on the origin; a height or depth not above 0 takes the width. */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t >
	generateCuboid (std::type_identity_t< vertex_data_t > width, std::type_identity_t< vertex_data_t > height, std::type_identity_t< vertex_data_t > depth, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		const vertex_data_t hw = width * vertex_data_t(0.5);
		const vertex_data_t hh = height > 0 ? height * vertex_data_t(0.5) : hw;
		const vertex_data_t hd = depth > 0 ? depth * vertex_data_t(0.5) : hw;

		return generateCuboid< vertex_data_t, index_data_t >({hw, hh, hd}, {-hw, -hh, -hd}, options);
	}

	/** @brief A width × depth rectangle in the XZ plane facing +Y, cut in xDivisions × zDivisions cells. */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t >
	generatePlane (std::type_identity_t< vertex_data_t > width, std::type_identity_t< vertex_data_t > depth, uint32_t xDivisions, uint32_t zDivisions, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		using V3 = Math::Vector< 3, vertex_data_t >;

		Shape< vertex_data_t, index_data_t > shape;
		Detail::reserveTriangles(shape, uint64_t{xDivisions} * zDivisions * 2);

		ShapeBuilder< vertex_data_t, index_data_t > builder{shape, options};
		Detail::useGlobalNormal< vertex_data_t >(builder.options(), {0, 1, 0});
		builder.beginConstruction(ConstructionMode::TriangleStrip);

		const vertex_data_t halfWidth = width * vertex_data_t(0.5);
		const vertex_data_t halfDepth = depth * vertex_data_t(0.5);
		const V3 normal{0, 1, 0};
		const auto corner = [&] (uint32_t j, uint32_t i) -> Detail::Corner< vertex_data_t > {
			const vertex_data_t x = -halfWidth + static_cast< vertex_data_t >(j) * width / static_cast< vertex_data_t >(xDivisions);
			const vertex_data_t z = -halfDepth + static_cast< vertex_data_t >(i) * depth / static_cast< vertex_data_t >(zDivisions);

			return {
				{x, 0, z},
				normal,
				{static_cast< vertex_data_t >(j) / static_cast< vertex_data_t >(xDivisions), static_cast< vertex_data_t >(i) / static_cast< vertex_data_t >(zDivisions)},
				{(x / halfWidth + 1) * vertex_data_t(0.5), 0.5, (z / halfDepth + 1) * vertex_data_t(0.5), 1}
			};
		};

		Detail::emitQuadLattice(builder, zDivisions, xDivisions, true, [&] (uint32_t i, uint32_t j) {
			return corner(j, i);
		});

		builder.endConstruction();

		return shape;
	}

	/**
	 * @brief A UV sphere: stacks rings from the +Y pole, slices around (φ = 0 towards +Z, growing towards −X).
	 * @note A negative radius counts as its opposite, a radius of (almost) 0 as 1. The quads at the poles keep their degenerate triangle.
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t >
	generateSphere (std::type_identity_t< vertex_data_t > radius, uint32_t slices, uint32_t stacks, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		using V3 = Math::Vector< 3, vertex_data_t >;

		if ( radius < 0 )
		{
			radius = -radius;
		}
		else if ( std::abs(radius) <= static_cast< vertex_data_t >(Detail::Tiny) )
		{
			radius = 1;
		}

		Shape< vertex_data_t, index_data_t > shape;
		Detail::reserveTriangles(shape, uint64_t{6} * slices * stacks);

		ShapeBuilder< vertex_data_t, index_data_t > builder{shape, options};
		builder.beginConstruction(ConstructionMode::TriangleStrip);

		if ( slices > 0 && stacks > 0 )
		{
			const auto around = Detail::ringDirections< vertex_data_t >(slices, true);
			std::vector< Detail::Direction< vertex_data_t > > down;
			std::vector< vertex_data_t > us(static_cast< size_t >(slices) + 1);
			std::vector< vertex_data_t > vs(static_cast< size_t >(stacks) + 1);

			for ( uint32_t i = 0; i <= stacks; ++i )
			{
				down.push_back(i == stacks ? Detail::Direction< vertex_data_t >{-1, 0} : Detail::directionOf(static_cast< vertex_data_t >(i) * static_cast< vertex_data_t >(Detail::Pi) / static_cast< vertex_data_t >(stacks)));
			}

			us[0] = 1;
			vs[0] = 0;

			for ( size_t j = 1; j < us.size(); ++j )
			{
				us[j] = us[j - 1] - vertex_data_t{1} / static_cast< vertex_data_t >(slices);
			}

			for ( size_t i = 1; i < vs.size(); ++i )
			{
				vs[i] = vs[i - 1] + vertex_data_t{1} / static_cast< vertex_data_t >(stacks);
			}

			const auto corner = [&] (uint32_t i, uint32_t j) -> Detail::Corner< vertex_data_t > {
				const auto & theta = down[i];
				const auto & phi = around[j];
				const V3 direction{-theta.sine * phi.sine, theta.cosine, theta.sine * phi.cosine};

				return {direction * radius, direction, {us[j], vs[i]}, Detail::unitColor(direction)};
			};

			Detail::emitQuadLattice(builder, stacks, slices, false, corner);
		}

		builder.endConstruction();

		return shape;
	}

	/** @brief The dome above y = 0 (stacks rings from the pole to the equator) and its flat cap at y = 0 facing −Y. */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t >
	generateHemisphere (std::type_identity_t< vertex_data_t > radius, uint32_t slices, uint32_t stacks, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		using V3 = Math::Vector< 3, vertex_data_t >;

		Shape< vertex_data_t, index_data_t > shape;
		Detail::reserveTriangles(shape, uint64_t{slices} * (uint64_t{stacks} + 1) * 2);

		ShapeBuilder< vertex_data_t, index_data_t > builder{shape, options};
		builder.beginConstruction(ConstructionMode::TriangleStrip);

		const auto around = Detail::ringDirections< vertex_data_t >(slices, true);

		if ( stacks > 0 && slices > 0 )
		{
			const auto profile = Detail::quarterProfile< vertex_data_t >(stacks);
			const auto corner = [&] (uint32_t i, uint32_t j) -> Detail::Corner< vertex_data_t > {
				const auto & alpha = profile[i];
				const auto & phi = around[j];
				const V3 direction{alpha.cosine * phi.cosine, alpha.sine, alpha.cosine * phi.sine};
				const V3 position = direction * radius;

				return {
					position,
					direction,
					{static_cast< vertex_data_t >(j) / static_cast< vertex_data_t >(slices), static_cast< vertex_data_t >(i) / static_cast< vertex_data_t >(stacks + 1)},
					Detail::unitColor< vertex_data_t >(position / radius)
				};
			};

			Detail::emitQuadLattice(builder, stacks, slices, false, corner);
		}

		const V3 down{0, -1, 0};
		const auto rim = [&] (uint32_t j) -> Detail::Corner< vertex_data_t > {
			const auto & phi = around[j];
			const V3 position{radius * phi.cosine, 0, radius * phi.sine};

			return {
				position,
				down,
				{(phi.cosine + 1) * vertex_data_t(0.5), (phi.sine + 1) * vertex_data_t(0.5)},
				{(position[0] / radius + 1) * vertex_data_t(0.5), 0.5, (position[2] / radius + 1) * vertex_data_t(0.5), 1}
			};
		};
		const Detail::Corner< vertex_data_t > centre{{0, 0, 0}, down, {0.5, 0.5}, {0.5, 0.5, 0.5, 1}};

		for ( uint32_t j = 1; j <= slices; ++j )
		{
			Detail::emitStrip< vertex_data_t, index_data_t, 3 >(builder, {{rim(j - 1), rim(j), centre}});
		}

		builder.endConstruction();
		Detail::roundTangents(shape, false, false);

		return shape;
	}

	/** @brief Two half-spheres of stacks rings each around (0, ±height/2, 0) joined by a band of the given height. */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t >
	generateCapsule (std::type_identity_t< vertex_data_t > radius, std::type_identity_t< vertex_data_t > height, uint32_t slices, uint32_t stacks, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		using V3 = Math::Vector< 3, vertex_data_t >;

		const bool hasBand = height > 0;

		Shape< vertex_data_t, index_data_t > shape;
		Detail::reserveTriangles(shape, uint64_t{slices} * (2 * uint64_t{stacks} + (hasBand ? 1 : 0)) * 2);

		ShapeBuilder< vertex_data_t, index_data_t > builder{shape, options};
		builder.beginConstruction(ConstructionMode::TriangleStrip);

		const auto around = Detail::ringDirections< vertex_data_t >(slices, true);
		const auto profile = Detail::quarterProfile< vertex_data_t >(stacks);
		const vertex_data_t halfHeight = height * vertex_data_t(0.5);
		const vertex_data_t length = static_cast< vertex_data_t >(Detail::Pi) * radius + height;
		const vertex_data_t quarterArc = static_cast< vertex_data_t >(Detail::Pi) * radius * vertex_data_t(0.5);

		/* A point at elevation alpha on the upper (+1) or lower (−1) half, its profile arc from the top pole given. */
		const auto corner = [&] (const Detail::Direction< vertex_data_t > & alpha, vertex_data_t side, uint32_t j, vertex_data_t arc) -> Detail::Corner< vertex_data_t > {
			const auto & phi = around[j];
			const V3 normal{alpha.cosine * phi.cosine, side * alpha.sine, alpha.cosine * phi.sine};
			const V3 position{radius * alpha.cosine * phi.cosine, side * (halfHeight + radius * alpha.sine), radius * alpha.cosine * phi.sine};

			return {
				position,
				normal,
				{static_cast< vertex_data_t >(j) / static_cast< vertex_data_t >(slices), arc / length},
				{(position[0] / radius + 1) * vertex_data_t(0.5), (position[1] / (halfHeight + radius) + 1) * vertex_data_t(0.5), (position[2] / radius + 1) * vertex_data_t(0.5), 1}
			};
		};
		const auto upperArc = [&] (uint32_t i) {
			return quarterArc * static_cast< vertex_data_t >(i) / static_cast< vertex_data_t >(stacks);
		};

		if ( stacks > 0 && slices > 0 )
		{
			for ( uint32_t i = 0; i < stacks; ++i )
			{
				for ( uint32_t j = 0; j < slices; ++j )
				{
					Detail::emitStrip< vertex_data_t, index_data_t, 4 >(builder, {{
						corner(profile[i], 1, j, upperArc(i)), corner(profile[i], 1, j + 1, upperArc(i)),
						corner(profile[i + 1], 1, j, upperArc(i + 1)), corner(profile[i + 1], 1, j + 1, upperArc(i + 1))
					}});
				}
			}
		}

		if ( hasBand )
		{
			const Detail::Direction< vertex_data_t > equator{1, 0};

			for ( uint32_t j = 0; j < slices; ++j )
			{
				Detail::emitStrip< vertex_data_t, index_data_t, 4 >(builder, {{
					corner(equator, 1, j, quarterArc), corner(equator, 1, j + 1, quarterArc),
					corner(equator, -1, j, quarterArc + height), corner(equator, -1, j + 1, quarterArc + height)
				}});
			}
		}

		if ( stacks > 0 && slices > 0 )
		{
			/* Ring k of the lower half runs from the equator (k = 0) to the pole (k = stacks). */
			const auto lowerArc = [&] (uint32_t k) {
				return quarterArc + height + quarterArc * static_cast< vertex_data_t >(k) / static_cast< vertex_data_t >(stacks);
			};

			for ( uint32_t k = 0; k < stacks; ++k )
			{
				const auto & top = profile[stacks - k];
				const auto & bottom = profile[stacks - k - 1];

				for ( uint32_t j = 0; j < slices; ++j )
				{
					Detail::emitStrip< vertex_data_t, index_data_t, 4 >(builder, {{
						corner(top, -1, j, lowerArc(k)), corner(top, -1, j + 1, lowerArc(k)),
						corner(bottom, -1, j, lowerArc(k + 1)), corner(bottom, -1, j + 1, lowerArc(k + 1))
					}});
				}
			}
		}

		builder.endConstruction();
		Detail::roundTangents(shape, true, false);

		return shape;
	}

	/**
	 * @brief A (truncated) cone from y = 0 (bottomRadius) to y = length (topRadius), with caps unless the
	 * mapping is None (a cap of radius 0 is left out).
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t >
	generateCylinder (std::type_identity_t< vertex_data_t > bottomRadius, std::type_identity_t< vertex_data_t > topRadius, std::type_identity_t< vertex_data_t > length, uint32_t slices, uint32_t stacks, CapUVMapping mapping, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		using V3 = Math::Vector< 3, vertex_data_t >;

		const auto tiny = static_cast< vertex_data_t >(Detail::Tiny);
		const bool caps = mapping != CapUVMapping::None && slices > 0;
		const bool topCap = caps && std::abs(topRadius) > tiny;
		const bool bottomCap = caps && std::abs(bottomRadius) > tiny;

		Shape< vertex_data_t, index_data_t > shape;
		Detail::reserveTriangles(shape, 2 * uint64_t{slices} * stacks + (topCap ? 2 * uint64_t{slices} : 0) + (bottomCap ? 2 * uint64_t{slices} : 0));

		ShapeBuilder< vertex_data_t, index_data_t > builder{shape, options};
		builder.beginConstruction(ConstructionMode::TriangleStrip);

		const auto around = Detail::ringDirections< vertex_data_t >(slices, true);

		if ( slices > 0 && stacks > 0 )
		{
			const vertex_data_t slope = std::abs(bottomRadius - topRadius) <= tiny ? vertex_data_t{0} : bottomRadius - topRadius;
			const auto corner = [&] (uint32_t i, uint32_t j) -> Detail::Corner< vertex_data_t > {
				const auto & phi = around[j];
				const vertex_data_t y = Detail::step< vertex_data_t >(0, length, i, stacks);
				const vertex_data_t ringRadius = Detail::step(bottomRadius, topRadius, i, stacks);
				const V3 normal = V3{length * phi.cosine, slope, length * phi.sine}.normalized();

				return {
					{ringRadius * phi.cosine, y, ringRadius * phi.sine},
					normal,
					{Detail::step< vertex_data_t >(1, 0, j, slices), Detail::step< vertex_data_t >(1, 0, i, stacks)},
					Detail::unitColor(normal)
				};
			};

			Detail::emitQuadLattice(builder, stacks, slices, true, corner);
		}

		if ( topCap || bottomCap )
		{
			const auto saved = builder.options().textureCoordinatesMultiplier;
			builder.options().textureCoordinatesMultiplier = Detail::capMultiplier(builder.options().secondaryTextureCoordinatesMultiplier);

			const auto emitCap = [&] (vertex_data_t y, vertex_data_t capRadius, bool top) {
				const V3 normal{0, top ? vertex_data_t{1} : vertex_data_t{-1}, 0};
				const auto rim = [&] (uint32_t j, bool first) -> Detail::Corner< vertex_data_t > {
					const auto & phi = around[j];
					const V3 position{capRadius * phi.cosine, y, capRadius * phi.sine};
					const Math::Vector< 2, vertex_data_t > uv = mapping == CapUVMapping::Planar ?
						Math::Vector< 2, vertex_data_t >{(phi.cosine + 1) * vertex_data_t(0.5), (phi.sine + 1) * vertex_data_t(0.5)} :
						Math::Vector< 2, vertex_data_t >{first ? vertex_data_t{0} : vertex_data_t{1}, 0};

					return {position, normal, uv, Detail::unitColor(position)};
				};
				const V3 centrePosition{0, y, 0};
				const Detail::Corner< vertex_data_t > centre{
					centrePosition,
					normal,
					mapping == CapUVMapping::Planar ? Math::Vector< 2, vertex_data_t >{0.5, 0.5} : Math::Vector< 2, vertex_data_t >{0.5, 1},
					Detail::unitColor(centrePosition)
				};

				for ( uint32_t j = 0; j < slices; ++j )
				{
					if ( top )
					{
						Detail::emitStrip< vertex_data_t, index_data_t, 3 >(builder, {{rim(j + 1, false), rim(j, true), centre}});
					}
					else
					{
						Detail::emitStrip< vertex_data_t, index_data_t, 3 >(builder, {{rim(j, true), rim(j + 1, false), centre}});
					}
				}
			};

			if ( topCap )
			{
				emitCap(length, topRadius, true);
			}

			if ( bottomCap )
			{
				emitCap(0, bottomRadius, false);
			}

			builder.options().textureCoordinatesMultiplier = Detail::capMultiplier(saved);
		}

		builder.endConstruction();
		Detail::roundTangents(shape, false, true);

		return shape;
	}

	/** @brief A flat annulus between the two radii (in either order) in the XZ plane facing +Y; an inner radius of 0 gives a full disk. */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t >
	generateDisk (std::type_identity_t< vertex_data_t > radiusA, std::type_identity_t< vertex_data_t > radiusB, uint32_t slices, uint32_t rings, CapUVMapping mapping, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		using V2 = Math::Vector< 2, vertex_data_t >;

		const vertex_data_t inner = std::min(radiusA, radiusB);
		const vertex_data_t outer = std::max(radiusA, radiusB);

		Shape< vertex_data_t, index_data_t > shape;
		Detail::reserveTriangles(shape, uint64_t{slices} * rings * 2);

		ShapeBuilder< vertex_data_t, index_data_t > builder{shape, options};
		Detail::useGlobalNormal< vertex_data_t >(builder.options(), {0, 1, 0});
		builder.beginConstruction(ConstructionMode::TriangleStrip);

		if ( slices > 0 && rings > 0 )
		{
			const auto around = Detail::ringDirections< vertex_data_t >(slices, true);
			const auto corner = [&] (uint32_t k, uint32_t j, const V2 & segmentUV) -> Detail::Corner< vertex_data_t > {
				const auto & phi = around[j];
				const vertex_data_t ringRadius = Detail::step(inner, outer, k, rings);
				const vertex_data_t x = ringRadius * phi.cosine;
				const vertex_data_t z = ringRadius * phi.sine;
				const V2 planar{(x / outer + 1) * vertex_data_t(0.5), (z / outer + 1) * vertex_data_t(0.5)};

				return {{x, 0, z}, {0, 1, 0}, mapping == CapUVMapping::PerSegment ? segmentUV : planar, {planar[0], 0.5, planar[1], 1}};
			};

			/* Per segment, each quad spans the texture: A (0, 0), B (1, 0), C (0, 1), D (1, 1). */
			for ( uint32_t k = 0; k < rings; ++k )
			{
				for ( uint32_t j = 0; j < slices; ++j )
				{
					Detail::emitStrip< vertex_data_t, index_data_t, 4 >(builder, {{corner(k, j, {0, 0}), corner(k, j + 1, {1, 0}), corner(k + 1, j, {0, 1}), corner(k + 1, j + 1, {1, 1})}});
				}
			}
		}

		builder.endConstruction();

		return shape;
	}

	/** @brief A ring torus around Y: tube of minorRadius at majorRadius from the axis. */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t >
	generateTorus (std::type_identity_t< vertex_data_t > majorRadius, std::type_identity_t< vertex_data_t > minorRadius, uint32_t tubeSegments, uint32_t ringSegments, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		using V3 = Math::Vector< 3, vertex_data_t >;

		Shape< vertex_data_t, index_data_t > shape;
		Detail::reserveTriangles(shape, uint64_t{tubeSegments} * ringSegments * 2);

		ShapeBuilder< vertex_data_t, index_data_t > builder{shape, options};
		builder.beginConstruction(ConstructionMode::TriangleStrip);

		if ( tubeSegments > 0 && ringSegments > 0 )
		{
			const auto around = Detail::ringDirections< vertex_data_t >(ringSegments, false);
			const auto tube = Detail::ringDirections< vertex_data_t >(tubeSegments, false);
			const auto corner = [&] (uint32_t i, uint32_t j) -> Detail::Corner< vertex_data_t > {
				const auto & theta = around[i];
				const auto & psi = tube[j];
				const vertex_data_t distance = majorRadius + minorRadius * psi.cosine;
				const V3 normal{psi.cosine * theta.cosine, psi.sine, psi.cosine * theta.sine};

				return {
					{distance * theta.cosine, minorRadius * psi.sine, distance * theta.sine},
					normal,
					{static_cast< vertex_data_t >(i) / static_cast< vertex_data_t >(ringSegments), 1 - static_cast< vertex_data_t >(j) / static_cast< vertex_data_t >(tubeSegments)},
					Detail::unitColor(normal)
				};
			};

			Detail::emitQuadLattice(builder, ringSegments, tubeSegments, false, corner);
		}

		builder.endConstruction();

		return shape;
	}

	/** @brief A thick-walled pipe from y = −length/2 to length/2 between the two radii, with annular caps unless the mapping is None. */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t >
	generateTube (std::type_identity_t< vertex_data_t > radiusA, std::type_identity_t< vertex_data_t > radiusB, std::type_identity_t< vertex_data_t > length, uint32_t slices, uint32_t stacks, CapUVMapping mapping, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		using V2 = Math::Vector< 2, vertex_data_t >;
		using V3 = Math::Vector< 3, vertex_data_t >;

		const vertex_data_t outer = std::max(radiusA, radiusB);
		const vertex_data_t inner = std::min(radiusA, radiusB);
		const vertex_data_t halfLength = length * vertex_data_t(0.5);
		const bool caps = mapping != CapUVMapping::None;

		Shape< vertex_data_t, index_data_t > shape;
		Detail::reserveTriangles(shape, 4 * uint64_t{slices} * stacks + (caps ? 4 * uint64_t{slices} : 0));

		ShapeBuilder< vertex_data_t, index_data_t > builder{shape, options};
		builder.beginConstruction(ConstructionMode::TriangleStrip);

		const auto around = Detail::ringDirections< vertex_data_t >(slices, true);
		const auto color = [&] (const V3 & position) -> Math::Vector< 4, vertex_data_t > {
			return {(position[0] / outer + 1) * vertex_data_t(0.5), (position[1] / halfLength + 1) * vertex_data_t(0.5), (position[2] / outer + 1) * vertex_data_t(0.5), 1};
		};
		const auto wall = [&] (vertex_data_t wallRadius, vertex_data_t side, uint32_t j, uint32_t k) -> Detail::Corner< vertex_data_t > {
			const auto & phi = around[j];
			const vertex_data_t y = Detail::step(-halfLength, halfLength, k, stacks);
			const V3 position{wallRadius * phi.cosine, y, wallRadius * phi.sine};

			return {
				position,
				{side * phi.cosine, 0, side * phi.sine},
				{static_cast< vertex_data_t >(j) / static_cast< vertex_data_t >(slices), 1 - (y + halfLength) / length},
				color(position)
			};
		};

		for ( uint32_t k = 0; k < stacks; ++k )
		{
			for ( uint32_t j = 0; j < slices; ++j )
			{
				Detail::emitStrip< vertex_data_t, index_data_t, 4 >(builder, {{wall(outer, 1, j, k), wall(outer, 1, j, k + 1), wall(outer, 1, j + 1, k), wall(outer, 1, j + 1, k + 1)}});
				Detail::emitStrip< vertex_data_t, index_data_t, 4 >(builder, {{wall(inner, -1, j, k), wall(inner, -1, j + 1, k), wall(inner, -1, j, k + 1), wall(inner, -1, j + 1, k + 1)}});
			}
		}

		if ( caps )
		{
			const auto saved = builder.options().textureCoordinatesMultiplier;
			builder.options().textureCoordinatesMultiplier = Detail::capMultiplier(builder.options().secondaryTextureCoordinatesMultiplier);

			/* A cap corner on the outer or inner rim at slice j; "late" is the second angle of its quad (φj+1). */
			const auto capCorner = [&] (bool top, bool outerRim, uint32_t j, bool late) -> Detail::Corner< vertex_data_t > {
				const vertex_data_t y = top ? halfLength : -halfLength;
				const auto & phi = around[j];
				const vertex_data_t rimRadius = outerRim ? outer : inner;
				const V3 position{rimRadius * phi.cosine, y, rimRadius * phi.sine};
				const V2 uv = mapping == CapUVMapping::Planar ?
					V2{(position[0] / outer + 1) * vertex_data_t(0.5), (position[2] / outer + 1) * vertex_data_t(0.5)} :
					V2{late ? vertex_data_t{1} : vertex_data_t{0}, outerRim ? vertex_data_t{1} : vertex_data_t{0}};

				return {position, {0, top ? vertex_data_t{1} : vertex_data_t{-1}, 0}, uv, color(position)};
			};

			for ( uint32_t j = 0; j < slices; ++j )
			{
				Detail::emitStrip< vertex_data_t, index_data_t, 4 >(builder, {{
					capCorner(true, true, j + 1, true), capCorner(true, true, j, false),
					capCorner(true, false, j + 1, true), capCorner(true, false, j, false)
				}});
			}

			for ( uint32_t j = 0; j < slices; ++j )
			{
				Detail::emitStrip< vertex_data_t, index_data_t, 4 >(builder, {{
					capCorner(false, true, j, false), capCorner(false, true, j + 1, true),
					capCorner(false, false, j, false), capCorner(false, false, j + 1, true)
				}});
			}

			builder.options().textureCoordinatesMultiplier = Detail::capMultiplier(saved);
		}

		builder.endConstruction();
		Detail::roundTangents(shape, false, true);

		return shape;
	}

	/**
	 * @brief The frame of a cube of side size: twelve square bars of section thickness along its edges.
	 * @note The piece of one corner is built with the caller's options and replicated; Planar projects
	 * each face's texture coordinates onto the cube. All vertices are white.
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t >
	generateHollowedCube (std::type_identity_t< vertex_data_t > size, std::type_identity_t< vertex_data_t > thickness, CapUVMapping mapping, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		using V3 = Math::Vector< 3, vertex_data_t >;
		using Matrix4 = Math::Matrix< 4, vertex_data_t >;
		using ShapeType = Shape< vertex_data_t, index_data_t >;

		const vertex_data_t h = size * vertex_data_t(0.5);
		const vertex_data_t t = thickness;
		const vertex_data_t hole = (size - 2 * t) / t;
		const vertex_data_t span = size / t;

		/* 1. One piece: two inner walls and two outer trapezoids around the edge x = z = −h. */
		ShapeType piece;
		piece.reserveData(8);

		{
			ShapeBuilder< vertex_data_t, index_data_t > builder{piece, options};
			auto & pieceOptions = builder.options();
			pieceOptions.globalVertexColor = {1, 1, 1, 1};
			pieceOptions.useGlobalVertexColor = true;
			pieceOptions.vertexColorFromPosition = false;
			pieceOptions.enableTextureCoordinates = true;
			Detail::useGlobalNormal< vertex_data_t >(pieceOptions, {1, 0, 0});
			builder.beginConstruction(ConstructionMode::TriangleStrip);

			const Math::Vector< 4, vertex_data_t > white{1, 1, 1, 1};
			const auto face = [&] (const V3 & normal, const std::array< std::pair< V3, Math::Vector< 2, vertex_data_t > >, 4 > & corners) {
				builder.options().globalNormal = normal;

				std::array< Detail::Corner< vertex_data_t >, 4 > strip{};

				for ( size_t index = 0; index < 4; ++index )
				{
					strip[index] = {corners[index].first, normal, corners[index].second, white};
				}

				Detail::emitStrip(builder, strip);
			};

			face({1, 0, 0}, {{{{-h + t, -h + t, -h}, {0, 0}}, {{-h + t, h - t, -h}, {0, hole}}, {{-h + t, -h + t, -h + t}, {1, 0}}, {{-h + t, h - t, -h + t}, {1, hole}}}});
			face({-1, 0, 0}, {{{{-h, h, -h}, {0, 0}}, {{-h, -h, -h}, {0, span}}, {{-h, h - t, -h + t}, {1, 1}}, {{-h, -h + t, -h + t}, {1, span - 1}}}});
			face({0, 0, 1}, {{{{-h, -h + t, -h + t}, {0, 0}}, {{-h + t, -h + t, -h + t}, {1, 0}}, {{-h, h - t, -h + t}, {0, hole}}, {{-h + t, h - t, -h + t}, {1, hole}}}});
			face({0, 0, -1}, {{{{-h + t, -h + t, -h}, {0, 1}}, {{-h, -h, -h}, {1, 0}}, {{-h + t, h - t, -h}, {0, span - 1}}, {{-h, h, -h}, {1, span}}}});

			builder.endConstruction();
		}

		/* Exact quarter turns: (x, y, z) → rows of the matrix. */
		const auto turn = [] (const std::array< std::array< vertex_data_t, 3 >, 3 > & rows) {
			Matrix4 matrix;

			for ( size_t row = 0; row < 3; ++row )
			{
				for ( size_t column = 0; column < 3; ++column )
				{
					matrix(row, column) = rows[row][column];
				}
			}

			return matrix;
		};
		/* About Y by 90°: x → −z, z → x. */
		const Matrix4 aboutY = turn({{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}});
		/* About X by 90°: y → z. */
		const Matrix4 aboutX = turn({{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}});
		/* About Z by 90°: x → y. */
		const Matrix4 aboutZ = turn({{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}});

		/* 2. Four pieces around Y make a ring. */
		ShapeType ring;
		ring.reserveData(32);

		{
			ShapeAssembler< vertex_data_t, index_data_t > assembler{ring};
			Matrix4 rotation;

			for ( int quarter = 0; quarter < 4; ++quarter )
			{
				assembler.merge(piece, rotation, false);
				rotation = aboutY * rotation;
			}
		}

		/* 3. Three rings, one per axis, make the frame. */
		ShapeType result;
		result.reserveData(96);

		{
			ShapeAssembler< vertex_data_t, index_data_t > assembler{result};
			assembler.merge(ring, false);
			assembler.merge(ring, aboutX, false);
			assembler.merge(ring, aboutZ, false);
		}

		/* 4. Box projection of the texture coordinates by the dominant axis of the normal. */
		if ( mapping == CapUVMapping::Planar )
		{
			const auto & multiplier = options.textureCoordinatesMultiplier;

			for ( auto & vertex : result.vertices() )
			{
				const auto & n = vertex.normal;
				const auto & p = vertex.position;
				const vertex_data_t ax = std::abs(n[0]);
				const vertex_data_t ay = std::abs(n[1]);
				const vertex_data_t az = std::abs(n[2]);
				vertex_data_t u = 0;
				vertex_data_t v = 0;

				if ( ax >= ay && ax >= az )
				{
					u = p[2];
					v = p[1];
					vertex.tangent = {0, 0, 1};
				}
				else
				{
					if ( ay >= az )
					{
						u = p[0];
						v = p[2];
					}
					else
					{
						u = p[0];
						v = p[1];
					}

					vertex.tangent = {1, 0, 0};
				}

				vertex.textureCoordinates = {multiplier[0] * (u + h) / size, multiplier[1] * (v + h) / size, 0};
			}
		}

		return result;
	}

	/** @brief A full-screen rectangle in clip coordinates (−1 to 1 in X and Y) facing +Z, with its own options. */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t >
	generateScreenQuad ()
	{
		using V3 = Math::Vector< 3, vertex_data_t >;

		Shape< vertex_data_t, index_data_t > shape;
		shape.reserveData(2);

		ShapeBuilderOptions< vertex_data_t > options;
		options.enableNormal = true;
		options.useGlobalNormal = true;
		options.globalNormal = {0, 0, 1};
		options.enableTextureCoordinates = false;
		options.enableVertexColor = false;
		options.textureCoordinatesMultiplier = {1, 1, 1};
		options.secondaryTextureCoordinatesMultiplier = {1, 1, 1};
		options.shareVertices = true;

		ShapeBuilder< vertex_data_t, index_data_t > builder{shape, options};
		builder.beginConstruction(ConstructionMode::TriangleStrip);

		const auto corner = [&] (vertex_data_t x, vertex_data_t y, vertex_data_t u, vertex_data_t v) {
			builder.setPosition(V3{x, y, 0});
			builder.setNormal(V3{0, 0, 1});
			builder.setTextureCoordinates(V3{u, v, 0});
			builder.newVertex();
		};

		corner(-1, -1, 0, 0);
		corner(1, -1, 1, 0);
		corner(-1, 1, 0, 1);
		corner(1, 1, 1, 1);

		builder.endConstruction();

		return shape;
	}
}
