/*
 * Runs the core's command-line tools inside the test process and checks their exit codes, their
 * traces and the geometry they print. Each fixture test passes a "-t" command line to runTool(),
 * which builds a host on the scratch home, runs it and turns tracing back on so that the capture
 * can be read. Geometry is checked in two ways: as a header file given to g++, or as trace text
 * parsed back into numbers. The last test needs no host and checks the shape names alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Math/Vector.hpp"
#include "CoreTesting.hpp"
#include "Graphics/Types.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkaninfoSummary.hpp"
#include "Tracer.hpp"

using namespace Ovl;
using namespace Ovl::Tests;

namespace
{
	class CoreToolsTest : public testing::Test
	{
		protected:

			// Covers a run left by an exception, where runTool() does not reach its own call; the
			// tracer is shared by the whole process.
			~CoreToolsTest () override
			{
				/* A tool switches tracing off for its own shutdown. */
				Tracer::getInstance().disableTracer(false);
			}

			[[nodiscard]]
			int
			runTool (std::vector< std::string > items)
			{
				// Declared before the host, so it is destroyed after it: the host is built on the
				// values this object holds.
				const Argv argv{std::move(items)};
				TestHost host{argv};

				// EXPECT, because GoogleTest's ASSERT macros return without a value and do not
				// compile in a function returning int.
				EXPECT_EQ(host.startState(), Core::StartState::Tools);

				const auto exitCode = host.run();

				// Needed here and not only in the destructor: some tests call this in a loop and
				// read the traces of later runs.
				Tracer::getInstance().disableTracer(false);

				return exitCode;
			}

			// A member of the fixture, so the environment is already redirected when runTool()
			// constructs a host.
			CoreHome m_home;
			TraceCapture m_traces;
	};
}

/* The Vulkan listing starts its own loader and instance and reports what vulkaninfo reports of lavapipe. */
TEST_F(CoreToolsTest, VulkanInfoListsTheDevices)
{
	OVALIS_REQUIRE_TOOL("vulkaninfo");

	const auto summary = vulkaninfoSummary();
	// Stops here when empty, since the at() lookups below need the keys.
	ASSERT_FALSE(summary.empty()) << "vulkaninfo --summary did not run";

	EXPECT_EQ(this->runTool({"-t", "vulkanInfo"}), 0);

	EXPECT_TRUE(m_traces.anyContains("1 physical device(s) available for Vulkan :"));
	EXPECT_TRUE(m_traces.anyContains("'" + summary.at("deviceName") + "'"));
	EXPECT_TRUE(m_traces.anyContains(" - API driver : " + summary.at("apiVersion")));
	EXPECT_TRUE(m_traces.anyContains(" - Driver version : " + summary.at("driverVersion")));
}

/* The geometry header compiles, and its arrays hold what its counts declare. */
TEST_F(CoreToolsTest, PrintedGeometryHeaderCompiles)
{
	OVALIS_REQUIRE_TOOL("g++");

	struct Case
	{
		const char * shape;
		std::vector< std::string > options;
		// Zero skips the check of the element count; 3 is a bare position, 6 a position and a
		// normal.
		uint32_t elementsPerVertex;
	};

	const Case cases[]{
		{"cube", {}, 3},
		{"sphere", {"--quality", "6", "--enable-normals"}, 6},
		{"torus", {"--enable-tangent-space", "--enable-tex-coords"}, 0},
		{"Pyramid", {"--enable-tex-coords", "--enable-3d-tex-coords"}, 0}};

	for ( const auto & [shape, options, elementsPerVertex] : cases )
	{
		const auto header = m_home.root() / (std::string{shape} + ".hpp");
		std::vector< std::string > items{"-t", "printGeometry", "--shape", shape, "--output-file", header.string()};
		items.insert(items.end(), options.begin(), options.end());

		ASSERT_EQ(this->runTool(items), 0) << shape;

		/* The declared sizes must match the initialisers: an excess does not compile, the static checks catch the rest. */
		std::string source = "#include \"" + header.string() + "\"\n"
			"static_assert(std::tuple_size_v< decltype(vertices) > == vertexElementCount * vertexCount);\n"
			"static_assert(std::tuple_size_v< decltype(indices) > % 3 == 0 && std::tuple_size_v< decltype(indices) > > 0);\n";

		if ( elementsPerVertex != 0 )
		{
			source += "static_assert(vertexElementCount == " + std::to_string(elementsPerVertex) + ");\n";
		}

		const auto check = m_home.root().write(std::string{shape} + ".cpp", source);

		// Qualified because the fixture's own runTool() hides this one, which runs an external
		// program. With -fsyntax-only nothing is written, yet the static assertions are still
		// evaluated.
		EXPECT_EQ(Tests::runTool({"g++", "-std=c++20", "-Wall", "-Werror", "-fsyntax-only", check.string()}), 0) << shape;
	}

	/* An unknown name is traced and gives the cube. */
	EXPECT_EQ(m_traces.count(Base::Severity::Error, "Graphics::Types", "to_ShapeType() : Unknown 'Pyramid' type ! Returning 'Cube' by default."), 1U);
}

/* Printed to the trace output, a cube of size 1 has 12 triangles. */
TEST_F(CoreToolsTest, PrintedGeometryToTheTrace)
{
	EXPECT_EQ(this->runTool({"-t", "printGeometry"}), 0);
	EXPECT_TRUE(m_traces.anyContains("const std::array< uint32_t, 36 > indices{"));
}

