/*
 * Checks that what a light's setters and its entity's frame supply ends up in its uniform record
 * at the offsets glslang reflects for the matching GLSL block. A table of cases builds one
 * configured light each. The main test walks it, finding the reflected block by name, comparing
 * the record size, then publishing the light and reading the listed members back. Two smaller
 * tests cover the lumen to candela conversion and the refusal of short buffers and unknown slots.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/LightBlocksGLSL.hpp"
#include "Scenes/Component/LightTesting.hpp"
#include "Scenes/Component/LineLight.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/SpotLight.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Frame = Base::Math::CartesianFrame< float >;
		using Vector3 = Base::Math::Vector< 3, float >;

		/* A member and the floats it must hold from its reflected offset on (a prefix for arrays). */
		struct ExpectedMember
		{
			// Looked up by this exact name in the reflected block, so renaming a member in the
			// GLSL means renaming it here.
			const char * name;
			// Only the listed floats are compared: identity() given for the cascade matrices
			// checks the first matrix and leaves the others unchecked.
			std::vector< double > values;
		};

		struct LightRecordCase
		{
			const char * label;
			const char * block;
			// Must equal uniformBlockBytes(); on a mismatch the test stops before it reads a
			// member.
			size_t bytes;
			// A factory rather than a light: the lambda calls setters of the concrete type, then
			// returns the light as the base type the test works with.
			std::function< std::shared_ptr< AbstractLightEmitter > () > make;
			std::vector< ExpectedMember > members;
			/* The index members that must carry the bits 0xFFFFFFFF. */
			std::vector< const char * > noTextureIndices;
		};

		std::vector< double >
		identity ()
		{
			// Reads the same in row and column order, so it cannot reveal a transposed matrix. The
			// cases expect it for the matrices they do not set.
			return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
		}

		std::vector< double >
		withW (const std::array< double, 3 > & xyz, double w)
		{
			// Callers pass a w of 1 for colours and 0 for a direction.
			return {xyz[0], xyz[1], xyz[2], w};
		}

		std::array< double, 3 >
		unit (double x, double y, double z)
		{
			// The vector must not be null, as the division has no guard. (-10, -20, 5) has length
			// √525 ≈ 22.913 and gives (-0.436, -0.873, 0.218).
			const double length = std::sqrt(x * x + y * y + z * z);

			return {x / length, y / length, z / length};
		}

		std::vector< LightRecordCase >
		lightRecordCases ()
		{
			return {
				{"directional, position towards the origin", "DirectionalLight", 208, [] {
					auto light = Tests::makeLight< DirectionalLight >("Sun");
					light->setColor(0.5F, 0.25F, 1.0F);
					light->setIlluminance(20000.0F);
					// The record is expected to hold the magnitude, 2.5, whereas the negative bias
					// set next must keep its sign.
					light->setPCFRadius(-2.5F);
					light->setShadowBias(-0.01F);
					light->setColorProjectionBoost(3.0F);
					// The direction comes from the position alone: at (10, 20, -5) the light
					// shines along (-10, -20, 5), normalised.
					light->move(Frame{Vector3{10.0F, 20.0F, -5.0F}});
					return light;
				}, {
					{"color", withW(Tests::chromaticityOf(0.5, 0.25, 1.0), 1.0)},
					{"directionWorldSpace", withW(unit(-10.0, -20.0, 5.0), 0.0)},
					{"intensity", {20000.0}},
					{"colorProjectionBoost", {3.0}},
					{"viewProjectionMatrix", identity()},
					{"pcfRadius", {2.5}},
					{"shadowBias", {-0.01}},
					{"cloudShadowMatrix", identity()}},
				{"colorProjectionIndex", "cloudShadowIndex"}},
				{"directional, six cascades asked", "DirectionalLightCSM", 416, [] {
					// Six cascades are asked for, but cascadeCount must read 4.
					auto light = Tests::makeLight< DirectionalLight >("CascadedSun", 2048U, 6U, 0.7F, 3.0F);
					light->setColor(1.0F, 0.5F, 0.25F);
					light->setIntensity(5000.0F);
					light->setShadowBias(0.02F);
					light->move(Frame{Vector3{0.0F, 50.0F, 0.0F}});
					return light;
				}, {
					{"cascadeViewProjectionMatrices", identity()},
					{"cascadeSplitDistances", {0, 0, 0, 0}},
					{"cascadeCount", {4.0}},
					{"shadowBias", {0.02}},
					{"color", withW(Tests::chromaticityOf(1.0, 0.5, 0.25), 1.0)},
					{"directionWorldSpace", {0.0, -1.0, 0.0, 0.0}},
					{"intensity", {5000.0}},
					{"cloudShadowMatrix", identity()}},
				{"cloudShadowIndex"}},
				{"point", "PointLight", 64, [] {
					auto light = Tests::makeLight< PointLight >("Bulb", 512U);
					light->setColor(0.2F, 0.9F, 0.4F);
					light->setLuminousPower(800.0F);
					light->setRadius(-12.0F);
					light->setPCFRadius(1.5F);
					light->setShadowBias(0.003F);
					light->setColorProjectionBoost(2.5F);
					light->move(Frame{Vector3{1.0F, 2.0F, 3.0F}});
					return light;
				}, {
					{"color", withW(Tests::chromaticityOf(0.2, 0.9, 0.4), 1.0)},
					{"positionWorldSpace", {1.0, 2.0, 3.0, 1.0}},
					{"intensity", {63.66198}},
					{"radius", {12.0}},
					{"pcfRadius", {1.5}},
					{"shadowBias", {0.003}},
					{"colorProjectionBoost", {2.5}}},
				{"colorProjectionIndex", "colorProjectionFrameIndex"}},
				{"spot, cone given outer first", "SpotLight", 144, [] {
					auto light = Tests::makeLight< SpotLight >("Spot", 1024U);
					light->setColor(1.0F, 1.0F, 0.5F);
					light->setIntensity(250.0F);
					light->setRadius(30.0F);
					// The light has to sort the pair: innerCosAngle is expected to be cos 25° ≈
					// 0.906 and outerCosAngle cos 40° ≈ 0.766.
					light->setConeAngles(40.0F, 25.0F);
					light->setPCFRadius(0.5F);
					light->setShadowBias(0.001F);
					light->setColorProjectionBoost(1.25F);
					/* Forward is minus backward: (1, 0, 0). */
					light->move(Frame{Vector3{4.0F, 5.0F, 6.0F}, Vector3{0.0F, 1.0F, 0.0F}, Vector3{-1.0F, 0.0F, 0.0F}});
					return light;
				}, {
					{"color", withW(Tests::chromaticityOf(1.0, 1.0, 0.5), 1.0)},
					{"positionWorldSpace", {4.0, 5.0, 6.0, 1.0}},
					{"directionWorldSpace", {1.0, 0.0, 0.0, 0.0}},
					{"intensity", {250.0}},
					{"radius", {30.0}},
					{"innerCosAngle", {std::cos(25.0 * M_PI / 180.0)}},
					{"outerCosAngle", {std::cos(40.0 * M_PI / 180.0)}},
					{"viewProjectionMatrix", identity()},
					{"pcfRadius", {0.5}},
					{"shadowBias", {0.001}},
					{"colorProjectionBoost", {1.25}}},
				{"colorProjectionIndex"}},
				{"line of three points on a scaled entity", "LineLight", 176, [] {
					auto light = Tests::makeLight< LineLight >("Tube");
					light->setColor(0.3F, 0.3F, 0.9F);
					light->setLuminance(4000.0F);
					light->setRadius(-7.0F);
					light->setTubeRadius(0.05F);
					const std::vector< Vector3 > points{{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {1.0F, 2.0F, 0.0F}};
					light->setPolyline(points);
					// The second vector scales the entity by 2, so the local point (1, 2, 0)
					// becomes (10 + 2, 0 + 4, 0) = (12, 4, 0). Used points carry a w of 1, unused
					// ones a w of 0.
					light->move(Frame{Vector3{10.0F, 0.0F, 0.0F}, Vector3{2.0F, 2.0F, 2.0F}});
					return light;
				}, {
					{"color", withW(Tests::chromaticityOf(0.3, 0.3, 0.9), 1.0)},
					{"intensity", {4000.0}},
					{"radius", {7.0}},
					{"tubeRadius", {0.05}},
					{"pointCount", {3.0}},
					/* Entity space to world: 10 + 2 × p; the unused points are zero. */
					{"points", {10, 0, 0, 1, 12, 0, 0, 1, 12, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
				{}}};
		}

		/* Each light writes what its setters and its entity's frame gave it where glslang reflects the member, in the block's size. */
		TEST(LightEmitterRecords, SettersLandAtGlslangReflectedOffsets)
		{
			const auto & blocks = Tests::reflectedLightBlocks();

			for ( const auto & recordCase : lightRecordCases() )
			{
				SCOPED_TRACE(recordCase.label);
				// A failed ASSERT leaves the whole test, so the cases after it do not run.
				ASSERT_EQ(blocks.count(recordCase.block), 1U);
				const auto & block = blocks.at(recordCase.block);
				const auto light = recordCase.make();

				ASSERT_EQ(light->uniformBlockBytes(), recordCase.bytes);
				const auto written = Tests::publishedBlock(*light);

				for ( const auto & member : recordCase.members )
				{
					for ( size_t index = 0; index < member.values.size(); ++index )
					{
						const double expected = member.values[index];
						// The tolerance is relative above 1 and absolute below: 0.04 for an
						// intensity of 20000, 2e-6 for a bias of 0.003.
						EXPECT_NEAR(Tests::floatAt(block, written, member.name, index), expected, 2e-6 * std::max(1.0, std::abs(expected))) << member.name << "[" << index << "]";
					}
				}

				for ( const auto * name : recordCase.noTextureIndices )
				{
					// Compared as bits because 0xFFFFFFFF read as a float is a NaN, which no
					// tolerance check can match.
					Tests::expectIndexBitsAt(block, written, name, NoTextureIndex);
				}
			}
		}

		/* "800 lm": a point light spreads it over 4π sr, 63.662 cd, and the record carries that intensity. */
		TEST(LightEmitterRecords, LuminousPowerBecomesCandelaInTheRecord)
		{
			const auto & block = Tests::reflectedLightBlocks().at("PointLight");
			auto light = Tests::makeLight< PointLight >("Bulb");

			light->setLuminousPower(800.0F);
			// 63.662 is itself rounded from 800 / 4π = 63.66198, hence a tolerance instead of
			// equality.
			EXPECT_NEAR(light->intensity(), 63.662, 5e-4);
			EXPECT_NEAR(Tests::floatAt(block, Tests::publishedBlock(*light), "intensity"), 63.662, 5e-4);

			light->setLuminousPower(0.0F);
			EXPECT_EQ(Tests::floatAt(block, Tests::publishedBlock(*light), "intensity"), 0.0F);
		}

		/* A buffer one byte short of the block, or a slot past the three, is refused and left as it was. */
		TEST(LightEmitterRecords, ShortBufferAndUnknownSlotAreRefused)
		{
			// The directional light appears twice because its plain and cascaded forms have
			// records of different sizes, 208 and 416 bytes.
			const std::vector< std::shared_ptr< AbstractLightEmitter > > lights{
				Tests::makeLight< DirectionalLight >("Sun"), Tests::makeLight< DirectionalLight >("CascadedSun", 1024U, 4U, 0.5F, 2.0F),
				Tests::makeLight< PointLight >("Bulb"), Tests::makeLight< SpotLight >("Spot"), Tests::makeLight< LineLight >("Tube")};

			for ( const auto & light : lights )
			{
				SCOPED_TRACE(light->name());
				// Fills slot 0 first, so that the buffer's size is what is left to refuse in the
				// next write.
				light->publishStateForRendering(0);

				// The fill pattern reveals a partial copy: a write that stopped at the end of the
				// short buffer would still have changed these bytes.
				std::vector< std::byte > shortBuffer(light->uniformBlockBytes() - 1, std::byte{0x5A});
				EXPECT_FALSE(light->writeUniformBlock(0, shortBuffer));
				EXPECT_TRUE(std::all_of(shortBuffer.begin(), shortBuffer.end(), [] (std::byte value) { return value == std::byte{0x5A}; }));

				std::vector< std::byte > buffer(light->uniformBlockBytes(), std::byte{0x5A});
				// The buffer has the full size this time, so only the slot is wrong: 3 is the
				// first index past 0, 1 and 2.
				EXPECT_FALSE(light->writeUniformBlock(3, buffer));
				EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [] (std::byte value) { return value == std::byte{0x5A}; }));
			}
		}
	}
}
