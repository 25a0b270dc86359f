#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Graphics/Renderable/BasicGroundResource.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/DefinitionResource.hpp"
#include "Scenes/DirectionalShadowOptions.hpp"
#include "SceneFrameTesting.hpp"
#include "Support/MatteShading.hpp"

/*
 * A scene definition's "Ground" block over the resource containers, on a window-less 64 x 64 swap chain
 * over lavapipe (validation on). A flat ground of a matte material named in the definition, lit by a sun shining
 * straight down and seen from above: each pixel whose ray meets the ground holds the Lambert (and rough GGX) radiance of
 * the material's albedo, computed here, within 3/255; the others hold the clear black. The relief grounds follow their
 * "Noise" rules: a diamond-square ground given an empty "Noise" is 0.89 times the one given none, and "ShiftHeight"
 * raises every point.
 */

namespace Ovl::Scenes
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Vector4 = Base::Math::Vector< 4, float >;
		using Matrix4 = Base::Math::Matrix< 4, float >;
		using Frame = Base::Math::CartesianFrame< float >;
		using Ground = Graphics::Renderable::BasicGroundResource;

		constexpr uint32_t FrameSize{64};
		/* The scene's boundary, which is the ground's size. */
		constexpr float Boundary{10.0F};
		constexpr float EyeHeight{7.0F};
		constexpr float SunIlluminance{2.0F};
		constexpr std::array< float, 3 > Albedo{0.8F, 0.5F, 0.3F};

		[[nodiscard]]
		Json::Value
		parse (const std::string & text)
		{
			const auto root = Base::FastJSON::getRootFromString(text, DefinitionResource::StackLimit, false);
			EXPECT_TRUE(root.has_value()) << text;

			return root.value_or(Json::Value{});
		}

		/** @brief A frame at a position looking straight down (-Y), the image's top toward -Z. */
		Frame
		lookingDown (const Vector3 & position)
		{
			return Frame{position, Vector3{0.0F, 0.0F, -1.0F}, Vector3{0.0F, 1.0F, 0.0F}};
		}

		class SceneDefinitionFrameTest : public Tests::SceneFrameTesting::Fixture
		{
			protected:

				SceneDefinitionFrameTest () : Fixture{FrameSize, "Field", Boundary} { }

				void
				prepareStores (Tests::ResourcesEnvironment & environment) override
				{
					environment.writeData("Materials/Matte.json", R"({
						"Albedo": {"Type": "Color", "Data": [0.8, 0.5, 0.3, 1.0]},
						"Roughness": {"Type": "Value", "Data": 1.0},
						"Metalness": {"Type": "Value", "Data": 0.0}
					})");
				}

				void
				TearDown () override
				{
					if ( this->renderer().device() != nullptr )
					{
						this->renderer().device()->waitIdle("SceneDefinitionFrameTest");
					}

					m_sun.reset();
					m_sunEntity.reset();
					Fixture::TearDown();
				}

				/** @brief Builds a definition text into a scene; the build's result. */
				bool
				build (const std::string & json, Scene & scene)
				{
					DefinitionResource definition{this->resources(), "Definition"};

					return definition.load(parse(json)) && definition.buildScene(scene);
				}

				/** @brief The ground a scene was given, once loaded; null (with a failure) otherwise. */
				[[nodiscard]]
				std::shared_ptr< Ground >
				loadedGround (const Scene & scene)
				{
					auto ground = std::dynamic_pointer_cast< Ground >(scene.groundLevel());

					EXPECT_NE(ground, nullptr) << "the scene has no basic ground";

					if ( ground == nullptr || !waitFor(ground) || ground->status() != Resources::Status::Loaded || ground->grid() == nullptr )
					{
						ADD_FAILURE() << "the ground did not load";

						return nullptr;
					}

					return ground;
				}

				/** @brief The world point a pixel centre shows at a depth of the frame just drawn. */
				[[nodiscard]]
				Vector3
				unproject (uint32_t column, uint32_t row, float depth)
				{
					const auto & view = this->renderer().swapChain()->viewMatrices();
					const auto slot = m_scene->renderReadSlot();
					const Matrix4 transform = view.projectionMatrix(slot) * view.viewMatrix(slot, false, 0);
					const Matrix4 inverse = transform.inverseFromDeterminant(transform.determinant());
					const float x = (static_cast< float >(column) + 0.5F) / FrameSize * 2.0F - 1.0F;
					const float y = (static_cast< float >(row) + 0.5F) / FrameSize * 2.0F - 1.0F;
					const Vector4 point = inverse * Vector4{x, y, depth, 1.0F};

					return {point[0] / point[3], point[1] / point[3], point[2] / point[3]};
				}

				/** @brief Where the ray from the eye through a pixel centre meets the ground plane (y = 0); none when it rises. */
				[[nodiscard]]
				std::optional< Vector3 >
				groundPoint (uint32_t column, uint32_t row, const Vector3 & eye)
				{
					const auto ray = (this->unproject(column, row, 0.5F) - eye).normalized();

					if ( !(ray[1] < 0.0F) )
					{
						return std::nullopt;
					}

					return eye + ray * (-eye[1] / ray[1]);
				}

				/** @brief The definition's matte ground without ambient light, loaded, and a lit box of its material floating there. */
				void
				buildFieldWithBox (const Vector3 & boxCentre, float boxSide)
				{
					ASSERT_TRUE(this->build(R"({"Name": "Field", "Ground": {"GridDivision": 8, "Material": {"Type": "Standard", "Resource": "Matte"}},
						"Lighting": {"Ambient": {"Intensity": 0}}})", *m_scene));
					ASSERT_NE(this->loadedGround(*m_scene), nullptr);

					const auto material = this->resources().container< Graphics::Material::StandardResource >()->getResource("Matte", false);
					ASSERT_TRUE(waitFor(material));
					const auto box = this->mesh("FloatingBox", this->cube("FloatingBoxGeometry", boxSide), material);
					const auto boxEntity = m_scene->createStaticEntity("Floating", Frame{boxCentre});
					ASSERT_NE(boxEntity, nullptr);
					ASSERT_NE(boxEntity->componentBuilder< Component::Visual >("Look").build(box, Graphics::RenderableInstance::Lighting::Enabled), nullptr);
					m_entities.push_back(boxEntity);
				}

				/** @brief The white sun on an entity of that frame, with those shadows, casting them. */
				void
				raiseSun (const Frame & entityFrame, const DirectionalShadowOptions & shadows)
				{
					m_sunEntity = m_scene->createStaticEntity("SunEntity", entityFrame);
					ASSERT_NE(m_sunEntity, nullptr);
					m_sun = shadows.build(*m_sunEntity, "Sun");
					ASSERT_NE(m_sun, nullptr);
					m_sun->setColor(1.0F, 1.0F, 1.0F);
					m_sun->setIntensity(SunIlluminance);
					ASSERT_TRUE(m_sun->enableShadowCasting(true));
				}

				/** @brief The frame seen looking down from the eye after four logic cycles and frames, the shadow map rendered. */
				[[nodiscard]]
				std::vector< uint8_t >
				shadowedFrameFrom (const Vector3 & eye)
				{
					m_camera->move(lookingDown(eye));

					for ( int frame = 0; frame < 4; ++frame )
					{
						m_scene->processLogics(static_cast< size_t >(frame + 1), false);
						this->renderOneFrame();
					}

					EXPECT_GT(m_scene->shadowRenderStatistics().passCount, 0U) << "the sun's shadow map was rendered";

					return this->presentedImage();
				}

				std::shared_ptr< StaticEntity > m_sunEntity;
				std::shared_ptr< Component::DirectionalLight > m_sun;
		};
	}

	TEST_F(SceneDefinitionFrameTest, AMatteGroundOfTheDefinitionDrawsItsRadianceBeforeNothing)
	{
		ASSERT_TRUE(this->build(R"({"Name": "Field",
			"Ground": {"GridDivision": 8, "UVMultiplier": 2, "Material": {"Type": "Standard", "Resource": "Matte"}},
			"Lighting": {"Ambient": {"Intensity": 0}}})", *m_scene));

		EXPECT_EQ(m_scene->background(), nullptr);
		EXPECT_EQ(m_scene->sceneVisuals()[0], nullptr) << "no background to draw";

		const auto ground = this->loadedGround(*m_scene);
		ASSERT_NE(ground, nullptr);
		EXPECT_EQ(ground->name(), "FieldGround");
		EXPECT_EQ(ground->grid()->pointCount(), 9U) << "8 divisions";
		ASSERT_NE(ground->material(0), nullptr);
		EXPECT_EQ(ground->material(0)->name(), "Matte");
		ASSERT_NE(m_scene->sceneVisuals()[1], nullptr);
		EXPECT_EQ(m_scene->sceneVisuals()[1]->name(), "SceneGround");

		/* The sun shines along its entity's forward axis: straight down. */
		m_sunEntity = m_scene->createStaticEntity("SunEntity", lookingDown({0.0F, 50.0F, 0.0F}));
		ASSERT_NE(m_sunEntity, nullptr);
		m_sun = m_sunEntity->componentBuilder< Component::DirectionalLight >("Sun").build();
		ASSERT_NE(m_sun, nullptr);
		m_sun->setColor(1.0F, 1.0F, 1.0F);
		m_sun->setIntensity(SunIlluminance);

		const Vector3 eye{0.0F, EyeHeight, 0.0F};
		m_camera->move(lookingDown(eye));
		m_scene->processLogics(1, false);
		this->renderOneFrame();
		this->renderOneFrame();

		const auto image = this->presentedImage();
		ASSERT_EQ(image.size(), static_cast< size_t >(FrameSize) * FrameSize * 4);

		/* Each pixel's ray from the eye meets the ground plane inside the square or beside it; the pixels at its edge are left out. */
		constexpr float Half{Boundary / 2.0F};
		const float pixelReach = 2.0F * EyeHeight / FrameSize;
		size_t onGround = 0;
		size_t beside = 0;

		for ( uint32_t row = 0; row < FrameSize; ++row )
		{
			for ( uint32_t column = 0; column < FrameSize; ++column )
			{
				const auto onPlane = this->groundPoint(column, row, eye);
				ASSERT_TRUE(onPlane.has_value()) << "pixel (" << column << ", " << row << ") looks down";
				const Vector3 point = *onPlane;
				const float outside = std::max(std::abs(point[0]), std::abs(point[2])) - Half;

				if ( std::abs(outside) < pixelReach )
				{
					continue;
				}

				std::array< float, 3 > expected{0.0F, 0.0F, 0.0F};

				if ( outside < 0.0F )
				{
					++onGround;

					for ( size_t channel = 0; channel < 3; ++channel )
					{
						const float radiance = Tests::matteRadiance({0.0F, 1.0F, 0.0F}, {0.0F, 1.0F, 0.0F}, (eye - point).normalized(), SunIlluminance, Albedo[channel]);
						expected[channel] = std::round(std::clamp(radiance, 0.0F, 1.0F) * 255.0F);
					}
				}
				else
				{
					++beside;
				}

				const size_t offset = (static_cast< size_t >(row) * FrameSize + column) * 4;

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					ASSERT_LE(std::abs(static_cast< float >(image[offset + channel]) - expected[channel]), 3.0F)
						<< "pixel (" << column << ", " << row << ") channel " << channel << (outside < 0.0F ? " on the ground" : " beside it") << ": " << static_cast< int >(image[offset + channel]);
				}
			}
		}

		EXPECT_GT(onGround, 1000U);
		EXPECT_GT(beside, 300U);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	TEST_F(SceneDefinitionFrameTest, ReliefGroundsFollowTheirNoiseRulesAndShiftHeight)
	{
		/* The relief of one definition's ground, in a scene of its own. */
		const auto heightsOf = [this] (const std::string & ground) {
			Scene scene{this->renderer(), m_audio, "Relief", 64.0F};
			EXPECT_TRUE(this->build(R"({"Name": "Relief", "Ground": )" + ground + "}", scene)) << ground;
			const auto loaded = this->loadedGround(scene);

			return loaded != nullptr ? loaded->grid()->heights() : std::vector< float >{};
		};

		const auto bare = heightsOf(R"({"Type": "DiamondSquare", "GridDivision": 16})");
		const auto emptyNoise = heightsOf(R"({"Type": "DiamondSquare", "GridDivision": 16, "Noise": {}})");
		const auto shifted = heightsOf(R"({"Type": "DiamondSquare", "GridDivision": 16, "ShiftHeight": 2.5})");
		const auto otherSeed = heightsOf(R"({"Type": "DiamondSquare", "GridDivision": 16, "Noise": {"Seed": 7.9}})");
		const auto sameSeed = heightsOf(R"({"Type": "DiamondSquare", "GridDivision": 16, "Noise": {"Seed": 7, "Factor": 0.89}})");
		const auto perlin = heightsOf(R"({"Type": "PerlinNoise", "GridDivision": 16, "Noise": {"Size": 3, "Factor": 4}})");

		ASSERT_EQ(bare.size(), 17U * 17U);
		ASSERT_EQ(emptyNoise.size(), bare.size());
		ASSERT_EQ(shifted.size(), bare.size());
		ASSERT_EQ(perlin.size(), bare.size());

		float highest = 0.0F;
		bool seedsDiffer = false;

		for ( size_t index = 0; index < bare.size(); ++index )
		{
			highest = std::max(highest, std::abs(bare[index]));
			EXPECT_NEAR(emptyNoise[index], 0.89F * bare[index], 1e-4F) << "point " << index << ": an empty 'Noise' has the factor 0.89, none has 1";
			EXPECT_NEAR(shifted[index], bare[index] + 2.5F, 1e-4F) << "point " << index;
			EXPECT_FLOAT_EQ(otherSeed[index], sameSeed[index]) << "point " << index << ": a real seed is truncated toward zero";
			seedsDiffer = seedsDiffer || std::abs(otherSeed[index] - emptyNoise[index]) > 1e-3F;
		}

		EXPECT_GT(highest, 0.01F) << "the diamond-square ground has a relief";
		EXPECT_TRUE(seedsDiffer) << "seed 7 gives another relief than seed 0";
		EXPECT_TRUE(std::ranges::any_of(perlin, [] (float height) { return std::abs(height) > 0.01F; })) << "the Perlin ground has a relief";
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}
}