/* The polyhedra and the geodesic sphere, printed with their normals: every printed triangle is wound outward,
 * its corners lie on the sphere of the given size and carry outward unit normals. */
TEST_F(CoreToolsTest, PrintedPolyhedraAndGeodesicSphere)
{
	struct Case
	{
		const char * shape;
		std::vector< std::string > options;
		// The dodecahedron's 12 pentagons take 3 triangles each, hence 36; 320 is 20 × 4 × 4.
		size_t triangles;
	};

	const Case cases[]{
		{"tetrahedron", {}, 4},
		{"octahedron", {}, 8},
		{"dodecahedron", {}, 36},
		{"icosahedron", {}, 20},
		{"geodesicSphere", {"--quality", "2"}, 320}};

	// Must stay equal to the "2.5" given to --size below.
	constexpr float Size = 2.5F;

	for ( const auto & [shape, options, triangles] : cases )
	{
		SCOPED_TRACE(shape);

		// Without this, a shape that printed nothing would be checked against the previous shape's
		// header.
		m_traces.clear();

		std::vector< std::string > items{"-t", "printGeometry", "--shape", shape, "--size", "2.5", "--enable-normals"};
		items.insert(items.end(), options.begin(), options.end());

		ASSERT_EQ(this->runTool(items), 0);

		std::string header;

		for ( const auto & entry : m_traces.entries() )
		{
			if ( entry.tag == "GeometryDataPrinter" && entry.message.find("vertexElementCount") != std::string::npos )
			{
				header = entry.message;
			}
		}

		// Also stops on an empty header, before substr() in readRows() would throw on a position
		// that was not found.
		ASSERT_NE(header.find("const uint32_t vertexElementCount = 6;"), std::string::npos) << header.substr(0, 200);

		/* Reads the rows between an array's opening line and its closing "};". */
		const auto readRows = [&header] (std::string_view opening) {
			std::vector< std::vector< double > > rows;
			std::istringstream stream{header.substr(header.find(opening))};
			std::string line;

			std::getline(stream, line);

			while ( std::getline(stream, line) && line != "};" )
			{
				std::replace(line.begin(), line.end(), ',', ' ');
				std::istringstream values{line};
				// Reading ends at the first text that is not a number, so "0, 1, 2," gives three
				// values and a malformed row fails the width checks below.
				rows.emplace_back(std::istream_iterator< double >{values}, std::istream_iterator< double >{});
			}

			return rows;
		};

		const auto vertices = readRows("vertices{");
		const auto indices = readRows("indices{");

		// There is one row per triangle, while the declared array size counts single indices: 4
		// rows and 12 indices for the tetrahedron.
		ASSERT_EQ(indices.size(), triangles);
		EXPECT_NE(header.find("const std::array< uint32_t, " + std::to_string(triangles * 3) + " > indices{"), std::string::npos);

		using Vector3 = Base::Math::Vector< 3, double >;

		for ( const auto & vertex : vertices )
		{
			ASSERT_EQ(vertex.size(), 6U);

			const Vector3 position{vertex[0], vertex[1], vertex[2]};
			const Vector3 normal{vertex[3], vertex[4], vertex[5]};

			EXPECT_NEAR(std::sqrt(position.squaredLength()), Size, 1e-4);
			EXPECT_NEAR(std::sqrt(normal.squaredLength()), 1.0, 1e-4);
			// The solid is centred on the origin, so a position is also its outward direction.
			EXPECT_GT(Vector3::dotProduct(position, normal), 0.0);
		}

		for ( const auto & triangle : indices )
		{
			ASSERT_EQ(triangle.size(), 3U);

			const auto corner = [&vertices] (double index) {
				// at() throws on an index past the last vertex, which fails the test.
				const auto & row = vertices.at(static_cast< size_t >(index));
				return Vector3{row[0], row[1], row[2]};
			};

			const auto a = corner(triangle[0]);
			const auto b = corner(triangle[1]);
			const auto c = corner(triangle[2]);

			// The cross product is the face normal and a + b + c points from the origin through
			// the triangle's centre. Corners (1,0,0), (0,1,0), (0,0,1) give (1,1,1) · (1,1,1) = 3;
			// swapping two corners gives -3, and a flat triangle gives 0, which fails too.
			EXPECT_GT(Vector3::dotProduct(Vector3::crossProduct(b - a, c - a), a + b + c), 0.0);
		}
	}
}

/* Shape type names read back exactly (case-sensitive). */
TEST(GraphicsShapeType, NamesRoundTrip)
{
	// Relies on Axis being the last enumerator and on values without gaps from 0. An unknown name
	// reads back as Cube, so a broken name fails for the other shapes.
	for ( uint8_t value = 0; value <= static_cast< uint8_t >(Graphics::ShapeType::Axis); ++value )
	{
		const auto type = static_cast< Graphics::ShapeType >(value);

		EXPECT_EQ(Graphics::to_ShapeType(Graphics::to_cstring(type)), type);
	}

	// The loop accepts any spelling both functions agree on; this pins one.
	EXPECT_STREQ(Graphics::to_cstring(Graphics::ShapeType::GeodesicSphere), "GeodesicSphere");
}
