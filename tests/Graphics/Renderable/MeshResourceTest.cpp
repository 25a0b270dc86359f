/*
 * Checks how single-layer and multi-layer meshes are built from JSON definitions and from code,
 * and what they answer afterwards. The fixture writes the stored definitions, the tests fetch a
 * mesh from its container or build one by hand, and waitFor() holds them until the load has ended,
 * in success or failure. The status and the contents are read after that, because a mesh depends
 * on geometries and materials that are resources of their own. Refusals and fallbacks are checked
 * through m_traces by severity, tag and text, so rewording a message in the mesh classes breaks a
 * test here.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/Renderable/MultiLayerMeshResource.hpp"
#include "RenderableTesting.hpp"

namespace Ovl::Graphics::Renderable
{
	namespace
	{
		using Severity = Base::Severity;
		using Status = Resources::Status;
		using Tests::RenderableTesting::drawnTriangles;

		// Adds the stored definitions and two fetch helpers to the common fixture. The tests rely
		// on the shape of the geometries they name: "box" has one sub-geometry and "regr_3429812"
		// has three, which decides how many layers a multi-layer mesh must be given.
		class MeshRenderables : public Tests::RenderableTesting::Fixture
		{
			protected:

				// A definition is asked for by its file name without folder or extension:
				// "Meshes/Shapes.json" becomes getResource("Shapes", true) on the multi-layer
				// container.
				void
				prepareStores (Tests::ResourcesEnvironment & environment) override
				{
					// A material given by a top-level key, without a "Layers" array, is enough for
					// the single-layer loader.
					environment.writeData("Meshes/Wuson.json", R"({"GeometryType": "IndexedVertexResource", "GeometryName": "WusonOBJ", "MaterialName": "Red"})");
					environment.writeData("Meshes/Box.json", R"({"GeometryName": "box", "Layers": [{"MaterialName": "Green", "DrawingMode": "Line"}, {"MaterialName": "Blue"}]})");
					// Three layers are needed here, one per sub-geometry, or the structure check
					// would fail the load. The first layer sets no option and so shows the
					// defaults, while the negative scale, the double-sided second layer and the
					// point-drawn third are read back by
					// LayersTakeTheirMaterialsAndOptionsInOrder.
					environment.writeData("Meshes/Shapes.json", R"({"GeometryName": "regr_3429812", "UniformScale": -2,
						"Layers": [{"MaterialName": "Red"}, {"MaterialName": "Green", "EnableDoubleSidedFace": true}, {"MaterialName": "Blue", "DrawingMode": "Point"}]})");
				}

				// Waits before handing the geometry out, so that a test can compare its bounds and
				// sub-geometries at once. A failed wait is recorded with EXPECT, since the ASSERT
				// macros return void and cannot be used in a function that returns a value.
				[[nodiscard]]
				std::shared_ptr< Geometry::IndexedVertexResource >
				indexedGeometry (const std::string & name) const
				{
					auto geometry = this->resources().container< Geometry::IndexedVertexResource >()->getResource(name, false);
					EXPECT_TRUE(waitFor(geometry)) << name;

					return geometry;
				}

				// Same contract as indexedGeometry(), for the materials that the tests attach from
				// code.
				[[nodiscard]]
				std::shared_ptr< Material::StandardResource >
				material (const std::string & name) const
				{
					auto material = this->resources().container< Material::StandardResource >()->getResource(name, false);
					EXPECT_TRUE(waitFor(material)) << name;

					return material;
				}
		};
	}

	// The labels are crossed with the class names: MeshResource answers "SimpleMeshResource", and
	// "MeshResource" belongs to MultiLayerMeshResource. The trace checks below filter by these
	// labels, so a tag of "MeshResource" usually points to the multi-layer class. The identifiers
	// are pinned as literals, so that renaming a class cannot change them unnoticed.
	TEST(RenderableMeshIdentity, ClassLabelsAndIdentifiers)
	{
		EXPECT_STREQ(MeshResource::ClassId, "SimpleMeshResource");
		EXPECT_EQ(MeshResource::ClassUID, 0x7594230969F0A3BAULL);
		EXPECT_STREQ(MultiLayerMeshResource::ClassId, "MeshResource");
		EXPECT_EQ(MultiLayerMeshResource::ClassUID, 0x71908C3758159800ULL);
	}

	// Uses assimp as an independent counter: the triangles a loaded mesh draws must equal the
	// faces assimp reports for the same model file.
	TEST_F(MeshRenderables, StoredDefinitionsDrawTheTrianglesAssimpCounts)
	{
		const auto scratch = m_environment.dataStores().parent_path();

		// The definition to load, the model file its geometry comes from, and which of the two
		// containers to ask, as each mesh class has its own.
		struct Case
		{
			const char * mesh;
			const char * model;
			bool multiLayer;
		};

		const std::vector< Case > cases{
			{"Wuson", "WusonOBJ.obj", false},
			{"Shapes", "regr_3429812.obj", true},
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.mesh);

			const auto faces = Tests::RenderableTesting::assimpFigure(Tests::RenderableTesting::AssimpModels / entry.model, "Faces", scratch);
			const auto meshes = Tests::RenderableTesting::assimpFigure(Tests::RenderableTesting::AssimpModels / entry.model, "Meshes", scratch);
			// Both figures are dereferenced below, so the test has to stop here when one is
			// absent.
			ASSERT_TRUE(faces.has_value() && meshes.has_value());

			// Held through the common base, so that the checks below serve both mesh classes.
			std::shared_ptr< Abstract > renderable;

			if ( entry.multiLayer )
			{
				renderable = this->resources().container< MultiLayerMeshResource >()->getResource(entry.mesh, true);
			}
			else
			{
				renderable = this->resources().container< MeshResource >()->getResource(entry.mesh, true);
			}

			ASSERT_TRUE(waitFor(renderable));
			ASSERT_EQ(renderable->status(), Status::Loaded);
			EXPECT_TRUE(renderable->isFlagEnabled(Abstract::IsReadyForInstantiation));
			// Level 0 is dereferenced on the next line, hence ASSERT and not EXPECT.
			ASSERT_NE(renderable->geometry(0), nullptr);
			EXPECT_EQ(drawnTriangles(*renderable->geometry(0)), *faces);
			// A definition names a single geometry, which gives a single level of detail; more
			// levels are attached from code in the tests further down.
			EXPECT_EQ(renderable->levelOfDetailCount(), 1U);

			// Layers have to pair with sub-geometries one to one. For Shapes that means 3
			// sub-geometries and 3 layers, and assimp must report 3 meshes.
			if ( entry.multiLayer )
			{
				EXPECT_EQ(renderable->subGeometryCount(), *meshes) << "one sub-geometry per group, as assimp makes one mesh of each";
				EXPECT_EQ(renderable->layerCount(), *meshes);
			}
		}
	}

	// Reads Shapes back layer by layer against three tables indexed by the layer number, so a
	// loader that reordered layers or shared options between them would fail.
	TEST_F(MeshRenderables, LayersTakeTheirMaterialsAndOptionsInOrder)
	{
		const auto mesh = this->resources().container< MultiLayerMeshResource >()->getResource("Shapes", true);
		ASSERT_TRUE(waitFor(mesh));
		ASSERT_EQ(mesh->status(), Status::Loaded);

		const std::vector< std::string > materials{"Red", "Green", "Blue"};
		const std::vector< PolygonMode > modes{PolygonMode::Fill, PolygonMode::Fill, PolygonMode::Point};
		// Layer 1 expects None because its definition enables the double-sided face; its
		// neighbours keep Back, which shows that the option does not spill over to other layers.
		const std::vector< CullingMode > culling{CullingMode::Back, CullingMode::None, CullingMode::Back};

		// The loop indexes layers() and the tables without a bounds check, so a wrong count must
		// end the test here.
		ASSERT_EQ(mesh->layers().size(), 3U);

		for ( uint32_t layer = 0; layer < 3; ++layer )
		{
			SCOPED_TRACE(layer);

			// The definition gives no layer names; they are made from the position, "MeshLayer0"
			// to "MeshLayer2".
			EXPECT_EQ(mesh->layers()[layer].name(), "MeshLayer" + std::to_string(layer));
			ASSERT_NE(mesh->material(layer), nullptr);
			EXPECT_EQ(mesh->material(layer)->name(), materials[layer]);
			ASSERT_NE(mesh->layerRasterizationOptions(layer), nullptr);
			EXPECT_EQ(mesh->layerRasterizationOptions(layer)->polygonMode, modes[layer]);
			EXPECT_EQ(mesh->layerRasterizationOptions(layer)->cullingMode, culling[layer]);
			EXPECT_TRUE(mesh->isOpaque(layer));
		}

		EXPECT_EQ(mesh->meshScale(), 2.0F) << "the absolute value of \"UniformScale\"";

		/* The bounds are the finest level's. */
		const auto & box = mesh->boundingBox();
		const auto & geometryBox = mesh->geometry(0)->boundingBox();
		EXPECT_EQ(box.maximum[0], geometryBox.maximum[0]);
		EXPECT_TRUE(box.isValid());
	}

	// Every definition here must end in Failed, leave the mesh not ready for instantiation and log
	// its text exactly once.
	TEST_F(MeshRenderables, BadDefinitionsFailWithTheirTexts)
	{
		// The tag is the ClassId of the class that loads the definition, and the message is
		// compared as a whole, including the resource name where the text quotes it.
		struct Case
		{
			const char * name;
			bool multiLayer;
			const char * definition;
			Severity severity;
			const char * tag;
			std::string message;
		};

		// "NameNotAString" gives no "GeometryType", so its text names the default,
		// IndexedVertexResource. "VertexGridResource" fails the load with a warning only, unlike
		// an entirely unknown type, which falls back. The last two cases miss the layer count from
		// both sides: 2 layers for 3 sub-geometries, then 2 layers for 1.
		const std::vector< Case > cases{
			{"GridType", false, R"({"GeometryType": "VertexGridResource", "GeometryName": "box", "MaterialName": "Red"})",
				Severity::Warning, "SimpleMeshResource", "Geometry resource type 'VertexGridResource' is not handled !"},
			{"NoName", false, R"({"GeometryType": "VertexResource", "MaterialName": "Red"})",
				Severity::Error, "SimpleMeshResource", "The key 'GeometryName' for 'VertexResource' is not present or not a string !"},
			{"NameNotAString", false, R"({"GeometryName": 12, "MaterialName": "Red"})",
				Severity::Error, "SimpleMeshResource", "The key 'GeometryName' for 'IndexedVertexResource' is not present or not a string !"},
			{"NoMaterial", false, R"({"GeometryName": "box", "Layers": []})",
				Severity::Error, "SimpleMeshResource", "No material definition found ! Expected 'Layers' array or 'MaterialType'/'MaterialName' keys."},
			{"NoLayers", true, R"({"GeometryName": "box"})", Severity::Error, "MeshResource", "'Layers' key doesn't exist !"},
			{"LayersObject", true, R"({"GeometryName": "box", "Layers": {"MaterialName": "Red"}})", Severity::Error, "MeshResource", "'Layers' key must be a JSON array !"},
			{"LayersEmpty", true, R"({"GeometryName": "box", "Layers": []})", Severity::Error, "MeshResource", "'Layers' array is empty !"},
			{"TooFewLayers", true, R"({"GeometryName": "regr_3429812", "Layers": [{"MaterialName": "Red"}, {"MaterialName": "Green"}]})",
				Severity::Error, "MeshResource", "Resource 'TooFewLayers' (MeshResource) structure ill-formed! There is 3 sub-geometries and 2 rendering layers!"},
			{"TooManyLayers", true, R"({"GeometryName": "box", "Layers": [{"MaterialName": "Red"}, {"MaterialName": "Green"}]})",
				Severity::Error, "MeshResource", "Resource 'TooManyLayers' (MeshResource) structure ill-formed! There is 1 sub-geometries and 2 rendering layers!"},
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);

			std::shared_ptr< Abstract > renderable;

			if ( entry.multiLayer )
			{
				renderable = this->loadDefinition< MultiLayerMeshResource >(entry.name, entry.definition);
			}
			else
			{
				renderable = this->loadDefinition< MeshResource >(entry.name, entry.definition);
			}

			// The status is read without a waitFor(), so loadDefinition() has to return a mesh
			// whose load has already ended.
			EXPECT_EQ(renderable->status(), Status::Failed);
			EXPECT_FALSE(renderable->isFlagEnabled(Abstract::IsReadyForInstantiation));
			EXPECT_EQ(m_traces.count(entry.severity, entry.tag, entry.message), 1U) << entry.message;
		}
	}

	// The counterpart of BadDefinitionsFailWithTheirTexts: these definitions are faulty too, but
	// the mesh must still reach Loaded, with a default or the nearest usable value in place of the
	// bad one.
	TEST_F(MeshRenderables, DefinitionsFallBackWhereTheLoadGoesOn)
	{
		/* An unknown "GeometryType" reads as IndexedVertexResource; a non-number scale gives 1; only the first of two
		 * layers counts for a single-layer mesh; a string "EnableDoubleSidedFace" and an unknown "DrawingMode" change nothing. */
		const auto single = this->loadDefinition< MeshResource >("Single", R"({"GeometryType": "Teapot", "GeometryName": "box", "UniformScale": "x",
			"Layers": [{"MaterialName": "Blue", "EnableDoubleSidedFace": "yes", "DrawingMode": "Wire"}, {"MaterialName": "Red"}]})");
		ASSERT_EQ(single->status(), Status::Loaded);
		// The cast looks at the actual class of the geometry, proving that "Teapot" was replaced
		// by the indexed type and not merely tolerated.
		EXPECT_NE(dynamic_cast< const Geometry::IndexedVertexResource * >(single->geometry(0)), nullptr);
		EXPECT_EQ(single->meshScale(), 1.0F);
		ASSERT_NE(single->material(0), nullptr);
		EXPECT_EQ(single->material(0)->name(), "Blue");
		EXPECT_EQ(single->material(7), single->material(0)) << "a single-layer mesh ignores the layer index";
		// The checks that follow expect the same Back and Fill as a layer that sets no option.
		EXPECT_EQ(single->layerRasterizationOptions(0)->cullingMode, CullingMode::Back);
		EXPECT_EQ(single->layerRasterizationOptions(0)->polygonMode, PolygonMode::Fill);

		/* Top-level material keys; another material type warns and loads the standard material. */
		const auto topLevel = this->loadDefinition< MeshResource >("TopLevel", R"({"GeometryName": "box", "MaterialType": "MaterialPBR", "MaterialName": "Green"})");
		ASSERT_EQ(topLevel->status(), Status::Loaded);
		EXPECT_EQ(topLevel->material(0)->name(), "Green");
		// The tag is "MeshResource" although a single-layer mesh is loading, whose other traces
		// carry "SimpleMeshResource". A search by tag has to allow for that.
		EXPECT_EQ(m_traces.count(Severity::Warning, "MeshResource", "Material resource type 'MaterialPBR' is not handled ! Using 'MaterialStandardResource' instead."), 1U);

		/* The multi-layer loader falls back to default resources where the single-layer one fails. */
		const auto fallback = this->loadDefinition< MultiLayerMeshResource >("Fallback", R"({"GeometryType": "RawVertexResource", "Layers": [{"MaterialType": "Other"}]})");
		// Two traces are expected, a warning for the geometry and an error for the missing
		// material name, and the mesh is Loaded all the same. An error in the traces is therefore
		// no proof of a failed load.
		EXPECT_EQ(m_traces.count(Severity::Warning, "MeshResource", "Geometry resource type 'RawVertexResource' is not handled !"), 1U);
		EXPECT_EQ(m_traces.count(Severity::Error, "MeshResource", "The key 'MaterialName' for 'MaterialStandardResource' is not present or not a string !"), 1U);
		ASSERT_EQ(fallback->status(), Status::Loaded);
		EXPECT_EQ(fallback->geometry(0)->name(), Resources::Default);
		EXPECT_EQ(fallback->material(0)->name(), Resources::Default);
	}

	// Pins what a caller gets for a layer that does not exist. The answers differ by query:
	// material() falls back to layer 0, layerRasterizationOptions() gives null, isOpaque() gives
	// true and requiresGrabPass() gives false.
	TEST_F(MeshRenderables, LayerQueriesPastTheLayersAndWithoutLayers)
	{
		const auto mesh = this->resources().container< MultiLayerMeshResource >()->getResource("Shapes", true);
		ASSERT_TRUE(waitFor(mesh));

		EXPECT_EQ(mesh->material(5), mesh->material(0));
		EXPECT_EQ(m_traces.count(Severity::Error, "MeshResource", "MeshResource::material(), layer index 5 overflow on 'Shapes' !"), 1U);
		// Index 3 is the first one past the three layers, so this also checks the boundary itself.
		// Callers have to test the pointer, as there is no fallback to layer 0 here.
		EXPECT_EQ(mesh->layerRasterizationOptions(3), nullptr);
		EXPECT_EQ(m_traces.count(Severity::Error, "MeshResource", "MeshResource::layerRasterizationOptions(), layer index 3 overflow on 'Shapes' !"), 1U);
		EXPECT_TRUE(mesh->isOpaque(9));
		EXPECT_EQ(m_traces.count(Severity::Error, "MeshResource", "MeshResource::isOpaque(), layer index 9 overflow on 'Shapes' !"), 1U);
		// Taken after the three overflow errors above, so that the comparison sees only what
		// requiresGrabPass() adds.
		const auto errorsBefore = m_traces.entries().size();
		EXPECT_FALSE(mesh->requiresGrabPass(5));
		EXPECT_EQ(m_traces.entries().size(), errorsBefore) << "the grab-pass query answers past the layers silently";

		/* A mesh without any layer answers null and opaque, reading nothing. */
		const MultiLayerMeshResource empty{this->resources(), "Empty"};
		EXPECT_EQ(empty.layerCount(), 0U);
		EXPECT_EQ(empty.material(0), nullptr);
		EXPECT_TRUE(empty.isOpaque(0));
		EXPECT_FALSE(empty.requiresGrabPass(0));
		EXPECT_EQ(empty.layerRasterizationOptions(0), nullptr);
		// With no level attached there is nothing to clamp to, so the geometry is null; the bounds
		// below then come out as an invalid box and a sphere of radius zero.
		EXPECT_EQ(empty.geometry(0), nullptr);
		EXPECT_EQ(empty.subGeometryCount(), 0U);
		EXPECT_FALSE(empty.boundingBox().isValid());
		EXPECT_EQ(empty.boundingSphere().radius, 0.0F);
	}

	// Covers the limit of 8 levels of detail in both ways of giving them, one by one through
	// setGeometry() and as a list through load().
	TEST_F(MeshRenderables, LevelsStopAtEightAndTheQueriesClampTheLevel)
	{
		const auto box = this->indexedGeometry("box");
		const auto wuson = this->indexedGeometry("WusonOBJ");

		auto mesh = std::make_shared< MeshResource >(this->resources(), "Levels");
		EXPECT_EQ(mesh->geometry(0), nullptr);
		EXPECT_EQ(mesh->levelOfDetailCount(), 0U);
		// Opens the loading phase by hand. Geometries are attached while it lasts; a mesh that is
		// past its load refuses them, as CodeLoadsAndReadiness shows.
		ASSERT_TRUE(mesh->initializeEnqueuing(false));

		for ( int level = 0; level < 8; ++level )
		{
			// Alternates the two geometries, so even levels hold wuson and odd levels hold box.
			// Level 1 and the last one, level 7, are therefore box, and a query for level 20 that
			// clamps to 7 can be told from one that falls back to level 0.
			ASSERT_TRUE(mesh->setGeometry(level % 2 == 0 ? wuson : box)) << level;
		}

		// The ninth geometry is refused, and the eight already attached stay in place.
		EXPECT_FALSE(mesh->setGeometry(wuson));
		EXPECT_EQ(m_traces.count(Severity::Error, "SimpleMeshResource", "The renderable object 'Levels' already holds 8 levels of detail, the geometry is refused."), 1U);
		EXPECT_EQ(mesh->levelOfDetailCount(), 8U);
		EXPECT_EQ(mesh->geometry(1), box.get());
		EXPECT_EQ(mesh->geometry(20), box.get()) << "a level past the last answers the coarsest";
		// Compares addresses, not values: the mesh hands out the finest level's own box by
		// reference, so that reference must not outlive the geometry.
		EXPECT_EQ(&mesh->boundingBox(), &wuson->boundingBox());

		EXPECT_FALSE(mesh->setGeometry(nullptr));
		// Only the beginning of the text is matched, because it goes on with the object's address,
		// which changes from run to run.
		EXPECT_TRUE(m_traces.anyContains("The geometry resource is null ! Unable to attach it to the renderable object 'Levels' 0x"));
		EXPECT_FALSE(mesh->setMaterial(nullptr));
		EXPECT_TRUE(m_traces.anyContains("The material resource is null ! Unable to attach it to the renderable object 'Levels' 0x"));

		/* The list form refuses more than 8 levels and a null one; levels of other sub-geometry counts fail the check. */
		const auto red = this->material("Red");
		// One more than the limit; the same geometry may fill several levels, so the count alone
		// causes the refusal.
		const std::vector< std::shared_ptr< Geometry::Interface > > nine(9, wuson);
		auto tooMany = std::make_shared< MultiLayerMeshResource >(this->resources(), "Nine");
		EXPECT_FALSE(tooMany->load(nine, {red}));
		EXPECT_EQ(m_traces.count(Severity::Error, "MeshResource", "Mesh 'Nine' was given 9 levels of detail, the ceiling is 8 !"), 1U);

		auto withNull = std::make_shared< MultiLayerMeshResource >(this->resources(), "WithNull");
		EXPECT_FALSE(withNull->load(std::vector< std::shared_ptr< Geometry::Interface > >{wuson, nullptr}, {red}));
		EXPECT_EQ(m_traces.count(Severity::Error, "MeshResource", "Level of detail 1 of mesh 'WithNull' is null !"), 1U);

		const auto shapes = this->indexedGeometry("regr_3429812");
		auto mismatched = std::make_shared< MultiLayerMeshResource >(this->resources(), "Mismatched");
		// The three materials match the 3 sub-geometries of the finest level, which leaves level
		// 2, box with 1, as the only mismatch. The returned value is dropped on purpose, since the
		// verdict is read from the status once the load has ended.
		static_cast< void >(mismatched->load(std::vector< std::shared_ptr< Geometry::Interface > >{shapes, shapes, box}, {red, red, red}));
		ASSERT_TRUE(waitFor(mismatched));
		EXPECT_EQ(mismatched->status(), Status::Failed);
		EXPECT_EQ(m_traces.count(Severity::Error, "MeshResource",
			"Resource 'Mismatched' (MeshResource) structure ill-formed! Level of detail 2 exposes 1 sub-geometries where the finest one exposes 3!"), 1U);
	}

	// Follows the readiness flag through loads made from code, then checks the arguments those
	// loads refuse and the default meshes.
	TEST_F(MeshRenderables, CodeLoadsAndReadiness)
	{
		const auto box = this->indexedGeometry("box");
		const auto blue = this->material("Blue");

		/* A null material is allowed for a single-layer mesh and leaves it opaque. */
		auto bare = std::make_shared< MeshResource >(this->resources(), "Bare");
		RasterizationOptions options{};
		// Front differs from the Back seen on layers without options, so the check below can tell
		// that the given options were kept.
		options.cullingMode = CullingMode::Front;
		EXPECT_TRUE(bare->load(box, nullptr, options));
		ASSERT_TRUE(waitFor(bare));
		ASSERT_EQ(bare->status(), Status::Loaded);
		EXPECT_TRUE(bare->isFlagEnabled(Abstract::IsReadyForInstantiation));
		EXPECT_EQ(bare->material(0), nullptr);
		EXPECT_TRUE(bare->isOpaque(0));
		EXPECT_EQ(bare->layerRasterizationOptions(0)->cullingMode, CullingMode::Front);

		/* Past its load a mesh refuses another geometry or material, and what its readers see stays as it was. */
		EXPECT_FALSE(bare->setMaterial(blue));
		EXPECT_FALSE(bare->setGeometry(box));
		EXPECT_TRUE(bare->isFlagEnabled(Abstract::IsReadyForInstantiation));
		EXPECT_EQ(bare->material(0), nullptr);
		EXPECT_EQ(bare->levelOfDetailCount(), 1U);

		/* While loading, an attached geometry clears the readiness until the dependencies complete. */
		auto pending = std::make_shared< MeshResource >(this->resources(), "Pending");
		ASSERT_TRUE(pending->initializeEnqueuing(false));
		// Set by hand beforehand; otherwise the flag would be down already and the check after
		// setGeometry() would prove nothing.
		pending->enableFlag(Abstract::IsReadyForInstantiation);
		EXPECT_TRUE(pending->setGeometry(box));
		EXPECT_FALSE(pending->isFlagEnabled(Abstract::IsReadyForInstantiation));
		// Closes the phase opened by initializeEnqueuing(). Without this call the load would stay
		// open and the flag would not be expected to return.
		EXPECT_TRUE(pending->setLoadSuccess(true));
		ASSERT_TRUE(waitFor(pending));
		EXPECT_TRUE(pending->isFlagEnabled(Abstract::IsReadyForInstantiation));

		/* The multi-layer code loads: a null geometry or material is refused with its text. */
		auto noGeometry = std::make_shared< MultiLayerMeshResource >(this->resources(), "NoGeometry");
		// The empty pointer is given its type so that the overload taking one geometry is chosen,
		// not the one taking a list of levels.
		EXPECT_FALSE(noGeometry->load(std::shared_ptr< Geometry::Interface >{}, blue));
		EXPECT_EQ(m_traces.count(Severity::Error, "MeshResource", "Unable to set geometry for mesh 'NoGeometry' !"), 1U);

		auto noMaterial = std::make_shared< MultiLayerMeshResource >(this->resources(), "NoMaterial");
		EXPECT_FALSE(noMaterial->load(box, std::shared_ptr< Material::Interface >{}));
		EXPECT_EQ(m_traces.count(Severity::Error, "MeshResource", "Unable to set material for mesh 'NoMaterial' !"), 1U);

		auto nullInList = std::make_shared< MultiLayerMeshResource >(this->resources(), "NullInList");
		// A list that is not empty but holds a null entry has its own text, distinct from that of
		// a single null material.
		EXPECT_FALSE(nullInList->load(box, std::vector< std::shared_ptr< Material::Interface > >{nullptr}));
		EXPECT_EQ(m_traces.count(Severity::Error, "MeshResource", "One material of the list is empty !"), 1U);

		/* The default meshes: the default geometry with the default material. */
		const auto defaultMesh = this->resources().container< MeshResource >()->getResource(Resources::Default);
		ASSERT_TRUE(waitFor(defaultMesh));
		EXPECT_EQ(defaultMesh->status(), Status::Loaded);
		EXPECT_EQ(defaultMesh->geometry(0)->name(), Resources::Default);
		const auto defaultLayered = this->resources().container< MultiLayerMeshResource >()->getResource(Resources::Default);
		ASSERT_TRUE(waitFor(defaultLayered));
		EXPECT_EQ(defaultLayered->status(), Status::Loaded);
		// One layer, since the default geometry has to pass the same pairing of layers and
		// sub-geometries.
		EXPECT_EQ(defaultLayered->layerCount(), 1U);
	}

	// Code that knows only the renderable base can ask for skeletal data and reach the trait by a
	// cast.
	TEST_F(MeshRenderables, SkeletalDataIsFoundThroughTheBase)
	{
		auto mesh = std::make_shared< MeshResource >(this->resources(), "Skinned");
		const Abstract & base = *mesh;
		EXPECT_FALSE(base.hasSkeletalData());

		Base::Animation::Skin< float > skin;
		skin.joints = {0};
		// The skin has one joint, so the false answer below can only come from the missing
		// skeleton.
		mesh->setSkeletalData(nullptr, skin, {});
		EXPECT_FALSE(base.hasSkeletalData()) << "a skin without a skeleton is no skeletal data";

		// Searches the complete object behind the base reference, and gives null, not an
		// exception, for a renderable without the trait.
		auto * trait = dynamic_cast< const SkeletalDataTrait * >(&base);
		ASSERT_NE(trait, nullptr);
		EXPECT_TRUE(trait->autoPlay());
		EXPECT_TRUE(trait->startClip().empty());
		// The skin is kept even though no skeleton came with it, so a filled skin must not be read
		// as a sign of skeletal data; hasSkeletalData() is the test for that.
		EXPECT_EQ(trait->skin().joints.size(), 1U);
	}
}
