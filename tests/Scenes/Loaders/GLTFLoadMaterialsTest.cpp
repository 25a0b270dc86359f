/*
 * Tests how the materials of a parsed glTF become named resources of a manager. The fixture starts
 * a renderer and a resource environment, attaches the renderer to the manager, and supplies
 * default images in place of decoded ones, so a test has to build a document and call
 * loadMaterials(). One large document covers naming, variants, texture sharing and repeated
 * loading; a second one has no materials at all.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Graphics/ImageResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Resources/Manager.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Scenes/Loaders/GLTFMaterials.hpp"
#include "Scenes/Loaders/GLTFTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

namespace
{
	using namespace Ovl;
	namespace GLTF = Scenes::Loaders::GLTF;

#include "Graphics/ImageResource.hpp"
#include "Resources/Manager.hpp"
#include "Resources/ResourcesTesting.hpp"

	/* Materials registered in a manager with the image, 2D texture and standard material containers (nothing drawn). */
	class GLTFLoadMaterialsTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				// The renderer comes first because the manager is given a pointer to it at the end
				// of this method.
				ASSERT_TRUE(m_renderer.start());
				ASSERT_TRUE(m_environment.servicesUp());
				m_manager = &m_environment.start([] (Resources::Manager & manager) {
					manager.declareContainer< Graphics::ImageResource >("Image manager", "Images");
					manager.declareContainer< Graphics::TextureResource::Texture2D >("Texture 2D manager", "Images");
					manager.declareContainer< Graphics::Material::StandardResource >("Standard material manager", "Materials");
				});
				m_manager->setGraphicsRenderer(&m_renderer.renderer());
			}

			void
			TearDown () override
			{
				// GoogleTest runs TearDown() even after a fatal failure in SetUp(), so the manager
				// may still be null. Otherwise the renderer is detached first, while the manager
				// still exists, and the environment is stopped after that.
				if ( m_manager != nullptr )
				{
					m_manager->setGraphicsRenderer(nullptr);
					m_environment.stop();
				}
			}

			/** @brief One image slot per document image, each the image store's default (never decoded here). */
			[[nodiscard]]
			GLTF::LoadedImages
			images (size_t count) const
			{
				GLTF::LoadedImages loaded;
				// The slots share one default image, because names and sharing are tested here and
				// not pixels. The null compressed entries leave that image as the one source for
				// its index.
				loaded.images.assign(count, m_manager->container< Graphics::ImageResource >()->getResource(Resources::Default, false));
				loaded.compressedImages.assign(count, nullptr);

				return loaded;
			}

			Tests::ScratchDirectory m_scratch;
			// Declared before m_environment and thus destroyed after it, so the renderer outlives
			// the environment that runs the manager.
			Tests::RendererHarness m_renderer{{"--window-less"}};
			Tests::ResourcesEnvironment m_environment;
			Resources::Manager * m_manager{nullptr};
	};

	TEST_F(GLTFLoadMaterialsTest, MaterialsTheirVariantsAndTexturesAreRegisteredOnceByName)
	{
		Tests::GLTFTesting::Triangle triangle;
		auto & document = triangle.document;
		/* The primitive draws vertex colours and lacks TEXCOORD_1. */
		document["meshes"][0]["primitives"][0]["attributes"]["COLOR_0"] = 0;
		// Primitive 0 has COLOR_0 but no TEXCOORD_1; primitive 1 has neither. The extra material
		// variants depend on the primitives that use a material, so material 1 must get none.
		document["meshes"][0]["primitives"][0]["material"] = 0;
		document["meshes"][0]["primitives"][1]["attributes"]["POSITION"] = 0;
		document["meshes"][0]["primitives"][1]["material"] = 1;
		document["images"][0]["uri"] = "albedo.png";
		document["textures"][0]["name"] = "Albedo";
		document["textures"][0]["source"] = 0;
		document["textures"][1]["source"] = 0;
		document["textures"][1]["sampler"] = 0;
		document["textures"][2]["extensions"]["KHR_texture_basisu"]["source"] = 0;
		document["samplers"][0]["wrapS"] = 33071;
		/* 0: four references to texture 0 in two usages, a clamped metallic-roughness map, a normal map on set 1. */
		auto & paint = document["materials"][0];
		paint["name"] = "Paint";
		paint["pbrMetallicRoughness"]["baseColorTexture"]["index"] = 0;
		paint["pbrMetallicRoughness"]["metallicRoughnessTexture"]["index"] = 1;
		paint["emissiveTexture"]["index"] = 0;
		paint["occlusionTexture"]["index"] = 0;
		paint["normalTexture"]["index"] = 1;
		paint["normalTexture"]["texCoord"] = 1;
		/* 1: a texture with only a KHR_texture_basisu source; 2: a reference past the textures. */
		document["materials"][1]["pbrMetallicRoughness"]["baseColorTexture"]["index"] = 2;
		document["materials"][2]["name"] = "Lost";
		// Textures 0 to 2 exist, so 9 is out of range. The material is still created and the load
		// still succeeds.
		document["materials"][2]["pbrMetallicRoughness"]["baseColorTexture"]["index"] = 9;

		auto asset = Tests::GLTFTesting::parseFile(triangle.write(m_scratch.path()));
		ASSERT_TRUE(asset.has_value());
		const std::string prefix{"glTF:/models/car/"};

		Tests::TraceCapture traces;
		GLTF::LoadedMaterials loaded;
		EXPECT_TRUE(GLTF::loadMaterials(*m_manager, *asset->gltf, prefix, {}, this->images(1), loaded));
		EXPECT_EQ(traces.count(Base::Severity::Warning, "GLTFLoader", "Material 0 samples TEXCOORD_1, which a primitive of mesh 'Tri' lacks (invalid glTF): that primitive samples TEXCOORD_0."), 1U);

		ASSERT_EQ(loaded.materials.size(), 3U);
		// One flag per material: Paint reads its normal map from set 1, the other two stay on set
		// 0.
		EXPECT_EQ(loaded.samplesSecondarySet, (std::vector< uint8_t >{1, 0, 0}));
		// The index is part of the name, which keeps equally named materials apart: a named one
		// gives Paint-0, an unnamed one just 1.
		EXPECT_EQ(loaded.materials[0]->name(), prefix + "Material/Paint-0");
		EXPECT_EQ(loaded.materials[1]->name(), prefix + "Material/1");
		EXPECT_EQ(loaded.materials[2]->name(), prefix + "Material/Lost-2");
		// Variants are extra materials beside the base one: -vc for primitives with vertex
		// colours, -uv0 for primitives that lack the second coordinate set.
		ASSERT_NE(loaded.vertexColorMaterials[0], nullptr);
		EXPECT_EQ(loaded.vertexColorMaterials[0]->name(), prefix + "Material/Paint-0-vc");
		ASSERT_NE(loaded.primarySetMaterials[0], nullptr);
		EXPECT_EQ(loaded.primarySetMaterials[0]->name(), prefix + "Material/Paint-0-uv0");
		EXPECT_EQ(loaded.vertexColorMaterials[1], nullptr) << "its primitive has no COLOR_0";
		EXPECT_EQ(loaded.primarySetMaterials[1], nullptr);

		/* Texture 0: one sRGB texture for the base colour and the emission, one data texture for the occlusion. */
		ASSERT_EQ(loaded.textures.size(), 3U);
		// Three slots per texture, one per usage: 0 for plain data, 1 for sRGB colour, 2 for
		// normal maps. A slot stays null when no material uses the texture that way, as slot 2
		// does here.
		const auto & albedo = loaded.textures[0];
		ASSERT_NE(albedo[1], nullptr);
		EXPECT_EQ(albedo[1]->name(), prefix + "Texture/Albedo-0-srgb");
		ASSERT_NE(albedo[0], nullptr);
		EXPECT_EQ(albedo[0]->name(), prefix + "Texture/Albedo-0-data");
		EXPECT_EQ(albedo[2], nullptr);
		/* Texture 1: clamped on U, so never packed: its own data texture, and a normal map. */
		ASSERT_NE(loaded.textures[1][0], nullptr);
		EXPECT_EQ(loaded.textures[1][0]->name(), prefix + "Texture/1-data");
		// The sampler sets wrapS alone, so U is clamped and V keeps the glTF default, Repeat.
		EXPECT_EQ(loaded.textures[1][0]->addressModeU(), Graphics::TextureResource::AddressMode::ClampToEdge);
		EXPECT_EQ(loaded.textures[1][0]->addressModeV(), Graphics::TextureResource::AddressMode::Repeat);
		ASSERT_NE(loaded.textures[1][2], nullptr);
		EXPECT_EQ(loaded.textures[1][2]->name(), prefix + "Texture/1-normal");
		/* Texture 2 reaches its image through KHR_texture_basisu. */
		ASSERT_NE(loaded.textures[2][1], nullptr);
		EXPECT_EQ(loaded.textures[2][1]->name(), prefix + "Texture/2-srgb");

		/* The same file again: every resource is found, none made anew. */
		Tests::TraceCapture again;
		GLTF::LoadedMaterials second;
		EXPECT_TRUE(GLTF::loadMaterials(*m_manager, *asset->gltf, prefix, {}, this->images(1), second));

		for ( size_t index = 0; index < 3; ++index )
		{
			EXPECT_EQ(second.materials[index], loaded.materials[index]) << index;
			// Compares the three slots as pointers, so a null slot has to be null again.
			EXPECT_EQ(second.textures[index], loaded.textures[index]) << index;
		}

		EXPECT_EQ(second.vertexColorMaterials[0], loaded.vertexColorMaterials[0]);
		EXPECT_EQ(second.primarySetMaterials[0], loaded.primarySetMaterials[0]);
	}

	TEST_F(GLTFLoadMaterialsTest, AFileWithoutMaterialsCreatesNothing)
	{
		Tests::GLTFTesting::Triangle triangle;
		auto asset = Tests::GLTFTesting::parseFile(triangle.write(m_scratch.path()));
		ASSERT_TRUE(asset.has_value());

		Tests::TraceCapture traces;
		GLTF::LoadedMaterials loaded;
		// Leftover entries that loadMaterials() must clear even when it has nothing to add.
		loaded.materials.resize(2);
		EXPECT_TRUE(GLTF::loadMaterials(*m_manager, *asset->gltf, "glTF:/t/", {}, this->images(0), loaded));
		EXPECT_TRUE(loaded.materials.empty());
		EXPECT_TRUE(loaded.textures.empty());
		EXPECT_TRUE(traces.entries().empty());
	}
}
