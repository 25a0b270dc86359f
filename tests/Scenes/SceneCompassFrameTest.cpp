#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <thread>
#include <utility>
#include <vector>

#include "Scenes/Debug/Compass.hpp"
#include "SceneFrameTesting.hpp"
#include "Support/Eventually.hpp"

/* The scene's compass in the renderer's frame, on a window-less 64 x 64 swap chain over lavapipe (validation on): off,
 * the frame holds only the clear colour; on, looking along +X, the red sphere sits at the centre as far as the pinhole
 * projection of a sphere of radius 8 at 100 units reaches (worked out here from the camera's field of view), and the
 * clear colour lies beyond it; switched off again, the frame is clear once more. */

namespace Ovl::Scenes
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		constexpr uint32_t FrameSize{64};

		[[nodiscard]]
		std::array< uint8_t, 3 >
		pixelAt (const std::vector< uint8_t > & image, uint32_t column, uint32_t row)
		{
			const auto index = (static_cast< size_t >(row) * FrameSize + column) * 4;

			return {image[index], image[index + 1], image[index + 2]};
		}

		[[nodiscard]]
		bool
		near (const std::array< uint8_t, 3 > & pixel, const std::array< uint8_t, 3 > & expected, int tolerance = 2)
		{
			for ( size_t channel = 0; channel < 3; ++channel )
			{
				if ( std::abs(static_cast< int >(pixel[channel]) - static_cast< int >(expected[channel])) > tolerance )
				{
					return false;
				}
			}

			return true;
		}

		class SceneCompassFrameTest : public Tests::SceneFrameTesting::Fixture
		{
			protected:

				SceneCompassFrameTest () : Fixture{FrameSize, "Compass", 100.0F} { }

				/** @brief Two frames looking along +X from the origin, the last one read back. */
				[[nodiscard]]
				std::vector< uint8_t >
				lookAlongX ()
				{
					m_camera->setTechnicalFieldOfView(20.0F);
					m_camera->move(Frame{Vector3{0.0F, 0.0F, 0.0F}, Vector3{0.0F, 1.0F, 0.0F}, Vector3{-1.0F, 0.0F, 0.0F}});
					this->renderOneFrame();
					this->renderOneFrame();

					return this->presentedImage();
				}
		};
	}

	TEST_F(SceneCompassFrameTest, TheSwitchedOnCompassShowsItsRedSphereAlongXAndNothingWhenOff)
	{
		ASSERT_FALSE(m_scene->compassDisplayEnabled());

		const auto off = this->lookAlongX();
		ASSERT_EQ(off.size(), static_cast< size_t >(FrameSize) * FrameSize * 4);

		/* An empty scene: every pixel holds the clear colour. */
		const auto clear = pixelAt(off, 0, 0);

		for ( uint32_t row = 0; row < FrameSize; row += 3 )
		{
			for ( uint32_t column = 0; column < FrameSize; column += 3 )
			{
				ASSERT_TRUE(near(pixelAt(off, column, row), clear, 0)) << column << ", " << row;
			}
		}

		ASSERT_FALSE(near(clear, {255, 0, 0})) << "the clear colour must differ from the sphere's";

		ASSERT_TRUE(m_scene->toggleCompassDisplay(this->resources()));
		ASSERT_TRUE(m_scene->compassDisplayEnabled());

		/* The spheres reach the device through the resource manager's loading. */
		auto on = this->lookAlongX();
		const auto centre = FrameSize / 2;

		for ( int attempt = 0; attempt < 100 && !near(pixelAt(on, centre, centre), {255, 0, 0}); ++attempt )
		{
			std::this_thread::sleep_for(std::chrono::milliseconds{20});
			on = this->lookAlongX();
		}

		/* The projected radius of a sphere of radius 8 at 100 units, for the camera's field of view. */
		const auto fieldOfView = this->renderer().swapChain()->viewMatrices().fieldOfView();
		const auto halfView = fieldOfView / 2.0 * std::numbers::pi / 180.0;
		const auto radius = std::tan(std::asin(Debug::Compass::SphereRadius / Debug::Compass::LandmarkDistance)) / std::tan(halfView) * (FrameSize / 2.0);
		const auto inside = static_cast< uint32_t >(std::floor(radius - 2.0));
		const auto outside = static_cast< uint32_t >(std::ceil(radius + 3.0));
		ASSERT_GT(inside, 1U) << "field of view " << fieldOfView;
		ASSERT_LT(centre + outside, FrameSize) << "field of view " << fieldOfView;

		const auto seen = pixelAt(on, centre, centre);
		EXPECT_TRUE(near(seen, {255, 0, 0})) << int(seen[0]) << " " << int(seen[1]) << " " << int(seen[2]) << " clear " << int(clear[0]) << " " << int(clear[1]) << " " << int(clear[2]);

		for ( const auto & [x, y] : {std::pair{centre + inside, centre}, std::pair{centre - inside, centre}, std::pair{centre, centre + inside}, std::pair{centre, centre - inside}} )
		{
			EXPECT_TRUE(near(pixelAt(on, x, y), {255, 0, 0})) << "inside at " << x << ", " << y;
		}

		for ( const auto & [x, y] : {std::pair{centre + outside, centre}, std::pair{centre - outside, centre}, std::pair{centre, centre + outside}, std::pair{centre, centre - outside}, std::pair{0U, 0U}} )
		{
			EXPECT_TRUE(near(pixelAt(on, x, y), clear)) << "outside at " << x << ", " << y;
		}

		/* Off again: the frame is clear. */
		EXPECT_FALSE(m_scene->toggleCompassDisplay(this->resources()));
		EXPECT_FALSE(m_scene->compassDisplayEnabled());

		const auto offAgain = this->lookAlongX();
		EXPECT_TRUE(near(pixelAt(offAgain, centre, centre), clear, 0));
	}

	TEST_F(SceneCompassFrameTest, WithoutALiveViewTargetTheSwitchedOnCompassDrawsNothing)
	{
		/* The spheres reach the device through the viewed scene's compass first (they are shared by name). */
		ASSERT_TRUE(m_scene->toggleCompassDisplay(this->resources()));
		const auto centre = FrameSize / 2;
		ASSERT_TRUE(Tests::eventually([this, centre] { return near(pixelAt(this->lookAlongX(), centre, centre), {255, 0, 0}); }, std::chrono::seconds{10}));

		/* A scene that was never enabled has no view target: its compass is on but has no view to draw with. */
		const auto unviewed = std::make_shared< Scene >(this->renderer(), m_audio, "Unviewed", 100.0F);
		ASSERT_TRUE(unviewed->viewTargets().empty());
		ASSERT_TRUE(unviewed->toggleCompassDisplay(this->resources()));
		ASSERT_TRUE(unviewed->compassDisplayEnabled());

		const auto image = this->draw([&unviewed] (const Vulkan::CommandBuffer & commandBuffer) {
			unviewed->renderDebugOverlay(commandBuffer);
		});
		EXPECT_TRUE(Tests::InstanceTesting::isClear(image));

		EXPECT_FALSE(unviewed->toggleCompassDisplay(this->resources()));
		this->renderer().device()->waitIdle("SceneCompassFrameTest");
	}
}
