#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Base/Math/ImposterCellFrame.hpp"
#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/Geometry/ResourceGenerator.hpp"
#include "Graphics/ImposterAtlas.hpp"
#include "Graphics/RenderTarget/ImposterBake.hpp"
#include "Graphics/Material/Component/Texture.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Types.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/Toolkit.hpp"
#include "SceneFrameTesting.hpp"
#include "ImposterTreeTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TextureImages.hpp"
#include "Support/TraceCapture.hpp"

/* The toolkit's shared resources and HLOD proxies in the renderer's frame, on a window-less 64 x 64 swap chain over
 * lavapipe (validation on): the coloured materials by their printed names, the proxy's messages, its exclusion from
 * physics, and its drawing from the minimum distance on (a 4 m cube seen along -Z from 50 m covers the centre of the
 * frame, as the pinhole projection of its front face reaches ±7 pixels with a 20° field of view; from 5 m it is not drawn). */

namespace Ovl::Scenes
{
	namespace
	{
		using Base::Severity;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Layer = Toolkit::HLODLayer;
		using Kind = Toolkit::HLODLayerKind;

		constexpr uint32_t FrameSize{64};

		[[nodiscard]]
		std::array< uint8_t, 3 >
		pixelAt (const std::vector< uint8_t > & image, uint32_t column, uint32_t row)
		{
			const auto index = (static_cast< size_t >(row) * FrameSize + column) * 4;

			return {image[index], image[index + 1], image[index + 2]};
		}

		/** @brief A 4 m cube whose twelve triangles form the groups starting at the given triangles. */
		Toolkit::Shape
		groupedCube (const std::vector< uint32_t > & groupStarts)
		{
			Base::VertexFactory::ShapeBuilderOptions< float > options{};
			options.enableNormal = true;

			auto cube = Base::VertexFactory::ShapeGenerator::generateCuboid< float, uint32_t >(4.0F, 4.0F, 4.0F, options);
			cube.groups().clear();

			for ( const auto start : groupStarts )
			{
				cube.groups().emplace_back(start, 0);
			}

			return cube;
		}

		class ToolkitFrameTest : public Tests::SceneFrameTesting::Fixture
		{
			protected:

				ToolkitFrameTest () : Fixture{FrameSize, "ToolkitFrame", 1000.0F} { }

				void
				SetUp () override
				{
					Fixture::SetUp();

					if ( this->HasFatalFailure() || this->IsSkipped() )
					{
						return;
					}

					m_toolkit = std::make_unique< Toolkit >(m_renderer.platform().settings(), this->resources(), m_scene);

					/* The proxies are lit: a white ambient light tells them from the black clear colour. */
					m_scene->lightSet().setAmbientLightColor(Base::PixelFactory::White);
					m_scene->lightSet().setAmbientLightIntensity(1.0F);
					m_scene->refreshAmbientLightProperties();
				}

				void
				TearDown () override
				{
					m_toolkit.reset();
					Fixture::TearDown();
				}

				/** @brief Two frames looking along -Z from (0, 0, distance), the last one read back. */
				[[nodiscard]]
				std::vector< uint8_t >
				lookFrom (float distance)
				{
					m_camera->setTechnicalFieldOfView(20.0F);
					m_camera->move(Frame{Vector3{0.0F, 0.0F, distance}});
					this->renderOneFrame();
					this->renderOneFrame();

					return this->presentedImage();
				}

				std::unique_ptr< Toolkit > m_toolkit;
		};

		/* The vegetation materials over real images: ImageMagick writes N-albedo, N-alpha, N-normal and N-roughness into
		 * the "Images" store before the containers start; the store material "Red" of the fixture stands for a declared one. */
		class ToolkitVegetationTest : public ToolkitFrameTest
		{
			protected:

				using TextureComponent = Graphics::Material::Component::Texture;

