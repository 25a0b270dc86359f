/*
 * Cuts a view volume out of a matrix as six planes facing inwards and tests points, spheres and
 * boxes against them. Each isSeeing() overload reduces its shape to one signed distance per plane
 * and a threshold, and passes() stops at the first plane that rejects it. The planes are cached,
 * so update() has to run after a matrix change and before the tests that depend on it.
 */
#include "Frustum.hpp"

#include <cmath>
#include <ostream>
#include <sstream>

namespace Ovl::Graphics
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		/* Accumulated in the same order on every path, so that a point on a plane is on it for every test. */
		float
		signedDistance (const Frustum::Plane & plane, const Vector3 & point) noexcept
		{
			return ((0.0F + plane.normal[0] * point[0]) + plane.normal[1] * point[1]) + plane.normal[2] * point[2] + plane.distance;
		}

		Frustum::Plane
		normalizedPlane (float a, float b, float c, float d) noexcept
		{
			// The distance is divided too, which puts it in the same units as a sphere's radius:
			// (0, 0, 2, 6) becomes normal (0, 0, 1) and distance 3.
			const auto length = std::sqrt(a * a + b * b + c * c);

			return {{a / length, b / length, c / length}, d / length};
		}
	}

	void
	Frustum::update (const Base::Math::Matrix< 4, float > & projectionView) noexcept
	{
		const auto & m = projectionView;
		/* Row r is (m[r], m[4 + r], m[8 + r], m[12 + r]). */
		const auto plane = [&m] (size_t row, float sign) {
			// A clip-space point is inside when w + x ≥ 0 and w − x ≥ 0, so row 3 plus or minus
			// row r holds the plane's coefficients, positive inside.
			return normalizedPlane(m[3] + sign * m[row], m[7] + sign * m[4 + row], m[11] + sign * m[8 + row], m[15] + sign * m[12 + row]);
		};

		m_planes[Right] = plane(0, -1.0F);
		m_planes[Left] = plane(0, 1.0F);
		m_planes[Bottom] = plane(1, 1.0F);
		m_planes[Top] = plane(1, -1.0F);
		m_planes[Far] = plane(2, -1.0F);
		m_planes[Near] = plane(2, 1.0F);
	}

	bool
	Frustum::isSeeing (const Base::Math::Vector< 3, float > & point) const noexcept
	{
		return this->passes([&point] (const Plane & plane) { return signedDistance(plane, point); }, 0.0F);
	}

	bool
	Frustum::isSeeing (const Base::Math::Space3D::Sphere< float > & sphere) const noexcept
	{
		// A sphere of radius 2 whose centre is 1.5 behind a plane still passes; at 2.5 behind it
		// is rejected.
		return this->passes([&sphere] (const Plane & plane) { return signedDistance(plane, sphere.centre); }, -sphere.radius);
	}

	bool
	Frustum::isSeeing (const Base::Math::Space3D::AACuboid< float > & box) const noexcept
	{
		return this->passes([&box] (const Plane & plane) {
			/* The corner farthest along the normal. */
			const Vector3 corner{
				plane.normal[0] >= 0.0F ? box.maximum[0] : box.minimum[0],
				plane.normal[1] >= 0.0F ? box.maximum[1] : box.minimum[1],
				plane.normal[2] >= 0.0F ? box.maximum[2] : box.minimum[2]
			};

			return signedDistance(plane, corner);
		}, 0.0F);
	}

	std::ostream &
	operator<< (std::ostream & out, const Frustum & frustum)
	{
		// Indexed by the value cast to PlaneIndex below, so the names must keep the enum's order.
		constexpr const char * Names[6]{"Right ", "Left ", "Bottom ", "Top ", "Far ", "Near "};

		out << "Frustum data :\n";

		for ( size_t index = 0; index < 6; ++index )
		{
			const auto & plane = frustum.plane(static_cast< Frustum::PlaneIndex >(index));

			/* The vector text switches the stream to fixed notation: the distance keeps the caller's format. */
			const auto flags = out.flags();
			const auto precision = out.precision();

			out << Names[index] << "Plane data :\nNormal " << plane.normal;
			out.flags(flags);
			out.precision(precision);
			out << "\nDistance : " << plane.distance << '\n';
		}

		return out;
	}

	std::string
	to_string (const Frustum & frustum)
	{
		std::ostringstream output;
		output << frustum;

		return output.str();
	}
}
