#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "Audio/Manager.hpp"
#include "Graphics/Geometry/CDLODTerrainResource.hpp"
#include "Graphics/Geometry/OceanSurfaceResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderable/GroundTesting.hpp"
#include "Graphics/Renderable/SeaResources.hpp"
#include "Graphics/Renderable/TerrainResource.hpp"
#include "Graphics/RenderableInstance/InstanceTesting.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Input/Manager.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "SceneFrameTesting.hpp"
#include "Support/MatteShading.hpp"
#include "Support/RendererTesting.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Vulkan/Device.hpp"

/*
 * A terrain drawn in the scene's lit frame, on a window-less 128 x 128 swap chain over lavapipe (validation on): a
 * 4096-cell terrain of 4096 m displaced by the relief picture ImageMagick made, of a matte standard material, under a
 * sun shining straight down, seen from straight above. Where the test projects points of the relief, the image holds the
 * Lambert (and rough GGX) radiance of the relief's analytic normal; moving the camera 200 m streams strips of the
 * clipmaps, not whole levels, and the image still matches.
 * An ocean of a blue standard material with shore foam (orange), under the ambient light alone: the radiance is the
 * albedo's Lambert share of the illuminance whatever the waves' normals, so that each pixel shows the foam's colour or
 * the water's. With a whitecap threshold of 2 the whole sea folds below it and foams; with the default one (0.78), a
 * young sea of the default wind hardly does.
 */