				void
				prepareStores (Tests::ResourcesEnvironment & environment) override
				{
					OVALIS_REQUIRE_TOOL("convert");

					const auto images = environment.dataStores() / "Images";
					std::filesystem::create_directories(images);

					/* Leaf: albedo and alpha; Needle: albedo only; Oak: albedo, normal, roughness; Pine and Red: albedo only. */
					for ( const auto & [file, colour] : std::vector< std::pair< std::string, std::string > >{
						{"Leaf-albedo", "rgb(40,160,40)"}, {"Leaf-alpha", "gray(50%)"},
						{"Needle-albedo", "rgba(20,90,20,0.5)"},
						{"Oak-albedo", "rgb(120,80,40)"}, {"Oak-normal", "rgb(128,128,255)"}, {"Oak-roughness", "gray(70%)"},
						{"Pine-albedo", "rgb(90,60,30)"}, {"Red-albedo", "rgb(10,10,10)"}} )
					{
						ASSERT_EQ(Tests::runTool({"convert", "-size", "8x8", "xc:" + colour, (images / (file + ".png")).string()}), 0) << file;
					}
				}

				[[nodiscard]]
				static const TextureComponent *
				textureOf (const Graphics::Material::StandardResource & material, Graphics::ComponentType type)
				{
					return dynamic_cast< const TextureComponent * >(material.component(type));
				}
		};
	}

	TEST_F(ToolkitFrameTest, AColouredMaterialIsNamedAfterItsPrintedColourAndSharedByColoursThatPrintAlike)
	{
		const auto red = m_toolkit->getColoredMaterialResource({1.0F, 0.0F, 0.0F, 1.0F});
		ASSERT_NE(red, nullptr);
		EXPECT_EQ(red->name(), "+Color(Color(1.0000, 0.0000, 0.0000, 1.0000))");

		EXPECT_EQ(m_toolkit->getColoredMaterialResource({1.0F, 0.00001F, 0.0F, 1.0F}), red) << "prints alike at 4 decimals";

		const auto green = m_toolkit->getColoredMaterialResource({0.0F, 0.5F, 0.0F, 1.0F});
		ASSERT_NE(green, nullptr);
		EXPECT_NE(green, red);
		EXPECT_EQ(green->name(), "+Color(Color(0.0000, 0.5000, 0.0000, 1.0000))");
	}

	TEST_F(ToolkitFrameTest, AProxyWithNothingToDrawIsRefusedWithItsMessage)
	{
		const auto sharedMaterial = m_toolkit->getColoredMaterialResource({0.2F, 0.2F, 0.8F, 1.0F});

		struct RefusalCase
		{
			const char * label;
			std::vector< uint32_t > groups;
			std::vector< Layer > layers;
			bool withMaterial;
			std::string message;
		};

		const std::vector< RefusalCase > cases{
			{"a layer too many", {0, 6}, {{Kind::VertexColour}, {Kind::VertexColour}, {Kind::Skipped}}, true, "generateHLODProxy(): 'Proxy' has 2 layers but 3 descriptions !"},
			{"every layer skipped", {0, 6}, {{Kind::Skipped}, {Kind::Skipped}}, true, "generateHLODProxy(): 'Proxy' has nothing to draw or a material failed !"},
			{"shared layers without a material", {0, 6}, {{Kind::SharedMaterial}, {Kind::SharedMaterial}}, false, "generateHLODProxy(): 'Proxy' has nothing to draw or a material failed !"},
			/* The third group starts before the second, which ends there: the second is empty, not a range running backwards. */
			{"a group starting before the previous one", {0, 6, 3}, {{Kind::Skipped}, {Kind::SharedMaterial}, {Kind::Skipped}}, true, "generateHLODProxy(): 'Proxy' has nothing to draw or a material failed !"},
			{"two groups at one triangle, the empty one coloured", {0, 0}, {{Kind::VertexColour}, {Kind::Skipped}}, true, "generateHLODProxy(): 'Proxy' has nothing to draw or a material failed !"}
		};

		for ( const auto & [label, groups, layers, withMaterial, message] : cases )
		{
			Tests::TraceCapture capture;
			Toolkit::HLODOptions options{};
			options.sharedMaterial = withMaterial ? sharedMaterial : nullptr;

			const auto built = m_toolkit->generateHLODProxy("Proxy", groupedCube(groups), layers, options);

			EXPECT_EQ(built.entity, nullptr) << label;
			EXPECT_EQ(built.component, nullptr) << label;
			EXPECT_EQ(capture.count(Severity::Error, Toolkit::TracerTag, message), 1U) << label;
		}

		EXPECT_TRUE(m_scene->staticEntityNames().empty()) << "nothing was created";
	}

