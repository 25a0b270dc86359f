#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "Base/Math/CartesianFrame.hpp"
#include "Graphics/Geometry/Containers.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Scenes/Debug/Compass.hpp"
#include "Support/Eventually.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/DeferredDestructor.hpp"

/* The debug compass over a started window-less renderer (lavapipe, validation on), drawn into a small offscreen target
 * and read back: which sphere lies at the centre for each look direction, and how far it reaches, against the pinhole
 * projection of a sphere 100 units away computed here. */

using namespace Ovl;
using Base::Severity;
using Scenes::Debug::Compass;
using Color = Tests::Offscreen::Color;
using Vector3 = Base::Math::Vector< 3, float >;

namespace
{
	constexpr uint32_t TargetSize{48};
	constexpr float FieldOfView{20.0F};
	constexpr Color ClearColor{0.2F, 0.2F, 0.2F, 1.0F};

	/** @brief The radius on screen, in pixels, of a sphere of radius 8 whose centre is 100 units straight ahead. */
	[[nodiscard]]
	double
	projectedRadius ()
	{
		const auto halfAngle = std::asin(Compass::SphereRadius / Compass::LandmarkDistance);
		const auto halfView = (FieldOfView / 2.0) * std::numbers::pi / 180.0;

		return std::tan(halfAngle) / std::tan(halfView) * (TargetSize / 2.0);
	}

	class CompassTest : public Tests::Offscreen::RendererTest
	{
		protected:

			CompassTest () noexcept : RendererTest{TargetSize, TargetSize} { }

			void
			SetUp () override
			{
				/* The resource jobs run on the primary services' thread pool, started over a scratch home. */
				ASSERT_FALSE(m_scratch.path().empty());
				m_environment.redirectHome(m_scratch.path().string());
				ASSERT_TRUE(m_harness.platform().primaryServices().initialize());

				RendererTest::SetUp();

				if ( this->HasFatalFailure() )
				{
					return;
				}

				m_offscreen->renderTarget()->targetFramebuffer = &m_offscreen->framebuffer();
				Graphics::Geometry::declareContainers(m_harness.resources());
				ASSERT_TRUE(m_harness.resources().initialize());

				m_view.updatePerspectiveViewProperties(TargetSize, TargetSize, FieldOfView, 1000.0F);
			}

			void
			TearDown () override
			{
				m_compass.destroy();

				auto & manager = m_harness.resources();

				if ( manager.usable() )
				{
					manager.stopBackgroundWork();
					static_cast< void >(manager.unloadUnusedResources());
					static_cast< void >(manager.terminate());
				}

				RendererTest::TearDown();
			}

			[[nodiscard]]
			bool
			create ()
			{
				return m_compass.create(this->renderer(), m_harness.resources(), m_offscreen->renderTarget());
			}

			/** @brief Waits until the device holds every sphere. */
			[[nodiscard]]
			bool
			spheresOnDevice () const
			{
				return Tests::eventually([this] {
					for ( size_t landmark = 0; landmark < Compass::LandmarkCount; ++landmark )
					{
						const auto sphere = m_compass.sphere(landmark);

						if ( sphere == nullptr || !sphere->isLoaded() )
						{
							return false;
						}
					}

					return true;
				});
			}

			/** @brief The compass drawn from an eye at a position looking along a direction. */
			[[nodiscard]]
			Tests::Offscreen::Image
			drawFrom (const Vector3 & position, const Vector3 & lookDirection, const Vector3 & up = {0, 1, 0})
			{
				const Base::Math::CartesianFrame< float > frame{position, up, -lookDirection};
				m_view.updateViewCoordinates(frame, {});

				return m_offscreen->draw(ClearColor, [this] (const Vulkan::CommandBuffer & commandBuffer) {
					m_offscreen->renderTarget()->setViewport(commandBuffer);
					m_compass.render(commandBuffer, m_view);
				});
			}

