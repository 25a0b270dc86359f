#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Graphics/Effects/Atmosphere/AerialPerspective.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/IBLTexture.hpp"
#include "Graphics/Renderable/ColorBackgroundResource.hpp"
#include "Graphics/Renderable/DynamicSkyResource.hpp"
#include "Graphics/SkyAtmosphere.hpp"
#include "Graphics/Texture/SkyTesting.hpp"
#include "Graphics/Renderable/SkyBoxResource.hpp"
#include "PrimaryServices.hpp"
#include "Scenes/BindlessTextureSet.hpp"
#include "Scenes/Component/CelestialClock.hpp"
#include "Scenes/Component/SkyFollowsSun.hpp"
#include "SceneFrameTesting.hpp"
#include "Settings.hpp"
#include "Support/MatteShading.hpp"

/*
 * Backgrounds in the renderer's frame, on a window-less 64 x 64 swap chain over lavapipe (validation on). A sky box of
 * six faces that ImageMagick painted (each split in three colours, so that a face turned or mirrored shows) is seen
 * from the origin along the six axes: each pixel holds the colour the test finds itself in the packed image along the
 * pixel's direction (Vulkan's cube addressing), sRGB-decoded, at luminance 8000 and pre-exposure 1/8000, within 2/255.
 * Dimmed by a sky follower at twilight, the same faces show their colours times the follower's factor.
 * A colour background lights a matte cube through the directional light its sun became: the face holds the Lambert and
 * GGX radiance of the sun's illuminance in its colour (a chromaticity of unit luminance), within 3/255, and the colour
 * itself draws nothing. A dynamic sky stands behind the scene as its sky-view table: each pixel away from the sun holds
 * the test's own lookup of the table read back from the device, times the sun's illuminance and the pre-exposure,
 * within 2/255.
 */