	TEST_F(ToolkitFrameTest, AProxyIsOutOfPhysicsForGoodAndDrawnOnlyFromItsMinimumDistance)
	{
		const auto clear = pixelAt(this->lookFrom(50.0F), FrameSize / 2, FrameSize / 2);

		Toolkit::HLODOptions options{};
		options.minimumDistance = 10.0F;
		options.shadowCasting = false;
		const std::vector< Layer > layers{{Kind::VertexColour, {1.0F, 1.0F, 1.0F, 1.0F}}, {Kind::VertexColour, {1.0F, 1.0F, 0.0F, 1.0F}}};

		Tests::TraceCapture capture;
		const auto built = m_toolkit->generateHLODProxy("Far", groupedCube({0, 6}), layers, options);
		ASSERT_NE(built.entity, nullptr);
		/* The proxy has no texture coordinates: no tangent is asked of its parts. */
		EXPECT_EQ(capture.count(Severity::Error, "VertexFactory::Shape", "Shape::computeTriangleTangent(), there is no texture coordinates !"), 0U);
		EXPECT_EQ(capture.count(Severity::Error, "VertexFactory::Shape", "Shape::computeTriangleTBNSpace(), there is no texture coordinates !"), 0U);
		ASSERT_NE(built.component, nullptr);
		EXPECT_EQ(built.component->name(), "Far");
		EXPECT_TRUE(built.entity->name().starts_with("Far"));

		/* Excluded by hand: a recomputation of what the entity derives leaves it out. */
		EXPECT_TRUE(built.entity->isFlagEnabled(AbstractEntity::PhysicsExcluded));
		EXPECT_TRUE(built.entity->isFlagEnabled(AbstractEntity::PhysicsExclusionLocked));
		built.component->bodyPhysicalProperties().setMass(5.0F);
		built.entity->updateEntityProperties();
		EXPECT_TRUE(built.entity->isFlagEnabled(AbstractEntity::PhysicsExcluded)) << "a massive visual does not bring it back";

		const auto instance = built.component->getRenderableInstance();
		ASSERT_NE(instance, nullptr);
		EXPECT_TRUE(instance->isFlagEnabled(Graphics::RenderableInstance::Abstract::DisableShadowCasting));

		/* The proxy's renderable loads on the resource threads: the frames are drawn until it shows. */
		auto far = this->lookFrom(50.0F);

		for ( int attempt = 0; attempt < 100 && pixelAt(far, FrameSize / 2, FrameSize / 2) == clear; ++attempt )
		{
			std::this_thread::sleep_for(std::chrono::milliseconds{20});
			far = this->lookFrom(50.0F);
		}

		EXPECT_NE(pixelAt(far, FrameSize / 2, FrameSize / 2), clear) << "drawn at 50 m";
		EXPECT_EQ(pixelAt(far, 2, 2), clear) << "the corner lies beyond the cube's ±7 pixels";

		const auto near = this->lookFrom(5.0F);

		for ( uint32_t row = 0; row < FrameSize; row += 4 )
		{
			for ( uint32_t column = 0; column < FrameSize; column += 4 )
			{
				ASSERT_EQ(pixelAt(near, column, row), clear) << "nothing drawn at 5 m: " << column << ", " << row;
			}
		}
	}

