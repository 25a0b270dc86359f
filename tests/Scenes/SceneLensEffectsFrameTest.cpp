#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/Effects/Style/Scanlines.hpp"
#include "Graphics/RenderableInstance/InstanceTesting.hpp"
#include "SceneLitFrameTesting.hpp"
#include "Support/ExternalTool.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using SceneLensEffectsFrameTest = Tests::SceneLitFrameTesting::Fixture;

		/** @brief Each pixel of the frame against the plain frame with odd rows scaled, within the tolerance (in 8-bit steps). */
		void
		expectRowsScaled (const std::vector< uint8_t > & frame, const std::vector< uint8_t > & plain, uint32_t width, uint32_t height, float oddRowFactor, int tolerance)
		{
			ASSERT_EQ(frame.size(), plain.size());
			ASSERT_EQ(frame.size(), static_cast< size_t >(width) * height * 4);

			size_t mismatches = 0;

			for ( uint32_t row = 0; row < height; ++row )
			{
				const float factor = row % 2 == 1 ? oddRowFactor : 1.0F;

				for ( uint32_t column = 0; column < width; ++column )
				{
					for ( size_t channel = 0; channel < 3; ++channel )
					{
						const auto index = (static_cast< size_t >(row) * width + column) * 4 + channel;
						const auto expected = static_cast< float >(plain[index]) * factor;

						if ( std::abs(static_cast< float >(frame[index]) - expected) > static_cast< float >(tolerance) && mismatches++ < 8 )
						{
							ADD_FAILURE() << "pixel (" << column << ", " << row << ") channel " << channel << ": " << static_cast< int >(frame[index]) << ", expected " << expected;
						}
					}
				}
			}

			EXPECT_EQ(mismatches, 0U);
		}
	}

	/* The active camera's lens effects are drawn by the post-processor's direct program into the presented frame: scan
	 * lines of 1 pixel and a gap of 1 at half intensity halve every odd row of the lit plane, the even rows as they were;
	 * once the effect is removed the frame is the plain one again. */
	TEST_F(SceneLensEffectsFrameTest, TheCameraLensEffectsReachThePresentedFrame)
	{
		OVALIS_REQUIRE_TOOL("convert");

		const auto plain = this->plainLitFrame();
		ASSERT_EQ(plain.size(), static_cast< size_t >(m_width) * m_height * 4);
		uint8_t brightest = 0;

		for ( size_t index = 0; index < plain.size(); index += 4 )
		{
			brightest = std::max({brightest, plain[index], plain[index + 1], plain[index + 2]});
		}

		ASSERT_GT(brightest, 100) << "a plane bright enough for its halved rows to show";

		const auto scanlines = std::make_shared< Graphics::Effects::Style::Scanlines >(0.5F);
		m_camera->addLensEffect(scanlines);
		this->renderOneFrame();
		this->renderOneFrame();

		expectRowsScaled(this->capturedImage(), plain, m_width, m_height, 0.5F, 2);

		m_camera->removeLensEffect(scanlines);
		this->renderOneFrame();
		this->renderOneFrame();

		expectRowsScaled(this->capturedImage(), plain, m_width, m_height, 1.0F, 1);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}
}