namespace Ovl::Scenes
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Vector4 = Base::Math::Vector< 4, float >;
		using Matrix4 = Base::Math::Matrix< 4, float >;
		using Frame = Base::Math::CartesianFrame< float >;

		constexpr uint32_t FrameSize{64};

		/* The side of a face of the packed image, and its three colours: left half, right half, top-left quadrant. */
		constexpr uint32_t FaceSide{32};

		struct FacePaint
		{
			std::array< uint8_t, 3 > left;
			std::array< uint8_t, 3 > right;
			std::array< uint8_t, 3 > corner;
		};

		/* In face order: +X, -X, +Y, -Y, +Z, -Z. */
		constexpr std::array< FacePaint, 6 > Paints{{
			{{230, 40, 40}, {120, 20, 20}, {250, 180, 180}},
			{{40, 230, 40}, {20, 120, 20}, {180, 250, 180}},
			{{40, 40, 230}, {20, 20, 120}, {180, 180, 250}},
			{{230, 230, 40}, {120, 120, 20}, {250, 250, 180}},
			{{230, 40, 230}, {120, 20, 120}, {250, 180, 250}},
			{{40, 230, 230}, {20, 120, 120}, {180, 250, 250}},
		}};

		std::string
		hex (const std::array< uint8_t, 3 > & colour)
		{
			char text[8];
			std::snprintf(text, sizeof(text), "#%02X%02X%02X", colour[0], colour[1], colour[2]);

			return text;
		}

		/** @brief The published sRGB decoding of a value from 0 to 1, as a byte of the linear value. */
		float
		decodedValue (double c)
		{
			return static_cast< float >((c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4)) * 255.0);
		}

		/** @brief The published sRGB decoding of a byte, as a byte of the linear value. */
		float
		decodedByte (uint8_t value)
		{
			return decodedValue(value / 255.0);
		}

		/* A camera looking along an axis (it looks against its backward axis), its up never along the sight. */
		struct Sight
		{
			const char * name;
			Vector3 forward;
			Vector3 up;
		};

		/** @brief Where a direction lands in the cube (Vulkan's table): the face and its texel coordinates. */
		struct CubeTexel
		{
			uint32_t face;
			float column;
			float row;
		};

		CubeTexel
		lookUp (const Vector3 & d)
		{
			const float ax = std::abs(d[0]);
			const float ay = std::abs(d[1]);
			const float az = std::abs(d[2]);
			uint32_t face;
			float sc;
			float tc;
			float ma;

			if ( ax >= ay && ax >= az )
			{
				face = d[0] > 0.0F ? 0 : 1;
				sc = d[0] > 0.0F ? -d[2] : d[2];
				tc = -d[1];
				ma = ax;
			}
			else if ( ay >= az )
			{
				face = d[1] > 0.0F ? 2 : 3;
				sc = d[0];
				tc = d[1] > 0.0F ? d[2] : -d[2];
				ma = ay;
			}
			else
			{
				face = d[2] > 0.0F ? 4 : 5;
				sc = d[2] > 0.0F ? d[0] : -d[0];
				tc = -d[1];
				ma = az;
			}

			return {face, (sc / ma + 1.0F) * 0.5F * FaceSide, (tc / ma + 1.0F) * 0.5F * FaceSide};
		}

		/** @brief The colour painted at a texel of a face. */
		const std::array< uint8_t, 3 > &
		paintAt (const CubeTexel & texel)
		{
			const auto & paint = Paints[texel.face];
			constexpr float Half{FaceSide / 2.0F};

			if ( texel.column < Half )
			{
				return texel.row < Half ? paint.corner : paint.left;
			}

			return paint.right;
		}

		/** @brief Whether a texel lies within the filter's reach of a colour boundary or of the face's border. */
		bool
		nearBoundary (const CubeTexel & texel)
		{
			constexpr float Reach{2.0F};
			constexpr float Half{FaceSide / 2.0F};

			return std::abs(texel.column - Half) < Reach || std::abs(texel.row - Half) < Reach ||
				texel.column < Reach || texel.row < Reach || texel.column > FaceSide - Reach || texel.row > FaceSide - Reach;
		}

		/* A window-less renderer, its containers over stores holding the packed sky, and a scene with its camera found. */
		class SceneBackgroundFrameTest : public Tests::SceneFrameTesting::Fixture
		{
			protected:

				SceneBackgroundFrameTest () : Fixture{FrameSize, "Backdrop", 100.0F} { }

				void
				prepareStores (Tests::ResourcesEnvironment & environment) override
				{
					OVALIS_REQUIRE_TOOL("convert");

					const auto cubemaps = environment.dataStores() / "Cubemaps";
					std::filesystem::create_directories(cubemaps);

					/* The packed image: +X +Y +Z on top, -X -Y -Z below. */
					std::vector< std::string > arguments{"convert", "-size", std::to_string(3 * FaceSide) + "x" + std::to_string(2 * FaceSide), "xc:black"};
					constexpr std::array< std::array< uint32_t, 2 >, 6 > Origins{{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}};
					constexpr uint32_t Half{FaceSide / 2};

					for ( size_t face = 0; face < 6; ++face )
					{
						const auto x = Origins[face][0] * FaceSide;
						const auto y = Origins[face][1] * FaceSide;
						const auto rectangle = [x, y] (uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
							return "rectangle " + std::to_string(x + left) + "," + std::to_string(y + top) + " " + std::to_string(x + right) + "," + std::to_string(y + bottom);
						};

						arguments.insert(arguments.end(), {
							"-fill", hex(Paints[face].right), "-draw", rectangle(0, 0, FaceSide - 1, FaceSide - 1),
							"-fill", hex(Paints[face].left), "-draw", rectangle(0, 0, Half - 1, FaceSide - 1),
							"-fill", hex(Paints[face].corner), "-draw", rectangle(0, 0, Half - 1, Half - 1)
						});
					}

					arguments.push_back((cubemaps / "Painted.Packed.png").string());
					ASSERT_EQ(Tests::runTool(arguments), 0);
					environment.writeData("Cubemaps/Painted.json", R"({"FileFormat": "png", "Packed": true})");
				}

				/** @brief The world point a pixel centre shows at a depth of the frame just drawn, through the chain's matrices. */
				[[nodiscard]]
				Vector3
				unproject (uint32_t column, uint32_t row, float depth, bool infinity)
				{
					const auto & view = this->renderer().swapChain()->viewMatrices();
					const auto slot = m_scene->renderReadSlot();
					const Matrix4 transform = view.projectionMatrix(slot) * view.viewMatrix(slot, infinity, 0);
					const Matrix4 inverse = transform.inverseFromDeterminant(transform.determinant());
					const float x = (static_cast< float >(column) + 0.5F) / FrameSize * 2.0F - 1.0F;
					const float y = (static_cast< float >(row) + 0.5F) / FrameSize * 2.0F - 1.0F;
					const Vector4 point = inverse * Vector4{x, y, depth, 1.0F};

					return {point[0] / point[3], point[1] / point[3], point[2] / point[3]};
				}

				/** @brief What compareFaces() found: the pixels compared, those off by more than 2/255 and the first of them. */
				struct FaceComparison
				{
					size_t checked{0};
					size_t mismatches{0};
					std::string firstMismatch;
				};

				/**
				 * @brief The last presented frame against the painted faces: each pixel away from a colour boundary (and
				 * not skipped) holds the colour painted along its direction, sRGB-decoded and scaled, within 2/255.
				 */
				[[nodiscard]]
				FaceComparison
				compareFaces (float scale, const std::vector< bool > & skipped = {})
				{
					const auto image = this->presentedImage();
					EXPECT_EQ(image.size(), static_cast< size_t >(FrameSize) * FrameSize * 4);
					FaceComparison result;

					if ( image.size() != static_cast< size_t >(FrameSize) * FrameSize * 4 )
					{
						return result;
					}

					for ( uint32_t row = 0; row < FrameSize; ++row )
					{
						for ( uint32_t column = 0; column < FrameSize; ++column )
						{
							const auto texel = lookUp(this->unproject(column, row, 0.5F, true).normalized());

							if ( nearBoundary(texel) || (!skipped.empty() && skipped[static_cast< size_t >(row) * FrameSize + column]) )
							{
								continue;
							}

							++result.checked;
							const auto & paint = paintAt(texel);
							const size_t offset = (static_cast< size_t >(row) * FrameSize + column) * 4;

							for ( size_t channel = 0; channel < 3; ++channel )
							{
								const float expected = decodedByte(paint[channel]) * scale;

								if ( std::abs(static_cast< float >(image[offset + channel]) - expected) > 2.0F && result.mismatches++ == 0 )
								{
									result.firstMismatch = "pixel (" + std::to_string(column) + ", " + std::to_string(row) + ") channel " + std::to_string(channel) + ": " + std::to_string(image[offset + channel]) + ", expected " + std::to_string(expected) + " of face " + std::to_string(texel.face);
								}
							}
						}
					}

					return result;
				}

				/**
				 * @brief The pixels a unit cube at the origin covers through the chain's matrices (the test's own
				 * rasterization), and those within a pixel of its silhouette, where the GPU's tie rule may go either way.
				 */
				struct CubeCoverage
				{
					std::vector< bool > inside;
					std::vector< bool > edge;
				};

				[[nodiscard]]
				CubeCoverage
				cubeCoverage ()
				{
					const auto & view = this->renderer().swapChain()->viewMatrices();
					const auto slot = m_scene->renderReadSlot();
					const Matrix4 transform = view.projectionMatrix(slot) * view.viewMatrix(slot, false, 0);
					CubeCoverage coverage;
					coverage.inside = Tests::Offscreen::coverage(Tests::InstanceTesting::project(Tests::InstanceTesting::cubeTriangles(0.5F), transform), FrameSize, FrameSize);
					coverage.edge.assign(coverage.inside.size(), false);

					const auto at = [&coverage] (int column, int row) {
						return coverage.inside[static_cast< size_t >(row) * FrameSize + static_cast< size_t >(column)];
					};

					for ( int row = 0; row < static_cast< int >(FrameSize); ++row )
					{
						for ( int column = 0; column < static_cast< int >(FrameSize); ++column )
						{
							for ( int dy = -1; dy <= 1; ++dy )
							{
								for ( int dx = -1; dx <= 1; ++dx )
								{
									const int x = std::clamp(column + dx, 0, static_cast< int >(FrameSize) - 1);
									const int y = std::clamp(row + dy, 0, static_cast< int >(FrameSize) - 1);

									if ( at(x, y) != at(column, row) )
									{
										coverage.edge[static_cast< size_t >(row) * FrameSize + static_cast< size_t >(column)] = true;
									}
								}
							}
						}
					}

					return coverage;
				}
		};
	}

	/*
	 * A background stands behind the geometry whatever the order of the draws: an unlit cube of one colour in front of
	 * the camera keeps its colour on every pixel it covers (within 2/255), and the background fills the rest: the sky
	 * box's painted faces (at luminance 1, so that the cube and the sky share the exposure), the dynamic sky's radiance,
	 * which is never the cube's colour.
	 */
	TEST_F(SceneBackgroundFrameTest, ABackgroundShowsOnlyWhereNoGeometryIsAndAnOpaqueCubeBeforeItKeepsItsColour)
	{
		constexpr std::array< float, 4 > CubeColour{0.2F, 0.6F, 0.9F, 1.0F};

		struct Case
		{
			const char * name;
			bool skyBox;
		};

		const auto cube = this->mesh("FrontCube", this->cube("FrontCubeGeometry"), this->solid("FrontSolid", CubeColour));
		const auto entity = m_scene->createStaticEntity("Front", Frame{});
		ASSERT_NE(entity, nullptr);
		ASSERT_NE(entity->componentBuilder< Component::Visual >("Look").build(cube, Graphics::RenderableInstance::Lighting::Disabled), nullptr);
		m_entities.push_back(entity);

		const std::shared_ptr< Graphics::Renderable::AbstractBackground > skyBox = this->loadDefinition< Graphics::Renderable::SkyBoxResource >("Sky", R"({"Cubemap": "Painted", "Luminance": 1})");
		ASSERT_EQ(skyBox->status(), Resources::Status::Loaded);
		const auto dynamicSky = this->loadDefinition< Graphics::Renderable::DynamicSkyResource >("Atmosphere", R"({"StarDisc": false})");
		ASSERT_EQ(dynamicSky->status(), Resources::Status::Loaded);
		ASSERT_NE(dynamicSky->skyAtmosphere(), nullptr);
		ASSERT_TRUE(Tests::eventually([&dynamicSky] { return dynamicSky->skyAtmosphere()->isCreated(); }));

		this->renderer().swapChain()->viewMatrices().setPreExposure(1.0F);
		/* The air before the cube is not this test's: under the physical sky the scene would file its aerial perspective. */
		this->renderer().primaryServices().settings().set< bool >(Graphics::Effects::Atmosphere::AerialPerspective::EnabledKey, false);

		/* Looking along -Z from 3 m, slightly from above: the cube fills the middle, the sky the rest. */
		m_camera->move(Frame{Vector3{0.0F, 0.5F, 3.0F}});

		for ( const auto & row : {Case{"sky box", true}, Case{"dynamic sky", false}} )
		{
			SCOPED_TRACE(row.name);

			m_scene->setBackground(row.skyBox ? skyBox : std::static_pointer_cast< Graphics::Renderable::AbstractBackground >(dynamicSky));
			ASSERT_NE(m_scene->sceneVisuals()[0], nullptr);
			this->renderOneFrame();
			this->renderOneFrame();

			const auto coverage = this->cubeCoverage();
			const auto image = this->presentedImage();
			ASSERT_EQ(image.size(), static_cast< size_t >(FrameSize) * FrameSize * 4);

			size_t covered = 0;
			size_t cubeMismatches = 0;
			size_t skyLikeCube = 0;
			std::string firstMismatch;

			for ( size_t index = 0; index < coverage.inside.size(); ++index )
			{
				if ( coverage.edge[index] )
				{
					continue;
				}

				bool cubeColour = true;

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					cubeColour = cubeColour && std::abs(static_cast< float >(image[index * 4 + channel]) - CubeColour[channel] * 255.0F) <= 2.0F;
				}

				if ( coverage.inside[index] )
				{
					++covered;

					if ( !cubeColour && cubeMismatches++ == 0 )
					{
						firstMismatch = "pixel (" + std::to_string(index % FrameSize) + ", " + std::to_string(index / FrameSize) + ") shows " + std::to_string(image[index * 4]) + ", " + std::to_string(image[index * 4 + 1]) + ", " + std::to_string(image[index * 4 + 2]);
					}
				}
				else
				{
					skyLikeCube += cubeColour ? 1 : 0;
				}
			}

			EXPECT_GT(covered, 100U);
			EXPECT_EQ(cubeMismatches, 0U) << "the background covers the cube: " << firstMismatch;
			EXPECT_EQ(skyLikeCube, 0U) << "the background is drawn where no geometry is";

			if ( row.skyBox )
			{
				std::vector< bool > skipped = coverage.inside;

				for ( size_t index = 0; index < skipped.size(); ++index )
				{
					skipped[index] = skipped[index] || coverage.edge[index];
				}

				const auto faces = this->compareFaces(1.0F, skipped);
				EXPECT_EQ(faces.mismatches, 0U) << faces.firstMismatch;
				EXPECT_GT(faces.checked, FrameSize * FrameSize / 4) << "the sky box fills most of what the cube leaves";
			}
		}

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	TEST_F(SceneBackgroundFrameTest, ASkyBoxShowsEachFaceOfItsCubemapAlongItsAxisTheRightWayRound)
	{
		const auto skyBox = this->loadDefinition< Graphics::Renderable::SkyBoxResource >("Sky", R"({"Cubemap": "Painted"})");
		ASSERT_EQ(skyBox->status(), Resources::Status::Loaded);

		m_scene->setBackground(skyBox);
		ASSERT_NE(m_scene->sceneVisuals()[0], nullptr);
		EXPECT_EQ(m_scene->environmentCubemap(), skyBox->environmentCubemap());

		/* Emission 8000 brought back to 1 by the view's pre-exposure. */
		this->renderer().swapChain()->viewMatrices().setPreExposure(1.0F / 8000.0F);

		/* Looking along each axis. */
		const std::array< Sight, 6 > sights{{
			{"+X", {1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}},
			{"-X", {-1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}},
			{"+Y", {0.0F, 1.0F, 0.0F}, {0.0F, 0.0F, 1.0F}},
			{"-Y", {0.0F, -1.0F, 0.0F}, {0.0F, 0.0F, 1.0F}},
			{"+Z", {0.0F, 0.0F, 1.0F}, {0.0F, 1.0F, 0.0F}},
			{"-Z", {0.0F, 0.0F, -1.0F}, {0.0F, 1.0F, 0.0F}},
		}};

		for ( const auto & sight : sights )
		{
			SCOPED_TRACE(sight.name);

			m_camera->move(Frame{Vector3{0.0F, 0.0F, 0.0F}, sight.up, -sight.forward});
			this->renderOneFrame();
			this->renderOneFrame();

			const auto faces = this->compareFaces(1.0F);
			EXPECT_EQ(faces.mismatches, 0U) << faces.firstMismatch;
			EXPECT_GT(faces.checked, FrameSize * FrameSize / 2) << "most pixels lie away from the colour boundaries";
		}

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	/*
	 * The engine's own sky box "GreenLandscape", asked by name from stores that define no such thing (as the model
	 * viewer's default background is): it loads under that name (not the default sky box) and, seen from the origin
	 * towards the horizon, the zenith and the nadir, each pixel holds the test's own landscape colour along the pixel's
	 * direction: above the horizon a sky linear in y from (0.78, 0.87, 0.96) to (0.24, 0.45, 0.82) at the zenith, below
	 * it a land linear in -y from (0.46, 0.62, 0.30) to (0.16, 0.36, 0.10) at y = -0.5 and beyond, sRGB-decoded, at
	 * luminance 8000 and pre-exposure 1/8000, within 2/255 of the colours of the heights within 0.035 of the pixel's
	 * (the default sampler takes the nearest texel of the nearest mip level), away from the horizon (|y| < 0.06, where
	 * the mip levels' filter spreads the sharp horizon over its reach) and from the faces' borders, where the sampler's
	 * footprint spreads over two faces.
	 */
	TEST_F(SceneBackgroundFrameTest, TheBuiltInGreenLandscapeShowsASkyAboveAndAGreenLandBelowWithoutAStoreDefinition)
	{
		using SkyBox = Graphics::Renderable::SkyBoxResource;

		auto * skyBoxes = this->resources().container< SkyBox >();
		ASSERT_NE(skyBoxes, nullptr);
		EXPECT_TRUE(skyBoxes->isResourceExists("GreenLandscape"));
		EXPECT_FALSE(skyBoxes->isResourceExists("GreenLandscapes"));
		const auto names = skyBoxes->availableResourceNames();
		EXPECT_NE(std::ranges::find(names, "GreenLandscape"), names.end()) << "listed with the store's sky boxes";

		const auto skyBox = skyBoxes->getResource("GreenLandscape", true);
		ASSERT_TRUE(waitFor(skyBox));
		ASSERT_EQ(skyBox->name(), "GreenLandscape");
		ASSERT_EQ(skyBox->status(), Resources::Status::Loaded);
		ASSERT_NE(skyBox->environmentCubemap(), nullptr) << "the landscape is also the scene's environment";
		EXPECT_EQ(skyBoxes->getResource("GreenLandscape", true), skyBox) << "made once";

		m_scene->setBackground(skyBox);
		this->renderer().swapChain()->viewMatrices().setPreExposure(1.0F / 8000.0F);

		const auto landscape = [] (const Vector3 & direction) {
			using Colour = std::array< float, 3 >;
			const auto mix = [] (const Colour & from, const Colour & to, float t) {
				return Colour{from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t, from[2] + (to[2] - from[2]) * t};
			};

			if ( direction[1] >= 0.0F )
			{
				return mix({0.78F, 0.87F, 0.96F}, {0.24F, 0.45F, 0.82F}, direction[1]);
			}

			return mix({0.46F, 0.62F, 0.30F}, {0.16F, 0.36F, 0.10F}, std::min(-direction[1] / 0.5F, 1.0F));
		};

		/* The sky box's sampler takes the nearest texel of the nearest mip level (the engine's default filters): a face
		 * of 256 texels seen square-on across 64 pixels puts the level of detail at 2, which may go to the level of 32
		 * texels, so a pixel shows the colour of a height up to half a texel of that level away, 1/32 of a face. */
		constexpr float HeightBand{0.035F};

		const std::array< Sight, 4 > sights{{
			{"horizon +X", {1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}},
			{"horizon -Z", {0.0F, 0.0F, -1.0F}, {0.0F, 1.0F, 0.0F}},
			{"zenith", {0.0F, 1.0F, 0.0F}, {0.0F, 0.0F, 1.0F}},
			{"nadir", {0.0F, -1.0F, 0.0F}, {0.0F, 0.0F, 1.0F}},
		}};

		for ( const auto & sight : sights )
		{
			SCOPED_TRACE(sight.name);

			m_camera->move(Frame{Vector3{0.0F, 0.0F, 0.0F}, sight.up, -sight.forward});
			this->renderOneFrame();
			this->renderOneFrame();

			const auto image = this->presentedImage();
			ASSERT_EQ(image.size(), static_cast< size_t >(FrameSize) * FrameSize * 4);

			size_t checked = 0;
			size_t sky = 0;
			size_t land = 0;
			size_t mismatches = 0;
			std::string firstMismatch;

			for ( uint32_t row = 0; row < FrameSize; ++row )
			{
				for ( uint32_t column = 0; column < FrameSize; ++column )
				{
					const auto direction = this->unproject(column, row, 0.5F, true).normalized();

					/* Near a face's border the filter takes a wide footprint of the face (and of its neighbour). */
					const float major = std::max({std::abs(direction[0]), std::abs(direction[1]), std::abs(direction[2])});
					const float minor = std::abs(direction[0]) + std::abs(direction[1]) + std::abs(direction[2]) - major
						- std::min({std::abs(direction[0]), std::abs(direction[1]), std::abs(direction[2])});

					if ( std::abs(direction[1]) < 0.06F || minor > 0.9F * major )
					{
						continue;
					}

					++checked;
					(direction[1] > 0.0F ? sky : land) += 1;

					/* The colours at the heights the sampler may take: each channel is monotonic on either side of the
					 * horizon, so its range is that of the band's ends (and of the land's deepest point inside it). */
					std::vector< Vector3 > heights{direction, direction};
					heights[0][1] -= HeightBand;
					heights[1][1] += HeightBand;

					if ( std::abs(direction[1] + 0.5F) < HeightBand )
					{
						heights.push_back(Vector3{0.0F, -0.5F, 0.0F});
					}

					const size_t offset = (static_cast< size_t >(row) * FrameSize + column) * 4;

					for ( size_t channel = 0; channel < 3; ++channel )
					{
						float lowest = 255.0F;
						float highest = 0.0F;

						for ( const auto & height : heights )
						{
							const float expected = decodedValue(landscape(height)[channel]);
							lowest = std::min(lowest, expected);
							highest = std::max(highest, expected);
						}

						const auto shown = static_cast< float >(image[offset + channel]);

						if ( (shown < lowest - 2.0F || shown > highest + 2.0F) && mismatches++ == 0 )
						{
							firstMismatch = "pixel (" + std::to_string(column) + ", " + std::to_string(row) + ") channel " + std::to_string(channel) + ": " + std::to_string(image[offset + channel]) + ", expected " + std::to_string(lowest) + " to " + std::to_string(highest) + " at y = " + std::to_string(direction[1]);
						}
					}
				}
			}

			EXPECT_EQ(mismatches, 0U) << firstMismatch;
			EXPECT_GT(checked, FrameSize * FrameSize * 3 / 4);

			if ( sight.forward[1] == 0.0F )
			{
				EXPECT_GT(sky, FrameSize * FrameSize / 4) << "the sky fills the upper half";
				EXPECT_GT(land, FrameSize * FrameSize / 4) << "the land fills the lower half";
			}
		}

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	TEST_F(SceneBackgroundFrameTest, AColourBackgroundsSunLightsAMatteCubeWithItsColourAndIlluminanceAndTheColourDrawsNothing)
	{
		/* The sun stands behind the camera: it lights the face the camera sees. */
		constexpr float SunIlluminance{1.5F};
		constexpr std::array< float, 3 > SunColour{1.0F, 0.5F, 0.25F};
		constexpr std::array< float, 3 > Albedo{0.8F, 0.6F, 0.9F};
		constexpr float EyeDistance{3.0F};

		auto background = std::make_shared< Graphics::Renderable::ColorBackgroundResource >(this->resources(), "Plain");
		ASSERT_TRUE(background->load(Tests::RenderableTesting::parse(R"({"Color": [0.3, 0.6, 0.9], "Stars": [{"Direction": [0, 0, 2], "Illuminance": 1.5, "Color": [1, 0.5, 0.25]}]})")));
		ASSERT_EQ(background->status(), Resources::Status::Loaded);

		auto material = std::make_shared< Graphics::Material::StandardResource >(this->resources(), "Matte");
		ASSERT_TRUE(material->initializeEnqueuing(true));
		ASSERT_TRUE(material->setAlbedoComponent(Graphics::Material::StandardResource::Color{Albedo[0], Albedo[1], Albedo[2], 1.0F}));
		ASSERT_TRUE(material->setRoughnessComponent(1.0F));
		ASSERT_TRUE(material->setMetalnessComponent(0.0F));
		ASSERT_TRUE(material->setManualLoadSuccess(true));
		ASSERT_TRUE(waitFor(material));
		const auto cube = this->mesh("MatteCube", this->cube("MatteCubeGeometry"), material);

		this->show("Cube", cube);

		/* The sun alone: no ambient light of the set, and the background's own ambience is not taken. */
		m_scene->lightSet().setAmbientLightIntensity(0.0F);
		m_scene->setBackground(background);
		EXPECT_EQ(m_scene->sceneVisuals()[0], nullptr) << "a colour has nothing to draw";

		BackgroundLightingOptions options;
		options.ambient = false;
		ASSERT_TRUE(m_scene->applyBackgroundLighting(options));
		m_scene->processLogics(1, false);
		ASSERT_EQ(m_scene->backgroundLightNames(), std::vector< std::string >{"PlainSun0"});

		const Vector3 eye{0.0F, 0.0F, EyeDistance};
		m_camera->move(Frame{eye});
		this->renderOneFrame();
		this->renderOneFrame();

		const auto image = this->presentedImage();
		ASSERT_EQ(image.size(), static_cast< size_t >(FrameSize) * FrameSize * 4);

		/* The light takes the colour as a chromaticity: the illuminance is that of its Rec. 709 luminance. */
		const float sunLuminance = 0.2126F * SunColour[0] + 0.7152F * SunColour[1] + 0.0722F * SunColour[2];

		/* Each pixel's ray from the eye meets the front face (z = 0.5) or misses the cube; one pixel around the silhouette is left out. */
		constexpr float Half{0.5F};
		const float pixelReach = 2.0F * (EyeDistance - Half) / FrameSize;
		size_t lit = 0;
		size_t clear = 0;

		for ( uint32_t row = 0; row < FrameSize; ++row )
		{
			for ( uint32_t column = 0; column < FrameSize; ++column )
			{
				const auto far = this->unproject(column, row, 0.5F, false);
				const auto ray = (far - eye).normalized();
				const float distance = (Half - eye[2]) / ray[2];
				const Vector3 point = eye + ray * distance;
				const float outside = std::max(std::abs(point[0]), std::abs(point[1])) - Half;

				if ( std::abs(outside) < pixelReach )
				{
					continue;
				}

				const size_t offset = (static_cast< size_t >(row) * FrameSize + column) * 4;
				std::array< float, 3 > expected{0.0F, 0.0F, 0.0F};

				if ( outside < 0.0F )
				{
					++lit;

					for ( size_t channel = 0; channel < 3; ++channel )
					{
						const float radiance = Tests::matteRadiance({0.0F, 0.0F, 1.0F}, {0.0F, 0.0F, 1.0F}, (eye - point).normalized(), SunIlluminance * SunColour[channel] / sunLuminance, Albedo[channel]);
						expected[channel] = std::round(std::clamp(radiance, 0.0F, 1.0F) * 255.0F);
					}
				}
				else
				{
					++clear;
				}

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					ASSERT_LE(std::abs(static_cast< float >(image[offset + channel]) - expected[channel]), 3.0F) << "pixel (" << column << ", " << row << ") channel " << channel << (outside < 0.0F ? " on the lit face" : " beside the cube");
				}
			}
		}

		EXPECT_GT(lit, 100U);
		EXPECT_GT(clear, 100U);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	TEST_F(SceneBackgroundFrameTest, ADynamicSkyStandsBehindTheSceneAsItsSkyViewTable)
	{
		const auto sky = this->loadDefinition< Graphics::Renderable::DynamicSkyResource >("Atmosphere", R"({"StarDisc": false})");
		ASSERT_EQ(sky->status(), Resources::Status::Loaded);
		ASSERT_NE(sky->skyAtmosphere(), nullptr);
		ASSERT_TRUE(Tests::eventually([&sky] { return sky->skyAtmosphere()->isCreated(); }));

		m_scene->setBackground(sky);
		ASSERT_NE(m_scene->sceneVisuals()[0], nullptr) << "the sky draws the shared cube";

		/* Looking along +X, level: the default sun stands 30° up towards +Z, off to the right, and the ground fills the lower half. */
		m_camera->move(Frame{Vector3{0.0F, 0.0F, 0.0F}, Vector3{0.0F, 1.0F, 0.0F}, Vector3{-1.0F, 0.0F, 0.0F}});
		this->renderOneFrame();

		const auto & device = this->renderer().device();
		device->waitIdle("SceneBackgroundFrameTest");
		auto pool = std::make_shared< Vulkan::CommandPool >(device, device->graphicsQueues().familyIndex(), true, true);
		ASSERT_TRUE(pool->createOnHardware());
		const Tests::SkyDevice gpu{device, pool, device->graphicsQueues().queue(Vulkan::QueuePriority::High)};

		const auto & atmosphere = *sky->skyAtmosphere();
		const auto table = Tests::readTexels(gpu, atmosphere.skyViewTexture());
		const auto frame = Tests::readTexels(gpu, atmosphere.frameTexture());
		ASSERT_EQ(table.size(), static_cast< size_t >(Graphics::SkyAtmosphere::SkyViewSize.width) * Graphics::SkyAtmosphere::SkyViewSize.height);
		ASSERT_EQ(frame.size(), Graphics::SkyAtmosphere::FrameTexels);

		const auto & star = frame[0];
		const double viewHeight = frame[1][3];
		const double groundRadius = atmosphere.parameters().groundRadius;
		const double cosSunExclusion = std::cos(6.0 * std::numbers::pi / 180.0);

		/* The radiance of each pixel's direction, away from the sun. */
		std::vector< std::array< double, 3 > > radiance(static_cast< size_t >(FrameSize) * FrameSize);
		std::vector< bool > compared(radiance.size(), false);
		double brightest = 0.0;

		for ( uint32_t row = 0; row < FrameSize; ++row )
		{
			for ( uint32_t column = 0; column < FrameSize; ++column )
			{
				const auto direction = this->unproject(column, row, 0.5F, true).normalized();
				const std::array< double, 3 > view{direction[0], direction[1], direction[2]};
				const size_t index = static_cast< size_t >(row) * FrameSize + column;

				if ( view[0] * star[0] + view[1] * star[1] + view[2] * star[2] >= cosSunExclusion )
				{
					continue;
				}

				const auto lookup = Tests::skyViewLookup(view, star, viewHeight, groundRadius);
				const auto sample = Tests::bilinear(table, Graphics::SkyAtmosphere::SkyViewSize.width, Graphics::SkyAtmosphere::SkyViewSize.height, lookup.u, lookup.v);
				radiance[index] = {sample[0] * frame[1][0], sample[1] * frame[1][1], sample[2] * frame[1][2]};
				compared[index] = true;
				brightest = std::max({brightest, radiance[index][0], radiance[index][1], radiance[index][2]});
			}
		}

		ASSERT_GT(brightest, 0.0);

		/* The brightest channel at 0.8 once pre-exposed; the same sky is drawn again. */
		const double preExposure = 0.8 / brightest;
		this->renderer().swapChain()->viewMatrices().setPreExposure(static_cast< float >(preExposure));
		this->renderOneFrame();
		this->renderOneFrame();

		const auto image = this->presentedImage();
		ASSERT_EQ(image.size(), static_cast< size_t >(FrameSize) * FrameSize * 4);

		size_t checked = 0;
		size_t mismatches = 0;
		std::string firstMismatch;

		for ( size_t index = 0; index < radiance.size(); ++index )
		{
			if ( !compared[index] )
			{
				continue;
			}

			++checked;

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				const double expected = radiance[index][channel] * preExposure * 255.0;
				const double drawn = image[index * 4 + channel];

				if ( std::abs(drawn - expected) > 2.0 && mismatches++ == 0 )
				{
					firstMismatch = "pixel (" + std::to_string(index % FrameSize) + ", " + std::to_string(index / FrameSize) + ") channel " + std::to_string(channel) + ": " + std::to_string(drawn) + ", expected " + std::to_string(expected);
				}
			}
		}

		EXPECT_EQ(mismatches, 0U) << firstMismatch;
		EXPECT_GT(checked, FrameSize * FrameSize * 3 / 4);

		/* The sky's environment publishes its capture, which the scene's logic cycle takes as its environment. */
		bool adopted = false;

		for ( int frameIndex = 0; frameIndex < 24 && !adopted; ++frameIndex )
		{
			this->renderOneFrame();
			m_scene->processLogics(1, false);
			adopted = std::dynamic_pointer_cast< Graphics::IBLTexture >(m_scene->bindlessTextureSet().environmentCubemap()) != nullptr;
		}

		EXPECT_TRUE(adopted) << "the scene follows the dynamic sky's image-based lighting";
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	TEST_F(SceneBackgroundFrameTest, ASkyBoxDimmedByASkyFollowerAtTwilightShowsItsFacesTimesTheFactor)
	{
		const auto skyBox = this->loadDefinition< Graphics::Renderable::SkyBoxResource >("Sky", R"({"Cubemap": "Painted"})");
		ASSERT_EQ(skyBox->status(), Resources::Status::Loaded);
		m_scene->setBackground(skyBox);
		this->renderer().swapChain()->viewMatrices().setPreExposure(1.0F / 8000.0F);

		/* A clock on the equator, its sun between dusk and day. */
		const auto observatory = m_scene->createStaticEntity("Observatory", Frame{});
		ASSERT_NE(observatory, nullptr);
		const auto clock = observatory->componentBuilder< Component::CelestialClock >("Clock").build();
		ASSERT_NE(clock, nullptr);
		Component::CelestialClock::Options options;
		options.latitude = 0.0F;
		clock->configure(options);
		const auto follower = observatory->componentBuilder< Component::SkyFollowsSun >("Follower").build(std::shared_ptr< const Component::CelestialClock >{clock});
		ASSERT_NE(follower, nullptr);
		m_entities.push_back(observatory);

		bool twilight = false;

		for ( int minute = 300; minute < 420 && !twilight; ++minute )
		{
			clock->setDate(80.0, minute / 1440.0);
			twilight = clock->sunElevation() > 0.5F && clock->sunElevation() < 5.0F;
		}

		ASSERT_TRUE(twilight) << "the sun rises through the twilight between 5:00 and 7:00";
		follower->processLogics(*m_scene);
		const float factor = follower->factor();
		ASSERT_GT(factor, 0.2F);
		ASSERT_LT(factor, 0.9F);
		EXPECT_FLOAT_EQ(skyBox->luminance(), 8000.0F * factor) << "the day luminance times the factor";

		m_camera->move(Frame{Vector3{0.0F, 0.0F, 0.0F}, Vector3{0.0F, 1.0F, 0.0F}, Vector3{-1.0F, 0.0F, 0.0F}});
		this->renderOneFrame();
		this->renderOneFrame();

		const auto faces = this->compareFaces(factor);
		EXPECT_EQ(faces.mismatches, 0U) << faces.firstMismatch;
		EXPECT_GT(faces.checked, FrameSize * FrameSize / 2);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}
}