namespace Ovl::Scenes
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Vector4 = Base::Math::Vector< 4, float >;
		using Matrix4 = Base::Math::Matrix< 4, float >;
		using Frame = Base::Math::CartesianFrame< float >;

		constexpr uint32_t FrameSize{128};

		/* The terrain: 4096 cells of 1 m, heights 2000 m times the relief (500 to 1500 m), slopes up to 0.77. */
		constexpr float TerrainSize{4096.0F};
		constexpr float HeightScale{2000.0F};
		constexpr uint32_t ClipTexels{512};

		constexpr float EyeHeight{6000.0F};
		constexpr float Albedo{0.5F};
		constexpr float SunIlluminance{5.0F};
		/* In 8-bit steps of the UNORM chain. */
		constexpr float Tolerance{3.0F};

		/** @brief The relief's height at a world point. */
		double
		reliefHeight (double x, double z)
		{
			return HeightScale * Tests::GroundTesting::relief((x + TerrainSize / 2.0) / TerrainSize, (z + TerrainSize / 2.0) / TerrainSize);
		}

		/** @brief The relief's unit normal at a world point, from its analytic derivatives. */
		Vector3
		reliefNormal (double x, double z)
		{
			constexpr double TwoPi{2.0 * std::numbers::pi};
			const double s = (x + TerrainSize / 2.0) / TerrainSize;
			const double t = (z + TerrainSize / 2.0) / TerrainSize;
			const double alongX = HeightScale * 0.25 * TwoPi / TerrainSize * std::cos(TwoPi * s) * std::cos(TwoPi * t);
			const double alongZ = -HeightScale * 0.25 * TwoPi / TerrainSize * std::sin(TwoPi * s) * std::sin(TwoPi * t);

			return Vector3{static_cast< float >(-alongX), 1.0F, static_cast< float >(-alongZ)}.normalized();
		}

		/** @brief The matte radiance of the relief's albedo. */
		float
		matteRadiance (const Vector3 & normal, const Vector3 & toLight, const Vector3 & toEye, float illuminance)
		{
			return Tests::matteRadiance(normal, toLight, toEye, illuminance, Albedo);
		}

		/** @brief A frame at a position looking straight down (-Y), the image's top toward -Z. */
		Frame
		lookingDown (const Vector3 & position)
		{
			return Frame{position, Vector3{0.0F, 0.0F, -1.0F}, Vector3{0.0F, 1.0F, 0.0F}};
		}

		/* A window-less renderer of the frame's size and a scene with its lights on, its camera found; derived fixtures fill it. */
		class GroundFrameFixture : public Tests::SceneFrameTesting::Fixture
		{
			protected:

				GroundFrameFixture () : Fixture{FrameSize, "Ground", 2.0F * TerrainSize} { }
		};

		/* The scene holding the terrain and a straight-down sun, its camera looking down on it. */
		class SceneGroundFrameTest : public GroundFrameFixture
		{
			protected:

				void
				prepareStores (Tests::ResourcesEnvironment & environment) override
				{
					OVALIS_REQUIRE_TOOL("convert");

					const auto images = environment.dataStores() / "Images";
					std::filesystem::create_directories(images);
					ASSERT_EQ(Tests::runTool(Tests::GroundTesting::reliefCommand(images / "Relief.png")), 0);

					environment.writeData("Materials/Matte.json", R"({
						"Albedo": {"Type": "Color", "Data": [0.5, 0.5, 0.5, 1.0]},
						"Roughness": {"Type": "Value", "Data": 1.0},
						"Metalness": {"Type": "Value", "Data": 0.0}
					})");
				}

				void
				SetUp () override
				{
					GroundFrameFixture::SetUp();

					if ( this->HasFatalFailure() || this->IsSkipped() )
					{
						return;
					}

					m_terrain = this->loadDefinition< Graphics::Renderable::TerrainResource >("Relief", R"({"GridSize": 4096, "GridDivision": 4096, "GridClipTexels": 512,
						"HeightMap": [{"ImageName": "Relief", "Scale": 2000}], "MaterialType": "MaterialStandardResource", "MaterialName": "Matte"})");
					ASSERT_EQ(m_terrain->status(), Resources::Status::Loaded);
					ASSERT_TRUE(m_terrain->isFlagEnabled(Graphics::Renderable::Abstract::IsReadyForInstantiation));
					ASSERT_EQ(m_terrain->terrainGeometry()->parameters().clipLevelTexels, ClipTexels);

					this->show("Terrain", m_terrain);

					/* The sun travels along its forward axis: straight down. */
					m_sunEntity = m_scene->createStaticEntity("SunEntity", lookingDown({0.0F, 8000.0F, 0.0F}));
					ASSERT_NE(m_sunEntity, nullptr);
					m_sun = m_sunEntity->componentBuilder< Component::DirectionalLight >("Sun").build();
					ASSERT_NE(m_sun, nullptr);
					m_sun->setColor(1.0F, 1.0F, 1.0F);
					m_sun->setIntensity(SunIlluminance);
				}

				void
				TearDown () override
				{
					if ( this->renderer().device() != nullptr )
					{
						this->renderer().device()->waitIdle("SceneGroundFrameTest");
					}

					m_sun.reset();
					m_sunEntity.reset();
					m_terrain.reset();
					GroundFrameFixture::TearDown();
				}

				/** @brief The chain's projection times view of the frame just rendered. */
				[[nodiscard]]
				Matrix4
				viewProjection ()
				{
					const auto & view = this->renderer().swapChain()->viewMatrices();
					const auto slot = m_scene->renderReadSlot();

					return view.projectionMatrix(slot) * view.viewMatrix(slot, false, 0);
				}

				/**
				 * @brief The image against the reference at 20 probes, 5 x 4 points of the terrain around the eye: each probe
				 * is moved to the relief point seen at the centre of its pixel (Newton steps on the projection), whose analytic
				 * normal gives the expected radiance.
				 */
				[[nodiscard]]
				::testing::AssertionResult
				probesMatch (const std::vector< uint8_t > & rgba, const Vector3 & eye)
				{
					if ( rgba.size() != static_cast< size_t >(FrameSize) * FrameSize * 4 )
					{
						return ::testing::AssertionFailure() << "the image holds " << rgba.size() / 4 << " pixels";
					}

					const auto transform = this->viewProjection();
					const auto ndcOf = [&transform] (double x, double z) {
						const Vector4 clip = transform * Vector4{static_cast< float >(x), static_cast< float >(reliefHeight(x, z)), static_cast< float >(z), 1.0F};

						return std::array< double, 2 >{clip[0] / clip[3], clip[1] / clip[3]};
					};

					float darkest = 255.0F;
					float brightest = 0.0F;
					auto result = ::testing::AssertionSuccess();

					for ( int probeZ = 0; probeZ < 4; ++probeZ )
					{
						for ( int probeX = 0; probeX < 5; ++probeX )
						{
							double x = eye[0] - 1400.0 + 700.0 * probeX;
							double z = eye[2] - 1200.0 + 800.0 * probeZ;
							const auto start = ndcOf(x, z);
							const auto column = static_cast< int >(std::floor((start[0] + 1.0) * 0.5 * FrameSize));
							const auto row = static_cast< int >(std::floor((start[1] + 1.0) * 0.5 * FrameSize));

							if ( column < 1 || row < 1 || column + 1 >= static_cast< int >(FrameSize) || row + 1 >= static_cast< int >(FrameSize) )
							{
								return ::testing::AssertionFailure() << "probe (" << x << ", " << z << ") falls outside the image at " << column << ", " << row;
							}

							const std::array< double, 2 > centre{(column + 0.5) / FrameSize * 2.0 - 1.0, (row + 0.5) / FrameSize * 2.0 - 1.0};

							for ( int step = 0; step < 6; ++step )
							{
								const auto here = ndcOf(x, z);
								const auto alongX = ndcOf(x + 1.0, z);
								const auto alongZ = ndcOf(x, z + 1.0);
								const double a = alongX[0] - here[0];
								const double b = alongZ[0] - here[0];
								const double c = alongX[1] - here[1];
								const double d = alongZ[1] - here[1];
								const double determinant = a * d - b * c;
								const double dx = centre[0] - here[0];
								const double dy = centre[1] - here[1];

								x += (d * dx - b * dy) / determinant;
								z += (a * dy - c * dx) / determinant;
							}

							const Vector3 point{static_cast< float >(x), static_cast< float >(reliefHeight(x, z)), static_cast< float >(z)};
							const float expected = std::round(std::clamp(matteRadiance(reliefNormal(x, z), {0.0F, 1.0F, 0.0F}, (eye - point).normalized(), SunIlluminance), 0.0F, 1.0F) * 255.0F);
							const size_t offset = (static_cast< size_t >(row) * FrameSize + static_cast< size_t >(column)) * 4;

							darkest = std::min(darkest, expected);
							brightest = std::max(brightest, expected);

							for ( size_t channel = 0; channel < 3; ++channel )
							{
								const float got = rgba[offset + channel];

								if ( std::abs(got - expected) > Tolerance )
								{
									result = ::testing::AssertionFailure() << "pixel (" << column << ", " << row << ") channel " << channel << " at (" << x << ", " << z << "): " << got << ", expected " << expected;

									return result;
								}
							}
						}
					}

					/* The probes saw slopes, not only the flat tops: a surface drawn with an upright normal fails them. */
					if ( brightest - darkest < 20.0F )
					{
						return ::testing::AssertionFailure() << "the probes span only " << darkest << " to " << brightest;
					}

					return result;
				}

				std::shared_ptr< Graphics::Renderable::TerrainResource > m_terrain;
				std::shared_ptr< StaticEntity > m_sunEntity;
				std::shared_ptr< Component::DirectionalLight > m_sun;
		};
	}

	TEST_F(SceneGroundFrameTest, TheReliefMatchesLambertWithItsAnalyticNormalAndAMoveStreamsStripsOnly)
	{
		const auto & geometry = *m_terrain->terrainGeometry();
		const Vector3 eye{0.0F, EyeHeight, 0.0F};
		m_camera->move(lookingDown(eye));

		/* The surface is refreshed on the frame after one that drew it: a first frame draws nothing of it, the next sends
		 * every clip level whole, then the frames draw on them. */
		for ( int frame = 0; frame < 4 && !geometry.isClipmapReady(); ++frame )
		{
			this->renderOneFrame();
		}

		ASSERT_TRUE(geometry.isClipmapReady());
		const uint64_t wholeLevels = static_cast< uint64_t >(geometry.clipLevelCount()) * ClipTexels * ClipTexels * sizeof(uint16_t);
		this->renderOneFrame();
		EXPECT_EQ(geometry.lastClipmapUpload(), Graphics::Geometry::ClipmapUploadReport{}) << "a still camera stages nothing";

		EXPECT_TRUE(this->probesMatch(this->presentedImage(), eye));

		/* 200 m along X: each level's window moves by whole update steps, a strip on one axis, far below a whole level. */
		const Vector3 moved{200.0F, EyeHeight, 0.0F};
		m_camera->move(lookingDown(moved));
		this->renderOneFrame();

		const auto strips = geometry.lastClipmapUpload();
		EXPECT_GT(strips.bytes, 0U);
		EXPECT_LT(strips.bytes, wholeLevels / 4) << "the move sent whole levels";
		EXPECT_LE(strips.bytes, static_cast< uint64_t >(geometry.clipLevelCount()) * (200 + 2 * geometry.parameters().clipUpdateTexels + 2) * ClipTexels * sizeof(uint16_t)) << "more than a 200-texel strip per level";

		this->renderOneFrame();
		EXPECT_TRUE(this->probesMatch(this->presentedImage(), moved));

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	namespace
	{
		constexpr std::array< float, 3 > WaterColour{0.0F, 0.0F, 1.0F};
		constexpr std::array< float, 3 > FoamColour{1.0F, 0.5F, 0.0F};
		constexpr float AmbientIlluminance{2.0F};
		constexpr float SeaEyeHeight{30.0F};

		/** @brief The 8-bit pixel of an albedo under the white ambient illuminance: albedo ÷ π times the illuminance. */
		std::array< float, 3 >
		ambientPixel (const std::array< float, 3 > & albedo)
		{
			std::array< float, 3 > pixel{};

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				pixel[channel] = std::round(std::clamp(albedo[channel] / std::numbers::pi_v< float > * AmbientIlluminance, 0.0F, 1.0F) * 255.0F);
			}

			return pixel;
		}

		/** @brief The whitecap threshold of a case, named in the test's messages. */
		struct FoamCase
		{
			const char * name;
			float whitecapThreshold;
		};

		void
		PrintTo (const FoamCase & entry, std::ostream * stream)
		{
			*stream << entry.name;
		}

		/* The ocean of the foaming water material, seen from 30 m straight above, under the white ambient light. */
		class SceneOceanFoamFrameTest : public GroundFrameFixture, public ::testing::WithParamInterface< FoamCase >
		{
			protected:

				void
				SetUp () override
				{
					GroundFrameFixture::SetUp();

					if ( this->HasFatalFailure() || this->IsSkipped() )
					{
						return;
					}

					/* Opaque, rough and dielectric, so that the ambient light alone gives the albedo's Lambert share. */
					m_water = std::make_shared< Graphics::Material::StandardResource >(this->resources(), "FoamingWater");
					ASSERT_TRUE(m_water->initializeEnqueuing(true));
					ASSERT_TRUE(m_water->setAlbedoComponent(Graphics::Material::StandardResource::Color{WaterColour[0], WaterColour[1], WaterColour[2], 1.0F}));
					ASSERT_TRUE(m_water->setRoughnessComponent(1.0F));
					ASSERT_TRUE(m_water->setMetalnessComponent(0.0F));
					ASSERT_TRUE(m_water->enableShoreFoam(Graphics::Material::StandardResource::Color{FoamColour[0], FoamColour[1], FoamColour[2], 1.0F}, 1.0F, 1.0F, 2.0F, 1.0F));
					ASSERT_TRUE(m_water->setManualLoadSuccess(true));
					ASSERT_TRUE(waitFor(m_water));
					ASSERT_EQ(m_water->status(), Resources::Status::Loaded);

					Graphics::Geometry::OceanSurfaceParameters parameters;
					parameters.waves.whitecapThreshold = GetParam().whitecapThreshold;
					m_ocean = std::make_shared< Graphics::Renderable::OceanResource >(this->resources(), "Ocean");
					ASSERT_TRUE(m_ocean->load(parameters, m_water));
					ASSERT_TRUE(waitFor(m_ocean));
					ASSERT_EQ(m_ocean->status(), Resources::Status::Loaded);
					this->show("Ocean", m_ocean);

					m_scene->lightSet().setAmbientLightColor({1.0F, 1.0F, 1.0F, 1.0F});
					m_scene->lightSet().setAmbientLightIntensity(AmbientIlluminance);
					m_scene->processLogics(1, false);

					m_camera->move(lookingDown({0.0F, SeaEyeHeight, 0.0F}));
				}

				void
				TearDown () override
				{
					if ( this->renderer().device() != nullptr )
					{
						this->renderer().device()->waitIdle("SceneOceanFoamFrameTest");
					}

					m_ocean.reset();
					m_water.reset();
					GroundFrameFixture::TearDown();
				}

				std::shared_ptr< Graphics::Material::StandardResource > m_water;
				std::shared_ptr< Graphics::Renderable::OceanResource > m_ocean;
		};
	}

	TEST_P(SceneOceanFoamFrameTest, TheProbesShowTheFoamColourWhereTheWavesFoldBelowTheThreshold)
	{
		const auto & entry = GetParam();

		/* The waves run once per frame after the first drawn one; a few frames give the whitecaps time to be born. */
		for ( int frame = 0; frame < 4; ++frame )
		{
			this->renderOneFrame();
		}

		const auto image = this->presentedImage();
		ASSERT_EQ(image.size(), static_cast< size_t >(FrameSize) * FrameSize * 4);

		/* 20 x 20 probes over the image, each showing the foam's colour, the water's, or neither. */
		const auto foam = ambientPixel(FoamColour);
		const auto water = ambientPixel(WaterColour);
		const auto shows = [&image] (size_t offset, const std::array< float, 3 > & colour) {
			for ( size_t channel = 0; channel < 3; ++channel )
			{
				if ( std::abs(static_cast< float >(image[offset + channel]) - colour[channel]) > Tolerance )
				{
					return false;
				}
			}

			return true;
		};

		size_t probes = 0;
		size_t foamed = 0;
		size_t plain = 0;

		for ( uint32_t probeY = 0; probeY < 20; ++probeY )
		{
			for ( uint32_t probeX = 0; probeX < 20; ++probeX )
			{
				const size_t row = 3 + probeY * 6;
				const size_t column = 3 + probeX * 6;
				const size_t offset = (row * FrameSize + column) * 4;

				++probes;
				foamed += shows(offset, foam) ? 1 : 0;
				plain += shows(offset, water) ? 1 : 0;
			}
		}

		/* Nearly every probe shows one of the two colours: the sea covers the view and the lighting is the reference's;
		 * the few others lie where a patch of foam thins out and mixes the two. */
		EXPECT_GE((foamed + plain) * 20, probes * 19) << entry.name << ": " << foamed << " foamed, " << plain << " plain";

		if ( entry.whitecapThreshold >= 2.0F )
		{
			EXPECT_GE(foamed * 10, probes * 9) << entry.name << ": " << foamed << " of " << probes << " probes show the foam";
		}
		else
		{
			EXPECT_GE(plain * 10, probes * 9) << entry.name << ": " << plain << " of " << probes << " probes show the water";
		}

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	INSTANTIATE_TEST_SUITE_P(Whitecaps, SceneOceanFoamFrameTest, ::testing::Values(
		FoamCase{"Everywhere", 2.0F},
		FoamCase{"Default", Graphics::OceanWaveParameters{}.whitecapThreshold}
	), [] (const ::testing::TestParamInfo< FoamCase > & parameter) {
		return std::string{parameter.param.name};
	});
}
