#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Severity.hpp"
#include "Graphics/Effects/Camera/CameraEffectTesting.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Texture/SkyTesting.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Support/TraceCapture.hpp"

/*
 * What the tests of the effects that add instanced Gaussian sprites into a target of their own share (the star field
 * and the light glints): the main target drawn by a horizontal view at the origin looking down −Z, the projection
 * of a direction through it, each pixel's solid angle, and the footprint found in a window of a read-back.
 */

namespace Ovl::Graphics::Effects::Testing
{
	using Camera::Testing::FrameContext;

	/** @brief The luminance of linear sRGB. */
	[[nodiscard]]
	inline double
	luminanceOf (const std::array< double, 3 > & rgb) noexcept
	{
		return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
	}

	/** @brief Nothing drawn (a target without alpha reads 1 there). */
	[[nodiscard]]
	inline bool
	isBlack (const Tests::Texel & texel) noexcept
	{
		return texel[0] == 0.0F && texel[1] == 0.0F && texel[2] == 0.0F;
	}

	/** @brief How many Errors were traced, under any tag. */
	[[nodiscard]]
	inline size_t
	errorsIn (const Tests::TraceCapture & traces)
	{
		return static_cast< size_t >(std::ranges::count_if(traces.entries(), [] (const auto & entry) { return entry.severity == Base::Severity::Error; }));
	}

	/** @brief The solid-angle-weighted sum per channel of a window, its luminance centroid (pixels) and its brightest luminance. */
	struct Footprint
	{
		std::array< double, 3 > sum{};
		std::array< double, 2 > centroid{};
		double peak{0.0};
	};

	/** @brief The camera effect fixture with the main target drawn by a view at the origin, of that vertical field (degrees). */
	class SpriteEffectTest : public Camera::Testing::CameraEffectTest
	{
		protected:

			SpriteEffectTest (uint32_t width, uint32_t height, float fieldOfView) noexcept : CameraEffectTest{width, height}, m_fieldOfView{fieldOfView} { }

			void
			SetUp () override
			{
				CameraEffectTest::SetUp();

				if ( ::testing::Test::HasFatalFailure() )
				{
					return;
				}

				auto & viewMatrices = this->renderer().mainRenderTarget()->viewMatrices();
				viewMatrices.updatePerspectiveViewProperties(static_cast< float >(m_width), static_cast< float >(m_height), m_fieldOfView, 1000.0F);
				viewMatrices.updateViewCoordinates(Base::Math::CartesianFrame< float >{}, {0.0F, 0.0F, 0.0F});
				viewMatrices.publishStateForRendering(0);
			}

			[[nodiscard]]
			Tests::SkyDevice
			gpu ()
			{
				return {this->renderer().device(), m_pool, &m_offscreen->queue()};
			}

			/** @brief Where the view puts a direction (w 0) or a point (w 1), in pixels from the top-left corner. */
			[[nodiscard]]
			std::array< double, 2 >
			projected (const Base::Math::Vector< 4, float > & point)
			{
				const auto & viewMatrices = this->renderer().mainRenderTarget()->viewMatrices();
				const auto clip = viewMatrices.projectionMatrix(0) * (viewMatrices.viewMatrix(0, true, 0) * point);

				return {(clip[0] / clip[3] * 0.5 + 0.5) * m_width, (clip[1] / clip[3] * 0.5 + 0.5) * m_height};
			}

			/** @brief A texel's solid angle: the view's frustum tangents over the pixel grid, cos³ of its angle off the axis. */
			[[nodiscard]]
			double
			pixelSolidAngle (uint32_t x, uint32_t y)
			{
				const auto & projection = this->renderer().mainRenderTarget()->viewMatrices().projectionMatrix(0);
				const double tx = 1.0 / std::abs(projection(0, 0));
				const double ty = 1.0 / std::abs(projection(1, 1));
				const double u = ((x + 0.5) / m_width * 2.0 - 1.0) * tx;
				const double v = ((y + 0.5) / m_height * 2.0 - 1.0) * ty;
				const double cosine = 1.0 / std::sqrt(1.0 + u * u + v * v);

				return (2.0 * tx / m_width) * (2.0 * ty / m_height) * cosine * cosine * cosine;
			}

			/** @brief What the window of ±halfSize pixels around a point holds. */
			[[nodiscard]]
			Footprint
			footprintAround (const std::vector< Tests::Texel > & texels, const std::array< double, 2 > & point, int halfSize = 6)
			{
				Footprint footprint;
				double weight = 0.0;
				const auto x0 = static_cast< int >(std::floor(point[0]));
				const auto y0 = static_cast< int >(std::floor(point[1]));

				for ( int y = std::max(0, y0 - halfSize); y <= std::min(static_cast< int >(m_height) - 1, y0 + halfSize); ++y )
				{
					for ( int x = std::max(0, x0 - halfSize); x <= std::min(static_cast< int >(m_width) - 1, x0 + halfSize); ++x )
					{
						const auto & texel = texels[static_cast< size_t >(y) * m_width + static_cast< size_t >(x)];
						const double omega = this->pixelSolidAngle(static_cast< uint32_t >(x), static_cast< uint32_t >(y));
						const double luminance = luminanceOf({texel[0], texel[1], texel[2]});

						for ( size_t channel = 0; channel < 3; ++channel )
						{
							footprint.sum[channel] += texel[channel] * omega;
						}

						footprint.centroid[0] += luminance * (x + 0.5);
						footprint.centroid[1] += luminance * (y + 0.5);
						footprint.peak = std::max(footprint.peak, luminance);
						weight += luminance;
					}
				}

				if ( weight > 0.0 )
				{
					footprint.centroid[0] /= weight;
					footprint.centroid[1] /= weight;
				}

				return footprint;
			}

		private:

			float m_fieldOfView;
	};
}
