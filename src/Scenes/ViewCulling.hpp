#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include <xmmintrin.h>

#include "Base/Math/Space3D/Shapes.hpp"
#include "Graphics/Frustum.hpp"

namespace Ovl::Scenes
{
	/**
	 * @brief The range and frustum tests of a view population's first pass, laid out once per population; a plain
	 * value, each operation callable from any thread on its own copy.
	 * The range: the largest squared distance whose square root is within the view distance, found once, so that an
	 * entity's distance is taken only once it is kept (std::sqrt is correctly rounded, hence never decreasing: sqrt(s)
	 * is above the view distance exactly when s is above that square, and a NaN is above neither).
	 * The box test of Frustum::isSeeing(), four planes to a vector: each plane's corner farthest along its normal is
	 * picked by a lane mask rather than by comparisons per box, and every tested plane is met at once (the same answer:
	 * the planes do not depend on one another). Each lane sums ((0 + nx·x) + ny·y) + nz·z + d as the frustum does, so
	 * that a box on a plane is on it here too.
	 */
	class ViewCulling final
	{
		public:

			/** @brief The distance alone without a frustum (a cube map), the distance and the frustum's box test with one. */
			ViewCulling (float viewDistance, const Graphics::Frustum * frustum) noexcept
				: m_frustum{frustum}, m_largestSquaredDistance{largestSquareWithin(viewDistance)}
			{
				if ( frustum != nullptr )
				{
					this->layOutPlanes(*frustum);
				}
			}

			/** @brief Whether a squared distance's square root is within the view distance. */
			[[nodiscard]]
			bool isInRange (float squaredDistance) const noexcept { return !(squaredDistance > m_largestSquaredDistance); }

			/** @brief Whether the frustum tests what the distance keeps (not for a cube map). */
			[[nodiscard]]
			bool testsFrustum () const noexcept { return m_frustum != nullptr; }

			/**
			 * @brief Box::isValid(): a box whose maximum is above its minimum on each axis with each half size at most
			 * half the largest finite value is finite too (an infinite bound or a NaN fails one of the two), so the
			 * finiteness tests are left out and the three axes met at once.
			 */
			[[nodiscard]]
			static bool
			isValid (const Base::Math::Space3D::AACuboid< float > & box) noexcept
			{
				constexpr float HalfLargest{1.7014117e38F};

				const Floats high{box.maximum[0], box.maximum[1], box.maximum[2], 1.0F};
				const Floats low{box.minimum[0], box.minimum[1], box.minimum[2], 0.0F};
				const Masks valid = (high > low) & (high * 0.5F - low * 0.5F <= HalfLargest);

				return (valid[0] & valid[1] & valid[2]) != 0;
			}

			/** @brief Whether the frustum sees a valid box, as Frustum::isSeeing() answers. */
			[[nodiscard]]
			bool
			isSeeing (const Base::Math::Space3D::AACuboid< float > & box) const noexcept
			{
				const Floats maximumX = splat(box.maximum[0]);
				const Floats maximumY = splat(box.maximum[1]);
				const Floats maximumZ = splat(box.maximum[2]);
				const Floats minimumX = splat(box.minimum[0]);
				const Floats minimumY = splat(box.minimum[1]);
				const Floats minimumZ = splat(box.minimum[2]);

				const auto outsideOf = [&] (const Group & group) noexcept {
					const Floats x = pick(group.highX, maximumX, minimumX);
					const Floats y = pick(group.highY, maximumY, minimumY);
					const Floats z = pick(group.highZ, maximumZ, minimumZ);
					const Floats signedDistance = ((0.0F + group.normalX * x) + group.normalY * y) + group.normalZ * z + group.distance;

					return signedDistance < 0.0F;
				};

				/* The two groups side by side (neither waits on the other), their lanes met by their sign bits in a
				 * register: a trip through memory would have the halves' loads wait on the vector's store. */
				return _mm_movemask_ps(std::bit_cast< __m128 >(outsideOf(m_groups[0]) | outsideOf(m_groups[1]))) == 0;
			}

			/** @brief Whether the frustum sees a point, Frustum::isSeeing() itself (only when testsFrustum()). */
			[[nodiscard]]
			bool isSeeing (const Base::Math::Vector< 3, float > & point) const noexcept { return m_frustum->isSeeing(point); }

		private:

			static constexpr size_t Lanes{4};

			using Floats = float __attribute__((vector_size(Lanes * sizeof(float))));
			using Masks = int32_t __attribute__((vector_size(Lanes * sizeof(int32_t))));

			/** @brief Four planes, one a lane: their normals and distances, and whether each axis takes the maximum. */
			struct Group
			{
				Floats normalX{};
				Floats normalY{};
				Floats normalZ{};
				Floats distance{};
				Masks highX{};
				Masks highY{};
				Masks highZ{};
			};

			[[nodiscard]]
			static Floats
			splat (float value) noexcept
			{
				return Floats{value, value, value, value};
			}

			/** @brief Each lane of high where the mask's lane is all ones, of low where it is all zeros: the masks taken as bits, with no comparison. */
			[[nodiscard]]
			static Floats
			pick (Masks mask, Floats high, Floats low) noexcept
			{
				return std::bit_cast< Floats >((std::bit_cast< Masks >(high) & mask) | (std::bit_cast< Masks >(low) & ~mask));
			}

			/** @brief The largest float s with sqrt(s) ≤ distance: from distance², a step at a time (a few at most). */
			[[nodiscard]]
			static float
			largestSquareWithin (float distance) noexcept
			{
				constexpr float Infinity{std::numeric_limits< float >::infinity()};
				constexpr float Largest{std::numeric_limits< float >::max()};

				if ( std::isnan(distance) || distance == Infinity )
				{
					return distance;
				}

				/* No square root is below a negative distance (-0 keeps 0). */
				if ( distance < 0.0F )
				{
					return -Infinity;
				}

				float square = std::min(distance * distance, Largest);

				while ( std::sqrt(square) > distance )
				{
					square = std::nextafter(square, -Infinity);
				}

				while ( square < Largest && !(std::sqrt(std::nextafter(square, Infinity)) > distance) )
				{
					square = std::nextafter(square, Infinity);
				}

				return square;
			}

			/** @brief The planes tested (the near one left out of a shadow-caster volume); the lanes left over hold the
			 * plane 0·p + 0 ≥ 0, which every finite corner passes. */
			void
			layOutPlanes (const Graphics::Frustum & frustum) noexcept
			{
				using Plane = Graphics::Frustum::PlaneIndex;

				size_t lane = 0;

				for ( const auto index : {Plane::Right, Plane::Left, Plane::Bottom, Plane::Top, Plane::Far, Plane::Near} )
				{
					if ( index == Plane::Near && frustum.isShadowCasterVolume() )
					{
						continue;
					}

					const auto & plane = frustum.plane(index);
					auto & group = m_groups[lane / Lanes];
					const size_t at = lane % Lanes;

					group.normalX[at] = plane.normal[0];
					group.normalY[at] = plane.normal[1];
					group.normalZ[at] = plane.normal[2];
					group.distance[at] = plane.distance;
					group.highX[at] = plane.normal[0] >= 0.0F ? -1 : 0;
					group.highY[at] = plane.normal[1] >= 0.0F ? -1 : 0;
					group.highZ[at] = plane.normal[2] >= 0.0F ? -1 : 0;
					++lane;
				}
			}

			const Graphics::Frustum * m_frustum;
			float m_largestSquaredDistance;
			std::array< Group, 2 > m_groups{};
	};
}