			Tests::TraceCapture m_traces;
			Tests::ScratchDirectory m_scratch;
			Tests::ScopedEnvironment m_environment;
			Graphics::ViewMatrices2DUBO m_view;
			Compass m_compass;
	};
}

TEST_F(CompassTest, EachLookDirectionShowsItsSphereAtTheCentreAsFarAsItsProjectedRadius)
{
	struct Case
	{
		const char * label;
		Vector3 look;
		Vector3 up;
		Color centre;
	};

	const Case cases[]{
		{"along +X: red", {1, 0, 0}, {0, 1, 0}, {1, 0, 0, 1}},
		{"along -X: cyan", {-1, 0, 0}, {0, 1, 0}, {0, 1, 1, 1}},
		{"along +Y: green", {0, 1, 0}, {0, 0, 1}, {0, 1, 0, 1}},
		{"along -Y: magenta", {0, -1, 0}, {0, 0, 1}, {1, 0, 1, 1}},
		{"along +Z: blue", {0, 0, 1}, {0, 1, 0}, {0, 0, 1, 1}},
		{"along -Z: yellow", {0, 0, -1}, {0, 1, 0}, {1, 1, 0, 1}}
	};

	ASSERT_TRUE(this->create());
	ASSERT_TRUE(this->spheresOnDevice());

	const auto radius = projectedRadius();
	const auto centre = TargetSize / 2;
	/* Two pixels inside the rim, three outside: the faceted sphere of 16 slices stays within a pixel of the circle. */
	const auto inside = static_cast< uint32_t >(std::floor(radius - 2.0));
	const auto outside = static_cast< uint32_t >(std::ceil(radius + 3.0));
	ASSERT_GT(inside, 2U);
	ASSERT_LT(centre + outside, TargetSize);

	for ( const auto & [label, look, up, expected] : cases )
	{
		SCOPED_TRACE(label);

		const auto frame = this->drawFrom({0, 0, 0}, look, up);
		ASSERT_TRUE(frame.isValid());

		EXPECT_TRUE(Tests::Offscreen::pixelNear(frame, centre, centre, expected, 1.5F));

		for ( const auto & [x, y] : {std::pair{centre + inside, centre}, std::pair{centre - inside, centre}, std::pair{centre, centre + inside}, std::pair{centre, centre - inside}} )
		{
			EXPECT_TRUE(Tests::Offscreen::pixelNear(frame, x, y, expected, 1.5F)) << "inside at " << x << ", " << y;
		}

		/* The neighbours at 90 degrees lie far outside a 20-degree view: beyond the rim only the clear colour. */
		for ( const auto & [x, y] : {std::pair{centre + outside, centre}, std::pair{centre - outside, centre}, std::pair{centre, centre + outside}, std::pair{centre, centre - outside}, std::pair{0U, 0U}} )
		{
			EXPECT_TRUE(Tests::Offscreen::pixelNear(frame, x, y, ClearColor, 1.5F)) << "outside at " << x << ", " << y;
		}
	}
}

TEST_F(CompassTest, MovingTheEyeLeavesTheSpheresWhereTheyAreAndTurningItTurnsThem)
{
	ASSERT_TRUE(this->create());
	ASSERT_TRUE(this->spheresOnDevice());

	/* Turned a little from +X, so that the red sphere sits off the centre and a move would show. */
	const Vector3 look = Vector3{1.0F, 0.0F, 0.08F}.normalized();
	const auto atOrigin = this->drawFrom({0, 0, 0}, look);
	const auto moved = this->drawFrom({250.0F, -40.0F, 900.0F}, look);

	ASSERT_TRUE(atOrigin.isValid());
	EXPECT_TRUE(Tests::Offscreen::matchesReference(moved, atOrigin, {0, 0}, "moved"));

	/* The turn brings +Z to the right of +X's sphere: the red disc's centre moves left by tan(0.08) · f pixels. */
	const auto focal = (TargetSize / 2.0) / std::tan((FieldOfView / 2.0) * std::numbers::pi / 180.0);
	const auto shift = std::tan(std::atan(0.08)) * focal;
	const auto redCentre = static_cast< uint32_t >(std::lround(TargetSize / 2.0 - shift - 0.5));

	EXPECT_TRUE(Tests::Offscreen::pixelNear(atOrigin, redCentre, TargetSize / 2, {1, 0, 0, 1}, 1.5F));
	EXPECT_FALSE(Tests::Offscreen::pixelNear(atOrigin, static_cast< uint32_t >(TargetSize / 2.0 + shift + 2.0), TargetSize / 2, {1, 0, 0, 1}, 1.5F));
}

