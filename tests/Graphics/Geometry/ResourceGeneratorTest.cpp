/*
 * Checks the geometry generator at three depths: how generation parameters turn into shape builder
 * options and an identifier, what the static arrow and axis builders produce on the CPU, and how
 * requests become named resources in the manager. The first two need no renderer; the rest use a
 * fixture that starts services, renderer and containers in that order and stops the manager before
 * the renderer. A request answers a resource at once while a job loads it, so tests wait with
 * settle() before they look at loaded data. Names link the parts: the parameters' identifier and
 * the call's arguments are hashed into the name under which equal requests meet.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Base/Hash.hpp"
#include "Graphics/Geometry/Containers.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Geometry/ResourceGenerator.hpp"
#include "Graphics/Geometry/VertexGridResource.hpp"
#include "Graphics/Geometry/VertexResource.hpp"
#include "GeometryFixture.hpp"
#include "Support/Eventually.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/IndexBufferObject.hpp"

namespace Ovl::Graphics::Geometry
{
	namespace
	{
		using Shape = Interface::Shape;
		using Vector3 = Base::Math::Vector< 3, float >;

		/** @brief The renderer's resource manager started with the geometry containers; stopped before the renderer. */
		class ResourceGeneratorTest : public Tests::GeometryFixture::Fixture
		{
			protected:

				void
				SetUp () override
				{
					/* The resource jobs run on the primary services' thread pool, started over a scratch home. */
					ASSERT_FALSE(m_scratch.path().empty());
					// These variables are set before the services initialize, so that the services
					// start with the scratch paths and not with the user's own directories.
					m_environment.set("HOME", m_scratch.path().string());
					m_environment.set("XDG_CONFIG_HOME", (m_scratch / "config").string());
					m_environment.set("XDG_DATA_HOME", (m_scratch / "data").string());
					m_environment.set("XDG_CACHE_HOME", (m_scratch / "cache").string());
					ASSERT_TRUE(m_harness.platform().primaryServices().initialize());

					Fixture::SetUp();

					// A fatal assertion inside Fixture::SetUp() returns from that function alone.
					// Without this check the code would go on to use a renderer that may not
					// exist.
					if ( this->HasFatalFailure() )
					{
						return;
					}

					declareContainers(m_harness.resources());
					ASSERT_TRUE(m_harness.resources().initialize());
				}

				void
				TearDown () override
				{
					auto & manager = m_harness.resources();

					// GoogleTest calls TearDown() even when SetUp() failed, so the manager may not
					// have been started here.
					if ( manager.usable() )
					{
						// Jobs are stopped first so that none is still loading a resource while
						// the next calls unload. The test body has returned by now, so its local
						// pointers no longer hold resources.
						manager.stopBackgroundWork();
						static_cast< void >(manager.unloadUnusedResources());
						static_cast< void >(manager.terminate());
					}

					Fixture::TearDown();
				}

				// Generators made here share the fixture's one manager, so resources from two
				// generators with different parameters can be compared by name.
				[[nodiscard]]
				ResourceGenerator
				generator (const GenerationParameters & parameters = GenerationParameters{EnableNormal}) noexcept
				{
					return ResourceGenerator{m_harness.resources(), parameters};
				}

				/** @brief Waits for the resource's load to end; true when it is loaded. */
				static bool
				settle (const std::shared_ptr< Interface > & resource)
				{
					// This records a failure but does not return, hence the second null test
					// below.
					EXPECT_NE(resource, nullptr);

					// Waiting for either end state keeps a failed load from using up the whole
					// wait; the last isLoaded() then tells the two apart. False therefore means
					// null, failed, or not finished when the wait gave up.
					return resource != nullptr && Tests::eventually([&resource] { return resource->isLoaded() || resource->status() == Resources::Status::Failed; }) && resource->isLoaded();
				}

				Tests::ScratchDirectory m_scratch;
				Tests::ScopedEnvironment m_environment;
		};

		/** @brief The bounds of the positions along one axis. */
		std::pair< float, float >
		extent (const Shape & shape, size_t axis)
		{
			// The infinities make the first vertex replace both bounds. A shape without vertices
			// gives the inverted pair {INFINITY, -INFINITY}, which fails the comparisons made with
			// it.
			float low = INFINITY;
			float high = -INFINITY;

			for ( const auto & vertex : shape.vertices() )
			{
				low = std::min(low, vertex.position[axis]);
				high = std::max(high, vertex.position[axis]);
			}

			return {low, high};
		}
	}

	TEST(GenerationParameters, BuilderOptionsFollowTheFlagsAndMultipliers)
	{
		GenerationParameters parameters{EnableNormal | EnablePrimaryTextureCoordinates};
		parameters.textureCoordinatesMultiplier = {2.0F, 0.0F, 0.0F};
		// A zero component takes the first component's value and a negative one loses its sign:
		// {2, 0, 0} becomes {2, 2, 2}, and {-2, 0, 3} becomes {2, 2, 3}.
		parameters.secondaryTextureCoordinatesMultiplier = {-2.0F, 0.0F, 3.0F};

		auto options = parameters.getShapeBuilderOptions(false, false, false);
		EXPECT_EQ(options.textureCoordinatesMultiplier, (Vector3{2.0F, 2.0F, 2.0F}));
		EXPECT_EQ(options.secondaryTextureCoordinatesMultiplier, (Vector3{2.0F, 2.0F, 3.0F}));
		EXPECT_TRUE(options.enableNormal);
		EXPECT_TRUE(options.enableTextureCoordinates);
		EXPECT_FALSE(options.enableVertexColor);
		EXPECT_FALSE(options.computeTBNSpace);

		// The parameters are the same as before, so the options that turn on here come from the
		// arguments and not from the flags.
		options = parameters.getShapeBuilderOptions(true, true, true);
		EXPECT_TRUE(options.computeTBNSpace);
		EXPECT_TRUE(options.generateTextureCoordinates);
		EXPECT_FALSE(options.vertexColorFromPosition) << "no colour flag";

		parameters.uniformColor = true;
		parameters.vertexColor = {0.25F, 0.5F, 0.75F, 1.0F};
		// The flags still lack EnableVertexColor: uniformColor is enough to have the global colour
		// used.
		options = parameters.getShapeBuilderOptions(false, false, true);
		EXPECT_TRUE(options.useGlobalVertexColor);
		EXPECT_EQ(options.globalVertexColor, (Base::Math::Vector< 4, float >{0.25F, 0.5F, 0.75F, 1.0F}));

		/* The identifier changes with every member. */
		const auto before = parameters.uniqueIdentifier();
		// Only this member changes between the two identifiers. The identifier goes into resource
		// names, so a member missing from it would let two different requests share one resource.
		parameters.invert = true;
		EXPECT_NE(parameters.uniqueIdentifier(), before);
		EXPECT_TRUE(parameters.uniqueIdentifier().ends_with(",0,1,1"));
	}

	TEST(ResourceGeneratorShapes, ArrowAndAxisSpanAndColours)
	{
		GenerationParameters parameters{EnableVertexColor};
		// Yellow is none of the colours expected of the axis below, so the check also shows that
		// buildAxis() replaces the colour given here.
		parameters.vertexColor = {1.0F, 1.0F, 0.0F, 1.0F};

		const auto up = ResourceGenerator::buildArrow(1.0F, PointTo::PositiveY, parameters);
		EXPECT_EQ(up.triangles().size(), 200U);
		// The arrow starts below the origin by the ball's radius, 0.045, and for a length of 1 its
		// tip reaches 1.23.
		EXPECT_NEAR(extent(up, 1).first, -0.045F, 1e-4F);
		EXPECT_NEAR(extent(up, 1).second, 1.23F, 1e-4F);
		EXPECT_NEAR(extent(up, 0).second, 0.06F, 1e-4F);

		// Pointing the other way swaps the bounds and their signs: [-0.045, 1.23] becomes [-1.23,
		// 0.045].
		const auto down = ResourceGenerator::buildArrow(1.0F, PointTo::NegativeY, parameters);
		EXPECT_NEAR(extent(down, 1).first, -1.23F, 1e-4F);
		EXPECT_NEAR(extent(down, 1).second, 0.045F, 1e-4F);

		const auto forward = ResourceGenerator::buildArrow(1.0F, PointTo::PositiveZ, parameters);
		EXPECT_NEAR(extent(forward, 2).first, -0.045F, 1e-4F);
		EXPECT_NEAR(extent(forward, 2).second, 1.23F, 1e-4F);

		const auto axis = ResourceGenerator::buildAxis(1.0F, parameters);
		// Fewer than three whole arrows (600), as the ball is there once: 128 triangles for the
		// ball and 72 for the rest of an arrow give 128 + 72 = 200 and 128 + 3 × 72 = 344.
		EXPECT_EQ(axis.triangles().size(), 344U);

		/* Each arrow has its colour; the ball (every corner on the sphere of radius 0.045) is white. */
		for ( const auto & triangle : axis.triangles() )
		{
			Vector3 centre{0.0F, 0.0F, 0.0F};
			// Stays true only if all three corners lie on the sphere; one corner away from it
			// makes the triangle part of an arrow.
			bool onBall = true;

			for ( const auto corner : triangle.vertexIndices )
			{
				const auto & position = axis.vertices()[corner].position;
				centre += position * (1.0F / 3.0F);
				onBall = onBall && std::abs(position.length() - 0.045F) < 1e-4F;
			}

			// Colours have their own indices, separate from the position indices; the first
			// corner's colour stands for the triangle.
			const auto & color = axis.vertexColors()[triangle.vertexColorIndices[0]];
			// The ball is decided first because its triangles face all directions. Otherwise the
			// largest coordinate of the centre names the arrow: a centre of (0.8, 0.01, 0.02)
			// belongs to X and must be red, Y is green and Z is blue.
			const Base::Math::Vector< 4, float > expected = onBall ? Base::Math::Vector< 4, float >{1, 1, 1, 1}
				: (centre[0] > centre[1] && centre[0] > centre[2] ? Base::Math::Vector< 4, float >{1, 0, 0, 1} : (centre[1] > centre[2] ? Base::Math::Vector< 4, float >{0, 1, 0, 1} : Base::Math::Vector< 4, float >{0, 0, 1, 1}));

			ASSERT_EQ(color, expected) << centre;
		}
	}

	TEST_F(ResourceGeneratorTest, EqualRequestsShareOneResourceUnderTheirGeneratedName)
	{
		auto generator = this->generator();

		const auto first = generator.sphere(0.6F, 16, 8);
		// Asked before anything waits for the first, so the match must also hold while that one
		// may still be loading.
		const auto second = generator.sphere(0.6F, 16, 8);
		ASSERT_TRUE(settle(first));
		EXPECT_EQ(first, second);

		const std::regex form{R"(\+Sphere\([0-9a-f]{32}\))"};
		EXPECT_TRUE(std::regex_match(first->name(), form)) << first->name();
		// The hashed text is the identifier, a dash, then the arguments separated by commas, with
		// floats written to six decimals. Another separator or number format would change the
		// generated names.
		EXPECT_EQ(first->name(), "+Sphere(" + Base::Hash::md5(generator.parameters().uniqueIdentifier() + "-0.600000,16,8") + ")");

		/* The sphere draws as its CPU rasterisation. */
		const auto expected = Tests::GeometryFixture::rasterize(Base::VertexFactory::ShapeGenerator::generateSphere< float, uint32_t >(0.6F, 16, 8, generator.parameters().getShapeBuilderOptions(false, false, false)));
		this->expectSilhouette(*first, expected, 200);

		GenerationParameters coloured{EnableNormal};
		coloured.vertexColor = {1.0F, 0.0F, 0.0F, 1.0F};
		// The sphere's arguments are equal and no colour flag is set, yet the colour alone gives
		// another name. The name can be read without waiting for the load.
		const auto third = this->generator(coloured).sphere(0.6F, 16, 8);
		EXPECT_NE(third->name(), first->name());

		/* A given name is kept: the second request gets the first cube. */
		const auto small = generator.cuboid(1.0F, 1.0F, 1.0F, "Box");
		const auto large = generator.cuboid(2.0F, 2.0F, 2.0F, "Box");
		ASSERT_TRUE(settle(small));
		EXPECT_EQ(small, large);
		// Half of the first cube's edge of 1; the second request's edge of 2 would have given 1.0.
		EXPECT_FLOAT_EQ(small->boundingBox().maximum[0], 0.5F);

		/* A hexahedron of radius √3 is a cube of edge 2 under another name than the cuboid. */
		const auto hexahedron = generator.hexahedron(std::sqrt(3.0F));
		// The corners of a cube of edge 2 are at (±1, ±1, ±1), at a distance of √3 from the
		// centre, so both shapes have bounds of ±1.
		const auto cuboid = generator.cuboid(2.0F, 2.0F, 2.0F);
		ASSERT_TRUE(settle(hexahedron));
		ASSERT_TRUE(settle(cuboid));
		EXPECT_NE(hexahedron, cuboid);
		EXPECT_NEAR(hexahedron->boundingBox().maximum[0], 1.0F, 1e-5F);
		EXPECT_NEAR(hexahedron->boundingBox().minimum[2], -1.0F, 1e-5F);
	}

	TEST_F(ResourceGeneratorTest, EveryPrimitiveLoadsAndDraws)
	{
		GenerationParameters parameters{EnableNormal | EnablePrimaryTextureCoordinates | EnableVertexColor};
		parameters.uniformColor = true;
		auto generator = this->generator(parameters);

		// Building this list makes all its requests before the first wait, so their loads may
		// overlap. The list holds the resources until the test ends.
		const std::vector< std::pair< const char *, std::shared_ptr< IndexedVertexResource > > > requests{
			{"quad", generator.quad(1.0F, 1.0F)},
			{"hollowed cube", generator.hollowedCube(1.0F, 0.2F, CapUVMapping::Planar)},
			{"geodesic sphere", generator.geodesicSphere(0.7F, 2)},
			{"cylinder", generator.cylinder(0.4F, 0.2F, 1.0F, 12, 2, CapUVMapping::PerSegment)},
			{"disk", generator.disk(0.7F, 0.2F, 16, 2, CapUVMapping::None)},
			{"torus", generator.torus(0.5F, 0.15F, 16, 8)},
			{"tetrahedron", generator.tetrahedron(0.7F)},
			{"octahedron", generator.octahedron(0.7F)},
			{"dodecahedron", generator.dodecahedron(0.7F)},
			{"icosahedron", generator.icosahedron(0.7F)},
			{"plane", generator.plane(1.2F, 1.2F, 4, 4)},
			{"capsule", generator.capsule(0.25F, 0.6F, 12, 6)},
			{"hemisphere", generator.hemisphere(0.6F, 12, 6)},
			{"tube", generator.tube(0.5F, 0.3F, 0.8F, 12, 2, CapUVMapping::Planar)},
			{"arrow", generator.arrow(0.7F, PointTo::PositiveX)},
			{"axis", generator.axis(0.7F)},
			{"diamond cut", generator.diamondCutGem(0.6F, 16, 0.55F, 34.5F, 40.75F)},
			{"emerald cut", generator.emeraldCutGem(1.0F, 0.6F, 0.5F, 0.6F, 0.3F, 2)},
			{"asscher cut", generator.asscherCutGem(0.8F, 0.5F, 0.6F, 0.35F, 3)},
			{"baguette cut", generator.baguetteCutGem(1.0F, 0.6F, 0.5F, 0.6F, 2)},
			{"princess cut", generator.princessCutGem(0.8F, 0.5F, 0.6F, 0.3F, 2)},
			{"trillion cut", generator.trillionCutGem(0.6F, 0.5F, 0.5F, 0.2F, 2)},
			{"oval cut", generator.ovalCutGem(0.7F, 0.5F, 16, 0.5F, 45.0F, 45.0F)},
			{"cushion cut", generator.cushionCutGem(0.7F, 0.5F, 2.0F, 32, 0.55F, 35.0F, 41.0F)},
			{"marquise cut", generator.marquiseCutGem(0.8F, 0.4F, 1.0F, 32, 0.5F, 35.0F, 41.0F)},
			{"pear cut", generator.pearCutGem(0.7F, 0.5F, 1.0F, 32, 0.5F, 35.0F, 41.0F)},
			{"heart cut", generator.heartCutGem(0.6F, 8, 0.5F, 45.0F, 45.0F)},
			{"rose cut", generator.roseCutGem(0.6F, 0.3F, 2, 8)},
		};

		for ( const auto & [name, resource] : requests )
		{
			SCOPED_TRACE(name);
			// Stops the test at the first primitive that does not load, since the checks below use
			// its buffers; the trace above names it.
			ASSERT_TRUE(settle(resource));
			EXPECT_TRUE(resource->isCreated());
			EXPECT_TRUE(resource->name().starts_with("+"));
			EXPECT_GT(resource->indexBufferObject()->indexCount(), 0U);
		}

		// Kept apart from the list because it is checked by its vertices instead of an index
		// count.
		const auto triangle = generator.triangle(1.0F);
		ASSERT_TRUE(settle(triangle));
		EXPECT_EQ(triangle->vertexBufferObject()->vertexCount(), 3U);

		const auto surface = generator.surface(1.2F, 8);
		ASSERT_TRUE(settle(surface));
		EXPECT_EQ(surface->vertexColorMode(), VertexGridResource::VertexColorMode::Fixed);
		// The cell count is the division passed to surface(), 8, and not a product of two sides.
		EXPECT_EQ(surface->localData().cellCount(), 8U);
	}

	TEST_F(ResourceGeneratorTest, RequestsThatCannotBeBuiltFailWithoutAllocating)
	{
		// Created before the requests so that it is already listening when their failures are
		// traced.
		Tests::TraceCapture capture;
		auto generator = this->generator();

		/* Counts from the caller: billions of triangles are refused before the vertex factory allocates. */
		const auto huge = generator.sphere(1.0F, 1'000'000, 1'000'000);
		// settle() itself expects a non-null pointer, so a refused request must still answer a
		// resource, one that ends as failed. Waiting here also lets the message be traced before
		// it is looked for.
		EXPECT_FALSE(settle(huge));
		// Two triangles for each cell of the sphere's grid: 2 × 1,000,000 × 1,000,000.
		EXPECT_TRUE(capture.anyContains("would have about 2000000000000 triangles"));

		// If each step makes four triangles of one, 40 steps multiply the count by 4^40 = 2^80,
		// more than a 64-bit integer holds.
		const auto deep = generator.geodesicSphere(1.0F, 40);
		EXPECT_FALSE(settle(deep));

		// The opposite limit: no cells at all, so there is nothing to build, and this must fail as
		// well instead of loading an empty plane.
		const auto flat = generator.plane(1.0F, 1.0F, 0, 0);
		EXPECT_FALSE(settle(flat));

		/* A later request of a failed name answers the failed resource. */
		EXPECT_EQ(generator.plane(1.0F, 1.0F, 0, 0), flat);

	}
}