	TEST_F(ToolkitFrameTest, ANegativeMinimumDistanceDrawsFromZeroAndSharedLayersUseTheOptionsMaterial)
	{
		Toolkit::HLODOptions options{};
		options.minimumDistance = -5.0F;
		options.sharedMaterial = m_toolkit->getColoredMaterialResource({0.2F, 0.2F, 0.8F, 1.0F});

		const std::vector< Layer > layers{{Kind::SharedMaterial}, {Kind::SharedMaterial}};
		const auto built = m_toolkit->generateHLODProxy("Near", groupedCube({0, 6}), layers, options);
		ASSERT_NE(built.component, nullptr);

		const auto instance = built.component->getRenderableInstance();
		ASSERT_NE(instance, nullptr);
		EXPECT_FALSE(instance->isFlagEnabled(Graphics::RenderableInstance::Abstract::DisableShadowCasting));

		const auto clear = pixelAt(this->lookFrom(50.0F), 2, 2);
		auto near = this->lookFrom(5.0F);

		for ( int attempt = 0; attempt < 100 && pixelAt(near, FrameSize / 2, FrameSize / 2) == clear; ++attempt )
		{
			std::this_thread::sleep_for(std::chrono::milliseconds{20});
			near = this->lookFrom(5.0F);
		}

		EXPECT_NE(pixelAt(near, FrameSize / 2, FrameSize / 2), clear) << "drawn at 5 m";

		const auto * renderable = instance->renderable();
		ASSERT_NE(renderable, nullptr);
		EXPECT_EQ(renderable->layerCount(), 1U) << "only the material part";
		EXPECT_EQ(renderable->material(0), options.sharedMaterial.get());
	}

	using Graphics::ComponentType;
	using Surface = Toolkit::VegetationSurface;

	TEST_F(ToolkitVegetationTest, FoliageWithAnAlphaImageTakesItsOpacityFromTheAlphaTexture)
	{
		const auto material = m_toolkit->vegetationMaterial("Leaf", Surface::Foliage);
		ASSERT_NE(material, nullptr);
		EXPECT_EQ(material->name(), "Vegetation/Foliage/Leaf");

		const auto * albedo = textureOf(*material, ComponentType::Albedo);
		const auto * opacity = textureOf(*material, ComponentType::Opacity);
		ASSERT_NE(albedo, nullptr);
		ASSERT_NE(opacity, nullptr) << "the alpha image feeds the opacity";
		EXPECT_FALSE(albedo->isAlphaEnabled()) << "the opacity, not the albedo's alpha, is tested";
		EXPECT_TRUE(material->isFlagEnabled(Graphics::Material::AlphaTestEnabled));
		EXPECT_TRUE(material->isFlagEnabled(Graphics::Material::HashedAlphaTest));
		EXPECT_EQ(textureOf(*material, ComponentType::Normal), nullptr) << "no Leaf-normal image";

		EXPECT_EQ(m_toolkit->vegetationMaterial("Leaf", Surface::Foliage), material) << "made once";
	}

	TEST_F(ToolkitVegetationTest, FoliageWithTheAlbedoAloneTestsTheAlbedosOwnAlpha)
	{
		const auto material = m_toolkit->vegetationMaterial("Needle", Surface::Foliage);
		ASSERT_NE(material, nullptr);

		const auto * albedo = textureOf(*material, ComponentType::Albedo);
		ASSERT_NE(albedo, nullptr);
		EXPECT_TRUE(albedo->isAlphaEnabled());
		EXPECT_FALSE(material->isComponentPresent(ComponentType::Opacity));
		EXPECT_TRUE(material->isFlagEnabled(Graphics::Material::AlphaTestEnabled));
	}

	TEST_F(ToolkitVegetationTest, BarkTakesItsNormalAndRoughnessImagesOrTheRoughnessValueWithoutAlphaTest)
	{
		struct BarkCase
		{
			const char * name;
			bool roughnessTexture;
			bool normalTexture;
		};

		for ( const auto & [name, roughnessTexture, normalTexture] : std::vector< BarkCase >{{"Oak", true, true}, {"Pine", false, false}} )
		{
			const auto material = m_toolkit->vegetationMaterial(name, Surface::Bark);
			ASSERT_NE(material, nullptr) << name;
			EXPECT_EQ(material->name(), std::string{"Vegetation/Bark/"} + name);

			const auto * albedo = textureOf(*material, ComponentType::Albedo);
			ASSERT_NE(albedo, nullptr) << name;
			EXPECT_FALSE(albedo->isAlphaEnabled()) << name;
			EXPECT_FALSE(material->isFlagEnabled(Graphics::Material::AlphaTestEnabled)) << name;
			EXPECT_FALSE(material->isComponentPresent(ComponentType::Opacity)) << name;
			EXPECT_EQ(textureOf(*material, ComponentType::Roughness) != nullptr, roughnessTexture) << name;
			EXPECT_EQ(textureOf(*material, ComponentType::Normal) != nullptr, normalTexture) << name;
		}

		/* The surface names the material: the same images give a second one for foliage. */
		const auto foliage = m_toolkit->vegetationMaterial("Oak", Surface::Foliage);
		ASSERT_NE(foliage, nullptr);
		EXPECT_EQ(foliage->name(), "Vegetation/Foliage/Oak");
		EXPECT_EQ(textureOf(*foliage, ComponentType::Roughness), nullptr) << "foliage ignores the roughness image";
	}

