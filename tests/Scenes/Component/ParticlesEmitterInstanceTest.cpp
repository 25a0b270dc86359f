/*
 * Steps an emitter tied to a Multiple instance of eight records, then reads the instance's region
 * back to check where the live particles were written. The emitter stands at a source entity, a
 * constant push separates the particles by age, and after chosen steps the records are compared
 * with offsets worked out by hand. Each comparison syncs region 0 before reading it.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "Graphics/RenderableInstance/InstanceTesting.hpp"
#include "Graphics/RenderableInstance/Multiple.hpp"
#include "Physics/EnvironmentPhysicalProperties.hpp"
#include "Scenes/Component/DirectionalPushModifier.hpp"
#include "Scenes/Component/ParticlesEmitter.hpp"
#include "Scenes/Scene.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/SceneTesting.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Base::Math::TransformSpace;

		// One cycle in seconds. The expected offsets hold only if step() advances by the same 1/60
		// s.
		constexpr float Dt{1.0F / 60.0F};

		class ParticlesEmitterInstance : public Tests::InstanceTesting::Fixture
		{
		};

		/** @brief The translation of record index of the instance's region as the GPU reads it, and its x scale. */
		[[nodiscard]]
		std::array< float, 4 >
		placementOf (const std::vector< float > & region, uint32_t index)
		{
			// Record 2 starts at 2 × RecordFloats. Nothing checks the bound here: the index must
			// lie within the region.
			const float * model = region.data() + static_cast< size_t >(index) * Graphics::RenderableInstance::Multiple::RecordFloats;

			// The matrix is read column by column: 12 to 14 hold the translation, and 0 is the x
			// scale of an unrotated particle.
			return {model[12], model[13], model[14], model[0]};
		}
	}

	TEST_F(ParticlesEmitterInstance, TheInstanceHoldsTheLiveParticlesPackedFromTheFirstRecord)
	{
		const auto cube = this->mesh("Sparks", this->cube(), this->solid("White", {1.0F, 1.0F, 1.0F, 1.0F}));
		const auto instance = std::make_shared< Graphics::RenderableInstance::Multiple >(this->renderer(), cube, 8U);
		ASSERT_FALSE(instance->isFlagEnabled(Graphics::RenderableInstance::Abstract::BrokenState));

		Scene scene{Ovl::Tests::makeScene("ParticlesScene")};
		Tests::EntityDouble source{scene, "Source"};
		const Vector3 origin{1.0F, -2.0F, 3.0F};
		source.setPosition(origin, TransformSpace::World);

		/* The limit is held at the instance's room. */
		ParticlesEmitter emitter{"Sparks", source, 100, instance};
		EXPECT_EQ(emitter.particleLimit(), 8U);
		EXPECT_EQ(emitter.getRenderableInstance(), instance);
		emitter.move(source.getWorldCoordinates());
		// A mass of 1 kg turns the push of 60 N into the 60 m/s² the expected offsets rely on.
		ASSERT_TRUE(emitter.bodyPhysicalProperties().setProperties(1.0F, 0.1F, 0.0F, 0.0F, 0.5F, 0.5F));
		emitter.setParticleLifetime(3);
		emitter.setParticleSize(0.5F);

		/* Pushed along +X at 60 m/s² in a vacuum: a particle k cycles old is k (k + 1) / 2 steps along. */
		DirectionalPushModifier wind{"Wind", source};
		wind.setCustomDirection({1.0F, 0.0F, 0.0F});
		wind.setMagnitude(60.0F);
		const std::array< const Physics::ForceFieldInterface *, 1 > fields{&wind};
		Physics::EnvironmentPhysicalProperties vacuum;
		vacuum.setGravity(0.0F);
		vacuum.atmosphericDensity = 0.0F;
		// 60 / 3600, about 0.0167 m: what a particle travels in its first cycle after birth.
		const float step = 60.0F * Dt * Dt;

		const auto expectRecords = [&] (const std::vector< float > & offsets) {
			ASSERT_EQ(instance->instanceCount(), offsets.size());
			instance->syncFrameRegion(0);
			const auto region = instance->readRegion(0);
			ASSERT_EQ(region.size(), 8U * Graphics::RenderableInstance::Multiple::RecordFloats);

			for ( uint32_t index = 0; index < offsets.size(); ++index )
			{
				const auto placement = placementOf(region, index);
				EXPECT_NEAR(placement[0], origin[0] + offsets[index], 1e-5F) << "record " << index;
				EXPECT_NEAR(placement[1], origin[1], 1e-5F) << "record " << index;
				EXPECT_NEAR(placement[2], origin[2], 1e-5F) << "record " << index;
				EXPECT_FLOAT_EQ(placement[3], 0.5F) << "record " << index;
			}
		};

		// 50 ms at 60 cycles per second make 3 cycles, with one birth in each.
		emitter.start(50);

		for ( int cycle = 0; cycle < 3; ++cycle )
		{
			emitter.step(vacuum, fields);
		}

		/* Slots in birth order: 2, 1 and 0 cycles old. */
		expectRecords({3.0F * step, step, 0.0F});

		/* The first-born dies and leaves: the two others move down to the first records. */
		emitter.step(vacuum, fields);
		expectRecords({3.0F * step, step});

		for ( int cycle = 0; cycle < 2; ++cycle )
		{
			emitter.step(vacuum, fields);
		}

		// The last particle was born in the third step and lives three cycles, so the sixth step
		// leaves an instance count of 0.
		expectRecords({});
	}
}