namespace Ovl::Scenes
{
	/*
	 * A sun with a shadow map, switched on, darkens the definition's ground under a floating cube, along the light, and
	 * leaves the ground beside it at its exact radiance: with one plain map, and with three cascades over the first 30 m
	 * of the camera's 10 km depth range (the ground, 7 m away, falls in the second).
	 */
	struct SunShadowCase
	{
		const char * name;
		DirectionalShadowOptions options;
	};

	void
	PrintTo (const SunShadowCase & shadow, std::ostream * stream)
	{
		*stream << shadow.name;
	}

	class SceneDefinitionSunShadowTest : public SceneDefinitionFrameTest, public ::testing::WithParamInterface< SunShadowCase >
	{
	};

	INSTANTIATE_TEST_SUITE_P(Maps, SceneDefinitionSunShadowTest, ::testing::Values(
		SunShadowCase{"Plain", {.resolution = 512, .cascades = 0, .distance = 20.0F}},
		SunShadowCase{"ThreeCascades", {.resolution = 512, .cascades = 3, .cascadeDivisor = 10000.0F / 30.0F}}
	), [] (const ::testing::TestParamInfo< SunShadowCase > & shadowCase) { return std::string{shadowCase.param.name}; });

	TEST_P(SceneDefinitionSunShadowTest, AFloatingCubeShadowsTheDefinitionsGroundWhereTheSunCastsIt)
	{
		/* A unit cube 2 m above the ground; the sun travels along (1, -2, 0). */
		ASSERT_NO_FATAL_FAILURE(this->buildFieldWithBox({0.0F, 2.0F, 0.0F}, 1.0F));

		const Vector3 travel = Vector3{1.0F, -2.0F, 0.0F}.normalized();
		Frame sunFrame{travel * -10.0F};
		sunFrame.setBackwardVector(travel * -1.0F);
		ASSERT_NO_FATAL_FAILURE(this->raiseSun(sunFrame, GetParam().options));

		const Vector3 eye{0.0F, EyeHeight, 0.0F};
		const auto image = this->shadowedFrameFrom(eye);
		ASSERT_EQ(image.size(), static_cast< size_t >(FrameSize) * FrameSize * 4);

		const auto & view = this->renderer().swapChain()->viewMatrices();
		const auto slot = m_scene->renderReadSlot();
		const Matrix4 transform = view.projectionMatrix(slot) * view.viewMatrix(slot, false, 0);
		const auto red = [&] (const Vector3 & point) {
			const Vector4 clip = transform * Vector4{point[0], point[1], point[2], 1.0F};
			const auto column = static_cast< uint32_t >((clip[0] / clip[3] + 1.0F) * 0.5F * FrameSize);
			const auto row = static_cast< uint32_t >((clip[1] / clip[3] + 1.0F) * 0.5F * FrameSize);

			return static_cast< float >(image[(static_cast< size_t >(row) * FrameSize + column) * 4]);
		};

		/* The cube's centre casts onto (1, 0, 0); the same ground beside it, away from the cube's shadow, is lit. */
		const float lit = std::round(Tests::matteRadiance({0.0F, 1.0F, 0.0F}, travel * -1.0F, (eye - Vector3{-2.0F, 0.0F, 2.0F}).normalized(), SunIlluminance, Albedo[0]) * 255.0F);
		EXPECT_NEAR(red({-2.0F, 0.0F, 2.0F}), lit, 4.0F) << "lit ground";
		EXPECT_LT(red({1.0F, 0.0F, 0.0F}), 0.25F * lit) << "the shadow of the cube's centre";
		EXPECT_LT(red({1.2F, 0.0F, 0.25F}), 0.25F * lit) << "inside the shadow";
	}
}