	TEST_F(ToolkitVegetationTest, WithoutAnAlbedoImageThereIsNoMaterial)
	{
		Tests::TraceCapture capture;

		EXPECT_EQ(m_toolkit->vegetationMaterial("Birch", Surface::Bark), nullptr);
		EXPECT_EQ(capture.count(Base::Severity::Error, Toolkit::TracerTag, "No vegetation material 'Birch': neither a store material nor the image 'Birch-albedo' !"), 1U);
	}

	TEST_F(ToolkitVegetationTest, AStoreMaterialWinsOverTheImages)
	{
		const auto material = m_toolkit->vegetationMaterial("Red", Surface::Foliage);
		ASSERT_NE(material, nullptr);
		EXPECT_EQ(material->name(), "Red") << "Red-albedo exists too";
		EXPECT_FALSE(material->isFlagEnabled(Graphics::Material::AlphaTestEnabled));
	}

	TEST_F(ToolkitFrameTest, ATreeImposterIsQueuedOnItsRigAndASecondBakeKeepsOneRigAndAQuadShowingTheReturnedAtlas)
	{
		const auto tree = Tests::ImposterTreeTesting::makeCubeTree(this->resources(), *m_toolkit, {0.8F, 0.3F, 0.1F, 1.0F}, "ImposterTree");
		ASSERT_NE(tree, nullptr);

		Tests::TraceCapture capture;
		const Base::Math::Space3D::Sphere< float > bounds{{0.0F, 0.0F, 0.0F}, std::sqrt(3.0F)};

		for ( const float radius : {0.0F, -1.0F, std::numeric_limits< float >::infinity(), std::numeric_limits< float >::quiet_NaN()} )
		{
			EXPECT_EQ(m_toolkit->bakeTreeImposter("Bad", tree, {{0.0F, 0.0F, 0.0F}, radius}).atlas, nullptr) << radius;
		}

		EXPECT_EQ(capture.count(Severity::Error, Toolkit::TracerTag, "Unable to bake the imposter of 'Bad': no scene, no tree, or no bounds !"), 4U);

		const auto first = m_toolkit->bakeTreeImposter("Oak", tree, bounds);
		ASSERT_NE(first.atlas, nullptr);
		ASSERT_NE(first.renderable, nullptr);
		EXPECT_EQ(first.atlas->name(), "Imposter/ToolkitFrame/Oak");
		EXPECT_EQ(first.atlas->side(), 1024U);
		EXPECT_EQ(first.renderable->name(), "Imposter/ToolkitFrame/Oak");

		const auto rigNames = m_scene->staticEntityNames();
		ASSERT_EQ(rigNames.size(), 1U);
		EXPECT_TRUE(rigNames.front().starts_with("ImposterRig/Oak"));

		/* The 64 copies are seen by the bake only, and their layout fills the camera's 320-unit square below the scene
		 * (the rig at y = -500, half the boundary down), between the camera at z = 280 and its far plane 320 away. */
		const auto rig = m_scene->findStaticEntity(rigNames.front());
		ASSERT_NE(rig, nullptr);
		const auto copies = rig->getComponent("ImposterCopies");
		ASSERT_NE(copies, nullptr);
		/* Held across the second bake, as an application may: the first job must not keep the queue waiting. */
		const auto firstCopies = copies->getRenderableInstance();
		ASSERT_NE(firstCopies, nullptr);
		EXPECT_EQ(firstCopies->instanceCount(), 64U);

		for ( const auto flag : {Graphics::RenderableInstance::Abstract::DisableShadowCasting, Graphics::RenderableInstance::Abstract::BakeOnly, Graphics::RenderableInstance::Abstract::DisableRayTracing} )
		{
			EXPECT_TRUE(firstCopies->isFlagEnabled(flag)) << flag;
		}

		const auto box = rig->getWorldRenderBoundingBox();
		EXPECT_NEAR(box.minimum[0], -box.maximum[0], 1e-3F);
		EXPECT_GT(box.maximum[0], 140.0F) << "the outer cells are 140 units from the middle";
		EXPECT_LE(box.maximum[0], 160.0F);
		EXPECT_GE(box.minimum[1], -660.0F);
		EXPECT_LE(box.maximum[1], -340.0F);
		EXPECT_GT(box.minimum[2], -40.0F);
		EXPECT_LT(box.maximum[2], 280.0F);

		/* A second bake leaves one rig and a quad whose material shows the atlas returned. */
		const auto second = m_toolkit->bakeTreeImposter("Oak", tree, bounds);
		ASSERT_NE(second.atlas, nullptr);
		EXPECT_EQ(second.renderable, first.renderable);
		ASSERT_EQ(m_scene->staticEntityNames().size(), 1U) << "the first rig is removed";
		EXPECT_NE(m_scene->staticEntityNames().front(), rigNames.front());

		const auto * quadMaterial = dynamic_cast< const Graphics::Material::StandardResource * >(second.renderable->material(0));
		ASSERT_NE(quadMaterial, nullptr);
		EXPECT_EQ(quadMaterial->imposterAtlas(), second.atlas);

		/* The first job went with its rig, though its instance is still held; the second one is served. */
		EXPECT_EQ(m_scene->imposterBakeTarget(1024)->pendingJobs(), 1U);
		EXPECT_EQ(capture.count(Severity::Warning, Graphics::RenderTarget::ImposterBake::TracerTag, "The subject of the imposter atlas 'Imposter/ToolkitFrame/Oak' left the scene before its bake: job dropped."), 1U);
		EXPECT_TRUE(Tests::ImposterTreeTesting::bake(*m_scene, *second.atlas, [this] { this->renderOneFrame(); })) << "the bake target served the queued job";
		EXPECT_EQ(m_scene->imposterBakeTarget(1024)->pendingJobs(), 0U);
		EXPECT_EQ(m_scene->imposterBakeTarget(1024)->dropJobsOf(firstCopies.get()), 0U) << "nothing left of the first job";
	}

