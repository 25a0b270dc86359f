#include <gtest/gtest.h>

#include "Base/Severity.hpp"
#include "Physics/BodyPhysicalProperties.hpp"
#include "Physics/MovableTrait.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Physics
{
	namespace
	{
		class Body final : public MovableTrait
		{
			public:

				[[nodiscard]]
				const BodyPhysicalProperties & getBodyPhysicalProperties () const noexcept override { return m_properties; }

			private:

				BodyPhysicalProperties m_properties;
		};

		/* The simulation is not built: a body never reports a move, and says why once per process. */
		TEST(MovableTraitTest, TheSimulationIsVisiblyMissing)
		{
			const Tests::TraceCapture capture;
			Body body;
			const EnvironmentPhysicalProperties environment;

			body.addForce({0.0F, 10.0F, 0.0F});

			for ( int step = 0; step < 3; ++step )
			{
				EXPECT_FALSE(body.updateSimulation(environment, true));
			}

			EXPECT_EQ(capture.count(Base::Severity::Warning, "MovableTrait", "The body simulation is not built yet: movable bodies stay where they are."), 1U);
			EXPECT_TRUE(body.isMovable());

			body.stopMovement();
			EXPECT_EQ(body.linearSpeed(), 0.0F);
			EXPECT_EQ(body.linearVelocity(), (MovableTrait::Vector3{}));
		}
	}
}
