/*
 * Hands hand-built glTF structures to meshLayers() and geometryFlags() and compares the results
 * with tables of expected values, without parsing a file. The first test gives each primitive one
 * situation of material choice and matches layers to expectations by position, so both lists must
 * keep the same order. The second builds small shapes and checks the whole flag mask each one
 * yields.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Scenes/Loaders/GLTFMeshResources.hpp"
#include "Support/GraphicsDoubles.hpp"

namespace
{
	using namespace Ovl;
	namespace GLTF = Scenes::Loaders::GLTF;
	using Graphics::CullingMode;
	using MaterialPointer = std::shared_ptr< Graphics::Material::Interface >;

	// Every call makes a separate object, which lets the tests tell the candidate materials apart
	// by pointer.
	[[nodiscard]]
	MaterialPointer
	material (const std::string & name)
	{
		return std::make_shared< Graphics::Material::StandardResource >(Tests::FakeServiceProvider::instance(), name);
	}

	// Each attribute gets accessor index 0, as the tests here rely on attribute names and not on
	// vertex data. In glTF, mode 4 is a triangle list and mode 1 a line list; a null material
	// index means the primitive names no material.
	[[nodiscard]]
	GLTF::Primitive
	primitive (uint32_t mode, std::optional< uint64_t > materialIndex, std::vector< std::string > extraAttributes = {})
	{
		GLTF::Primitive value;
		value.mode = mode;
		value.material = materialIndex;
		value.attributes.emplace_back("POSITION", 0);

		for ( auto & attribute : extraAttributes )
		{
			value.attributes.emplace_back(std::move(attribute), 0);
		}

		return value;
	}

	TEST(GLTFMeshResourcesTest, EachTrianglePrimitiveTakesTheVariantThatFitsItAndItsCulling)
	{
		/* Materials: 0 plain with a vertex-colour variant, 1 double-sided, 2 sampling set 1 with a primary-set variant,
		 * 3 sampling set 1 whose primary-set variant failed. */
		GLTF::Document document;
		document.materials.resize(4);
		document.materials[1].doubleSided = true;

		GLTF::LoadedMaterials loaded;
		loaded.materials = {material("m0"), material("m1"), material("m2"), material("m3")};
		loaded.vertexColorMaterials = {material("m0-vc"), nullptr, nullptr, nullptr};
		// A null entry has two meanings, told apart by samplesSecondarySet: material 0 has 0 there
		// and needs no variant, while material 3 has 1, so its null stands for a variant that
		// failed and the fallback is expected.
		loaded.primarySetMaterials = {nullptr, nullptr, material("m2-uv0"), nullptr};
		loaded.samplesSecondarySet = {0, 0, 1, 1};
		const auto fallback = material("Default");

		GLTF::MeshData mesh;
		// The line list at index 1 yields no layer, so later primitives shift down by one:
		// primitives[2] is checked against expected[1]. Ten primitives, less that one and the
		// positionless one, give eight layers.
		mesh.primitives = {
			primitive(4, 0, {"COLOR_0"}),
			primitive(1, 0),
			primitive(4, std::nullopt, {"COLOR_0"}),
			primitive(4, 1),
			primitive(4, 2, {"COLOR_0"}),
			primitive(4, 2, {"TEXCOORD_1"}),
			primitive(4, 3),
			primitive(4, 9),
			primitive(4, 0),
		};
		/* A triangle list without positions makes no sub-geometry either. */
		mesh.primitives.emplace_back().mode = 4;

		struct Expected
		{
			const char * label;
			MaterialPointer material;
			CullingMode culling;
		};

		const std::vector< Expected > expected{
			{"COLOR_0 with a vertex-colour variant", loaded.vertexColorMaterials[0], CullingMode::Back},
			{"no material: the default, its colours not drawn", fallback, CullingMode::Back},
			{"double-sided", loaded.materials[1], CullingMode::None},
			{"lacking TEXCOORD_1: the primary-set variant wins over COLOR_0", loaded.primarySetMaterials[2], CullingMode::Back},
			{"with TEXCOORD_1: the plain material", loaded.materials[2], CullingMode::Back},
			{"a primary-set variant that failed: the default", fallback, CullingMode::Back},
			{"a material past the list: the default", fallback, CullingMode::Back},
			{"no COLOR_0: the plain material", loaded.materials[0], CullingMode::Back},
		};

		const auto layers = GLTF::meshLayers(document, mesh, loaded, fallback, {});
		// Must stop the test on a mismatch, since the loop below indexes layers up to the size of
		// expected.
		ASSERT_EQ(layers.size(), expected.size()) << "one layer per sub-geometry, the line list and the positionless list left out";

		for ( size_t index = 0; index < expected.size(); ++index )
		{
			SCOPED_TRACE(expected[index].label);
			// Shared pointers compare by address, so the layer must hold this very object.
			EXPECT_EQ(layers[index].material, expected[index].material);
			EXPECT_EQ(layers[index].options.cullingMode, expected[index].culling);
			EXPECT_EQ(layers[index].options.polygonMode, Graphics::PolygonMode::Fill);
			EXPECT_FALSE(layers[index].options.depthBiasEnabled);
		}

		Scenes::Loaders::LoaderOptions noCulling;
		// Overrides the single-sided materials too, which gave Back above.
		noCulling.disableFaceCulling = true;

		for ( const auto & layer : GLTF::meshLayers(document, mesh, loaded, fallback, noCulling) )
		{
			EXPECT_EQ(layer.options.cullingMode, CullingMode::None);
		}
	}

	TEST(GLTFMeshResourcesTest, GeometryFlagsFollowTheDescribedShape)
	{
		using namespace Graphics::Geometry;
		using Shape = Base::VertexFactory::Shape< float, uint32_t >;

		const auto shapeWithJoint = [] (int32_t joint) {
			auto shape = std::make_shared< Shape >();
			shape->vertices().resize(3);
			// Joint 0 is a valid joint and -1 means none, so a check for a joint above 0 would
			// miss the skinned case.
			shape->vertices()[0].influences[0] = joint;

			return shape;
		};

		struct FlagCase
		{
			const char * label;
			GLTF::Mesh mesh;
			uint32_t flags;
		};

		constexpr uint32_t Always = EnableTangentSpace | EnablePrimaryTextureCoordinates;
		const std::vector< FlagCase > cases{
			{"a plain shape", {"g", "m", shapeWithJoint(-1), false, false, false}, Always},
			{"joint 0 on the first vertex: skinned", {"g", "m", shapeWithJoint(0), false, false, false}, Always | EnableInfluence | EnableWeight},
			{"vertex colours", {"g", "m", shapeWithJoint(-1), false, true, false}, Always | EnableVertexColor},
			{"set 1", {"g", "m", shapeWithJoint(-1), true, false, true}, Always | EnableSecondaryTextureCoordinates},
			{"an empty shape is never skinned", {"g", "m", std::make_shared< Shape >(), false, false, false}, Always},
		};

		for ( const auto & testCase : cases )
		{
			// Compares the full mask, so a surplus flag fails as a lacking one does.
			EXPECT_EQ(GLTF::geometryFlags(testCase.mesh), testCase.flags) << testCase.label;
		}
	}
}
