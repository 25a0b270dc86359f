/*
 * Binds two console commands, one laying a flat ground and one measuring the ground at an X/Z
 * point, both working inside onExclusiveActiveScene(). The measuring command asks the ground for
 * its level and normal, then has it feed the triangles of a tiny box to a SurfaceProbe, which
 * computes the height on the triangle itself. The probe keeps its answer between callbacks, so
 * each request builds a new one and reads it only after the visit has returned.
 */
#include "Manager.hpp"

#include <sstream>
#include <string>

#include "Base/Math/Space3D/Shapes.hpp"
#include "Console/JSONVector.hpp"
#include "ConsoleGround.hpp"
#include "GroundLevelInterface.hpp"
#include "Graphics/Renderable/BasicGroundResource.hpp"
#include "Scene.hpp"

/* The ground of the active scene: a flat one laid from the console, and its height measured at a point. */

namespace Ovl::Scenes
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;
		using Vector3 = Base::Math::Vector< 3, float >;

		/** @brief The height of the first visited triangle whose X/Z projection holds the point (an edge or a vertex counts). */
		class SurfaceProbe final : public GroundTriangleVisitor
		{
			public:

				SurfaceProbe (float x, float z) noexcept : m_x{x}, m_z{z} { }

				void
				onTriangle (const Triangle & triangle, uint32_t /*triangleIndex*/) override
				{
					// onTriangle() returns nothing, so it cannot end the visit: the first match is
					// kept and later triangles are ignored. On an edge shared by two triangles,
					// the visiting order decides.
					if ( m_found )
					{
						return;
					}

					const auto & [a, b, c] = triangle.vertices;
					const float e0 = (b[0] - a[0]) * (m_z - a[2]) - (m_x - a[0]) * (b[2] - a[2]);
					const float e1 = (m_z - b[2]) * (c[0] - b[0]) - (m_x - b[0]) * (c[2] - b[2]);
					const float e2 = (m_z - c[2]) * (a[0] - c[0]) - (m_x - c[0]) * (a[2] - c[2]);

					// Each value tells on which side of one edge the point lies. Accepting all
					// positive or all negative makes the winding irrelevant, and zero keeps edges
					// and vertices in. A NaN coordinate fails both groups, so nothing is found.
					if ( !((e0 >= 0.0F && e1 >= 0.0F && e2 >= 0.0F) || (e0 <= 0.0F && e1 <= 0.0F && e2 <= 0.0F)) )
					{
						return;
					}

					/* A triangle seen edge-on from above holds no height. */
					const float t = (b[2] - a[2]) * (c[0] - a[0]) - (c[2] - a[2]) * (b[0] - a[0]);

					if ( t == 0.0F )
					{
						return;
					}

					const float slopeX = (b[1] - a[1]) * (c[2] - a[2]) - (c[1] - a[1]) * (b[2] - a[2]);
					const float slopeZ = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
					// Solves the triangle's plane for Y. With a = (0, 0, 0), b = (2, 0, 0), c =
					// (0, 4, 2) and the point x = z = 0.5, t is -4, slopeX 0 and slopeZ 8, so the
					// height is 0 - (8 * 0.5) / -4 = 1.
					m_height = a[1] - (slopeX * (m_x - a[0]) + slopeZ * (m_z - a[2])) / t;
					m_found = true;
				}

				[[nodiscard]] bool found () const noexcept { return m_found; }

				// Stays 0 until a triangle matches, and 0 is also a valid height: check found()
				// first.
				[[nodiscard]] float height () const noexcept { return m_height; }

			private:

				float m_x;
				float m_z;
				float m_height{0.0F};
				bool m_found{false};
		};

		/** @brief The half width, on X and on Z, of the box whose triangles the probe visits. */
		constexpr float ProbeHalfWidth{0.01F};
	}

	void
	Manager::bindGroundCommands ()
	{
		/* The new ground replaces the one the threads draw and collide with: the scene is ours meanwhile. */
		this->bindCommand("setGround", "Sets a flat ground spanning the active scene boundary.", CommandHint::None,
			[this] (const std::string & materialName) {
				return this->onExclusiveActiveScene([this, &materialName] (Scene & scene) {
					const auto material = findConsoleMaterial(m_resourceManager, materialName);

					if ( material == nullptr )
					{
						return CommandResult::error("Material '" + materialName + "' not found !");
					}

					auto ground = makeConsoleGround(m_resourceManager, scene.boundary(), material);

					if ( ground == nullptr )
					{
						return CommandResult::error("Ground geometry failed to load !");
					}

					// Reached only once the material and the geometry both exist, so a failed
					// command leaves the current ground in place.
					scene.setGroundLevel(std::move(ground));

					return CommandResult::success("Ground set with material '" + materialName + "'.");
				});
			},
			Parameter{"materialName", "A material resource name, or 'default'.", "default"});

		this->bindCommand("getGroundLevel", "Returns the ground height of the active scene at a world X/Z as JSON: 'position' from the bilinear height field (getLevelAt()), 'surface' the exact height of the rendered triangle there (what the physics collides; null outside the ground), and the ground normal.", CommandHint::None,
			[this] (float x, float z) {
				return this->onExclusiveActiveScene([x, z] (Scene & scene) {
					const auto & ground = scene.groundLevel();

					if ( ground == nullptr )
					{
						return CommandResult::error("The active scene has no ground !");
					}

					const Vector3 point{x, 0.0F, z};
					const float level = ground->getLevelAt(point);

					SurfaceProbe probe{x, z};
					Base::Math::Space3D::AACuboid< float > box;
					// The box only picks candidate triangles, from 9.99 to 10.01 for x = 10; the
					// probe still tests the exact point.
					box.maximum = {x + ProbeHalfWidth, 0.0F, z + ProbeHalfWidth};
					box.minimum = {x - ProbeHalfWidth, 0.0F, z - ProbeHalfWidth};
					static_cast< void >(ground->visitTriangles(box, probe));

					std::ostringstream text;
					text << R"({"position":)";
					Console::writeJSONVector(text, Vector3{x, level, z});
					text << R"(,"surface":)";

					if ( probe.found() )
					{
						Console::writeJSONNumber(text, probe.height());
					}
					else
					{
						// No triangle held the point: null keeps this apart from a measured height
						// of 0.
						text << "null";
					}

					text << R"(,"normal":)";
					Console::writeJSONVector(text, ground->getNormalAt(point));
					text << '}';

					return CommandResult::json(text.str());
				});
			},
			Parameter{"x", "The world X coordinate."},
			Parameter{"z", "The world Z coordinate."});
	}
}