namespace Ovl::Scenes
{
	/*
	 * A sun in its default mode shines from its entity's position towards the origin, whichever way the entity is turned,
	 * and its shadow map looks that same way. A tilted sun, travelling along (1, -2, 0.5), over the definition's matte ground
	 * (no ambient light) and a box floating off the centre: every ground pixel whose ray towards the sun misses the box
	 * holds the Lambert and GGX radiance of that direction within 3/255, every one whose ray meets it holds under a tenth
	 * of it. Pixels within 0.2 m of the shadow's edge, on the box or at the ground's rim are left out. The entity stands
	 * unturned (as the scene places the lights of its background) or looks along (1.5, -2, -1.5), with a plain map and
	 * with three cascades fitted to the view: a map or a cascade fit that followed the entity's orientation would leave
	 * the box's shadow out of sight or cast it elsewhere on the ground.
	 */
	struct TiltedSunCase
	{
		const char * name;
		DirectionalShadowOptions options;
		Frame (*entityFrame) (const Vector3 & position);
	};

	void
	PrintTo (const TiltedSunCase & sun, std::ostream * stream)
	{
		*stream << sun.name;
	}

	namespace
	{
		/** @brief Whether the half-line from the origin along the direction meets the axis-aligned box of that centre and half side. */
		[[nodiscard]]
		bool
		meetsBox (const Vector3 & origin, const Vector3 & direction, const Vector3 & centre, float halfSide)
		{
			float entry = 0.0F;
			float exit = std::numeric_limits< float >::infinity();

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				const float low = centre[axis] - halfSide - origin[axis];
				const float high = centre[axis] + halfSide - origin[axis];

				if ( std::abs(direction[axis]) < 1.0e-6F )
				{
					if ( low > 0.0F || high < 0.0F )
					{
						return false;
					}

					continue;
				}

				const float first = low / direction[axis];
				const float second = high / direction[axis];
				entry = std::max(entry, std::min(first, second));
				exit = std::min(exit, std::max(first, second));
			}