TEST_F(CompassTest, CreationIsIdempotentAndARecreationReusesTheStoredSpheres)
{
	ASSERT_TRUE(this->create());
	EXPECT_TRUE(m_compass.isCreated());
	EXPECT_EQ(m_traces.count(Severity::Info, "DebugCompass", "Debug compass created."), 1U);

	const auto firstSphere = m_compass.sphere(0);
	const auto program = m_compass.program();
	ASSERT_NE(firstSphere, nullptr);
	ASSERT_NE(program, nullptr);
	EXPECT_EQ(firstSphere->name(), "+CompassSphereXPositive");
	EXPECT_EQ(m_compass.sphere(5)->name(), "+CompassSphereZNegative");

	/* A second creation builds nothing. */
	ASSERT_TRUE(this->create());
	EXPECT_EQ(m_compass.sphere(0), firstSphere);
	EXPECT_EQ(m_compass.program(), program);
	EXPECT_EQ(m_traces.count(Severity::Info, "DebugCompass", "Debug compass created."), 1U);

	m_compass.destroy();
	EXPECT_FALSE(m_compass.isCreated());
	EXPECT_EQ(m_compass.sphere(0), nullptr);
	EXPECT_EQ(m_compass.program(), nullptr);

	/* The geometry stays in the store under its name and is found again. */
	ASSERT_TRUE(this->create());
	EXPECT_EQ(m_compass.sphere(0), firstSphere);
	EXPECT_EQ(m_traces.count(Severity::Info, "DebugCompass", "Debug compass created."), 2U);
}

TEST_F(CompassTest, WithoutTheGeometryStoreTheCompassEndsEmpty)
{
	/* A resource manager without containers: the generator has nowhere to put the spheres. */
	auto & manager = m_harness.resources();
	manager.stopBackgroundWork();
	static_cast< void >(manager.unloadUnusedResources());
	static_cast< void >(manager.terminate());

	Compass compass;
	EXPECT_FALSE(compass.create(this->renderer(), manager, m_offscreen->renderTarget()));
	EXPECT_FALSE(compass.isCreated());
	EXPECT_EQ(m_traces.count(Severity::Error, "DebugCompass", "Unable to generate a compass sphere geometry !"), 1U);

	for ( size_t landmark = 0; landmark < Compass::LandmarkCount; ++landmark )
	{
		EXPECT_EQ(compass.sphere(landmark), nullptr) << landmark;
	}

	EXPECT_EQ(compass.program(), nullptr);
}

TEST_F(CompassTest, DestroyingHandsTheProgramAndTheSpheresToTheDeferredDestructor)
{
	ASSERT_TRUE(this->create());
	ASSERT_NE(m_compass.program(), nullptr);

	auto & deferred = this->renderer().deferredDestructor();
	const auto pending = deferred.pendingCount();

	m_compass.destroy();
	EXPECT_FALSE(m_compass.isCreated());
	EXPECT_EQ(m_compass.program(), nullptr);
	EXPECT_EQ(m_compass.sphere(0), nullptr);

	/* A frame recorded before the switch may still draw with them: the program and the six spheres wait for the
	 * destructor's frames instead of being released on the switching thread. */
	EXPECT_EQ(deferred.pendingCount(), pending + 1 + Compass::LandmarkCount);

	/* An empty compass retires nothing more. */
	m_compass.destroy();
	EXPECT_EQ(deferred.pendingCount(), pending + 1 + Compass::LandmarkCount);
}