	/* The must-work bake: an 8 x 8 atlas of 128-pixel views of a uniformly coloured cube, written to PNG and decoded by
	 * ImageMagick. The albedo attachment holds the material's albedo, unlit, sRGB-encoded: each cell's centre is that
	 * albedo within 2 levels, each cell's corner is the transparent clear colour, and each cell covers the cube's
	 * orthographic projection along its direction d, of area 4 (|dx| + |dy| + |dz|) for a 2-unit cube, scaled by the
	 * layout (a bounding radius of sqrt(3) x 1.15 fills the half-cell of 64 pixels), within 3 %. */
	TEST_F(ToolkitFrameTest, ABakedAtlasHoldsTheTreesAlbedoAtEachCellsCentreOverItsProjectionAlongThatCellsDirection)
	{
		OVALIS_REQUIRE_TOOL("convert");

		const Toolkit::Color albedo{0.8F, 0.3F, 0.1F, 1.0F};
		const auto tree = Tests::ImposterTreeTesting::makeCubeTree(this->resources(), *m_toolkit, albedo, "AlbedoTree");
		ASSERT_NE(tree, nullptr);

		const auto imposter = m_toolkit->bakeTreeImposter("Birch", tree, {{0.0F, 0.0F, 0.0F}, std::sqrt(3.0F)});
		ASSERT_NE(imposter.atlas, nullptr);
		ASSERT_TRUE(Tests::ImposterTreeTesting::bake(*m_scene, *imposter.atlas, [this] { this->renderOneFrame(); }));
		this->renderer().device()->waitIdle("ToolkitFrameTest");

		const Tests::ScratchDirectory scratch;
		const auto png = scratch.path() / "birch-albedo.png";
		ASSERT_TRUE(imposter.atlas->writeAlbedo(this->renderer().transferManager(), png));

		constexpr uint32_t Views{Toolkit::ImposterViews};
		constexpr uint32_t Cell{Toolkit::ImposterViewSize};
		constexpr uint32_t Side{Views * Cell};
		const auto image = Tests::TextureImages::render({png.string()}, Side, Side, scratch.path());
		ASSERT_EQ(image.data().size(), static_cast< size_t >(Side) * Side * 4);

		const auto encode = [] (float linear) {
			const float encoded = linear <= 0.0031308F ? 12.92F * linear : 1.055F * std::pow(linear, 1.0F / 2.4F) - 0.055F;

			return static_cast< int >(std::lround(encoded * 255.0F));
		};
		const std::array< int, 3 > expected{encode(albedo.red()), encode(albedo.green()), encode(albedo.blue())};
		const auto texel = [&image] (uint32_t column, uint32_t row) {
			const auto index = (static_cast< size_t >(row) * Side + column) * 4;

			return std::array< int, 3 >{image.data()[index], image.data()[index + 1], image.data()[index + 2]};
		};
		const auto isAlbedo = [&expected] (const std::array< int, 3 > & colour) {
			return std::abs(colour[0] - expected[0]) <= 2 && std::abs(colour[1] - expected[1]) <= 2 && std::abs(colour[2] - expected[2]) <= 2;
		};

		/* Pixels per world unit of the tree: half a cell over the margined bounding radius. */
		const double pixelsPerUnit = (Cell * 0.5) / (std::sqrt(3.0) * Toolkit::ImposterBoundsMargin);

		for ( uint32_t row = 0; row < Views; ++row )
		{
			for ( uint32_t column = 0; column < Views; ++column )
			{
				const auto x0 = column * Cell;
				const auto y0 = row * Cell;

				EXPECT_TRUE(isAlbedo(texel(x0 + Cell / 2, y0 + Cell / 2))) << "centre of cell (" << column << ", " << row << ")";

				for ( const auto & [x, y] : std::array< std::pair< uint32_t, uint32_t >, 4 >{{{x0 + 1, y0 + 1}, {x0 + Cell - 2, y0 + 1}, {x0 + 1, y0 + Cell - 2}, {x0 + Cell - 2, y0 + Cell - 2}}} )
				{
					EXPECT_EQ(texel(x, y), (std::array< int, 3 >{0, 0, 0})) << "corner of cell (" << column << ", " << row << ")";
				}

				size_t covered = 0;

				for ( uint32_t y = y0; y < y0 + Cell; ++y )
				{
					for ( uint32_t x = x0; x < x0 + Cell; ++x )
					{
						covered += isAlbedo(texel(x, y)) ? 1U : 0U;
					}
				}

				const auto direction = Base::Math::hemiOctahedralCellDirection< float >(column, row, Views);
				const double area = 4.0 * (std::abs(direction[0]) + std::abs(direction[1]) + std::abs(direction[2])) * pixelsPerUnit * pixelsPerUnit;

				EXPECT_NEAR(static_cast< double >(covered), area, area * 0.03) << "cell (" << column << ", " << row << ")";
			}
		}
	}

	TEST_F(ToolkitFrameTest, TheScenesOneImposterBakeTargetIsMadeOnceAndRefusesAnotherResolution)
	{
		const auto target = m_scene->imposterBakeTarget(256);
		ASSERT_NE(target, nullptr);
		EXPECT_TRUE(target->id().starts_with("ToolkitFrame/ImposterBake")) << target->id();
		EXPECT_EQ(target->width(), 256U);
		EXPECT_EQ(m_scene->imposterBakeTarget(256), target);

		Tests::TraceCapture capture;
		EXPECT_EQ(m_scene->imposterBakeTarget(1024), nullptr);
		EXPECT_EQ(capture.count(Severity::Error, "Scene", "The imposter bake target of the scene is 256 px, not 1024 !"), 1U);

		/* So a tree imposter, whose atlas needs 1024 pixels, is refused silently. */
		EXPECT_EQ(m_toolkit->bakeTreeImposter("Elm", std::make_shared< Graphics::Renderable::MeshResource >(this->resources(), "Elm"), {{0.0F, 0.0F, 0.0F}, 1.0F}).atlas, nullptr);
		EXPECT_TRUE(m_scene->staticEntityNames().empty()) << "no rig without a target";
	}
}