			return entry <= exit;
		}

		/** @brief A frame at a position looking along (1.5, -2, -1.5): a map looking that way casts the box's shadow in sight, away from the sun's. */
		[[nodiscard]]
		Frame
		turnedAnotherWay (const Vector3 & position)
		{
			Frame frame{position};
			frame.setBackwardVector(Vector3{-1.5F, 2.0F, 1.5F});

			return frame;
		}
	}

	class SceneDefinitionTiltedSunTest : public SceneDefinitionFrameTest, public ::testing::WithParamInterface< TiltedSunCase >
	{
	};

	INSTANTIATE_TEST_SUITE_P(DefaultMode, SceneDefinitionTiltedSunTest, ::testing::Values(
		TiltedSunCase{"PlainMapUnturnedEntity", {.resolution = 512, .cascades = 0, .distance = 20.0F}, [] (const Vector3 & position) { return Frame{position}; }},
		TiltedSunCase{"PlainMapEntityTurnedAnotherWay", {.resolution = 512, .cascades = 0, .distance = 20.0F}, &turnedAnotherWay},
		TiltedSunCase{"ThreeCascadesEntityTurnedAnotherWay", {.resolution = 512, .cascades = 3, .cascadeDivisor = 10000.0F / 30.0F}, &turnedAnotherWay}
	), [] (const ::testing::TestParamInfo< TiltedSunCase > & sunCase) { return std::string{sunCase.param.name}; });

	TEST_P(SceneDefinitionTiltedSunTest, ShadingAndShadowFollowTheLineFromTheSunToTheOrigin)
	{
		/* A box of side 1.6 m floating 1.8 m above the ground, off the centre so that the camera sees its shadow. */
		constexpr float HalfSide{0.8F};
		const Vector3 boxCentre{-1.0F, 2.6F, -1.0F};
		ASSERT_NO_FATAL_FAILURE(this->buildFieldWithBox(boxCentre, 2.0F * HalfSide));

		/* The sun stands 10 m from the origin, against its travel. */
		const Vector3 travel = Vector3{1.0F, -2.0F, 0.5F}.normalized();
		ASSERT_NO_FATAL_FAILURE(this->raiseSun(GetParam().entityFrame(travel * -10.0F), GetParam().options));
		ASSERT_FALSE(m_sun->isDirectionFromOrientation()) << "the default mode";

		const Vector3 eye{0.0F, EyeHeight, 0.0F};
		const auto image = this->shadowedFrameFrom(eye);
		ASSERT_EQ(image.size(), static_cast< size_t >(FrameSize) * FrameSize * 4);

		/* The shadow's edge is left out over the filter's reach and the map's texels, with room to spare. */
		constexpr float EdgeMargin{0.2F};
		constexpr float Half{Boundary / 2.0F};
		const float pixelReach = 2.0F * EyeHeight / FrameSize;
		const Vector3 toSun = travel * -1.0F;
		size_t litCount = 0;
		size_t shadowedCount = 0;
		size_t wrongLit = 0;
		size_t wrongShadowed = 0;
		std::string firstWrongLit;
		std::string firstWrongShadowed;

		for ( uint32_t row = 0; row < FrameSize; ++row )
		{
			for ( uint32_t column = 0; column < FrameSize; ++column )
			{
				const auto onPlane = this->groundPoint(column, row, eye);
				ASSERT_TRUE(onPlane.has_value()) << "pixel (" << column << ", " << row << ") looks down";
				const Vector3 point = *onPlane;

				/* The box, or its edge, hides the ground; the ground's rim and what lies beside it are not this test's. */
				if ( meetsBox(eye, (point - eye).normalized(), boxCentre, HalfSide + EdgeMargin) || std::max(std::abs(point[0]), std::abs(point[2])) > Half - pixelReach )
				{
					continue;
				}

				const bool shadowed = meetsBox(point, toSun, boxCentre, HalfSide - EdgeMargin);
				const bool lit = !meetsBox(point, toSun, boxCentre, HalfSide + EdgeMargin);

				if ( !shadowed && !lit )
				{
					continue;
				}

				const size_t offset = (static_cast< size_t >(row) * FrameSize + column) * 4;
				const std::array< float, 3 > got{static_cast< float >(image[offset]), static_cast< float >(image[offset + 1]), static_cast< float >(image[offset + 2])};
				std::array< float, 3 > litValue{};

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					const float radiance = Tests::matteRadiance({0.0F, 1.0F, 0.0F}, toSun, (eye - point).normalized(), SunIlluminance, Albedo[channel]);
					litValue[channel] = std::round(std::clamp(radiance, 0.0F, 1.0F) * 255.0F);
				}

				const auto describe = [&] {
					return "pixel (" + std::to_string(column) + ", " + std::to_string(row) + ") at (" + std::to_string(point[0]) + ", " + std::to_string(point[2])
						+ ") holds (" + std::to_string(got[0]) + ", " + std::to_string(got[1]) + ", " + std::to_string(got[2])
						+ "), lit it would be (" + std::to_string(litValue[0]) + ", " + std::to_string(litValue[1]) + ", " + std::to_string(litValue[2]) + ")";
				};

				if ( lit )
				{
					++litCount;

					if ( std::ranges::any_of(std::array< size_t, 3 >{0, 1, 2}, [&] (size_t channel) { return std::abs(got[channel] - litValue[channel]) > 3.0F; }) && wrongLit++ == 0 )
					{
						firstWrongLit = describe();
					}
				}
				else
				{
					++shadowedCount;

					if ( std::ranges::any_of(std::array< size_t, 3 >{0, 1, 2}, [&] (size_t channel) { return got[channel] > 0.1F * litValue[channel]; }) && wrongShadowed++ == 0 )
					{
						firstWrongShadowed = describe();
					}
				}
			}
		}

		EXPECT_EQ(wrongLit, 0U) << "of " << litCount << " pixels the sun lights; the first: " << firstWrongLit;
		EXPECT_EQ(wrongShadowed, 0U) << "of " << shadowedCount << " pixels in the box's shadow; the first: " << firstWrongShadowed;
		EXPECT_GT(litCount, 1000U);
		EXPECT_GT(shadowedCount, 20U);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}
}
