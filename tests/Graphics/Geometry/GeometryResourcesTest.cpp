/*
 * Loads shapes and mesh files into indexed and non-indexed geometries on a window-less renderer,
 * then checks them from two sides: buffers are read back and compared with arrays built on the
 * CPU, and drawn frames are compared with a CPU rasterisation of the same triangles. The remaining
 * tests follow a geometry through refusal, release, reload and destruction. They depend on order:
 * a geometry is loaded before its local data is released, and its buffers are destroyed before
 * they can be created again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <json/value.h>

#include "Base/Logging.hpp"
#include "Base/VertexFactory/FileIO.hpp"
#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Geometry/VertexResource.hpp"
#include "Graphics/VertexBufferFormatManager.hpp"
#include "GeometryFixture.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/Declaration/StageInterface.hpp"
#include "Tessaline/VertexShader.hpp"
#include "Tracer.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/VertexBufferObject.hpp"

namespace Ovl::Graphics::Geometry
{
	namespace
	{
		using Shape = Interface::Shape;
		using Options = Base::VertexFactory::ShapeBuilderOptions< float >;
		using Base::Severity;

		/** @brief Options giving a shape normals, texture coordinates and a red colour on every vertex. */
		Options
		fullOptions ()
		{
			Options options;
			options.enableNormal = true;
			options.enableTextureCoordinates = true;
			options.enableVertexColor = true;
			// One colour for the whole shape lets the layout test compare a colour attribute with
			// the constant red, without looking up the vertex it belongs to.
			options.useGlobalVertexColor = true;
			options.globalVertexColor = {1.0F, 0.0F, 0.0F, 1.0F};

			return options;
		}

		Shape
		cube ()
		{
			return Base::VertexFactory::ShapeGenerator::generateCuboid< float, uint32_t >(0.8F, 0.8F, 0.8F, fullOptions());
		}

		Shape
		sphere ()
		{
			return Base::VertexFactory::ShapeGenerator::generateSphere< float, uint32_t >(0.6F, 18, 12, fullOptions());
		}

		using Tests::GeometryFixture::download;

		/** @brief Geometries made on the window-less renderer's resource manager. */
		class GeometryResourcesTest : public Tests::GeometryFixture::Fixture
		{
			protected:

				template< typename geometry_t >
				std::shared_ptr< geometry_t >
				make (const std::string & name, uint32_t flags)
				{
					// Each call constructs a new resource, so two geometries made under the same
					// name, as in the loops below, share no buffers.
					return std::make_shared< geometry_t >(m_harness.resources(), name, flags);
				}

				/** @brief Draws the geometry and compares it with the CPU rasterisation of the shape. */
				void
				expectSilhouette (const Interface & geometry, const Shape & shape)
				{
					// This overload hides the inherited one, hence the qualified call. At least
					// 200 of the 48 * 48 = 2304 pixels must be covered, so an empty frame cannot
					// pass against an empty reference.
					Fixture::expectSilhouette(geometry, Tests::GeometryFixture::rasterize(shape), 200);
				}
		};
	}

	TEST_F(GeometryResourcesTest, ShapesBecomeGeometriesThatDrawTheirCPURasterisation)
	{
		struct Case
		{
			const char * name;
			Shape shape;
			uint32_t flags;
			bool indexed;
		};

		// The pipeline of the fixture reads the position alone but takes its stride from the
		// vertex buffer. Richer flags therefore change the distance between positions, and a wrong
		// element count shows up as a distorted silhouette.
		const std::vector< Case > cases{
			{"cube, indexed", cube(), EnableNormal, true},
			{"sphere, indexed, full tangent frame", sphere(), EnableTangentSpace | EnablePrimaryTextureCoordinates | EnableVertexColor, true},
			{"cube, three vertices per triangle", cube(), EnableNormal | EnableVertexColor, false},
			{"sphere, three vertices per triangle", sphere(), 0, false},
		};

		for ( const auto & [name, shape, flags, indexed] : cases )
		{
			SCOPED_TRACE(name);

			// Held through the interface so that the checks after the load are the same for both
			// resource types.
			std::shared_ptr< Interface > geometry;

			if ( indexed )
			{
				auto resource = this->make< IndexedVertexResource >(name, flags);
				ASSERT_TRUE(resource->load(shape));
				geometry = resource;
			}
			else
			{
				auto resource = this->make< VertexResource >(name, flags);
				ASSERT_TRUE(resource->load(shape));
				geometry = resource;
			}

			ASSERT_TRUE(geometry->isLoaded());
			ASSERT_TRUE(geometry->isCreated());
			EXPECT_EQ(geometry->useIndexBuffer(), indexed);
			EXPECT_EQ(geometry->topology(), Topology::TriangleList);
			// Compared exactly: the geometry must report the bounds of the shape, not an
			// approximation of them.
			EXPECT_EQ(geometry->boundingSphere().radius, shape.boundingSphere().radius);

			this->expectSilhouette(*geometry, shape);
		}
	}

	TEST_F(GeometryResourcesTest, BuffersReadBackEqualTheCPUArraysAndTheFlagsPlaceEachAttribute)
	{
		/* Flag sets against the interleaved layout: the buffer holds exactly what the flags count, and the vertex format
		 * a program builds from the same flags finds each attribute it asks for at the right floats. */
		const std::vector< uint32_t > flagSets{
			0,
			EnableNormal,
			EnableTangentSpace,
			EnableNormal | EnablePrimaryTextureCoordinates,
			EnableTangentSpace | EnablePrimaryTextureCoordinates | EnableVertexColor,
			EnableNormal | EnablePrimaryTextureCoordinates | Enable3DPrimaryTextureCoordinates | EnableVertexColor,
			EnablePrimaryTextureCoordinates | EnableSecondaryTextureCoordinates | EnableVertexColor,
			EnableNormal | EnableInfluence | EnableWeight,
			EnableVertexColor | Enable3DSecondaryTextureCoordinates | EnableDynamicVertexBuffer | EnablePrimitiveRestart,
		};

		const auto shape = cube();
		// One manager answers for all the flag sets, so a layout made in an earlier pass must not
		// come back for a later one whose stride differs.
		VertexBufferFormatManager formats;

		for ( const auto flags : flagSets )
		{
			SCOPED_TRACE(getFlagsString(flags));

			auto indexed = this->make< IndexedVertexResource >("Indexed", flags);
			ASSERT_TRUE(indexed->load(shape));
			ASSERT_TRUE(indexed->isCreated());

			// The second argument keeps bone data for the indexed geometry. The expected arrays
			// are then written from the same format, so any difference after the download comes
			// from the load or the upload.
			const auto format = getShapeVertexFormat(flags, true);
			std::vector< float > vertices;
			std::vector< uint32_t > indices;
			const auto elementCount = shape.createIndexedVertexBuffer(vertices, indices, format.normal, format.primaryTextureCoordinates, format.vertexColor, format.skeletalAnimation, format.secondaryTextureCoordinates);

			EXPECT_EQ(elementCount, getElementCountFromFlags(flags));
			EXPECT_EQ(indexed->vertexBufferObject()->vertexElementCount(), elementCount);
			// The indexed buffer holds one entry per shape vertex; sharing between triangles is
			// left to the indices.
			EXPECT_EQ(indexed->vertexBufferObject()->vertexCount(), shape.vertices().size());
			// Exact float equality is right here because the upload copies bytes and computes
			// nothing.
			EXPECT_EQ(download< float >(this->renderer(), *indexed->vertexBufferObject()), vertices);
			EXPECT_EQ(download< uint32_t >(this->renderer(), *indexed->indexBufferObject()), indices);

			auto plain = this->make< VertexResource >("Plain", flags);
			ASSERT_TRUE(plain->load(shape));

			// The non-indexed geometry drops bone data. With a normal, influences and weights the
			// indexed vertex has 3 + 3 + 4 + 4 = 14 floats and the plain one 6, which is why the
			// bone flags are masked out of the expected count below.
			const auto plainFormat = getShapeVertexFormat(flags, false);
			std::vector< float > expanded;
			const auto plainElements = shape.createVertexBuffer(expanded, plainFormat.normal, plainFormat.primaryTextureCoordinates, plainFormat.vertexColor, plainFormat.skeletalAnimation, plainFormat.secondaryTextureCoordinates);

			// Corners are written out per triangle, so the 12 triangles of the cube give 36
			// vertices.
			EXPECT_EQ(plain->vertexBufferObject()->vertexCount(), 3 * shape.triangles().size());
			EXPECT_EQ(download< float >(this->renderer(), *plain->vertexBufferObject()), expanded);
			EXPECT_EQ(plainElements, getElementCountFromFlags(flags & ~(EnableInfluence | EnableWeight)));

			/* A program reading position, normal, primary coordinates and colour, when the flags offer them. */
			Tessaline::VertexShader shader{"GeometryLayout", "460", "core"};
			std::vector< VertexAttributeType > asked{VertexAttributeType::Position};

			// The tangent frame contains the normal, so either flag makes it available to the
			// program.
			if ( (flags & (EnableNormal | EnableTangentSpace)) != 0 )
			{
				asked.push_back(VertexAttributeType::Normal);
			}

			if ( (flags & EnablePrimaryTextureCoordinates) != 0 )
			{
				asked.push_back(VertexAttributeType::Primary2DTextureCoordinates);
			}

			if ( (flags & EnableVertexColor) != 0 )
			{
				asked.push_back(VertexAttributeType::VertexColor);
			}

			for ( const auto type : asked )
			{
				ASSERT_TRUE(shader.declare(Tessaline::Declaration::InputAttribute{type}));
			}

			const auto layout = formats.getVertexBufferFormat(shader, *indexed);
			ASSERT_NE(layout, nullptr);
			ASSERT_EQ(layout->bindingDescriptions().size(), 1U);
			// The stride counts the whole vertex in bytes, including attributes the program does
			// not ask for. Otherwise the second vertex would be read from inside the first. A
			// tangent frame with coordinates and colour has 3 + 9 + 2 + 4 = 18 floats, so 72
			// bytes.
			EXPECT_EQ(layout->bindingDescriptions()[0].stride, 4 * elementCount);
			ASSERT_EQ(layout->attributeDescriptions().size(), asked.size());

			const auto & vertex = shape.vertices()[0];

			for ( const auto & attribute : layout->attributeDescriptions() )
			{
				// Offsets are in bytes and the array is in floats. After a position and a tangent
				// frame the coordinates start at byte 48, which is float 12 of the first vertex.
				const auto * floats = vertices.data() + attribute.offset / 4;

				// The location belongs to the attribute and not to its rank among those asked for:
				// the colour stays at 8 even when no normal is declared.
				switch ( attribute.location )
				{
					case 0 :
						EXPECT_EQ((std::vector< float >{floats, floats + 3}), (std::vector< float >{vertex.position[0], vertex.position[1], vertex.position[2]})) << "position";
						break;

					case 3 :
						EXPECT_EQ((std::vector< float >{floats, floats + 3}), (std::vector< float >{vertex.normal[0], vertex.normal[1], vertex.normal[2]})) << "normal";
						break;

					case 4 :
						// Two floats are compared even when the flags store three, because the
						// program asks for the 2D attribute; the third float then only counts in
						// the stride.
						EXPECT_EQ((std::vector< float >{floats, floats + 2}), (std::vector< float >{vertex.textureCoordinates[0], vertex.textureCoordinates[1]})) << "coordinates";
						break;

					case 8 :
						EXPECT_EQ((std::vector< float >{floats, floats + 4}), (std::vector< float >{1.0F, 0.0F, 0.0F, 1.0F})) << "colour";
						break;

					default :
						ADD_FAILURE() << "unexpected location " << attribute.location;
						break;
				}
			}
		}
	}

	TEST_F(GeometryResourcesTest, IndicesPastTheVerticesOrCountsThatDisagreeAreRefusedBeforeAnyUpload)
	{
		// The same object goes through each case. That works because a refusal must leave no
		// buffer behind, which the checks in the loop confirm.
		auto geometry = this->make< IndexedVertexResource >("Refused", 0);
		const std::vector< float > vertices{0, 0, 0, 1, 0, 0, 0, 1, 0};

		struct Case
		{
			const char * name;
			uint32_t vertexCount;
			std::vector< uint32_t > indices;
			const char * message;
		};

		// Nine floats make three vertices of three. A count of 4 would need 12 floats and read
		// past the array. A count of 0x80000000 times 3 is 6442450944, which does not fit in 32
		// bits, so a wrapped product must not slip through the size check.
		const std::vector< Case > cases{
			{"index past the last vertex", 3, {0, 1, 3}, "has the index 3 (position 2) past its 3 vertices"},
			{"index far away", 3, {0, 0xFFFFFFFFU, 1}, "past its 3 vertices"},
			{"vertex count larger than the array", 4, {0, 1, 2}, "Unable to create the vertex buffer object (VBO) !"},
			{"vertex count overflowing the array size", 0x80000000U, {0, 1, 2}, "Unable to create the vertex buffer object (VBO) !"},
		};

		for ( const auto & [name, vertexCount, indices, message] : cases )
		{
			SCOPED_TRACE(name);
			Tests::TraceCapture capture;

			EXPECT_FALSE(geometry->createVideoMemoryBuffers(this->renderer().transferManager(), vertices, vertexCount, 3, indices));
			EXPECT_TRUE(capture.anyContains(message));
			// Both buffers must be absent whichever one was at fault, so a caller never finds half
			// a geometry.
			EXPECT_EQ(geometry->vertexBufferObject(), nullptr);
			EXPECT_EQ(geometry->indexBufferObject(), nullptr);
			EXPECT_FALSE(geometry->isCreated());
		}

		/* The same arrays with valid indices go up. */
		EXPECT_TRUE(geometry->createVideoMemoryBuffers(this->renderer().transferManager(), vertices, 3, 3, std::vector< uint32_t >{0, 1, 2}));
		EXPECT_TRUE(geometry->isCreated());
	}

	TEST_F(GeometryResourcesTest, SubGeometriesFollowTheShapeGroups)
	{
		auto grouped = cube();
		// The groups are contiguous and cover the cube: 2 + 5 + 5 = 12 triangles. Times three they
		// give the ranges {0, 6}, {6, 15} and {21, 15}, which end at index 36.
		grouped.groups() = {{0, 2}, {2, 5}, {7, 5}};

		auto indexed = this->make< IndexedVertexResource >("Grouped", EnableNormal);
		ASSERT_TRUE(indexed->load(grouped));
		EXPECT_EQ(indexed->subGeometryCount(), 3U);
		EXPECT_EQ(indexed->subGeometryRange(0), (std::array< uint32_t, 2 >{0, 6}));
		EXPECT_EQ(indexed->subGeometryRange(1), (std::array< uint32_t, 2 >{6, 15}));
		EXPECT_EQ(indexed->subGeometryRange(2), (std::array< uint32_t, 2 >{21, 15}));
		// An index past the last range falls back to the first one instead of reading outside the
		// list.
		EXPECT_EQ(indexed->subGeometryRange(9), (std::array< uint32_t, 2 >{0, 6}));

		auto plain = this->make< VertexResource >("GroupedPlain", EnableNormal);
		ASSERT_TRUE(plain->load(grouped));
		// Here the range counts vertices and not indices, but the numbers match because each
		// triangle has three of either.
		EXPECT_EQ(plain->subGeometryRange(1), (std::array< uint32_t, 2 >{6, 15}));

		/* Drawn range by range, the groups still cover the whole cube. */
		this->expectSilhouette(*indexed, grouped);

		auto single = this->make< IndexedVertexResource >("Single", EnableNormal);
		ASSERT_TRUE(single->load(cube()));
		// A single group is stored as an empty list, yet it counts as one range over the 36
		// indices. Code that walks the ranges must use the count and not the size of the list.
		EXPECT_TRUE(single->subGeometries().empty());
		EXPECT_EQ(single->subGeometryCount(), 1U);
		EXPECT_EQ(single->subGeometryRange(0), (std::array< uint32_t, 2 >{0, 36}));
		EXPECT_EQ(single->getAdaptiveDrawCallRange(7), single->subGeometryRange(0));
	}

	TEST_F(GeometryResourcesTest, LoadsAndUpdatesThatCannotWorkFailWithTheirMessages)
	{
		// One capture serves the whole test and keeps its messages, so each step looks for a text
		// that no earlier step produces.
		Tests::TraceCapture capture;

		auto empty = this->make< IndexedVertexResource >("Empty", 0);
		EXPECT_FALSE(empty->load(Shape{}));
		EXPECT_EQ(empty->status(), Resources::Status::Failed);
		EXPECT_TRUE(capture.anyContains("The base geometry is not usable ! Abort loading ..."));
		EXPECT_EQ(empty->vertexBufferObject(), nullptr);

		auto fromJSON = this->make< VertexResource >("FromJSON", 0);
		// An object with no members still parses as a description, so the refusal comes from the
		// resource type and not from malformed input.
		EXPECT_FALSE(fromJSON->load(Json::Value{Json::objectValue}));
		EXPECT_TRUE(capture.anyContains("FIXME: This function is not available yet !"));

		auto missing = this->make< IndexedVertexResource >("Missing", 0);
		EXPECT_FALSE(missing->load(std::filesystem::path{"/nonexistent/mesh.obj"}));
		EXPECT_TRUE(capture.anyContains("Unable to load geometry from '/nonexistent/mesh.obj' !"));

		/* The reader's reason, which does not know the file, is told once: after the file's name. */
		const Tests::ScratchDirectory scratch;
		const auto farIndex = scratch / "far.obj";
		{
			// The inner scope closes the stream, so the text is on disk before the load opens the
			// file.
			std::ofstream stream{farIndex};
			stream << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 999999999\n";
		}

		/* As the engine's start-up does, the readers' own messages go through the tracer. */
		auto previousSink = Base::Logging::setSink({});
		Tracer::getInstance().installLoggingForwarder();
		auto far = this->make< IndexedVertexResource >("Far", 0);
		EXPECT_FALSE(far->load(farIndex));
		Base::Logging::setSink(std::move(previousSink));
		std::vector< std::string > told;

		// Counting the matches, instead of asking whether one exists, catches a reason reported
		// both by the reader and by the geometry.
		for ( const auto & entry : capture.entries() )
		{
			if ( entry.message.find("face references an out-of-range index !") != std::string::npos )
			{
				told.push_back(entry.message);
			}
		}

		ASSERT_EQ(told.size(), 1U);
		EXPECT_TRUE(told.front().starts_with("Unable to load geometry from '" + farIndex.string() + "' ! ")) << told.front();

		// Nothing has been loaded yet, so there is no buffer to update. The same call after the
		// load fails for another reason and with another message.
		auto geometry = this->make< IndexedVertexResource >("Cube", EnableNormal);
		EXPECT_FALSE(geometry->updateVideoMemory());
		EXPECT_TRUE(capture.anyContains("No buffer in video memory to update !"));

		ASSERT_TRUE(geometry->load(cube()));
		const auto * vertices = geometry->vertexBufferObject();
		// A second creation succeeds without doing anything: the pointer compared below shows that
		// the buffer was not replaced.
		EXPECT_TRUE(geometry->createOnHardware(this->renderer().transferManager()));
		EXPECT_TRUE(capture.anyContains("The buffers are already in video memory ! Use processLogics() instead."));
		EXPECT_EQ(geometry->vertexBufferObject(), vertices);

		EXPECT_FALSE(geometry->updateVideoMemory());
		EXPECT_TRUE(capture.anyContains("Updating geometry in video memory is not handled yet !"));

		/* Without clearing the local data the geometry can go up again; with it the flags are gone. */
		geometry->destroyFromHardware(false);
		EXPECT_FALSE(geometry->isCreated());
		EXPECT_TRUE(geometry->createOnHardware(this->renderer().transferManager()));
		geometry->destroyFromHardware(true);
		// The mask limits the check to the geometry bits of the flag word. With those and the
		// shape cleared, the creation that follows has nothing to upload and must fail.
		EXPECT_EQ(geometry->flags() & GeometryFlagsMask, 0U);
		EXPECT_FALSE(geometry->createOnHardware(this->renderer().transferManager()));
	}

	TEST_F(GeometryResourcesTest, ReleasedCPUCopiesComeBackFromTheGPU)
	{
		auto grouped = cube();
		// 4 + 8 = 12 triangles in two groups, so the reload has a division to rebuild that a
		// single range would not show.
		grouped.groups() = {{0, 4}, {4, 8}};

		auto indexed = this->make< IndexedVertexResource >("Indexed", EnableNormal | EnablePrimaryTextureCoordinates);
		ASSERT_TRUE(indexed->load(grouped));
		indexed->onReleaseLocalData();
		EXPECT_TRUE(indexed->localData().triangles().empty());
		// The ranges live outside the released shape, so the geometry can still be drawn group by
		// group without its CPU copy.
		EXPECT_EQ(indexed->subGeometryCount(), 2U);

		ASSERT_TRUE(indexed->reloadLocalDataFromGPU());
		EXPECT_EQ(indexed->localData().triangles().size(), grouped.triangles().size());
		// The groups come back from the ranges: {0, 12} and {12, 24} in indices divide by three
		// into {0, 4} and {4, 8}.
		EXPECT_EQ(indexed->localData().groups(), grouped.groups());

		auto plain = this->make< VertexResource >("Plain", EnableNormal);
		ASSERT_TRUE(plain->load(cube()));
		plain->onReleaseLocalData();
		ASSERT_TRUE(plain->reloadLocalDataFromGPU());
		EXPECT_EQ(plain->localData().triangles().size(), 12U);
		// A geometry without stored ranges comes back with one group over its 36 / 3 = 12
		// triangles.
		EXPECT_EQ(plain->localData().groups().size(), 1U);

		/* The copy read back uploads and draws the same cube. */
		auto again = this->make< IndexedVertexResource >("Again", EnableNormal);
		ASSERT_TRUE(again->load(indexed->localData()));
		this->expectSilhouette(*again, grouped);
	}

	/*
	 * What a geometry counts is what its CPU copy holds: the shape's lists and its construction indexes (a shape of a
	 * million corners keeps a hash table as large as its vertices until its upload), then nothing but the object once the
	 * copy is released.
	 */
	TEST_F(GeometryResourcesTest, AGeometryCountsTheBytesOfItsShapeAndItsIndexesUntilItsCopyIsReleased)
	{
		auto shape = Base::VertexFactory::ShapeGenerator::generateSphere< float, uint32_t >(0.6F, 96, 64, fullOptions());
		// The indexes are released first to get a base figure; restoring them afterwards shows how
		// much they add.
		shape.releaseConstructionIndexes();
		// Capacity counts and not size, since a list may hold more memory than its elements fill.
		// The sum is taken now because the shape is moved into the geometry further down.
		const size_t lists = sizeof(Shape) + shape.vertices().capacity() * sizeof(Shape::Vertex) + shape.vertexColors().capacity() * sizeof(Shape::Color)
			+ shape.triangles().capacity() * sizeof(Shape::Triangle) + shape.edges().capacity() * sizeof(Shape::Edge) + shape.groups().capacity() * sizeof(Shape::Group);
		const auto released = shape.memoryOccupied();
		EXPECT_GE(released, lists);

		/* The vertex index holds a key and a slot per vertex at least. */
		shape.restoreConstructionIndexes();
		EXPECT_GE(shape.memoryOccupied(), released + shape.vertices().size() * (sizeof(Shape::VertexKey) + sizeof(uint32_t)));

		/* Loaded and uploaded (the upload lets the construction indexes go): the lists at least. */
		auto geometry = this->make< IndexedVertexResource >("Counted", EnableNormal | EnablePrimaryTextureCoordinates);
		ASSERT_TRUE(geometry->load(std::move(shape)));
		EXPECT_GE(geometry->memoryOccupied(), lists);
		EXPECT_GE(geometry->memoryOccupied(), geometry->localData().memoryOccupied());

		geometry->onReleaseLocalData();
		// The 4096 bytes leave room for small remains. The lists of a sphere this fine are far
		// larger, so the bound fails if one of the big ones stays allocated.
		EXPECT_LE(geometry->memoryOccupied(), sizeof(IndexedVertexResource) + 4096);
	}

	TEST_F(GeometryResourcesTest, AnOBJFileWrittenByAnotherProgramDrawsItsShape)
	{
		OVALIS_REQUIRE_TOOL("assimp");

		/* A small house (box and pyramid roof) in STL, turned into OBJ by assimp. */
		const Tests::ScratchDirectory scratch;
		const auto source = scratch / "house.obj";
		{
			std::ofstream stream{source};
			// Five quads and four roof triangles: 5 * 2 + 4 = 14 triangles once the quads are
			// split, hence the 3 * 14 = 42 corners expected below.
			stream << "v -0.5 -0.5 -0.4\nv 0.5 -0.5 -0.4\nv 0.5 0.2 -0.4\nv -0.5 0.2 -0.4\n"
				"v -0.5 -0.5 0.4\nv 0.5 -0.5 0.4\nv 0.5 0.2 0.4\nv -0.5 0.2 0.4\nv 0 0.6 0\n"
				"f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 1 5 8 4\n"
				"f 4 8 9\nf 8 7 9\nf 7 3 9\nf 3 4 9\n";
		}

		const auto converted = scratch / "house-assimp.obj";
		// An assertion and not an expectation, because the loads that follow need the converted
		// file.
		ASSERT_EQ(Tests::runTool({"assimp", "export", source.string(), converted.string(), "-fobj"}, "/dev/null"), 0);

		auto indexed = this->make< IndexedVertexResource >("House", EnableNormal);
		ASSERT_TRUE(indexed->load(converted));
		ASSERT_TRUE(indexed->isCreated());
		EXPECT_EQ(indexed->indexBufferObject()->indexCount(), 3U * 14U);

		Base::VertexFactory::ShapeLoadResult< float, uint32_t > reading;
		// The expected silhouette comes from the same converted file, read straight into a shape.
		// The load negates V coordinates, but the comparison uses positions alone and is not
		// affected.
		ASSERT_TRUE(Base::VertexFactory::FileIO::read(converted, reading));
		this->expectSilhouette(*indexed, reading.shape);

		auto plain = this->make< VertexResource >("HousePlain", EnableNormal);
		ASSERT_TRUE(plain->load(converted));
		EXPECT_EQ(plain->vertexBufferObject()->vertexCount(), 3U * 14U);
		this->expectSilhouette(*plain, reading.shape);
	}

	TEST_F(GeometryResourcesTest, AMeshFileLoadsWithItsVCoordinatesNegated)
	{
		const Tests::ScratchDirectory scratch;
		const auto path = scratch / "quad.obj";
		{
			std::ofstream stream{path};
			stream << "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.25 0.75\nvt 0.5 0.5\nvt 1 1\nf 1/1 2/2 3/3\n";
		}

		// With this flag a vertex has 3 + 2 = 5 floats, U at float 3 and V at float 4.
		auto plain = this->make< VertexResource >("Quad", EnablePrimaryTextureCoordinates);
		ASSERT_TRUE(plain->load(path));

		Base::VertexFactory::ShapeLoadResult< float, uint32_t > reading;
		ASSERT_TRUE(Base::VertexFactory::FileIO::read(path, reading));

		const auto vertices = download< float >(this->renderer(), *plain->vertexBufferObject());
		ASSERT_EQ(vertices.size(), 3U * 5U);

		for ( size_t corner = 0; corner < 3; ++corner )
		{
			// The plain buffer follows the corners of the triangle, so the original vertex is
			// found through the triangle's indices and not by its place in the file.
			const auto & original = reading.shape.vertices()[reading.shape.triangles()[0].vertexIndices[corner]].textureCoordinates;
			EXPECT_EQ(vertices[corner * 5 + 3], original[0]);
			// A V of 0.75 from the reader must be stored as -0.75, while U passes unchanged.
			EXPECT_EQ(vertices[corner * 5 + 4], -original[1]);
		}
	}
}
