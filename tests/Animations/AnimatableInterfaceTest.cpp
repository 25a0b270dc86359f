/*
 * Checks how an animatable object passes the values of its animations to its owner on each update.
 * RampAnimation gives values that can be predicted from the cycle, and Puppet records the ones it
 * accepts, so the test attaches animations, updates at a chosen cycle and compares the record. The
 * record grows from one update to the next, which is why the test clears it before each later
 * update.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Animations/AnimatableInterface.hpp"
#include "Base/Severity.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Animations
{
	namespace
	{
		/* Gives its cycle as a float from a first cycle on, nothing before. */
		class RampAnimation final : public AnimationInterface
		{
			public:

				explicit RampAnimation (uint64_t firstCycle) noexcept : m_firstCycle{firstCycle} { }

				std::optional< Base::Variant >
				getValue (uint64_t cycle) noexcept override
				{
					// With a first cycle of 5, cycle 3 gives no value and cycle 7 gives 7.0F.
					if ( cycle < m_firstCycle )
					{
						return std::nullopt;
					}

					return Base::Variant{static_cast< float >(cycle)};
				}

			private:

				uint64_t m_firstCycle;
		};

		/* Plays 'A' and 'B', refuses every other identifier; keeps what it played. */
		class Puppet final : public AnimatableInterface
		{
			public:

				std::vector< std::pair< char, float > > played;

			protected:

				bool
				playAnimation (uint8_t identifier, const Base::Variant & value, uint64_t /*cycle*/) noexcept override
				{
					if ( identifier != 'A' && identifier != 'B' )
					{
						// This answer makes the update trace an error for the identifier, as 'Z'
						// shows in the test below.
						return false;
					}

					played.emplace_back(static_cast< char >(identifier), value.asFloat());

					return true;
				}
		};

		TEST(AnimatableInterfaceTest, EachAnimationWithAValuePlaysInIdentifierOrder)
		{
			const Tests::TraceCapture capture;
			Puppet puppet;

			// 'B' goes in before 'A', so an outcome of 'A' then 'B' cannot come from the order of
			// insertion.
			ASSERT_TRUE(puppet.addAnimation('B', std::make_shared< RampAnimation >(0)));
			ASSERT_TRUE(puppet.addAnimation('A', std::make_shared< RampAnimation >(5)));
			ASSERT_TRUE(puppet.addAnimation('Z', std::make_shared< RampAnimation >(0)));
			// A null animation is refused and does not enter the count, which stays at 3.
			EXPECT_FALSE(puppet.addAnimation('C', nullptr));
			EXPECT_EQ(puppet.animationCount(), 3U);

			/* Cycle 3: 'A' has no value yet; 'Z' is refused by its owner. */
			puppet.updateAnimations(3);
			EXPECT_EQ(puppet.played, (std::vector< std::pair< char, float > >{{'B', 3.0F}}));
			EXPECT_EQ(capture.count(Base::Severity::Error, "AnimatableInterface", "Unable to play animation 'Z' !"), 1U);

			puppet.played.clear();
			puppet.updateAnimations(7);
			EXPECT_EQ(puppet.played, (std::vector< std::pair< char, float > >{{'A', 7.0F}, {'B', 7.0F}}));
			// The capture adds up over the whole test: one refusal at cycle 3 and one at cycle 7.
			EXPECT_EQ(capture.count(Base::Severity::Error, "AnimatableInterface", "Unable to play animation 'Z' !"), 2U);

			/* Detached animations play no more; a second animation under 'B' replaces the first. */
			EXPECT_TRUE(puppet.removeAnimation('Z'));
			EXPECT_FALSE(puppet.removeAnimation('Z'));
			// The new ramp starts at 100, so 'B' stays silent at cycle 8; the old one would have
			// played 8.0F.
			ASSERT_TRUE(puppet.addAnimation('B', std::make_shared< RampAnimation >(100)));
			puppet.played.clear();
			puppet.updateAnimations(8);
			EXPECT_EQ(puppet.played, (std::vector< std::pair< char, float > >{{'A', 8.0F}}));

			puppet.clearAnimations();
			puppet.played.clear();
			// Cycle 200 is past every first cycle used here, so an animation still attached would
			// play.
			puppet.updateAnimations(200);
			EXPECT_TRUE(puppet.played.empty());
			EXPECT_EQ(capture.count(Base::Severity::Error, "AnimatableInterface", "Unable to play animation 'Z' !"), 2U);
		}
	}
}
